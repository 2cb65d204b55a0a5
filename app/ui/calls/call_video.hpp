// The video of a call drawn in the scene: a remote person's video (by their
// user id) or the own preview (no user). The engine hands each frame, as a
// picture, to the item from its own threads; the item keeps only the newest
// one and uploads it as a texture at the next frame of the window, fitted
// inside (the whole picture) or covering the item (cropped), mirrored on
// request. `frames` counts the frames that reached the item.
#pragma once

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QVariant>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/calls/media.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

class CallVideo : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY sourceChanged)
  // A peer's user id; none for the own preview.
  Q_PROPERTY(QVariant user READ userValue WRITE setUser NOTIFY sourceChanged)
  Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY lookChanged)
  Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY lookChanged)
  Q_PROPERTY(int frames READ frames NOTIFY framesChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY framesChanged)

 public:
  explicit CallVideo(QQuickItem* parent = nullptr);
  ~CallVideo() override;
  CallVideo(const CallVideo&) = delete;
  CallVideo& operator=(const CallVideo&) = delete;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant userValue() const { return idValue(_user); }
  void setUser(const QVariant& user);
  [[nodiscard]] bool mirrored() const { return _mirrored; }
  void setMirrored(bool mirrored);
  [[nodiscard]] bool cover() const { return _cover; }
  void setCover(bool cover);
  [[nodiscard]] int frames() const { return _frames; }
  [[nodiscard]] QSize frameSize() const { return _shownSize; }

 Q_SIGNALS:
  void sourceChanged();
  void lookChanged();
  void framesChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  // The newest frame, handed over from the engine's threads.
  struct Inbox {
    QMutex mutex;
    QImage frame;
    bool posted = false;
  };

  void _follow();
  void _arrived();

  QPointer<AppState> _state;
  std::optional<qint64> _user;
  bool _mirrored = false;
  bool _cover = false;
  TrackPtr _track;
  std::shared_ptr<void> _watch;
  std::shared_ptr<Inbox> _inbox = std::make_shared<Inbox>();
  QImage _pending;  // taken from the inbox, not yet uploaded
  bool _fresh = false;
  int _frames = 0;
  QSize _shownSize;
};

}  // namespace vel::app
