// The app's icons: simple single-colour line drawings on a 24 × 24 grid,
// stroked 2 units wide with round ends (a few parts filled), scaled to the
// item and drawn in `color`. No icon font is needed.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <vector>

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace vel::app {

class IconGlyph : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  // One part of an icon: a path on the 24 × 24 grid, stroked or filled.
  struct Part {
    bool filled = false;
    QPainterPath path;
  };

  explicit IconGlyph(QQuickItem* parent = nullptr);

  [[nodiscard]] QString name() const { return _name; }
  void setName(const QString& name);
  [[nodiscard]] QColor color() const { return _color; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

  // Every icon's name.
  [[nodiscard]] static QStringList names();
  // The parts of an icon; none for an unknown name.
  [[nodiscard]] static const std::vector<Part>& parts(const QString& name);
  // A path from SVG path data (M, L, H, V, C, S, Q, A and Z, absolute and
  // relative; arcs of circles only).
  [[nodiscard]] static QPainterPath parsePath(const QString& data);
  // Draws the icon `name` into `box` in `color`.
  static void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

 Q_SIGNALS:
  void nameChanged();
  void colorChanged();

 private:
  QString _name;
  QColor _color = Qt::gray;
};

}  // namespace vel::app
