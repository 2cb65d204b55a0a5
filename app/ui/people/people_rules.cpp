/*
 * Turns people data from the app state into what the views show: rows, labels, choices, the rules
 * of a profile card, and the steps from a profile to its edit form and back. The functions keep
 * nothing between calls; the viewer and, where needed, the current time come in as arguments. The
 * friends, privacy, friend button, friend link and leaderboard models build on them.
 */
#include "app/ui/people/people_rules.hpp"

#include <QUrl>
#include <algorithm>

#include "app/services/activity.hpp"
#include "app/state/profile_copy.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/panes/chat_header_model.hpp"

namespace vel::app::people {
namespace {

// Shared by the friends and pending lists. A row with both incoming and accepted false is a
// request the viewer has sent.
QVariantMap friendRow(const UiFriend& f, const QString& subtitle) {
  return {{QStringLiteral("key"), QString::number(f.user)},
          {QStringLiteral("user"), f.user},
          {QStringLiteral("handle"), f.handle},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("incoming"), f.state == UiFriendState::incoming},
          {QStringLiteral("accepted"), f.state == UiFriendState::friends}};
}

QVariantMap choice(const char* value, const char* label, const char* explanation) {
  return {{QStringLiteral("value"), QString::fromLatin1(value)},
          {QStringLiteral("label"), QString::fromUtf8(label)},
          {QStringLiteral("explanation"), QString::fromUtf8(explanation)}};
}

}  // namespace

// The owner gets kOwnerPerms whatever myPermissions says.
qint64 permsIn(const UiServer& server, qint64 me) {
  return server.owner == me ? kOwnerPerms : server.myPermissions;
}

// An administrator passes every check. Others need all the asked bits: perms 5 against bits 6
// share only 4, which isn't 6, so the answer is no.
bool grants(qint64 perms, qint64 bits) {
  return (perms & kAdministrator) != 0 || (perms & bits) == bits;
}

// Friends who aren't offline come first, and both groups keep the order of the input: A, B, C with
// A offline become B, C, A. The status word stands in when there is no activity text or no
// function to ask.
QList<QVariantMap> friendRows(const QList<UiFriend>& friends, const ActivityTextOf& activityOf) {
  QList<QVariantMap> here;
  QList<QVariantMap> away;
  for (const UiFriend& f : friends) {
    if (f.state != UiFriendState::friends)
      continue;
    QString subtitle = activityOf ? activityOf(f.user) : QString();
    if (subtitle.isEmpty())
      subtitle = statusWord(f.status);
    (f.status == UiStatus::offline ? away : here) << friendRow(f, subtitle);
  }
  return here + away;
}

// Requests waiting for the viewer's answer come before those sent, however they are mixed in the
// input.
QList<QVariantMap> pendingRows(const QList<UiFriend>& friends) {
  QList<QVariantMap> incoming;
  QList<QVariantMap> outgoing;
  for (const UiFriend& f : friends) {
    if (f.state == UiFriendState::incoming)
      incoming << friendRow(f, QStringLiteral("Wants to be your friend"));
    else if (f.state == UiFriendState::outgoing)
      outgoing << friendRow(f, QStringLiteral("Request sent"));
  }
  return incoming + outgoing;
}

int acceptedCount(const QList<UiFriend>& friends) {
  return static_cast<int>(std::count_if(friends.begin(), friends.end(), [](const UiFriend& f) {
    return f.state == UiFriendState::friends;
  }));
}

int incomingCount(const QList<UiFriend>& friends) {
  return static_cast<int>(std::count_if(friends.begin(), friends.end(), [](const UiFriend& f) {
    return f.state == UiFriendState::incoming;
  }));
}

QString friendsTabTitle(int accepted) {
  return QStringLiteral("Friends (%1)").arg(accepted);
}

QVariantList privacyChoices(bool requests) {
  if (requests)
    return {choice("everyone", "Everyone", "Anyone who knows your username"),
            choice("serverMembers", "Server members", "People who share a server with you"),
            choice("nobody", "Nobody", "You can still send requests yourself")};
  return {
      choice("everyone", "Everyone", "Anyone with an account"),
      choice("serverMembers", "Friends and server members", "People who share a server with you"),
      choice("friends", "Friends only", "People have to be your friend first")};
}

