/*
 * Turns loaded records into the texts, rows and sizes a view shows. The functions keep no changing
 * state and read no clock: the caller passes `now`. Messages are read through one helper that
 * takes the caller's reader or falls back to a fresh reading; lastShown picks a message with it,
 * and groupPreview takes the text and time from that pick. Both group helpers for friends start
 * from acceptedFriends, so a friend in another state never reaches a default group name or the
 * addable list.
 */
#include "app/ui/social/social_rules.hpp"

#include <algorithm>

namespace vel::app::social {

QString shortTime(qint64 ms, const QDateTime& now) {
  if (ms < 1)
    return {};
  // A future time makes this negative, which falls under the first limit and reads "now". The
  // divisions below round down: 119 seconds give "1m", and 23 hours 59 minutes give "23h".
  const qint64 elapsed = now.toMSecsSinceEpoch() - ms;
  constexpr qint64 kMinute = 60'000;
  constexpr qint64 kHour = 60 * kMinute;
  constexpr qint64 kDay = 24 * kHour;
  if (elapsed < kMinute)
    return QStringLiteral("now");
  if (elapsed < kHour)
    return QString::number(elapsed / kMinute) + QLatin1Char('m');
  if (elapsed < kDay)
    return QString::number(elapsed / kHour) + QLatin1Char('h');
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  // Qt's dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one. Fixed arrays
  // keep the words English whatever the system locale is.
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (elapsed < 7 * kDay)
    return QString::fromLatin1(kDays[when.date().dayOfWeek() - 1]);
  return QString::number(when.date().day()) + QLatin1Char(' ') +
         QString::fromLatin1(kMonths[when.date().month() - 1]);
}

QList<ConvRow> conversationRows(const QList<DmSource>& dms, const QList<GroupSource>& groups,
                                const QString& search) {
  // Trimmed first, so a search of blanks filters nothing. The fields are lowered too, because
  // contains() minds case by default.
  const QString needle = search.trimmed().toLower();
  QList<ConvRow> rows;
  for (const DmSource& d : dms) {
    if (d.blocked)
      continue;
    // What the user sees of the conversation, never the stored envelope.
    if (!needle.isEmpty() && !d.handle.toLower().contains(needle) &&
        !d.preview.toLower().contains(needle))
      continue;
    rows << ConvRow{false, d.peer, {}, d.preview, d.timeMs, d.unread, std::nullopt};
  }
  for (const GroupSource& g : groups) {
    if (!needle.isEmpty() && !g.name.toLower().contains(needle))
      continue;
    rows << ConvRow{true, g.server, g.name, g.preview, g.timeMs, g.unread, g.channel};
  }
  // Groups were appended after the direct rows, so this merges the two kinds by time. An unstable
  // sort could swap rows of equal time, such as several at 0, when the list is built again.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ConvRow& a, const ConvRow& b) { return a.timeMs > b.timeMs; });
  return rows;
}

namespace {

// An empty std::function tests false, so the default argument leads to a fresh reading; calling it
// empty would throw.
content::Facts read(const UiMessage& m, const FactsOf& factsOf) {
  return factsOf ? factsOf(m) : content::factsOf(m.text);
}

}  // namespace

std::optional<UiMessage> lastShown(const QList<UiMessage>& messages, const FactsOf& factsOf) {
  // Walks from the back, so the list must run from oldest to newest. Older messages are not read
  // once one is found.
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    if (!read(*it, factsOf).control)
      return *it;
  }
  return std::nullopt;
}

std::pair<QString, qint64> groupPreview(const QList<UiMessage>& messages, const FactsOf& factsOf) {
  if (const auto last = lastShown(messages, factsOf))
    return {read(*last, factsOf).preview, last->sentAtMs};
  // As a row's time, 0 sorts behind every conversation with a positive time.
  return {QStringLiteral("Group chat"), 0};
}

QString friendsPreview(int incoming) {
  if (incoming <= 0)
    return QStringLiteral("Find and add people");
  return QString::number(incoming) + QStringLiteral(" friend request") +
         (incoming == 1 ? QString() : QStringLiteral("s"));
}

