/*
 * An in-memory media engine in which no sound, picture or network traffic exists. A session
 * description is a short text naming the connection's id and its transceivers, and the other side
 * uses that id to look the connection up in the shared FakeMediaNetwork. Once linked, two
 * connections read each other's fields directly to decide on the connected state and to report
 * levels. Handlers run later from the Qt event loop through _post, while fields change at once.
 * Transceivers are matched by position, so both sides must keep them in the same order.
 */
#include "app/calls/fake_media.hpp"

#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace vel::app {

namespace {

// Delivers an error as an already finished future, so that it surfaces when the caller reads the
// result, as with an asynchronous engine. Methods that return no future throw MediaError directly
// instead.
template <class T>
QFuture<T> failed(const QString& text) {
  return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(MediaError(text)));
}

QString kindName(TrackKind kind) {
  return kind == TrackKind::audio ? QStringLiteral("audio") : QStringLiteral("video");
}

// The fake's descriptions: the connection's id and its transceivers'
// kinds and stream ids, one "a=" line each.
QString describe(const QString& type, int id, const QStringList& kinds,
                 const QStringList& streams) {
  return QStringLiteral(
             "v=0\r\na=fake-%1\r\na=fake-pc:%2\r\na=fake-kinds:%3\r\na=fake-streams:%4\r\n")
      .arg(type)
      .arg(id)
      .arg(kinds.join(u','), streams.join(u','));
}

// Returns the text after "a=key:" in the first matching line, or an empty string when there is
// none. The 3 counts "a=" and the colon: for the key "fake-pc" of 7 characters, mid(10) of
// "a=fake-pc:5" gives "5".
QString lineValue(const QString& sdp, const QString& key) {
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QStringLiteral("a=") + key + u':'))
      return line.mid(key.size() + 3);
  }
  return {};
}

// A kind is wanted unless its key is absent, null or false; true and an object of detailed
// constraints both count as a request.
bool wantsMedia(const MediaJson& constraints, const char* key) {
  const auto it = constraints.find(key);
  if (it == constraints.end())
    return false;
  return !(it->is_boolean() && !it->get<bool>()) && !it->is_null();
}

}  // namespace

// The network holds weak references, so it keeps no connection alive and expired entries are
// passed over. A closed connection is still found while somebody owns it, which is why callers
// check _closed themselves.
std::shared_ptr<FakePeerConnection> FakeMediaNetwork::find(int id) const {
  for (const auto& weak : _connections) {
    if (auto pc = weak.lock(); pc && pc->id() == id)
      return pc;
  }
  return nullptr;
}

// Swaps the track without touching the descriptions or the stream ids. The other side's getStats
// reads the sender's current track, so it sees the change at its next reading.
QFuture<void> FakeSender::replaceTrack(TrackPtr track) {
  _track = std::move(track);
  return QtFuture::makeReadyFuture();
}

// ------------------------------------------------------- the connection

FakePeerConnection::FakePeerConnection(std::weak_ptr<FakeMediaNetwork> network, int id,
                                       MediaJson configuration, bool failOnConnect)
    : _network(std::move(network)),
      _id(id),
      _configuration(std::move(configuration)),
      _failOnConnect(failOnConnect) {}

// Queues `f` for the event loop, so a handler never runs inside the call that caused it. The weak
// pointer and the _closed test drop events whose connection has been destroyed or closed
// meanwhile. A QCoreApplication must exist, as it is the receiver of the queued call.
template <class F>
void FakePeerConnection::_post(F f) {
  const std::weak_ptr<FakePeerConnection> weak = weak_from_this();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak, f = std::move(f)]() mutable {
        if (const auto self = weak.lock(); self && !self->_closed)
          f(*self);
      },
      Qt::QueuedConnection);
}

