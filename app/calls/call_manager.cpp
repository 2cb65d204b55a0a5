// The call manager: construction, signals, direct calls and voice rooms,
// and what QML reads of it.
#include "app/calls/call_manager.hpp"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QPointer>

#include "app/calls/call_manager_helpers.hpp"
#include "app/state/future.hpp"

namespace vel::app {

using namespace call_helpers;

// ---------------------------------------------------------------- CallPeer

void CallPeer::addIce(const IceCandidate& candidate) {
  // Candidates can arrive before the remote description is set. Until then they wait in pendingIce
  // for flushIce, and once kMaxPendingIce are waiting, further ones are dropped so the queue stays
  // bounded. A candidate that fails to be added is ignored, as others may still connect.
  if (remoteDescriptionSet && connection)
    (void)connection->addIceCandidate(candidate).onFailed([] {});
  else if (pendingIce.size() < call_helpers::kMaxPendingIce)
    pendingIce.append(candidate);
}

void CallPeer::flushIce() {
  // The flag is set first, so candidates arriving from now on go straight to the connection. The
  // exchange empties the queue, so a second flush adds nothing twice.
  remoteDescriptionSet = true;
  const QList<IceCandidate> queued = std::exchange(pendingIce, {});
  if (!connection)
    return;
  for (const IceCandidate& c : queued)
    (void)connection->addIceCandidate(c).onFailed([] {});
}

// May run more than once: the second time the connection is null and the resets have nothing left
// to do.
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
        // Fills in the defaults before the references below are bound, as those dereference these
        // pointers. Settings and host have no default, so the caller must supply them.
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
      _sid(randomId()) {
  // A ring that turns out not to play shows why in the sound settings.
  _player.setOutcomeHandler(
      [self = QPointer<CallManager>(this)](const std::optional<QString>& failure) {
        // The handler only queues work onto uiContext(). The QPointer is checked when that work
        // runs, since the manager may be gone by then.
        QMetaObject::invokeMethod(
            uiContext(),
            [self, failure] {
              if (!self || self->_disposed || self->_ringError == failure)
                return;
              self->_ringError = failure;
              self->_changed();
            },
            Qt::QueuedConnection);
      });
}

CallManager::~CallManager() {
  _disposed = true;
  // The player is shared and may outlive this object, so its handler is removed first. Peers are
  // then closed directly instead of through _end, which would emit changed() during destruction.
  _player.setOutcomeHandler(nullptr);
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
  // The running call's id replaces whatever id the signal carries. Signals about some other call,
  // such as a decline or a busy answer, must therefore go through _sendRaw.
  if (_call)
    signal.call = _call->id;
  if (toSid)
    signal.toSid = std::move(toSid);
  return _sendRaw(to, _call ? _call->room : std::nullopt, std::move(signal));
}

QFuture<void> CallManager::_sendRaw(qint64 to, std::optional<qint64> room, CallSignal signal) {
  // Stamps this manager's own session id on the signal, by which the receiver tells one device of
  // a person from another. An exception thrown at once becomes a failed future, so callers handle
  // both kinds of failure alike.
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
  // _call is emptied before the peers are closed, so a continuation or timer that compares its own
  // call with _call already sees that this one is over. The local pointer keeps the call alive
  // until its peers are closed.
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
  // Without a reason, as from hangUp, this clears the reason left by an earlier call.
  _endReason = std::move(reason);
  _changed();
}

QFuture<void> CallManager::hangUp() {
  if (!_call)
    return doneFuture();
  QFuture<void> left = doneFuture();
  if (_call->dmPeer) {
    // Must come before _end, because _send takes the call id and room from _call.
    _sendQuietly(*_call->dmPeer, _call->remoteSid, kind(signal_kind::end));
  } else {
    try {
      // A failed leave is swallowed, so the returned future still succeeds and a new call chained
      // on hangUp can go ahead.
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
  // From here on onSignal returns at once and late reports from the ring player are ignored.
  _disposed = true;
}

// ------------------------------------------------------------ direct calls

bool CallManager::_seenBefore(qint64 from, qint64 channel, const CallSignal& signal,
                              const QString& body) {
  // A state signal tells the sender's whole state, and the same state comes
  // again whenever a mute or camera change is undone: it is never a replay
  // that could do harm, and dropping it would show a stale state.
  if (signal.t == signal_kind::state)
    return false;
  const qint64 now = _clock.nowMs();
  // Entries are stored in order of arrival, so the oldest are at the front and the loop can stop
  // at the first one worth keeping. It runs before the insert, so up to kSeenSignalsKept + 1
  // entries remain afterwards.
  while (!_seenOrder.empty() && (now - _seenOrder.front().second > kSignalWindowMs ||
                                 _seenOrder.size() > static_cast<size_t>(kSeenSignalsKept))) {
    _seenSignals.remove(_seenOrder.front().first);
    _seenOrder.pop_front();
  }
  QCryptographicHash digest(QCryptographicHash::Sha256);
  // The spaces keep the numbers apart: sender 1 with channel 23 and sender 12 with channel 3 would
  // otherwise both begin with "123". Hashing gives keys of one fixed size however long the body
  // is.
  digest.addData(QByteArray::number(from) + ' ' + QByteArray::number(channel) + ' ');
  digest.addData(body.toUtf8());
  QByteArray key = digest.result();
  if (_seenSignals.contains(key))
    return true;
  _seenSignals.insert(key);
  _seenOrder.emplace_back(std::move(key), now);
  return false;
}

void CallManager::_rememberCall(const QString& id) {
  // Holds ids of calls placed here as well as of rings received, so _onRing can recognise either.
  // When the list is full the oldest id goes first.
  if (id.isEmpty() || _knownCalls.contains(id))
    return;
  _knownCalls.append(id);
  while (_knownCalls.size() > kKnownCallsKept)
    _knownCalls.removeFirst();
}

void CallManager::_startConnectTimer(const CallPtr& call) {
  // The timer holds only a weak pointer, so it does not keep an ended call alive. When it fires,
  // it acts only if that same call is still current and still connecting.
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
  // The call object is built first but becomes _call only after hangUp has finished, so the old
  // call is closed completely before the new one takes its place. The ring goes out after
  // _openMedia has completed.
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
                                          // The user may have hung up or begun another call while
                                          // the media was opening. In that case no ring is sent.
                                          if (_call != call)
                                            return doneFuture();
                                          CallSignal ring = kind(signal_kind::ring);
                                          ring.video = video;
                                          // No device is named, since it is not yet known which of
                                          // the person's devices will answer.
                                          return _send(user, std::nullopt, ring);
                                        })
                               .unwrap();
                         }).unwrap();
  return after(this, placed, [this, call, user](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // Ends the call only if it is still the current one, so a late failure cannot close its
      // successor. The exception is passed on either way for the caller to see.
      if (_call == call)
        _end(failureText(failure));
      std::rethrow_exception(failure);
    }
    if (_call != call)
      return;
    const std::weak_ptr<ActiveCall> weak = call;
    // The ring time counts from when the ring was sent. An accept may already have arrived by now;
    // the stage is then no longer ringing, and the timer does nothing when it fires.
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
  // Group rings carry a room and are answered through joinIncomingRoom instead.
  if (!_incoming || _incoming->room)
    return doneFuture();
  // Copied because _clearIncoming empties _incoming, while the answer still needs the caller's id
  // and device.
  const IncomingCall ringing = *_incoming;
  _clearIncoming();
  _changed();
  auto call = std::make_shared<ActiveCall>();
  call->id = ringing.call;
  call->dmPeer = ringing.from;
  call->outgoing = false;
  call->stage = CallStage::connecting;
  // With no session id, remoteSid stays unset and onSignal cannot filter this call's end signals
  // by device.
  if (!ringing.sid.isEmpty())
    call->remoteSid = ringing.sid;
  QFuture<void> answered =
      after(this, hangUp(), [this, call, ringing, video] {
        _call = call;
        _endReason.reset();
        // Started before the media opens, so the time spent opening the microphone or camera
        // counts towards the connect limit.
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
  // Uses _sendRaw because the declined call is not _call: _send would overwrite its id with that
  // of a call in progress.
  ignoreFailure(this, _sendRaw(ringing.from, std::nullopt, s));
}

void CallManager::dismissIncoming() {
  if (!_incoming)
    return;
  // Sends nothing, so the caller is not told and keeps ringing until its own time-out or hang-up.
  _clearIncoming();
  _changed();
}

QFuture<void> CallManager::joinIncomingRoom(bool video) {
  if (!_incoming || !_incoming->room)
    return doneFuture();
  // Read before _clearIncoming, which empties the optional it comes from.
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
  // Remembered before the busy check, so a repeated delivery of the same ring does not send a
  // second busy answer.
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
  // The id is compared when the timer fires, so it can clear only the ring it was started for.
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
  // Signals that are malformed or meant for another device are dropped before _seenBefore, so they
  // take no place in its limited list.
  if (!decoded || !decoded->addressedTo(_sid) || !decoded->wellFormed())
    return doneFuture();
  const CallSignal& s = *decoded;
  namespace k = signal_kind;
  if (_seenBefore(from, channel, s, body))
    return doneFuture();

  // Channels from 1 up are voice rooms, where only media signals for the room and call joined here
  // are handled. Everything below this block concerns direct calls.
  if (channel >= 1) {
    if (_call && _call->room == channel && _call->id == s.call && isMediaKind(s.t))
      return _handleMedia(_call, from, s);
    return doneFuture();
  }

  if (s.t == k::ring) {
    _onRing(from, s);
    return doneFuture();
  }
  // Stops a ring that is still unanswered here: either another device took the call or the caller
  // gave up. Both the person and the call id must match the ring, so nobody else can silence it.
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
  // Once the other device is known (the one that answered, or the caller's),
  // the other person's other devices have no say in this call: a late
  // decline or the connect time-out of a device that lost the race must
  // not end it.
  if (call->remoteSid && s.sid != *call->remoteSid &&
      (s.t == k::end || s.t == k::decline || s.t == k::busy))
    return doneFuture();
  // A call goes live only through an accept: media from the callee's
  // devices while the caller still rings is not listened to.
  if (call->outgoing && call->stage == CallStage::ringing && isMediaKind(s.t))
    return doneFuture();
  // Only the first accept counts. It moves the stage to connecting, so an accept from a second
  // device of the same person fails the stage test and is ignored.
  if (s.t == k::accept) {
    if (!call->outgoing || call->stage != CallStage::ringing)
      return doneFuture();
    _ringTimer.reset();
    // From now on an end, decline or busy from the person's other devices is filtered out above.
    call->remoteSid = s.sid;
    call->stage = CallStage::connecting;
    _startConnectTimer(call);
    _changed();
    // Goes to all of the person's devices, as no toSid is set. The one named in "by" finds its own
    // id and carries on, while the others stop ringing or drop the call.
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
    // The calling side makes the offer, and only now, when it knows which device it is talking to.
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
  // The id is derived from the channel, so the group ring, this call and the media signals of the
  // room can be matched without agreeing on an id first.
  call->id = roomCallId(channel);
  call->room = channel;
  call->outgoing = true;
  // A room has nobody to wait for, so it skips ringing and connecting and its start time is taken
  // as soon as it becomes current.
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
    // Repeats only after the first check-in has succeeded. A later check-in that fails is ignored,
    // since the next one tries again; _end stops the timer.
    _checkInTimer = _clock.every(kCheckInMs, [this] { ignoreFailure(this, _checkIn()); });
  });
}

QFuture<void> CallManager::_checkIn() {
  if (!_call || !_call->room)
    return doneFuture();
  try {
    // Each check-in reports the present mute and video state, so the core's view of this member is
    // renewed along with its presence.
    return _host.voiceJoin(*_call->room, _muted, _sendingVideo());
  } catch (...) {
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
}

void CallManager::onRoom(const UiVoiceRoom& room) {
  // Copied before the insert below overwrites the entry: _maybeRingGroup needs the old members to
  // tell whether the room was empty.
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
  // Rings only when a room goes from empty to occupied. Nobody to one member rings, while one to
  // two members does not, and neither does any change during a call or another ring.
  if ((previous && !previous->members.isEmpty()) || _call || _incoming || now.members.isEmpty())
    return;
  const qint64 me = _host.myId();
  // If this user is already in the room, perhaps on another device, there is no need to ring here.
  if (std::any_of(now.members.begin(), now.members.end(),
                  [me](const UiVoiceMember& m) { return m.user == me; }))
    return;
  const std::optional<QString> group = _host.groupNameOf(now.channel);
  // The list is known to be non-empty from the check at the top. Its first member is taken as the
  // person who started the call.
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
  // Reached only for a value outside the enum. With no default case, the compiler can point out a
  // stage added later.
  return {};
}

}  // namespace

// Builds a copy for QML, so later changes to the call do not show in a map already handed out.
// Without a call the QVariant is invalid, which QML sees as undefined; unset optional fields keep
// their key with an invalid value.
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

// An unreadable channel and a room with no entry both give an empty list, so QML can bind to it
// without checking first. Emptied rooms have no entry, as onRoom removes them.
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

// The methods ending in From are the forms QML calls: they start the operation and wrap its future
// in a PendingCall, since QML cannot wait on a QFuture itself.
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
  // An unreadable channel gives a PendingCall that fails, not a null pointer, so QML handles it
  // like any other failed join.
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
  // The converter turns the typed list into a list of maps, which QML can read by key.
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
