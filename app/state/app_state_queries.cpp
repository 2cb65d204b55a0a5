// The application state's derived values and queries, and the updates
// of its lists that keep the models in step.
#include "app/state/app_state.hpp"
#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// ---------------------------------------------------------- derived values

std::optional<UiServer> AppState::server() const {
  if (!_serverId)
    return std::nullopt;
  // A selected id that is no longer in the list also gives none, so callers must handle an empty
  // result even while _serverId is set.
  return serverById(*_serverId);
}

// Both ids must resolve: the channel is searched only among those of the selected server. The
// result is a copy, so changing it does not alter the state.
std::optional<UiChannel> AppState::channel() const {
  const auto s = server();
  if (!s || !_channelId)
    return std::nullopt;
  for (const UiChannel& c : s->channels) {
    if (c.id == *_channelId)
      return c;
  }
  return std::nullopt;
}

bool AppState::inGroup() const {
  const auto s = server();
  return s && s->group;
}

QList<UiServer> AppState::spaces() const {
  QList<UiServer> out;
  for (const UiServer& s : servers())
    if (!s.group)
      out << s;
  return out;
}

QList<UiServer> AppState::groups() const {
  QList<UiServer> out;
  for (const UiServer& s : servers())
    if (s.group)
      out << s;
  return out;
}

bool AppState::isOwner() const {
  const auto s = server();
  return s && s->owner == _myId;
}

// The owner gets 4095, the low twelve bits all set, whatever myPermissions says. That includes bit
// 0, which can() takes as a yes to everything. Without a selected server there are no permissions.
qint64 AppState::myPerms() const {
  const auto s = server();
  if (!s)
    return 0;
  if (s->owner == _myId)
    return 4095;
  return s->myPermissions;
}

int AppState::incomingRequests() const {
  return static_cast<int>(std::count_if(friends().begin(), friends().end(), [](const UiFriend& f) {
    return f.state == UiFriendState::incoming;
  }));
}

// A missing setting or one that is not a boolean counts as off; the type is tested before get so
// that a value of another type is never converted.
bool AppState::pushOn() const {
  const Json* push = _settings.value(pref::push);
  return push != nullptr && push->is_boolean() && push->get<bool>();
}

// ----------------------------------------------------------------- queries

bool AppState::can(qint64 bits) const {
  // Bit 0 grants everything; otherwise all the asked bits must be present. With permissions 6,
  // asking for 4 succeeds, while asking for 12 fails because 6 & 12 is 4. The answer always
  // concerns the selected server.
  const qint64 perms = myPerms();
  return (perms & 1) != 0 || (perms & bits) == bits;
}

std::optional<UiServer> AppState::serverById(qint64 id) const {
  for (const UiServer& s : servers())
    if (s.id == id)
      return s;
  return std::nullopt;
}

// Searches every server, not just the selected one, and returns the owning server together with
// the channel, both as copies.
std::optional<std::pair<UiServer, UiChannel>> AppState::channelById(qint64 channel) const {
  for (const UiServer& s : servers())
    for (const UiChannel& c : s.channels)
      if (c.id == channel)
        return std::make_pair(s, c);
  return std::nullopt;
}

// None can mean that the user is not a member or that the server's members have not been stored
// yet; the two cases look the same to the caller.
std::optional<UiMember> AppState::memberOf(std::optional<qint64> server, qint64 user) const {
  if (!server)
    return std::nullopt;
  const auto it = _members.constFind(*server);
  if (it == _members.constEnd())
    return std::nullopt;
  for (const UiMember& m : *it)
    if (m.user == user)
      return m;
  return std::nullopt;
}

// Looks in the given server first, then in every member list in the order the lists were first
// stored, then among the friends. The first match wins, and an unknown user gives an empty string.
QString AppState::handleOf(qint64 user, std::optional<qint64> server) const {
  if (const auto m = memberOf(server, user))
    return m->handle;
  for (const qint64 s : _membersOrder) {
    for (const UiMember& m : _members.value(s))
      if (m.user == user)
        return m.handle;
  }
  for (const UiFriend& f : friends())
    if (f.user == user)
      return f.handle;
  return {};
}

