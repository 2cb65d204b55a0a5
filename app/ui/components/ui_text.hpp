// The words every screen puts in front of the user: the one sentence shown
// for a failure or a notice, the time and day labels of stored times, and
// the initials that stand in for a missing picture. QML reads them through
// the singleton `UiText`.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtGlobal>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

// The system's time zone, read once when first asked for and kept for the
// life of the process: every local time the screens show goes through it, so
// no conversion makes the C library look at the zone file again. A change of
// the system's zone while the program runs shows after the next start.
const QTimeZone& localZone();
// `ms` since the epoch as a time in that zone.
QDateTime localTime(qint64 ms);
// `at` as a time in that zone.
QDateTime toLocalZone(const QDateTime& at);

class UiText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit UiText(QObject* parent = nullptr) : QObject(parent) {}

  // The one line shown for any failure or notice; never empty. A value's
  // text form is what the rules work on: "TrevinException(<core text>)"
  // for a core failure, "Exception: <message>" for a plain one, a text as
  // it is.
  Q_INVOKABLE static QString friendlyError(const QVariant& value);
  static QString friendlyText(const QString& text);

  // "Today at 09:05", "Yesterday at 23:59" or "05/03/2024 14:07" in local
  // time; empty for 0. `now` is the moment the label is made at.
  Q_INVOKABLE static QString timeLabel(qint64 ms);
  static QString timeLabel(qint64 ms, const QDateTime& now);
  // "5 March 2024", in local time.
  Q_INVOKABLE static QString dayLabel(qint64 ms);

  // The first user-perceived character of `name`, upper-cased; "?" when
  // the name is empty.
  Q_INVOKABLE static QString initial(const QString& name);
  // The first user-perceived character of each of the first two words of
  // `name` (split at runs of white space), upper-cased; empty when the name
  // holds no word.
  Q_INVOKABLE static QString initials(const QString& name);
  // A count as the red badge shows it: "99+" from 100 on.
  Q_INVOKABLE static QString countText(int count);
  // The tooltip of a presence dot: "Online", "Idle", "Do not disturb" or
  // "Offline" (for any other status as well).
  Q_INVOKABLE static QString statusLabel(const QString& status);
  // Whether typing dot `index` (0 to 2, left to right) is lit at `phase` of
  // its 900 ms cycle (0 to 1): each dot for one third, one after another.
  Q_INVOKABLE static bool dotLit(double phase, int index);
};

}  // namespace vel::app
