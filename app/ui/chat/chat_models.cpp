/*
 * Helper objects behind the chat view: the rights on one message, who is typing, whether the
 * composer may post, and the post cards of a forum. Their setters ignore an equal value, and
 * otherwise store the new one, bring the result up to date and emit inputsChanged() last, so a
 * listener to it finds the new result. TypingLine and PostingState compute at once and emit
 * updated() only when the result differs. MessageActions just marks its result stale and computes
 * it on the next read, while ForumPosts rebuilds and announces every time.
 */
#include "app/ui/chat/chat_models.hpp"

#include <QDateTime>

#include "app/ui/components/ui_text.hpp"

namespace vel::app {

// ---------------------------------------------------------- MessageActions

void MessageActions::setItems(ChatItems* items) {
  if (_items == items)
    return;
  // Dropped before the pointer changes, so that updates of the previous list no longer mark these
  // rights stale.
  disconnect(_connection);
  _items = items;
  if (_items)
    _connection = connect(_items, &ChatItems::updated, this, &MessageActions::_update);
  _update();
  Q_EMIT inputsChanged();
}

void MessageActions::setItemKey(const QString& key) {
  if (_key == key)
    return;
  _key = key;
  _update();
  Q_EMIT inputsChanged();
}

void MessageActions::_update() {
  // Nothing is computed here: several updates between two reads cost one lookup, made by
  // _current().
  _stale = true;
  Q_EMIT updated();
}

const chat::MessageRights& MessageActions::_current() const {
  if (_stale) {
    // The item is looked up again by key after each update instead of being held, because
    // ChatItems may have replaced its fold in between.
    const content::Item* item = _items ? _items->item(_key) : nullptr;
    // Set together with the rights, so _found is current only once this has run after the last
    // _update().
    _found = item != nullptr;
    _rights = item != nullptr ? chat::messageRights(*item, _items->actionContext(*item))
                              : chat::MessageRights{};
    _stale = false;
  }
  return _rights;
}

bool MessageActions::reactionTurnsOn(const QString& emoji) const {
  const content::Item* item = _items ? _items->item(_key) : nullptr;
  // With no item or no state there is no reaction of the user's own to take back, so the press
  // counts as turning one on.
  if (item == nullptr || !_items->state())
    return true;
  return chat::reactionTurnsOn(*item, emoji, _items->state()->myId());
}

// -------------------------------------------------------------- TypingLine

void TypingLine::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  _reconnect();
  Q_EMIT inputsChanged();
}

QVariant TypingLine::channel() const {
  return idValue(_channel);
}

void TypingLine::setChannel(const QVariant& channel) {
  // The converted ids are compared, not the variants, so two variants that give the same id count
  // as no change.
  if (idFrom(channel) == _channel)
    return;
  _channel = idFrom(channel);
  _update();
  Q_EMIT inputsChanged();
}

QVariant TypingLine::peer() const {
  return idValue(_peer);
}

void TypingLine::setPeer(const QVariant& peer) {
  if (idFrom(peer) == _peer)
    return;
  _peer = idFrom(peer);
  _update();
  Q_EMIT inputsChanged();
}

QVariant TypingLine::server() const {
  return idValue(_server);
}

void TypingLine::setServer(const QVariant& server) {
  if (idFrom(server) == _server)
    return;
  _server = idFrom(server);
  _update();
  Q_EMIT inputsChanged();
}

void TypingLine::_reconnect() {
  disconnect(_connection);
  if (_state)
    _connection = connect(_state, &AppState::typingChanged, this, &TypingLine::_update);
  _update();
}

void TypingLine::_update() {
  // Channel and peer may both be set; conversationOf() settles which one conversation they name
  // before the state is asked.
  const chat::Conversation here = chat::conversationOf(_channel, _peer);
  QList<qint64> users = _state ? _state->typingIn(here.channel, here.peer) : QList<qint64>();
  // The lists are compared in order, so the same users in another order count as a change.
  if (users == _users)
    return;
  _users = std::move(users);
  Q_EMIT updated();
}

QVariantList TypingLine::users() const {
  QVariantList out;
  for (const qint64 u : _users)
    out.append(u);
  return out;
}

QString TypingLine::text() const {
  // A handle is looked up for exactly one typing user; with none or several, typingText() gets an
  // empty name.
  const QString name =
      _users.size() == 1 && _state ? _state->handleOf(_users.front(), _server) : QString();
  return chat::typingText(_users, name);
}

// With one user this is only the part after the name, so the name can be drawn separately;
// otherwise it is the whole line.
QString TypingLine::suffix() const {
  if (_users.size() == 1)
    return QStringLiteral(u" is typing\u2026");
  return chat::typingText(_users, QString());
}

// ------------------------------------------------------------ PostingState

void PostingState::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  _reconnect();
  Q_EMIT inputsChanged();
}

QVariant PostingState::channel() const {
  return idValue(_channel);
}

void PostingState::setChannel(const QVariant& channel) {
  if (idFrom(channel) == _channel)
    return;
  _channel = idFrom(channel);
  _update();
  Q_EMIT inputsChanged();
}