SenderPtr FakePeerConnection::addTrack(TrackPtr track, const QList<StreamPtr>& streams) {
  if (_closed)
    throw MediaError(QStringLiteral("the connection is closed"));
  if (!track)
    throw MediaError(QStringLiteral("no track"));
  for (const auto& t : _transceivers) {
    // A transceiver is reused only if it has the same kind, sends nothing yet and has not had its
    // remote track announced. Otherwise the track gets a new transceiver at the end, which leaves
    // existing positions unchanged.
    if (t->kind == track->kind() && !t->fakeSender()->track() && !t->announced) {
      t->fakeSender()->_track = track;
      t->direction = Direction::sendRecv;
      QStringList ids;
      for (const StreamPtr& s : streams)
        ids << s->id();
      t->fakeSender()->setStreams(ids);
      return t->fakeSender();
    }
  }
  // The size before the append is the new transceiver's index, so the second transceiver of
  // connection 3 receives the track "remote-3-1".
  auto t = std::make_shared<FakeTransceiver>(
      track->kind(),
      std::make_shared<FakeReceiver>(std::make_shared<FakeTrack>(
          QStringLiteral("remote-%1-%2").arg(_id).arg(_transceivers.size()), track->kind())));
  t->fakeSender()->_track = track;
  QStringList ids;
  for (const StreamPtr& s : streams)
    ids << s->id();
  t->fakeSender()->setStreams(ids);
  _transceivers.append(t);
  return t->fakeSender();
}

TransceiverPtr FakePeerConnection::addTransceiver(TrackKind kind, Direction direction,
                                                  const QStringList& streamIds) {
  if (_closed)
    throw MediaError(QStringLiteral("the connection is closed"));
  auto t = std::make_shared<FakeTransceiver>(
      kind, std::make_shared<FakeReceiver>(std::make_shared<FakeTrack>(
                QStringLiteral("remote-%1-%2").arg(_id).arg(_transceivers.size()), kind)));
  t->direction = direction;
  t->fakeSender()->setStreams(streamIds);
  _transceivers.append(t);
  return t;
}

// Copies the list because a list of fake transceivers does not convert to a list of base pointers;
// the transceivers themselves are shared.
QList<TransceiverPtr> FakePeerConnection::transceivers() const {
  QList<TransceiverPtr> out;
  for (const auto& t : _transceivers)
    out << t;
  return out;
}

// Writes down the transceivers as they are now and changes no state; the offer takes effect only
// through setLocalDescription.
QFuture<SessionDescription> FakePeerConnection::createOffer() {
  if (_closed)
    return failed<SessionDescription>(QStringLiteral("the connection is closed"));
  QStringList kinds;
  QStringList streams;
  for (const auto& t : _transceivers) {
    kinds << kindName(t->kind);
    // Only the first stream id is carried. A sender without streams adds an empty entry, which
    // keeps the two lists the same length.
    streams << t->fakeSender()->streams().value(0);
  }
  return readyFuture(SessionDescription{QStringLiteral("offer"),
                                        describe(QStringLiteral("offer"), _id, kinds, streams)});
}

QFuture<SessionDescription> FakePeerConnection::createAnswer() {
  if (_closed)
    return failed<SessionDescription>(QStringLiteral("the connection is closed"));
  // The latest remote description must be an offer. By then setRemoteDescription has added the
  // transceivers this side lacked, so the answer lists them too.
  if (!_remoteDescription || _remoteDescription->type != QLatin1String("offer"))
    return failed<SessionDescription>(QStringLiteral("no offer to answer"));
  QStringList kinds;
  QStringList streams;
  for (const auto& t : _transceivers) {
    kinds << kindName(t->kind);
    streams << t->fakeSender()->streams().value(0);
  }
  return readyFuture(SessionDescription{QStringLiteral("answer"),
                                        describe(QStringLiteral("answer"), _id, kinds, streams)});
}

QFuture<void> FakePeerConnection::setLocalDescription(const SessionDescription& description) {
  if (_closed)
    return failed<void>(QStringLiteral("the connection is closed"));
  _local = description;
  // Setting an offer opens the wait for an answer; setting any other type ends it.
  _awaitingAnswer = description.type == QLatin1String("offer");
  // Queued before _checkConnected, so this side's candidate arrives ahead of a state change caused
  // by the same call. Connection 3 reports port 40003.
  _post([](FakePeerConnection& self) {
    if (self._onIce) {
      self._onIce(IceCandidate{QStringLiteral("candidate:%1 1 udp 2130706431 127.0.0.1 %2 typ host")
                                   .arg(self._id)
                                   .arg(40000 + self._id),
                               QStringLiteral("0"), 0});
      // The end of the candidates: no line.
      if (self._onIce)
        self._onIce(IceCandidate{});
    }
  });
  _checkConnected();
  return QtFuture::makeReadyFuture();
}

