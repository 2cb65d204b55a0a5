#include "nav_counts.hpp"

#include <algorithm>

#include "home_layout.hpp"

namespace vel::app {

int NavCounts::spaceUnread(const UiServer& server, const QHash<qint64, int>& unread) {
  int sum = 0;
  for (const UiChannel& c : server.channels)
    sum += unread.value(c.id);
  return sum;
}

int NavCounts::messagesCount(const QHash<qint64, int>& unreadDm, const QList<UiServer>& groups,
                             const QHash<qint64, int>& unread, int incomingRequests) {
  int sum = incomingRequests;
  for (const int n : unreadDm)
    sum += n;
  for (const UiServer& g : groups)
    sum += spaceUnread(g, unread);
  return sum;
}

NavCounts::NavCounts(QObject* parent) : QObject(parent) {}

void NavCounts::setState(AppState* state) {
  if (_state == state)
    return;
  for (const auto& c : std::as_const(_connections))
    disconnect(c);
  _connections.clear();
  _state = state;
  if (_state) {
    const auto recount = [this] {
      _recount();
    };
    _connections << connect(_state, &AppState::serversChanged, this,
                            [this] {
                              _respace();
                              _recount();
                            })
                 << connect(_state, &AppState::unreadChanged, this, recount)
                 << connect(_state, &AppState::unreadDmChanged, this, recount)
                 << connect(_state, &AppState::friendsChanged, this, recount)
                 << connect(_state, &AppState::momentsChanged, this, recount)
                 << connect(_state, &AppState::selectionChanged, this, [this] { _reselect(); });
  }
  Q_EMIT stateChanged();
  _respace();
  _recount();
  _reselect();
}

NavCounts::Rail NavCounts::railFor(const RailInput& in) {
  Rail out;
  const bool messagesContext = !in.homeOpen && (!in.server || in.group);
  out.home = in.homeOpen;
  // The friends page belongs to the messages context: both show as chosen.
  out.friends = messagesContext && !in.server && in.friendsOpen;
  out.messages = messagesContext;
  if (!messagesContext)
    out.messagesTap = MessagesTap::dropServer;
  else if (out.friends)
    out.messagesTap = MessagesTap::closeFriends;
  return out;
}

void NavCounts::_reselect() {
  Rail rail;
  bool messages = false;
  if (_state) {
    messages = inMessages(*_state);
    rail = railFor({.homeOpen = _state->homeOpen(),
                    .server = _state->serverId().has_value(),
                    .group = _state->inGroup(),
                    .friendsOpen = _state->friendsOpen()});
  }
  if (rail == _rail && messages == _inMessages)
    return;
  _rail = rail;
  _inMessages = messages;
  Q_EMIT selectionChanged();
}

void NavCounts::openMessages() {
  if (!_state)
    return;
  switch (_rail.messagesTap) {
    case MessagesTap::nothing:
      return;
    case MessagesTap::dropServer:
      (void)_state->selectServer(std::nullopt, std::nullopt);
      return;
    case MessagesTap::closeFriends:
      _state->closeChat();
      return;
  }
}

int NavCounts::unreadOfSpace(qint64 server) const {
  return _spaceCounts.value(QString::number(server)).toInt();
}

void NavCounts::_respace() {
  QList<UiServer> spaces;
  _groupChannels.clear();
  _spaceChannels.clear();
  if (_state) {
    for (const UiServer& s : _state->servers()) {
      QList<qint64> ids;
      for (const UiChannel& c : s.channels)
        ids << c.id;
      if (s.group) {
        _groupChannels << ids;
      } else {
        spaces << s;
        _spaceChannels.append({s.id, ids});
      }
    }
  }
  _spaces.assign(spaces);
}

void NavCounts::_recount() {
  int messages = 0;
  int friends = 0;
  bool dot = false;
  int total = 0;
  QVariantMap counts;
  if (_state) {
    // The same sums as messagesCount and spaceUnread, over the channel ids
    // read when the servers last changed.
    const QHash<qint64, int>& unread = _state->unread();
    friends = _state->incomingRequests();
    messages = friends;
    for (const int n : _state->unreadDm())
      messages += n;
    for (const qint64 c : std::as_const(_groupChannels))
      messages += unread.value(c);
    for (const auto& [space, ids] : std::as_const(_spaceChannels)) {
      int n = 0;
      for (const qint64 c : ids)
        n += unread.value(c);
      counts.insert(QString::number(space), n);
      total += n;
    }
    const auto& moments = _state->moments();
    dot = std::any_of(moments.begin(), moments.end(),
                      [this](const UiMoments& m) { return _state->momentsUnseen(m); });
  }
  const bool has = !_spaceChannels.isEmpty();
  if (messages == _messages && friends == _friends && dot == _momentsDot && total == _spacesTotal &&
      counts == _spaceCounts && has == _hadSpaces)
    return;
  _messages = messages;
  _friends = friends;
  _momentsDot = dot;
  _spacesTotal = total;
  _spaceCounts = counts;
  _hadSpaces = has;
  Q_EMIT countsChanged();
}

}  // namespace vel::app
