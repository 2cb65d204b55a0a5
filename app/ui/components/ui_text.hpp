// The words every screen puts in front of the user: the one sentence shown
// for a failure or a notice, and the time and day labels of stored times.
// QML reads them through the singleton `UiText`.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

class UiText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit UiText(QObject* parent = nullptr) : QObject(parent) {}

  // The one line shown for any failure or notice; never empty.
  Q_INVOKABLE static QString friendlyError(const QVariant& value);
  // "Today at 09:05", "Yesterday at 23:59" or "05/03/2024 14:07"; empty for 0.
  Q_INVOKABLE static QString timeLabel(qint64 ms);
  // "5 March 2024".
  Q_INVOKABLE static QString dayLabel(qint64 ms);
};

}  // namespace vel::app
