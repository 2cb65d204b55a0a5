// Calls on the media engine, two parties in one process over 127.0.0.1:
// - the time from the answer being applied at the caller to the first
//   remote audio the caller plays;
// - the CPU time a minute of a call costs the process (both parties), for an
//   audio call and for a 640×360 video call both ways, measured with
//   getrusage over a shorter window and scaled to a minute.
// Each is measured through WebRtcMediaStack and, as its baseline, through
// the engine's API used directly: a factory on its own three threads, one
// connection per side, offer and answer, candidates trickled as they come.
// Both use the same synthetic microphone (a tone), the same moving test
// pattern as the camera and the same loopback-only network (nothing may
// leave this machine), so what differs is only our stack around the engine.
// The times in the table are these figures (manual time); the ratio lines
// compare ours with the baseline.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "app/calls/webrtc/loopback_network.hpp"
#include "app/calls/webrtc/synthetic_audio.hpp"
#include "app/calls/webrtc/video_sources.hpp"
#include "app/calls/webrtc/webrtc_includes.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "bench/ratio_reporter.hpp"
#include "tests/app/calls/peer_pair.hpp"

namespace {

using namespace vel::app;
using vel::app::webrtc_impl::SyntheticLevels;

// The measured window of the CPU figures, scaled to a minute.
constexpr int kWindowMs = 6'000;
// Media must flow this long before the window opens.
constexpr int kWarmUpMs = 2'000;
// The limit of each single wait, not of a whole call: every step of a connection gets it anew.
constexpr int kWaitMs = 20'000;
// The caller hears the other side once what it plays peaks above this.
constexpr double kHeard = 0.02;

// User plus system time of the whole process, so the engine's threads on both sides of the call
// are counted along with this one.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done`, at most `ms`; false on time-out.
template <class F>
bool spinUntil(F done, int ms = kWaitMs) {
  QDeadlineTimer deadline(ms);
  // The condition is tested before the deadline, so one that already holds succeeds without an
  // event being processed.
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The short sleep keeps the wait from using a full core. It also limits the precision of the
    // times taken with this function to somewhat over half a millisecond.
    QThread::usleep(500);
  }
  return true;
}

// Waits for a future while events keep running, since its completion may depend on work queued for
// this thread. A blocking wait could then hold up the very answer it waits for.
template <class T>
T await(QFuture<T> future) {
  if (!spinUntil([&] { return future.isFinished(); }))
    throw std::runtime_error("the engine did not answer in time");
  // Both branches rethrow an exception stored in the future, so a failed engine step ends the
  // connection attempt here.
  if constexpr (!std::is_void_v<T>)
    return future.result();
  else
    future.waitForFinished();
}

// Runs the event loop for `ms`, idle between events (the process sleeps
// unless the engine works), calling `pump` every 50 ms.
void idle(int ms, const std::function<void()>& pump) {
  // A real event loop sleeps until the next event, whereas the polling of `spinUntil` would add
  // its own CPU time to the figure. The timer is local, so `pump` is not called after the return.
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, pump);
  tick.start(50);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// CPU seconds per minute over the window, the event loop running.
double cpuPerMinute(const std::function<void()>& pump) {
  // Connection set-up and the first seconds of media are left out by taking the first CPU reading
  // after the warm-up.
  idle(kWarmUpMs, pump);
  const double start = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  idle(kWindowMs, pump);
  // Scales by the time that really passed, as the loop may run a little over. For example, 0.6 CPU
  // seconds in 6,000 ms give 0.6 × 60,000 / 6,000 = 6 seconds per minute.
  return (cpuSeconds() - start) * 60'000.0 / double(wall.elapsed());
}

// ------------------------------------------------------------------ ours

struct OurSide {
  // One party on our stack. The options have to be complete when the stack is constructed, so a
  // lambda fills them inside the initializer.
  explicit OurSide(double hz)
      : stack([hz] {
          WebRtcOptions o;
          o.loopbackOnly = true;
          o.toneHz = hz;
          o.videoDevice = WebRtcOptions::VideoDevice::synthetic;
          return o;
        }()) {}
  // Declared first and so destroyed last, after the connection and the video watches that came
  // from it.
  WebRtcMediaStack stack;
  PeerPtr pc;
  PeerState state = PeerState::fresh;
  std::vector<std::shared_ptr<VideoWatch>> watches;
};

