/*
 * Connects QML to the attachment code: actions come back as PendingCalls, attachments cross over
 * as JSON maps, and AttachmentPicture fetches, decodes and paints one picture. Its state, id and
 * key may be set in any order; each change runs _load(), which starts a new generation. A download
 * reaches _decode() only while its generation is still the current one.
 */
#include "app/ui/attach/attach_models.hpp"

#include <QBrush>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/attach/attachment_rules.hpp"
#include "app/ui/components/media_picture.hpp"

namespace vel::app {

namespace {

// Goes through JSON text to get from the content type's JSON to Qt's; attachmentFrom() is the way
// back.
QVariant attachmentValue(const content::Attachment& a) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(a.toJson().dump())).toVariant();
}

std::optional<content::Attachment> attachmentFrom(const QVariantMap& map) {
  const QByteArray json = QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
  // The false turns off parse exceptions: bad text gives a discarded value, which becomes nullopt
  // below.
  const auto parsed = content::Json::parse(json.toStdString(), nullptr, false);
  return parsed.is_discarded() ? std::nullopt : content::Attachment::fromJson(parsed);
}

std::optional<qint64> numberOf(const QVariant& value) {
  bool ok = false;
  const double n = value.toDouble(&ok);
  if (!value.isValid() || value.isNull() || !ok || !std::isfinite(n))
    return std::nullopt;
  // Casting a double beyond qint64's range is undefined, so the value is clamped first. The
  // fraction is cut off: 12.9 gives 12.
  return static_cast<qint64>(std::clamp(n, -1e15, 1e15));
}

}  // namespace

AttachmentActions::AttachmentActions(QObject* parent) : QObject(parent) {}

void AttachmentActions::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

// Each refusal becomes a failed future, so the caller gets a PendingCall either way. An `uploadId`
// of 0 or less is passed on as 0, since a negative one would wrap to a huge unsigned number.
PendingCall* AttachmentActions::upload(const QUrl& file, qint64 uploadId) {
  QFuture<content::Attachment> future =
      !_state || _state->signedOut()
          ? failedFuture<content::Attachment>(attach::AttachError(QStringLiteral("Signed out")))
      : !file.isLocalFile()
          ? failedFuture<content::Attachment>(
                attach::AttachError(QStringLiteral("Only local files can be sent.")))
          : attach::pickAndUpload(*_state, file.toLocalFile(),
                                  uploadId > 0 ? static_cast<quint64>(uploadId) : 0);
  return PendingCall::track(std::move(future), this, attachmentValue);
}

PendingCall* AttachmentActions::saveAndOpen(const QVariantMap& map) {
  const auto attachment = attachmentFrom(map);
  if (!_state || _state->signedOut() || !attachment) {
    return PendingCall::track(
        failedFuture<QString>(attach::AttachError(QStringLiteral("Nothing to save"))), this,
        [](const QString& path) { return QVariant(path); });
  }
  // Folder, name and opener are copied for the continuation: the bytes arrive later, when this
  // object may be gone or its seams changed.
  QString folder = _folder;
  attach::Opener opener = _opener ? _opener : attach::desktopOpener();
  const QString name = attachment->name;
  // The saving step returns a future itself, so unwrap() flattens the nested one before the path
  // is taken. A failed step skips the ones after it, and its error ends up in this future.
  QFuture<QString> future =
      _state->fileBytes(attachment->id, attachment->key)
          .then(uiContext(),
                [folder, name, opener](const QByteArray& bytes) {
                  return attach::saveAndOpen(folder.isEmpty() ? attach::saveFolder() : folder, name,
                                             bytes, opener);
                })
          .unwrap()
          .then([](const attach::Saved& saved) { return saved.path; });
  return PendingCall::track(std::move(future), this,
                            [](const QString& path) { return QVariant(path); });
}

QString AttachText::sizeLabel(qint64 bytes) {
  return attach::sizeLabel(bytes);
}

QString AttachText::displayName(const QString& name) {
  return attach::displayName(name);
}

QString AttachText::mmss(qint64 ms) {
  return attach::mmss(ms);
}

QSize AttachText::inlineBox(const QVariant& width, const QVariant& height) {
  return attach::inlineBox(numberOf(width), numberOf(height));
}

AttachmentPicture::AttachmentPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void AttachmentPicture::setState(AppState* state) {
  if (state == _state)
    return;
  _state = state;
  Q_EMIT stateChanged();
  _load();
}

