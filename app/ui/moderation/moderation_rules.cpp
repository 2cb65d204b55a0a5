/*
 * Turns roles, permission bits, slow-mode seconds, channel overrides and audit entries into the
 * orders, choices and wording that the moderation screens show. The functions work on their
 * arguments and on two constant tables and keep no state between calls, so they need no order of
 * calls. The two role orders share one comparison and differ in where they put the default role.
 * The posting pair mirror each other: one reads the send-messages bit out of an override as a
 * word, the other writes a word back into that bit.
 */
#include "app/ui/moderation/moderation_rules.hpp"

#include <algorithm>

namespace vel::app::moderation {

namespace {

// The comparison must stay strict, because std::stable_sort needs a strict weak ordering. Roles
// with equal positions compare false both ways and so keep the order they came in.
bool higherFirst(const UiRole& a, const UiRole& b) {
  return a.position > b.position;
}

}  // namespace

// The list is taken by value, so the sort works on this function's own copy. A default role at 0
// with others at 2 and 5 comes out as 5, 2, default.
QList<UiRole> rolesForList(QList<UiRole> roles) {
  std::stable_sort(roles.begin(), roles.end(), [](const UiRole& a, const UiRole& b) {
    // The default flag is decided before the position, so the default role ends up last whatever
    // position it carries.
    if (a.isDefault != b.isDefault)
      return !a.isDefault;
    return higherFirst(a, b);
  });
  return roles;
}

QList<UiRole> rolesForPosting(QList<UiRole> roles) {
  std::stable_sort(roles.begin(), roles.end(), [](const UiRole& a, const UiRole& b) {
    // Same test as in rolesForList with the result turned round, which puts the default role
    // first.
    if (a.isDefault != b.isDefault)
      return a.isDefault;
    return higherFirst(a, b);
  });
  return roles;
}

int permCount(qint64 permissions, const QList<UiPermission>& named) {
  int n = 0;
  for (const UiPermission& p : named) {
    // A zero bit would match every mask, since anything & 0 is 0, so it is ruled out first. An
    // entry that spans several bits counts only when all of them are held. With bits 4, 8 and 64
    // named, permissions of 72 count 2.
    if (p.bit != 0 && (permissions & p.bit) == p.bit)
      ++n;
  }
  return n;
}

qint64 withPermission(qint64 permissions, qint64 bit, bool on) {
  // Clearing bit 8 in 72 leaves 64. Setting a bit that is already set, or clearing one that is
  // not, changes nothing.
  return on ? (permissions | bit) : (permissions & ~bit);
}

const QList<quint32>& roleColours() {
  // Built on the first call and then shared by reference.
  static const QList<quint32> colours = {0x000000, 0x1ABC9C, 0x2ECC71, 0x3498DB, 0x9B59B6,
                                         0xE91E63, 0xF1C40F, 0xE67E22, 0xE74C3C, 0x95A5A6,
                                         0x11806A, 0x1F8B4C, 0x206694, 0x71368A, 0xAD1457,
                                         0xC27C0E, 0xA84300, 0x992D22, 0x607D8B, 0xFFFFFF};
  return colours;
}

const QList<quint32>& slowModeChoices() {
  // A position in this list is the index slowModeIndex returns, so reordering it changes what an
  // index means. 0 has to stay first, because unknown values fall back to index 0.
  static const QList<quint32> choices = {0,   5,   10,   30,   60,   120,  300,
                                         600, 900, 1800, 3600, 7200, 21600};
  return choices;
}

QString slowModeLabel(quint32 seconds) {
  if (seconds == 0)
    return QStringLiteral("Off");
  if (seconds < 60)
    return QString::number(seconds) + QStringLiteral(" seconds");
  // The divisions below drop any remainder, but each choice from 60 up is a whole number of
  // minutes or hours. 300 gives "5 minutes" and 21600 gives "6 hours".
  if (seconds < 3600) {
    const quint32 minutes = seconds / 60;
    return QString::number(minutes) +
           (seconds == 60 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
  }
  const quint32 hours = seconds / 3600;
  return QString::number(hours) +
         (seconds == 3600 ? QStringLiteral(" hour") : QStringLiteral(" hours"));
}

int slowModeIndex(quint32 seconds) {
  // indexOf answers -1 for a value outside the list. 300 gives 6, while 45 gives -1 and so index
  // 0.
  const int at = static_cast<int>(slowModeChoices().indexOf(seconds));
  return at < 0 ? 0 : at;
}

QString postingOf(const std::optional<UiChannelOverride>& o) {
  // Allow is tested first, so it wins if an override has the bit on both sides. No override, or
  // one without the bit, reads as "default".
  if (o && (o->allow & kSendMessages))
    return QStringLiteral("allow");
  if (o && (o->deny & kSendMessages))
    return QStringLiteral("deny");
  return QStringLiteral("default");
}

OverrideBits postingOverride(const std::optional<UiChannelOverride>& o, const QString& choice) {
  OverrideBits out;
  // The bit is cleared on both sides before the choice is applied, so the result never has it on
  // both. Allow 68 and deny 0 with the choice "deny" become allow 4 and deny 64. Without an
  // override both sides start from 0.
  if (o) {
    out.allow = o->allow & ~kSendMessages;
    out.deny = o->deny & ~kSendMessages;
  }
  if (choice == QLatin1String("allow"))
    out.allow |= kSendMessages;
  else if (choice == QLatin1String("deny"))
    out.deny |= kSendMessages;
  // Any choice other than "allow" or "deny" leaves the bit clear on both sides, which postingOf
  // reads back as "default".
  return out;
}

// Action names are matched exactly and the first match returns. Target and detail go into the
// sentence as they came, and which of them is named depends on the action.
QString auditText(const UiAuditEntry& e) {
  const QString who =
      e.actorHandle.isEmpty() ? QStringLiteral("Someone") : QStringLiteral("@") + e.actorHandle;
  const QString& a = e.action;
  const QString& t = e.target;
  const QString& d = e.detail;
  const QChar q(u'"');
  // The reason is optional here, so the colon is added only when there is one.
  if (a == QLatin1String("member.ban"))
    return who + QStringLiteral(" banned ") + t +
           (d.isEmpty() ? QString() : QStringLiteral(": ") + d);
  if (a == QLatin1String("member.unban"))
    return who + QStringLiteral(" unbanned ") + t;
  if (a == QLatin1String("member.kick"))
    return who + QStringLiteral(" kicked ") + t;
  if (a == QLatin1String("member.timeout"))
    return who + QStringLiteral(" timed out ") + t + QStringLiteral(" for ") + d;
  if (a == QLatin1String("member.timeout_end"))
    return who + QStringLiteral(" ended ") + t + QStringLiteral("'s time-out");
  if (a == QLatin1String("member.roles"))
    return who + QStringLiteral(" set ") + t + QStringLiteral("'s roles to ") + d;
  if (a == QLatin1String("channel.create"))
    return who + QStringLiteral(" made ") + t + QStringLiteral(" (") + d + QStringLiteral(")");
  if (a == QLatin1String("channel.delete"))
    return who + QStringLiteral(" deleted ") + t;
  if (a == QLatin1String("channel.update"))
    return who + QStringLiteral(" changed ") + t + QStringLiteral(": ") + d;
  if (a == QLatin1String("channel.permissions"))
    return who + QStringLiteral(" changed who can post in ") + t + QStringLiteral(" (") + d +
           QStringLiteral(")");
  if (a == QLatin1String("channel.slowmode"))
    return who + QStringLiteral(" set slow mode in ") + t + QStringLiteral(" to ") + d;
  if (a == QLatin1String("role.create"))
    return who + QStringLiteral(" made the role ") + t;
  if (a == QLatin1String("role.update"))
    return who + QStringLiteral(" changed the role ") + t;
  if (a == QLatin1String("role.delete"))
    return who + QStringLiteral(" deleted the role ") + t;
  if (a == QLatin1String("server.update"))
    return who + QStringLiteral(" changed the server: ") + d;
  if (a == QLatin1String("server.listed"))
    return who + QStringLiteral(" listed the server in the directory");
  if (a == QLatin1String("server.unlisted"))
    return who + QStringLiteral(" took the server out of the directory");
  if (a == QLatin1String("invite.create"))
    return who + QStringLiteral(" made an invite (") + d + QStringLiteral(")");
  if (a == QLatin1String("invite.delete"))
    return who + QStringLiteral(" deleted the invite ") + t;
  if (a == QLatin1String("invite.reset"))
    return who + QStringLiteral(" reset the join link");
  if (a == QLatin1String("message.delete"))
    return who + QStringLiteral(" deleted a message ") + d + QStringLiteral(" in ") + t;
  // For webhooks the quoted name comes from the detail and the target is the place it posts to,
  // unlike bots, where the target is the bot.
  if (a == QLatin1String("webhook.create"))
    return who + QStringLiteral(" added the webhook ") + q + d + q + QStringLiteral(" to ") + t;
  if (a == QLatin1String("webhook.delete"))
    return who + QStringLiteral(" removed the webhook ") + q + d + q + QStringLiteral(" from ") + t;
  if (a == QLatin1String("bot.create"))
    return who + QStringLiteral(" added the bot ") + t;
  if (a == QLatin1String("bot.delete"))
    return who + QStringLiteral(" removed the bot ") + t;
  // An action not matched above is still shown, with its raw name, target and detail.
  return who + QStringLiteral(": ") + a + QStringLiteral(" ") + t + QStringLiteral(" ") + d;
}

QString auditIcon(const QString& action) {
  // Only the part before the first dot picks the icon, so "member.ban" and "member.timeout_end"
  // share one. An action without a dot is compared whole.
  const qsizetype dot = action.indexOf(u'.');
  const QString part = dot < 0 ? action : action.left(dot);
  if (part == QLatin1String("member"))
    return QStringLiteral("person");
  if (part == QLatin1String("channel"))
    return QStringLiteral("hash");
  if (part == QLatin1String("role"))
    return QStringLiteral("shield");
  if (part == QLatin1String("invite"))
    return QStringLiteral("person-add");
  if (part == QLatin1String("message"))
    return QStringLiteral("trash");
  if (part == QLatin1String("webhook"))
    return QStringLiteral("webhook");
  if (part == QLatin1String("bot"))
    return QStringLiteral("robot");
  // Server actions and groups not listed above end here.
  return QStringLiteral("sliders");
}

QString banSubtitle(const QString& reason, const QString& timeLabel) {
  const QString banned = QStringLiteral("Banned ") + timeLabel;
  return reason.isEmpty() ? banned : reason + QStringLiteral(" · ") + banned;
}

QString channelName(const std::optional<UiServer>& server, qint64 id) {
  if (server) {
    for (const UiChannel& c : server->channels) {
      // A channel that is found but has no name gives the same "?" as one that is not found.
      if (c.id == id)
        return c.name.isEmpty() ? QStringLiteral("?") : c.name;
    }
  }
  return QStringLiteral("?");
}

}  // namespace vel::app::moderation
