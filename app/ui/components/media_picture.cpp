/*
 * Turns received bytes into a drawn picture. A new state, reference or embedded text runs _load,
 * which finds the bytes (embedded first, then the state's cache, then its download) and gives them
 * to _decode. That reduces them to the item's box and passes the image to _show, which swaps it in
 * and asks for a repaint. Painting works from the held image alone, mapped to the box by
 * placement. A counter raised by each load ties a late download to the request that is still
 * wanted.
 */
#include "app/ui/components/media_picture.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

#include "app/state/app_state.hpp"
#include "app/state/future.hpp"

namespace vel::app {

MediaPicture::MediaPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void MediaPicture::setState(AppState* state) {
  if (state == _state)
    return;
  _state = state;
  Q_EMIT stateChanged();
  _load();
}

void MediaPicture::setReference(const QString& reference) {
  if (reference == _reference)
    return;
  _reference = reference;
  Q_EMIT referenceChanged();
  _load();
}

void MediaPicture::setFillMode(int mode) {
  if (mode == _fillMode)
    return;
  _fillMode = mode;
  Q_EMIT fillModeChanged();
  update();
}

void MediaPicture::setRadius(qreal radius) {
  // The comparison is relative, so 0 against 0 counts as equal and 0 against 8 as a change.
  if (qFuzzyCompare(radius, _radius))
    return;
  _radius = radius;
  Q_EMIT radiusChanged();
  update();
}

void MediaPicture::setEmbedded(const QString& embedded) {
  if (embedded == _embedded)
    return;
  _embedded = embedded;
  Q_EMIT embeddedChanged();
  _load();
}

QImage MediaPicture::decodeBounded(const QByteArray& bytes, QSize box, int fillMode,
                                   QSize* declared) {
  // Cleared before the first check, so that every early return leaves an invalid size behind.
  if (declared != nullptr)
    *declared = QSize();
  if (bytes.isEmpty())
    return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // In Qt 6 this limit is static: it holds for every image reader in the process, not for this one
  // alone.
  reader.setAllocationLimit(kDecodeLimitMiB);
  const QSize size = reader.size();
  // The size comes from the header, before any pixel is decoded. Both limits are needed: 16384 ×
  // 16384 passes the side check but holds 268,435,456 pixels and is refused, while 8000 × 5000 is
  // exactly 40,000,000 and passes.
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide ||
      size.height() > kMaxSide || static_cast<qint64>(size.width()) * size.height() > kMaxPixels)
    return {};
  if (declared != nullptr)
    *declared = size;
  // What the box shows of it: covering it (crop) needs the larger scale,
  // fitting in it the smaller; never more than the picture has.
  if (box.width() <= 0 || box.height() <= 0)
    box = QSize(1024, 1024);
  // For a picture of 4000 × 2000 in a box of 500 × 500 the scales are 0.125 and 0.25. Fit takes
  // 0.125 and decodes 500 × 250; crop takes 0.25 and decodes 1000 × 500, so the height still fills
  // the box.
  const double sx = static_cast<double>(box.width()) / size.width();
  const double sy = static_cast<double>(box.height()) / size.height();
  const double scale = std::min(1.0, fillMode == kFit ? std::min(sx, sy) : std::max(sx, sy));
  if (scale < 1.0) {
    reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::ceil(size.width() * scale))),
                               std::max(1, static_cast<int>(std::ceil(size.height() * scale)))));
  }
  QImage image = reader.read();
  if (image.isNull() && declared != nullptr)
    *declared = QSize();
  return image;
}

void MediaPicture::_setDeclared(QSize declared) {
  if (declared == _declared)
    return;
  _declared = declared;
  Q_EMIT declaredSizeChanged();
}

QSize MediaPicture::_box() const {
  const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  return QSize(static_cast<int>(std::ceil(width() * dpr)),
               static_cast<int>(std::ceil(height() * dpr)));
}

void MediaPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // A box grown past what the picture was decoded for decodes it again.
  const QSize box = _box();
  // Growth on one side is enough: decoded for 100 × 100, a box of 80 × 120 loads again and one of
  // 80 × 80 does not. An empty _decodedFor means the picture was decoded before the item had a
  // size.
  if (ready() && !box.isEmpty() &&
      (_decodedFor.isEmpty() || box.width() > _decodedFor.width() ||
       box.height() > _decodedFor.height()))
    _load();
}

