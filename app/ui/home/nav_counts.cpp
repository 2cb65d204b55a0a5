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

void NavCounts::_reselect() {
  const bool home = _state && _state->homeOpen();
  const bool messages = _state && inMessages(*_state);
  // The state that selectFriends leaves.
  const bool friends = _state && !_state->homeOpen() && !_state->serverId() && !_state->dmPeer() &&
                       _state->chatOpen();
  if (home == _home && messages == _inMessages && friends == _friendsSelected)
    return;
  _home = home;
  _inMessages = messages;
  _friendsSelected = friends;
  Q_EMIT selectionChanged();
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
