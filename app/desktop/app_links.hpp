// Links of the program's own scheme ("veyra://invite/<code>",
// "veyra://add/<handle>"), as the desktop hands them to the program on its
// command line or another start forwards them. A link never acts by
// itself: it is checked here and handed to the state, which asks the user.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vel::app {

inline constexpr const char* kAppLinkScheme = "veyra";
// Longest link accepted, in UTF-16 units, and longest code or handle.
inline constexpr qsizetype kAppLinkMaxLength = 512;
inline constexpr qsizetype kAppLinkMaxSegment = 64;

struct AppLink {
  enum class Kind { Invite, Add };
  Kind kind = Kind::Invite;
  QString value;  // the invite code or the handle

  friend bool operator==(const AppLink&, const AppLink&) = default;
};

// The link's action, or none when the text is not a well-formed link of the
// app's scheme: the scheme, the host "invite" or "add", a first path
// segment of 1 to 64 letters, digits, '_', '-' or '.' (not dots alone),
// no user, password or port, at most 512 units in all. Further segments,
// query and fragment are ignored.
[[nodiscard]] std::optional<AppLink> parseAppLink(const QString& text);

// The arguments that look like links of the app's scheme (not yet checked).
[[nodiscard]] QStringList appLinkArguments(const QStringList& arguments);

// Takes links from the command line and from later starts, and hands the
// valid ones on; invalid ones are dropped with a line in the log.
class AppLinks : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void offer(const QStringList& links);

 Q_SIGNALS:
  void linkOpened(const vel::app::AppLink& link);
};

}  // namespace vel::app
