// The media engine on the native WebRTC library: peer connections with
// offer and answer, trickled candidates, transceivers, track replacement,
// per-track volume and statistics with audio levels, behind the MediaStack
// interface. This header is all the rest of the app sees of it; only the
// files of this folder include the library's headers.
//
// Threads: the library's network, worker and signalling threads belong to
// the stack. Every call of the interface is made on the thread that created
// the stack (the UI thread), and every result and callback is delivered
// there through the event loop.
//
// Audio: on the desktop's sound server (AudioDevice::desktop: its
// microphones and speakers, listed, chosen and switched while a call runs),
// or on a synthetic device (a tone as the microphone, a renderer that
// measures what would be played and discards it) that works without sound
// hardware. Without a sound server the stack still starts; asking for the
// microphone or the device list then fails with the reason. A remote
// voice's volume above 1 is applied by the stack's own mixer through a soft
// limiter, so that a voice turned up does not clip.
//
// Video: the camera through V4L2 (or a synthetic moving pattern in its
// place), screens and windows through the X11 desktop capturer; each
// capture runs on a thread of its own and ends when its track is stopped.
#pragma once

#include <QSize>
#include <memory>

#include "app/calls/media.hpp"

namespace vel::app {

struct WebRtcOptions {
  // Candidates only on 127.0.0.1: the engine sees no other interface and
  // binds no other address (tests, where nothing may leave the machine).
  bool loopbackOnly = false;

  enum class AudioDevice {
    synthetic,  // the tone below as the microphone, playback measured and discarded
    desktop,    // the desktop's sound server (PulseAudio, or PipeWire serving its clients)
  };
  AudioDevice audioDevice = AudioDevice::synthetic;
  // The synthetic microphone: a sine of this frequency and peak (0 … 1).
  double toneHz = 440.0;
  double toneAmplitude = 0.5;

  enum class VideoDevice {
    camera,     // the machine's cameras
    synthetic,  // one camera that shows a moving pattern at 640×360
  };
  VideoDevice videoDevice = VideoDevice::camera;
};

// Counts the frames that reach a video track (a remote one: what the other
// side sends) and keeps the size of the last one. Thread-safe to read.
class VideoWatch {
 public:
  virtual ~VideoWatch() = default;
  [[nodiscard]] virtual int frames() const = 0;
  [[nodiscard]] virtual QSize lastSize() const = 0;
};

class WebRtcMediaStack final : public MediaStack {
 public:
  static const QString kNoCameraText;

  // Starts the engine's threads and its factory. Throws MediaError when the
  // engine cannot start.
  explicit WebRtcMediaStack(WebRtcOptions options = {});
  // Releases every object of the engine, then stops its threads. Peer
  // connections, tracks and streams handed out keep the engine alive until
  // the last of them is released.
  ~WebRtcMediaStack() override;
  WebRtcMediaStack(const WebRtcMediaStack&) = delete;
  WebRtcMediaStack& operator=(const WebRtcMediaStack&) = delete;

  PeerPtr createPeerConnection(const MediaJson& configuration) override;
  QFuture<StreamPtr> getUserMedia(const MediaJson& constraints) override;
  QFuture<StreamPtr> getDisplayMedia(const MediaJson& constraints) override;
  QFuture<QList<MediaDevice>> enumerateDevices() override;
  QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize) override;
  QFuture<void> selectAudioOutput(const QString& deviceId) override;
  QFuture<void> selectAudioInput(const QString& deviceId) override;
  StreamPtr createLocalStream(const QString& id) override;

  // The synthetic device: the peak level (0 … 1) of what was played over
  // the last 100 ms, and the microphone tone's peak from now on.
  [[nodiscard]] double playedLevel() const;
  void setToneAmplitude(double amplitude);

  // Watches the frames of a video track of this stack; null for an audio
  // track. The watch keeps the engine alive while it is held.
  [[nodiscard]] std::shared_ptr<VideoWatch> watchVideo(const TrackPtr& track);

  // Keeps the engine's signalling thread busy until the handle goes (any
  // thread may let it go): for checking what must not wait on that thread.
  [[nodiscard]] std::shared_ptr<void> holdSignalling();

  struct Engine;

 private:
  std::shared_ptr<Engine> _engine;
};

}  // namespace vel::app
