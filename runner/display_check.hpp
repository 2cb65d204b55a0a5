// Whether the program has a display to open its window on, decided before
// Qt starts: without one Qt's window system plug-ins end the process with a
// core dump instead of a message.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vel::runner {

// Where the platform is chosen and which displays are named.
struct DisplayEnvironment {
  QString platformArgument;    // the value of a `-platform` argument, else empty
  QString platformVariable;    // QT_QPA_PLATFORM
  QString display;             // DISPLAY (X11)
  QString waylandDisplay;      // WAYLAND_DISPLAY
  bool displayAnswers = true;  // an X server answers on DISPLAY
};

// Whether an X server answers on the display `display` names.
[[nodiscard]] bool x11Answers(const QString& display);

// The environment of this process with its arguments (argv without the
// program's path); a display DISPLAY names is asked whether it answers.
[[nodiscard]] DisplayEnvironment displayEnvironment(const QStringList& arguments);

// The one-line reason why no window can be shown, or none. Qt's platform
// comes from `-platform`, else QT_QPA_PLATFORM (a list of fallbacks
// separated by ";"), else X11 or Wayland. A platform that needs no display
// (offscreen, minimal, vnc, …) always passes; X11 needs DISPLAY naming a
// display that answers, Wayland WAYLAND_DISPLAY.
[[nodiscard]] std::optional<QString> missingDisplay(const DisplayEnvironment& environment);

// Writes `line` as the report of a failed start ("last_error.txt" in the
// app's data folder `folder`), replacing the file; false when it cannot.
bool writeStartFailure(const QString& folder, const QString& line);

}  // namespace vel::runner
