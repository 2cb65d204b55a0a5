/*
 * Turns cameras, shared screens or windows and generated pictures into engine video frames, and
 * takes frames back out of tracks. The request functions read JSON constraints into a
 * VideoRequest, from which openCamera and openScreen make an opened Capture or an error text.
 * CapturedSource starts the Capture it is given and passes its frames to the engine, scaled down
 * when asked. CameraCapture and ScreenCapture must be opened before they are started, and each
 * controls its device on one thread of its own. FrameCounter and FrameForwarder listen to a track
 * for as long as they live.
 */
#include "app/calls/webrtc/video_sources.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <api/units/time_delta.h>
#include <libyuv/convert.h>
#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_capturer.h>
#include <modules/desktop_capture/desktop_frame.h>
#include <modules/video_capture/video_capture_factory.h>
#include <rtc_base/time_utils.h>

#include "app/calls/webrtc/webrtc_media.hpp"

namespace vel::app {

const QString WebRtcMediaStack::kNoCameraText = QStringLiteral("No camera was found");

}  // namespace vel::app

namespace vel::app::webrtc_impl {

namespace {

// Runs `work` on `thread` and waits for it. Unlike the thread's own
// blocking call this may be used from the engine's threads, which refuse
// blocking calls in places (a capture can be released from there, when the
// last sender lets its track go).
template <class F>
void runOn(rtc::Thread& thread, F work) {
  // Already on the thread: posting and then waiting would block the very thread that has to run
  // the task.
  if (thread.IsCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The references to locals stay valid because the caller waits below until the task has
  // finished. The thread must still be running its tasks, or the wait never ends; this is why the
  // destructors here call stop() before they stop their thread.
  thread.PostTask([&work, &done] {
    work();
    done.set_value();
  });
  finished.wait();
}

// Wraps a picture as an upright frame stamped with the current time. A caller that passes on an
// older picture has to put the original time back, as CapturedSource::_deliver does.
webrtc::VideoFrame frameOf(rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer) {
  return webrtc::VideoFrame::Builder()
      .set_video_frame_buffer(std::move(buffer))
      .set_timestamp_us(rtc::TimeMicros())
      .set_rotation(webrtc::kVideoRotation_0)
      .build();
}

// A number constraint: a plain number or {"exact"|"ideal"|"max"|"min": …}.
std::optional<double> numberOf(const MediaJson& constraints, const char* key) {
  const auto it = constraints.find(key);
  if (it == constraints.end())
    return std::nullopt;
  if (it->is_number())
    return it->get<double>();
  if (it->is_object()) {
    // The first key in this order that holds a number wins, so {"ideal": 1280, "max": 1920} gives
    // 1280. A key with another type of value is passed over.
    for (const char* k : {"exact", "ideal", "max", "min"}) {
      const auto v = it->find(k);
      if (v != it->end() && v->is_number())
        return v->get<double>();
    }
  }
  return std::nullopt;
}

// A text constraint: a plain string or {"exact"|"ideal": …}.
std::optional<std::string> textOf(const MediaJson& constraints, const char* key) {
  const auto it = constraints.find(key);
  if (it == constraints.end())
    return std::nullopt;
  if (it->is_string())
    return it->get<std::string>();
  if (it->is_object()) {
    for (const char* k : {"exact", "ideal"}) {
      const auto v = it->find(k);
      if (v != it->end() && v->is_string())
        return v->get<std::string>();
    }
  }
  return std::nullopt;
}

// Rounds a wish to a whole number and forces it into low..high: a frame rate of 29.97 becomes 30,
// and a width of 5 with a low bound of 16 becomes 16. A missing, infinite or NaN value gives the
// fallback, which is returned without being clamped.
int bounded(std::optional<double> value, int fallback, int low, int high) {
  if (!value || !std::isfinite(*value))
    return fallback;
  return std::clamp(static_cast<int>(std::lround(*value)), low, high);
}

}  // namespace

// ------------------------------------------------------------ constraints

VideoRequest cameraRequest(const MediaJson& video) {
  // Anything but an object, such as a plain true, leaves the request at its defaults.
  VideoRequest r;
  if (!video.is_object())
    return r;
  if (auto id = textOf(video, "deviceId"))
    r.deviceId = *id;
  const auto optional = video.find("optional");
  // The older form of the constraints lists objects under "optional". It is read only when
  // "deviceId" gave no id, and the first entry with a text "sourceId" ends the search.
  if (r.deviceId.empty() && optional != video.end() && optional->is_array()) {
    for (const MediaJson& o : *optional) {
      if (!o.is_object())
        continue;
      if (auto id = textOf(o, "sourceId")) {
        r.deviceId = *id;
        break;
      }
    }
  }
  // Each field's own default is the fallback, so a constraint that is absent or unreadable changes
  // nothing. A width of 8000 is cut to 3840.
  r.width = bounded(numberOf(video, "width"), r.width, 16, 3840);
  r.height = bounded(numberOf(video, "height"), r.height, 16, 2160);
  r.frameRate = bounded(numberOf(video, "frameRate"), r.frameRate, 1, 60);
  return r;
}

// Reads which screen or window to share and how often to capture it. Width and height constraints
// are not read here, so the request keeps its defaults for them. The 1 to 60 range of the result
// matters to ScreenCapture, which divides by the rate.
VideoRequest displayRequest(const MediaJson& video) {
  VideoRequest r;
  // A shared screen defaults to fewer frames than the general default; this value is also the
  // fallback for bounded() below.
  r.frameRate = 15;
  if (!video.is_object())
    return r;
  if (auto id = textOf(video, "deviceId"))
    r.deviceId = *id;
  std::optional<double> rate = numberOf(video, "frameRate");
  const auto mandatory = video.find("mandatory");
  if (mandatory != video.end() && mandatory->is_object()) {
    // Values at the top level take precedence, and "mandatory" only fills in what they left out.
    // With a top-level frameRate of 30 and a mandatory one of 5, the result is 30.
    if (!rate)
      rate = numberOf(*mandatory, "frameRate");
    if (r.deviceId.empty()) {
      if (auto id = textOf(*mandatory, "chromeMediaSourceId"))
        r.deviceId = *id;
    }
  }
  r.frameRate = bounded(rate, r.frameRate, 1, 60);
  return r;
}

// ----------------------------------------------------------------- source

CapturedSource::CapturedSource(std::unique_ptr<Capture> capture, bool screencast)
    : _capture(std::move(capture)), _screencast(screencast) {
  // Frames can arrive on the capture's thread before this constructor returns. The callback holds
  // a bare pointer to this object, so the capture has to be stopped before the object goes, which
  // the destructor does.
  _capture->start([this](const webrtc::VideoFrame& frame) { _deliver(frame); });
}

CapturedSource::~CapturedSource() {
  stop();
}

void CapturedSource::stop() {
  // The capture is moved out under the lock and stopped outside it, so the lock is not held while
  // a capture thread is waited for. A second call finds nothing to stop and returns. The capture
  // itself is destroyed when this local goes out of scope, after its stop().
  std::unique_ptr<Capture> capture;
  {
    const std::lock_guard lock(_mutex);
    capture = std::move(_capture);
    // Cleared before the capture is stopped, so frames still arriving in the meantime are dropped
    // by _deliver and state() already reports the end.
    _live = false;
  }
  if (capture)
    capture->stop();
}

webrtc::MediaSourceInterface::SourceState CapturedSource::state() const {
  return _live ? kLive : kEnded;
}

// Runs on whichever thread the capture delivers from. AdaptFrame decides for each frame whether to
// drop it, pass it unchanged or shrink it. A 1280x720 frame for which it answers 640x360 is
// cropped to the given rectangle and scaled into a new buffer; a frame that keeps its size goes on
// without a copy.
void CapturedSource::_deliver(const webrtc::VideoFrame& frame) {
  if (!_live)
    return;
  int width = 0;
  int height = 0;
  int cropWidth = 0;
  int cropHeight = 0;
  int cropX = 0;
  int cropY = 0;
  // The engine asks for less when the link or the encoder cannot keep up.
  if (!AdaptFrame(frame.width(), frame.height(), frame.timestamp_us(), &width, &height, &cropWidth,
                  &cropHeight, &cropX, &cropY))
    return;
  if (width == frame.width() && height == frame.height()) {
    OnFrame(frame);
    return;
  }
  auto scaled = webrtc::I420Buffer::Create(width, height);
  scaled->CropAndScaleFrom(*frame.video_frame_buffer()->ToI420(), cropX, cropY, cropWidth,
                           cropHeight);
  webrtc::VideoFrame out = frameOf(scaled);
  // frameOf stamped the copy with the present moment. The capture time is put back so that scaled
  // and unscaled frames follow the same clock.
  out.set_timestamp_us(frame.timestamp_us());
  OnFrame(out);
}

// -------------------------------------------------------------- synthetic

namespace {

// Frames made on a thread of its own at the asked rate.
class SyntheticCapture final : public Capture {
 public:
  SyntheticCapture(int width, int height, int frameRate)
      : _width(width),
        _height(height),
        _interval(std::chrono::microseconds(1'000'000 / frameRate)) {}
  ~SyntheticCapture() override { stop(); }
  SyntheticCapture(const SyntheticCapture&) = delete;
  SyntheticCapture& operator=(const SyntheticCapture&) = delete;

