/*
 * Implements the call logic's media interfaces on native WebRTC: connections, tracks, device
 * choice and capture. Blocking or slow work is posted to the worker, video or signalling thread,
 * and its result comes back as a queued call that settles a future on the UI thread. The wrappers
 * of native objects share ownership of the engine, so its threads and factory stay up while a
 * peer, track or sender is held. Continuations that wait for a capture hold the engine weakly and
 * fail when it is gone. Teardown follows a fixed order: silence the poster, drain signalling, drop
 * the factory, stop the threads.
 */
#include "app/calls/webrtc/webrtc_media.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/calls/webrtc/gain_mixer.hpp"
#include "app/calls/webrtc/loopback_network.hpp"
#include "app/calls/webrtc/pulse_audio_device.hpp"
#include "app/calls/webrtc/synthetic_audio.hpp"
#include "app/calls/webrtc/video_sources.hpp"
#include "app/calls/webrtc/webrtc_includes.hpp"

namespace vel::app {

namespace {

using webrtc_impl::SyntheticLevels;

QString fromStd(const std::string& s) {
  return QString::fromStdString(s);
}

std::string toStd(const QString& s) {
  return s.toStdString();
}

// Futures carry errors as exception pointers. Keeping the type MediaError lets the `onFailed`
// handlers that take a MediaError match.
std::exception_ptr mediaError(const QString& text) {
  return std::make_exception_ptr(MediaError(text));
}

// An engine error without a message falls back to the name of its type, so the caller still has a
// text to show.
QString errorText(const webrtc::RTCError& error) {
  const QString text = QString::fromUtf8(error.message());
  return text.isEmpty() ? QString::fromUtf8(webrtc::ToString(error.type())) : text;
}

// Hands work from the engine's threads to the UI thread. After `close` (the
// engine is going) nothing more is delivered, and what was handed over is
// released on the thread that hands it.
class Poster {
 public:
  explicit Poster(QObject* context) : _context(context) {}

  // The lock is held across the queueing, so `close` either waits until the call is queued or
  // comes first and turns it into nothing. The context therefore cannot be deleted between the
  // check and its use.
  void post(std::function<void()> work) {
    const std::lock_guard lock(_mutex);
    if (_context)
      QMetaObject::invokeMethod(_context, std::move(work), Qt::QueuedConnection);
  }

  // Has to run before the context object is deleted, since `_context` is a bare pointer.
  void close() {
    const std::lock_guard lock(_mutex);
    _context = nullptr;
  }

 private:
  std::mutex _mutex;
  // Not owned; null once closed, and used under `_mutex`.
  QObject* _context;
};
using PosterPtr = std::shared_ptr<Poster>;

// A promise made on the UI thread and kept from an engine thread: the
// result is delivered on the UI thread. A promise dropped unkept (the
// engine never answered) fails there with `dropped`.
template <class T>
class Pending {
 public:
  // The promise is started at once, so the future handed out counts as running and its
  // continuations wait. It sits in a shared pointer because the posted work is a std::function,
  // which must be copyable, while QPromise can only be moved.
  Pending(PosterPtr poster, QString dropped)
      : _poster(std::move(poster)),
        _promise(std::make_shared<QPromise<T>>()),
        _dropped(std::move(dropped)) {
    _promise->start();
  }
  // A moved-from Pending is left with a null `_promise`, so its destructor does not fail a promise
  // that now belongs to another.
  Pending(Pending&&) noexcept = default;
  Pending& operator=(Pending&&) noexcept = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (_promise)
      fail(_dropped);
  }

  [[nodiscard]] QFuture<T> future() const { return _promise->future(); }

  // The separate parameter U keeps this overload out of the way when T is void, where a plain `T
  // value` parameter would not compile. Emptying `_promise` first marks the promise as kept, so
  // the destructor stays quiet. It also means that a Pending is settled once: after `resolve` or
  // `fail` there is no promise left to post.
  template <class U = T>
  requires(!std::is_void_v<U>) void resolve(U value) {
    auto promise = std::exchange(_promise, nullptr);
    _poster->post([promise, value = std::move(value)]() {
      promise->addResult(value);
      promise->finish();
    });
  }

  void resolve() requires std::is_void_v<T> {
    auto promise = std::exchange(_promise, nullptr);
    _poster->post([promise]() { promise->finish(); });
  }

  // The exception goes in before `finish`, because a finished promise takes no more results or
  // errors.
  void fail(const QString& text) {
    auto promise = std::exchange(_promise, nullptr);
    _poster->post([promise, text]() {
      promise->setException(mediaError(text));
      promise->finish();
    });
  }

 private:
  PosterPtr _poster;
  std::shared_ptr<QPromise<T>> _promise;
  QString _dropped;
};

template <class T>
QFuture<T> failedFuture(const QString& text) {
  return QtFuture::makeExceptionalFuture<T>(mediaError(text));
}

const QString kClosedText = QStringLiteral("The connection is closed");
const QString kDroppedText = QStringLiteral("The media engine stopped");

webrtc::RtpTransceiverDirection toNative(Direction d) {
  switch (d) {
    case Direction::sendRecv:
      return webrtc::RtpTransceiverDirection::kSendRecv;
    case Direction::sendOnly:
      return webrtc::RtpTransceiverDirection::kSendOnly;
    case Direction::recvOnly:
      return webrtc::RtpTransceiverDirection::kRecvOnly;
    case Direction::inactive:
      break;
  }
  return webrtc::RtpTransceiverDirection::kInactive;
}

// The switch names each state and has no default, so a compiler can warn when the engine's enum
// grows. kClosed leaves the switch for the shared return, which also catches a value outside the
// enum.
PeerState fromNative(webrtc::PeerConnectionInterface::PeerConnectionState s) {
  using S = webrtc::PeerConnectionInterface::PeerConnectionState;
  switch (s) {
    case S::kNew:
      return PeerState::fresh;
    case S::kConnecting:
      return PeerState::connecting;
    case S::kConnected:
      return PeerState::connected;
    case S::kDisconnected:
      return PeerState::disconnected;
    case S::kFailed:
      return PeerState::failed;
    case S::kClosed:
      break;
  }
  return PeerState::closed;
}

// A constraint asks for the medium unless it is absent, null or false.
bool wants(const MediaJson& constraints, const char* key) {
  // So {"audio": true} and {"audio": {}} ask for sound, while {"audio": false}, {"audio": null}
  // and {} do not.
  const auto it = constraints.find(key);
  return it != constraints.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

// A boolean audio constraint (the browser's default for these is on).
bool audioFlag(const MediaJson& audio, const char* key) {
  // A constraint such as `true` is no object and leaves the flag on. Inside an object only a plain
  // false turns it off: {"echoCancellation": false} gives false, and a missing key or a value that
  // is not a boolean gives true.
  if (!audio.is_object())
    return true;
  const auto it = audio.find(key);
  return it == audio.end() || !it->is_boolean() || it->get<bool>();
}

// A stream as the call logic sees it: an id and the tracks put into it, each
// track once.
class EngineStream final : public MediaStream {
 public:
  explicit EngineStream(QString id) : _id(std::move(id)) {}
  [[nodiscard]] QString id() const override { return _id; }
  [[nodiscard]] QList<TrackPtr> tracks() const override { return _tracks; }
  // Null and repeated tracks are ignored. The comparison is by pointer, which works because
  // `Engine::wrap` returns the same wrapper for the same native track; `WebRtcPeer::track` relies
  // on this when it adds the event's track a second time.
  void addTrack(TrackPtr track) override {
    if (track && !_tracks.contains(track))
      _tracks.append(std::move(track));
  }

 private:
  QString _id;
  QList<TrackPtr> _tracks;
};

}  // namespace

// ------------------------------------------------------------- the engine

struct WebRtcMediaStack::Engine {
  explicit Engine(const WebRtcOptions& options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The one wrapper of a native track while anyone holds it, so that a
  // track compares equal wherever it shows up (events, receivers, senders).
  TrackPtr wrap(const rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>& track,
                const std::shared_ptr<Engine>& self);

  WebRtcOptions options;
  // Receives the poster's queued calls and is the context of the continuations. Deleting it drops
  // the calls that are still queued.
  std::unique_ptr<QObject> context;  // on the UI thread
  PosterPtr poster;
  std::shared_ptr<SyntheticLevels> levels = std::make_shared<SyntheticLevels>();
  std::unique_ptr<rtc::Thread> network;
  std::unique_ptr<rtc::Thread> worker;
  std::unique_ptr<rtc::Thread> signaling;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  rtc::scoped_refptr<webrtc::AudioDeviceModule> audioDevice;
  // The same module when it is the desktop's (none on the synthetic one).
  rtc::scoped_refptr<webrtc_impl::PulseAudioDevice> desktopAudio;
  // Mixes the remote voices, with their gains above 1.
  rtc::scoped_refptr<webrtc_impl::GainMixer> mixer = webrtc_impl::GainMixer::create();
  // Loopback only: the network manager and socket factory every
  // connection's port allocator uses (made and destroyed on the network
  // thread).
  std::unique_ptr<rtc::NetworkManager> networkManager;
  std::unique_ptr<rtc::PacketSocketFactory> socketFactory;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
  // The keys are the addresses of native tracks, and the values are weak so that the table keeps
  // no wrapper alive. A wrapper removes its own entry when it goes. No lock guards the table, so
  // tracks have to be wrapped and dropped on one thread, the UI thread.
  std::map<const webrtc::MediaStreamTrackInterface*, std::weak_ptr<MediaTrack>> tracks;
  // Lists and opens cameras, screens and windows (slow calls that must not
  // hold up the engine's own threads).
  std::unique_ptr<rtc::Thread> video;
};

namespace {

using EnginePtr = std::shared_ptr<WebRtcMediaStack::Engine>;

// Made only by `Engine::wrap`, which enters it in the engine's table; a wrapper built elsewhere
// would break the rule that one native track has one wrapper.
class WebRtcTrack final : public MediaTrack {
 public:
  WebRtcTrack(EnginePtr engine, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track)
      : _engine(std::move(engine)),
        _track(std::move(track)),
        _id(fromStd(_track->id())),
        _kind(_track->kind() == webrtc::MediaStreamTrackInterface::kAudioKind ? TrackKind::audio
                                                                              : TrackKind::video) {}
  // The mixer knows this voice by the wrapper's address, so its entry must go before that address
  // can be used again. The table entry is erased while `_track` still gives its key. The native
  // references go here in the body, while `_engine` surely keeps the threads they belong to
  // running.
  ~WebRtcTrack() override {
    _engine->mixer->removeVoice(this);
    _engine->tracks.erase(_track.get());
    _receiver = nullptr;
    _track = nullptr;
  }
  WebRtcTrack(const WebRtcTrack&) = delete;
  WebRtcTrack& operator=(const WebRtcTrack&) = delete;

