// What helps the user write: the people to mention while "@handle" is being
// typed before the caret, the mod commands while "/name" is the whole text,
// picking a mention and inserting an emoji into the field's text, and the
// entries of the "+" menu. The rules are free functions; Suggestions
// runs them for one composer and changes its lists only when the shown
// entries change, so ordinary typing does not rebuild the panels.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <utility>

#include <QtQml/qqmlregistration.h>

#include "app/content/mods.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

inline constexpr int kSuggestionLimit = 6;

// The text before the caret: all of it when `base` is negative (no
// selection), else up to `base` clamped to the text.
[[nodiscard]] QString textBeforeCaret(const QString& text, int base);
// The half-typed handle before the caret ("" right after the at sign); none
// when the caret does not follow "@handle-characters" that starts the text
// or follows white space.
[[nodiscard]] std::optional<QString> typedMention(const QString& beforeCaret);
// The first six people whose handle or display name, lower-cased, starts
// with the typed part lower-cased, in the order given.
[[nodiscard]] QList<UiMember> mentionSuggestions(const QString& beforeCaret,
                                                 const QList<UiMember>& people);
// The first six commands (name, text) in table order whose name starts with
// the typed name lower-cased, while the whole text is "/" and command-name
// characters.
[[nodiscard]] QList<std::pair<QString, QString>> commandSuggestions(const QString& text,
                                                                    const TextTable& commands);
// Whether a new list differs from the shown one as the panels decide it:
// mentions by length or by a person the shown list lacks, commands by length
// or by a name the shown list lacks.
[[nodiscard]] bool mentionsDiffer(const QList<UiMember>& shown, const QList<UiMember>& next);
[[nodiscard]] bool commandsDiffer(const QList<std::pair<QString, QString>>& shown,
                                  const QList<std::pair<QString, QString>>& next);

// A text with its caret.
struct Edited {
  QString text;
  int caret = 0;
  friend bool operator==(const Edited&, const Edited&) = default;
};
// The last "@" before the caret and what follows it up to the caret become
// "@" + handle + " "; the caret goes after that space. The text is unchanged
// when no "@" comes before the caret. A negative `base` (no selection) puts
// the caret at the end.
[[nodiscard]] Edited pickMention(const QString& text, int base, const QString& handle);
// The selected range replaced by the emoji's text (the end of the text when
// either end of the selection is negative); the caret after it.
[[nodiscard]] Edited insertText(const QString& text, int start, int end, const QString& inserted);
// "/" + name + " ", the caret at its end.
[[nodiscard]] Edited pickCommand(const QString& name);

// One entry of the "+" menu: its result word, label, icon and subtitle.
struct PlusEntry {
  QString result;
  QString label;
  QString icon;
  QString subtitle;
  friend bool operator==(const PlusEntry&, const PlusEntry&) = default;
};
// Photo, File, Poll, Event and Tic-tac-toe, and Sticker only with a server.
[[nodiscard]] QList<PlusEntry> plusMenu(bool hasServer);

class Suggestions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant dmPeer READ dmPeer WRITE setDmPeer NOTIFY stateChanged)
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY stateChanged)
  // Maps with "user", "handle" and "name".
  Q_PROPERTY(QVariantList mentions READ mentions NOTIFY mentionsChanged)
  // Maps with "name" and "text".
  Q_PROPERTY(QVariantList commands READ commands NOTIFY commandsChanged)
  // Maps with "result", "label", "icon" and "subtitle".
  Q_PROPERTY(QVariantList plusEntries READ plusEntries NOTIFY stateChanged)

 public:
  explicit Suggestions(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant dmPeer() const;
  void setDmPeer(const QVariant& id);
  [[nodiscard]] QVariant serverId() const;
  void setServerId(const QVariant& id);
  [[nodiscard]] QVariantList mentions() const;
  [[nodiscard]] QVariantList commands() const;
  [[nodiscard]] QVariantList plusEntries() const;

  // On every change of the field's text or selection (`base` is the
  // selection's base offset, negative without one).
  Q_INVOKABLE void update(const QString& text, int base);
  // Empties both lists (after a pick).
  Q_INVOKABLE void clear();
  // The field after picking a mention ("text" and "caret"); the mention
  // list empties.
  Q_INVOKABLE QVariantMap pickMention(const QString& text, int base, const QString& handle);
  Q_INVOKABLE QVariantMap pickCommand(const QString& name);
  Q_INVOKABLE QVariantMap insertEmoji(const QString& text, int start, int end,
                                      const QString& emoji) const;

  [[nodiscard]] const QList<UiMember>& mentionList() const { return _mentions; }
  [[nodiscard]] const QList<std::pair<QString, QString>>& commandList() const { return _commands; }

 Q_SIGNALS:
  void stateChanged();
  void mentionsChanged();
  void commandsChanged();

 private:
  QPointer<AppState> _state;
  std::optional<qint64> _dm;
  std::optional<qint64> _server;
  QList<UiMember> _mentions;
  QList<std::pair<QString, QString>> _commands;
};

}  // namespace vel::app
