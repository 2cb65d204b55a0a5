// Cutting chosen pictures to their square and banner shapes: which part of
// the picture is kept, the sizes, PNG output, the picker's cancel, and clear
// errors for damaged and huge pictures.
#include "app/services/media.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;

namespace {

// The two colours sit far apart in both the red and the green channel, so isGreen can tell a kept
// pixel from one that should have been cut away even after scaling. marked paints them, the pick
// functions crop and encode the picture, and crops reads the result back.
const QRgb kRed = qRgb(220, 0, 0);
const QRgb kGreen = qRgb(0, 200, 0);

// A red picture with a green rectangle: the part a crop must keep.
QImage marked(QSize size, QRect keep) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(kRed);
  // The temporary painter dies at the end of this statement, so painting has ended before the
  // image is returned. An empty rectangle paints nothing and leaves the picture all red.
  QPainter(&image).fillRect(keep, QColor(kGreen));
  return image;
}

QByteArray encode(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Bitwise CRC-32 as PNG chunks carry it: start from all ones, shift right, complement at the end.
// Subtracting the low bit from 0u gives a mask, 1 becoming 0xFFFFFFFF and 0 staying 0, so the
// polynomial is mixed in just when the bit shifted out was set.
quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : data) {
    // The cast matters where char is signed: 0x89 would otherwise widen to 0xFFFFFF89 and disturb
    // the upper 24 bits.
    crc ^= static_cast<quint8>(c);
    for (int i = 0; i < 8; ++i)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites four existing bytes, highest first, as PNG stores its numbers: 100000 is 0x000186A0
// and becomes 00 01 86 A0.
void putBig32(QByteArray& bytes, int at, quint32 value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// A valid small PNG whose header claims width x height pixels.
QByteArray pngDeclaring(quint32 width, quint32 height) {
  QByteArray png = encode(marked(QSize(4, 4), QRect()));
  // The signature takes 8 bytes and the chunk length 4, so the IHDR type starts at 12, the width
  // at 16 and the height at 20. The checksum at 29 covers the type and 13 data bytes, 17 in all,
  // and must be computed after both sizes are written, or the header would count as damaged
  // instead of too large.
  putBig32(png, 16, width);
  putBig32(png, 20, height);
  putBig32(png, 29, crc32(png.mid(12, 17)));
  return png;
}

// A BMP header claiming 60000 x 60000 pixels, with no pixels after it.
QByteArray hugeBmp() {
  QByteArray bmp(54, '\0');
  // BMP numbers are stored lowest byte first, the reverse of putBig32: 60000 is 0xEA60 and becomes
  // 60 EA 00 00.
  auto put32 = [&bmp](int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
      bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The file size and the pixel offset are both 54, the 14-byte file header plus the 40-byte info
  // header, so the pixels would begin exactly where the data ends.
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 60000);
  put32(22, 60000);
  bmp[26] = 1;
  bmp[28] = 24;
  return bmp;
}

bool isGreen(QRgb p) {
  return qGreen(p) > 150 && qRed(p) < 60;
}

ImagePicker pickerOf(std::optional<QString> path) {
  // The path is captured by value, so the picker stays usable after pickerOf returns. Its future
  // is already finished, and nullopt plays the user's cancel.
  return [path] {
    return QtFuture::makeReadyFuture(path);
  };
}

}  // namespace

class MediaTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void crops_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("banner");
    // The output must be green everywhere: the crop kept exactly the green
    // part (one pixel of blending allowed at each edge).
    QTest::newRow("square of a wide picture") << marked({1000, 500}, {250, 0, 500, 500}) << false;
    QTest::newRow("square of a tall picture") << marked({500, 1000}, {0, 250, 500, 500}) << false;
    QTest::newRow("small square scaled up") << marked({64, 64}, {0, 0, 64, 64}) << false;
    QTest::newRow("banner of a square") << marked({600, 600}, {0, 200, 600, 200}) << true;
    // A third of the width is 333.33, so the centred crop runs from y = 83.33 to 416.67. The green
    // covers the whole rows 84 to 415, leaving the edge rows to blend with red.
    QTest::newRow("banner of a wide picture: 1000 x 333.33 from the middle")
        << marked({1000, 500}, {0, 84, 1000, 332}) << true;
    QTest::newRow("banner of a portrait: full width, 100 high")
        << marked({300, 900}, {0, 400, 300, 100}) << true;
    // Here the height sets the crop: 3 x 200 = 600 wide, starting at (3000 - 600) / 2 = 1200.
    QTest::newRow("banner of a very wide picture: 3 x height")
        << marked({3000, 200}, {1200, 0, 600, 200}) << true;
  }

  void crops() {
    QFETCH(QImage, picture);
    QFETCH(bool, banner);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(picture.save(path, "PNG"));

    const QByteArray png = banner ? get(pickBannerImage(pickerOf(path))).value_or(QByteArray())
                                  : get(pickSquareImage(pickerOf(path))).value_or(QByteArray());
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage out = QImage::fromData(png, "PNG");
    QCOMPARE(out.size(), banner ? QSize(600, 200) : QSize(256, 256));
    for (int y = 1; y < out.height() - 1; ++y) {
      for (int x = 1; x < out.width() - 1; ++x) {
        if (!isGreen(out.pixel(x, y)))
          QFAIL(qPrintable(
              QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(out.pixel(x, y), 8, 16)));
      }
    }
  }

  void squareOfTheExactSizeIsReencoded() {
    QImage picture(256, 256, QImage::Format_RGB32);
    // Red holds x and green holds y, so no two pixels are alike and a shift, flip or lossy step
    // shows up in the comparison.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        picture.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    // The input is a BMP, so the PNG signature checked next can't come from bytes passed through
    // unchanged.
    const QByteArray png = get(squareImage(encode(picture, "BMP"), 256));
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), picture);
    // Any size asked for.
    QCOMPARE(QImage::fromData(get(squareImage(encode(picture), 48)), "PNG").size(), QSize(48, 48));
  }

  void cancelGivesNone() {
    QVERIFY(!get(pickSquareImage(pickerOf(std::nullopt))));
    QVERIFY(!get(pickBannerImage(pickerOf(std::nullopt))));
    // A default-constructed picker is an error, unlike a cancel, which finishes normally with no
    // picture.
    QVERIFY(!failureOf<ImageError>(pickSquareImage(ImagePicker())).isNull());
  }

  void badPicturesFail_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray png = encode(marked({40, 40}, {0, 0, 10, 10}));
    QTest::newRow("not a picture") << QByteArray("hello, not a picture at all")
                                   << QStringLiteral("Could not read the picture: ");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Could not read the picture: ");
    QTest::newRow("truncated PNG")
        << png.left(png.size() / 2) << QStringLiteral("Could not read the picture: ");
    QTest::newRow("PNG declaring 100000 x 100000")
        << pngDeclaring(100000, 100000) << QStringLiteral("The picture is too large");
    // 8000 x 8000 is 64 million pixels, a count that fits in 32 bits, so this row needs a real
    // size limit; the 10 billion of the row above don't fit.
    QTest::newRow("PNG declaring 8000 x 8000")
        << pngDeclaring(8000, 8000) << QStringLiteral("The picture is too large");
    // Qt's BMP reader refuses this header itself; any clear error will do.
    QTest::newRow("BMP declaring 60000 x 60000") << hugeBmp() << QString();
  }

  void badPicturesFail() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString square = failureOf<ImageError>(squareImage(bytes, 256));
    QVERIFY(!square.isNull());
    QVERIFY2(square.startsWith(error), qPrintable(square));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes, so the picker's path leads to the complete content.
    file.close();
    const QString banner = failureOf<ImageError>(pickBannerImage(pickerOf(path)));
    QVERIFY(!banner.isNull());
    QVERIFY2(banner.startsWith(error), qPrintable(banner));
  }

  void missingFileFails() {
    const QString error = failureOf<ImageError>(
        pickSquareImage(pickerOf(QStringLiteral("/nonexistent/picture.png"))));
    QVERIFY2(error.startsWith(QStringLiteral("Could not open the picture: ")), qPrintable(error));
  }
};

QTEST_MAIN(MediaTest)
#include "media_test.moc"
