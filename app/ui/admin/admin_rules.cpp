/*
 * Turns the admin API's structs into ready-made text and variant maps, and keeps no state between
 * calls. The formatters at the top feed the builders further down, which join their pieces with
 * middle dots into subtitles. Hours and dates follow the local time zone, so the same stamp can
 * read differently on two machines. The chart takes two passes over the hours, because the bars
 * can only be scaled once the busiest hour is known.
 */
#include "app/ui/admin/admin_rules.hpp"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui/components/ui_text.hpp"

namespace vel::app::admin {

namespace {

// Neither groups digits nor rounds: 1234567 stays 1234567 whatever the locale, since
// QString::number ignores it.
QString full(qint64 n) {
  return QString::number(n);
}

// Only exactly 1 takes the bare word, so 0 gives "0 servers". The plural is a plain added "s", so
// `word` must form it that way.
QString plural(qint64 n, const QString& word) {
  return full(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QVariantMap card(const QString& key, const QString& icon, const QString& label,
                 const QString& value, const QString& sub = QString()) {
  return {{QStringLiteral("key"), key},
          {QStringLiteral("icon"), icon},
          {QStringLiteral("label"), label},
          {QStringLiteral("value"), value},
          {QStringLiteral("sub"), sub}};
}

int localHour(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).time().hour();
}

}  // namespace

QString formatCount(qint64 n) {
  if (n < 10'000)
    return full(n);
  if (n < 1'000'000) {
    const double k = static_cast<double>(n) / 1'000.0;
    // The decimals follow the unrounded count: 99,960 still gets one and reads 100.0k, while
    // 100,000 reads 100k.
    return QString::number(k, 'f', n < 100'000 ? 1 : 0) + QLatin1Char('k');
  }
  return QString::number(static_cast<double>(n) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
}

QString formatBytes(qint64 n) {
  if (n < 1024)
    return full(n) + QStringLiteral(" B");
  static const std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit however large the value, which keeps kUnits.at() in range. For
  // 1,048,576 bytes v starts at 1024, one more division makes it 1.0, and the answer is 1.0 MB.
  while (v >= 1024.0 && unit + 1 < kUnits.size()) {
    v /= 1024.0;
    ++unit;
  }
  return QString::number(v, 'f', v < 10.0 ? 1 : 0) + QLatin1Char(' ') +
         QLatin1String(kUnits.at(unit));
}

// Cuts off instead of rounding and shows at most two units: 119 gives 1m, and 183,600 is 2 whole
// days with 10,800 s left, so 2d 3h.
QString duration(qint64 s) {
  if (s < 60)
    return full(s) + QLatin1Char('s');
  if (s < 3'600)
    return full(s / 60) + QLatin1Char('m');
  if (s < 86'400)
    return full(s / 3'600) + QStringLiteral("h ") + full((s % 3'600) / 60) + QLatin1Char('m');
  return full(s / 86'400) + QStringLiteral("d ") + full((s % 86'400) / 3'600) + QLatin1Char('h');
}

QString date(qint64 ms) {
  // The fixed table keeps the month names English under any locale. QDate counts months from 1,
  // hence the - 1 at the lookup.
  static const std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = QDateTime::fromMSecsSinceEpoch(ms).date();
  return full(d.day()) + QLatin1Char(' ') + QLatin1String(kMonths.at(d.month() - 1)) +
         QLatin1Char(' ') + full(d.year());
}

// The message total is formatted from the sum, not from the two rounded parts, so they need not
// add up on screen: 12,340 in channels and 12,340 DMs show as 12.3k each but 24.7k together.
QList<QVariantMap> overviewCards(const UiAdminOverview& o) {
  const QString voice = o.voiceNow < 1 ? QStringLiteral("nobody in voice")
                                       : full(o.voiceNow) + QStringLiteral(" in voice");
  return {
      card(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"),
           formatCount(o.users),
           QLatin1Char('+') + full(o.newUsersWeek) + QStringLiteral(" this week")),
      card(QStringLiteral("online"), QStringLiteral("dot"), QStringLiteral("Online now"),
           formatCount(o.online), voice),
      card(QStringLiteral("servers"), QStringLiteral("server-rack"), QStringLiteral("Servers"),
           formatCount(o.servers)),
      card(QStringLiteral("messages"), QStringLiteral("chat"), QStringLiteral("Messages"),
           formatCount(o.channelMessages + o.dmMessages),
           formatCount(o.channelMessages) + QStringLiteral(" in channels · ") +
               formatCount(o.dmMessages) + QStringLiteral(" DMs")),
      card(QStringLiteral("files"), QStringLiteral("picture"), QStringLiteral("Files & pictures"),
           formatBytes(o.storageBytes)),
      card(QStringLiteral("database"), QStringLiteral("database"), QStringLiteral("Database"),
           formatBytes(o.databaseBytes), QStringLiteral("everything included")),
      card(QStringLiteral("banned"), QStringLiteral("block"), QStringLiteral("Banned"),
           full(o.banned)),
  };
}

double cardRowWidth(double available) {
  const double per = kCardWidth + kCardSpacing;
  // A row of n cards has n - 1 gaps, so one spacing is added before dividing and taken off again
  // at the end: 640 px gives 652 / 212 = 3.07, so three cards and 3 * 212 - 12 = 624 px. The
  // minimum of one card lets the result exceed `available`: for 100 px it is 200.
  const double fit = std::max(1.0, std::floor((available + kCardSpacing) / per));
  return fit * per - kCardSpacing;
}

double columnWidth(double available) {
  const double row = cardRowWidth(available);
  // A single card's row is exactly kCardWidth, so a larger value means that two or more fit, which
  // takes at least 412 px. At 300 px the row is 200 and all 300 are used; a negative width becomes
  // 0.
  return row > kCardWidth ? row : std::max(0.0, available);
}

QVariantMap nodeRow(const UiAdminNode& node) {
  // Strictly greater: a node last heard from exactly 30 s ago still counts as reporting.
  const bool silent = node.lastSeenSecs > kSilentAfterSecs;
  QStringList parts{QStringLiteral("v") + node.version,
                    full(node.onlineUsers) + QStringLiteral(" online"),
                    full(node.connections) + QStringLiteral(" connections"),
                    QStringLiteral("up ") + duration(node.upSecs)};
  if (node.draining)
    parts << QStringLiteral("draining");
  if (silent)
    parts << QStringLiteral("not heard from for ") + duration(node.lastSeenSecs);
  // Silence outranks draining: a node that is both gets the red dot, though its subtitle names
  // both.
  const QString dot = silent          ? QStringLiteral("red")
                      : node.draining ? QStringLiteral("amber")
                                      : QStringLiteral("green");
  return {{QStringLiteral("key"), node.id},
          {QStringLiteral("title"), node.id},
          {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
          {QStringLiteral("dot"), dot}};
}

Chart chart(const QList<UiAdminHour>& hours) {
  Chart out;
  qint64 messages = 0;
  qint64 joined = 0;
  // Starts at 1, so that an empty list or hours without messages don't divide by zero below.
  qint64 peak = 1;
  for (const UiAdminHour& h : hours) {
    messages += h.channelMessages + h.dms;
    joined += h.signups;
    peak = std::max(peak, h.channelMessages + h.dms);
  }
  out.header = full(messages) + QStringLiteral(" messages · ") + full(joined) +
               QStringLiteral(" new people");
  if (!hours.isEmpty())
    out.firstHour = full(localHour(hours.first().atMs)) + QStringLiteral(":00");
  // Both segments share one scale, taken from the busiest hour's sum. With a peak of 50 a message
  // is 130 / 50 = 2.6 px high, so 30 in channels and 20 DMs give 78 and 52, together kChartPeak.
  const double scale = kChartPeak / static_cast<double>(peak);
  for (const UiAdminHour& h : hours) {
    ChartBar bar;
    // An hour without channel messages still shows a 2 px stub. This can lift a bar above
    // kChartPeak: a busiest hour of DMs alone comes to 2 + 130 = 132, which still fits in
    // kChartHeight.
    bar.channel = std::max(kChannelMin, static_cast<double>(h.channelMessages) * scale);
    bar.direct = static_cast<double>(h.dms) * scale;
    bar.tip = full(localHour(h.atMs)) + QStringLiteral(":00 — ") + full(h.channelMessages) +
              QStringLiteral(" in channels, ") + full(h.dms) + QStringLiteral(" DMs");
    if (h.signups >= 1)
      bar.tip += QStringLiteral(", ") + full(h.signups) + QStringLiteral(" joined");
    out.bars << bar;
  }
  return out;
}

QVariantMap personCard(const UiAdminUser& user, qint64 me) {
  QStringList parts{QStringLiteral("joined ") + date(user.createdMs),
                    plural(user.servers, QStringLiteral("server"))};
  if (user.storageBytes >= 1)
    parts << formatBytes(user.storageBytes) + QStringLiteral(" of files");
  if (!user.ovLinked && !user.bot)
    parts << QStringLiteral("test account");
  QString subtitle = parts.join(QStringLiteral(" · "));
  // `banned` holds the reason, and its mere presence means a ban: an empty reason adds no line
  // here, yet "banned" is still true.
  if (user.banned && !user.banned->isEmpty())
    subtitle += QStringLiteral("\nBanned: ") + *user.banned;
  // One's own row and bots are tested first, so they get no action even when banned.
  const QString action = (user.id == me || user.bot) ? QString()
                         : user.banned               ? QStringLiteral("unban")
                                                     : QStringLiteral("ban");
  return {{QStringLiteral("key"), QString::number(user.id)},
          {QStringLiteral("id"), user.id},
          {QStringLiteral("title"), user.name.isEmpty() ? user.handle : user.name},
          {QStringLiteral("handle"), user.handle},
          {QStringLiteral("online"), user.online},
          {QStringLiteral("admin"), user.admin},
          {QStringLiteral("bot"), user.bot},
          {QStringLiteral("banned"), user.banned.has_value()},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("action"), action}};
}

QVariantMap serverCard(const UiAdminServer& server) {
  const QString subtitle = plural(server.members, QStringLiteral("member")) +
                           QStringLiteral(" · ") + full(server.channels) +
                           QStringLiteral(" channels · owner @") + server.owner +
                           QStringLiteral(" · made ") + date(server.createdMs);
  // As in personCard(), the id goes in twice: as text under "key", and unconverted under "id".
  return {{QStringLiteral("key"), QString::number(server.id)},
          {QStringLiteral("id"), server.id},
          {QStringLiteral("name"), server.name},
          {QStringLiteral("initial"), UiText::initial(server.name)},
          {QStringLiteral("isPublic"), server.public_},
          {QStringLiteral("subtitle"), subtitle}};
}

}  // namespace vel::app::admin
