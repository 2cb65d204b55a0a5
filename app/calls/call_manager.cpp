#include "app/calls/call_manager.hpp"

#include <QVariantMap>
#include <algorithm>
#include <utility>

#include "app/calls/devices.hpp"
#include "app/settings.hpp"
#include "app/state/future.hpp"
#include "app/state/records.hpp"

namespace vel::app {

namespace {

constexpr int kKnownCallsKept = 64;

const QString kAudioInput = QStringLiteral("audioinput");
const QString kAudioOutput = QStringLiteral("audiooutput");

// Runs `f` on the UI thread once `future` is done, with `owner` alive.
template <class T, class F>
auto after(QObject* owner, QFuture<T> future, F f) {
  return future.then(uiContext(), guarded(owner, std::move(f)));
}

// The future's failure is swallowed.
void ignoreFailure(QObject* owner, QFuture<void> future) {
  (void)future.onFailed(uiContext(), guarded(owner, [] {}));
}

CallSignal kind(const QString& t) {
  CallSignal s;
  s.t = t;
  return s;
}

bool isMediaKind(const QString& t) {
  namespace k = signal_kind;
  return t == k::offer || t == k::answer || t == k::ice || t == k::state;
}

QVariant optionalText(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant();
}

std::optional<QString> textFrom(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  const QString text = value.toString();
  if (text.isEmpty())
    return std::nullopt;
  return text;
}

void stopAll(const StreamPtr& stream) {
  if (!stream)
    return;
  for (const TrackPtr& t : stream->tracks())
    t->stop();
}

// The stream's first track of `kind`, or nullptr (also for no stream).
TrackPtr firstTrack(const StreamPtr& stream, TrackKind kind) {
  if (!stream)
    return nullptr;
  for (const TrackPtr& t : stream->tracks()) {
    if (t->kind() == kind)
      return t;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CallPeer

void CallPeer::addIce(const IceCandidate& candidate) {
  if (remoteDescriptionSet && connection)
    (void)connection->addIceCandidate(candidate).onFailed([] {});
  else
    pendingIce.append(candidate);
}

void CallPeer::flushIce() {
  remoteDescriptionSet = true;
  const QList<IceCandidate> queued = std::exchange(pendingIce, {});
  if (!connection)
    return;
  for (const IceCandidate& c : queued)
    (void)connection->addIceCandidate(c).onFailed([] {});
}

void CallPeer::close() {
  if (connection) {
    try {
      connection->close();
    } catch (...) {
      // Closing never fails the call.
    }
  }
  connection.reset();
  videoStream.reset();
  audioStream.reset();
  audioTrack.reset();
  videoSender.reset();
  connected = false;
}

// ------------------------------------------------------------ construction

CallManager::CallManager(CallServices services, QObject* parent)
    : QObject(parent),
      _services([&] {
        if (!services.media)
          services.media = std::make_shared<NoMediaStack>();
        if (!services.ringPlayer)
          services.ringPlayer = std::make_shared<SilentRingPlayer>();
        if (!services.clock)
          services.clock = SystemClock::shared();
        return std::move(services);
      }()),
      _settings(*_services.settings),
      _host(*_services.host),
      _media(*_services.media),
      _player(*_services.ringPlayer),
      _clock(*_services.clock),
      _sid(randomId()) {}

CallManager::~CallManager() {
  _disposed = true;
  _ringTimer.reset();
  _incomingTimer.reset();
  _connectTimer.reset();
  _checkInTimer.reset();
  _levelTimer.reset();
  _previewTimer.reset();
  if (_call) {
    for (auto& [user, peer] : _call->peers)
      peer->close();
  }
  stopAll(_localStream);
}

void CallManager::_changed() {
  Q_EMIT changed();
}

std::optional<UiVoiceRoom> CallManager::room(qint64 channel) const {
  const auto it = _rooms.constFind(channel);
  if (it == _rooms.constEnd())
    return std::nullopt;
  return *it;
}

bool CallManager::micRing() const {
  return vel::app::micRingOn(_micLevel);
}

// ----------------------------------------------------------------- sending

QFuture<void> CallManager::_send(qint64 to, std::optional<QString> toSid, CallSignal signal) {
  if (_call)
    signal.call = _call->id;
  if (toSid)
    signal.toSid = std::move(toSid);
  return _sendRaw(to, _call ? _call->room : std::nullopt, std::move(signal));
}

QFuture<void> CallManager::_sendRaw(qint64 to, std::optional<qint64> room, CallSignal signal) {
  signal.sid = _sid;
  try {
    return _host.sendCallSignal(to, room, signal.encode());
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
}

void CallManager::_sendQuietly(qint64 to, std::optional<QString> toSid, CallSignal signal) {
  ignoreFailure(this, _send(to, std::move(toSid), std::move(signal)));
}

// ------------------------------------------------------------------ ending

void CallManager::_end(std::optional<QString> reason) {
  _ringTimer.reset();
  _checkInTimer.reset();
  _connectTimer.reset();
  if (const CallPtr call = std::exchange(_call, nullptr)) {
    for (auto& [user, peer] : call->peers)
      peer->close();
    call->peers.clear();
  }
  if (_cameraTrack)
    _cameraTrack->stop();
  if (_screenTrack)
    _screenTrack->stop();
  _cameraTrack.reset();
  _screenTrack.reset();
  stopAll(_localStream);
  _localStream.reset();
  _previewStream.reset();
  _endReason = std::move(reason);
  _changed();
}

QFuture<void> CallManager::hangUp() {
  if (!_call)
    return doneFuture();
  QFuture<void> left = doneFuture();
  if (_call->dmPeer) {
    _sendQuietly(*_call->dmPeer, _call->remoteSid, kind(signal_kind::end));
  } else {
    try {
      left = _host.voiceLeave().onFailed(uiContext(), guarded(this, [] {}));
    } catch (...) {
      // Leaving never fails.
    }
  }
  _end();
  return left;
}

void CallManager::dispose() {
  if (_disposed)
    return;
  (void)hangUp();
  _stopRinging();
  _incoming.reset();
  _incomingTimer.reset();
  _levelTimer.reset();
  _disposed = true;
}

// ------------------------------------------------------------ direct calls

void CallManager::_rememberCall(const QString& id) {
  if (id.isEmpty() || _knownCalls.contains(id))
    return;
  _knownCalls.append(id);
  while (_knownCalls.size() > kKnownCallsKept)
    _knownCalls.removeFirst();
}

void CallManager::_startConnectTimer(const CallPtr& call) {
  const std::weak_ptr<ActiveCall> weak = call;
  _connectTimer = _clock.after(kConnectMs, [this, weak] {
    const CallPtr c = weak.lock();
    if (!c || _call != c || c->stage != CallStage::connecting || !c->dmPeer)
      return;
    _sendQuietly(*c->dmPeer, c->remoteSid, kind(signal_kind::end));
    _end(QStringLiteral("The call couldn't connect"));
  });
}

QFuture<void> CallManager::startCall(qint64 user, bool video) {
  auto call = std::make_shared<ActiveCall>();
  call->id = randomId();
  call->dmPeer = user;
  call->outgoing = true;
  call->stage = CallStage::ringing;
  QFuture<void> placed = after(this, hangUp(), [this, call, user, video] {
                           _call = call;
                           _rememberCall(call->id);
                           _endReason.reset();
                           _changed();
                           return after(this, _openMedia(call, video),
                                        [this, call, user, video] {
                                          if (_call != call)
                                            return doneFuture();
                                          CallSignal ring = kind(signal_kind::ring);
                                          ring.video = video;
                                          return _send(user, std::nullopt, ring);
                                        })
                               .unwrap();
                         }).unwrap();
  return after(this, placed, [this, call, user](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (_call == call)
        _end(failureText(failure));
      std::rethrow_exception(failure);
    }
    if (_call != call)
      return;
    const std::weak_ptr<ActiveCall> weak = call;
    _ringTimer = _clock.after(kRingMs, [this, weak, user] {
      const CallPtr c = weak.lock();
      if (!c || _call != c || c->stage != CallStage::ringing)
        return;
      _sendQuietly(user, std::nullopt, kind(signal_kind::end));
      _end(QStringLiteral("No answer"));
    });
  });
}

void CallManager::_clearIncoming() {
  _stopRinging();
  _incoming.reset();
  _incomingTimer.reset();
}

QFuture<void> CallManager::accept(bool video) {
  if (!_incoming || _incoming->room)
    return doneFuture();
  const IncomingCall ringing = *_incoming;
  _clearIncoming();
  _changed();
  auto call = std::make_shared<ActiveCall>();
  call->id = ringing.call;
  call->dmPeer = ringing.from;
  call->outgoing = false;
  call->stage = CallStage::connecting;
  if (!ringing.sid.isEmpty())
    call->remoteSid = ringing.sid;
  QFuture<void> answered =
      after(this, hangUp(), [this, call, ringing, video] {
        _call = call;
        _endReason.reset();
        _startConnectTimer(call);
        _changed();
        return after(this, _openMedia(call, video),
                     [this, call, ringing] {
                       if (_call != call)
                         return doneFuture();
                       return _send(ringing.from, ringing.sid, kind(signal_kind::accept));
                     })
            .unwrap();
      }).unwrap();
  // A failure ends the call; the ring is over either way, so it is not
  // passed on.
  return after(this, answered, [this, call](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      if (_call == call)
        _end(failureText(std::current_exception()));
    }
  });
}

void CallManager::decline() {
  if (!_incoming || _incoming->room)
    return;
  const IncomingCall ringing = *_incoming;
  _clearIncoming();
  _changed();
  CallSignal s = kind(signal_kind::decline);
  s.call = ringing.call;
  s.toSid = ringing.sid;
  ignoreFailure(this, _sendRaw(ringing.from, std::nullopt, s));
}

void CallManager::dismissIncoming() {
  if (!_incoming)
    return;
  _clearIncoming();
  _changed();
}

QFuture<void> CallManager::joinIncomingRoom(bool video) {
  if (!_incoming || !_incoming->room)
    return doneFuture();
  const qint64 channel = *_incoming->room;
  _clearIncoming();
  _changed();
  return joinRoom(channel, video);
}

void CallManager::_onRing(qint64 from, const CallSignal& s) {
  // A ring from a blocked person, from this user, without a call id, or
  // for a call this device already knows (delivered again) is left alone;
  // answering the last one "busy" would end the caller's call.
  if (from == _host.myId() || _host.isBlocked(from) || s.call.isEmpty() ||
      _knownCalls.contains(s.call))
    return;
  _rememberCall(s.call);
  if (_call || _incoming) {
    CallSignal busy = kind(signal_kind::busy);
    busy.call = s.call;
    busy.toSid = s.sid;
    ignoreFailure(this, _sendRaw(from, std::nullopt, busy));
    return;
  }
  IncomingCall ringing;
  ringing.from = from;
  ringing.call = s.call;
  ringing.sid = s.sid;
  ringing.video = s.video;
  _incoming = ringing;
  _startRinging(s.video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming call"),
                s.video);
  const QString id = s.call;
  _incomingTimer = _clock.after(kRingMs, [this, id] {
    if (!_incoming || _incoming->call != id)
      return;
    _clearIncoming();
    _changed();
  });
  _changed();
}

QFuture<void> CallManager::onSignal(qint64 from, qint64 channel, const QString& body) {
  if (_disposed)
    return doneFuture();
  const std::optional<CallSignal> decoded = CallSignal::decode(body);
  if (!decoded || !decoded->addressedTo(_sid))
    return doneFuture();
  const CallSignal& s = *decoded;
  namespace k = signal_kind;

  if (channel >= 1) {
    if (_call && _call->room == channel && _call->id == s.call && isMediaKind(s.t))
      return _handleMedia(_call, from, s);
    return doneFuture();
  }

  if (s.t == k::ring) {
    _onRing(from, s);
    return doneFuture();
  }
  if ((s.t == k::taken || s.t == k::end) && _incoming && !_incoming->room &&
      _incoming->call == s.call && _incoming->from == from) {
    _clearIncoming();
    _changed();
    return doneFuture();
  }
  const bool ours = _call && _call->dmPeer == from && _call->id == s.call;
  if (!ours)
    return doneFuture();
  const CallPtr call = _call;
  if (s.t == k::accept) {
    if (!call->outgoing || call->stage != CallStage::ringing)
      return doneFuture();
    _ringTimer.reset();
    call->remoteSid = s.sid;
    call->stage = CallStage::connecting;
    _startConnectTimer(call);
    _changed();
    CallSignal taken = kind(k::taken);
    taken.call = call->id;
    taken.by = s.sid;
    ignoreFailure(this, _sendRaw(from, std::nullopt, taken));
    PeerHandle peer;
    try {
      peer = _peer(call, from);
    } catch (...) {
      _mediaFailed(call, std::current_exception());
      return doneFuture();
    }
    peer->sid = s.sid;
    return _offer(call, peer);
  }
  if (s.t == k::taken) {
    // Another device of this user answered first: this one drops the call
    // instead of waiting on with its microphone open.
    if (!call->outgoing && s.by != _sid)
      _end(QStringLiteral("Answered on another device"));
    return doneFuture();
  }
  if (s.t == k::decline) {
    _end(QStringLiteral("Call declined"));
    return doneFuture();
  }
  if (s.t == k::busy) {
    _end(_host.handleOf(from) + QStringLiteral(" is on another call"));
    return doneFuture();
  }
  if (s.t == k::end) {
    _end(QStringLiteral("Call ended"));
    return doneFuture();
  }
  if (isMediaKind(s.t))
    return _handleMedia(call, from, s);
  return doneFuture();
}

// ------------------------------------------------------------- voice rooms

QFuture<void> CallManager::joinRoom(qint64 channel, bool video) {
  if (_call && _call->room == channel)
    return doneFuture();
  auto call = std::make_shared<ActiveCall>();
  call->id = roomCallId(channel);
  call->room = channel;
  call->outgoing = true;
  call->stage = CallStage::live;
  QFuture<void> joined = after(this, hangUp(), [this, call, video] {
                           call->startedAtMs = _clock.nowMs();
                           _call = call;
                           _endReason.reset();
                           _changed();
                           return after(this, _openMedia(call, video),
                                        [this, call] {
                                          if (_call != call)
                                            return doneFuture();
                                          return _checkIn();
                                        })
                               .unwrap();
                         }).unwrap();
  return after(this, joined, [this, call](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (_call == call)
        _end(failureText(failure));
      std::rethrow_exception(failure);
    }
    if (_call != call)
      return;
    _checkInTimer = _clock.every(kCheckInMs, [this] { ignoreFailure(this, _checkIn()); });
  });
}

QFuture<void> CallManager::_checkIn() {
  if (!_call || !_call->room)
    return doneFuture();
  try {
    return _host.voiceJoin(*_call->room, _muted, _sendingVideo());
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
}

void CallManager::onRoom(const UiVoiceRoom& room) {
  std::optional<UiVoiceRoom> previous;
  if (const auto it = _rooms.constFind(room.channel); it != _rooms.constEnd())
    previous = *it;
  if (room.members.isEmpty()) {
    _rooms.remove(room.channel);
    // The ring for a group call stops when its room empties.
    if (_incoming && _incoming->room == room.channel)
      _clearIncoming();
  } else {
    _rooms.insert(room.channel, room);
    _maybeRingGroup(previous, room);
  }
  if (_call && _call->room == room.channel)
    _syncRoom(_call, room);
  Q_EMIT roomChanged(room.channel);
  _changed();
}

void CallManager::_maybeRingGroup(const std::optional<UiVoiceRoom>& previous,
                                  const UiVoiceRoom& now) {
  if ((previous && !previous->members.isEmpty()) || _call || _incoming || now.members.isEmpty())
    return;
  const qint64 me = _host.myId();
  if (std::any_of(now.members.begin(), now.members.end(),
                  [me](const UiVoiceMember& m) { return m.user == me; }))
    return;
  const std::optional<QString> group = _host.groupNameOf(now.channel);
  const qint64 first = now.members.front().user;
  if (!group || _host.isBlocked(first))
    return;
  IncomingCall ringing;
  ringing.from = first;
  ringing.call = roomCallId(now.channel);
  ringing.room = now.channel;
  ringing.name = group;
  _incoming = ringing;
  _startRinging(_host.handleOf(first) + QStringLiteral(" started a call in ") + *group, false);
  const QString id = ringing.call;
  _incomingTimer = _clock.after(kRingMs, [this, id] {
    if (!_incoming || _incoming->call != id)
      return;
    _clearIncoming();
    _changed();
  });
}

// ------------------------------------------------------------------- media

QFuture<void> CallManager::_openMedia(const CallPtr& call, bool video) {
  _watchLevels();
  _muted = false;
  _refreshIceServers();
  MediaJson audio = {
      {"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}};
  if (const std::optional<QString> mic = micDevice())
    audio["optional"] = MediaJson::array({{{"sourceId", mic->toStdString()}}});
  const MediaJson constraints = {{"audio", audio}, {"video", false}};
  QFuture<StreamPtr> opened;
  try {
    opened = _media.getUserMedia(constraints);
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
  return after(this, opened,
               [this, call, video](const StreamPtr& stream) {
                 if (_call != call) {
                   // The call ended while the microphone opened.
                   stopAll(stream);
                   return doneFuture();
                 }
                 _localStream = stream;
                 _applyOutput();
                 if (!video)
                   return doneFuture();
                 // A camera that cannot start leaves the call without video.
                 return toggleCamera().onFailed(uiContext(), guarded(this, [] {}));
               })
      .unwrap();
}

void CallManager::_refreshIceServers() {
  if (_iceFetchedMs && _clock.nowMs() - *_iceFetchedMs < kIceCacheMs)
    return;
  QFuture<QList<UiIceServer>> fetched;
  try {
    fetched = _host.iceServers();
  } catch (...) {
    return;
  }
  // A failure keeps the old list and stores no time, so the next call asks
  // again.
  (void)after(this, fetched, [this](const QList<UiIceServer>& servers) {
    _iceServers = servers;
    _iceFetchedMs = _clock.nowMs();
  }).onFailed(uiContext(), guarded(this, [] {}));
}

MediaJson CallManager::_peerConfiguration() const {
  MediaJson servers = MediaJson::array();
  for (const UiIceServer& s : _iceServers) {
    MediaJson entry = MediaJson::object();
    MediaJson urls = MediaJson::array();
    for (const QString& u : s.urls)
      urls.push_back(u.toStdString());
    entry["urls"] = urls;
    if (!s.username.isEmpty())
      entry["username"] = s.username.toStdString();
    if (!s.credential.isEmpty())
      entry["credential"] = s.credential.toStdString();
    servers.push_back(entry);
  }
  return {{"iceServers", servers}, {"sdpSemantics", "unified-plan"}};
}

TrackPtr CallManager::_micTrack() const {
  return firstTrack(_localStream, TrackKind::audio);
}

CallManager::PeerHandle CallManager::_peer(const CallPtr& call, qint64 user) {
  if (const auto it = call->peers.find(user); it != call->peers.end()) {
    it->second->close();
    call->peers.erase(it);
  }
  auto peer = std::make_shared<CallPeer>();
  peer->user = user;
  peer->connection = _media.createPeerConnection(_peerConfiguration());
  call->peers[user] = peer;

  const std::weak_ptr<ActiveCall> weakCall = call;
  const std::weak_ptr<CallPeer> weakPeer = peer;
  peer->connection->onIceCandidate([this, weakPeer, user](const IceCandidate& c) {
    const PeerHandle p = weakPeer.lock();
    if (!p || !p->connection || c.candidate.isEmpty())
      return;
    CallSignal ice = kind(signal_kind::ice);
    ice.c = c.candidate;
    ice.m = c.sdpMid;
    ice.i = c.sdpMLineIndex;
    _sendQuietly(user, p->sid, ice);
  });
  peer->connection->onTrack([this, weakPeer, user](const TrackEvent& e) {
    const PeerHandle p = weakPeer.lock();
    if (!p || !e.track)
      return;
    if (e.track->kind() == TrackKind::video) {
      StreamPtr stream;
      for (const StreamPtr& s : e.streams) {
        const QList<TrackPtr> tracks = s->tracks();
        if (std::find(tracks.begin(), tracks.end(), e.track) != tracks.end()) {
          stream = s;
          break;
        }
      }
      if (!stream) {
        stream = _media.createLocalStream(QStringLiteral("remote-video-") + QString::number(user));
        stream->addTrack(e.track);
      }
      p->videoStream = stream;
    } else {
      if (!p->audioStream && !e.streams.isEmpty())
        p->audioStream = e.streams.front();
      p->audioTrack = e.track;
      _applyVolume(p);
    }
    _changed();
  });
  peer->connection->onConnectionState([this, weakCall, weakPeer](PeerState state) {
    const PeerHandle p = weakPeer.lock();
    const CallPtr c = weakCall.lock();
    if (!p)
      return;
    switch (state) {
      case PeerState::failed:
        p->connected = false;
        if (c && _call == c && c->dmPeer) {
          _end(QStringLiteral("The call couldn't connect"));
          return;
        }
        break;
      case PeerState::disconnected:
        p->connected = false;
        break;
      case PeerState::connected:
        p->connected = true;
        _tellState(p);
        if (c && _call == c)
          _goLive(c);
        break;
      default:
        return;
    }
    _changed();
  });
  return peer;
}

void CallManager::_goLive(const CallPtr& call) {
  if (call->stage != CallStage::live)
    call->stage = CallStage::live;
  if (!call->startedAtMs)
    call->startedAtMs = _clock.nowMs();
  _connectTimer.reset();
}

void CallManager::_mediaFailed(const CallPtr& call, std::exception_ptr failure) {
  // A broken connection ends a direct call with the engine's text; a room
  // call goes on without that person.
  if (_call == call && call->dmPeer)
    _end(failureText(std::move(failure)));
}

QFuture<void> CallManager::_offer(const CallPtr& call, const PeerHandle& peer) {
  const PeerPtr pc = peer->connection;
  if (!pc)
    return doneFuture();
  QFuture<SessionDescription> offered;
  try {
    if (const TrackPtr mic = _micTrack())
      pc->addTrack(mic, {_localStream});
    const TransceiverPtr video =
        pc->addTransceiver(TrackKind::video, Direction::sendRecv,
                           _localStream ? QStringList{_localStream->id()} : QStringList{});
    peer->videoSender = video->sender();
    if (const TrackPtr local = _screenTrack ? _screenTrack : _cameraTrack)
      (void)peer->videoSender->replaceTrack(local).onFailed([] {});
    peer->offering = true;
    offered = pc->createOffer();
  } catch (...) {
    _mediaFailed(call, std::current_exception());
    return doneFuture();
  }
  const std::weak_ptr<CallPeer> weakPeer = peer;
  QFuture<void> sent =
      after(this, offered,
            [this, pc](const SessionDescription& offer) {
              return after(this, pc->setLocalDescription(offer), [offer] { return offer; });
            })
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [this, call, weakPeer](const SessionDescription& offer) {
                                       const PeerHandle p = weakPeer.lock();
                                       if (!p || _call != call)
                                         return doneFuture();
                                       CallSignal s = kind(signal_kind::offer);
                                       s.sdp = offer.sdp;
                                       return after(this, _send(p->user, p->sid, s),
                                                    [this, weakPeer] {
                                                      if (const PeerHandle q = weakPeer.lock())
                                                        _tellState(q);
                                                    });
                                     }))
          .unwrap();
  return after(this, sent, [this, call](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      _mediaFailed(call, std::current_exception());
    }
  });
}

QFuture<void> CallManager::_handleMedia(const CallPtr& call, qint64 from, const CallSignal& s) {
  namespace k = signal_kind;
  // In a direct call only the device that rang or answered is listened to.
  if (call->dmPeer && call->remoteSid && s.sid != *call->remoteSid)
    return doneFuture();
  const auto found = call->peers.find(from);
  PeerHandle existing = found == call->peers.end() ? nullptr : found->second;

  if (s.t == k::offer) {
    if (call->room) {
      // Only people the room lists may connect: holding the channel's key
      // alone must not let anyone listen in unseen.
      const auto it = _rooms.constFind(*call->room);
      if (it == _rooms.constEnd() ||
          std::none_of(it->members.begin(), it->members.end(),
                       [from](const UiVoiceMember& m) { return m.user == from; }))
        return doneFuture();
    }
    if (existing && existing->offering) {
      // Both sides offered: the offer of the greater user id wins.
      if (from < _host.myId())
        return doneFuture();
      // This side lost: its offering connection goes, and a fresh one
      // answers the winner's offer.
      const std::optional<QString> sid = existing->sid;
      try {
        existing = _peer(call, from);
      } catch (...) {
        _mediaFailed(call, std::current_exception());
        return doneFuture();
      }
      existing->sid = sid;
    }
    if (!existing) {
      try {
        existing = _peer(call, from);
      } catch (...) {
        _mediaFailed(call, std::current_exception());
        return doneFuture();
      }
    }
    if (!existing->sid)
      existing->sid = s.sid;
    return _applyOffer(call, existing, s);
  }
  if (s.t == k::answer) {
    if (!existing || !existing->connection)
      return doneFuture();
    existing->offering = false;
    if (!existing->sid)
      existing->sid = s.sid;
    const std::weak_ptr<CallPeer> weakPeer = existing;
    QFuture<void> applied;
    try {
      applied = existing->connection->setRemoteDescription({QStringLiteral("answer"), s.sdp});
    } catch (...) {
      _mediaFailed(call, std::current_exception());
      return doneFuture();
    }
    return after(this, applied, [this, call, weakPeer](QFuture<void> done) {
      try {
        done.waitForFinished();
      } catch (...) {
        _mediaFailed(call, std::current_exception());
        return;
      }
      if (const PeerHandle p = weakPeer.lock())
        p->flushIce();
    });
  }
  if (s.t == k::ice) {
    if (existing)
      existing->addIce(IceCandidate{s.c, s.m, s.i});
    return doneFuture();
  }
  if (s.t == k::state) {
    if (existing) {
      existing->video = s.video;
      existing->muted = s.muted;
      _changed();
    }
    return doneFuture();
  }
  return doneFuture();
}

QFuture<void> CallManager::_applyOffer(const CallPtr& call, const PeerHandle& peer,
                                       const CallSignal& s) {
  const PeerPtr pc = peer->connection;
  const std::weak_ptr<CallPeer> weakPeer = peer;
  QFuture<void> remote;
  try {
    remote = pc->setRemoteDescription({QStringLiteral("offer"), s.sdp});
  } catch (...) {
    _mediaFailed(call, std::current_exception());
    return doneFuture();
  }
  QFuture<void> answered =
      after(this, remote,
            [this, pc, weakPeer] {
              const PeerHandle p = weakPeer.lock();
              if (!p || p->connection != pc)
                return readyFuture(SessionDescription{});
              _attachLocal(p);
              p->flushIce();
              return after(this, pc->createAnswer(),
                           [this, pc](const SessionDescription& answer) {
                             return after(this, pc->setLocalDescription(answer),
                                          [answer] { return answer; });
                           })
                  .unwrap();
            })
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [this, call, weakPeer, pc](const SessionDescription& answer) {
                                       const PeerHandle p = weakPeer.lock();
                                       if (!p || p->connection != pc || _call != call)
                                         return doneFuture();
                                       CallSignal a = kind(signal_kind::answer);
                                       a.sdp = answer.sdp;
                                       return after(this, _send(p->user, p->sid, a),
                                                    [this, call, weakPeer] {
                                                      if (const PeerHandle q = weakPeer.lock())
                                                        _tellState(q);
                                                      if (_call == call) {
                                                        _goLive(call);
                                                        _changed();
                                                      }
                                                    });
                                     }))
          .unwrap();
  return after(this, answered, [this, call](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      _mediaFailed(call, std::current_exception());
    }
  });
}