QString AppState::handleOf(qint64 user, const QVariant& server) const {
  return handleOf(user, idFrom(server));
}

// The own status comes from the profile's presence, not from _statuses. Invisible reads as offline
// even while connected, and online falls through to the state of the connection. Another user
// without a stored status counts as offline.
UiStatus AppState::statusOf(qint64 user) const {
  if (user == _myId) {
    if (_me) {
      switch (_me->presence) {
        case UiPresence::idle:
          return UiStatus::idle;
        case UiPresence::doNotDisturb:
          return UiStatus::doNotDisturb;
        case UiPresence::invisible:
          return UiStatus::offline;
        case UiPresence::online:
          break;
      }
    }
    return _connected ? UiStatus::online : UiStatus::offline;
  }
  return _statuses.value(user, UiStatus::offline);
}

QString AppState::statusName(qint64 user) const {
  return toVariant(statusOf(user)).toString();
}

// The colour comes from the member's highest placed role that has one. A role with colour 0 is
// passed over, so with a colourless role at position 9 and a coloured one at 5, the latter
// decides.
std::optional<QRgb> AppState::roleColor(qint64 server, qint64 user) const {
  const auto s = serverById(server);
  if (!s)
    return std::nullopt;
  const auto member = memberOf(server, user);
  if (!member)
    return std::nullopt;
  std::optional<UiRole> best;
  for (const UiRole& role : s->roles) {
    if (role.color == 0 || !member->roles.contains(role.id))
      continue;
    // Of two roles at the same position the one listed first wins.
    if (!best || role.position > best->position)
      best = role;
  }
  if (!best)
    return std::nullopt;
  // Keeps the low 24 bits and makes the colour opaque: 0x3366FF becomes 0xFF3366FF.
  return 0xFF000000U | (best->color & 0xFFFFFFU);
}

QVariant AppState::roleColorValue(qint64 server, qint64 user) const {
  const auto color = roleColor(server, user);
  return color ? QVariant::fromValue(QColor::fromRgba(*color)) : QVariant::fromValue(nullptr);
}

// Muting a server covers its channels, so either key is enough.
bool AppState::isMuted(qint64 server, qint64 channel) const {
  return _muted.contains(serverMuteKey(server)) || _muted.contains(channelKey(channel));
}

// A channel takes precedence when both ids are given; with neither the list is empty.
QList<qint64> AppState::typingIn(std::optional<qint64> channel, std::optional<qint64> dm) const {
  QString key;
  if (channel)
    key = channelKey(*channel);
  else if (dm)
    key = dmKey(*dm);
  else
    return {};
  QList<qint64> out;
  for (const TypingEntry& e : _typing.value(key))
    out << e.user;
  return out;
}

QVariantList AppState::typingUsers(const QVariant& channel, const QVariant& dm) const {
  QVariantList out;
  for (const qint64 user : typingIn(idFrom(channel), idFrom(dm)))
    out << QVariant::fromValue(user);
  return out;
}

// Stickers are left out. Names are the keys, so of two emojis with the same name the later one in
// the list replaces the earlier.
QHash<QString, UiEmoji> AppState::emojiMap(qint64 server) const {
  QHash<QString, UiEmoji> out;
  for (const UiEmoji& e : _emojis.value(server))
    if (!e.sticker)
      out.insert(e.name, e);
  return out;
}

std::optional<UiFriendState> AppState::friendState(qint64 user) const {
  for (const UiFriend& f : friends())
    if (f.user == user)
      return f.state;
  return std::nullopt;
}

// A DM takes precedence over a server. A server whose members are not stored yet gives an empty
// list.
QList<UiMember> AppState::mentionable(std::optional<qint64> dm, std::optional<qint64> server) {
  if (dm)
    return dmPeople(*dm);
  if (!server)
    return {};
  return _members.value(*server);
}

