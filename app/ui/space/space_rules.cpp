/*
 * Answers questions about a space's settings and invites from the arguments alone: permissions
 * come in as a callback, the time as `nowMs` and the user as an id. The functions keep no state
 * between calls, apart from the two invite choice lists, which are built once and handed out by
 * reference. Text typed by the user is trimmed before it is compared or searched for a code.
 */
#include "app/ui/space/space_rules.hpp"

#include <QUrl>
#include <algorithm>

#include "app/desktop/app_links.hpp"

namespace vel::app::space {

// The first five tabs are fixed at indexes 0 to 4. The ones behind a permission are appended, so
// their index depends on the others: "bots" is 7 with all three permissions but 5 with
// `kManageBots` alone.
QList<SettingsTab> settingsTabs(const std::function<bool(qint64)>& can) {
  QList<SettingsTab> tabs{
      {QStringLiteral("overview"), QStringLiteral("Overview"), QStringLiteral("sliders")},
      {QStringLiteral("roles"), QStringLiteral("Roles"), QStringLiteral("shield")},
      {QStringLiteral("members"), QStringLiteral("Members"), QStringLiteral("group")},
      {QStringLiteral("invites"), QStringLiteral("Invites"), QStringLiteral("person-add")},
      {QStringLiteral("emoji"), QStringLiteral("Emoji"), QStringLiteral("smile")}};
  if (can(kBanMembers))
    tabs << SettingsTab{QStringLiteral("bans"), QStringLiteral("Bans"), QStringLiteral("block")};
  if (can(kViewAuditLog))
    tabs << SettingsTab{QStringLiteral("audit"), QStringLiteral("Audit log"),
                        QStringLiteral("history")};
  if (can(kManageBots))
    tabs << SettingsTab{QStringLiteral("bots"), QStringLiteral("Bots & webhooks"),
                        QStringLiteral("robot")};
  return tabs;
}

// A `count` of 0 gives 0 as well, so the result is a valid index only when there is a tab.
int settingsTabIndex(int requested, qsizetype count) {
  return requested >= 0 && requested < count ? requested : 0;
}

bool settingsWide(qreal windowWidth) {
  return windowWidth >= kSettingsWideFrom;
}

QString inviteLimits(quint32 uses, quint32 maxUses, std::optional<qint64> expiresAtMs,
                     qint64 nowMs) {
  // A limit of 0 stands for no limit, so the "of" part is left out.
  QString text = maxUses < 1 ? QStringLiteral("%1 used").arg(uses)
                             : QStringLiteral("%1 of %2 used").arg(uses).arg(maxUses);
  if (!expiresAtMs)
    return text;
  // Whole units, cut towards zero.
  const qint64 left = *expiresAtMs - nowMs;
  // An end less than a minute away, or already past, has 0 or negative minutes here and is shown
  // below as "ends in 1 min".
  const qint64 minutes = left / 60'000;
  QString ends;
  if (minutes > 59) {
    const qint64 hours = left / 3'600'000;
    // Hours run up to 47 and days start at 48 hours, so "1 days" cannot appear: 47 h 59 min gives
    // "47 h", and 71 h gives "2 days".
    ends = hours > 47 ? QStringLiteral("ends in %1 days").arg(left / 86'400'000)
                      : QStringLiteral("ends in %1 h").arg(hours);
  } else {
    ends = QStringLiteral("ends in %1 min").arg(std::max<qint64>(1, minutes));
  }
  return text + QStringLiteral(" · ") + ends;
}

// `kDefaultExpiry` is a position in this list, so inserting or reordering entries means changing
// it too.
const QList<InviteChoice>& inviteExpiryChoices() {
  static const QList<InviteChoice> kChoices{
      {QStringLiteral("30 minutes"), 1800}, {QStringLiteral("1 hour"), 3600},
      {QStringLiteral("6 hours"), 21600},   {QStringLiteral("1 day"), 86400},
      {QStringLiteral("7 days"), 604800},   {QStringLiteral("30 days"), 2592000},
      {QStringLiteral("Never"), 0}};
  return kChoices;
}

const QList<InviteChoice>& inviteUseChoices() {
  static const QList<InviteChoice> kChoices{
      {QStringLiteral("No limit"), 0},   {QStringLiteral("1 person"), 1},
      {QStringLiteral("5 people"), 5},   {QStringLiteral("10 people"), 10},
      {QStringLiteral("25 people"), 25}, {QStringLiteral("100 people"), 100}};
  return kChoices;
}

bool inviteCreatable(quint32 seconds, quint32 uses) {
  return seconds != 0 || uses != 0;
}

bool inviteDeletable(const UiInvite& invite, qint64 me, bool manageServer) {
  return manageServer || invite.createdBy == me;
}

// The app's own link is tried first, then a web address; anything else comes back trimmed as the
// code itself.
QString joinCodeFrom(const QString& typed) {
  const QString text = typed.trimmed();
  if (const auto link = parseAppLink(text); link && link->kind == AppLink::Kind::Invite)
    return link->value;
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() &&
      (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last "invite" segment counts, so a path of "/app/invite/abc/" gives "abc"; the empty
    // part after the final slash was skipped. With no segment after it, the whole text is
    // returned.
    const qsizetype at = parts.lastIndexOf(QStringLiteral("invite"));
    if (at >= 0 && at + 1 < parts.size())
      return parts[at + 1];
  }
  return text;
}

bool deleteNameMatches(const QString& typed, const QString& name) {
  return typed.trimmed() == name.trimmed();
}

// Walking the server's roles rather than `held` gives the server's order, and an id repeated in
// `held` adds no second chip.
QList<UiRole> memberRoles(const QList<UiRole>& serverRoles, const QList<qint64>& held) {
  QList<UiRole> out;
  for (const UiRole& r : serverRoles)
    if (held.contains(r.id))
      out << r;
  return out;
}

QString memberCountText(quint32 count) {
  return QString::number(count) +
         (count == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
}

}  // namespace vel::app::space