QFuture<void> FakePeerConnection::setRemoteDescription(const SessionDescription& description) {
  if (_closed)
    return failed<void>(QStringLiteral("the connection is closed"));
  // The id must parse as a number, so a text without the "fake-pc" line is refused. This and the
  // answer check below come before any change, so a refused description leaves the connection as
  // it was.
  bool ok = false;
  const int remoteId = lineValue(description.sdp, QStringLiteral("fake-pc")).toInt(&ok);
  if (!ok)
    return failed<void>(QStringLiteral("not a description of this engine"));
  if (description.type == QLatin1String("answer")) {
    if (!_awaitingAnswer)
      return failed<void>(QStringLiteral("Called in wrong state: stable"));
    _awaitingAnswer = false;
  }
  // Empty parts are skipped here because a description without transceivers would otherwise yield
  // one empty kind, taken for video. The stream ids below keep theirs: "s1,," must stay three
  // entries for the positions to match.
  const QStringList kinds =
      lineValue(description.sdp, QStringLiteral("fake-kinds")).split(u',', Qt::SkipEmptyParts);
  _remoteStreamIds = lineValue(description.sdp, QStringLiteral("fake-streams")).split(u',');
  _remoteId = remoteId;
  _remoteDescription = description;
  // Adds only the transceivers the other side has beyond ours. With one here and three kinds in
  // the description, indexes 1 and 2 are created, receiving only.
  for (qsizetype i = _transceivers.size(); i < kinds.size(); ++i) {
    const TrackKind kind = kinds[i] == QLatin1String("audio") ? TrackKind::audio : TrackKind::video;
    auto t = std::make_shared<FakeTransceiver>(
        kind, std::make_shared<FakeReceiver>(std::make_shared<FakeTrack>(
                  QStringLiteral("remote-%1-%2").arg(_id).arg(i), kind)));
    t->direction = Direction::recvOnly;
    _transceivers.append(t);
  }
  _announceTracks();
  _checkConnected();
  return QtFuture::makeReadyFuture();
}

void FakePeerConnection::_announceTracks() {
  const qsizetype count = std::min<qsizetype>(_transceivers.size(), _remoteStreamIds.size());
  for (qsizetype i = 0; i < count; ++i) {
    const auto& t = _transceivers[i];
    if (t->announced)
      continue;
    // Marked before the event is delivered, so a second description arriving in between does not
    // report the same track twice.
    t->announced = true;
    const TrackPtr track = t->receiver()->track();
    // Copied into the event, since a later description may replace _remoteStreamIds before the
    // event runs.
    const QString streamId = _remoteStreamIds.value(i);
    _post([track, streamId](FakePeerConnection& self) {
      if (!self._onTrack)
        return;
      TrackEvent e;
      e.track = track;
      if (!streamId.isEmpty()) {
        // Each event builds its own stream object, so tracks of one remote stream share its id but
        // not the object.
        auto stream = std::make_shared<FakeStream>(streamId);
        stream->addTrack(track);
        e.streams << stream;
      }
      self._onTrack(e);
    });
  }
}

std::shared_ptr<FakePeerConnection> FakePeerConnection::remote() const {
  const auto network = _network.lock();
  // Ids start at 1, so 0 means that no remote description has named a peer yet.
  return network && _remoteId != 0 ? network->find(_remoteId) : nullptr;
}

// Called after either description is set, so the last of the four steps connects both sides. In a
// usual exchange that is the offerer setting the answer: only then do both hold two descriptions
// and name each other. A failure flag on either side makes both fail.
void FakePeerConnection::_checkConnected() {
  const auto other = remote();
  if (!other || !_local || !_remoteDescription || !other->_local || !other->_remoteDescription ||
      other->_remoteId != _id || other->_closed)
    return;
  const PeerState result =
      (_failOnConnect || other->_failOnConnect) ? PeerState::failed : PeerState::connected;
  _setState(result);
  other->_setState(result);
}