// A call between two of our stacks; `video` sends the camera both ways.
struct OurCall {
  OurSide a{440};
  OurSide b{660};
  // Index 0 belongs to `a`, the caller, and 1 to `b`. Declared after the sides, so the streams are
  // released before the stacks that made them.
  StreamPtr media[2];

  // Connects; returns the moment the caller's answer was applied.
  QElapsedTimer connect(bool video) {
    // Opens both peers and gets their media first, then runs one offer and answer round. Each step
    // is awaited, because the next one needs the connection in the state that it leaves.
    OurSide* sides[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      OurSide& self = *sides[i];
      OurSide& other = *sides[1 - i];
      // The handler keeps a watch for each remote track that yields one; the CPU benchmark later
      // sums their frames to prove that video arrived. The captured `self` is a member of this
      // call and outlives the connection.
      vel::app::test::openPeer(self, other, [&self](const TrackEvent& e) {
        if (auto w = self.stack.watchVideo(e.track))
          self.watches.push_back(w);
      });
      MediaJson constraints = {{"audio", true}, {"video", false}};
      // The size and rate match those of `PatternSource`, so both variants encode the same amount
      // of video.
      if (video)
        constraints["video"] = {{"width", 640}, {"height", 360}, {"frameRate", 30}};
      media[i] = await(self.stack.getUserMedia(constraints));
    }
    // The tracks must be on the connection before the offer is made, or the offer would not
    // announce them.
    for (const TrackPtr& t : media[0]->tracks())
      a.pc->addTrack(t, {media[0]});
    const SessionDescription offer = await(a.pc->createOffer());
    await(a.pc->setLocalDescription(offer));
    await(b.pc->setRemoteDescription(offer));
    // The callee adds its tracks between applying the offer and answering, so that the answer
    // already says it sends too and no second round is needed.
    for (const TrackPtr& t : media[1]->tracks())
      b.pc->addTrack(t, {media[1]});
    const SessionDescription answer = await(b.pc->createAnswer());
    await(b.pc->setLocalDescription(answer));
    await(a.pc->setRemoteDescription(answer));
    // Started after the last await has returned, so the figure covers what follows the applied
    // answer and not the negotiation.
    QElapsedTimer applied;
    applied.start();
    return applied;
  }

  // Drops the watches and closes both connections while both stacks are still alive. `pc` is null
  // if `connect` failed before opening that side.
  ~OurCall() {
    for (OurSide* s : {&a, &b}) {
      s->watches.clear();
      if (s->pc)
        s->pc->close();
    }
  }
};

// ------------------------------------------------------------- baseline

// A video source fed by the same test pattern, pushed straight in.
class PatternSource : public rtc::AdaptedVideoTrackSource {
 public:
  PatternSource() : _capture(webrtc_impl::createSyntheticCapture(640, 360, 30)) {
    // The capture calls back with a plain `this`, so it must not deliver a frame after this object
    // is gone; the destructor stops it first.
    _capture->start([this](const webrtc::VideoFrame& f) { OnFrame(f); });
  }
  ~PatternSource() override { _capture->stop(); }
  PatternSource(const PatternSource&) = delete;
  PatternSource& operator=(const PatternSource&) = delete;
  // The pattern runs from construction to destruction, so the source has no other state to report.
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  bool is_screencast() const override { return false; }
  absl::optional<bool> needs_denoising() const override { return false; }

 private:
  std::unique_ptr<webrtc_impl::Capture> _capture;
};

// Counts decoded frames and drops them. The counter is atomic because the engine delivers frames
// on its own thread while the benchmark thread reads the total.
class FrameSink final : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame&) override { ++frames; }
  std::atomic<int> frames{0};
};

// Side and observer refer to each other: the side holds the observer by value, and the observer's
// longer methods need the full side. They are therefore defined after it.
struct BareSide;

// Carries the engine's events into the `BareSide` that owns it. The callbacks come on the
// signalling thread, so what they touch is either atomic or guarded by a mutex. Events this
// two-party call has no use for are ignored.
class BareObserver final : public webrtc::PeerConnectionObserver {
 public:
  explicit BareObserver(BareSide& side) : _side(side) {}
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState s) override;
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;

 private:
  BareSide& _side;
};

