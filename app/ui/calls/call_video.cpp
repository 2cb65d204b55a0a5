/*
 * Shows one video track in the Qt Quick scene and switches it as the call changes. _follow picks
 * the track and watches its frames; the watch callback stores the newest picture in the locked
 * inbox and queues _arrived on the item's thread, which moves the picture to _pending and asks for
 * a repaint. updatePaintNode then makes the texture. It reads _pending and _fresh without a lock
 * because Qt Quick blocks the UI thread during that call.
 */
#include "app/ui/calls/call_video.hpp"

#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include "app/calls/call_manager.hpp"

namespace vel::app {

namespace {

// The first video track of a stream, or none.
TrackPtr videoOf(const StreamPtr& stream) {
  if (!stream)
    return nullptr;
  for (const TrackPtr& track : stream->tracks()) {
    if (track && track->kind() == TrackKind::video)
      return track;
  }
  return nullptr;
}

}  // namespace

CallVideo::CallVideo(QQuickItem* parent) : QQuickItem(parent) {
  // Qt Quick calls updatePaintNode only for items with this flag.
  setFlag(ItemHasContents, true);
}

CallVideo::~CallVideo() {
  // Leaves the track first: after this no frame is handed over.
  _watch.reset();
}

void CallVideo::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(&_state->calls(), nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(&_state->calls(), &CallManager::changed, this, &CallVideo::_follow);
  Q_EMIT sourceChanged();
  _follow();
}

void CallVideo::setUser(const QVariant& user) {
  const std::optional<qint64> id = idFrom(user);
  if (id == _user)
    return;
  _user = id;
  Q_EMIT sourceChanged();
  _follow();
}

void CallVideo::setMirrored(bool mirrored) {
  if (_mirrored == mirrored)
    return;
  _mirrored = mirrored;
  Q_EMIT lookChanged();
  update();
}

void CallVideo::setCover(bool cover) {
  if (_cover == cover)
    return;
  _cover = cover;
  Q_EMIT lookChanged();
  update();
}

void CallVideo::_follow() {
  // Stays null without a state, a call, a matching peer or a video track. With no user set, the
  // preview is taken even outside a call.
  TrackPtr track;
  if (_state) {
    const CallManager& calls = _state->calls();
    if (!_user) {
      track = videoOf(calls.previewStream());
    } else if (const auto& call = calls.call()) {
      const auto it = call->peers.find(*_user);
      if (it != call->peers.end())
        track = videoOf(it->second->videoStream);
    }
  }
  if (track == _track)
    return;
  // The old watch goes before the inbox is emptied, or a last frame of the old track could land in
  // it again.
  _watch.reset();
  _track = track;
  {
    QMutexLocker lock(&_inbox->mutex);
    _inbox->frame = QImage();
    // An _arrived queued for the old track may still run; it finds an empty frame and returns, or
    // takes the new track's first one.
    _inbox->posted = false;
  }
  if (!_track) {
    // A null picture marked fresh makes updatePaintNode drop the node; otherwise the last picture
    // would stay on screen.
    _pending = QImage();
    _fresh = true;
    update();
    return;
  }
  const std::weak_ptr<Inbox> weak = _inbox;
  QPointer<CallVideo> self(this);
  _watch = _track->watchFrames([weak, self](const QImage& frame) {
    const std::shared_ptr<Inbox> inbox = weak.lock();
    if (!inbox)
      return;
    QMutexLocker lock(&inbox->mutex);
    inbox->frame = frame;
    // One call is queued at a time. If three frames come before the UI thread runs, the third is
    // shown and _frames rises by 1.
    if (inbox->posted)
      return;
    inbox->posted = true;
    // The item lives on the UI thread; a call queued to it is dropped when
    // it is gone before the call runs. (The handle is let go in its
    // destructor, so this never runs once the item is destroyed.)
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self)
            self->_arrived();
        },
        Qt::QueuedConnection);
  });
}

void CallVideo::_arrived() {
  {
    QMutexLocker lock(&_inbox->mutex);
    _inbox->posted = false;
    if (_inbox->frame.isNull())
      return;
    _pending = std::exchange(_inbox->frame, QImage());
  }
  _fresh = true;
  ++_frames;
  Q_EMIT framesChanged();
  update();
}

QSGNode* CallVideo::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  (void)data;
  auto* node = static_cast<QSGImageNode*>(old);
  // Repaints for a new size, crop or mirroring skip this block and reuse the texture.
  if (_fresh) {
    _fresh = false;
    if (_pending.isNull()) {
      delete node;
      _shownSize = {};
      return nullptr;
    }
    if (!node) {
      node = window()->createImageNode();
      // The node deletes its old texture when it gets the next one; without this each frame would
      // leak one.
      node->setOwnsTexture(true);
      node->setFiltering(QSGTexture::Linear);
    }
    _shownSize = _pending.size();
    node->setTexture(window()->createTextureFromImage(_pending));
    _pending = QImage();
  }
  if (!node || _shownSize.isEmpty())
    return node;
  const QRectF box = boundingRect();
  const QSizeF picture = _shownSize;
  QRectF target = box;
  QRectF source(QPointF(0, 0), picture);
  const double boxRatio = box.height() > 0 ? box.width() / box.height() : 1;
  const double pictureRatio = picture.width() / picture.height();
  if (_cover) {
    // Crop the picture to the item's shape.
    if (pictureRatio > boxRatio) {
      // A 1280×720 picture in a 300×300 item: w = 720 × 1 = 720, cut from x = (1280 − 720) / 2 =
      // 280.
      const double w = picture.height() * boxRatio;
      source = QRectF((picture.width() - w) / 2, 0, w, picture.height());
    } else {
      const double h = picture.width() / boxRatio;
      source = QRectF(0, (picture.height() - h) / 2, picture.width(), h);
    }
  } else {
    // Fit the whole picture inside.
    QSizeF fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
    // The same picture fitted into 300×300 becomes 300×168.75 and starts 65.625 below the top.
    target =
        QRectF(box.x() + (box.width() - fitted.width()) / 2,
               box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
  }
  node->setRect(target);
  node->setSourceRect(source);
  node->setTextureCoordinatesTransform(_mirrored ? QSGImageNode::MirrorHorizontally
                                                 : QSGImageNode::NoTransform);
  return node;
}

}  // namespace vel::app