QVariant PostingState::peer() const {
  return idValue(_peer);
}

void PostingState::setPeer(const QVariant& peer) {
  if (idFrom(peer) == _peer)
    return;
  _peer = idFrom(peer);
  _update();
  Q_EMIT inputsChanged();
}

void PostingState::setThreadMode(bool on) {
  if (_threadMode == on)
    return;
  _threadMode = on;
  _update();
  Q_EMIT inputsChanged();
}

void PostingState::_reconnect() {
  disconnect(_connection);
  // Rights, slow mode and time-outs come with the server list.
  if (_state)
    _connection = connect(_state, &AppState::serversChanged, this, &PostingState::_update);
  _update();
}

chat::PostingInput PostingState::inputFrom(const AppState& state, std::optional<qint64> channel,
                                           std::optional<qint64> peer, bool threadMode) {
  const chat::Conversation here = chat::conversationOf(channel, peer);
  chat::PostingInput in;
  in.dm = here.peer.has_value();
  in.threadMode = threadMode;
  // A direct conversation, or none at all, keeps the defaults of PostingInput for everything that
  // comes from a channel.
  if (!here.channel)
    return in;
  // The pair holds the server first and the channel second: rights and slow mode are the
  // channel's, the time-out is the server's. An unknown channel leaves the defaults.
  if (const auto place = state.channelById(*here.channel)) {
    const UiChannel& c = place->second;
    in.channelName = c.name;
    in.canSend = c.canSend;
    in.canManage = c.canManage;
    in.announcement = c.announcement;
    in.slowmode = c.slowmode;
    in.timeoutUntilMs = place->first.myTimeoutUntilMs;
  }
  return in;
}

void PostingState::_update() {
  chat::Posting next =
      _state ? chat::postingFor(inputFrom(*_state, _channel, _peer, _threadMode)) : chat::Posting{};
  // serversChanged also fires for changes that do not matter here; the comparison keeps those from
  // reaching listeners.
  if (next == _posting)
    return;
  _posting = std::move(next);
  Q_EMIT updated();
}

// -------------------------------------------------------------- ForumPosts

void ForumPosts::setItems(ChatItems* items) {
  if (_items == items)
    return;
  _items = items;
  _reconnect();
  Q_EMIT inputsChanged();
}

void ForumPosts::_reconnect() {
  for (const auto& c : _connections)
    disconnect(c);
  _connections.clear();
  if (_items) {
    _connections << connect(_items, &ChatItems::updated, this, &ForumPosts::_update);
    // A change of inputs may bring another state, so every connection is made anew, including the
    // one that made this call.
    _connections << connect(_items, &ChatItems::inputsChanged, this, &ForumPosts::_reconnect);
    // The channel's rights and the user's time-out live in the state.
    if (_items->state())
      _connections << connect(_items->state(), &AppState::changed, this, &ForumPosts::_update);
  }
  _update();
}

void ForumPosts::setQuery(const QString& query) {
  if (_query == query)
    return;
  _query = query;
  _update();
  Q_EMIT inputsChanged();
}

void ForumPosts::_update() {
  const QList<const content::Item*> posts =
      _items ? _items->visibleItems() : QList<const content::Item*>();
  // One moment serves all labels of this build, so cards and the time-out text agree.
  const QDateTime now = toLocalZone(QDateTime::currentDateTimeUtc());
  QList<QVariantMap> rows;
  for (const content::Item* post : chat::forumPosts(posts, _query)) {
    const chat::ForumCard card = chat::forumCard(*post);
    const qint64 last = chat::lastActivity(*post);
    rows.append({{QStringLiteral("key"), post->key},
                 {QStringLiteral("heading"), card.heading},
                 {QStringLiteral("body"), card.body},
                 {QStringLiteral("from"), post->from},
                 {QStringLiteral("webhook"), post->hookName.has_value()},
                 {QStringLiteral("hookName"), post->hookName.value_or(QString())},
                 {QStringLiteral("replyCount"), post->replies.size()},
                 {QStringLiteral("lastActivityMs"), last},
                 {QStringLiteral("time"), UiText::timeLabel(last, now)}});
  }
  // Tells an empty forum from a search without matches: five visible posts with none left by the
  // query pass true, no visible posts pass false.
  const QString emptyText = rows.isEmpty() ? chat::forumEmptyText(!posts.isEmpty()) : QString();
  _rows.assign(rows);

  bool canPost = false;
  QString timeoutText;
  AppState* state = _items ? _items->state() : nullptr;
  // Without a state or a server, canPost stays false and the time-out text empty.
  if (state != nullptr && _items->serverId()) {
    if (const auto place = state->channelById(_items->channel().toLongLong()))
      canPost = place->second.canSend;
    if (const auto server = state->server(); server && server->myTimeoutUntilMs)
      timeoutText = QStringLiteral("You're timed out until ") +
                    UiText::timeLabel(*server->myTimeoutUntilMs, now) + QStringLiteral(".");
  }
  _emptyText = emptyText;
  _canPost = canPost;
  _timeoutText = timeoutText;
  Q_EMIT updated();
}

}  // namespace vel::app