// One party built straight on the engine, with its own threads, audio device, network and factory.
// The constructor sets these up; `open`, `addMedia` and the description helpers then make the
// call, and the owner must keep calling `pump` for candidates to get through.
struct BareSide {
  explicit BareSide(double hz) : observer(*this) {
    // The network thread does the socket work and so needs a socket server; the other two just run
    // tasks.
    network = rtc::Thread::CreateWithSocketServer();
    worker = rtc::Thread::Create();
    signaling = rtc::Thread::Create();
    network->Start();
    worker->Start();
    signaling->Start();
    taskQueues = webrtc::CreateDefaultTaskQueueFactory();
    // The audio device is created on the worker thread, where the engine uses it, and is released
    // there in the destructor. It takes the task queue factory as a plain pointer, so that has to
    // exist first.
    adm = worker->BlockingCall(
        [&] { return webrtc_impl::createSyntheticAudioDevice(taskQueues.get(), hz, levels); });
    // The socket factory is tied to the network thread's socket server, so both network objects
    // are made, and later destroyed, on that thread.
    network->BlockingCall([&] {
      networkManager = std::make_unique<webrtc_impl::LoopbackNetworkManager>();
      socketFactory = std::make_unique<rtc::BasicPacketSocketFactory>(network->socketserver());
    });
    factory = webrtc::CreatePeerConnectionFactory(
        network.get(), worker.get(), signaling.get(), adm,
        webrtc::CreateBuiltinAudioEncoderFactory(), webrtc::CreateBuiltinAudioDecoderFactory(),
        webrtc::CreateBuiltinVideoEncoderFactory(), webrtc::CreateBuiltinVideoDecoderFactory(),
        nullptr, nullptr);
    webrtc::PeerConnectionFactoryInterface::Options o;
    // By default the engine ignores loopback adapters. An empty mask admits them; without it this
    // call would find no address to connect over.
    o.network_ignore_mask = 0;
    factory->SetOptions(o);
  }

  // Takes things down from the users to the used: sinks, connection, tracks and sources, factory,
  // then the audio device and network objects. The threads stop last, because the blocking calls
  // before that still need them running.
  ~BareSide() {
    // A track keeps a plain pointer to its sink, so each sink is detached before it is destroyed.
    for (auto& [track, sink] : sinks)
      track->RemoveSink(sink.get());
    sinks.clear();
    if (pc)
      pc->Close();
    pc = nullptr;
    videoTracks.clear();
    sources.clear();
    factory = nullptr;
    worker->BlockingCall([&] { adm = nullptr; });
    network->BlockingCall([&] {
      socketFactory.reset();
      networkManager.reset();
    });
    signaling->Stop();
    worker->Stop();
    network->Stop();
  }
  // The observer holds a reference to this side and the engine a pointer to the observer, so a
  // copy would point back at the wrong object.
  BareSide(const BareSide&) = delete;
  BareSide& operator=(const BareSide&) = delete;

  void open() {
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    webrtc::PeerConnectionDependencies deps(&observer);
    // The allocator works on the network thread and is therefore created there. It uses the
    // manager and socket factory by plain pointer, so both must outlive the connection.
    deps.allocator = network->BlockingCall([&] {
      return std::make_unique<cricket::BasicPortAllocator>(networkManager.get(),
                                                           socketFactory.get());
    });
    pc = factory->CreatePeerConnectionOrError(config, std::move(deps)).MoveValue();
  }

  // Must run before this side's offer or answer is made, since a description covers just the
  // tracks present then. Both tracks carry the same stream id, which makes the receiver treat them
  // as one stream.
  void addMedia(bool video) {
    auto audio = factory->CreateAudioTrack("audio", factory->CreateAudioSource({}).get());
    pc->AddTrack(audio, {"media"});
    if (video) {
      auto source = rtc::make_ref_counted<PatternSource>();
      sources.push_back(source);
      auto track = factory->CreateVideoTrack("video", source.get());
      videoTracks.push_back(track);
      pc->AddTrack(track, {"media"});
    }
  }