// PrivacyModel unpacks the pair by position, direct messages first. Both have the same type, so a
// swap here would compile and exchange the settings.
std::pair<UiAudience, UiAudience> privacyStart(const std::optional<UiPrivacy>& privacy) {
  if (!privacy)
    return {UiAudience::everyone, UiAudience::everyone};
  return {privacy->dms, privacy->friendRequests};
}

FriendButtonKind friendButtonKind(std::optional<UiFriendState> state) {
  if (!state)
    return FriendButtonKind::add;
  switch (*state) {
    case UiFriendState::incoming:
      return FriendButtonKind::accept;
    case UiFriendState::outgoing:
      return FriendButtonKind::requested;
    case UiFriendState::friends:
      break;
  }
  return FriendButtonKind::friends;
}

// Works in three steps: the server and role parts for any card, an early return for the viewer's
// own card, then the actions that apply only to other people.
CardRules cardRules(const CardInput& in) {
  CardRules r;
  const bool inServer = in.server.has_value() && in.member.has_value();
  const qint64 perms = in.server ? permsIn(*in.server, in.myId) : 0;
  r.showHandle = in.member.has_value();
  r.showLevel = inServer && !in.server->group;
  r.showRoles = inServer;
  if (inServer) {
    r.rolesEditable = grants(perms, kManageRoles);
    r.rolesHeading =
        r.rolesEditable ? QStringLiteral("Roles (tap to change)") : QStringLiteral("Roles");
    // A role the member doesn't hold is listed only when the viewer can edit roles, with selected
    // false, so that it can be given by a tap.
    for (const UiRole& role : in.server->roles) {
      if (role.isDefault)
        continue;
      const bool held = in.member->roles.contains(role.id);
      if (!held && !r.rolesEditable)
        continue;
      r.roleChips << QVariantMap{{QStringLiteral("key"), QString::number(role.id)},
                                 {QStringLiteral("id"), role.id},
                                 {QStringLiteral("name"), role.name},
                                 {QStringLiteral("color"), role.color},
                                 {QStringLiteral("selected"), held}};
    }
    r.noRoles = in.member->roles.isEmpty() && !r.rolesEditable;
  }
  // Returning here leaves messaging, blocking and moderation at their defaults on the viewer's own
  // card.
  if (in.me) {
    r.editProfile = true;
    r.myQr = true;
    return r;
  }
  r.message = true;
  r.friendButton = !in.blocked;
  if (in.friendState == UiFriendState::friends)
    r.moreEntries << QStringLiteral("removeFriend");
  if (in.hasDmThread)
    r.moreEntries << QStringLiteral("clearChat");
  r.moreEntries << (in.blocked ? QStringLiteral("unblock") : QStringLiteral("block"));
  // The owner is ruled out by the member's flag or by the server's owner id; either one is enough.
  // Past that, kick, time-out and ban each need their own permission.
  const bool moderatable = inServer && !in.member->isOwner && in.server->owner != in.member->user;
  if (moderatable) {
    r.kick = grants(perms, kKickMembers);
    if (grants(perms, kTimeOutMembers))
      r.moderateEntries << QStringLiteral("timeout");
    if (grants(perms, kBanMembers))
      r.moderateEntries << QStringLiteral("ban");
  }
  const bool timedOut = in.member && in.member->timeoutUntilMs.has_value();
  r.timeoutLabel = timedOut ? QStringLiteral("Change time-out") : QStringLiteral("Time out");
  return r;
}

// Returns a changed copy. From 4, 9, toggling 9 leaves 4, and toggling 2 gives 4, 9, 2.
QList<qint64> toggledRoles(const QList<qint64>& roles, qint64 role) {
  QList<qint64> out = roles;
  if (out.contains(role))
    out.removeAll(role);
  else
    out << role;
  return out;
}

// The place is the position in the entries plus one, so the third entry reads #3. A user who isn't
// on the board gives nullopt.
std::optional<LevelLine> levelLine(const UiLeaderboard& board, qint64 user) {
  for (int i = 0; i < board.entries.size(); ++i) {
    const UiXpEntry& e = board.entries[i];
    if (e.user != user)
      continue;
    return LevelLine{e.level, QStringLiteral("  ·  #%1 here  ·  %2 XP").arg(i + 1).arg(e.xp)};
  }
  return std::nullopt;
}