void CallManager::_attachLocal(const PeerHandle& peer) {
  const PeerPtr pc = peer->connection;
  const TrackPtr mic = _micTrack();
  const QStringList streams = _localStream ? QStringList{_localStream->id()} : QStringList{};
  bool audioAdded = false;
  if (mic) {
    try {
      pc->addTrack(mic, {_localStream});
      audioAdded = true;
    } catch (...) {
    }
  }
  const TrackPtr video = _screenTrack ? _screenTrack : _cameraTrack;
  bool videoAdded = false;
  if (video) {
    try {
      pc->addTrack(video, {_localStream});
      videoAdded = true;
    } catch (...) {
    }
  }
  for (const TransceiverPtr& t : pc->transceivers()) {
    const auto receiver = t->receiver();
    const TrackPtr remote = receiver ? receiver->track() : nullptr;
    if (!remote)
      continue;
    const auto sender = t->sender();
    if (remote->kind() == TrackKind::audio) {
      if (audioAdded || !sender)
        continue;
      (void)sender->replaceTrack(mic).onFailed([] {});
      try {
        sender->setStreams(streams);
      } catch (...) {
      }
      t->setDirection(Direction::sendRecv);
    } else {
      peer->videoSender = sender;
      if (!videoAdded && sender) {
        (void)sender->replaceTrack(video).onFailed([] {});
        try {
          sender->setStreams(streams);
        } catch (...) {
        }
      }
      t->setDirection(Direction::sendRecv);
    }
  }
}

