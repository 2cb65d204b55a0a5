#include "app/ui/components/ui_text.hpp"

#include <QDateTime>

namespace vel::app {

QString UiText::friendlyError(const QVariant& value) {
  const QString text = value.toString().trimmed();
  return text.isEmpty() ? QStringLiteral("Something went wrong") : text;
}

QString UiText::timeLabel(qint64 ms) {
  if (ms == 0)
    return {};
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString UiText::dayLabel(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d MMMM yyyy"));
}

}  // namespace vel::app
