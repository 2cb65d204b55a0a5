/*
 * Builds the short texts shown to the user from raw values. Stored times pass through one zone,
 * kept by localZone, before they become labels, so the moment and "now" are compared in the same
 * zone. Failure texts are stripped step by step to a single sentence, with a fixed one when
 * nothing remains. Initials are cut by whole user-perceived characters, never inside one. Apart
 * from the kept zone and constants there is no state, and the methods can be called in any order.
 */
#include "app/ui/components/ui_text.hpp"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <array>
#include <cmath>

namespace vel::app {

// An invalid zone is kept as the mark that none could be read; localTime and toLocalZone test for
// it and use Qt's own local conversion instead.
const QTimeZone& localZone() {
  static const QTimeZone zone = [] {
    QTimeZone system = QTimeZone::systemTimeZone();
    // No zone Qt can read: the C library's answer for every time, as before.
    return system.isValid() ? system : QTimeZone();
  }();
  return zone;
}

QDateTime localTime(qint64 ms) {
  const QTimeZone& zone = localZone();
  return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(ms, zone)
                        : QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QDateTime toLocalZone(const QDateTime& at) {
  const QTimeZone& zone = localZone();
  return zone.isValid() ? at.toTimeZone(zone) : at.toLocalTime();
}

namespace {

// The first user-perceived character (extended grapheme cluster) of `text`.
QString firstGrapheme(const QString& text) {
  if (text.isEmpty())
    return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  return end <= 0 ? text : text.left(end);
}

// `text` with its first character (a whole code point) upper-cased.
QString upperFirst(const QString& text) {
  if (text.isEmpty())
    return text;
  // A character outside the basic plane takes two UTF-16 units. Upper-casing only the first would
  // work on half a character.
  const qsizetype width = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(width).toUpper() + text.mid(width);
}

}  // namespace

QString UiText::friendlyError(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return friendlyText({});
  return friendlyText(value.toString());
}

QString UiText::friendlyText(const QString& value) {
  static const QString kFallback = QStringLiteral("Something went wrong");
  QString text = value;
  // Only the first line counts: a core failure's cause chain follows it.
  if (const qsizetype feed = text.indexOf(QLatin1Char('\n')); feed >= 0)
    text.truncate(feed);
  text = text.trimmed();
  // The wrapper goes first, since its own opening bracket would stop the check below from dropping
  // the closing one. "Exception: server: name taken" becomes "server: name taken" here and "Name
  // taken" at the end.
  for (const QLatin1String wrapper :
       {QLatin1String("Exception: "), QLatin1String("TrevinException(")}) {
    if (const qsizetype at = text.indexOf(wrapper); at >= 0)
      text.remove(at, wrapper.size());
  }
  // A single-line core failure still carries its wrapper's closing bracket.
  if (text.endsWith(QLatin1Char(')')) && !text.contains(QLatin1Char('(')))
    text.chop(1);
  // Each prefix is tried once in this order, so "server: connection: lost" loses both.
  for (const QLatin1String prefix : {QLatin1String("server: "), QLatin1String("connection: "),
                                     QLatin1String("unexpected reply ")}) {
    if (text.startsWith(prefix))
      text.remove(0, prefix.size());
  }
  if (text.isEmpty())
    return kFallback;
  return upperFirst(text);
}

QString UiText::timeLabel(qint64 ms) {
  return timeLabel(ms, QDateTime::currentDateTimeUtc());
}

QString UiText::timeLabel(qint64 ms, const QDateTime& now) {
  // 0 stands for a message without a known time, not for the start of 1970.
  if (ms == 0)
    return {};
  const QDateTime at = localTime(ms);
  const QString clock = at.toString(QStringLiteral("HH:mm"));
  const QDate day = at.date();
  const QDateTime local = toLocalZone(now);
  // Calendar days are compared, not elapsed time: at 00:10 a message from 23:59 is eleven minutes
  // old and still reads "Yesterday at 23:59".
  if (day == local.date())
    return QStringLiteral("Today at ") + clock;
  if (day == local.addSecs(-86'400).date())
    return QStringLiteral("Yesterday at ") + clock;
  return at.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + clock;
}

QString UiText::dayLabel(qint64 ms) {
  // The month names are English whatever the system's language is.
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const QDate day = localTime(ms).date();
  return QStringLiteral("%1 %2 %3")
      .arg(day.day())
      .arg(QLatin1String(kMonths.at(static_cast<std::size_t>(day.month() - 1))))
      .arg(day.year());
}

QString UiText::initial(const QString& name) {
  const QString first = firstGrapheme(name);
  return first.isEmpty() ? QStringLiteral("?") : first.toUpper();
}

QString UiText::initials(const QString& name) {
  // simplified() turns every run of white space into one space, so "  ada   lovelace king" gives
  // "AL".
  const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString out;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i)
    out += firstGrapheme(words.at(i));
  return out.toUpper();
}

QString UiText::countText(int count) {
  return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QString UiText::statusLabel(const QString& status) {
  if (status == QLatin1String("online"))
    return QStringLiteral("Online");
  if (status == QLatin1String("idle"))
    return QStringLiteral("Idle");
  if (status == QLatin1String("doNotDisturb"))
    return QStringLiteral("Do not disturb");
  return QStringLiteral("Offline");
}

bool UiText::dotLit(double phase, int index) {
  // Each dot runs one third behind the one before it. At phase 0.5 the values are 1.5, 0.5 and
  // -0.5; fmod keeps the sign, so the last is raised to 2.5 and only dot 1 is below 1. Phase 1
  // gives the same picture as phase 0.
  const double at = std::fmod(3 * phase - index, 3.0);
  return (at < 0 ? at + 3 : at) < 1;
}

}  // namespace vel::app