  // To be called once per object: assigning to a std::thread that is still joinable ends the
  // program.
  void start(Deliver deliver) override {
    _thread = std::thread([this, deliver = std::move(deliver)] { _run(deliver); });
  }

  // Returns only when the thread has finished, so no frame is delivered afterwards. It can be
  // called repeatedly, as the destructor does after an explicit stop. It must not be called from
  // inside the deliver callback, because the thread would then join itself.
  void stop() override {
    {
      const std::lock_guard lock(_mutex);
      // Set under the lock so that the change cannot fall between the thread's check of the flag
      // and its going to sleep, where the notification would be lost.
      _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
      _thread.join();
  }

 private:
  void _run(const Deliver& deliver) {
    auto next = std::chrono::steady_clock::now();
    for (int n = 0;; ++n) {
      deliver(frameOf(_draw(n)));
      // The due time advances from the previous due time, not from now, so the time spent drawing
      // does not add up as drift. At 30 frames a second the step is 33333 microseconds. After a
      // slow frame the wait is shorter or none until the schedule is caught up.
      next += _interval;
      std::unique_lock lock(_mutex);
      // Sleeps until the next frame is due but wakes at once on stop(). The predicate makes a
      // spurious wake-up go back to waiting.
      if (_wake.wait_until(lock, next, [this] { return _stopping; }))
        return;
    }
  }

  // A horizontal gradient with a bright bar that sweeps across, and a
  // colour that turns slowly: every frame differs from the one before.
  [[nodiscard]] rtc::scoped_refptr<webrtc::I420Buffer> _draw(int n) const {
    auto buffer = webrtc::I420Buffer::Create(_width, _height);
    // The bar moves 8 pixels a frame and starts again at the left edge. At a width of 640 it is 40
    // pixels wide and crosses in 80 frames.
    const int bar = (n * 8) % _width;
    for (int y = 0; y < _height; ++y) {
      uint8_t* row = buffer->MutableDataY() + y * buffer->StrideY();
      for (int x = 0; x < _width; ++x) {
        const bool inBar = x >= bar && x < bar + _width / 16;
        // The gradient runs from 16 to at most 215, so the bar at 235 stands out everywhere.
        row[x] = inBar ? 235 : static_cast<uint8_t>(16 + (x + y) * 200 / (_width + _height));
      }
    }
    // Both colour values swing between 28 and 228, a quarter turn apart, and come round after
    // about 126 frames, roughly 4 seconds at 30 frames a second.
    const auto u = static_cast<uint8_t>(128 + 100 * std::sin(n * 0.05));
    const auto v = static_cast<uint8_t>(128 + 100 * std::cos(n * 0.05));
    for (int y = 0; y < buffer->ChromaHeight(); ++y) {
      std::fill_n(buffer->MutableDataU() + y * buffer->StrideU(), buffer->ChromaWidth(), u);
      std::fill_n(buffer->MutableDataV() + y * buffer->StrideV(), buffer->ChromaWidth(), v);
    }
    return buffer;
  }

  int _width;
  int _height;
  std::chrono::microseconds _interval;
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stopping = false;
};

}  // namespace

std::unique_ptr<Capture> createSyntheticCapture(int width, int height, int frameRate) {
  // These limits are what SyntheticCapture relies on: the rate is a divisor and must not be zero,
  // and below 16 pixels of width the bar, a sixteenth of it, would vanish.
  return std::make_unique<SyntheticCapture>(std::max(width, 16), std::max(height, 16),
                                            std::clamp(frameRate, 1, 60));
}

// ----------------------------------------------------------------- camera

namespace {

// One camera through the engine's V4L2 capture. The module is made, started,
// stopped and released on a thread of its own (it checks that its calls
// come from one sequence); it delivers frames from its capture thread.
class CameraCapture final : public Capture, public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  CameraCapture() : _thread(rtc::Thread::Create()) {
    _thread->SetName("media-camera", nullptr);
    _thread->Start();
  }
  ~CameraCapture() override {
    // The module has to be released on its thread, so this comes before the thread is stopped.
    stop();
    _thread->Stop();
  }
  CameraCapture(const CameraCapture&) = delete;
  CameraCapture& operator=(const CameraCapture&) = delete;