// The field changes at once and the handler hears of it later. An unchanged state is not reported,
// so negotiating again on a live connection stays silent.
void FakePeerConnection::_setState(PeerState state) {
  if (_state == state)
    return;
  _state = state;
  _post([state](FakePeerConnection& self) {
    if (self._onState)
      self._onState(state);
  });
}

// The end-of-candidates marker is accepted and recorded like any other candidate.
QFuture<void> FakePeerConnection::addIceCandidate(const IceCandidate& candidate) {
  if (_closed)
    return failed<void>(QStringLiteral("the connection is closed"));
  if (!_remoteDescription)
    return failed<void>(QStringLiteral("a candidate came before the remote description"));
  _candidatesAdded.append(candidate);
  return QtFuture::makeReadyFuture();
}

// Relies on the shared order: our transceiver at `index` receives what the other side's
// transceiver at `index` sends.
TrackPtr FakePeerConnection::_remoteSenderTrack(int index) const {
  const auto other = remote();
  if (!other || other->_closed || index >= other->_transceivers.size())
    return nullptr;
  return other->_transceivers[index]->fakeSender()->track();
}

QFuture<QList<StatsReport>> FakePeerConnection::getStats() {
  if (_closed)
    return failed<QList<StatsReport>>(QStringLiteral("the connection is closed"));
  QList<StatsReport> reports;
  // A muted, stopped or absent track counts as silence, as does one that is not a FakeTrack.
  const auto levelOf = [](const TrackPtr& track) {
    const auto fake = std::dynamic_pointer_cast<FakeTrack>(track);
    return fake && fake->enabled() && !fake->stopped() ? fake->level : 0.0;
  };
  for (int i = 0; i < _transceivers.size(); ++i) {
    const auto& t = _transceivers[i];
    if (t->kind != TrackKind::audio)
      continue;
    if (const TrackPtr mine = t->fakeSender()->track())
      reports.append({QStringLiteral("source-%1").arg(i), QStringLiteral("media-source"),
                      QStringLiteral("audio"), levelOf(mine)});
    // Incoming audio is reported only while connected, with level 0 if the other side sends
    // nothing.
    if (_state == PeerState::connected)
      reports.append({QStringLiteral("inbound-%1").arg(i), QStringLiteral("inbound-rtp"),
                      QStringLiteral("audio"), levelOf(_remoteSenderTrack(i))});
  }
  reports.append(
      {QStringLiteral("transport"), QStringLiteral("transport"), QString(), std::nullopt});
  return readyFuture(reports);
}

// Sets the state directly, so no state event is sent, and the other side is not told. Clearing the
// handlers releases whatever they captured. Tracks are not stopped here.
void FakePeerConnection::close() {
  _closed = true;
  _state = PeerState::closed;
  _onIce = nullptr;
  _onTrack = nullptr;
  _onState = nullptr;
}

void FakePeerConnection::onIceCandidate(std::function<void(const IceCandidate&)> handler) {
  _onIce = std::move(handler);
}

void FakePeerConnection::onTrack(std::function<void(const TrackEvent&)> handler) {
  _onTrack = std::move(handler);
}

void FakePeerConnection::onConnectionState(std::function<void(PeerState)> handler) {
  _onState = std::move(handler);
}

// ------------------------------------------------------------ the stack

FakeMediaStack::FakeMediaStack(std::shared_ptr<FakeMediaNetwork> network, QString name)
    : _network(std::move(network)), _name(std::move(name)) {}

PeerPtr FakeMediaStack::createPeerConnection(const MediaJson& configuration) {
  const int id = _network->_nextId++;
  // The exchange resets the flag, so only one connection fails for each time it is set. The caller
  // owns the connection; both lists below hold it weakly.
  auto pc = std::make_shared<FakePeerConnection>(_network, id, configuration,
                                                 std::exchange(failNextConnection, false));
  _network->_connections.push_back(pc);
  _connections.push_back(pc);
  return pc;
}

