// Local video for the engine: camera capture (V4L2), screen and window
// capture (X11), a synthetic moving pattern in place of a camera, the list
// of screens and windows with thumbnails, and a sink that counts the frames
// a track carries.
//
// Each capture runs on a thread of its own and pushes its frames into a
// `CapturedSource`, the engine's video source that the track reads. The
// source stops its capture when the track is stopped or when the last
// reference to it goes.
#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>
#include <media/base/adapted_video_track_source.h>

#include "app/calls/media.hpp"
#include "webrtc_includes.hpp"

namespace vel::app::webrtc_impl {

// A capture that produces frames on its own thread until stopped.
class Capture {
 public:
  using Deliver = std::function<void(const webrtc::VideoFrame&)>;
  virtual ~Capture() = default;
  // Starts producing; `deliver` is called from the capture's thread.
  virtual void start(Deliver deliver) = 0;
  // Stops producing: after it returns, `deliver` is not called again.
  virtual void stop() = 0;
};

class CapturedSource : public rtc::AdaptedVideoTrackSource {
 public:
  CapturedSource(std::unique_ptr<Capture> capture, bool screencast);
  ~CapturedSource() override;
  CapturedSource(const CapturedSource&) = delete;
  CapturedSource& operator=(const CapturedSource&) = delete;

  // Ends the capture (the device or display is let go); the source stays,
  // without frames.
  void stop();

  SourceState state() const override;
  bool remote() const override { return false; }
  bool is_screencast() const override { return _screencast; }
  absl::optional<bool> needs_denoising() const override { return false; }

 private:
  void _deliver(const webrtc::VideoFrame& frame);

  std::mutex _mutex;
  std::unique_ptr<Capture> _capture;
  std::atomic<bool> _live{true};
  bool _screencast;
};

// What a request for video asks for.
struct VideoRequest {
  std::string deviceId;  // empty: the first device
  int width = 640;
  int height = 360;
  int frameRate = 30;
};

// Parses a camera constraint ({"deviceId": {"exact": …} or "…",
// "optional": [{"sourceId": …}], "width", "height", "frameRate"}, each as a
// number or {"ideal"/"exact"/"max": …}); missing values keep the defaults.
VideoRequest cameraRequest(const MediaJson& video);
// A display constraint: "deviceId" is the chosen source, the frame rate is
// "frameRate" or "mandatory"."frameRate" (15 when absent).
VideoRequest displayRequest(const MediaJson& video);

// An opened capture or the reason it could not be opened.
using Opened = std::variant<std::unique_ptr<Capture>, QString>;

// The one device id of the synthetic camera.
inline constexpr const char* kSyntheticCameraId = "synthetic-camera";

// The moving test pattern (a sweeping bar over a gradient) at the asked
// size and rate.
std::unique_ptr<Capture> createSyntheticCapture(int width, int height, int frameRate);

// The cameras of this machine, and the capture of one of them.
QList<MediaDevice> listCameras();
Opened openCamera(const VideoRequest& request);

// Source ids name their kind: "screen:<n>" or "window:<n>".
QList<ScreenSource> listScreenSources(QSize thumbnailSize);
// Opens the capture of a screen or window and reads one frame from it
// first, so that a source that is gone or cannot be read fails here.
Opened openScreen(const VideoRequest& request);

// Counts the frames a video track delivers and keeps the last one's size.
class FrameCounter final : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  explicit FrameCounter(rtc::scoped_refptr<webrtc::VideoTrackInterface> track);
  ~FrameCounter() override;
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;

  void OnFrame(const webrtc::VideoFrame& frame) override;
  [[nodiscard]] int frames() const { return _frames.load(); }
  [[nodiscard]] QSize lastSize() const;

 private:
  rtc::scoped_refptr<webrtc::VideoTrackInterface> _track;
  std::atomic<int> _frames{0};
  std::atomic<quint64> _size{0};  // width << 32 | height
};

// Hands each frame a video track delivers, turned into an RGB32 picture, to
// a handler on the track's delivery thread; it leaves the track when it
// goes (after which the handler is not called again).
class FrameForwarder final : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  FrameForwarder(rtc::scoped_refptr<webrtc::VideoTrackInterface> track,
                 MediaTrack::FrameHandler handler);
  ~FrameForwarder() override;
  FrameForwarder(const FrameForwarder&) = delete;
  FrameForwarder& operator=(const FrameForwarder&) = delete;

  void OnFrame(const webrtc::VideoFrame& frame) override;

 private:
  rtc::scoped_refptr<webrtc::VideoTrackInterface> _track;
  MediaTrack::FrameHandler _handler;
};

}  // namespace vel::app::webrtc_impl
