// The rules of a space's administration screens, as plain functions: which
// settings tabs a member sees, when the settings lay out side by side, the
// limits line of an invite and the choices of a new one, the code in what
// was typed into the join dialog, the delete check, a member's role chips,
// and the member count of a directory entry. The view models of this area
// bind them to the state; QML only lays them out.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QtGlobal>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"

namespace vel::app::space {

// The permission bits these screens ask for.
inline constexpr qint64 kManageServer = 2;
inline constexpr qint64 kCreateInvites = 16;
inline constexpr qint64 kBanMembers = 256;
inline constexpr qint64 kViewAuditLog = 1024;
inline constexpr qint64 kManageBots = 2048;

// From this window width on the settings show their tabs in a side column
// (and open as a dialog); narrower, as a row of tabs on a page.
inline constexpr qreal kSettingsWideFrom = 800;

struct SettingsTab {
  QString key;  // "overview", "roles", "members", "invites", "emoji", "bans", "audit", "bots"
  QString label;
  QString icon;
  bool operator==(const SettingsTab&) const = default;
};

// The tabs, in order, for a member of whom `can` answers the permission
// question (the owner and administrators are asked yes for everything).
[[nodiscard]] QList<SettingsTab> settingsTabs(const std::function<bool(qint64)>& can);
// The tab shown for a requested index among `count` tabs: the first when
// the index is not one of them.
[[nodiscard]] int settingsTabIndex(int requested, qsizetype count);
[[nodiscard]] bool settingsWide(qreal windowWidth);

// The limits line of a limited invite, e.g. "3 of 10 used · ends in 23 h".
[[nodiscard]] QString inviteLimits(quint32 uses, quint32 maxUses, std::optional<qint64> expiresAtMs,
                                   qint64 nowMs);

struct InviteChoice {
  QString label;
  quint32 value = 0;
};
// "Stops working after" (seconds, 0 = never) and "Number of people" (uses,
// 0 = no limit), in the order offered; the first of each is not the
// default: see kDefault….
[[nodiscard]] const QList<InviteChoice>& inviteExpiryChoices();
[[nodiscard]] const QList<InviteChoice>& inviteUseChoices();
inline constexpr int kDefaultExpiry = 3;  // "1 day"
inline constexpr int kDefaultUses = 0;    // "No limit"
// A limited invite needs an end time or a use limit.
[[nodiscard]] bool inviteCreatable(quint32 seconds, quint32 uses);
// Whether the signed-in user may delete an invite: one they made, or any
// with Manage server.
[[nodiscard]] bool inviteDeletable(const UiInvite& invite, qint64 me, bool manageServer);

// The invite code in what the user typed or pasted into the join dialog:
// the text trimmed, or, for a join link ("…/invite/<code>", also the app's
// own "veyra://invite/<code>"), the code it carries.
[[nodiscard]] QString joinCodeFrom(const QString& typed);

// Whether the name typed into the delete dialog confirms deleting a server
// of `name`: equal once both are trimmed, letter case counting.
[[nodiscard]] bool deleteNameMatches(const QString& typed, const QString& name);

// The roles of the server, in its order, that the member holds; ids the
// server no longer has show nothing.
[[nodiscard]] QList<UiRole> memberRoles(const QList<UiRole>& serverRoles,
                                        const QList<qint64>& held);

// "1 member", "0 members", "12 members".
[[nodiscard]] QString memberCountText(quint32 count);

}  // namespace vel::app::space

namespace vel::app {

// The layout rule for QML, which opens the settings as a dialog or a page.
class SpaceLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static bool wide(qreal windowWidth) { return space::settingsWide(windowWidth); }
};

}  // namespace vel::app