  [[nodiscard]] QString id() const override { return _id; }
  [[nodiscard]] TrackKind kind() const override { return _kind; }
  [[nodiscard]] bool enabled() const override { return _track->enabled(); }
  void setEnabled(bool enabled) override {
    // Stopping is final: without this check a later enable would switch an ended track on again.
    if (!_stopped)
      _track->set_enabled(enabled);
  }
  void stop() override {
    _stopped = true;
    _track->set_enabled(false);
    // Emptying `_release` first keeps a second `stop` from running it again. The function is
    // destroyed at the end of this block, and with it the reference to the video source it holds.
    if (auto release = std::exchange(_release, nullptr))
      release();
  }
  // What `stop` lets go besides the track (a video capture).
  void releaseOnStop(std::function<void()> release) { _release = std::move(release); }
  // Splits the volume between two places. A volume of 2.5 sets the source to 1.0 and asks the
  // mixer for 2.5; a volume of 0.4 sets the source to 0.4, and the mixer's gain table counts 0.4
  // as 1, so the voice is not turned down twice. Values beyond the range are clamped (12 becomes
  // 10, -1 becomes 0), and NaN or infinity becomes 1.
  void setVolume(double volume) override {
    if (_kind != TrackKind::audio)
      return;
    // The engine takes 0 … 10 and checks it.
    const double v = std::isfinite(volume) ? std::clamp(volume, 0.0, 10.0) : 1.0;
    auto* audio = static_cast<webrtc::AudioTrackInterface*>(_track.get());
    // The engine turns the voice down; above 1 it would clip, so the mixer
    // turns it up instead (this voice, found by the SSRC it comes with).
    _engine->signaling->BlockingCall([audio, v] {
      if (webrtc::AudioSourceInterface* source = audio->GetSource())
        source->SetVolume(std::min(v, 1.0));
    });
    // Without a receiver, as on a local track, there is no remote voice in the mixer, and the
    // source's volume is all that applies.
    if (!_receiver)
      return;
    // When several encodings carry an SSRC the last one counts. With none known the voice is taken
    // out of the mixer, so a gain stored under an earlier SSRC does not linger; it is asked for
    // again when the volume is next set.
    std::optional<uint32_t> ssrc;
    for (const webrtc::RtpEncodingParameters& e : _receiver->GetParameters().encodings) {
      if (e.ssrc)
        ssrc = *e.ssrc;
    }
    if (ssrc)
      _engine->mixer->setGain(this, *ssrc, v);
    else
      _engine->mixer->removeVoice(this);
  }
  [[nodiscard]] std::shared_ptr<void> watchFrames(FrameHandler frame) override {
    if (_kind != TrackKind::video || !frame)
      return nullptr;
    // The engine outlives the forwarder, which leaves the track on its
    // threads.
    struct Watch {
      // Members are destroyed in reverse order, so `engine` has to stay declared before
      // `forwarder`.
      EnginePtr engine;
      std::unique_ptr<webrtc_impl::FrameForwarder> forwarder;
    };
    auto watch = std::make_shared<Watch>();
    watch->engine = _engine;
    watch->forwarder = std::make_unique<webrtc_impl::FrameForwarder>(
        rtc::scoped_refptr<webrtc::VideoTrackInterface>(
            static_cast<webrtc::VideoTrackInterface*>(_track.get())),
        std::move(frame));
    // The conversion to a void pointer keeps the deleter of Watch, so the caller ends the watching
    // by dropping what it got.
    return watch;
  }
  // The receiver of a remote track, which knows the voice's SSRC.
  void attachReceiver(const rtc::scoped_refptr<webrtc::RtpReceiverInterface>& receiver) {
    // The first receiver is kept. Both the track event and `WebRtcReceiver::track` come through
    // here, so a remote track learns its receiver whichever way the caller reached it.
    if (!_receiver)
      _receiver = receiver;
  }

  // Borrowed: the pointer is good while this wrapper lives, so whoever keeps it longer must take a
  // reference.
  [[nodiscard]] webrtc::MediaStreamTrackInterface* native() const { return _track.get(); }

 private:
  EnginePtr _engine;
  rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> _track;
  rtc::scoped_refptr<webrtc::RtpReceiverInterface> _receiver;
  QString _id;
  TrackKind _kind;
  bool _stopped = false;
  std::function<void()> _release;
};

// Null gives null, which `replaceTrack` passes on to send nothing and `addTrack` refuses. A track
// of another implementation has no native side to hand over and throws.
webrtc::MediaStreamTrackInterface* nativeOf(const TrackPtr& track) {
  const auto ours = std::dynamic_pointer_cast<WebRtcTrack>(track);
  if (track && !ours)
    throw MediaError(QStringLiteral("The track belongs to another media engine"));
  return ours ? ours->native() : nullptr;
}

// Holds nothing but references, so `WebRtcTransceiver::sender` can make a new one on each call.
// Two wrappers of the same native sender are different pointers; compare their tracks instead.
class WebRtcSender final : public RtpSender {
 public:
  WebRtcSender(EnginePtr engine, rtc::scoped_refptr<webrtc::RtpSenderInterface> sender)
      : _engine(std::move(engine)), _sender(std::move(sender)) {}
  ~WebRtcSender() override { _sender = nullptr; }
  WebRtcSender(const WebRtcSender&) = delete;
  WebRtcSender& operator=(const WebRtcSender&) = delete;

  [[nodiscard]] TrackPtr track() const override { return _engine->wrap(_sender->track(), _engine); }
  // Errors come back in the future, unlike `addTrack` on the peer, which throws. `SetTrack`
  // answers directly, so the future is already finished on return; the engine refuses a track of
  // the other kind, for example.
  QFuture<void> replaceTrack(TrackPtr track) override {
    webrtc::MediaStreamTrackInterface* native = nullptr;
    try {
      native = nativeOf(track);
    } catch (const MediaError& e) {
      return failedFuture<void>(e.message());
    }
    if (!_sender->SetTrack(native))
      return failedFuture<void>(QStringLiteral("The track could not be sent"));
    return QtFuture::makeReadyFuture();
  }
  void setStreams(const QStringList& streamIds) override {
    std::vector<std::string> ids;
    for (const QString& id : streamIds)
      ids.push_back(toStd(id));
    _sender->SetStreams(ids);
  }

