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
    _connections << connect(_state, &AppState::serversChanged, this, recount)
                 << connect(_state, &AppState::unreadChanged, this, recount)
                 << connect(_state, &AppState::unreadDmChanged, this, recount)
                 << connect(_state, &AppState::friendsChanged, this, recount)
                 // The moments list and what was seen of it notify only as a
                 // whole.
                 << connect(_state, &AppState::changed, this, recount)
                 << connect(_state, &AppState::selectionChanged, this, [this] { _reselect(); });
  }
  Q_EMIT stateChanged();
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

void NavCounts::_recount() {
  int messages = 0;
  int friends = 0;
  bool dot = false;
  int total = 0;
  QVariantMap counts;
  QList<UiServer> spaces;
  if (_state) {
    spaces = _state->spaces();
    friends = _state->incomingRequests();
    messages = messagesCount(_state->unreadDm(), _state->groups(), _state->unread(), friends);
    for (const UiServer& s : spaces) {
      const int n = spaceUnread(s, _state->unread());
      counts.insert(QString::number(s.id), n);
      total += n;
    }
    const auto& moments = _state->moments();
    dot = std::any_of(moments.begin(), moments.end(),
                      [this](const UiMoments& m) { return _state->momentsUnseen(m); });
  }
  _spaces.assign(spaces);
  const bool has = !spaces.isEmpty();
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
