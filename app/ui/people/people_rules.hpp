// The decisions of the people screens, as plain functions over the records
// they read: the friends page's sections and counts, the privacy choices,
// which actions a profile card offers by relationship and rights, the
// time-out lengths, the friend link, the leaderboard's rows, the profile
// editor's form and what it saves, and the wording of an activity.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app::people {

// ------------------------------------------------------------ permissions

inline constexpr qint64 kAdministrator = 1;
inline constexpr qint64 kManageRoles = 8;
inline constexpr qint64 kKickMembers = 32;
inline constexpr qint64 kBanMembers = 256;
inline constexpr qint64 kTimeOutMembers = 512;
inline constexpr qint64 kOwnerPerms = 4095;

// My permission bits in a server: all of them for its owner, else the
// server record's.
[[nodiscard]] qint64 permsIn(const UiServer& server, qint64 me);
// Whether `perms` grant all of `bits` (Administrator grants everything).
[[nodiscard]] bool grants(qint64 perms, qint64 bits);

// ----------------------------------------------------------- friends page

// What the friend rows show of one friend besides the record: the text of
// their live activity, empty without one.
using ActivityTextOf = std::function<QString(qint64 user)>;

// The Friends tab's rows: accepted friends, those not offline first (each
// group in the list's order). Each row: "key", "user", "handle",
// "subtitle", "accepted" true.
[[nodiscard]] QList<QVariantMap> friendRows(const QList<UiFriend>& friends,
                                            const ActivityTextOf& activityOf);
// The Pending tab's rows: incoming requests, then outgoing ones. Each row:
// "key", "user", "handle", "subtitle", "incoming", "accepted" false.
[[nodiscard]] QList<QVariantMap> pendingRows(const QList<UiFriend>& friends);
// The number of accepted friends, and of incoming requests.
[[nodiscard]] int acceptedCount(const QList<UiFriend>& friends);
[[nodiscard]] int incomingCount(const QList<UiFriend>& friends);
// "Friends (N)".
[[nodiscard]] QString friendsTabTitle(int accepted);

// ---------------------------------------------------------------- privacy

// The choices of one privacy group, in order: "value" (the audience's
// name), "label" and "explanation". `requests` picks the friend-request
// group, else the direct-message one.
[[nodiscard]] QVariantList privacyChoices(bool requests);
// The audiences the dialog starts with: the record's, Everyone without one.
[[nodiscard]] std::pair<UiAudience, UiAudience> privacyStart(
    const std::optional<UiPrivacy>& privacy);

// ----------------------------------------------------------- profile card

enum class FriendButtonKind { add, accept, requested, friends };
[[nodiscard]] FriendButtonKind friendButtonKind(std::optional<UiFriendState> state);

// What a card reads to decide what it shows and offers.
struct CardInput {
  bool me = false;
  // The card's server as the user knows it (none without one, or when it is
  // not among the loaded servers).
  std::optional<UiServer> server;
  qint64 myId = 0;
  // The user's member record there (none when the list is not loaded).
  std::optional<UiMember> member;
  bool blocked = false;
  std::optional<UiFriendState> friendState;
  // A direct-message thread with the user exists on this device.
  bool hasDmThread = false;
};

struct CardRules {
  bool showHandle = false;
  bool showLevel = false;
  bool showRoles = false;
  // The signed-in user may change the member's roles (the chips react).
  bool rolesEditable = false;
  QString rolesHeading;
  // The chips: "key", "id", "name", "color" (0xRRGGBB, 0 for none),
  // "selected".
  QList<QVariantMap> roleChips;
  bool noRoles = false;
  // Actions for oneself.
  bool editProfile = false;
  bool myQr = false;
  // Actions for others.
  bool message = false;
  bool friendButton = false;
  // The "More" menu's entries, in order: "removeFriend", "clearChat",
  // "unblock" or "block".
  QStringList moreEntries;
  bool kick = false;
  // The "Moderate" menu's entries, in order: "timeout" and/or "ban"; empty
  // hides the menu.
  QStringList moderateEntries;
  // "Time out" or "Change time-out".
  QString timeoutLabel;

  bool operator==(const CardRules&) const = default;
};

