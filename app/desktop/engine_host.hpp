// What the app sets up on the QML engine and the application before any
// screen loads: no network for the engine, and the text faces.
#pragma once

#include <QString>
#include <QStringList>

class QQmlEngine;

namespace vel::app {

// Gives the engine a network access manager that refuses every request.
// No screen loads anything by URL (pictures come through the app's own
// media cache and image provider), so a URL in someone's text (an <img> in
// a name) never reaches the network. Call it before the engine loads
// anything.
void refuseNetwork(QQmlEngine& engine);

// The families every text is drawn with, in order. Qt takes each character
// from the first family that has a glyph for it, so the colour emoji face
// only wins over a face without emoji of its own: when the system's face
// has its own (monochrome) emoji, as DejaVu Sans does, Noto Sans leads
// instead where it is installed. The first installed colour emoji face
// follows.
QStringList textFamilies(const QString& systemFamily, bool systemHasEmoji,
                         const QStringList& installed);

// Makes the application's font use `textFamilies` of this system.
void useTextFamilies();

}  // namespace vel::app