 private:
  EnginePtr _engine;
  rtc::scoped_refptr<webrtc::RtpSenderInterface> _sender;
};

class WebRtcReceiver final : public RtpReceiver {
 public:
  WebRtcReceiver(EnginePtr engine, rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver)
      : _engine(std::move(engine)), _receiver(std::move(receiver)) {}
  ~WebRtcReceiver() override { _receiver = nullptr; }
  WebRtcReceiver(const WebRtcReceiver&) = delete;
  WebRtcReceiver& operator=(const WebRtcReceiver&) = delete;

  [[nodiscard]] TrackPtr track() const override {
    TrackPtr track = _engine->wrap(_receiver->track(), _engine);
    // Attaching here too lets `setVolume` find the SSRC of a track that was reached through a
    // transceiver and not through a track event.
    if (auto* ours = dynamic_cast<WebRtcTrack*>(track.get()))
      ours->attachReceiver(_receiver);
    return track;
  }

 private:
  EnginePtr _engine;
  rtc::scoped_refptr<webrtc::RtpReceiverInterface> _receiver;
};

class WebRtcTransceiver final : public Transceiver {
 public:
  WebRtcTransceiver(EnginePtr engine,
                    rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver)
      : _engine(std::move(engine)), _transceiver(std::move(transceiver)) {}
  ~WebRtcTransceiver() override { _transceiver = nullptr; }
  WebRtcTransceiver(const WebRtcTransceiver&) = delete;
  WebRtcTransceiver& operator=(const WebRtcTransceiver&) = delete;

  [[nodiscard]] std::shared_ptr<RtpSender> sender() const override {
    return std::make_shared<WebRtcSender>(_engine, _transceiver->sender());
  }
  [[nodiscard]] std::shared_ptr<RtpReceiver> receiver() const override {
    // Made anew on each call like the sender, yet the track it gives is the same pointer while a
    // wrapper of that track is held.
    return std::make_shared<WebRtcReceiver>(_engine, _transceiver->receiver());
  }
  void setDirection(Direction direction) override {
    // A stopped transceiver refuses; nothing depends on it then.
    (void)_transceiver->SetDirectionWithError(toNative(direction));
  }

 private:
  EnginePtr _engine;
  rtc::scoped_refptr<webrtc::RtpTransceiverInterface> _transceiver;
};

class WebRtcPeer;

// The engine's observer of one connection. It runs on the signalling
// thread and only hands what it saw to the UI thread, where the peer (if
// still there and open) acts on it.
class PeerObserver final : public webrtc::PeerConnectionObserver {
 public:
  PeerObserver(PosterPtr poster, std::weak_ptr<WebRtcPeer> peer)
      : _poster(std::move(poster)), _peer(std::move(peer)) {}

  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override;
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override;
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;

 private:
  template <class F>
  void _toPeer(F f);

  PosterPtr _poster;
  // Weak because the peer owns this observer and because the observer can outlive it: `_release`
  // hands it to the signalling thread, where it stays until the connection has closed.
  std::weak_ptr<WebRtcPeer> _peer;
};

class WebRtcPeer final : public PeerConnection, public std::enable_shared_from_this<WebRtcPeer> {
 public:
  explicit WebRtcPeer(EnginePtr engine) : _engine(std::move(engine)) {}
  ~WebRtcPeer() override { _release(); }
  WebRtcPeer(const WebRtcPeer&) = delete;
  WebRtcPeer& operator=(const WebRtcPeer&) = delete;

  // Apart from the constructor because `weak_from_this` yields an empty pointer until a shared
  // pointer owns the peer, and the observer would then reach nobody. Call it once, before any
  // other method uses `_pc`.
  void open(const webrtc::PeerConnectionInterface::RTCConfiguration& configuration);

  SenderPtr addTrack(TrackPtr track, const QList<StreamPtr>& streams) override;
  TransceiverPtr addTransceiver(TrackKind kind, Direction direction,
                                const QStringList& streamIds) override;
  [[nodiscard]] QList<TransceiverPtr> transceivers() const override;
  QFuture<SessionDescription> createOffer() override;
  QFuture<SessionDescription> createAnswer() override;
  QFuture<void> setLocalDescription(const SessionDescription& description) override;
  QFuture<void> setRemoteDescription(const SessionDescription& description) override;
  QFuture<void> addIceCandidate(const IceCandidate& candidate) override;
  QFuture<QList<StatsReport>> getStats() override;
  void close() override;
  void onIceCandidate(std::function<void(const IceCandidate&)> handler) override {
    _onIce = std::move(handler);
  }
  void onTrack(std::function<void(const TrackEvent&)> handler) override {
    _onTrack = std::move(handler);
  }
  void onConnectionState(std::function<void(PeerState)> handler) override {
    _onState = std::move(handler);
  }

  // From the observer, on the UI thread.
  void iceCandidate(const IceCandidate& candidate) {
    // A call queued before `close` can still arrive after it, so the three entries from the
    // observer look at `_closed` first.
    if (!_closed && _onIce)
      _onIce(candidate);
  }
  void connectionState(PeerState state) {
    if (!_closed && _onState)
      _onState(state);
  }
  void track(const rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>& track,
             const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>& streams,
             const rtc::scoped_refptr<webrtc::RtpReceiverInterface>& receiver);

 private:
  QFuture<SessionDescription> _describe(bool offer);
  // Parses `description` and hands it with the call's pending result to
  // `apply`; a closed peer or an unreadable description fails at once.
  template <class Apply>
  QFuture<void> _withDescription(const SessionDescription& description, Apply apply);
  void _flushCandidates();
  // Hands the connection and its observer to the signalling thread, which
  // closes the connection there and lets both go.
  void _release();
  QFuture<void> _addNow(std::unique_ptr<webrtc::IceCandidateInterface> candidate);
  void _checkOpen() const {
    if (_closed)
      throw MediaError(kClosedText);
  }

  EnginePtr _engine;
  std::unique_ptr<PeerObserver> _observer;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> _pc;
  // Once this is set `_pc` is null, so the methods that use the connection test it first.
  bool _closed = false;
  // Remote candidates wait here until the remote description is set (the
  // engine refuses them before), then go in in the order they came.
  bool _remoteSet = false;
  // A candidate with the promise its caller already waits on. A plain promise will do, as it is
  // settled on the UI thread without a hop.
  struct Queued {
    std::unique_ptr<webrtc::IceCandidateInterface> candidate;
    std::shared_ptr<QPromise<void>> promise;
  };
  std::vector<Queued> _queued;
  std::function<void(const IceCandidate&)> _onIce;
  std::function<void(const TrackEvent&)> _onTrack;
  std::function<void(PeerState)> _onState;
};

template <class F>
void PeerObserver::_toPeer(F f) {
  // The locked pointer keeps the peer alive while `f` runs, even when a handler drops the last
  // outside reference to it. If the peer is already gone, the event is dropped.
  _poster->post([peer = _peer, f = std::move(f)]() {
    if (const auto p = peer.lock())
      f(*p);
  });
}

void PeerObserver::OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) {
  // The end of the candidates, as a candidate without a line.
  if (state == webrtc::PeerConnectionInterface::kIceGatheringComplete)
    _toPeer([](WebRtcPeer& p) { p.iceCandidate(IceCandidate{}); });
}

// The candidate belongs to the engine and is lent for this call only, so its text, mid and line
// index are copied before the hop to the UI thread. A candidate that cannot be written as text is
// skipped.
void PeerObserver::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
  std::string line;
  if (!candidate || !candidate->ToString(&line))
    return;
  IceCandidate c;
  c.candidate = fromStd(line);
  c.sdpMid = fromStd(candidate->sdp_mid());
  c.sdpMLineIndex = candidate->sdp_mline_index();
  _toPeer([c](WebRtcPeer& p) { p.iceCandidate(c); });
}

void PeerObserver::OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) {
  const PeerState s = fromNative(state);
  _toPeer([s](WebRtcPeer& p) { p.connectionState(s); });
}

// Collected on the signalling thread, so the UI thread gets the track and the list of streams as
// they stood at this event. The captured references keep them alive until the queued call has run.
void PeerObserver::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
  const auto receiver = transceiver->receiver();
  auto track = receiver->track();
  auto streams = receiver->streams();
  _toPeer([track, streams, receiver](WebRtcPeer& p) { p.track(track, streams, receiver); });
}