void AttachmentPicture::setFileId(const QString& id) {
  if (id == _id)
    return;
  _id = id;
  Q_EMIT fileIdChanged();
  _load();
}

void AttachmentPicture::setFileKey(const QString& key) {
  if (key == _key)
    return;
  _key = key;
  Q_EMIT fileKeyChanged();
  _load();
}

void AttachmentPicture::setFillMode(int mode) {
  if (mode == _fillMode)
    return;
  _fillMode = mode;
  Q_EMIT fillModeChanged();
  update();
}

void AttachmentPicture::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, _radius))
    return;
  _radius = radius;
  Q_EMIT radiusChanged();
  update();
}

void AttachmentPicture::componentComplete() {
  // The base class goes first: it marks the item complete, without which _load() would return
  // before fetching.
  QQuickPaintedItem::componentComplete();
  _load();
}

void AttachmentPicture::_setStatus(int status) {
  if (status == _status)
    return;
  _status = status;
  Q_EMIT statusChanged();
}

QSize AttachmentPicture::_box() const {
  const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  // In device pixels, rounded up so that the picture isn't decoded a pixel short: 100.5 at a ratio
  // of 1.5 is 150.75, so 151.
  return QSize(static_cast<int>(std::ceil(width() * dpr)),
               static_cast<int>(std::ceil(height() * dpr)));
}

// Only a shown picture is loaded again here. One still loading reads _box() when its bytes arrive
// and so gets the new size anyway; a shrinking box keeps the larger image.
void AttachmentPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  const QSize box = _box();
  // A larger box than the picture was decoded for decodes it again, up to
  // the picture's own size.
  if (_status == kShown && !box.isEmpty() && _image.size() != _declared &&
      (box.width() > _decodedFor.width() || box.height() > _decodedFor.height()))
    _load();
}

void AttachmentPicture::_decode(const QByteArray& bytes) {
  QSize declared;
  QImage image = MediaPicture::decodeBounded(bytes, _box(), _fillMode, &declared);
  _decodedFor = _box();
  _image = std::move(image);
  _declared = _image.isNull() ? QSize() : declared;
  _setStatus(_image.isNull() ? kFailed : kShown);
  // declaredSize shares this signal, and _setStatus() stays silent when one picture replaces
  // another and the status remains kShown. When the status does change, the signal goes out twice.
  Q_EMIT statusChanged();
  update();
}

void AttachmentPicture::_load() {
  // Counted up before the early returns, so that a download still running for an earlier id or key
  // is dropped even when the new values are incomplete.
  const quint64 generation = ++_generation;
  // Nothing is fetched before the view has all its properties: a download
  // started without the key would be shared with later callers.
  if (!isComponentComplete())
    return;
  if (!_state || _state->signedOut() || _id.isEmpty() || _key.isEmpty()) {
    _image = QImage();
    // Without a signed-in state the picture counts as loading; with one, an empty id or key is a
    // failure.
    _setStatus(_state && !_state->signedOut() ? kFailed : kLoading);
    update();
    return;
  }
  // A picture on display stays until the next one is decoded, so loading again for a larger box
  // doesn't fall back to the loading status.
  if (_status != kShown)
    _setStatus(kLoading);
  QPointer<AttachmentPicture> self(this);
  // Taking the QFuture instead of the bytes makes this run after a failed download too, where
  // result() rethrows the error into the catch. The item may be destroyed in the meantime, hence
  // the QPointer.
  _state->fileBytes(_id, _key).then(uiContext(), [self, generation](QFuture<QByteArray> done) {
    if (!self || self->_generation != generation)
      return;
    QByteArray bytes;
    try {
      bytes = done.result();
    } catch (...) {
      self->_image = QImage();
      self->_setStatus(kFailed);
      self->update();
      return;
    }
    self->_decode(bytes);
  });
}

void AttachmentPicture::paint(QPainter* painter) {
  if (!_image.isNull())
    MediaPicture::drawPicture(*painter, _image, boundingRect(), _fillMode, _radius);
}

QUrl AttachText::startFolder(bool photo) {
  if (photo) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A standard path can be reported without existing on disk, so the folder is checked before it
    // is offered.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
      return QUrl::fromLocalFile(pictures);
  }
  return QUrl::fromLocalFile(QDir::homePath());
}

}  // namespace vel::app
