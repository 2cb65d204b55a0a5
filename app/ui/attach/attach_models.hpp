// The attachment screens' objects: AttachmentActions (picking and
// uploading, saving and opening), AttachText (the texts and sizes the views
// show) and AttachmentPicture, a received picture drawn from the state's
// attachment cache.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSize>
#include <QUrl>
#include <QVariant>

#include <QtQuick/QQuickPaintedItem>

#include "app/ui/attach/attach_service.hpp"

namespace vel::app {

class AppState;
class PendingCall;

class AttachmentActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)

 public:
  explicit AttachmentActions(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);

  // Uploads the picked file (a file: address) and answers its attachment
  // (the JSON form as a map). With an `uploadId` of an UploadList the
  // upload reports its progress there.
  Q_INVOKABLE vel::app::PendingCall* upload(const QUrl& file, qint64 uploadId = 0);
  // Fetches the attachment's bytes, saves them in the Downloads folder and
  // opens the file, or shows its folder when it is not of a kind that
  // opens; answers the saved path.
  Q_INVOKABLE vel::app::PendingCall* saveAndOpen(const QVariantMap& attachment);

  // Seams: where received files are saved (default saveFolder()) and what
  // opens them (default the desktop's).
  void setFolder(const QString& folder) { _folder = folder; }
  void setOpener(attach::Opener opener) { _opener = std::move(opener); }

 Q_SIGNALS:
  void stateChanged();

 private:
  QPointer<AppState> _state;
  QString _folder;
  attach::Opener _opener;
};

// The texts and sizes the attachment views show.
class AttachText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static QString sizeLabel(qint64 bytes);
  Q_INVOKABLE static QString displayName(const QString& name);
  Q_INVOKABLE static QString mmss(qint64 ms);
  // The inline box of a picture attachment (its "w" and "h").
  Q_INVOKABLE static QSize inlineBox(const QVariant& width, const QVariant& height);
  // Where a file dialog opens: the Pictures folder for a photo when there
  // is one, else the home folder.
  Q_INVOKABLE static QUrl startFolder(bool photo);
};

// A received picture of the attachment `fileId` with `fileKey`: loaded
// through the state's shared download, decoded under an allocation limit
// at the size it is shown (again when the box grows), clipped to rounded
// corners.
class AttachmentPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY fileIdChanged)
  Q_PROPERTY(QString fileKey READ fileKey WRITE setFileKey NOTIFY fileKeyChanged)
  // Image.PreserveAspectCrop (the default) or Image.PreserveAspectFit.
  Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // 0 loading, 1 shown, 2 failed (no bytes, or no picture in them).
  Q_PROPERTY(int status READ status NOTIFY statusChanged)
  // The size the picture declares (invalid until shown).
  Q_PROPERTY(QSize declaredSize READ declaredSize NOTIFY statusChanged)

 public:
  static constexpr int kLoading = 0;
  static constexpr int kShown = 1;
  static constexpr int kFailed = 2;

  explicit AttachmentPicture(QQuickItem* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString fileId() const { return _id; }
  void setFileId(const QString& id);
  [[nodiscard]] QString fileKey() const { return _key; }
  void setFileKey(const QString& key);
  [[nodiscard]] int fillMode() const { return _fillMode; }
  void setFillMode(int mode);
  [[nodiscard]] qreal radius() const { return _radius; }
  void setRadius(qreal radius);
  [[nodiscard]] int status() const { return _status; }
  [[nodiscard]] QSize declaredSize() const { return _declared; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void stateChanged();
  void fileIdChanged();
  void fileKeyChanged();
  void fillModeChanged();
  void radiusChanged();
  void statusChanged();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void _load();
  void _decode(const QByteArray& bytes);
  void _setStatus(int status);
  [[nodiscard]] QSize _box() const;

  QPointer<AppState> _state;
  QString _id;
  QString _key;
  int _fillMode = 2;
  qreal _radius = 0;
  int _status = kLoading;
  QImage _image;
  QSize _declared;
  QSize _decodedFor;
  quint64 _generation = 0;
};

}  // namespace vel::app
