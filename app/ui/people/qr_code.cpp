/*
 * Turns a text into a grid of QR modules and paints it with round shapes in place of squares.
 * qrModules does the encoding, and drawQr scales its result to a box. Both qrImage and the QML
 * item QrCode go through these two, and the item keeps its modules between paints. A grid of width
 * 0 stands for nothing to draw.
 */
#include "app/ui/people/qr_code.hpp"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <memory>

namespace vel::app {
namespace {

constexpr QRgb kDark = 0xFF1E2230;

// Whether module (x, y) belongs to one of the three 7 x 7 finder patterns.
bool inFinder(int x, int y, int width) {
  const auto inBox = [](int px, int py, int bx, int by) {
    return px >= bx && px < bx + 7 && py >= by && py < by + 7;
  };
  // The bottom right corner has no finder pattern, so only three boxes are tested.
  return inBox(x, y, 0, 0) || inBox(x, y, width - 7, 0) || inBox(x, y, 0, width - 7);
}

}  // namespace

QrModules qrModules(const QString& text) {
  QrModules out;
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty())
    return out;
  // The unique_ptr hands the symbol back to libqrencode's own free function on each way out.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_L),
      &QRcode_free);
  if (!code)
    return out;
  out.width = code->width;
  out.dark.resize(static_cast<qsizetype>(code->width) * code->width);
  // Only the lowest bit of a libqrencode byte is the colour; the higher bits tell what kind of
  // module it is.
  for (int i = 0; i < out.dark.size(); ++i)
    out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

void drawQr(QPainter& painter, const QrModules& modules, const QRectF& box) {
  // Also keeps the division below from dividing by zero.
  if (modules.width == 0)
    return;
  const double m = box.width() / modules.width;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kDark));
  // Data modules: circles as wide as a module, so neighbours touch.
  for (int y = 0; y < modules.width; ++y)
    for (int x = 0; x < modules.width; ++x)
      if (modules.at(x, y) && !inFinder(x, y, modules.width))
        painter.drawEllipse(QRectF(box.x() + x * m, box.y() + y * m, m, m));
  // Finder patterns: a ring one module thick around a disc three modules
  // wide, in place of the squares.
  const QPointF corners[] = {{0, 0},
                             {static_cast<double>(modules.width - 7), 0},
                             {0, static_cast<double>(modules.width - 7)}};
  for (const QPointF& c : corners) {
    const QPointF centre(box.x() + (c.x() + 3.5) * m, box.y() + (c.y() + 3.5) * m);
    QPainterPath ring;
    ring.addEllipse(centre, 3.5 * m, 3.5 * m);
    // The path's default odd-even fill leaves the inner circle empty, so only the ring between 2.5
    // and 3.5 modules is painted.
    ring.addEllipse(centre, 2.5 * m, 2.5 * m);
    painter.drawPath(ring);
    painter.drawEllipse(centre, 1.5 * m, 1.5 * m);
  }
  painter.restore();
}

QImage qrImage(const QString& text, int size, int margin) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawQr(painter, qrModules(text), QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
  return image;
}

QrCode::QrCode(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void QrCode::setText(const QString& text) {
  if (text == _text)
    return;
  _text = text;
  // Encoding happens here, once a text, so that a repaint only draws.
  _modules = qrModules(text);
  Q_EMIT textChanged();
  update();
}

void QrCode::paint(QPainter* painter) {
  const double side = std::min(width(), height());
  drawQr(*painter, _modules, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

}  // namespace vel::app
