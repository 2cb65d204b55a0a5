/*
 * The media stack for builds without an engine: requests for devices, capture or connections fail
 * with one fixed text, while local streams still work because they need no engine.
 */
#include "app/calls/media.hpp"

#include <utility>

namespace vel::app {

namespace {

// The failure travels in the future, so callers handle it where they read the result.
template <class T>
QFuture<T> noMedia() {
  return QtFuture::makeExceptionalFuture<T>(
      std::make_exception_ptr(MediaError(NoMediaStack::kNoMediaText)));
}

}  // namespace

const QString NoMediaStack::kNoMediaText = QStringLiteral("No media on this build");

// Throws because it returns a pointer, not a future.
PeerPtr NoMediaStack::createPeerConnection(const MediaJson&) {
  throw MediaError(kNoMediaText);
}

QFuture<StreamPtr> NoMediaStack::getUserMedia(const MediaJson&) {
  return noMedia<StreamPtr>();
}

QFuture<StreamPtr> NoMediaStack::getDisplayMedia(const MediaJson&) {
  return noMedia<StreamPtr>();
}

QFuture<QList<MediaDevice>> NoMediaStack::enumerateDevices() {
  return noMedia<QList<MediaDevice>>();
}

QFuture<QList<ScreenSource>> NoMediaStack::screenSources(QSize) {
  return noMedia<QList<ScreenSource>>();
}

QFuture<void> NoMediaStack::selectAudioOutput(const QString&) {
  return noMedia<void>();
}

QFuture<void> NoMediaStack::selectAudioInput(const QString&) {
  return noMedia<void>();
}

StreamPtr NoMediaStack::createLocalStream(const QString& id) {
  return std::make_shared<PlainStream>(id);
}

}  // namespace vel::app