QString emptyText(const QString& search) {
  const QString trimmed = search.trimmed();
  if (trimmed.isEmpty())
    return QStringLiteral("No conversations yet.\nSay hi to a friend or start a group.");
  return QStringLiteral("Nothing matches \"") + trimmed + QStringLiteral("\".");
}

QList<UiFriend> acceptedFriends(const QList<UiFriend>& friends) {
  QList<UiFriend> accepted;
  for (const UiFriend& f : friends) {
    if (f.state == UiFriendState::friends)
      accepted << f;
  }
  return accepted;
}

QString groupName(const QString& typed, const QList<UiFriend>& friends,
                  const QList<qint64>& picked) {
  const QString trimmed = typed.trimmed();
  if (!trimmed.isEmpty())
    return trimmed.left(kGroupNameMax);
  QStringList handles;
  // Runs over the friend list, not over `picked`, so the order of ticking has no effect: picks 7
  // and 3 with friends 3, 5, 7 give the handle of 3, then that of 7.
  for (const UiFriend& f : acceptedFriends(friends)) {
    if (handles.size() == 3)
      break;
    if (picked.contains(f.user))
      handles << f.handle;
  }
  return handles.join(QStringLiteral(", "));
}

QString pickedText(int picked) {
  return QString::number(picked) + QStringLiteral(" of ") + QString::number(kMaxGroupPicks) +
         QStringLiteral(" picked");
}

QList<UiFriend> addableFriends(const QList<UiFriend>& friends, const QList<qint64>& members) {
  QList<UiFriend> addable;
  for (const UiFriend& f : acceptedFriends(friends)) {
    if (!members.contains(f.user))
      addable << f;
  }
  return addable;
}

const QStringList& momentReactions() {
  static const QStringList kReactions = {
      QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F525"), QStringLiteral("\U0001F602"),
      QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F44F")};
  return kReactions;
}

QString updatesLine(qint64 count, qint64 lastAtMs, const QDateTime& now) {
  return QString::number(count) + QStringLiteral(" update") +
         (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" · ") +
         shortTime(lastAtMs, now);
}

QString reactionSummary(const QList<content::Reaction>& reactions) {
  QStringList parts;
  for (const content::Reaction& r : reactions) {
    // Entries without users are skipped, so a list holding nothing else still reads as having no
    // reactions.
    if (!r.users.isEmpty())
      parts << r.emoji + QLatin1Char(' ') + QString::number(r.users.size());
  }
  if (parts.isEmpty())
    return QStringLiteral("No reactions yet");
  return parts.join(QStringLiteral("   "));
}

QSize fittedPicture(std::optional<qint64> width, std::optional<qint64> height, QSize box) {
  if (box.width() <= 0 || box.height() <= 0)
    return {0, 0};
  auto side = [](std::optional<qint64> v) -> qint64 {
    return v && *v > 0 ? std::min(*v, kMaxPictureSide) : 0;
  };
  qint64 w = side(width);
  qint64 h = side(height);
  // One unusable side discards the other as well, since no ratio can be formed; this also keeps
  // the divisors below from being 0.
  if (w == 0 || h == 0)
    w = h = 1;
  // Scale to fit whole, in integers: the side that binds fills the box.
  const qint64 bw = box.width();
  const qint64 bh = box.height();
  // Cross-multiplied comparison of the two ratios. A 4000 by 3000 picture in a 320 by 320 box has
  // 1280000 >= 960000, so the width binds and the height is 3000 * 320 / 4000 = 240. The floor of
  // 1 keeps a very thin picture from rounding down to nothing.
  if (w * bh >= h * bw)
    return {static_cast<int>(bw), static_cast<int>(std::max<qint64>(1, h * bw / w))};
  return {static_cast<int>(std::max<qint64>(1, w * bh / h)), static_cast<int>(bh)};
}

}  // namespace vel::app::social
