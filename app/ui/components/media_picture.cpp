#include "app/ui/components/media_picture.hpp"

#include <QPainter>
#include <QPainterPath>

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
  if (qFuzzyCompare(radius, _radius))
    return;
  _radius = radius;
  Q_EMIT radiusChanged();
  update();
}

void MediaPicture::_load() {
  const quint64 generation = ++_generation;
  if (!_state || !_reference.startsWith(QLatin1String("media:"))) {
    _show({});
    return;
  }
  if (const auto kept = _state->mediaNow(_reference)) {
    _show(QImage::fromData(*kept));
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
          bytes = finished.result();
        } catch (...) {
        }
        self->_show(bytes ? QImage::fromData(*bytes) : QImage());
      });
}

void MediaPicture::_show(QImage image) {
  const bool wasReady = ready();
  _image = std::move(image);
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
  if (_image.isNull())
    return;
  const QRectF box = boundingRect();
  QRectF source;
  QRectF target;
  placement(_image.size(), box, _fillMode, source, target);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (_radius <= 0) {
    painter->drawImage(target, _image, source);
    return;
  }
  // A clip path is not anti-aliased; filling the rounded shape with the
  // picture as its brush is.
  const qreal scale = target.width() / source.width();
  QTransform transform;
  transform.translate(target.x() - source.x() * scale,
                      target.y() - source.y() * (target.height() / source.height()));
  transform.scale(scale, target.height() / source.height());
  QBrush brush(_image);
  brush.setTransform(transform);
  QPainterPath shape;
  shape.addRoundedRect(box, _radius, _radius);
  QPainterPath drawn;
  drawn.addRect(target);
  painter->fillPath(shape.intersected(drawn), brush);
}

}  // namespace vel::app
