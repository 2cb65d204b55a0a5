// A picture of a media reference ("media:<id>") drawn from the state's
// media cache, clipped to a rounded rectangle. Bytes already kept are
// decoded and shown at once; otherwise the state's shared download is
// awaited. While a new reference loads the previous picture stays, so a
// rebuild never shows a blank frame; a reference of another form, an
// absent one and a failed download leave no picture (`ready` false), and
// the QML around it shows its placeholder.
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
  // A picture is there to be drawn.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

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
  [[nodiscard]] bool ready() const { return !_image.isNull(); }

  void paint(QPainter* painter) override;

  // Where an image of `size` is drawn in `box` for a fill mode, and which
  // part of it.
  static void placement(QSizeF size, const QRectF& box, int fillMode, QRectF& source,
                        QRectF& target);

 Q_SIGNALS:
  void stateChanged();
  void referenceChanged();
  void fillModeChanged();
  void radiusChanged();
  void readyChanged();

 private:
  void _load();
  void _show(QImage image);

  QPointer<AppState> _state;
  QString _reference;
  int _fillMode = kCrop;
  qreal _radius = 0;
  QImage _image;
  // Raised by every load, so that an older answer is dropped.
  quint64 _generation = 0;
};

}  // namespace vel::app