QVariantList timeoutChoices(bool hasTimeout) {
  const struct {
    const char* label;
    int seconds;
  } kChoices[] = {{"1 minute", 60}, {"5 minutes", 300}, {"10 minutes", 600},
                  {"1 hour", 3600}, {"1 day", 86400},   {"1 week", 604800}};
  QVariantList out;
  for (const auto& c : kChoices)
    out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(c.label)},
                       {QStringLiteral("seconds"), c.seconds},
                       {QStringLiteral("end"), false}};
  // Offered only while there is a time-out to end. It carries 0 seconds, and end set to true tells
  // it from the durations.
  if (hasTimeout)
    out << QVariantMap{{QStringLiteral("label"), QStringLiteral("End time-out now")},
                       {QStringLiteral("seconds"), 0},
                       {QStringLiteral("end"), true}};
  return out;
}

QString banReason(const QString& typed) {
  return typed.trimmed();
}

// The prefix test lets both http and https through. One trailing slash is dropped so the path
// doesn't get two in a row. The handle is percent-encoded, as a slash or question mark in it would
// change the path: the handle "a b" ends the link with /add/a%20b.
std::optional<QString> friendLink(const QString& address, const QString& handle) {
  QString base = address.trimmed();
  if (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  if (!base.startsWith(QLatin1String("http")) || handle.isEmpty())
    return std::nullopt;
  return base + QStringLiteral("/add/") + QString::fromLatin1(QUrl::toPercentEncoding(handle));
}

// Takes a zero-based index, so 3 is the first place without a medal and reads 4.
QString placeLabel(int index) {
  switch (index) {
    case 0:
      return QStringLiteral("🥇");
    case 1:
      return QStringLiteral("🥈");
    case 2:
      return QStringLiteral("🥉");
    default:
      return QString::number(index + 1);
  }
}

// A cost of zero or less can't be divided by and counts as no progress. 150 of 200 gives 0.75, and
// 250 of 200 is held at 1.
double levelFraction(const UiLeaderboard& board) {
  if (board.levelCost <= 0)
    return 0;
  return std::clamp(static_cast<double>(board.levelXp) / static_cast<double>(board.levelCost), 0.0,
                    1.0);
}

QString levelProgressText(const UiLeaderboard& board) {
  return QStringLiteral("%1 / %2 XP to level %3")
      .arg(board.levelXp)
      .arg(board.levelCost)
      .arg(static_cast<qint64>(board.level) + 1);
}

ProfileForm formFrom(const std::optional<UiProfile>& me, qint64 nowMs) {
  ProfileForm f;
  if (!me)
    return f;
  f.username = me->username;
  f.avatar = me->avatar;
  f.banner = me->banner;
  f.accent = me->accent;
  f.presence = me->presence;
  // An expired status is left out of the form, so opening and saving the profile doesn't bring it
  // back.
  if (ProfileCopy::statusLive(*me, nowMs)) {
    f.statusEmoji = me->statusEmoji;
    f.status = me->status;
    f.statusUntilMs = me->statusUntilMs;
  }
  f.activityKind = me->activityKind;
  f.activity = me->activity;
  f.bio = me->bio;
  return f;
}

UiProfile profileFrom(const ProfileForm& form) {
  UiProfile p;
  p.username = form.username.trimmed();
  p.avatar = form.avatar;
  p.bio = form.bio.trimmed();
  p.status = form.status.trimmed();
  p.presence = form.presence;
  p.statusEmoji = form.statusEmoji;
  // An end time needs something to end, so it is dropped when text and emoji are both empty. This
  // reads p.status after trimming, so a status of spaces counts as empty.
  p.statusUntilMs =
      p.status.isEmpty() && form.statusEmoji.isEmpty() ? std::nullopt : form.statusUntilMs;
  p.banner = form.banner;
  p.accent = form.accent;
  p.activity = form.activity.trimmed();
  // Without text the kind is cleared, and text without a kind counts as playing.
  p.activityKind = p.activity.isEmpty()          ? QString()
                   : form.activityKind.isEmpty() ? QStringLiteral("playing")
                                                 : form.activityKind;
  return p;
}

// A blank field becomes nullopt. When name, avatar, bio and status are all blank, there is no
// override at all rather than an empty one.
std::optional<UiProfileOverride> overrideFrom(const ProfileForm& form) {
  const auto opt = [](const QString& text) -> std::optional<QString> {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
  };
  UiProfileOverride o;
  o.username = opt(form.serverName);
  o.avatar = form.serverAvatar ? opt(*form.serverAvatar) : std::nullopt;
  o.bio = opt(form.serverBio);
  o.status = opt(form.serverStatus);
  if (!o.username && !o.avatar && !o.bio && !o.status)
    return std::nullopt;
  return o;
}

// The 0 of the first entry is what expiryAfter turns into no end time.
QVariantList expiryChoices() {
  const struct {
    const char* label;
    int minutes;
  } kChoices[] = {{"Don't clear", 0}, {"30 minutes", 30}, {"1 hour", 60},
                  {"4 hours", 240},   {"Today", 1440},    {"This week", 10080}};
  QVariantList out;
  for (const auto& c : kChoices)
    out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(c.label)},
                       {QStringLiteral("minutes"), c.minutes}};
  return out;
}