// The rights are those I hold in the card's own server, whichever server
// is selected.
[[nodiscard]] CardRules cardRules(const CardInput& in);
// The member's role ids after tapping `role`: removed when held, else added
// at the end.
[[nodiscard]] QList<qint64> toggledRoles(const QList<qint64>& roles, qint64 role);
// The line of the level: "  ·  #<rank> here  ·  <xp> XP", the rank being
// the entry's place (from 1) in the list; none when the user has no entry.
struct LevelLine {
  quint32 level = 0;
  QString rest;
};
[[nodiscard]] std::optional<LevelLine> levelLine(const UiLeaderboard& board, qint64 user);

// The time-out choices: "label", "seconds", and "end" for the green entry
// that ends a running time-out (offered only then).
[[nodiscard]] QVariantList timeoutChoices(bool hasTimeout);
// The ban reason as it is sent: without the white space around it.
[[nodiscard]] QString banReason(const QString& typed);

// ------------------------------------------------ blocked, QR, leaderboard

// "<address>/add/<handle>" with the handle percent-encoded; none unless
// the address (trimmed, one trailing "/" dropped) begins with "http" and
// the handle is not empty.
[[nodiscard]] std::optional<QString> friendLink(const QString& address, const QString& handle);
// A leaderboard entry's place: a medal for the first three, else its number.
[[nodiscard]] QString placeLabel(int index);
// How full the level's bar is: the XP within the level over its span, 0 for
// a span of 0, at most 1.
[[nodiscard]] double levelFraction(const UiLeaderboard& board);
// "<XP within the level> / <span> XP to level <level + 1>".
[[nodiscard]] QString levelProgressText(const UiLeaderboard& board);

// --------------------------------------------------------- profile editor

inline constexpr int kNameMax = 32;
inline constexpr int kStatusMax = 128;
inline constexpr int kActivityMax = 64;
inline constexpr int kBioMax = 190;

// The form of the profile editor.
struct ProfileForm {
  QString username;
  std::optional<QString> avatar;
  std::optional<QString> banner;
  quint32 accent = 0;
  UiPresence presence = UiPresence::online;
  QString statusEmoji;
  QString status;
  std::optional<qint64> statusUntilMs;
  QString activityKind;
  QString activity;
  QString bio;
  // The per-server page.
  QString serverName;
  std::optional<QString> serverAvatar;
  QString serverStatus;
  QString serverBio;
};

// The form as it opens on my profile (none: empty, online): a status that
// has expired by `nowMs` comes up empty. The server page starts empty.
[[nodiscard]] ProfileForm formFrom(const std::optional<UiProfile>& me, qint64 nowMs);
// The profile "Save" stores.
[[nodiscard]] UiProfile profileFrom(const ProfileForm& form);
// The server profile "Save" stores: none when all four items are empty.
[[nodiscard]] std::optional<UiProfileOverride> overrideFrom(const ProfileForm& form);
// The expiry choices: "label" and "minutes" (0 for "Don't clear").
[[nodiscard]] QVariantList expiryChoices();
// The expiry a choice sets at `nowMs`; none for "Don't clear".
[[nodiscard]] std::optional<qint64> expiryAfter(int minutes, qint64 nowMs);
// The expiry drop-down's face: "Don't clear", or "Until " and the time label.
[[nodiscard]] QString expiryFace(const std::optional<qint64>& until);
// The ten card colours, 0 (none) first.
[[nodiscard]] QList<quint32> cardColours();
// The activity kinds: "value" and "label".
[[nodiscard]] QVariantList activityKinds();

// --------------------------------------------------------------- activity

// "listening", "watching" or "playing" (any other kind).
[[nodiscard]] QString activityKindOf(const QString& kind);
// "LISTENING TO", "WATCHING" or "PLAYING".
[[nodiscard]] QString activityHeading(const QString& kind);
// The icon: "headset", "tv" or "gamepad".
[[nodiscard]] QString activityIcon(const QString& kind);
// The card's detail line: "by <detail>", "on <app>" and the elapsed time,
// the non-empty ones joined by " · ".
[[nodiscard]] QString activityDetail(const UiActivity& activity, qint64 nowMs);

}  // namespace vel::app::people