void CallManager::_syncRoom(const CallPtr& call, const UiVoiceRoom& room) {
  QHash<qint64, const UiVoiceMember*> present;
  for (const UiVoiceMember& m : room.members)
    present.insert(m.user, &m);
  for (auto it = call->peers.begin(); it != call->peers.end();) {
    if (!present.contains(it->first)) {
      it->second->close();
      it = call->peers.erase(it);
    } else {
      const UiVoiceMember* m = present.value(it->first);
      it->second->video = m->video;
      it->second->muted = m->muted;
      ++it;
    }
  }
  const qint64 me = _host.myId();
  const auto mine = std::find_if(room.members.begin(), room.members.end(),
                                 [me](const UiVoiceMember& m) { return m.user == me; });
  if (mine == room.members.end() || !_localStream)
    return;
  // Each member listed before this user gets an offer from here; those
  // after it offer to this device.
  for (auto it = room.members.begin(); it != mine; ++it) {
    if (call->peers.count(it->user) != 0)
      continue;
    PeerHandle peer;
    try {
      peer = _peer(call, it->user);
    } catch (...) {
      continue;
    }
    peer->video = it->video;
    peer->muted = it->muted;
    (void)_offer(call, peer);
  }
}

void CallManager::toggleMute() {
  _muted = !_muted;
  if (_localStream) {
    for (const TrackPtr& t : _localStream->tracks())
      t->setEnabled(!_muted);
  }
  _changed();
  _shareState();
}

