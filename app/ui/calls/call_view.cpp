/*
 * Turns the state of the call manager into what the call views show. The free functions work out
 * layout, titles, timer text, tiles, banner and incoming card from the values they are given; the
 * models collect those values from AppState and its call manager, run the functions in _refresh or
 * _tick and signal the view. A model's setters refresh at once, so its properties may be set in
 * whatever order the view likes. Without a state the models fall back to empty rows and texts. The
 * user's actions go to the call manager, and the models follow through its signals.
 */
#include "app/ui/calls/call_view.hpp"

#include <algorithm>

#include "app/calls/devices.hpp"
#include "app/services/async.hpp"

namespace vel::app {

namespace {

const QString kRinging = QStringLiteral("Ringing…");
const QString kConnecting = QStringLiteral("Connecting…");

// Pads with a zero on the left: 7 gives "07", while 123 keeps all its digits.
QString twoDigits(qint64 n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ------------------------------------------------------------------ rules

int callColumns(int tiles, bool wide) {
  if (tiles <= 1)
    return 1;
  if (tiles == 2)
    return wide ? 2 : 1;
  if (tiles <= 4)
    return 2;
  // Five tiles or more: three columns in a wide area, two in a tall one.
  return wide ? 3 : 2;
}

int callRows(int tiles, int columns) {
  if (tiles <= 0 || columns <= 0)
    return 0;
  // Division rounded up, so a part-filled last row counts: 5 tiles in 3 columns give (5 + 2) / 3 =
  // 2 rows.
  return (tiles + columns - 1) / columns;
}

int controlsPerRow(double width, double itemWidth, double gap) {
  // An item that doesn't fit still gets a row of its own; the result is never 0, and a width of 0
  // or less can't reach the division.
  if (itemWidth <= 0 || width < itemWidth)
    return 1;
  // n items need n widths and n − 1 gaps, so one gap is added to the width to make each item count
  // as width plus gap. With width 200, items of 60 and gaps of 10: 210 / 70 = 3.
  return std::max(1, static_cast<int>((width + gap) / (itemWidth + gap)));
}

QString callTitleOf(const std::optional<QString>& peerHandle, std::optional<qint64> room,
                    const QList<UiServer>& servers) {
  // No room means a direct call, titled by the peer's handle or left empty when that is unknown.
  // Once a room is given, the handle is ignored.
  if (!room)
    return peerHandle.value_or(QString());
  for (const UiServer& server : servers) {
    for (const UiChannel& channel : server.channels) {
      if (channel.id != *room)
        continue;
      // A group goes by its own name; a server's channel reads as channel, dot, server.
      if (server.group)
        return server.name;
      return channel.name + QStringLiteral(" · ") + server.name;
    }
  }
  // Reached when no listed server has the room's channel.
  return QStringLiteral("Voice");
}

QString callTitle(const AppState& state, const ActiveCall& call) {
  std::optional<QString> handle;
  if (call.dmPeer)
    handle = state.handleOf(*call.dmPeer, std::nullopt);
  return callTitleOf(handle, call.room, state.servers());
}

QString callTimerText(CallStage stage, std::optional<qint64> startedAtMs, qint64 nowMs) {
  // The stage matters only until there is a start time; after that the elapsed time is shown
  // whatever the stage.
  if (!startedAtMs)
    return stage == CallStage::ringing ? kRinging : kConnecting;
  // A start time ahead of the clock counts as 0 and reads "00:00" instead of going negative.
  const qint64 seconds = std::max<qint64>(0, (nowMs - *startedAtMs) / 1000);
  const qint64 h = seconds / 3600;
  // Read from left to right: whole minutes, then the part beyond full hours. 3,725 seconds give h
  // = 1, m = 62 % 60 = 2 and s = 5, so "1:02:05"; 65 seconds give "01:05".
  const qint64 m = seconds / 60 % 60;
  const qint64 s = seconds % 60;
  if (h == 0)
    return twoDigits(m) + QLatin1Char(':') + twoDigits(s);
  return QString::number(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

// Peers come first, in the order of peerOrder, then tiles for people who are still awaited. The
// caller keeps peerOrder complete: a peer missing from it gets no tile, and an id without a peer
// is skipped.
QList<CallTile> callTiles(const ActiveCall& call, const std::optional<UiVoiceRoom>& room, qint64 me,
                          const QList<qint64>& peerOrder) {
  QList<CallTile> tiles;
  for (qint64 user : peerOrder) {
    const auto it = call.peers.find(user);
    if (it == call.peers.end())
      continue;
    const CallPeer& peer = *it->second;
    CallTile tile;
    tile.user = user;
    tile.peer = true;
    // The peer's flag alone isn't enough; until its stream is there the tile counts as one without
    // video.
    tile.video = peer.video && peer.videoStream != nullptr;
    tile.muted = peer.muted;
    tile.speaking = isSpeaking(peer.level);
    if (!tile.video && !peer.connected)
      tile.caption = kConnecting;
    tiles.append(tile);
  }
  const QString waiting = call.stage == CallStage::ringing ? kRinging : kConnecting;
  const auto wait = [&](qint64 user) {
    CallTile tile;
    tile.user = user;
    tile.caption = waiting;
    tiles.append(tile);
  };
  if (call.room) {
    if (room) {
      for (const UiVoiceMember& member : room->members) {
        // Leaves out the own user and everyone who already has a peer tile. The tiles are keyed by
        // user in CallScreenModel, so a person must not appear twice.
        if (member.user != me && !call.peers.contains(member.user))
          wait(member.user);
      }
    }
  } else if (call.dmPeer && call.peers.empty()) {
    // In a direct call the waiting tile stands in for the other person only until a first peer
    // exists.
    wait(*call.dmPeer);
  }
  return tiles;
}

VoiceBanner voiceBannerFor(int members, bool inRoom, bool group) {
  VoiceBanner b;
  b.inRoom = inRoom;
  b.empty = members <= 0;
  // Hidden only for a group with nobody in the call, the user included. A server's voice channel
  // keeps its banner when empty, as an invitation to join.
  b.shown = !(group && b.empty && !inRoom);
  if (b.empty) {
    b.emptyText =
        group ? QStringLiteral("Call in progress") : QStringLiteral("No one is here yet. Jump in!");
  } else {
    b.shownMembers = std::min(members, kBannerAvatars);
    // The members beyond the avatars: three more than kBannerAvatars give 3, and a count up to
    // that limit gives 0.
    b.more = std::max(0, members - kBannerAvatars);
    b.countText = QString::number(members) +
                  (group ? QStringLiteral(" in the call") : QStringLiteral(" in voice"));
  }
  b.buttonText = inRoom  ? QStringLiteral("Leave")
                 : group ? QStringLiteral("Join call")
                         : QStringLiteral("Join voice");
  return b;
}

QString memberTip(const QString& handle, bool muted) {
  return muted ? handle + QStringLiteral(" (muted)") : handle;
}

IncomingCard incomingCardFor(const IncomingCall& incoming, const QString& callerHandle) {
  IncomingCard c;
  c.group = incoming.room.has_value();
  // A room call is never offered as a video call, even when the incoming call has its video flag
  // set.
  c.video = !c.group && incoming.video;
  if (c.group) {
    // A room call without a name is titled by the caller's handle, which then also appears in the
    // subtitle.
    c.title = incoming.name.value_or(callerHandle);
    c.subtitle = callerHandle + QStringLiteral(" started a call");
    c.declineTip = QStringLiteral("Ignore");
    c.answerTip = QStringLiteral("Join");
    c.answerIcon = QStringLiteral("phone");
  } else {
    c.title = callerHandle;
    c.subtitle = c.video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming call");
    c.declineTip = QStringLiteral("Decline");
    c.answerTip = c.video ? QStringLiteral("Answer with video") : QStringLiteral("Answer");
    c.answerIcon = c.video ? QStringLiteral("video") : QStringLiteral("phone");
  }
  return c;
}

// --------------------------------------------------------- CallOverlayModel

CallOverlayModel::CallOverlayModel(QObject* parent) : QObject(parent) {
  _endTimer.setSingleShot(true);
  _endTimer.setInterval(kEndMessageMs);
  connect(&_endTimer, &QTimer::timeout, this, [this] {
    _endMessage.clear();
    Q_EMIT updated();
  });
}

void CallOverlayModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state) {
    disconnect(_state, nullptr, this, nullptr);
    disconnect(&_state->calls(), nullptr, this, nullptr);
  }
  _state = state;
  if (_state) {
    connect(&_state->calls(), &CallManager::changed, this, &CallOverlayModel::_refresh);
    // The card holds the caller's handle as text, so it is built again when the app's state
    // changes, not only when the call does.
    connect(_state, &AppState::changed, this, &CallOverlayModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

void CallOverlayModel::setExpanded(bool expanded) {
  if (_expanded == expanded)
    return;
  _expanded = expanded;
  Q_EMIT updated();
}

void CallOverlayModel::_refresh() {
  const CallManager* calls = _state ? &_state->calls() : nullptr;
  const std::shared_ptr<ActiveCall> call = calls ? calls->call() : nullptr;
  // Compares the call objects, not their contents: changes within the same call leave _expanded as
  // the user set it. Holding the last call in _lastCall also keeps its address from being reused
  // by the next one.
  if (call != _lastCall) {
    if (call) {
      // Every new call opens the full call screen.
      _expanded = true;
    } else if (_lastCall && calls->endReason()) {
      _endMessage = *calls->endReason();
      // Starting a running timer begins its interval anew, so each end message gets the full
      // kEndMessageMs.
      _endTimer.start();
    }
    _lastCall = call;
  }
  if (calls && calls->incoming()) {
    _incomingFrom = calls->incoming()->from;
    _incoming = incomingCardFor(*calls->incoming(), _state->handleOf(_incomingFrom, std::nullopt));
  } else {
    // _incomingFrom keeps its old id here, which is why cardFrom checks _incoming before it reads
    // the id.
    _incoming.reset();
  }
  Q_EMIT updated();
}

QVariantMap CallOverlayModel::card() const {
  if (!_incoming)
    return {};
  return {{QStringLiteral("title"), _incoming->title},
          {QStringLiteral("subtitle"), _incoming->subtitle},
          {QStringLiteral("declineTip"), _incoming->declineTip},
          {QStringLiteral("answerTip"), _incoming->answerTip},
          {QStringLiteral("answerIcon"), _incoming->answerIcon},
          {QStringLiteral("group"), _incoming->group},
          {QStringLiteral("video"), _incoming->video}};
}

QVariant CallOverlayModel::cardFrom() const {
  return _incoming ? idValue(_incomingFrom) : idValue(std::nullopt);
}

PendingCall* CallOverlayModel::answer(bool video) {
  // With nothing to answer, the view still gets a PendingCall to follow instead of a null pointer.
  if (!_state || !_incoming)
    return PendingCall::track(doneFuture(), this);
  CallManager& calls = _state->calls();
  // The video argument counts only for direct calls; a group call is joined with false whatever
  // the view passed.
  if (_incoming->group)
    return calls.joinIncomingRoomFrom(false);
  return calls.acceptFrom(video);
}

void CallOverlayModel::decline() {
  if (!_state || !_incoming)
    return;
  // A group call is only dismissed, a direct one is declined, matching the card's "Ignore" and
  // "Decline".
  if (_incoming->group)
    _state->calls().dismissIncoming();
  else
    _state->calls().decline();
}

// ---------------------------------------------------------------- CallTimer

CallTimer::CallTimer(QObject* parent) : QObject(parent) {}

void CallTimer::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(&_state->calls(), nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(&_state->calls(), &CallManager::changed, this, &CallTimer::_tick);
  Q_EMIT stateChanged();
  _restart();
}

void CallTimer::setRunning(bool running) {
  if (_running == running)
    return;
  _running = running;
  Q_EMIT stateChanged();
  _restart();
}

void CallTimer::_restart() {
  // The old handle is let go before a new one is requested, so the model holds one at most, and
  // none while it is stopped or has no state.
  _timer.reset();
  if (_state && _running) {
    // The callback holds a guarded pointer, which reads null once the CallTimer is gone.
    QPointer<CallTimer> self(this);
    _timer = _state->composerClock()->every(1000, [self] {
      if (self)
        self->_tick();
    });
  }
  // Sets the text right away instead of up to a second later, and also brings it up to date when
  // the timer stops.
  _tick();
}

void CallTimer::_tick() {
  QString text;
  if (_state) {
    if (const auto& call = _state->calls().call())
      text = callTimerText(call->stage, call->startedAtMs, _state->nowMs());
  }
  // Ticks and call changes may both come within one second; the view hears of it only when the
  // text differs.
  if (text == _text)
    return;
  _text = text;
  Q_EMIT textChanged();
}

// ---------------------------------------------------------- CallScreenModel

CallScreenModel::CallScreenModel(QObject* parent)
    : KeyedListModel<CallTile, qint64>([](const CallTile& t) { return t.user; }, parent) {}

QHash<int, QByteArray> CallScreenModel::roleNames() const {
  return {{UserRole, "user"},    {PeerRole, "peer"},         {VideoRole, "video"},
          {MutedRole, "muted"},  {SpeakingRole, "speaking"}, {CaptionRole, "caption"},
          {HandleRole, "handle"}};
}

QVariant CallScreenModel::data(const QModelIndex& index, int role) const {
  const CallTile* tile = rowAt(index);
  if (!tile)
    return {};
  switch (role) {
    case UserRole:
      return idValue(tile->user);
    case PeerRole:
      return tile->peer;
    case VideoRole:
      return tile->video;
    case MutedRole:
      return tile->muted;
    case SpeakingRole:
      return tile->speaking;
    case CaptionRole:
      return tile->caption;
    case HandleRole:
      // The handle isn't kept in the tile but looked up when the view reads the role.
      return _state ? _state->handleOf(tile->user, std::nullopt) : QString();
    default:
      return {};
  }
}

void CallScreenModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state) {
    disconnect(_state, nullptr, this, nullptr);
    disconnect(&_state->calls(), nullptr, this, nullptr);
  }
  _state = state;
  if (_state) {
    // The tiles and title draw on several sources: the call itself, the levels for the speaking
    // marks, the room for the awaited members and the server list for the title.
    connect(&_state->calls(), &CallManager::changed, this, &CallScreenModel::_refresh);
    connect(&_state->calls(), &CallManager::levelsChanged, this, &CallScreenModel::_refresh);
    connect(&_state->calls(), &CallManager::roomChanged, this, &CallScreenModel::_refresh);
    connect(_state, &AppState::serversChanged, this, &CallScreenModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

void CallScreenModel::_refresh() {
  const std::shared_ptr<ActiveCall> call = _state ? _state->calls().call() : nullptr;
  if (!call) {
    _peerOrder.clear();
    _orderOf = nullptr;
    _title.clear();
    _room = false;
    assignRows({});
    Q_EMIT updated();
    return;
  }
  // The pointer only tells one call from another; a different call starts with an empty order.
  if (_orderOf != call.get()) {
    _peerOrder.clear();
    _orderOf = call.get();
  }
  // Peers keep the place they got when they were first seen.
  _peerOrder.removeIf([&](qint64 user) { return !call->peers.contains(user); });
  // With the order 7, 3 and a new peer 9, the order becomes 7, 3, 9. If 7 leaves and comes back
  // later, it goes to the end: 3, 9, 7.
  for (const auto& [user, peer] : call->peers) {
    if (!_peerOrder.contains(user))
      _peerOrder.append(user);
  }
  std::optional<UiVoiceRoom> room;
  if (call->room)
    room = _state->calls().room(*call->room);
  assignRows(callTiles(*call, room, _state->myId(), _peerOrder));
  _title = callTitle(*_state, *call);
  _room = call->room.has_value();
  Q_EMIT updated();
}

bool CallScreenModel::previewShown() const {
  return _state && (_state->calls().cameraOn() || _state->calls().screenOn());
}

bool CallScreenModel::previewMirrored() const {
  // Only the camera is mirrored. A shared screen would have its writing reversed, so it decides
  // when both are on.
  return _state && _state->calls().cameraOn() && !_state->calls().screenOn();
}

QString CallScreenModel::micLabel() const {
  // The label names what a press will do, not the present state.
  return _state && _state->calls().muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute");
}

QString CallScreenModel::screenLabel() const {
  return _state && _state->calls().screenOn() ? QStringLiteral("Stop sharing")
                                              : QStringLiteral("Share screen");
}

QString CallScreenModel::hangUpLabel() const {
  return _room ? QStringLiteral("Leave") : QStringLiteral("Hang up");
}

int CallScreenModel::columnsFor(int tiles, double width, double height) const {
  // A square area counts as not wide.
  return callColumns(tiles, width > height);
}

int CallScreenModel::rowsFor(int tiles, double width, double height) const {
  // Goes through columnsFor, so rows and columns agree on the same grid.
  return callRows(tiles, columnsFor(tiles, width, height));
}

// ----------------------------------------------------------- VoiceRoomModel

VoiceRoomModel::VoiceRoomModel(QObject* parent)
    : KeyedListModel<UiVoiceMember, qint64>([](const UiVoiceMember& m) { return m.user; }, parent) {
}

QHash<int, QByteArray> VoiceRoomModel::roleNames() const {
  return {{UserRole, "user"}, {MutedRole, "muted"}, {VideoRole, "video"}, {TipRole, "tip"}};
}

QVariant VoiceRoomModel::data(const QModelIndex& index, int role) const {
  const UiVoiceMember* member = rowAt(index);
  if (!member)
    return {};
  switch (role) {
    case UserRole:
      return idValue(member->user);
    case MutedRole:
      return member->muted;
    case VideoRole:
      return member->video;
    case TipRole:
      return memberTip(_state ? _state->handleOf(member->user, std::nullopt) : QString(),
                       member->muted);
    default:
      return {};
  }
}

void VoiceRoomModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state) {
    disconnect(_state, nullptr, this, nullptr);
    disconnect(&_state->calls(), nullptr, this, nullptr);
  }
  _state = state;
  if (_state) {
    connect(&_state->calls(), &CallManager::changed, this, &VoiceRoomModel::_refresh);
    connect(&_state->calls(), &CallManager::roomChanged, this, &VoiceRoomModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

void VoiceRoomModel::setChannelId(const QVariant& channel) {
  const std::optional<qint64> id = idFrom(channel);
  if (id == _channel)
    return;
  _channel = id;
  Q_EMIT stateChanged();
  _refresh();
}

void VoiceRoomModel::setGroup(bool group) {
  if (_group == group)
    return;
  _group = group;
  Q_EMIT stateChanged();
  _refresh();
}

void VoiceRoomModel::setLimited(bool limited) {
  if (_limited == limited)
    return;
  _limited = limited;
  Q_EMIT stateChanged();
  _refresh();
}

void VoiceRoomModel::_refresh() {
  QList<UiVoiceMember> members;
  bool inRoom = false;
  if (_state && _channel) {
    if (const auto room = _state->calls().room(*_channel))
      members = room->members;
    const auto& call = _state->calls().call();
    // _channel is set at this point, so a direct call, which has no room, never matches.
    inRoom = call && call->room == _channel;
  }
  // The banner is worked out from the full list before it is cut below; afterwards the count would
  // be too low and "more" would be 0.
  _banner = voiceBannerFor(static_cast<int>(members.size()), inRoom, _group);
  if (_limited && members.size() > kBannerAvatars)
    members.resize(kBannerAvatars);
  assignRows(members);
  Q_EMIT updated();
}

PendingCall* VoiceRoomModel::joinOrLeave() {
  if (!_state || !_channel)
    return PendingCall::track(doneFuture(), this);
  // Decides by the banner of the last refresh, so the action matches the button text the user saw.
  if (_banner.inRoom)
    return _state->calls().hangUpFrom();
  return _state->calls().joinRoomFrom(idValue(_channel), false);
}

}  // namespace vel::app