  // Opens and starts the camera; an error text when it cannot.
  QString open(const std::string& uniqueId, const webrtc::VideoCaptureCapability& capability) {
    // The camera is already running when this returns without an error. Frames that come before
    // start() sets the receiver are dropped in OnFrame. After a failure _module is null again, so
    // the later stop() has nothing to do.
    return _thread->BlockingCall([&]() -> QString {
      _module = webrtc::VideoCaptureFactory::Create(uniqueId.c_str());
      if (!_module)
        return QStringLiteral("The camera could not be opened");
      _module->RegisterCaptureDataCallback(this);
      if (_module->StartCapture(capability) != 0) {
        _module->DeRegisterCaptureDataCallback();
        _module = nullptr;
        return QStringLiteral("The camera could not be started (it may be in use)");
      }
      return {};
    });
  }

  void start(Deliver deliver) override {
    const std::lock_guard lock(_mutex);
    _deliver = std::move(deliver);
  }

  void stop() override {
    // Done without holding _mutex: the capture thread takes it in OnFrame, and stopping the module
    // while holding it could leave the two waiting for each other.
    runOn(*_thread, [this] {
      if (!_module)
        return;
      _module->StopCapture();
      _module->DeRegisterCaptureDataCallback();
      _module = nullptr;
    });
    // OnFrame holds this lock for the whole delivery, so getting it means that no frame is still
    // on its way to the receiver. The receiver must therefore not call start() or stop() itself.
    const std::lock_guard lock(_mutex);
    _deliver = nullptr;
  }