QFuture<StreamPtr> FakeMediaStack::getUserMedia(const MediaJson& constraints) {
  // Recorded before the failure check, so refused requests are listed too.
  userMediaAsked.append(constraints);
  if (failUserMedia)
    return failed<StreamPtr>(*failUserMedia);
  // Streams and tracks draw on one counter: a first request for both kinds on a stack named "fake"
  // gives fake-stream-1, fake-mic-2 and fake-camera-3.
  auto stream =
      std::make_shared<FakeStream>(QStringLiteral("%1-stream-%2").arg(_name).arg(_next++));
  if (wantsMedia(constraints, "audio")) {
    auto mic = std::make_shared<FakeTrack>(QStringLiteral("%1-mic-%2").arg(_name).arg(_next++),
                                           TrackKind::audio);
    // Copied once; later changes to micLevel do not reach this track.
    mic->level = micLevel;
    _tracks.append(mic);
    stream->addTrack(mic);
    _micOpened = true;
  }
  if (wantsMedia(constraints, "video")) {
    auto camera = std::make_shared<FakeTrack>(
        QStringLiteral("%1-camera-%2").arg(_name).arg(_next++), TrackKind::video);
    _tracks.append(camera);
    stream->addTrack(camera);
  }
  return readyFuture(StreamPtr(stream));
}

QFuture<StreamPtr> FakeMediaStack::getDisplayMedia(const MediaJson& constraints) {
  displayMediaAsked.append(constraints);
  auto stream =
      std::make_shared<FakeStream>(QStringLiteral("%1-screen-%2").arg(_name).arg(_next++));
  auto screen = std::make_shared<FakeTrack>(
      QStringLiteral("%1-screen-track-%2").arg(_name).arg(_next++), TrackKind::video);
  _tracks.append(screen);
  stream->addTrack(screen);
  return readyFuture(StreamPtr(stream));
}

QFuture<QList<MediaDevice>> FakeMediaStack::enumerateDevices() {
  if (failDevices)
    return failed<QList<MediaDevice>>(*failDevices);
  QList<MediaDevice> out;
  for (const MediaDevice& d : deviceList) {
    const bool audio =
        d.kind == QLatin1String("audioinput") || d.kind == QLatin1String("audiooutput");
    // Audio devices are held back only when audioDevicesAfterMic is set and no microphone has been
    // opened; other kinds are listed regardless.
    if (!audio || !audioDevicesAfterMic || _micOpened)
      out.append(d);
  }
  return readyFuture(out);
}

QFuture<QList<ScreenSource>> FakeMediaStack::screenSources(QSize) {
  if (failScreenSources)
    return failed<QList<ScreenSource>>(*failScreenSources);
  return readyFuture(screenList);
}

QFuture<void> FakeMediaStack::selectAudioOutput(const QString& deviceId) {
  outputsSelected.append(deviceId);
  return QtFuture::makeReadyFuture();
}

QFuture<void> FakeMediaStack::selectAudioInput(const QString& deviceId) {
  inputsSelected.append(deviceId);
  return QtFuture::makeReadyFuture();
}

StreamPtr FakeMediaStack::createLocalStream(const QString& id) {
  return std::make_shared<FakeStream>(id);
}

// Connections still owned by somebody, in the order they were made, closed ones included.
QList<std::shared_ptr<FakePeerConnection>> FakeMediaStack::connections() const {
  QList<std::shared_ptr<FakePeerConnection>> out;
  for (const auto& weak : _connections) {
    if (auto pc = weak.lock())
      out.append(pc);
  }
  return out;
}

// Counts tracks opened through this stack; the receivers' remote tracks are not among them.
int FakeMediaStack::liveTracks() const {
  return static_cast<int>(
      std::count_if(_tracks.begin(), _tracks.end(), [](const auto& t) { return !t->stopped(); }));
}

// Searches from the newest track back and may return a stopped one; null if no microphone was
// opened.
std::shared_ptr<FakeTrack> FakeMediaStack::lastMic() const {
  for (auto it = _tracks.rbegin(); it != _tracks.rend(); ++it) {
    if ((*it)->kind() == TrackKind::audio)
      return *it;
  }
  return nullptr;
}

}  // namespace vel::app