void MediaPicture::_decode(const QByteArray& bytes) {
  QSize declared;
  QImage image = decodeBounded(bytes, _box(), _fillMode, &declared);
  _decodedFor = _box();
  // Set before _show, so that a listener to readyChanged already finds the size of the new
  // picture.
  _setDeclared(image.isNull() ? QSize() : declared);
  _show(std::move(image));
}

void MediaPicture::_load() {
  // Raised before any branch, so a load answered at once from embedded or kept bytes also makes a
  // pending download stale.
  const quint64 generation = ++_generation;
  if (!_embedded.isEmpty()) {
    _decode(QByteArray::fromBase64(_embedded.toLatin1()));
    return;
  }
  if (!_state || !_reference.startsWith(QLatin1String("media:"))) {
    _show({});
    return;
  }
  if (const auto kept = _state->mediaNow(_reference)) {
    _decode(*kept);
    return;
  }
  // The previous picture stays until the new one is decoded.
  QPointer<MediaPicture> self(this);
  _state->media(_reference)
      .then(uiContext(), [self, generation](QFuture<std::optional<QByteArray>> finished) {
        if (!self || self->_generation != generation)
          return;
        std::optional<QByteArray> bytes;
        try {
          // result() rethrows what the download failed with. The bytes then stay unset, and a
          // failure ends like an absent picture.
          bytes = finished.result();
        } catch (...) {
        }
        if (bytes)
          self->_decode(*bytes);
        else
          self->_show(QImage());
      });
}

void MediaPicture::_show(QImage image) {
  // Read before the swap: replacing one picture by another leaves readiness as it was and only
  // repaints.
  const bool wasReady = ready();
  _image = std::move(image);
  if (_image.isNull())
    _setDeclared(QSize());
  if (wasReady != ready())
    Q_EMIT readyChanged();
  update();
}

void MediaPicture::placement(QSizeF size, const QRectF& box, int fillMode, QRectF& source,
                             QRectF& target) {
  source = QRectF(QPointF(0, 0), size);
  target = box;
  if (size.isEmpty() || box.isEmpty())
    return;
  const qreal sx = box.width() / size.width();
  const qreal sy = box.height() / size.height();
  if (fillMode == kCrop) {
    // Cover: scale to fill the box, cut the overhang evenly on both sides.
    const qreal scale = std::max(sx, sy);
    // A 200 × 100 picture cropped to a 100 × 100 box has scale 1, so the source is 100 wide and
    // starts at x = 50. Fitted, it has scale 0.5 and is drawn 100 × 50, starting 25 below the top
    // of the box.
    const QSizeF seen(box.width() / scale, box.height() / scale);
    source = QRectF(QPointF((size.width() - seen.width()) / 2, (size.height() - seen.height()) / 2),
                    seen);
  } else if (fillMode == kFit) {
    // Contain: scale to fit, centred.
    const qreal scale = std::min(sx, sy);
    const QSizeF drawn(size.width() * scale, size.height() * scale);
    target = QRectF(QPointF(box.x() + (box.width() - drawn.width()) / 2,
                            box.y() + (box.height() - drawn.height()) / 2),
                    drawn);
  }
}

void MediaPicture::paint(QPainter* painter) {
  if (!_image.isNull())
    drawPicture(*painter, _image, boundingRect(), _fillMode, _radius);
}

void MediaPicture::drawPicture(QPainter& painter, const QImage& image, const QRectF& box,
                               int fillMode, qreal radius) {
  QRectF source;
  QRectF target;
  placement(image.size(), box, fillMode, source, target);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (radius <= 0) {
    painter.drawImage(target, image, source);
    return;
  }
  // A clip path is not anti-aliased; filling the rounded shape with the
  // picture as its brush is.
  const qreal sx = target.width() / source.width();
  const qreal sy = target.height() / source.height();
  QTransform transform;
  // Brings picture pixel source.topLeft() onto target.topLeft(). With the source at x = 50, scale
  // 1 and the target at 0 the shift is -50.
  transform.translate(target.x() - source.x() * sx, target.y() - source.y() * sy);
  transform.scale(sx, sy);
  QBrush brush(image);
  brush.setTransform(transform);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  QPainterPath drawn;
  drawn.addRect(target);
  // A picture brush repeats beyond its edges. Cutting the shape to the target keeps copies out of
  // the bands that fit mode leaves empty.
  painter.fillPath(shape.intersected(drawn), brush);
}

}  // namespace vel::app
