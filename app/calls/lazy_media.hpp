// A media engine made on first use. The program hands the app a way to make
// its engine; making it starts the engine's threads, which a start-up that
// may never place a call should not pay for. The first request that needs
// the engine makes it; every request is then passed on unchanged. When the
// engine cannot be made, that request fails with the engine's error and the
// next one tries again.
#pragma once

#include <functional>
#include <memory>

#include "app/calls/media.hpp"

namespace vel::app {

using MediaFactory = std::function<std::shared_ptr<MediaStack>()>;

class LazyMediaStack final : public MediaStack {
 public:
  // `make` returns the engine or throws MediaError; a null result counts as
  // no media at all.
  explicit LazyMediaStack(MediaFactory make);

  PeerPtr createPeerConnection(const MediaJson& configuration) override;
  QFuture<StreamPtr> getUserMedia(const MediaJson& constraints) override;
  QFuture<StreamPtr> getDisplayMedia(const MediaJson& constraints) override;
  QFuture<QList<MediaDevice>> enumerateDevices() override;
  QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize) override;
  QFuture<void> selectAudioOutput(const QString& deviceId) override;
  QFuture<void> selectAudioInput(const QString& deviceId) override;
  StreamPtr createLocalStream(const QString& id) override;

  // Whether the engine has been made.
  [[nodiscard]] bool started() const { return _engine != nullptr; }

 private:
  // The engine, made now if needed. Throws MediaError.
  MediaStack& _get();
  // `request` on the engine; a failure to make it fails the future.
  template <class T>
  QFuture<T> _pass(const std::function<QFuture<T>(MediaStack&)>& request);

  MediaFactory _make;
  std::shared_ptr<MediaStack> _engine;
};

}  // namespace vel::app
