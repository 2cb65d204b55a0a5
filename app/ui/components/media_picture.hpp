// A picture of a media reference ("media:<id>") drawn from the state's
// media cache, clipped to a rounded rectangle. Bytes already kept are
// decoded and shown at once; otherwise the state's shared download is
// awaited. While a new reference loads the previous picture stays, so a
// rebuild never shows a blank frame; a reference of another form, an
// absent one and a failed download leave no picture (`ready` false), and
// the QML around it shows its placeholder.
//
// A picture may also come with the message itself (`embedded`, base64), as
// a link card's does. Every picture is someone else's file: it is decoded
// under an allocation limit, refused when it declares too many pixels, and
// reduced to the box it is shown in as it decodes.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace vel::app {

class AppState;

class MediaPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString reference READ reference WRITE setReference NOTIFY referenceChanged)
  // Image.PreserveAspectCrop (cover, the default) or Image.PreserveAspectFit
  // (contain); anything else stretches.
  Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  // The corner radius of the clip; half the side makes a circle.
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // The picture's bytes in base64, in place of a reference.
  Q_PROPERTY(QString embedded READ embedded WRITE setEmbedded NOTIFY embeddedChanged)
  // A picture is there to be drawn.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  // The size the picture declares (invalid while there is none).
  Q_PROPERTY(QSize declaredSize READ declaredSize NOTIFY declaredSizeChanged)

 public:
  // The values of QML's Image fill modes that are told apart.
  static constexpr int kStretch = 0;
  static constexpr int kFit = 1;
  static constexpr int kCrop = 2;

  explicit MediaPicture(QQuickItem* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString reference() const { return _reference; }
  void setReference(const QString& reference);
  [[nodiscard]] int fillMode() const { return _fillMode; }
  void setFillMode(int mode);
  [[nodiscard]] qreal radius() const { return _radius; }
  void setRadius(qreal radius);
  [[nodiscard]] QString embedded() const { return _embedded; }
  void setEmbedded(const QString& embedded);
  [[nodiscard]] bool ready() const { return !_image.isNull(); }
  [[nodiscard]] QSize declaredSize() const { return _declared; }

  // The most a received picture may cost to decode, and the largest side
  // and pixel count it may declare.
  static constexpr int kDecodeLimitMiB = 64;
  static constexpr int kMaxSide = 16'384;
  static constexpr qint64 kMaxPixels = 40'000'000;
  // The first frame of the picture in `bytes`, reduced as it decodes to
  // what a box of `box` device pixels shows in the fill mode (never
  // enlarged; an empty box reduces to at most 1024 pixels a side). Null for
  // what is not a picture, declares too much or would cost more than the
  // limit. `declared` receives the size the picture declares.
  [[nodiscard]] static QImage decodeBounded(const QByteArray& bytes, QSize box, int fillMode,
                                            QSize* declared = nullptr);

  void paint(QPainter* painter) override;

  // Where an image of `size` is drawn in `box` for a fill mode, and which
  // part of it.
  static void placement(QSizeF size, const QRectF& box, int fillMode, QRectF& source,
                        QRectF& target);
  // Draws `image` into `box` for a fill mode, its corners rounded by
  // `radius` (anti-aliased).
  static void drawPicture(QPainter& painter, const QImage& image, const QRectF& box, int fillMode,
                          qreal radius);

 Q_SIGNALS:
  void stateChanged();
  void referenceChanged();
  void fillModeChanged();
  void radiusChanged();
  void readyChanged();
  void embeddedChanged();
  void declaredSizeChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void _load();
  void _decode(const QByteArray& bytes);
  void _show(QImage image);
  void _setDeclared(QSize declared);
  [[nodiscard]] QSize _box() const;

  QPointer<AppState> _state;
  QString _reference;
  int _fillMode = kCrop;
  qreal _radius = 0;
  QString _embedded;
  QImage _image;
  QSize _declared;
  // The box the picture was decoded for; a larger one decodes it again.
  QSize _decodedFor;
  // Raised by every load, so that an older answer is dropped.
  quint64 _generation = 0;
};

}  // namespace vel::app
