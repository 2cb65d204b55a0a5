// The overview's hourly bars, painted: one bar per hour from left to right,
// all of equal width with a 1.5 px gap on each side, standing on the bottom
// edge; the channel messages below in the accent colour, the direct
// messages on top in the accent at 45 % with rounded top corners. The bars'
// heights come from the overview model.
#pragma once

#include <QColor>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace vel::app {

class AdminHourChart : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // Maps with "channel" and "direct", the segments' heights in px.
  Q_PROPERTY(QVariantList bars READ bars WRITE setBars NOTIFY barsChanged)
  Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)

 public:
  static constexpr double kGap = 1.5;
  static constexpr double kCorner = 3;
  static constexpr double kDirectOpacity = 0.45;

  explicit AdminHourChart(QQuickItem* parent = nullptr);

  [[nodiscard]] QVariantList bars() const { return _bars; }
  void setBars(const QVariantList& bars);
  [[nodiscard]] QColor accent() const { return _accent; }
  void setAccent(const QColor& accent);

  // Where bar `index` starts and how wide it is, gaps left out.
  Q_INVOKABLE double barLeft(int index) const;
  Q_INVOKABLE double barWidth() const;

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void barsChanged();
  void accentChanged();

 private:
  QVariantList _bars;
  QColor _accent = QColor(0xFF5865F2);
};

}  // namespace vel::app