// Lists the peer first, then the own user. Either can be absent: the peer until both profile and
// handle are known, the own user until the profile, the core and a handle exist.
QList<UiMember> AppState::dmPeople(qint64 peer) {
  QList<UiMember> out;
  auto memberFor = [this](qint64 user, const QString& handle, const UiProfile& profile) {
    UiMember m;
    m.user = user;
    m.handle = handle;
    m.profile = profile;
    m.status = statusOf(user);
    return m;
  };
  // Without the peer's profile this call starts loading it and returns without the peer. _notify
  // follows the load, so a reader that asks again then finds the profile. A failed load is
  // ignored, and the next call tries again as long as the profile is missing.
  if (!_profiles.contains(peer)) {
    profileOf(peer)
        .then(uiContext(), guarded(this, [this](const UiProfile&) { _notify(); }))
        .onFailed(uiContext(), guarded(this, [] {}));
  } else if (const QString handle = handleOf(peer, std::optional<qint64>()); !handle.isEmpty()) {
    out << memberFor(peer, handle, _profiles.value(peer));
  }
  if (_me && _core) {
    const QString mine = _core->handle();
    if (!mine.isEmpty())
      out << memberFor(_myId, mine, *_me);
  }
  return out;
}

// One's own moments never count as unseen. A channel without a stored time counts as seen at 0,
// and an equal time counts as seen: with lastAtMs 500, a stored 500 gives false and 499 gives
// true.
bool AppState::momentsUnseen(const UiMoments& entry) const {
  if (entry.user == _myId)
    return false;
  const qint64 seen = _settings.seenMoments(entry.channel).value_or(0);
  return seen < entry.lastAtMs;
}

QString AppState::webhookUrl(qint64 id, const QString& token) const {
  return webhookUrlFor(_address, id, token);
}

// When no link can be made for this address the value is null, not an empty string, as with the
// other optional values given to the interface.
QVariant AppState::inviteLink(const QString& code) const {
  const auto link = inviteLinkFor(_address, code);
  return link ? QVariant(*link) : QVariant::fromValue(nullptr);
}

QVariant AppState::serverIdValue() const {
  return optionalId(_serverId);
}
QVariant AppState::channelIdValue() const {
  return optionalId(_channelId);
}
QVariant AppState::dmPeerValue() const {
  return optionalId(_dmPeer);
}
QVariant AppState::banTextValue() const {
  return _banText ? QVariant(*_banText) : QVariant::fromValue(nullptr);
}
QVariant AppState::hasBackupValue() const {
  return _hasBackup ? QVariant(*_hasBackup) : QVariant::fromValue(nullptr);
}
QVariant AppState::meValue() const {
  return _me ? QVariant(recordMap(*_me)) : QVariant::fromValue(nullptr);
}
QVariant AppState::noticeValue() const {
  return _notice ? QVariant(*_notice) : QVariant::fromValue(nullptr);
}
QVariant AppState::pendingLinkValue() const {
  if (!_pendingLink)
    return QVariant::fromValue(nullptr);
  QVariantMap map;
  // Every kind other than Invite is reported as "add", the same split that acceptLink makes.
  map.insert(QStringLiteral("kind"), _pendingLink->kind == AppLink::Kind::Invite
                                         ? QStringLiteral("invite")
                                         : QStringLiteral("add"));
  map.insert(QStringLiteral("value"), _pendingLink->value);
  return map;
}

// ------------------------------------------------------ state updates

void AppState::_setUnread(qint64 channel, std::optional<int> count) {
  // A missing entry reads as 0, so the signal follows the visible count and not the entry. Going
  // from no entry to a stored 0 is silent, while 0 to 3 or removing a 3 emits.
  const int before = _unread.value(channel);
  if (count)
    _unread.insert(channel, *count);
  else
    _unread.remove(channel);
  if (before != _unread.value(channel))
    Q_EMIT unreadChanged(channel);
}