// The observers of the engine's asynchronous operations, each keeping one
// promise.
class DescriptionObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  explicit DescriptionObserver(Pending<SessionDescription> pending)
      : _pending(std::move(pending)) {}
  void OnSuccess(webrtc::SessionDescriptionInterface* description) override {
    // The engine passes ownership of the description to its observer, so it has to be freed here
    // once its type and text are copied out.
    const std::unique_ptr<webrtc::SessionDescriptionInterface> owned(description);
    std::string sdp;
    owned->ToString(&sdp);
    _pending.resolve(SessionDescription{
        QString::fromUtf8(webrtc::SdpTypeToString(owned->GetType())), fromStd(sdp)});
  }
  void OnFailure(webrtc::RTCError error) override { _pending.fail(errorText(error)); }

 private:
  // If the engine lets the observer go without an answer, this member's destructor fails the
  // future, so the caller is not left waiting for a result that will not come.
  Pending<SessionDescription> _pending;
};

class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  explicit SetLocalObserver(Pending<void> pending) : _pending(std::move(pending)) {}
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override {
    if (error.ok())
      _pending.resolve();
    else
      _pending.fail(errorText(error));
  }

 private:
  Pending<void> _pending;
};

// Success goes to two places, the peer and the caller; a failure goes to the caller only, and the
// peer's state stays as it was.
class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  SetRemoteObserver(Pending<void> pending, PosterPtr poster, std::weak_ptr<WebRtcPeer> peer,
                    std::function<void(WebRtcPeer&)> done)
      : _pending(std::move(pending)),
        _poster(std::move(poster)),
        _peer(std::move(peer)),
        _done(std::move(done)) {}
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override {
    if (!error.ok()) {
      _pending.fail(errorText(error));
      return;
    }
    // The peer learns first, so that queued candidates go in before the
    // caller's continuation runs.
    _poster->post([peer = _peer, done = _done]() {
      if (const auto p = peer.lock())
        done(*p);
    });
    // Goes through the same poster as the call above, and queued calls for one object run in the
    // order they were posted, so `done` has run when the future finishes.
    _pending.resolve();
  }

 private:
  Pending<void> _pending;
  PosterPtr _poster;
  std::weak_ptr<WebRtcPeer> _peer;
  std::function<void(WebRtcPeer&)> _done;
};

class StatsObserver : public webrtc::RTCStatsCollectorCallback {
 public:
  explicit StatsObserver(Pending<QList<StatsReport>> pending) : _pending(std::move(pending)) {}
  // Each entry of the report goes out with its id and type. The kind and audio level are filled in
  // only where the entry has them, so other entries keep the defaults of StatsReport.
  void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    QList<StatsReport> out;
    for (const webrtc::RTCStats& stats : *report) {
      StatsReport r;
      r.id = fromStd(stats.id());
      r.type = QString::fromUtf8(stats.type());
      for (const webrtc::RTCStatsMemberInterface* m : stats.Members()) {
        // An undefined member has no value, and reading it would trip one of the engine's checks.
        if (!m->is_defined())
          continue;
        const std::string_view name = m->name();
        // The type is tested before the cast because `cast_to` demands the exact member type; a
        // member with the right name but another type is passed over.
        if (name == "kind" && m->type() == webrtc::RTCStatsMemberInterface::kString)
          r.kind = fromStd(*m->cast_to<webrtc::RTCStatsMember<std::string>>());
        else if (name == "audioLevel" && m->type() == webrtc::RTCStatsMemberInterface::kDouble)
          r.audioLevel = *m->cast_to<webrtc::RTCStatsMember<double>>();
      }
      out.append(r);
    }
    _pending.resolve(out);
  }

 private:
  Pending<QList<StatsReport>> _pending;
};

void WebRtcPeer::open(const webrtc::PeerConnectionInterface::RTCConfiguration& configuration) {
  // The connection gets a bare pointer to the observer and calls it until it is closed, so the
  // observer is stored first and may only go after the connection.
  _observer = std::make_unique<PeerObserver>(_engine->poster, weak_from_this());
  webrtc::PeerConnectionDependencies deps(_observer.get());
  // Set only in loopback mode; otherwise the engine makes an allocator of its own. The allocator
  // belongs to the network thread, so it is made there, and it keeps bare pointers to the manager
  // and the socket factory, which must outlive every connection.
  if (_engine->networkManager) {
    deps.allocator = _engine->network->BlockingCall([this] {
      return std::make_unique<cricket::BasicPortAllocator>(_engine->networkManager.get(),
                                                           _engine->socketFactory.get());
    });
  }
  auto created = _engine->factory->CreatePeerConnectionOrError(configuration, std::move(deps));
  // On failure `_pc` stays null. The exception drops the new peer, and its destructor then finds
  // no connection to hand over.
  if (!created.ok())
    throw MediaError(errorText(created.error()));
  _pc = created.MoveValue();
}

SenderPtr WebRtcPeer::addTrack(TrackPtr track, const QList<StreamPtr>& streams) {
  _checkOpen();
  webrtc::MediaStreamTrackInterface* native = nativeOf(track);
  if (!native)
    throw MediaError(QStringLiteral("No track to add"));
  // Only the ids of the streams reach the engine, where they tell the other side which tracks
  // belong together. Null streams are left out.
  std::vector<std::string> ids;
  for (const StreamPtr& s : streams) {
    if (s)
      ids.push_back(toStd(s->id()));
  }
  auto added = _pc->AddTrack(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(native), ids);
  // The engine refuses a track that this connection already sends, for example, and its message
  // reaches the caller as an exception.
  if (!added.ok())
    throw MediaError(errorText(added.error()));
  return std::make_shared<WebRtcSender>(_engine, added.MoveValue());
}

TransceiverPtr WebRtcPeer::addTransceiver(TrackKind kind, Direction direction,
                                          const QStringList& streamIds) {
  _checkOpen();
  // Direction and stream ids go in with the creation, so the first description made afterwards
  // already carries them.
  webrtc::RtpTransceiverInit init;
  init.direction = toNative(direction);
  for (const QString& id : streamIds)
    init.stream_ids.push_back(toStd(id));
  auto added = _pc->AddTransceiver(
      kind == TrackKind::audio ? cricket::MEDIA_TYPE_AUDIO : cricket::MEDIA_TYPE_VIDEO, init);
  if (!added.ok())
    throw MediaError(errorText(added.error()));
  return std::make_shared<WebRtcTransceiver>(_engine, added.MoveValue());
}

QList<TransceiverPtr> WebRtcPeer::transceivers() const {
  QList<TransceiverPtr> out;
  // A closed peer gives an empty list where `addTrack` and `addTransceiver` throw, so callers can
  // still walk the list while a call ends.
  if (_closed)
    return out;
  for (auto& t : _pc->GetTransceivers())
    out.append(std::make_shared<WebRtcTransceiver>(_engine, t));
  return out;
}

QFuture<SessionDescription> WebRtcPeer::_describe(bool offer) {
  if (_closed)
    return failedFuture<SessionDescription>(kClosedText);
  // The future is taken before the Pending moves into the observer, because a moved-from Pending
  // has no promise to ask. The engine keeps its own reference to the observer, so the local one
  // may go on return.
  Pending<SessionDescription> pending(_engine->poster, kDroppedText);
  QFuture<SessionDescription> future = pending.future();
  auto observer = rtc::make_ref_counted<DescriptionObserver>(std::move(pending));
  const webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
  if (offer)
    _pc->CreateOffer(observer.get(), options);
  else
    _pc->CreateAnswer(observer.get(), options);
  return future;
}

QFuture<SessionDescription> WebRtcPeer::createOffer() {
  return _describe(true);
}

QFuture<SessionDescription> WebRtcPeer::createAnswer() {
  return _describe(false);
}

namespace {

// Turns the type word, such as "offer" or "answer", and the text into the engine's object. An
// unknown word and an unreadable text both throw, the latter with the parser's own explanation, so
// a bad description is refused before the connection sees it.
std::unique_ptr<webrtc::SessionDescriptionInterface> parseDescription(const SessionDescription& d) {
  const absl::optional<webrtc::SdpType> type = webrtc::SdpTypeFromString(toStd(d.type));
  if (!type)
    throw MediaError(QStringLiteral("Unknown description type: ") + d.type);
  webrtc::SdpParseError error;
  auto parsed = webrtc::CreateSessionDescription(*type, toStd(d.sdp), &error);
  if (!parsed)
    throw MediaError(QStringLiteral("The session description could not be read: ") +
                     fromStd(error.description));
  return parsed;
}

}  // namespace