QFuture<void> CallManager::toggleCamera() {
  if (_cameraTrack) {
    _cameraTrack->stop();
    _cameraTrack.reset();
    _useVideo(nullptr);
    _changed();
    _shareState();
    return doneFuture();
  }
  const MediaJson constraints = {
      {"audio", false},
      {"video", {{"facingMode", "user"}, {"width", 1280}, {"height", 720}, {"frameRate", 24}}}};
  QFuture<StreamPtr> opened;
  try {
    opened = _media.getUserMedia(constraints);
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
  const CallPtr call = _call;
  return after(this, opened, [this, call](const StreamPtr& stream) {
    const TrackPtr camera = firstTrack(stream, TrackKind::video);
    if (_call != call || !call || !camera) {
      stopAll(stream);
      if (!camera)
        throw MediaError(QStringLiteral("The camera gave no picture"));
      return;
    }
    _cameraTrack = camera;
    if (_screenTrack)
      _stopScreen();
    _useVideo(_cameraTrack);
    _changed();
    _shareState();
  });
}

QFuture<void> CallManager::toggleScreen(const std::optional<QString>& source) {
  if (_screenTrack) {
    _stopScreen();
    _useVideo(_cameraTrack);
    _changed();
    _shareState();
    return doneFuture();
  }
  if (!source)
    return doneFuture();
  const MediaJson constraints = {
      {"audio", false},
      {"video",
       {{"deviceId", {{"exact", source->toStdString()}}}, {"mandatory", {{"frameRate", 15.0}}}}}};
  QFuture<StreamPtr> opened;
  try {
    opened = _media.getDisplayMedia(constraints);
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
  const CallPtr call = _call;
  return after(this, opened, [this, call](const StreamPtr& stream) {
    const TrackPtr screen = firstTrack(stream, TrackKind::video);
    if (_call != call || !call || !screen) {
      stopAll(stream);
      return;
    }
    _screenTrack = screen;
    _useVideo(_screenTrack);
    _changed();
    _shareState();
  });
}

void CallManager::_stopScreen() {
  if (_screenTrack)
    _screenTrack->stop();
  _screenTrack.reset();
}

void CallManager::_useVideo(const TrackPtr& track) {
  if (track) {
    _previewStream = _media.createLocalStream(QStringLiteral("local-video"));
    _previewStream->addTrack(track);
  } else {
    _previewStream.reset();
  }
  if (!_call)
    return;
  for (auto& [user, peer] : _call->peers) {
    if (peer->videoSender)
      (void)peer->videoSender->replaceTrack(track).onFailed([] {});
  }
}

void CallManager::_shareState() {
  if (!_call)
    return;
  if (_call->room)
    ignoreFailure(this, _checkIn());
  for (auto& [user, peer] : _call->peers)
    _tellState(peer);
}

void CallManager::_tellState(const PeerHandle& peer) {
  if (!_call)
    return;
  CallSignal s = kind(signal_kind::state);
  s.muted = _muted;
  s.video = _sendingVideo();
  _sendQuietly(peer->user, peer->sid, s);
}

// --------------------------------------------------------------- ringing

void CallManager::_startRinging(const QString& text, bool video) {
  if (_incoming && !_host.foreground()) {
    const QString title = _incoming->name ? *_incoming->name : _host.handleOf(_incoming->from);
    const QString target =
        _incoming->room ? QString() : QStringLiteral("dm:") + QString::number(_incoming->from);
    _host.notify(title, text, target);
  }
  _playRing(video);
}

void CallManager::_playRing(bool video) {
  try {
    const std::optional<QString> path = ringtoneFile(_settings, _services.ringCacheFolder, video);
    if (!path)
      return;
    _player.stop();
    _player.play(*path, true, kRingVolume);
    if (_ringError) {
      _ringError.reset();
      _changed();
    }
  } catch (const RingtoneError& e) {
    _ringError = e.message();
    _changed();
  } catch (const std::exception& e) {
    _ringError = QString::fromUtf8(e.what());
    _changed();
  }
}

void CallManager::_stopRinging() {
  _previewTimer.reset();
  try {
    _player.stop();
  } catch (...) {
  }
}

void CallManager::previewRingtone(bool video) {
  if (_incoming || _call)
    return;
  _playRing(video);
  _previewTimer = _clock.after(kPreviewMs, [this] {
    _previewTimer.reset();
    if (!_incoming)
      _player.stop();
  });
}

QVariant CallManager::ringtoneChoiceValue(bool video) const {
  return optionalText(ringtoneChoice(_settings, video));
}

void CallManager::setRingtoneChoiceValue(const QVariant& value, bool video) {
  setRingtoneChoice(_settings, textFrom(value), video);
  _changed();
}

QString CallManager::keepOwnRingtone(const QString& name, const QByteArray& bytes, bool video) {
  const QString path = keepRingtoneFile(_services.appFolder, name, bytes, video, _clock.nowMs());
  setRingtoneChoice(_settings, QStringLiteral("file:") + path, video);
  _changed();
  return path;
}

// ------------------------------------------------- devices and volumes

QFuture<QList<MediaDevice>> CallManager::devices(const QString& kind) {
  const auto hasAudio = [](const QList<MediaDevice>& list) {
    return std::any_of(list.begin(), list.end(), [](const MediaDevice& d) {
      return d.kind == kAudioInput || d.kind == kAudioOutput;
    });
  };
  QFuture<QList<MediaDevice>> listed;
  try {
    listed = _media.enumerateDevices();
  } catch (...) {
    listed = QtFuture::makeExceptionalFuture<QList<MediaDevice>>(std::current_exception());
  }
  QFuture<QList<MediaDevice>> all =
      after(this, listed, [this, hasAudio](const QList<MediaDevice>& first) {
        if (hasAudio(first) || _localStream)
          return readyFuture(first);
        // The engine names audio devices only once the microphone was
        // opened: open it once, let it go, and ask again.
        return after(this, _media.getUserMedia({{"audio", true}, {"video", false}}),
                     [this](const StreamPtr& stream) {
                       stopAll(stream);
                       return _media.enumerateDevices();
                     })
            .unwrap();
      }).unwrap();
  return after(this, all, [this, kind](QFuture<QList<MediaDevice>> done) {
    QList<MediaDevice> out;
    try {
      for (const MediaDevice& d : done.result()) {
        if (d.kind == kind && !d.deviceId.isEmpty())
          out.append(d);
      }
      if (_deviceError) {
        _deviceError.reset();
        _changed();
      }
    } catch (...) {
      _deviceError = failureText(std::current_exception());
      _changed();
      out.clear();
    }
    return out;
  });
}

std::optional<QString> CallManager::speakerDevice() const {
  return _settings.speakerDevice();
}

std::optional<QString> CallManager::micDevice() const {
  return _settings.micDevice();
}

void CallManager::_applyOutput() {
  (void)after(this, devices(kAudioOutput), [this](const QList<MediaDevice>& outputs) {
    if (outputs.isEmpty())
      return;
    QString chosen = outputs.front().deviceId;
    if (const std::optional<QString> saved = speakerDevice()) {
      if (std::any_of(outputs.begin(), outputs.end(),
                      [&](const MediaDevice& d) { return d.deviceId == *saved; }))
        chosen = *saved;
    }
    try {
      ignoreFailure(this, _media.selectAudioOutput(chosen));
    } catch (...) {
    }
  });
}

void CallManager::chooseSpeaker(const std::optional<QString>& device) {
  _settings.set(pref::speakerDevice, device ? Json(device->toStdString()) : Json(nullptr));
  _applyOutput();
  _changed();
}

void CallManager::chooseMic(const std::optional<QString>& device) {
  _settings.set(pref::micDevice, device ? Json(device->toStdString()) : Json(nullptr));
  if (device && _localStream) {
    try {
      ignoreFailure(this, _media.selectAudioInput(*device));
    } catch (...) {
    }
  }
  _changed();
}

double CallManager::callVolume() const {
  return _settings.callVolume();
}

void CallManager::setCallVolume(double volume) {
  _settings.set(pref::callVolume, volume);
  _applyVolumes();
  _changed();
}

double CallManager::userVolume(qint64 user) const {
  return _settings.userVolume(user);
}

void CallManager::setUserVolume(qint64 user, double volume) {
  Json volumes = Json::object();
  if (const Json* stored = _settings.value(pref::userVolumes); stored && stored->is_object())
    volumes = *stored;
  volumes[QString::number(user).toStdString()] = volume;
  _settings.set(pref::userVolumes, volumes);
  _applyVolumes();
  _changed();
}

void CallManager::_applyVolumes() {
  if (!_call)
    return;
  for (auto& [user, peer] : _call->peers)
    _applyVolume(peer);
}

void CallManager::_applyVolume(const PeerHandle& peer) {
  if (!peer->audioTrack)
    return;
  try {
    peer->audioTrack->setVolume(playbackVolume(callVolume(), userVolume(peer->user)));
  } catch (...) {
  }
}

double CallManager::peerLevel(qint64 user) const {
  if (!_call)
    return 0;
  const auto it = _call->peers.find(user);
  return it == _call->peers.end() ? 0 : it->second->level;
}

bool CallManager::speaking(qint64 user) const {
  return isSpeaking(peerLevel(user));
}

void CallManager::_watchLevels() {
  _levelTimer.reset();
  // A reading still out for an earlier call must not hold this one back.
  _levelsPending = false;
  _levelTimer = _clock.every(kLevelTickMs, [this] { _levelTick(); });
}

void CallManager::_levelTick() {
  if (!_call) {
    _levelTimer.reset();
    return;
  }
  if (_levelsPending)
    return;
  struct Round {
    QHash<qint64, PeerLevels> readings;
    int waiting = 0;
  };
  auto round = std::make_shared<Round>();
  const CallPtr call = _call;
  QList<std::pair<qint64, QFuture<QList<StatsReport>>>> asks;
  for (auto& [user, peer] : call->peers) {
    if (!peer->connection)
      continue;
    try {
      asks.append({user, peer->connection->getStats()});
    } catch (...) {
    }
  }
  const auto finish = [this, call, round] {
    _levelsPending = false;
    if (_call != call)
      return;
    QHash<qint64, double> previous;
    for (auto& [user, peer] : call->peers)
      previous.insert(user, peer->level);
    const LevelTick tick = levelTick(previous, _micLevel, round->readings, _muted);
    for (auto it = tick.peers.constBegin(); it != tick.peers.constEnd(); ++it) {
      if (const auto p = call->peers.find(it.key()); p != call->peers.end())
        p->second->level = it.value();
    }
    _micLevel = tick.mic;
    if (tick.changed) {
      Q_EMIT levelsChanged();
      _changed();
    }
  };
  if (asks.isEmpty()) {
    finish();
    return;
  }
  _levelsPending = true;
  round->waiting = static_cast<int>(asks.size());
  for (auto& [user, stats] : asks) {
    (void)after(this, stats, [round, user, finish](QFuture<QList<StatsReport>> done) {
      try {
        round->readings.insert(user, levelsOf(done.result()));
      } catch (...) {
        // This peer is skipped this tick.
      }
      if (--round->waiting == 0)
        finish();
    });
  }
}

// ------------------------------------------------------------- QML views

namespace {

QString stageText(CallStage stage) {
  switch (stage) {
    case CallStage::ringing:
      return QStringLiteral("ringing");
    case CallStage::connecting:
      return QStringLiteral("connecting");
    case CallStage::live:
      return QStringLiteral("live");
  }
  return {};
}

}  // namespace

QVariant CallManager::callValue() const {
  if (!_call)
    return {};
  QVariantMap map;
  map.insert(QStringLiteral("id"), _call->id);
  map.insert(QStringLiteral("dmPeer"), _call->dmPeer ? QVariant(*_call->dmPeer) : QVariant());
  map.insert(QStringLiteral("room"), _call->room ? QVariant(*_call->room) : QVariant());
  map.insert(QStringLiteral("outgoing"), _call->outgoing);
  map.insert(QStringLiteral("stage"), stageText(_call->stage));
  map.insert(QStringLiteral("startedAt"),
             _call->startedAtMs ? QVariant(*_call->startedAtMs) : QVariant());
  QVariantList peers;
  for (const auto& [user, peer] : _call->peers) {
    QVariantMap p;
    p.insert(QStringLiteral("user"), user);
    p.insert(QStringLiteral("connected"), peer->connected);
    p.insert(QStringLiteral("video"), peer->video);
    p.insert(QStringLiteral("muted"), peer->muted);
    peers.append(p);
  }
  map.insert(QStringLiteral("peers"), peers);
  return map;
}

QVariant CallManager::incomingValue() const {
  if (!_incoming)
    return {};
  QVariantMap map;
  map.insert(QStringLiteral("from"), _incoming->from);
  map.insert(QStringLiteral("call"), _incoming->call);
  map.insert(QStringLiteral("video"), _incoming->video);
  map.insert(QStringLiteral("room"), _incoming->room ? QVariant(*_incoming->room) : QVariant());
  map.insert(QStringLiteral("name"), optionalText(_incoming->name));
  return map;
}

QString CallManager::stageName() const {
  return _call ? stageText(_call->stage) : QString();
}

QVariant CallManager::endReasonValue() const {
  return optionalText(_endReason);
}

QVariant CallManager::deviceErrorValue() const {
  return optionalText(_deviceError);
}

QVariant CallManager::ringErrorValue() const {
  return optionalText(_ringError);
}

QVariant CallManager::speakerDeviceValue() const {
  return optionalText(speakerDevice());
}

QVariant CallManager::micDeviceValue() const {
  return optionalText(micDevice());
}

QVariantList CallManager::roomMembers(const QVariant& channel) const {
  QVariantList out;
  const std::optional<qint64> id = idFrom(channel);
  if (!id)
    return out;
  const auto it = _rooms.constFind(*id);
  if (it == _rooms.constEnd())
    return out;
  for (const UiVoiceMember& m : it->members) {
    QVariantMap row;
    row.insert(QStringLiteral("user"), m.user);
    row.insert(QStringLiteral("muted"), m.muted);
    row.insert(QStringLiteral("video"), m.video);
    out.append(row);
  }
  return out;
}

PendingCall* CallManager::startCallFrom(qint64 user, bool video) {
  return PendingCall::track(startCall(user, video), this);
}

PendingCall* CallManager::acceptFrom(bool video) {
  return PendingCall::track(accept(video), this);
}

PendingCall* CallManager::joinIncomingRoomFrom(bool video) {
  return PendingCall::track(joinIncomingRoom(video), this);
}

PendingCall* CallManager::joinRoomFrom(const QVariant& channel, bool video) {
  const std::optional<qint64> id = idFrom(channel);
  if (!id)
    return PendingCall::track(failedFuture<void>(CallError(QStringLiteral("No such voice room"))),
                              this);
  return PendingCall::track(joinRoom(*id, video), this);
}

PendingCall* CallManager::hangUpFrom() {
  return PendingCall::track(hangUp(), this);
}

PendingCall* CallManager::toggleCameraFrom() {
  return PendingCall::track(toggleCamera(), this);
}

PendingCall* CallManager::toggleScreenFrom(const QVariant& source) {
  return PendingCall::track(toggleScreen(textFrom(source)), this);
}

PendingCall* CallManager::devicesFrom(const QString& kind) {
  return PendingCall::track(devices(kind), this, [](const QList<MediaDevice>& list) {
    QVariantList rows;
    for (const MediaDevice& d : list) {
      QVariantMap row;
      row.insert(QStringLiteral("deviceId"), d.deviceId);
      row.insert(QStringLiteral("label"), d.label);
      row.insert(QStringLiteral("kind"), d.kind);
      rows.append(row);
    }
    return QVariant(rows);
  });
}

void CallManager::chooseSpeakerValue(const QVariant& device) {
  chooseSpeaker(textFrom(device));
}

void CallManager::chooseMicValue(const QVariant& device) {
  chooseMic(textFrom(device));
}

}  // namespace vel::app