  // Candidates of the other side, added once the remote description is set.
  void pump() {
    // The engine refuses candidates while it has no remote description, so they stay in the inbox
    // until `setRemote` has succeeded.
    if (!remoteSet)
      return;
    std::deque<std::string> lines;
    {
      const std::lock_guard lock(mutex);
      // Takes the whole inbox and frees the mutex before calling the engine. `AddIceCandidate`
      // waits for the signalling thread, which may itself be waiting for this mutex in `OnTrack`;
      // holding it would block both.
      lines.swap(inbox);
    }
    for (const std::string& packed : lines) {
      // Splits at the first two bars only. For "0|1|candidate:…" the bars are at 1 and 3, which
      // gives the mid "0", the index 1 and the rest as the line, even if that contains another
      // bar.
      const auto bar = packed.find('|');
      const auto bar2 = packed.find('|', bar + 1);
      webrtc::SdpParseError error;
      std::unique_ptr<webrtc::IceCandidateInterface> c(webrtc::CreateIceCandidate(
          packed.substr(0, bar), std::stoi(packed.substr(bar + 1, bar2 - bar - 1)),
          packed.substr(bar2 + 1), &error));
      // A line that does not parse gives null and is skipped. The result of adding one is ignored,
      // as any one working pair of candidates is enough to connect.
      if (c)
        pc->AddIceCandidate(std::move(c), [](webrtc::RTCError) {});
    }
  }

  std::unique_ptr<rtc::Thread> network;
  std::unique_ptr<rtc::Thread> worker;
  std::unique_ptr<rtc::Thread> signaling;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  // Shared with the audio device, which reports here what it plays; the benchmark thread reads the
  // peak to tell when sound has arrived.
  std::shared_ptr<SyntheticLevels> levels = std::make_shared<SyntheticLevels>();
  rtc::scoped_refptr<webrtc::AudioDeviceModule> adm;
  std::unique_ptr<rtc::NetworkManager> networkManager;
  std::unique_ptr<rtc::PacketSocketFactory> socketFactory;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
  // Declared before `pc`, which holds a plain pointer to it.
  BareObserver observer;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  std::vector<rtc::scoped_refptr<PatternSource>> sources;
  std::vector<rtc::scoped_refptr<webrtc::VideoTrackInterface>> videoTracks;
  std::vector<
      std::pair<rtc::scoped_refptr<webrtc::VideoTrackInterface>, std::unique_ptr<FrameSink>>>
      sinks;
  // Written on the signalling thread and polled by the benchmark thread.
  std::atomic<bool> connected{false};
  // A plain bool is enough, as `setRemote` and `pump` both run on the benchmark thread.
  bool remoteSet = false;
  // Must be set before the local description is, because candidates start to arrive then and
  // `OnIceCandidate` uses it without a null check.
  BareSide* other = nullptr;
  // Guards `inbox`, filled from the other side's signalling thread, and the adding and counting of
  // `sinks`.
  std::mutex mutex;
  std::deque<std::string> inbox;  // "mid|index|line"
};

void BareObserver::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
  std::string line;
  if (!candidate->ToString(&line))
    return;
  // Stands in for a signalling server: the candidate goes into the other side's inbox, so it is
  // that side's mutex which is locked.
  const std::lock_guard lock(_side.other->mutex);
  _side.other->inbox.push_back(candidate->sdp_mid() + "|" +
                               std::to_string(candidate->sdp_mline_index()) + "|" + line);
}

void BareObserver::OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState s) {
  // Follows the present state, so it turns false again if the connection is lost.
  _side.connected = s == webrtc::PeerConnectionInterface::PeerConnectionState::kConnected;
}

void BareObserver::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
  auto track = transceiver->receiver()->track();
  // Remote audio needs no sink: the engine plays it through the audio device, whose levels are
  // read instead.
  if (track->kind() != webrtc::MediaStreamTrackInterface::kVideoKind)
    return;
  // On the signalling thread: the sink is added there, as the example does.
  rtc::scoped_refptr<webrtc::VideoTrackInterface> video(
      static_cast<webrtc::VideoTrackInterface*>(track.get()));
  auto sink = std::make_unique<FrameSink>();
  video->AddOrUpdateSink(sink.get(), rtc::VideoSinkWants());
  const std::lock_guard lock(_side.mutex);
  // Moving the pointer into the list leaves the sink itself in place, so the address given to the
  // track above stays valid.
  _side.sinks.emplace_back(video, std::move(sink));
}

// Hands the outcome from the signalling thread to the waiting benchmark thread through a promise.
// The engine passes ownership of the raw description, which `describe` takes over in a unique
// pointer.
class DescribeObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  void OnSuccess(webrtc::SessionDescriptionInterface* d) override { result.set_value(d); }
  void OnFailure(webrtc::RTCError e) override {
    result.set_exception(std::make_exception_ptr(std::runtime_error(e.message())));
  }
  std::promise<webrtc::SessionDescriptionInterface*> result;
};