template <class Apply>
QFuture<void> WebRtcPeer::_withDescription(const SessionDescription& description, Apply apply) {
  if (_closed)
    return failedFuture<void>(kClosedText);
  std::unique_ptr<webrtc::SessionDescriptionInterface> parsed;
  try {
    parsed = parseDescription(description);
  } catch (const MediaError& e) {
    return failedFuture<void>(e.message());
  }
  Pending<void> pending(_engine->poster, kDroppedText);
  QFuture<void> future = pending.future();
  // `apply` runs before this function returns, so the lambdas passed in may capture a bare `this`.
  // What outlives the call, the observer, gets the peer weakly.
  apply(std::move(parsed), std::move(pending));
  return future;
}

QFuture<void> WebRtcPeer::setLocalDescription(const SessionDescription& description) {
  return _withDescription(description, [this](auto parsed, Pending<void> pending) {
    _pc->SetLocalDescription(std::move(parsed),
                             rtc::make_ref_counted<SetLocalObserver>(std::move(pending)));
  });
}

QFuture<void> WebRtcPeer::setRemoteDescription(const SessionDescription& description) {
  return _withDescription(description, [this](auto parsed, Pending<void> pending) {
    _pc->SetRemoteDescription(std::move(parsed), rtc::make_ref_counted<SetRemoteObserver>(
                                                     std::move(pending), _engine->poster,
                                                     weak_from_this(), [](WebRtcPeer& p) {
                                                       // Runs only after success. When the description is
                                                       // refused the flag stays as it was, and waiting
                                                       // candidates stay queued for the next attempt. From
                                                       // here on `addIceCandidate` goes straight to the
                                                       // engine.
                                                       p._remoteSet = true;
                                                       p._flushCandidates();
                                                     }));
  });
}

QFuture<void> WebRtcPeer::_addNow(std::unique_ptr<webrtc::IceCandidateInterface> candidate) {
  // The engine takes the callback as a std::function, which must be copyable, and a Pending can
  // only be moved, hence the shared pointer. If the callback is dropped uncalled, the last copy
  // fails the future.
  auto pending = std::make_shared<Pending<void>>(_engine->poster, kDroppedText);
  QFuture<void> future = pending->future();
  _pc->AddIceCandidate(std::move(candidate), [pending](webrtc::RTCError error) {
    if (error.ok())
      pending->resolve();
    else
      pending->fail(errorText(error));
  });
  return future;
}

QFuture<void> WebRtcPeer::addIceCandidate(const IceCandidate& candidate) {
  if (_closed)
    return failedFuture<void>(kClosedText);
  // The end of the candidates needs nothing of the engine.
  if (candidate.candidate.isEmpty())
    return QtFuture::makeReadyFuture();
  webrtc::SdpParseError error;
  // A missing mid becomes an empty text and a missing index becomes 0, so a candidate with only
  // the mid "1" goes in as "1" and 0. Parsing comes before the queueing so that an unreadable
  // candidate fails now and not after the remote description.
  std::unique_ptr<webrtc::IceCandidateInterface> parsed(webrtc::CreateIceCandidate(
      toStd(candidate.sdpMid.value_or(QString())), candidate.sdpMLineIndex.value_or(0),
      toStd(candidate.candidate), &error));
  if (!parsed)
    return failedFuture<void>(QStringLiteral("The candidate could not be read: ") +
                              fromStd(error.description));
  if (_remoteSet)
    return _addNow(std::move(parsed));
  auto promise = std::make_shared<QPromise<void>>();
  // Started by hand, as no Pending does it here; the future stays running until `_flushCandidates`
  // or `close` settles it.
  promise->start();
  _queued.push_back({std::move(parsed), promise});
  return promise->future();
}

void WebRtcPeer::_flushCandidates() {
  // Taking the whole queue at once leaves `_queued` empty, so a second remote description does not
  // add the same candidates again.
  std::vector<Queued> queued = std::exchange(_queued, {});
  for (Queued& q : queued) {
    // A closed peer has no connection to give the candidate to, so its promise fails like those
    // that `close` finds in the queue.
    if (_closed) {
      q.promise->setException(mediaError(kClosedText));
      q.promise->finish();
      continue;
    }
    // The caller got this promise's future when the candidate was queued, so the outcome of the
    // new future from `_addNow` is copied over to it. Both continuations run on the UI thread
    // through the context.
    auto promise = q.promise;
    (void)_addNow(std::move(q.candidate))
        .then(_engine->context.get(), [promise] { promise->finish(); })
        .onFailed(_engine->context.get(), [promise](const MediaError& e) {
          promise->setException(mediaError(e.message()));
          promise->finish();
        });
  }
}

QFuture<QList<StatsReport>> WebRtcPeer::getStats() {
  if (_closed)
    return failedFuture<QList<StatsReport>>(kClosedText);
  Pending<QList<StatsReport>> pending(_engine->poster, kDroppedText);
  QFuture<QList<StatsReport>> future = pending.future();
  // The temporary reference lasts until the call returns; from then on the engine's own reference
  // keeps the observer until the report is delivered.
  _pc->GetStats(rtc::make_ref_counted<StatsObserver>(std::move(pending)).get());
  return future;
}

void WebRtcPeer::close() {
  if (_closed)
    return;
  // Set before the rest so that whatever runs from here on, such as a continuation of a failed
  // candidate, sees the peer as closed.
  _closed = true;
  // Clearing the handlers also frees what they captured. A handler that holds the peer would
  // otherwise keep it alive in a circle.
  _onIce = nullptr;
  _onTrack = nullptr;
  _onState = nullptr;
  _release();
  // These candidates will not reach the engine any more, so their callers are told now. The queue
  // is emptied before the first promise is settled.
  for (Queued& q : std::exchange(_queued, {})) {
    q.promise->setException(mediaError(kClosedText));
    q.promise->finish();
  }
}

void WebRtcPeer::_release() {
  // Closing waits for the signalling thread and tears down the transports
  // on the others, which can take long after a large description: the UI
  // thread only posts it. The connection's last reference goes on that
  // thread too (its proxy would wait for it otherwise), and the observer
  // after it, since the connection calls it while it closes. Nothing here
  // uses the connection once it is handed over.
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc = std::move(_pc);
  std::unique_ptr<PeerObserver> observer = std::move(_observer);
  // Nothing to hand over: either `open` failed, or `close` was here before and the destructor
  // calls this a second time.
  if (!pc)
    return;
  // The lambda is mutable so that it can let go of its captures one by one, in the needed order,
  // and not in whatever order the closure destroys them.
  _engine->signaling->PostTask([pc = std::move(pc), observer = std::move(observer)]() mutable {
    pc->Close();
    pc = nullptr;
    observer.reset();
  });
}

void WebRtcPeer::track(const rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>& track,
                       const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>& streams,
                       const rtc::scoped_refptr<webrtc::RtpReceiverInterface>& receiver) {
  if (_closed || !_onTrack || !track)
    return;
  TrackEvent e;
  e.track = _engine->wrap(track, _engine);
  // Attached before the handler is called, so that a volume set inside the handler already finds
  // the voice's SSRC.
  if (auto* ours = dynamic_cast<WebRtcTrack*>(e.track.get()))
    ours->attachReceiver(receiver);
  for (const auto& s : streams) {
    // Each event makes its own EngineStream, so two tracks of one remote stream arrive in
    // different objects with the same id; match streams by id, not by pointer.
    auto stream = std::make_shared<EngineStream>(fromStd(s->id()));
    for (const auto& a : s->GetAudioTracks())
      stream->addTrack(_engine->wrap(a, _engine));
    for (const auto& v : s->GetVideoTracks())
      stream->addTrack(_engine->wrap(v, _engine));
    // Makes sure that the stream contains the track of this event even if the native stream does
    // not list it; if it does, the repeat is ignored.
    stream->addTrack(e.track);
    e.streams.append(stream);
  }
  _onTrack(e);
}

}  // namespace

// Finds the live wrapper or makes one. `self` must be the shared pointer that owns this engine,
// since the wrapper stores it to keep the engine up.
TrackPtr WebRtcMediaStack::Engine::wrap(
    const rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>& track, const EnginePtr& self) {
  if (!track)
    return nullptr;
  // An entry whose wrapper has expired falls through and is overwritten below with the new one.
  if (const auto it = tracks.find(track.get()); it != tracks.end()) {
    if (TrackPtr known = it->second.lock())
      return known;
  }
  auto wrapped = std::make_shared<WebRtcTrack>(self, track);
  tracks[track.get()] = wrapped;
  return wrapped;
}

