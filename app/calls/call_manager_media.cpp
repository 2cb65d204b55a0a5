// The call manager's media: opening the local streams, the peer
// connections with their offers and answers, and the camera and screen.
#include "app/calls/call_manager.hpp"
#include "app/calls/call_manager_helpers.hpp"

namespace vel::app {

using namespace call_helpers;

// ------------------------------------------------------------------- media

QFuture<void> CallManager::_openMedia(const CallPtr& call, bool video) {
  // Opening goes in steps: microphone, output, then the camera if asked for. The stream lands in
  // _localStream, which _offer and _attachLocal read and without which _syncRoom makes no offers.
  _watchLevels();
  _muted = false;
  // This is not waited for, so connections made before the reply arrives use the list already
  // held.
  _refreshIceServers();
  MediaJson audio = {
      {"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}};
  if (const std::optional<QString> mic = micDevice())
    audio["optional"] = MediaJson::array({{{"sourceId", mic->toStdString()}}});
  // The camera is left to toggleCamera, so that its failure cannot cost the call its microphone.
  const MediaJson constraints = {{"audio", audio}, {"video", false}};
  QFuture<StreamPtr> opened;
  try {
    opened = _media.getUserMedia(constraints);
  } catch (...) {
    // A throw while starting becomes a failed future, so callers meet every failure in one place.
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

// Keeps _iceServers fresh for _peerConfiguration. A list younger than kIceCacheMs is reused; one
// exactly that old is fetched again. Failures stay here, since a call can go on with the older
// list.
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

// Built anew for each connection from the servers held at that moment. With none fetched yet the
// result carries an empty "iceServers" array, and blank usernames or credentials are left out.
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

// Makes a fresh connection for the user, closing and dropping one that is already there. The new
// peer enters the map only after createPeerConnection returns, so if that throws the user has no
// entry; callers must catch it.
CallManager::PeerHandle CallManager::_peer(const CallPtr& call, qint64 user) {
  if (const auto it = call->peers.find(user); it != call->peers.end()) {
    it->second->close();
    call->peers.erase(it);
  }
  auto peer = std::make_shared<CallPeer>();
  peer->user = user;
  peer->connection = _media.createPeerConnection(_peerConfiguration());
  call->peers[user] = peer;

  // The peer owns the connection and the connection keeps these handlers, so a strong pointer in
  // them would form a cycle that never frees. A failed lock also tells a late event that its peer
  // was replaced or removed.
  const std::weak_ptr<ActiveCall> weakCall = call;
  const std::weak_ptr<CallPeer> weakPeer = peer;
  peer->connection->onIceCandidate([this, weakPeer, user](const IceCandidate& c) {
    const PeerHandle p = weakPeer.lock();
    // An empty candidate only marks the end of gathering and is not passed on.
    if (!p || !p->connection || c.candidate.isEmpty())
      return;
    CallSignal ice = kind(signal_kind::ice);
    ice.c = c.candidate;
    ice.m = c.sdpMid;
    ice.i = c.sdpMLineIndex;
    // The device id is read when the candidate is sent, so one learned after the connection was
    // made is used from then on.
    _sendQuietly(user, p->sid, ice);
  });
  peer->connection->onTrack([this, weakPeer, user](const TrackEvent& e) {
    const PeerHandle p = weakPeer.lock();
    if (!p || !e.track)
      return;
    if (e.track->kind() == TrackKind::video) {
      StreamPtr stream;
      // The stream that really holds the track is looked for, since an event may list several or
      // none. Without a match the track gets a stream of its own, named after the user.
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
      // The first audio stream is kept while the track follows the latest event. The volume is
      // applied again because it has to reach the new track.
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
        // A direct call has nobody else to go on with, so it ends here. In a room only this peer
        // is marked as not connected.
        if (c && _call == c && c->dmPeer) {
          _end(QStringLiteral("The call couldn't connect"));
          return;
        }
        break;
      // WebRTC can recover from this state by itself, so the peer and the call stay as they are.
      case PeerState::disconnected:
        p->connected = false;
        break;
      case PeerState::connected:
        p->connected = true;
        // The other side may have missed changes made while connecting, so it is told the mute and
        // video state now.
        _tellState(p);
        if (c && _call == c)
          _goLive(c);
        break;
      default:
        // The remaining states, such as connecting, change nothing that is shown, so no change is
        // announced.
        return;
    }
    _changed();
  });
  return peer;
}

// Runs more than once per call: after an answer is sent and whenever a peer connects. The start
// time is set only the first time, so a reconnect or another room member does not restart the
// call's clock.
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

// Adds the local tracks, creates the offer, sets it as the local description, sends it and then
// tells the mute and video state. The returned future ends normally even on failure, because
// _mediaFailed has dealt with it by then.
QFuture<void> CallManager::_offer(const CallPtr& call, const PeerHandle& peer) {
  const PeerPtr pc = peer->connection;
  if (!pc)
    return doneFuture();
  QFuture<SessionDescription> offered;
  try {
    if (const TrackPtr mic = _micTrack())
      pc->addTrack(mic, {_localStream});
    // The video line is offered even with no camera or screen on. A later toggle can then put its
    // track on videoSender with replaceTrack and needs no new offer. One audio and one video line
    // is also the most that sdpAcceptable lets through.
    const TransceiverPtr video =
        pc->addTransceiver(TrackKind::video, Direction::sendRecv,
                           _localStream ? QStringList{_localStream->id()} : QStringList{});
    peer->videoSender = video->sender();
    if (const TrackPtr local = _screenTrack ? _screenTrack : _cameraTrack)
      (void)peer->videoSender->replaceTrack(local).onFailed([] {});
    // Marks an offer under way, by which _handleMedia notices that both sides offered. The peer's
    // answer clears it.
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
              // The description is set before it is sent, and the offer is handed on for the next
              // step, as setLocalDescription yields no value.
              return after(this, pc->setLocalDescription(offer), [offer] { return offer; });
            })
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [this, call, weakPeer](const SessionDescription& offer) {
                                       const PeerHandle p = weakPeer.lock();
                                       // While the offer was being made the peer may have been
                                       // replaced or the call ended; a stale offer must not go
                                       // out.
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
  // Taking the future itself lets this step run after a failure too. It is already finished, so
  // waitForFinished does not block and only rethrows the stored exception.
  return after(this, sent, [this, call](QFuture<void> done) {
    try {
      done.waitForFinished();
    } catch (...) {
      _mediaFailed(call, std::current_exception());
    }
  });
}

// Allows at most one audio and one video line and refuses other media kinds. For example,
// "m=audio" with "m=video" passes, while a second "m=audio" or an "m=application" does not.
bool call_helpers::sdpAcceptable(const QString& sdp) {
  // UTF-8 never takes fewer bytes than the text has UTF-16 units, so the first test refuses an
  // oversized text without converting it, and the second catches text that grows past the limit.
  if (sdp.size() > kMaxSdpBytes || sdp.toUtf8().size() > kMaxSdpBytes)
    return false;
  int audio = 0;
  int video = 0;
  for (QStringView line : QStringView(sdp).split(u'\n')) {
    if (!line.startsWith(u"m="))
      continue;
    if (line.startsWith(u"m=audio "))
      ++audio;
    else if (line.startsWith(u"m=video "))
      ++video;
    else
      return false;
  }
  return audio <= 1 && video <= 1;
}

// Sorts out signals from the wrong device or with an unacceptable description, then acts by kind.
// A kind it does not know is ignored, and the connection failures caught here go to _mediaFailed
// instead of the caller.
QFuture<void> CallManager::_handleMedia(const CallPtr& call, qint64 from, const CallSignal& s) {
  namespace k = signal_kind;
  // In a direct call only the device that rang or answered is listened to.
  if (call->dmPeer && call->remoteSid && s.sid != *call->remoteSid)
    return doneFuture();
  // A description this program would never make is refused unapplied.
  if ((s.t == k::offer || s.t == k::answer) && !sdpAcceptable(s.sdp))
    return doneFuture();
  const auto found = call->peers.find(from);
  PeerHandle existing = found == call->peers.end() ? nullptr : found->second;
  // Once a peer's device is known, only that device speaks for the peer:
  // another device of the same person cannot answer, trickle or change
  // the state in its place.
  if (s.t != k::offer && existing && existing->sid && s.sid != *existing->sid)
    return doneFuture();

  if (s.t == k::offer) {
    if (call->room) {
      // Only people the room lists may connect: holding the channel's key
      // alone must not let anyone listen in unseen.
      const auto it = _rooms.constFind(*call->room);
      // A room that is not known at all counts as one without this member, so the offer is
      // dropped.
      if (it == _rooms.constEnd() ||
          std::none_of(it->members.begin(), it->members.end(),
                       [from](const UiVoiceMember& m) { return m.user == from; }))
        return doneFuture();
    }
    // With own id 7, an offer from 5 is ignored and the one sent from here stands. An offer from 9
    // wins, and this side gives up its own. Both sides compare the same two ids, so they agree on
    // the winner.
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
      // _peer returns a peer with no device id. Putting the known one back keeps the peer tied to
      // that device.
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
    // The first offer ties the peer to the sending device; later ones leave that as it is.
    if (!existing->sid)
      existing->sid = s.sid;
    return _applyOffer(call, existing, s);
  }
  if (s.t == k::answer) {
    if (!existing || !existing->connection)
      return doneFuture();
    // The offer is settled, so a later offer from this peer is no longer taken for a collision.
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
      // Candidates can be added only once a remote description is set, so the waiting ones go in
      // here and not earlier.
      if (const PeerHandle p = weakPeer.lock())
        p->flushIce();
    });
  }
  if (s.t == k::ice) {
    // A candidate for a user without a peer is dropped, as there is no connection it could belong
    // to.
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

// The answering side of _offer. Order matters: the remote description creates the transceivers,
// _attachLocal fills them, and only then can createAnswer describe what this side sends.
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
              // If the peer is gone or has another connection, an empty description is passed on.
              // The next step makes the same check and sends nothing.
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
                                                      // The answering side goes live once its answer is
                                                      // sent, without waiting for the connection to report
                                                      // that it is up.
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

// Puts the local tracks on a connection whose remote offer is already applied. addTrack is tried
// first; where it throws or there is no track, the loop below works on the offered transceivers
// directly.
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
    // The kind is read from the receiving track, which is there even when this side has nothing to
    // send.
    const TrackPtr remote = receiver ? receiver->track() : nullptr;
    if (!remote)
      continue;
    const auto sender = t->sender();
    if (remote->kind() == TrackKind::audio) {
      // An audio track added above already has its sender, so this transceiver needs no more work.
      if (audioAdded || !sender)
        continue;
      (void)sender->replaceTrack(mic).onFailed([] {});
      try {
        sender->setStreams(streams);
      } catch (...) {
      }
      t->setDirection(Direction::sendRecv);
    } else {
      // Kept even with no video on, so that _useVideo can start the camera or screen later without
      // a new offer.
      peer->videoSender = sender;
      if (!videoAdded && sender) {
        (void)sender->replaceTrack(video).onFailed([] {});
        try {
          sender->setStreams(streams);
        } catch (...) {
        }
      }
      // Without this an answer given with the camera off could settle on receiving only, and a
      // later replaceTrack would send nothing.
      t->setDirection(Direction::sendRecv);
    }
  }
}

// Brings the peers in line with the room's list: closes those who left, updates the others and
// offers to new members. Repeating it is harmless, since a member who has a peer gets no second
// offer.
void CallManager::_syncRoom(const CallPtr& call, const UiVoiceRoom& room) {
  // The pointers lead into room.members, so they hold only as long as that list is left alone.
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
  // Offers wait until this user is listed and the microphone is open, because _offer takes its
  // audio from _localStream.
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
      // _peer stored nothing when it threw, so the next sync tries this member again.
      continue;
    }
    peer->video = it->video;
    peer->muted = it->muted;
    (void)_offer(call, peer);
  }
}

// The tracks are disabled, not removed, so the connections stay as negotiated and unmuting takes
// effect at once.
void CallManager::toggleMute() {
  _muted = !_muted;
  if (_localStream) {
    for (const TrackPtr& t : _localStream->tracks())
      t->setEnabled(!_muted);
  }
  _changed();
  _shareState();
}

// Turns a running camera off at once, or opens one and shows it when the stream arrives. The
// future fails if the camera cannot open or gives no picture.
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
  // Remembered to tell whether the same call is still on when the camera opens.
  const CallPtr call = _call;
  return after(this, opened, [this, call](const StreamPtr& stream) {
    const TrackPtr camera = firstTrack(stream, TrackKind::video);
    // The test for null is needed as well: with no call before or after, both pointers are null
    // and compare equal.
    if (_call != call || !call || !camera) {
      // Nobody else holds this stream, so it is stopped here or the camera would stay on.
      stopAll(stream);
      if (!camera)
        throw MediaError(QStringLiteral("The camera gave no picture"));
      return;
    }
    _cameraTrack = camera;
    // Camera and screen share one video sender, and _offer and _attachLocal prefer the screen, so
    // it has to go first.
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
    // Goes back to the camera if it was left running under the screen; with none the track is null
    // and video stops.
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
    // Unlike toggleCamera, a stream without a picture ends quietly here.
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

// Only stops and forgets the track. The senders still hold it, so callers follow with _useVideo.
void CallManager::_stopScreen() {
  if (_screenTrack)
    _screenTrack->stop();
  _screenTrack.reset();
}

// Swaps the preview and what each peer receives; null clears both. Peers that have no video sender
// yet are passed over and pick up the current track in _offer or _attachLocal.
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

// A room also hears of the change through _checkIn, whose failure is ignored; the connected peers
// are told directly as well.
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

// A throw from the engine is turned into a failed future, so callers handle one kind of error.
QFuture<QList<ScreenSource>> CallManager::screenSources(QSize thumbnailSize) {
  try {
    return _media.screenSources(thumbnailSize);
  } catch (...) {
    return QtFuture::makeExceptionalFuture<QList<ScreenSource>>(std::current_exception());
  }
}

}  // namespace vel::app