// Keeps the outcome of setting a description.
struct SetResult {
  // Turns an engine error into an exception, which `wait` then throws on the benchmark thread.
  void done(const webrtc::RTCError& e) {
    if (e.ok())
      result.set_value();
    else
      result.set_exception(std::make_exception_ptr(std::runtime_error(e.message())));
  }
  std::promise<void> result;
};

class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface, public SetResult {
 public:
  void OnSetLocalDescriptionComplete(webrtc::RTCError e) override { done(e); }
};

class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface, public SetResult {
 public:
  void OnSetRemoteDescriptionComplete(webrtc::RTCError e) override { done(e); }
};

// Blocks without running events, unlike `await`: the bare engine answers on its own threads and
// does not need this one.
template <class T>
T wait(std::future<T> f) {
  if (f.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
    throw std::runtime_error("the engine did not answer in time");
  return f.get();
}

// Makes an offer or an answer and waits for it. The engine's callback is asynchronous, so `o`
// holds the observer until the result is in.
std::unique_ptr<webrtc::SessionDescriptionInterface> describe(BareSide& s, bool offer) {
  auto o = rtc::make_ref_counted<DescribeObserver>();
  auto f = o->result.get_future();
  if (offer)
    s.pc->CreateOffer(o.get(), {});
  else
    s.pc->CreateAnswer(o.get(), {});
  return std::unique_ptr<webrtc::SessionDescriptionInterface>(wait(std::move(f)));
}

// A copy of `d` (one goes to each side).
std::unique_ptr<webrtc::SessionDescriptionInterface> copyOf(
    const webrtc::SessionDescriptionInterface& d) {
  // Goes through the SDP text, since setting a description consumes the object and the same one
  // has to be set on both sides.
  std::string sdp;
  d.ToString(&sdp);
  return webrtc::CreateSessionDescription(d.GetType(), sdp);
}

// Applying the local description also starts the gathering of candidates, which from here on reach
// the other side's inbox.
void setLocal(BareSide& s, std::unique_ptr<webrtc::SessionDescriptionInterface> d) {
  auto o = rtc::make_ref_counted<SetLocalObserver>();
  auto f = o->result.get_future();
  s.pc->SetLocalDescription(std::move(d),
                            rtc::scoped_refptr<webrtc::SetLocalDescriptionObserverInterface>(o));
  wait(std::move(f));
}

void setRemote(BareSide& s, std::unique_ptr<webrtc::SessionDescriptionInterface> d) {
  auto o = rtc::make_ref_counted<SetRemoteObserver>();
  auto f = o->result.get_future();
  s.pc->SetRemoteDescription(std::move(d),
                             rtc::scoped_refptr<webrtc::SetRemoteDescriptionObserverInterface>(o));
  wait(std::move(f));
  // Reached just when the description was accepted, as `wait` throws otherwise; from now on `pump`
  // may add candidates.
  s.remoteSet = true;
}

struct BareCall {
  BareSide a{440};
  BareSide b{660};

  // The same order of steps as `OurCall::connect`. The sides are linked before they are opened, so
  // that a candidate always has an inbox to go to.
  QElapsedTimer connect(bool video) {
    a.other = &b;
    b.other = &a;
    a.open();
    b.open();
    a.addMedia(video);
    auto offer = describe(a, true);
    // The copy goes to the local side first; the original is then moved to the remote side and is
    // gone afterwards.
    setLocal(a, copyOf(*offer));
    setRemote(b, std::move(offer));
    b.addMedia(video);
    auto answer = describe(b, false);
    setLocal(b, copyOf(*answer));
    setRemote(a, std::move(answer));
    // Candidates gathered up to here are still in the inboxes. The caller's first `pump` adds
    // them, so that work falls within the timed stretch.
    QElapsedTimer applied;
    applied.start();
    return applied;
  }
  void pump() {
    a.pump();
    b.pump();
  }
};

// ------------------------------------------------------------ benchmarks

void BM_accept_to_first_audio(benchmark::State& state) {
  for (auto _ : state) {
    OurCall call;
    const QElapsedTimer applied = call.connect(false);
    // The caller plays what the callee sends, so a peak above the threshold at `a` means that the
    // callee's tone came through the whole path.
    if (!spinUntil([&] { return call.a.stack.playedLevel() > kHeard; })) {
      state.SkipWithError("no remote audio");
      return;
    }
    // The library wants seconds: 250,000,000 ns becomes 0.25. Building and closing the call are
    // not part of it.
    state.SetIterationTime(double(applied.nsecsElapsed()) / 1e9);
  }
}

void BM_accept_to_first_audio_baseline(benchmark::State& state) {
  for (auto _ : state) {
    BareCall call;
    const QElapsedTimer applied = call.connect(false);
    if (!spinUntil([&] {
          // Without pumping inside the wait no candidate would be added, and the two sides would
          // never connect.
          call.pump();
          return call.a.levels->playedPeak.load() > kHeard;
        })) {
      state.SkipWithError("no remote audio");
      return;
    }
    state.SetIterationTime(double(applied.nsecsElapsed()) / 1e9);
  }
}

template <bool kVideo>
void BM_cpu_per_minute(benchmark::State& state) {
  for (auto _ : state) {
    OurCall call;
    call.connect(kVideo);
    // Both sides have to be connected, as the figure is for media flowing in both directions.
    if (!spinUntil([&] {
          return call.a.state == PeerState::connected && call.b.state == PeerState::connected;
        })) {
      state.SkipWithError("no connection");
      return;
    }
    // An empty pump, yet `idle` still ticks every 50 ms, so the timer costs the same here as in
    // the baseline.
    const double cpu = cpuPerMinute([] {});
    int frames = 0;
    for (const auto& w : call.a.watches)
      frames += w->frames();
    // Without this check a call whose video never arrived would pass as a very cheap one. The
    // count includes frames from before the window, so it shows that video flowed and is not a
    // frame rate.
    if (kVideo && frames == 0) {
      state.SkipWithError("no remote video");
      return;
    }
    state.counters["remote_frames"] = frames;
    // The figure is CPU seconds per minute of call, entered as if it were a duration: 6 s in the
    // table means a tenth of one core.
    state.SetIterationTime(cpu);
  }
}

template <bool kVideo>
void BM_cpu_per_minute_baseline(benchmark::State& state) {
  for (auto _ : state) {
    BareCall call;
    call.connect(kVideo);
    if (!spinUntil([&] {
          call.pump();
          return call.a.connected && call.b.connected;
        })) {
      state.SkipWithError("no connection");
      return;
    }
    // Pumping goes on during the window, so candidates that turn up late are still added.
    const double cpu = cpuPerMinute([&] { call.pump(); });
    int frames = 0;
    {
      // `OnTrack` may add a sink from the signalling thread, so the list is read under the mutex.
      const std::lock_guard lock(call.a.mutex);
      for (const auto& [track, sink] : call.a.sinks)
        frames += sink->frames;
    }
    if (kVideo && frames == 0) {
      state.SkipWithError("no remote video");
      return;
    }
    state.counters["remote_frames"] = frames;
    state.SetIterationTime(cpu);
  }
}

// The plain functions give the template instances readable names in the results table.
void BM_audio_call_cpu_s_per_min(benchmark::State& s) {
  BM_cpu_per_minute<false>(s);
}
void BM_audio_call_cpu_s_per_min_baseline(benchmark::State& s) {
  BM_cpu_per_minute_baseline<false>(s);
}
void BM_video_call_cpu_s_per_min(benchmark::State& s) {
  BM_cpu_per_minute<true>(s);
}
void BM_video_call_cpu_s_per_min_baseline(benchmark::State& s) {
  BM_cpu_per_minute_baseline<true>(s);
}

// A fixed count, as every iteration builds a whole new call; the table shows the mean of the five.
BENCHMARK(BM_accept_to_first_audio)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_accept_to_first_audio_baseline)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// One iteration already lasts over 8 seconds, the warm-up of 2 and the window of 6, and the long
// window does the averaging.
BENCHMARK(BM_audio_call_cpu_s_per_min)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_audio_call_cpu_s_per_min_baseline)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_video_call_cpu_s_per_min)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_video_call_cpu_s_per_min_baseline)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before the event loops and timers that the benchmarks run on this thread.
  QCoreApplication app(argc, argv);
  // Peer connections encrypt their media, so the SSL library is set up before the first one is
  // made.
  rtc::InitializeSSL();
  benchmark::Initialize(&argc, argv);
  vel::bench::RatioReporter reporter("the engine's bare peer-connection setup");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
