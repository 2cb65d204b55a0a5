/*
 * Turns picture bytes into PNGs of fixed shape. The pickers wait for the chosen path, then read
 * the file and cut it on the global thread pool; `squareImage` starts from bytes already in
 * memory. Both cuts decode under the limits below, compute a centred crop and leave scaling and
 * encoding to `drawToPng`. Failures are thrown as ImageError inside the pool work and reach the
 * caller through the future.
 */
#include "app/services/media.hpp"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRectF>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "app/services/async.hpp"

namespace vel::app {

namespace {

// Limits on what a chosen picture may cost: the file read into memory, the
// pixels it declares, and what the decoder may allocate for them.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxPixels = 50'000'000;
constexpr int kMaxSide = 30'000;
constexpr int kDecoderLimitMiB = 256;

QImage decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Qt keeps this limit as a static setting, so it holds for image readers in the whole process,
  // not just this one.
  reader.setAllocationLimit(kDecoderLimitMiB);
  // The declared size, checked before a single pixel is decoded.
  const QSize declared = reader.size();
  // Both checks are needed: 30,000 x 2,000 passes the side limit but has 60 million pixels. A
  // format that cannot tell its size beforehand gives an invalid one and is held only by the
  // allocation limit.
  if (declared.isValid() &&
      (declared.width() > kMaxSide || declared.height() > kMaxSide ||
       static_cast<qint64>(declared.width()) * declared.height() > kMaxPixels)) {
    throw ImageError(QStringLiteral("The picture is too large (%1 x %2 pixels).")
                         .arg(declared.width())
                         .arg(declared.height()));
  }
  // The first frame of an animated picture.
  QImage image = reader.read();
  if (image.isNull())
    throw ImageError(QStringLiteral("Could not read the picture: %1").arg(reader.errorString()));
  return image;
}

// Draws `source` of `image` into a new picture of `out` pixels with smooth
// filtering and encodes it as PNG. A large reduction first goes through a
// smooth scale of the whole picture, since bilinear sampling alone would skip
// most source pixels.
QByteArray drawToPng(const QImage& image, QRectF source, QSize out) {
  QImage from = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const double factor = std::min(out.width() / source.width(), out.height() / source.height());
  // The first pass leaves about twice the wanted resolution. A 2048 x 2048 picture drawn at 256
  // has a factor of 0.125, is reduced to 512 x 512 and then halved by the painter.
  if (factor < 0.5) {
    const QSize reduced(std::max(1, static_cast<int>(std::ceil(from.width() * factor * 2))),
                        std::max(1, static_cast<int>(std::ceil(from.height() * factor * 2))));
    // Measured from the rounded size, not taken from `factor`, so the crop still matches the
    // reduced picture after rounding up.
    const double sx = static_cast<double>(reduced.width()) / from.width();
    const double sy = static_cast<double>(reduced.height()) / from.height();
    from = from.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    source = QRectF(source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy);
  }
  QImage target(out, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Copies the pixels with their alpha instead of blending them, so transparent parts stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(out)), from, source);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!target.save(&buffer, "PNG"))
    throw ImageError(QStringLiteral("Could not encode the picture as PNG."));
  return png;
}

QByteArray square(const QByteArray& bytes, int size) {
  if (size <= 0)
    throw ImageError(QStringLiteral("Invalid picture size %1.").arg(size));
  const QImage image = decode(bytes);
  const double w = image.width();
  const double h = image.height();
  // A 1000 x 600 picture gives a side of 600 starting at x = 200, y = 0.
  const double side = std::min(w, h);
  return drawToPng(image, QRectF((w - side) / 2, (h - side) / 2, side, side), QSize(size, size));
}

QByteArray banner(const QByteArray& bytes) {
  const QImage image = decode(bytes);
  const double w = image.width();
  const double h = image.height();
  // The full width is tried first: 900 x 600 keeps a strip of 900 x 300 at y = 150. If that is
  // higher than the picture, the height decides: 900 x 200 keeps 600 x 200 at x = 150.
  double cropW = w;
  double cropH = w / 3;
  if (cropH > h) {
    cropH = h;
    cropW = 3 * h;
  }
  return drawToPng(image, QRectF((w - cropW) / 2, (h - cropH) / 2, cropW, cropH),
                   QSize(kBannerWidth, kBannerHeight));
}

QByteArray readPicture(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ImageError(QStringLiteral("Could not open the picture: %1").arg(file.errorString()));
  if (file.size() > kMaxFileBytes)
    throw ImageError(QStringLiteral("The picture file is too large."));
  // One byte more than allowed is asked for, so a file that grew after the size check is still
  // noticed below.
  QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (file.error() != QFileDevice::NoError)
    throw ImageError(QStringLiteral("Could not read the picture: %1").arg(file.errorString()));
  if (bytes.size() > kMaxFileBytes)
    throw ImageError(QStringLiteral("The picture file is too large."));
  return bytes;
}

template <class Cut>
QFuture<std::optional<QByteArray>> pickAndCut(const ImagePicker& pick, Cut cut) {
  if (!pick) {
    return failedFuture<std::optional<QByteArray>>(
        ImageError(QStringLiteral("No picture chooser is available.")));
  }
  // `cut` is captured by value because the continuation runs after this function has returned. A
  // cancelled choice passes through as none without touching a file.
  return pick().then(QThreadPool::globalInstance(),
                     [cut](const std::optional<QString>& path) -> std::optional<QByteArray> {
                       if (!path)
                         return std::nullopt;
                       return cut(readPicture(*path));
                     });
}

}  // namespace

QFuture<QByteArray> squareImage(const QByteArray& bytes, int size) {
  return runOn(*QThreadPool::globalInstance(), [bytes, size] { return square(bytes, size); });
}

QFuture<std::optional<QByteArray>> pickPictureFile(const ImagePicker& pick) {
  // The bytes are not decoded here, so only the file size limit applies, not the pixel limits.
  return pickAndCut(pick, [](const QByteArray& bytes) { return bytes; });
}

QFuture<std::optional<QByteArray>> pickSquareImage(const ImagePicker& pick) {
  return pickAndCut(pick, [](const QByteArray& bytes) { return square(bytes, kSquareImageSize); });
}

QFuture<std::optional<QByteArray>> pickBannerImage(const ImagePicker& pick) {
  return pickAndCut(pick, [](const QByteArray& bytes) { return banner(bytes); });
}

}  // namespace vel::app
