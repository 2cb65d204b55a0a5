/*
 * Captures the platform choice and display names in one struct, judges from that struct alone
 * whether a window can open, and can record a failed start on disk. displayEnvironment fills the
 * struct, probing the X server through x11Answers, and missingDisplay then reads nothing else.
 * None of it needs an application object, so it can run before one exists.
 */
#include "runner/display_check.hpp"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <xcb/xcb.h>

namespace vel::runner {

DisplayEnvironment displayEnvironment(const QStringList& arguments) {
  DisplayEnvironment environment;
  // Stopping one short ignores a trailing `-platform` without a value; when the option repeats,
  // the last value wins.
  for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments.at(i) == QStringLiteral("-platform") ||
        arguments.at(i) == QStringLiteral("--platform"))
      environment.platformArgument = arguments.at(i + 1);
  }
  environment.platformVariable = qEnvironmentVariable("QT_QPA_PLATFORM");
  environment.display = qEnvironmentVariable("DISPLAY");
  environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  // A blank DISPLAY skips the probe and leaves displayAnswers true, so missingDisplay must also
  // test the name.
  if (!environment.display.trimmed().isEmpty())
    environment.displayAnswers = x11Answers(environment.display);
  return environment;
}

bool x11Answers(const QString& display) {
  const QByteArray name = display.toLocal8Bit();
  // xcb_connect returns a non-null object even on failure, so the error check decides and the
  // disconnect is needed either way.
  xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

std::optional<QString> missingDisplay(const DisplayEnvironment& environment) {
  const QString chosen = !environment.platformArgument.trimmed().isEmpty()
                             ? environment.platformArgument
                             : environment.platformVariable;
  QStringList platforms;
  for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // A platform's options follow its name after a colon.
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (!name.isEmpty())
      platforms.append(name);
  }
  // Also reached when the choice holds only separators or blanks, such as " ; ".
  if (platforms.isEmpty())
    platforms = {QStringLiteral("xcb"), QStringLiteral("wayland")};
  const bool namesX11 = !environment.display.trimmed().isEmpty();
  const bool hasWayland = !environment.waylandDisplay.trimmed().isEmpty();
  bool x11Silent = false;
  // One usable entry is enough. With "wayland;xcb", no WAYLAND_DISPLAY and a silent ":0", both
  // entries fail and x11Silent selects the first message.
  for (const QString& platform : platforms) {
    if (platform == QStringLiteral("xcb")) {
      if (namesX11 && environment.displayAnswers)
        return std::nullopt;
      x11Silent = x11Silent || namesX11;
    } else if (platform.startsWith(QStringLiteral("wayland"))) {
      if (hasWayland)
        return std::nullopt;
    } else {
      return std::nullopt;  // a platform without a display server
    }
  }
  if (x11Silent)
    return QStringLiteral(
               "no display to show the window on: the X display \"%1\" that DISPLAY names does "
               "not answer; start Veyra inside a desktop session")
        .arg(environment.display);
  return QStringLiteral(
      "no display to show the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) "
      "is set; start Veyra inside a desktop session");
}

bool writeStartFailure(const QString& folder, const QString& line) {
  if (!QDir().mkpath(folder))
    return false;
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // QSaveFile writes to a temporary file, so an earlier report survives until commit succeeds.
  QSaveFile file(folder + QStringLiteral("/last_error.txt"));
  if (!file.open(QIODevice::WriteOnly))
    return false;
  const QString when =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  file.write((when + QStringLiteral(" start-up failed: ") + line + QLatin1Char('\n')).toUtf8());
  // Restricted before commit, so the new report never appears under its final name with wider
  // permissions.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  // commit also fails after an earlier write error, which covers the unchecked write.
  return file.commit();
}

}  // namespace vel::runner