WebRtcMediaStack::Engine::Engine(const WebRtcOptions& opts) : options(opts) {
  // SSL set-up and the log level belong to the process, not to one engine, so a second engine
  // skips them.
  static std::once_flag once;
  std::call_once(once, [] {
    rtc::InitializeSSL();
    // The engine's own log goes to standard error for errors only: its
    // warnings are many and routine (codec set-up, blocking-call counts).
    rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
  });
  context = std::make_unique<QObject>();
  poster = std::make_shared<Poster>(context.get());
  // Stored before the audio device exists, so the synthetic tone starts with the asked loudness.
  levels->toneAmplitude.store(options.toneAmplitude);

  // Only the network thread gets a socket server, as it is the one that waits on sockets; the
  // others just run tasks.
  network = rtc::Thread::CreateWithSocketServer();
  worker = rtc::Thread::Create();
  signaling = rtc::Thread::Create();
  network->SetName("media-network", nullptr);
  worker->SetName("media-worker", nullptr);
  signaling->SetName("media-signaling", nullptr);
  video = rtc::Thread::Create();
  video->SetName("media-video", nullptr);
  if (!network->Start() || !worker->Start() || !signaling->Start() || !video->Start())
    throw MediaError(QStringLiteral("The media engine's threads could not start"));

  taskQueues = webrtc::CreateDefaultTaskQueueFactory();
  // The device module is made and used on the worker thread.
  audioDevice = worker->BlockingCall([this]() -> rtc::scoped_refptr<webrtc::AudioDeviceModule> {
    if (options.audioDevice == WebRtcOptions::AudioDevice::desktop) {
      desktopAudio = rtc::make_ref_counted<webrtc_impl::PulseAudioDevice>("Veyra");
      return desktopAudio;
    }
    // The device receives a bare pointer to the task queue factory, which therefore has to outlive
    // it. The shared levels are the link between this device and `playedLevel` and
    // `setToneAmplitude`.
    return webrtc_impl::createSyntheticAudioDevice(taskQueues.get(), options.toneHz, levels);
  });

  if (options.loopbackOnly) {
    // Made on the thread that uses them; the socket factory works on that thread's own socket
    // server.
    network->BlockingCall([this] {
      networkManager = std::make_unique<webrtc_impl::LoopbackNetworkManager>();
      socketFactory = std::make_unique<rtc::BasicPacketSocketFactory>(network->socketserver());
    });
  }

  // Video runs on libvpx (VP8, VP9) only. The built-in codec factories would
  // add H.264, decoded through FFmpeg, whose libraries (about eighty more
  // shared objects) the program would then load at every start.
  using VideoEncoders =
      webrtc::VideoEncoderFactoryTemplate<webrtc::LibvpxVp8EncoderTemplateAdapter,
                                          webrtc::LibvpxVp9EncoderTemplateAdapter>;
  using VideoDecoders =
      webrtc::VideoDecoderFactoryTemplate<webrtc::LibvpxVp8DecoderTemplateAdapter,
                                          webrtc::LibvpxVp9DecoderTemplateAdapter>;
  // The factory gets bare pointers to the three threads, so it must be dropped before they stop.
  // The null at the end leaves audio processing to the engine's built-in module, which carries out
  // the echo, noise and gain options of a microphone.
  factory = webrtc::CreatePeerConnectionFactory(
      network.get(), worker.get(), signaling.get(), audioDevice,
      webrtc::CreateBuiltinAudioEncoderFactory(), webrtc::CreateBuiltinAudioDecoderFactory(),
      std::make_unique<VideoEncoders>(), std::make_unique<VideoDecoders>(), mixer, nullptr);
  if (!factory)
    throw MediaError(QStringLiteral("The media engine could not start"));
  if (options.loopbackOnly) {
    // The engine leaves loopback interfaces out by default.
    webrtc::PeerConnectionFactoryInterface::Options factoryOptions;
    factoryOptions.network_ignore_mask = 0;
    factory->SetOptions(factoryOptions);
  }
}

WebRtcMediaStack::Engine::~Engine() {
  // Nothing more reaches the UI thread; what was on its way is dropped now,
  // while the threads its objects belong to still run.
  poster->close();
  // The connections that were closed last are still closing on the
  // signalling thread: they finish before anything they use goes.
  if (signaling)
    signaling->BlockingCall([] {});
  // Deleting the context discards the calls still queued for it. The promises inside them go
  // unfinished, and Qt then cancels their futures.
  context.reset();
  // A live wrapper holds the engine, so none can be left when this destructor runs.
  tracks.clear();
  if (video)
    video->Stop();
  // Every object of the engine goes before the threads it lives on.
  factory = nullptr;
  // The device module was made on the worker thread, so its last references are dropped there,
  // after the factory has let go of its own.
  if (worker)
    worker->BlockingCall([this] {
      desktopAudio = nullptr;
      audioDevice = nullptr;
    });
  if (network) {
    // Only now, as the port allocators of the connections pointed at both objects. The order is
    // the reverse of their creation.
    network->BlockingCall([this] {
      socketFactory.reset();
      networkManager.reset();
    });
  }
  // The signalling thread makes blocking calls to the worker and network threads, so it stops
  // first, while there is still someone to answer.
  if (signaling)
    signaling->Stop();
  if (worker)
    worker->Stop();
  if (network)
    network->Stop();
  // Last, because the synthetic audio device was given a pointer to this factory.
  taskQueues.reset();
}

// ------------------------------------------------------------- the stack

WebRtcMediaStack::WebRtcMediaStack(WebRtcOptions options)
    : _engine(std::make_shared<Engine>(options)) {}

// Gives up the stack's reference only. Peers, tracks and watches that are still held keep the
// engine running, and it is torn down when the last of them goes.
WebRtcMediaStack::~WebRtcMediaStack() = default;

PeerPtr WebRtcMediaStack::createPeerConnection(const MediaJson& configuration) {
  webrtc::PeerConnectionInterface::RTCConfiguration config;
  // `addTransceiver` needs Unified Plan; the engine does not offer transceivers under the older
  // semantics.
  config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  const auto servers = configuration.find("iceServers");
  if (servers != configuration.end() && servers->is_array()) {
    // Malformed entries are passed over, not reported. For example, {"urls": ["a", 5], "username":
    // "u"} becomes a server with the single URL "a" and the user name "u".
    for (const MediaJson& s : *servers) {
      if (!s.is_object())
        continue;
      webrtc::PeerConnectionInterface::IceServer server;
      const auto urls = s.find("urls");
      if (urls != s.end() && urls->is_string())
        server.urls.push_back(urls->get<std::string>());
      else if (urls != s.end() && urls->is_array()) {
        for (const MediaJson& u : *urls) {
          if (u.is_string())
            server.urls.push_back(u.get<std::string>());
        }
      }
      // The engine rejects the whole configuration when a server has no URL, so one such entry
      // would keep the connection from being made.
      if (server.urls.empty())
        continue;
      if (const auto u = s.find("username"); u != s.end() && u->is_string())
        server.username = u->get<std::string>();
      if (const auto c = s.find("credential"); c != s.end() && c->is_string())
        server.password = c->get<std::string>();
      config.servers.push_back(std::move(server));
    }
  }
  auto peer = std::make_shared<WebRtcPeer>(_engine);
  peer->open(config);
  return peer;
}

