// The call screens' video: CPU per minute of a two-way 640×360 video call
// between two application states (an in-process development server, the
// media engine over 127.0.0.1, the synthetic camera) while each side draws
// the other's video in a CallVideo item of a real window, against the same
// call with nothing drawn. Both run on one call, set up once, so the ratio
// is the cost of drawing beside receiving and decoding; CPU time comes from
// getrusage over a window, scaled to a minute. The windows are whatever the
// platform gives (offscreen unless QT_QPA_PLATFORM says otherwise).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "app/bindings/api.hpp"
#include "app/calls/call_manager.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/calls/call_video.hpp"
#include "bench/ratio_reporter.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace {

using namespace vel::app;
using vel::app::test::get;

constexpr int kWindowMs = 6'000;
constexpr int kWarmUpMs = 2'000;
constexpr int kWaitMs = 30'000;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F>
bool spinUntil(F done, int ms = kWaitMs) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(500);
  }
  return true;
}

// Runs the event loop for `ms`, idle between events.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// CPU seconds per minute over the window, the event loop running.
double cpuPerMinute() {
  idle(kWarmUpMs);
  const double start = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  idle(kWindowMs);
  return (cpuSeconds() - start) * 60'000.0 / double(wall.elapsed());
}

struct Side {
  std::shared_ptr<WebRtcMediaStack> media;
  std::unique_ptr<vel::app::test::User> user;
  qint64 id = 0;
  CallManager& calls() const { return user->state->calls(); }
};

// Two people in a live video call, and what each receives.
class VideoCall {
 public:
  VideoCall() {
    if (!_dir.isValid())
      throw std::runtime_error("no temporary folder");
    _url = QString::fromStdString(_server.ws_url());
    add(_a, QStringLiteral("alice"), 440);
    add(_b, QStringLiteral("bob"), 660);
    const qint64 space = get(_a.user->core.createServer(QStringLiteral("Guild")), 30'000);
    const QString invite = get(_a.user->core.createInvite(space, false), 30'000);
    (void)get(_b.user->core.joinInvite(invite), 30'000);
    for (Side* s : {&_a, &_b})
      get(s->user->state->start(), 30'000);
    get(_a.calls().startCall(_b.id, true), 30'000);
    if (!spinUntil([&] { return _b.calls().incoming().has_value(); }))
      throw std::runtime_error("the call did not ring");
    get(_b.calls().accept(true), 30'000);
    if (!spinUntil([&] {
          return _a.calls().stageName() == QLatin1String("live") &&
                 _b.calls().stageName() == QLatin1String("live") && remoteFrames() > 0;
        }))
      throw std::runtime_error("no video both ways");
  }
  ~VideoCall() {
    _watches.clear();
    for (Side* s : {&_a, &_b}) {
      (void)s->calls().hangUp();
      s->user->state->dispose();
    }
    _b.user.reset();
    _a.user.reset();
  }
  VideoCall(const VideoCall&) = delete;
  VideoCall& operator=(const VideoCall&) = delete;

  // Frames both sides received so far (at the engine, drawn or not).
  int remoteFrames() {
    if (_watches.empty()) {
      for (Side* s : {&_a, &_b}) {
        const auto call = s->calls().call();
        const Side& other = s == &_a ? _b : _a;
        if (!call || !call->peers.contains(other.id))
          return 0;
        const StreamPtr stream = call->peers.at(other.id)->videoStream;
        if (!stream)
          return 0;
        for (const TrackPtr& t : stream->tracks()) {
          if (auto w = s->media->watchVideo(t))
            _watches.push_back(w);
        }
      }
      if (_watches.size() < 2) {
        _watches.clear();
        return 0;
      }
    }
    int frames = 0;
    for (const auto& w : _watches)
      frames += w->frames();
    return std::min(_watches.front()->frames(), _watches.back()->frames()) > 0 ? frames : 0;
  }

  Side& a() { return _a; }
  Side& b() { return _b; }

 private:
  void add(Side& s, const QString& handle, double toneHz) {
    WebRtcOptions options;
    options.loopbackOnly = true;
    options.toneHz = toneHz;
    options.videoDevice = WebRtcOptions::VideoDevice::synthetic;
    s.media = std::make_shared<WebRtcMediaStack>(options);
    s.user = vel::app::test::registerUser(_dir, _url, handle, s.media);
    s.id = s.user->core.userId();
  }

  QTemporaryDir _dir;
  vel::devserver::TestServer _server;
  QString _url;
  Side _a;
  Side _b;
  std::vector<std::shared_ptr<VideoWatch>> _watches;
};

std::unique_ptr<VideoCall> theCall;

VideoCall& call() {
  if (!theCall)
    theCall = std::make_unique<VideoCall>();
  return *theCall;
}

// One side's call screen: a window of 640×360 with the other's video.
struct Screen {
  Screen(Side& self, const Side& other) {
    window.resize(640, 360);
    video = new CallVideo(window.contentItem());
    video->setSize(QSizeF(640, 360));
    video->setState(self.user->state.get());
    video->setUser(QVariant::fromValue(other.id));
    window.show();
  }
  QQuickWindow window;
  CallVideo* video = nullptr;
};

void BM_video_call_drawn_cpu_s_per_min(benchmark::State& state) {
  for (auto _ : state) {
    VideoCall* c = nullptr;
    try {
      c = &call();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    Screen atA(c->a(), c->b());
    Screen atB(c->b(), c->a());
    const double cpu = cpuPerMinute();
    const int drawn = std::min(atA.video->frames(), atB.video->frames());
    if (drawn == 0) {
      state.SkipWithError("no video drawn");
      return;
    }
    state.counters["drawn_frames"] = atA.video->frames() + atB.video->frames();
    state.SetIterationTime(cpu);
  }
}

// The same call, nothing drawn: the media still arrives and is decoded.
void BM_video_call_drawn_cpu_s_per_min_baseline(benchmark::State& state) {
  for (auto _ : state) {
    VideoCall* c = nullptr;
    try {
      c = &call();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    const int before = c->remoteFrames();
    const double cpu = cpuPerMinute();
    if (c->remoteFrames() <= before) {
      state.SkipWithError("no remote video");
      return;
    }
    state.SetIterationTime(cpu);
  }
}

BENCHMARK(BM_video_call_drawn_cpu_s_per_min)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_video_call_drawn_cpu_s_per_min_baseline)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  get(VelLib::init(), 30'000);
  benchmark::Initialize(&argc, argv);
  vel::bench::RatioReporter reporter("the same call with nothing drawn");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  theCall.reset();
  return 0;
}