  void OnFrame(const webrtc::VideoFrame& frame) override {
    const std::lock_guard lock(_mutex);
    if (_deliver)
      _deliver(frame);
  }

 private:
  std::unique_ptr<rtc::Thread> _thread;
  rtc::scoped_refptr<webrtc::VideoCaptureModule> _module;
  std::mutex _mutex;
  Deliver _deliver;
};

struct CameraInfo {
  std::string name;
  std::string uniqueId;
};

// Lists the cameras that can be named. A device whose name cannot be read is left out, so the
// result may be shorter than the reported count.
std::vector<CameraInfo> cameras(webrtc::VideoCaptureModule::DeviceInfo& info) {
  std::vector<CameraInfo> out;
  const uint32_t count = info.NumberOfDevices();
  for (uint32_t i = 0; i < count; ++i) {
    char name[256] = {};
    char id[256] = {};
    if (info.GetDeviceName(i, name, sizeof name, id, sizeof id) == 0)
      out.push_back({name, id});
  }
  return out;
}

}  // namespace

QList<MediaDevice> listCameras() {
  QList<MediaDevice> out;
  const std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(
      webrtc::VideoCaptureFactory::CreateDeviceInfo());
  if (!info)
    return out;
  // The id given out here is the unique id that openCamera compares with the request's deviceId.
  for (const CameraInfo& c : cameras(*info))
    out.append({QString::fromStdString(c.uniqueId), QString::fromStdString(c.name),
                QStringLiteral("videoinput")});
  return out;
}

Opened openCamera(const VideoRequest& request) {
  const std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(
      webrtc::VideoCaptureFactory::CreateDeviceInfo());
  const std::vector<CameraInfo> found = info ? cameras(*info) : std::vector<CameraInfo>{};
  if (found.empty())
    return WebRtcMediaStack::kNoCameraText;
  // With no id asked for, the first camera found is taken. An id that matches none is an error and
  // does not fall back to another camera.
  const auto chosen = request.deviceId.empty()
                          ? found.begin()
                          : std::find_if(found.begin(), found.end(), [&](const CameraInfo& c) {
                              return c.uniqueId == request.deviceId;
                            });
  if (chosen == found.end())
    return QStringLiteral("The chosen camera was not found");

  webrtc::VideoCaptureCapability wanted;
  wanted.width = request.width;
  wanted.height = request.height;
  wanted.maxFPS = request.frameRate;
  wanted.videoType = webrtc::VideoType::kI420;
  webrtc::VideoCaptureCapability best;
  // info is not null here, since without it the list was empty and the function has returned. When
  // no close match is reported, the wished format is tried as it stands and StartCapture decides.
  if (info->GetBestMatchedCapability(chosen->uniqueId.c_str(), wanted, best) < 0)
    best = wanted;

  auto capture = std::make_unique<CameraCapture>();
  if (QString failure = capture->open(chosen->uniqueId, best); !failure.isEmpty())
    return failure;
  return std::unique_ptr<Capture>(std::move(capture));
}

// ---------------------------------------------------------------- display

namespace {

const QString kNoDisplayText = QStringLiteral("There is no desktop to share");
const QString kNoCaptureText =
    QStringLiteral("Screen sharing needs an X11 desktop (Wayland is not supported)");

struct SourceId {
  bool screen = true;
  webrtc::DesktopCapturer::SourceId id = 0;
};

// Reads the ids that listScreenSources hands out: "screen:0" gives screen 0 and "window:42" gives
// window 42. Another prefix, or a rest that is not a number, such as in "screen:", gives nothing.
std::optional<SourceId> parseSourceId(const std::string& text) {
  const QString s = QString::fromStdString(text);
  SourceId out;
  QString number;
  if (s.startsWith(QLatin1String("screen:"))) {
    // Both prefixes are seven characters long.
    number = s.mid(7);
  } else if (s.startsWith(QLatin1String("window:"))) {
    out.screen = false;
    number = s.mid(7);
  } else {
    return std::nullopt;
  }
  bool ok = false;
  out.id = static_cast<webrtc::DesktopCapturer::SourceId>(number.toLongLong(&ok));
  if (!ok)
    return std::nullopt;
  return out;
}

std::unique_ptr<webrtc::DesktopCapturer> createCapturer(bool screen,
                                                        const webrtc::DesktopCaptureOptions& o) {
  return screen ? webrtc::DesktopCapturer::CreateScreenCapturer(o)
                : webrtc::DesktopCapturer::CreateWindowCapturer(o);
}

// Keeps the last frame a capture call produced (the X11 capturers answer
// within CaptureFrame).
struct LastFrame final : webrtc::DesktopCapturer::Callback {
  void OnCaptureResult(webrtc::DesktopCapturer::Result r,
                       std::unique_ptr<webrtc::DesktopFrame> f) override {
    result = r;
    frame = std::move(f);
  }
  webrtc::DesktopCapturer::Result result = webrtc::DesktopCapturer::Result::ERROR_TEMPORARY;
  std::unique_ptr<webrtc::DesktopFrame> frame;
};

// Fits the picture inside the size without distorting it: 1920x1080 into 320x200 gives 320x180. An
// empty frame or an empty size gives a null image.
QImage thumbnailOf(const webrtc::DesktopFrame& frame, QSize size) {
  if (frame.size().is_empty() || size.isEmpty())
    return {};
  // The frame's pixels are 32-bit BGRA in memory, which is Qt's RGB32 on
  // this byte order.
  const QImage view(frame.data(), frame.size().width(), frame.size().height(), frame.stride(),
                    QImage::Format_RGB32);
  return view.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Converts into a buffer of its own, so the result stays usable after the capturer's frame is
// gone.
rtc::scoped_refptr<webrtc::I420Buffer> i420Of(const webrtc::DesktopFrame& frame) {
  const int width = frame.size().width();
  const int height = frame.size().height();
  auto buffer = webrtc::I420Buffer::Create(width, height);
  libyuv::ARGBToI420(frame.data(), frame.stride(), buffer->MutableDataY(), buffer->StrideY(),
                     buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                     buffer->StrideV(), width, height);
  return buffer;
}

// A screen or a window captured on a thread of its own at the asked rate.
class ScreenCapture final : public Capture, public webrtc::DesktopCapturer::Callback {
 public:
  // The rate must be at least 1, as it is a divisor. Whole milliseconds are used: 15 frames a
  // second gives 66 ms and 60 gives 16 ms.
  explicit ScreenCapture(int frameRate)
      : _thread(rtc::Thread::Create()), _interval(webrtc::TimeDelta::Millis(1000 / frameRate)) {
    _thread->SetName("media-screen", nullptr);
    _thread->Start();
  }
  ~ScreenCapture() override {
    stop();
    _thread->Stop();
  }
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Opens the source and reads its first frame; an error text when it
  // cannot.
  QString open(SourceId source) {
    return _thread->BlockingCall([&]() -> QString {
      webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
      if (!options.x_display())
        return kNoDisplayText;
      _capturer = createCapturer(source.screen, options);
      if (!_capturer)
        return kNoCaptureText;
      if (!_capturer->SelectSource(source.id)) {
        _capturer = nullptr;
        return QStringLiteral("The screen or window to share is not there any more");
      }
      // No receiver is set yet, so OnCaptureResult, called from within CaptureFrame, keeps the
      // picture in _first. If that is still null afterwards, the capture failed and the source is
      // refused here instead of being shared without a picture.
      _capturer->Start(this);
      _capturer->CaptureFrame();
      if (!_first) {
        _capturer = nullptr;
        return QStringLiteral("The screen or window could not be captured");
      }
      return {};
    });
  }

  void start(Deliver deliver) override {
    // Runs on the capture thread, which owns the fields it touches, so they need no lock. The
    // frame that open() kept goes out at once, and the receiver need not wait one interval for a
    // picture. The repeating capture begins only after that.
    _thread->BlockingCall([&] {
      _deliver = std::move(deliver);
      if (_first) {
        _deliver(frameOf(_first));
        _first = nullptr;
      }
      _schedule();
    });
  }

  void stop() override {
    // Without a capturer the delayed task that is still pending returns without posting another,
    // which ends the loop. The capturer is released on the thread that made it.
    runOn(*_thread, [this] {
      _capturer = nullptr;
      _deliver = nullptr;
      _first = nullptr;
    });
  }

  void OnCaptureResult(webrtc::DesktopCapturer::Result result,
                       std::unique_ptr<webrtc::DesktopFrame> frame) override {
    // A failed or empty capture only skips this one picture; the loop in _schedule carries on and
    // tries again after the next interval.
    if (result != webrtc::DesktopCapturer::Result::SUCCESS || !frame || frame->size().is_empty())
      return;
    auto buffer = i420Of(*frame);
    if (_deliver)
      _deliver(frameOf(buffer));
    else
      _first = buffer;
  }

 private:
  // Each task captures once and then posts the next, so at most one is pending and slow captures
  // cannot pile up. The interval is a pause after each capture, so the time a capture takes lowers
  // the actual rate.
  void _schedule() {
    _thread->PostDelayedTask(
        [this] {
          if (!_capturer)
            return;
          _capturer->CaptureFrame();
          _schedule();
        },
        _interval);
  }

  std::unique_ptr<rtc::Thread> _thread;
  webrtc::TimeDelta _interval;
  // On the capture thread.
  std::unique_ptr<webrtc::DesktopCapturer> _capturer;
  Deliver _deliver;
  rtc::scoped_refptr<webrtc::I420Buffer> _first;
};

}  // namespace

// Throws a MediaError when there is no display or when neither kind of capturer can be made. If a
// capturer exists but its list cannot be read, that kind is merely left out, so the result may be
// empty without an error.
QList<ScreenSource> listScreenSources(QSize thumbnailSize) {
  QList<ScreenSource> out;
  webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
  if (!options.x_display())
    throw MediaError(kNoDisplayText);
  bool any = false;
  for (const bool screen : {true, false}) {
    auto capturer = createCapturer(screen, options);
    if (!capturer)
      continue;
    any = true;
    webrtc::DesktopCapturer::SourceList sources;
    if (!capturer->GetSourceList(&sources))
      continue;
    LastFrame last;
    capturer->Start(&last);
    int n = 0;
    for (const webrtc::DesktopCapturer::Source& s : sources) {
      ++n;
      ScreenSource source;
      source.id = (screen ? QStringLiteral("screen:") : QStringLiteral("window:")) +
                  QString::number(static_cast<qlonglong>(s.id));
      source.name = QString::fromStdString(s.title);
      // The number counts all sources of the kind, named ones included: an untitled screen in
      // second place becomes "Screen 2".
      if (source.name.isEmpty())
        source.name = screen ? QStringLiteral("Screen %1").arg(n) : QStringLiteral("Window");
      // Cleared for each source so that one whose capture yields nothing does not get the previous
      // source's picture. It is still listed, without a thumbnail.
      last.frame = nullptr;
      if (capturer->SelectSource(s.id)) {
        capturer->CaptureFrame();
        if (last.result == webrtc::DesktopCapturer::Result::SUCCESS && last.frame)
          source.thumbnail = thumbnailOf(*last.frame, thumbnailSize);
      }
      out.append(source);
    }
  }
  if (!any)
    throw MediaError(kNoCaptureText);
  return out;
}

Opened openScreen(const VideoRequest& request) {
  if (request.deviceId.empty())
    return QStringLiteral("No screen or window was chosen");
  const std::optional<SourceId> source = parseSourceId(request.deviceId);
  if (!source)
    return QStringLiteral("Unknown screen or window: ") + QString::fromStdString(request.deviceId);
  auto capture = std::make_unique<ScreenCapture>(request.frameRate);
  // open() has already captured one picture on success, so the returned capture only needs start()
  // to begin delivering.
  if (QString failure = capture->open(*source); !failure.isEmpty())
    return failure;
  return std::unique_ptr<Capture>(std::move(capture));
}

// ----------------------------------------------------------------- frames

FrameCounter::FrameCounter(rtc::scoped_refptr<webrtc::VideoTrackInterface> track)
    : _track(std::move(track)) {
  // Frames may arrive from here on, on the thread that delivers them.
  _track->AddOrUpdateSink(this, rtc::VideoSinkWants());
}

FrameCounter::~FrameCounter() {
  _track->RemoveSink(this);
}

void FrameCounter::OnFrame(const webrtc::VideoFrame& frame) {
  // Width and height share one atomic value, so a reader cannot get the width of one frame with
  // the height of another. The width is in the upper 32 bits. The size is stored before the count
  // goes up, so whoever sees the new count also sees a size at least as recent.
  _size.store(static_cast<quint64>(frame.width()) << 32 | static_cast<quint32>(frame.height()));
  _frames.fetch_add(1);
}

QSize FrameCounter::lastSize() const {
  const quint64 size = _size.load();
  return {static_cast<int>(size >> 32), static_cast<int>(size & 0xffffffffU)};
}

FrameForwarder::FrameForwarder(rtc::scoped_refptr<webrtc::VideoTrackInterface> track,
                               MediaTrack::FrameHandler handler)
    : _track(std::move(track)), _handler(std::move(handler)) {
  // Registered only once _track and _handler are set, because the first frame can reach OnFrame
  // before the constructor returns.
  _track->AddOrUpdateSink(this, rtc::VideoSinkWants());
}

FrameForwarder::~FrameForwarder() {
  // The track's broadcaster delivers under the lock this takes: once it
  // returns, no frame reaches the handler.
  _track->RemoveSink(this);
}

// Converts each frame to an upright RGB image and calls the handler on the delivering thread,
// which waits for it. A frame that cannot be converted, or for which no image can be allocated, is
// skipped without telling the handler.
void FrameForwarder::OnFrame(const webrtc::VideoFrame& frame) {
  const rtc::scoped_refptr<webrtc::I420BufferInterface> i420 = frame.video_frame_buffer()->ToI420();
  if (!i420)
    return;
  // The frame turned upright: a rotated camera frame swaps its sides.
  const bool sideways = frame.rotation() == webrtc::kVideoRotation_90 ||
                        frame.rotation() == webrtc::kVideoRotation_270;
  // A 640x480 frame turned by 90 degrees needs a 480x640 image; one turned by 180 keeps its sides
  // but still goes through Rotate below.
  const int width = sideways ? i420->height() : i420->width();
  const int height = sideways ? i420->width() : i420->height();
  QImage picture(width, height, QImage::Format_RGB32);
  if (picture.isNull())
    return;
  if (frame.rotation() == webrtc::kVideoRotation_0) {
    // libyuv's "ARGB" is B, G, R, A in memory: Qt's RGB32 on this machine.
    libyuv::I420ToARGB(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(),
                       i420->DataV(), i420->StrideV(), picture.bits(),
                       static_cast<int>(picture.bytesPerLine()), width, height);
  } else {
    const rtc::scoped_refptr<webrtc::I420Buffer> upright =
        webrtc::I420Buffer::Rotate(*i420, frame.rotation());
    libyuv::I420ToARGB(upright->DataY(), upright->StrideY(), upright->DataU(), upright->StrideU(),
                       upright->DataV(), upright->StrideV(), picture.bits(),
                       static_cast<int>(picture.bytesPerLine()), width, height);
  }
  _handler(picture);
}

}  // namespace vel::app::webrtc_impl