namespace {

// A new microphone track. Throws MediaError.
TrackPtr microphoneTrack(const EnginePtr& engine, const cricket::AudioOptions& options) {
  auto source = engine->factory->CreateAudioSource(options);
  if (!source)
    throw MediaError(QStringLiteral("The microphone could not be opened"));
  // A random id keeps the tracks apart when several microphones or calls meet in one session.
  auto track = engine->factory->CreateAudioTrack(
      toStd(QUuid::createUuid().toString(QUuid::WithoutBraces)), source.get());
  if (!track)
    throw MediaError(QStringLiteral("The microphone could not be opened"));
  return engine->wrap(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(track.get()), engine);
}

// The microphone an audio constraint names: "optional": [{"sourceId": …}],
// or "deviceId" as a text or {"exact": …}. Empty for the default.
std::string chosenSource(const MediaJson& audio) {
  // An entry under "optional" comes before "deviceId": {"optional": [{"sourceId": "a"}],
  // "deviceId": "b"} gives "a". Within the list the first entry with a text wins.
  if (!audio.is_object())
    return {};
  if (const auto optional = audio.find("optional");
      optional != audio.end() && optional->is_array()) {
    for (const MediaJson& entry : *optional) {
      if (const auto id = entry.find("sourceId");
          entry.is_object() && id != entry.end() && id->is_string())
        return id->get<std::string>();
    }
  }
  if (const auto id = audio.find("deviceId"); id != audio.end()) {
    if (id->is_string())
      return id->get<std::string>();
    if (const auto exact = id->find("exact");
        id->is_object() && exact != id->end() && exact->is_string())
      return exact->get<std::string>();
  }
  return {};
}

// Declared ahead because `getUserMedia` chooses the microphone with it and stands before its
// definition.
QString switchDevice(webrtc::AudioDeviceModule& adm, bool input, const std::string& id);

const QString kNoVideoTrackText = QStringLiteral("The video could not be started");

// Opens a video capture on the engine's video thread and makes its track
// on the UI thread. Stopping the track ends the capture.
QFuture<TrackPtr> openVideo(const EnginePtr& engine, std::function<webrtc_impl::Opened()> open,
                            bool screencast) {
  using SourcePtr = rtc::scoped_refptr<webrtc_impl::CapturedSource>;
  // Two steps: the video thread opens the capture and makes its source, then the UI thread makes
  // the track, as `wrap` may only run there.
  auto pending = std::make_shared<Pending<SourcePtr>>(engine->poster, kDroppedText);
  QFuture<SourcePtr> opened = pending->future();
  // The task holds the pending result but not the engine. If it held the last engine reference,
  // the engine's destructor would run on this thread and try to join it.
  engine->video->PostTask([pending, open = std::move(open), screencast] {
    webrtc_impl::Opened result = open();
    if (const QString* failure = std::get_if<QString>(&result)) {
      pending->fail(*failure);
      return;
    }
    pending->resolve(SourcePtr(rtc::make_ref_counted<webrtc_impl::CapturedSource>(
        std::move(std::get<std::unique_ptr<webrtc_impl::Capture>>(result)), screencast)));
  });
  return opened.then(
      engine->context.get(),
      [weak = std::weak_ptr<WebRtcMediaStack::Engine>(engine)](SourcePtr source) {
        const EnginePtr e = weak.lock();
        if (!e) {
          // Stopping by hand lets go of the camera or display at once and does not depend on when
          // the last reference to the source disappears. The failure branch below does the same.
          source->stop();
          throw MediaError(kDroppedText);
        }
        auto track = e->factory->CreateVideoTrack(
            toStd(QUuid::createUuid().toString(QUuid::WithoutBraces)), source.get());
        if (!track) {
          source->stop();
          throw MediaError(kNoVideoTrackText);
        }
        TrackPtr wrapped =
            e->wrap(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(track.get()), e);
        // The cast holds because `wrap` has just made this wrapper for a new native track. The
        // function captures the source alone; capturing the wrapper would make it keep itself
        // alive.
        std::static_pointer_cast<WebRtcTrack>(wrapped)->releaseOnStop([source] { source->stop(); });
        return wrapped;
      });
}

// Puts `track`, once it is there, into `stream`.
QFuture<StreamPtr> withTrack(const EnginePtr& engine, QFuture<TrackPtr> track,
                             std::shared_ptr<EngineStream> stream) {
  // If the track failed, this continuation is skipped and its error passes on to the returned
  // future.
  return track.then(engine->context.get(), [stream](TrackPtr t) {
    stream->addTrack(std::move(t));
    return StreamPtr(stream);
  });
}

}  // namespace

// Works in a chain: the constraints are checked at once, then the microphone is added, then the
// camera, all to one shared stream that is handed out when the last step is done. A failure at any
// step fails the result, and the stream goes with the tracks it already had.
QFuture<StreamPtr> WebRtcMediaStack::getUserMedia(const MediaJson& constraints) {
  const bool audio = wants(constraints, "audio");
  const bool video = wants(constraints, "video");
  if (!audio && !video)
    return failedFuture<StreamPtr>(QStringLiteral("Nothing to capture was asked for"));

  // The camera, checked before anything opens.
  std::function<webrtc_impl::Opened()> open;
  if (video) {
    // Parsed into a value now, because the capture opens later on the video thread, when the
    // caller's constraints may be gone.
    const webrtc_impl::VideoRequest request = webrtc_impl::cameraRequest(constraints.at("video"));
    if (_engine->options.videoDevice == WebRtcOptions::VideoDevice::synthetic) {
      // The synthetic camera keeps its own size; it follows the asked rate
      // within 15 … 30 frames a second.
      if (!request.deviceId.empty() && request.deviceId != webrtc_impl::kSyntheticCameraId)
        return failedFuture<StreamPtr>(QStringLiteral("The chosen camera was not found"));
      // A request for 60 frames gives 30, and one for 5 gives 15.
      const int rate = std::clamp(request.frameRate, 15, 30);
      open = [rate]() -> webrtc_impl::Opened {
        return webrtc_impl::createSyntheticCapture(640, 360, rate);
      };
    } else {
      open = [request] {
        return webrtc_impl::openCamera(request);
      };
    }
  }

  auto stream = std::make_shared<EngineStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  // Begins as a finished future, so a request for video alone can go through the same chain as one
  // with sound.
  QFuture<StreamPtr> withAudio = readyFuture(StreamPtr(stream));
  if (audio) {
    const MediaJson& a = constraints.at("audio");
    cricket::AudioOptions options;
    options.echo_cancellation = audioFlag(a, "echoCancellation");
    options.noise_suppression = audioFlag(a, "noiseSuppression");
    options.auto_gain_control = audioFlag(a, "autoGainControl");
    if (!_engine->desktopAudio) {
      // The synthetic device has one microphone.
      try {
        stream->addTrack(microphoneTrack(_engine, options));
      } catch (const MediaError& e) {
        return failedFuture<StreamPtr>(e.message());
      }
    } else {
      // The sound server is asked on the worker thread whether a microphone
      // can be opened, and the chosen one (when listed) is used from now on.
      auto pending = std::make_shared<Pending<QString>>(_engine->poster, kDroppedText);
      QFuture<QString> checked = pending->future();
      // Captures the device module and a copy of the chosen id, not the engine, for the same
      // reason as in `openVideo`: the engine must not end on one of its own threads.
      _engine->worker->PostTask([adm = _engine->desktopAudio, pending, source = chosenSource(a)] {
        const std::string failure = adm->microphoneFailure();
        // The chosen microphone when it is listed, else the desktop's
        // default (unless a microphone records already).
        if (failure.empty()) {
          // An empty text from `switchDevice` means success. An id that is not listed, or that
          // could not be switched to, counts as not chosen and leads to the default below.
          const bool chosen = !source.empty() && switchDevice(*adm, true, source).isEmpty();
          if (!chosen && !adm->Recording())
            (void)adm->SetRecordingDevice(webrtc::AudioDeviceModule::kDefaultDevice);
        }
        // A failure travels as an ordinary value, not through `fail`, and the continuation on the
        // UI thread turns it into the error.
        pending->resolve(QString::fromStdString(failure));
      });
      withAudio = checked.then(_engine->context.get(), [weak = std::weak_ptr<Engine>(_engine),
                                                        options, stream](const QString& failure) {
        // The request may outlast the stack; holding the engine weakly lets it end meanwhile, and
        // the caller then gets an error.
        const EnginePtr engine = weak.lock();
        if (!engine)
          throw MediaError(kDroppedText);
        if (!failure.isEmpty())
          throw MediaError(failure);
        stream->addTrack(microphoneTrack(engine, options));
        return StreamPtr(stream);
      });
    }
  }
  if (!video)
    return withAudio;
  // The camera opens once the microphone is there, so a refused microphone
  // leaves no capture running.
  return withAudio
      .then(_engine->context.get(),
            [weak = std::weak_ptr<Engine>(_engine), open = std::move(open), stream](StreamPtr) {
              const EnginePtr engine = weak.lock();
              if (!engine)
                throw MediaError(kDroppedText);
              // This gives a future inside a future. `unwrap` flattens it, so the caller sees one
              // result, and an error of either level reaches it.
              return withTrack(engine, openVideo(engine, open, false), stream);
            })
      .unwrap();
}

QFuture<StreamPtr> WebRtcMediaStack::getDisplayMedia(const MediaJson& constraints) {
  if (wants(constraints, "audio"))
    return failedFuture<StreamPtr>(QStringLiteral("Sharing the desktop's sound is not supported"));
  const auto video = constraints.find("video");
  // Without a "video" entry a null value is parsed, which leaves the request at its defaults.
  const webrtc_impl::VideoRequest request =
      webrtc_impl::displayRequest(video == constraints.end() ? MediaJson() : *video);
  auto stream = std::make_shared<EngineStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  // The true marks the source as a screencast, which the engine encodes differently from camera
  // pictures.
  return withTrack(_engine,
                   openVideo(
                       _engine, [request] { return webrtc_impl::openScreen(request); }, true),
                   stream);
}