// Same rule as for channels: removing an entry that held 0 changes the map but sends no signal.
void AppState::_setUnreadDm(qint64 peer, std::optional<int> count) {
  const int before = _unreadDm.value(peer);
  if (count)
    _unreadDm.insert(peer, *count);
  else
    _unreadDm.remove(peer);
  if (before != _unreadDm.value(peer))
    Q_EMIT unreadDmChanged(peer);
}

void AppState::_setHistory(qint64 channel, QList<UiMessage> list) {
  // The list has been moved from after this, so the model is filled from the stored copy and not
  // from the parameter.
  _history.insert(channel, std::move(list));
  if (_channelId == channel)
    _messages.assign(_history.value(channel));
  Q_EMIT messagesChanged(channel);
}

// A loaded list stays sorted by id, and the open channel's model mirrors
// its list row for row, so one message changes one row of each: the cost
// of a new message does not grow with the conversation.
void AppState::_addToHistory(const UiMessage& message) {
  const qint64 channel = message.channel;
  QList<UiMessage>& list = _history[channel];
  // The binary search relies on the list being sorted by id. With ids 10, 20 and 30, message 25
  // gets row 2, before 30. Message 20 finds its own id, and the return below keeps the stored
  // copy, so a message delivered twice appears once.
  const auto at = std::lower_bound(list.begin(), list.end(), message.id,
                                   [](const UiMessage& m, qint64 id) { return m.id < id; });
  if (at != list.end() && at->id == message.id)
    return;
  const int row = static_cast<int>(at - list.begin());
  list.insert(row, message);
  // The same row is used for the list and the model, which holds only while both have equal rows;
  // whatever changes one must change the other.
  if (_channelId == channel)
    _messages.insertRecord(row, message);
  Q_EMIT messagesChanged(channel);
}

void AppState::_removeFromHistory(qint64 channel, qint64 id) {
  // Uses find and not the index operator, so asking about an unknown channel does not leave an
  // empty list behind.
  const auto found = _history.find(channel);
  if (found == _history.end())
    return;
  QList<UiMessage>& list = *found;
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const UiMessage& m) { return m.id == id; });
  if (at == list.end())
    return;
  const int row = static_cast<int>(at - list.begin());
  list.removeAt(row);
  if (_channelId == channel)
    _messages.removeRecord(row);
  Q_EMIT messagesChanged(channel);
}

// The selected server may have changed its channels or gone from the list, so the selection models
// are rebuilt before listeners are told. The selected ids themselves are not touched.
void AppState::_setServers(const QList<UiServer>& list) {
  _servers.assign(list);
  _syncSelectionModels();
  Q_EMIT serversChanged();
}

// Fills the channel, message and member models from the current ids and the stored lists, without
// loading anything. Call it after changing an id; a list that is not stored yet shows as empty
// until its setter runs.
void AppState::_syncSelectionModels() {
  const auto s = server();
  _channels.assign(s ? s->channels : QList<UiChannel>());
  _messages.assign(_channelId ? _history.value(*_channelId) : QList<UiMessage>());
  _memberRows.assign(_serverId ? _members.value(*_serverId) : QList<UiMember>());
}

void AppState::_setMembers(qint64 server, const QList<UiMember>& list) {
  // The order is noted once, when a server's members are first stored, so later reloads do not
  // move it. handleOf searches in this order.
  if (!_members.contains(server))
    _membersOrder << server;
  _members.insert(server, list);
  if (_serverId == server)
    _memberRows.assign(list);
  Q_EMIT membersChanged(server);
}

// An unchanged status sends no signal. The first status of a user is stored and announced even
// when it is offline, which statusOf already returned by default.
void AppState::_setStatus(qint64 user, UiStatus status) {
  const auto it = _statuses.constFind(user);
  if (it != _statuses.constEnd() && *it == status)
    return;
  _statuses.insert(user, status);
  Q_EMIT presenceChanged(user);
}

}  // namespace vel::app