std::optional<qint64> expiryAfter(int minutes, qint64 nowMs) {
  if (minutes <= 0)
    return std::nullopt;
  // Cast before multiplying, as 32-bit arithmetic would overflow from 35,792 minutes on. With
  // nowMs at 1,000,000, 30 minutes give 2,800,000.
  return nowMs + static_cast<qint64>(minutes) * 60'000;
}

QString expiryFace(const std::optional<qint64>& until) {
  return until ? QStringLiteral("Until ") + UiText::timeLabel(*until)
               : QStringLiteral("Don't clear");
}

QList<quint32> cardColours() {
  return {0x000000, 0x1ABC9C, 0x2ECC71, 0x3498DB, 0x9B59B6,
          0xE91E63, 0xF1C40F, 0xE67E22, 0xE74C3C, 0x95A5A6};
}

// The values must match the words activityKindOf accepts. A kind added only here would be treated
// as playing there, and so by the heading and the icon.
QVariantList activityKinds() {
  return {QVariantMap{{QStringLiteral("value"), QStringLiteral("playing")},
                      {QStringLiteral("label"), QStringLiteral("Playing")}},
          QVariantMap{{QStringLiteral("value"), QStringLiteral("listening")},
                      {QStringLiteral("label"), QStringLiteral("Listening to")}},
          QVariantMap{{QStringLiteral("value"), QStringLiteral("watching")},
                      {QStringLiteral("label"), QStringLiteral("Watching")}}};
}

// Unknown and empty kinds become playing, so the heading and icon need no case for them.
QString activityKindOf(const QString& kind) {
  if (kind == QLatin1String("listening") || kind == QLatin1String("watching"))
    return kind;
  return QStringLiteral("playing");
}

QString activityHeading(const QString& kind) {
  const QString k = activityKindOf(kind);
  if (k == QLatin1String("listening"))
    return QStringLiteral("LISTENING TO");
  if (k == QLatin1String("watching"))
    return QStringLiteral("WATCHING");
  return QStringLiteral("PLAYING");
}

QString activityIcon(const QString& kind) {
  const QString k = activityKindOf(kind);
  if (k == QLatin1String("listening"))
    return QStringLiteral("headset");
  if (k == QLatin1String("watching"))
    return QStringLiteral("tv");
  return QStringLiteral("gamepad");
}

// Joins only the parts that are there, so a missing one leaves no stray dot: detail X and app Y
// without an elapsed time give "by X · on Y".
QString activityDetail(const UiActivity& activity, qint64 nowMs) {
  QStringList parts;
  if (!activity.detail.isEmpty())
    parts << QStringLiteral("by ") + activity.detail;
  if (!activity.app.isEmpty())
    parts << QStringLiteral("on ") + activity.app;
  const QString elapsed = activityElapsed(activity, nowMs);
  if (!elapsed.isEmpty())
    parts << elapsed;
  return parts.join(QStringLiteral(" · "));
}

}  // namespace vel::app::people
