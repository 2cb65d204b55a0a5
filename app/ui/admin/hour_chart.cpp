/*
 * Draws the hourly bars from maps whose heights are already in pixels, so nothing is scaled here.
 * The setters ignore an equal value; otherwise they store it, signal the change and ask for a
 * repaint. paint() places its bars with barLeft() and barWidth(), which QML can call too, so both
 * see the same geometry.
 */
#include "app/ui/admin/hour_chart.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vel::app {

AdminHourChart::AdminHourChart(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void AdminHourChart::setBars(const QVariantList& bars) {
  if (_bars == bars)
    return;
  _bars = bars;
  Q_EMIT barsChanged();
  update();
}

void AdminHourChart::setAccent(const QColor& accent) {
  if (_accent == accent)
    return;
  _accent = accent;
  Q_EMIT accentChanged();
  update();
}

double AdminHourChart::barLeft(int index) const {
  if (_bars.isEmpty())
    return 0;
  // Each bar owns an equal slot: 240 px for 24 bars gives slots of 10, so bar 2 starts at 21.5 and
  // is 7 wide.
  return index * (width() / static_cast<double>(_bars.size())) + kGap;
}

double AdminHourChart::barWidth() const {
  if (_bars.isEmpty())
    return 0;
  return std::max(0.0, width() / static_cast<double>(_bars.size()) - 2 * kGap);
}

void AdminHourChart::paint(QPainter* painter) {
  const double w = barWidth();
  if (w <= 0)
    return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  QColor faded = _accent;
  faded.setAlphaF(static_cast<float>(_accent.alphaF() * kDirectOpacity));
  const double bottom = height();
  for (int i = 0; i < _bars.size(); ++i) {
    const QVariantMap bar = _bars.at(i).toMap();
    const double channel = bar.value(QStringLiteral("channel")).toDouble();
    const double direct = bar.value(QStringLiteral("direct")).toDouble();
    const double x = barLeft(i);
    painter->fillRect(QRectF(x, bottom - channel, w, channel), _accent);
    if (direct > 0) {
      const double top = bottom - channel - direct;
      // The cap keeps the curves inside a flat segment (direct = 1 gives r = 1) and stops them
      // crossing in a narrow one.
      const double r = std::min({kCorner, direct, w / 2});
      QPainterPath path;
      path.moveTo(x, bottom - channel);
      path.lineTo(x, top + r);
      path.quadTo(x, top, x + r, top);
      path.lineTo(x + w - r, top);
      path.quadTo(x + w, top, x + w, top + r);
      path.lineTo(x + w, bottom - channel);
      path.closeSubpath();
      painter->fillPath(path, faded);
    }
  }
}

}  // namespace vel::app
