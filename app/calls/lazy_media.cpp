/*
 * Forwards each media request to an engine that is created when the first request arrives and kept
 * from then on. All requests reach it through _get, either directly or by way of _pass, which
 * turns a failed creation into a failed future.
 */
#include "app/calls/lazy_media.hpp"

#include <exception>
#include <utility>

namespace vel::app {

LazyMediaStack::LazyMediaStack(MediaFactory make) : _make(std::move(make)) {}

// _engine is assigned only after a successful creation, so a throw here leaves it empty and the
// next request runs the factory again. A missing factory is treated like one that returns null.
MediaStack& LazyMediaStack::_get() {
  if (!_engine) {
    std::shared_ptr<MediaStack> made = _make ? _make() : nullptr;
    if (!made)
      throw MediaError(NoMediaStack::kNoMediaText);
    _engine = std::move(made);
  }
  return *_engine;
}

template <class T>
QFuture<T> LazyMediaStack::_pass(const std::function<QFuture<T>(MediaStack&)>& request) {
  // Only the creation is inside the try, so errors from the request itself pass through untouched.
  // The request runs before _pass returns, which lets the callers' lambdas capture their arguments
  // by reference.
  MediaStack* engine = nullptr;
  try {
    engine = &_get();
  } catch (const MediaError&) {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
  }
  return request(*engine);
}

// There is no future to carry an error, so a failed creation throws to the caller.
PeerPtr LazyMediaStack::createPeerConnection(const MediaJson& configuration) {
  return _get().createPeerConnection(configuration);
}

QFuture<StreamPtr> LazyMediaStack::getUserMedia(const MediaJson& constraints) {
  return _pass<StreamPtr>([&](MediaStack& m) { return m.getUserMedia(constraints); });
}

QFuture<StreamPtr> LazyMediaStack::getDisplayMedia(const MediaJson& constraints) {
  return _pass<StreamPtr>([&](MediaStack& m) { return m.getDisplayMedia(constraints); });
}

QFuture<QList<MediaDevice>> LazyMediaStack::enumerateDevices() {
  return _pass<QList<MediaDevice>>([](MediaStack& m) { return m.enumerateDevices(); });
}

QFuture<QList<ScreenSource>> LazyMediaStack::screenSources(QSize thumbnailSize) {
  return _pass<QList<ScreenSource>>([&](MediaStack& m) { return m.screenSources(thumbnailSize); });
}

QFuture<void> LazyMediaStack::selectAudioOutput(const QString& deviceId) {
  return _pass<void>([&](MediaStack& m) { return m.selectAudioOutput(deviceId); });
}

QFuture<void> LazyMediaStack::selectAudioInput(const QString& deviceId) {
  return _pass<void>([&](MediaStack& m) { return m.selectAudioInput(deviceId); });
}

StreamPtr LazyMediaStack::createLocalStream(const QString& id) {
  try {
    return _get().createLocalStream(id);
  } catch (const MediaError&) {
    // Without an engine there are no tracks to hold: a plain stream will do.
    return std::make_shared<PlainStream>(id);
  }
}

}  // namespace vel::app
