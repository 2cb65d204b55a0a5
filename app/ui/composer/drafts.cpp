/*
 * Holds what the user has entered for a new poll or a new event and turns it into message text on
 * request. The text setters cut the input, compare it with the stored value and emit changed()
 * only when it differs. Text is stored untrimmed, and trimming happens when it is read for
 * posting. message() returns an empty string until canPost() holds. For events, open() sets the
 * earliest date, and pickDate() measures later choices against it.
 */
#include "app/ui/composer/drafts.hpp"

#include <QLocale>
#include <QVariantList>
#include <chrono>

#include "app/content/content.hpp"

namespace vel::app {

namespace {

// The text cut to the field's limit, never inside a surrogate pair.
QString capped(const QString& text, int limit) {
  if (text.size() <= limit)
    return text;
  // Limits count UTF-16 units. With a limit of 80 and an emoji in units 79 and 80, left(80) ends
  // in half of it, so the result is 79 units long.
  QString cut = text.left(limit);
  if (!cut.isEmpty() && cut.back().isHighSurrogate())
    cut.chop(1);
  return cut;
}

}  // namespace

// Starts with two empty fields, the minimum. canAdd() and canRemove() then keep the list between 2
// and 10 entries.
PollDraft::PollDraft(QObject* parent) : QObject(parent), _options{QString(), QString()} {}

void PollDraft::setQuestion(const QString& text) {
  const QString next = capped(text, kQuestionLimit);
  // Compared after the cut, so input that differs only beyond the limit emits nothing.
  if (next == _question)
    return;
  _question = next;
  Q_EMIT changed();
}

void PollDraft::setMultiple(bool on) {
  if (on == _multiple)
    return;
  _multiple = on;
  Q_EMIT changed();
}

// Blank fields are skipped here but stay in _options, so field indexes do not shift. "Yes", " "
// and "No" give two posted options.
QStringList PollDraft::postedOptions() const {
  QStringList out;
  for (const QString& o : _options)
    if (const QString t = o.trimmed(); !t.isEmpty())
      out.append(t);
  return out;
}

bool PollDraft::canPost() const {
  return !_question.trimmed().isEmpty() && postedOptions().size() >= kMinOptions;
}

QString PollDraft::optionLabel(int index) {
  return QStringLiteral("Option %1").arg(index + 1);
}

void PollDraft::setOption(int index, const QString& text) {
  if (index < 0 || index >= _options.size())
    return;
  const QString next = capped(text, kOptionLimit);
  if (next == _options[index])
    return;
  _options[index] = next;
  Q_EMIT changed();
}

void PollDraft::addOption() {
  if (!canAdd())
    return;
  _options.append(QString());
  Q_EMIT changed();
}

void PollDraft::removeOption(int index) {
  // From three options on, one can go and two still remain.
  if (!canRemove() || index < 0 || index >= _options.size())
    return;
  _options.removeAt(index);
  Q_EMIT changed();
}

QString PollDraft::message() const {
  if (!canPost())
    return {};
  return content::pollMessage(_question.trimmed(), postedOptions(), _multiple);
}

// ---------------------------------------------------------------------------

EventDraft::EventDraft(QObject* parent) : QObject(parent) {
  open(QDateTime::currentDateTime());
}

void EventDraft::open(const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  // Opened on 4 March at 14:37, this gives 5 March 14:37, and clearing the minutes makes it 14:00.
  // The title and place are left as they were.
  QDateTime next = local.addSecs(86'400);
  next.setTime(QTime(next.time().hour(), 0));
  _time = next;
  _firstDate = local.date().addDays(-1);
  Q_EMIT changed();
}

void EventDraft::openAtMs(qint64 nowMs) {
  open(QDateTime::fromMSecsSinceEpoch(nowMs));
}

void EventDraft::setTitle(const QString& text) {
  const QString next = capped(text, kTitleLimit);
  if (next == _title)
    return;
  _title = next;
  Q_EMIT changed();
}

void EventDraft::setPlace(const QString& text) {
  const QString next = capped(text, kPlaceLimit);
  if (next == _place)
    return;
  _place = next;
  Q_EMIT changed();
}

QString EventDraft::dateText() const {
  const QDate d = _time.date();
  return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString EventDraft::timeText() const {
  return _time.time().toString(QStringLiteral("HH:mm"));
}

bool EventDraft::pickDate(const QDate& date) {
  // Both ends of the range are accepted.
  if (!date.isValid() || date < _firstDate || date > lastDate())
    return false;
  const QTime kept(_time.time().hour(), _time.time().minute());
  _time = QDateTime(date, kept);
  Q_EMIT changed();
  return true;
}

bool EventDraft::pickTime(int hour, int minute) {
  // QTime is invalid outside 0-23 hours and 0-59 minutes, so 24:00 is refused.
  const QTime t(hour, minute);
  if (!t.isValid())
    return false;
  _time = QDateTime(_time.date(), t);
  Q_EMIT changed();
  return true;
}

// Example: 1 May 2027 is a Saturday (day 6), so five blanks come first. With 31 days that makes 36
// cells, padded to 42. A month outside 1-12 gives an empty map.
QVariantMap EventDraft::monthView(int year, int month) const {
  const QDate first(year, month, 1);
  if (!first.isValid())
    return {};
  const QDate last = first.addMonths(1).addDays(-1);
  QVariantList cells;
  // Monday is column 0.
  for (int blank = 1; blank < first.dayOfWeek(); ++blank)
    cells.append(QVariantMap{{QStringLiteral("day"), 0},
                             {QStringLiteral("enabled"), false},
                             {QStringLiteral("selected"), false}});
  for (QDate d = first; d <= last; d = d.addDays(1))
    cells.append(QVariantMap{{QStringLiteral("day"), d.day()},
                             {QStringLiteral("enabled"), d >= _firstDate && d <= lastDate()},
                             {QStringLiteral("selected"), d == _time.date()}});
  while (cells.size() % 7 != 0)
    cells.append(QVariantMap{{QStringLiteral("day"), 0},
                             {QStringLiteral("enabled"), false},
                             {QStringLiteral("selected"), false}});
  const QString title = QLocale(QLocale::English).standaloneMonthName(month) + QLatin1Char(' ') +
                        QString::number(year);
  return {{QStringLiteral("title"), title},
          {QStringLiteral("canBack"), first > _firstDate},
          {QStringLiteral("canForward"), last < lastDate()},
          {QStringLiteral("cells"), cells}};
}

QString EventDraft::message() const {
  if (!canPost())
    return {};
  using namespace std::chrono;
  // Milliseconds since the epoch do not depend on the local time zone, and widening them to
  // microseconds loses nothing.
  const sys_time<microseconds> when{milliseconds(_time.toMSecsSinceEpoch())};
  return content::eventMessage(_title.trimmed(), when, _place.trimmed());
}

}  // namespace vel::app
