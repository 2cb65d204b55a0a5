// The friend QR code: the symbol of a text (libqrencode, error correction
// level L, the version the encoder picks), drawn by us in dark 0xFF1E2230
// with round data modules touching each other and round finder patterns.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>

#include <QtQml/qqmlregistration.h>

namespace vel::app {

// The modules of the symbol of `text`, row by row (true for dark), and its
// width; empty when the text cannot be encoded.
struct QrModules {
  int width = 0;
  QVector<bool> dark;
  [[nodiscard]] bool at(int x, int y) const { return dark[y * width + x]; }
};
[[nodiscard]] QrModules qrModules(const QString& text);

// Draws the symbol into `box` (a square; no quiet zone: the caller's margin
// is one).
void drawQr(QPainter& painter, const QrModules& modules, const QRectF& box);
// The symbol on white with a margin of `margin` pixels, `size` pixels
// square in all.
[[nodiscard]] QImage qrImage(const QString& text, int size, int margin);

class QrCode : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // The symbol's width in modules; 0 when nothing is drawn.
  Q_PROPERTY(int modules READ modules NOTIFY textChanged)

 public:
  explicit QrCode(QQuickItem* parent = nullptr);

  [[nodiscard]] QString text() const { return _text; }
  void setText(const QString& text);
  [[nodiscard]] int modules() const { return _modules.width; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void textChanged();

 private:
  QString _text;
  QrModules _modules;
};

}  // namespace vel::app