QFuture<QList<ScreenSource>> WebRtcMediaStack::screenSources(QSize thumbnailSize) {
  auto pending = std::make_shared<Pending<QList<ScreenSource>>>(_engine->poster, kDroppedText);
  QFuture<QList<ScreenSource>> future = pending->future();
  _engine->video->PostTask([pending, thumbnailSize] {
    // An exception that left a posted task would end the program, so it is turned into a failed
    // future. The listing runs before `resolve` is entered, so the Pending is still unsettled when
    // `fail` is called.
    try {
      pending->resolve(webrtc_impl::listScreenSources(thumbnailSize));
    } catch (const MediaError& e) {
      pending->fail(e.message());
    }
  });
  return future;
}

// Keeps the signalling thread blocked until the returned handle is dropped. Calls that need that
// thread wait as well, so the holder must not make one before letting go. The handle has to go
// before the engine ends too, because the engine's destructor waits for the same thread.
std::shared_ptr<void> WebRtcMediaStack::holdSignalling() {
  auto gate = std::make_shared<std::promise<void>>();
  _engine->signaling->PostTask([held = gate->get_future().share()] { held.wait(); });
  // A shared pointer built from nullptr with a deleter still runs the deleter when its last copy
  // goes, and that is what opens the gate.
  return {nullptr, [gate](void*) {
            gate->set_value();
          }};
}

std::shared_ptr<VideoWatch> WebRtcMediaStack::watchVideo(const TrackPtr& track) {
  webrtc::MediaStreamTrackInterface* native = nativeOf(track);
  // The order matters: `native` is null when `track` is, so the kind is read only from a track
  // that exists. A track of another engine has already thrown in `nativeOf`.
  if (!native || track->kind() != TrackKind::video)
    return nullptr;
  class Watch final : public VideoWatch {
   public:
    Watch(EnginePtr engine, webrtc::VideoTrackInterface* track)
        : _engine(std::move(engine)),
          _counter(std::make_unique<webrtc_impl::FrameCounter>(
              rtc::scoped_refptr<webrtc::VideoTrackInterface>(track))) {}
    [[nodiscard]] int frames() const override { return _counter->frames(); }
    [[nodiscard]] QSize lastSize() const override { return _counter->lastSize(); }

   private:
    EnginePtr _engine;  // outlives the counter, which leaves the track on its threads
    std::unique_ptr<webrtc_impl::FrameCounter> _counter;
  };
  return std::make_shared<Watch>(_engine, static_cast<webrtc::VideoTrackInterface*>(native));
}

QFuture<QList<MediaDevice>> WebRtcMediaStack::enumerateDevices() {
  // The device module answers on the worker thread.
  Pending<QList<MediaDevice>> pending(_engine->poster, kDroppedText);
  QFuture<QList<MediaDevice>> future = pending.future();
  // Shared so that the task, whose captures are constant, can still settle it.
  auto shared = std::make_shared<Pending<QList<MediaDevice>>>(std::move(pending));
  const bool synthetic = _engine->options.videoDevice == WebRtcOptions::VideoDevice::synthetic;
  _engine->worker->PostTask(
      [adm = _engine->audioDevice, desktop = _engine->desktopAudio, shared, synthetic] {
        if (desktop) {
          // Asked first, because a missing sound server would otherwise look like a machine
          // without sound devices. The whole listing then fails, cameras included.
          if (const std::string failure = desktop->serverFailure(); !failure.empty()) {
            shared->fail(QString::fromStdString(failure));
            return;
          }
        }
        QList<MediaDevice> out;
        const auto list = [&](bool input) {
          const int count = input ? adm->RecordingDevices() : adm->PlayoutDevices();
          for (int i = 0; i < count; ++i) {
            // The module fills buffers of these fixed sizes; zeroing them keeps the texts
            // terminated even if nothing is written.
            char name[webrtc::kAdmMaxDeviceNameSize] = {};
            char guid[webrtc::kAdmMaxGuidSize] = {};
            const int rc = input ? adm->RecordingDeviceName(static_cast<uint16_t>(i), name, guid)
                                 : adm->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid);
            // A device can vanish between the count and this question; it is left out and the rest
            // is still listed.
            if (rc != 0)
              continue;
            // The guid becomes the device's id, the same text that `switchDevice` later compares
            // with.
            out.append({QString::fromUtf8(guid), QString::fromUtf8(name),
                        input ? QStringLiteral("audioinput") : QStringLiteral("audiooutput")});
          }
        };
        list(true);
        list(false);
        if (synthetic)
          out.append({QString::fromLatin1(webrtc_impl::kSyntheticCameraId),
                      QStringLiteral("Synthetic camera"), QStringLiteral("videoinput")});
        else
          out.append(webrtc_impl::listCameras());
        shared->resolve(out);
      });
  return future;
}

namespace {

// Switches the device module's input or output to the device with this id,
// restarting it when it ran. On the worker thread.
QString switchDevice(webrtc::AudioDeviceModule& adm, bool input, const std::string& id) {
  // Looks the device up by its id each time, because the positions in the list shift when devices
  // come and go. The first match ends the search.
  const int count = input ? adm.RecordingDevices() : adm.PlayoutDevices();
  for (int i = 0; i < count; ++i) {
    char name[webrtc::kAdmMaxDeviceNameSize] = {};
    char guid[webrtc::kAdmMaxGuidSize] = {};
    const auto index = static_cast<uint16_t>(i);
    if ((input ? adm.RecordingDeviceName(index, name, guid)
               : adm.PlayoutDeviceName(index, name, guid)) != 0 ||
        id != guid)
      continue;
    if (input) {
      // Read before the stop, which would make it false. The module accepts another device only
      // while it is not recording.
      const bool running = adm.Recording();
      adm.StopRecording();
      if (adm.SetRecordingDevice(index) != 0)
        return QStringLiteral("The microphone could not be chosen");
      // Initialising comes before starting, and the second call is skipped when the first fails. A
      // microphone that was idle is only chosen, and it opens when the engine next records.
      if (running && (adm.InitRecording() != 0 || adm.StartRecording() != 0))
        return QStringLiteral("The microphone could not be started");
    } else {
      const bool running = adm.Playing();
      adm.StopPlayout();
      if (adm.SetPlayoutDevice(index) != 0)
        return QStringLiteral("The speaker could not be chosen");
      if (running && (adm.InitPlayout() != 0 || adm.StartPlayout() != 0))
        return QStringLiteral("The speaker could not be started");
    }
    // An empty text stands for success; the callers test for it.
    return {};
  }
  return input ? QStringLiteral("No such microphone") : QStringLiteral("No such speaker");
}

}  // namespace

// The engine has one device module, so the choice affects the sound of all its connections, not of
// a single one.
QFuture<void> WebRtcMediaStack::selectAudioOutput(const QString& deviceId) {
  auto pending = std::make_shared<Pending<void>>(_engine->poster, kDroppedText);
  QFuture<void> future = pending->future();
  _engine->worker->PostTask([adm = _engine->audioDevice, pending, id = toStd(deviceId)] {
    const QString failure = switchDevice(*adm, false, id);
    if (failure.isEmpty())
      pending->resolve();
    else
      pending->fail(failure);
  });
  return future;
}

// Unlike `getUserMedia`, which falls back to the default microphone, this reports an unknown id as
// a failure and leaves the present device in place.
QFuture<void> WebRtcMediaStack::selectAudioInput(const QString& deviceId) {
  auto pending = std::make_shared<Pending<void>>(_engine->poster, kDroppedText);
  QFuture<void> future = pending->future();
  _engine->worker->PostTask([adm = _engine->audioDevice, pending, id = toStd(deviceId)] {
    const QString failure = switchDevice(*adm, true, id);
    if (failure.isEmpty())
      pending->resolve();
    else
      pending->fail(failure);
  });
  return future;
}

// A plain container without a native counterpart. Its id matters when it is passed to `addTrack`
// on a peer, which sends it along with the track.
StreamPtr WebRtcMediaStack::createLocalStream(const QString& id) {
  return std::make_shared<EngineStream>(id);
}

// Reads the shared value without waiting for the audio threads, so it can be called often.
double WebRtcMediaStack::playedLevel() const {
  return _engine->levels->playedPeak.load();
}

// The device shares this value, so the change needs neither a restart nor a hop to the worker
// thread.
void WebRtcMediaStack::setToneAmplitude(double amplitude) {
  _engine->levels->toneAmplitude.store(amplitude);
}

}  // namespace vel::app
