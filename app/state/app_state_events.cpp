// The application state's handling of the core's events: messages,
// direct messages, typing, and the mods' effects on what arrives.
#include "app/state/app_state.hpp"
#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// ------------------------------------------------------- event handling

void AppState::_onEvent(const UiEvent& event) {
  if (_signedOut)
    return;
  if (const auto* progress = event.as<UiEvent_UploadProgress>()) {
    // Only the upload's own view follows it; nothing the state holds changes.
    Q_EMIT uploadProgress(progress->upload, progress->sent, progress->total);
    return;
  }
  if (event.as<UiEvent_Disconnected>() != nullptr) {
    (void)ensureConnected();
  } else if (const auto* banned = event.as<UiEvent_Banned>()) {
    _banText =
        banned->reason.isEmpty()
            ? QStringLiteral("This account has been banned by Orvek Industries.")
            : QStringLiteral("This account has been banned by Orvek Industries: ") + banned->reason;
    if (_activity != nullptr)
      _activity->stop();
    (void)calls().hangUp();
    Q_EMIT connectionChanged();
  } else if (const auto* act = event.as<UiEvent_Activity>()) {
    activity().changed(act->user, act->activity);
    Q_EMIT activitiesChanged();
  } else if (const auto* room = event.as<UiEvent_VoiceRoom>()) {
    calls().onRoom(room->room);
  } else if (const auto* signal = event.as<UiEvent_CallSignal>()) {
    (void)calls().onSignal(signal->from, signal->channel, signal->body);
  } else if (const auto* typing = event.as<UiEvent_Typing>()) {
    _onTyping(typing->user, typing->channel);
  } else if (const auto* pins = event.as<UiEvent_PinsChanged>()) {
    if (_pins.contains(pins->channel))
      loadPins(pins->channel).onFailed(uiContext(), guarded(this, [] {
                                         return QList<UiMessage>();
                                       }));
  } else if (const auto* deleted = event.as<UiEvent_MessageDeleted>()) {
    _removeFromHistory(deleted->channel, deleted->id);
  } else if (event.as<UiEvent_FriendsChanged>() != nullptr) {
    const int before = incomingRequests();
    refreshFriends().then(uiContext(), guarded(this, [this, before] {
                            if (incomingRequests() <= before)
                              return;
                            QString handle;
                            for (const UiFriend& f : friends())
                              if (f.state == UiFriendState::incoming)
                                handle = f.handle;
                            const QString title = QStringLiteral("Friend request");
                            const QString body = handle + QStringLiteral(" wants to be friends");
                            if (_services.notifier != nullptr)
                              _services.notifier->show(title, body);
                            Q_EMIT notified(title, body, QString());
                          }));
  } else if (const auto* changedServer = event.as<UiEvent_ServerChanged>()) {
    const qint64 id = changedServer->server;
    refreshServers().then(uiContext(), guarded(this, [this, id] {
                            if (!serverById(id)) {
                              if (_members.remove(id) > 0) {
                                _membersOrder.removeAll(id);
                                Q_EMIT membersChanged(id);
                              }
                              if (_serverId == id)
                                selectHome();
                            } else if (_members.contains(id)) {
                              (void)loadMembers(id);
                            }
                          }));
  } else if (const auto* profile = event.as<UiEvent_ProfileChanged>()) {
    const QString prefix = QString::number(profile->user) + QLatin1Char(':');
    for (auto it = _profileCache.begin(); it != _profileCache.end();) {
      if (it.key().startsWith(prefix))
        it = _profileCache.erase(it);
      else
        ++it;
    }
    if (profile->user == _myId)
      (void)refreshMe();
    Q_EMIT profileChanged(profile->user);
    for (const qint64 s : _membersOrder) {
      const QList<UiMember> list = _members.value(s);
      if (std::any_of(list.begin(), list.end(),
                      [&](const UiMember& m) { return m.user == profile->user; }))
        (void)loadMembers(s);
    }
  } else if (const auto* presence = event.as<UiEvent_Presence>()) {
    const auto old = _statuses.constFind(presence->user);
    const bool wasAway = old == _statuses.constEnd() || *old == UiStatus::offline;
    _setStatus(presence->user, presence->status);
    if (presence->status == UiStatus::offline) {
      activity().changed(presence->user, std::nullopt);
      Q_EMIT activitiesChanged();
      // Someone who went offline types nowhere any more.
      _removeTypingEverywhere(presence->user);
    } else if (wasAway)
      (void)activity().load({presence->user});
  } else if (event.as<UiEvent_ChannelGranted>() != nullptr) {
    (void)refreshServers();
  } else if (const auto* message = event.as<UiEvent_ChannelMessage>()) {
    _onChannelMessage(message->message);
  } else if (const auto* dm = event.as<UiEvent_Dm>()) {
    _onDm(*dm);
    Q_EMIT dmChanged(dm->peer);
  }
  _notify();
  _schedulePersist();
}

void AppState::_onChannelMessage(const UiMessage& m) {
  const qint64 c = m.channel;
  const content::Facts read = messageFacts(m);
  const bool control = read.control;
  if (!control)
    _removeTyping(channelKey(c), m.from);

  _addToHistory(m);

  const bool open = _foreground && _channelId == c;
  const auto place = channelById(c);
  if (!place) {
    // A channel no server holds: someone's moments.
    if (!control)
      (void)loadMoments();
    return;
  }
  ChannelMessageFacts facts;
  facts.open = open;
  facts.mine = m.from == _myId;
  facts.control = control;
  facts.blocked = _blocked.contains(m.from);
  facts.mentioned = read.mentionsUser(_myId);
  facts.muted = isMuted(place->first.id, c);
  const UnreadDecision decision = decideChannelMessage(
      facts, [&] { return _modEffects(m.from, read, place->second, place->first, false); });
  if (decision.count)
    _setUnread(c, _unread.value(c) + 1);
  if (decision.notify)
    _notifyFrom(m.from, place, read.preview);
}

void AppState::_onDm(const UiEvent_Dm& dm) {
  // The core stored it before telling: the conversation's last message moves.
  _touchDmThread(dm.peer, dm.text, dm.atMs);
  if (dm.mine)
    return;
  const content::Facts read = content::factsOf(dm.text);
  const bool control = read.control;
  if (!control)
    _removeTyping(dmKey(dm.peer), dm.peer);
  DmFacts facts;
  facts.open = _foreground && !_serverId && _dmPeer == dm.peer;
  facts.control = control;
  facts.mentioned = read.mentionsUser(_myId);
  const UnreadDecision decision =
      decideDm(facts, [&] { return _modEffects(dm.peer, read, std::nullopt, std::nullopt, true); });
  if (decision.count)
    _setUnreadDm(dm.peer, _unreadDm.value(dm.peer) + 1);
  if (decision.notify)
    _notifyFrom(dm.peer, std::nullopt, read.preview);
}

void AppState::_touchDmThread(qint64 peer, const QString& text, qint64 atMs) {
  // The core's order: the newest last message first, equal times by
  // ascending peer.
  const auto before = [](const UiDmThread& a, const UiDmThread& b) {
    return a.lastAtMs > b.lastAtMs || (a.lastAtMs == b.lastAtMs && a.peer < b.peer);
  };
  const auto it = std::find_if(_dmThreads.begin(), _dmThreads.end(),
                               [peer](const UiDmThread& t) { return t.peer == peer; });
  if (it != _dmThreads.end()) {
    // An entry of an earlier time goes before the last one in the cache.
    if (atMs < it->lastAtMs)
      return;
    _dmThreads.erase(it);
  }
  const UiDmThread thread{peer, text, atMs};
  _dmThreads.insert(std::lower_bound(_dmThreads.begin(), _dmThreads.end(), thread, before), thread);
  Q_EMIT dmThreadChanged(peer);
}

void AppState::_reloadDmThreads() {
  if (_signedOut)
    return;
  QList<UiDmThread> threads;
  try {
    threads = core().dmThreads();
  } catch (const QException&) {
    return;
  }
  if (threads == _dmThreads)
    return;
  _dmThreads = std::move(threads);
  Q_EMIT dmThreadsChanged();
}

content::Facts AppState::messageFacts(const UiMessage& message) const {
  return _facts.of(message.id, message.text);
}

void AppState::_onTyping(qint64 user, std::optional<qint64> channel) {
  const QString key = channel ? channelKey(*channel) : dmKey(user);
  const qint64 expires = _services.clock->nowMs() + kTypingHoldMs;
  QList<TypingEntry>& entries = _typing[key];
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const TypingEntry& e) { return e.user == user; });
  if (it != entries.end())
    it->expiresMs = expires;
  else
    entries.append({user, expires});
  Q_EMIT typingChanged(key);
  if (!_typingTimer && !_disposed)
    _typingTimer = _services.clock->every(kTypingSweepMs, [this] { _expireTyping(); });
}

void AppState::_removeTyping(const QString& key, qint64 user) {
  const auto it = _typing.find(key);
  if (it == _typing.end())
    return;
  if (it->removeIf([&](const TypingEntry& e) { return e.user == user; }) == 0)
    return;
  if (it->isEmpty())
    _typing.erase(it);
  Q_EMIT typingChanged(key);
}

void AppState::_removeTypingEverywhere(qint64 user) {
  QStringList changedKeys;
  for (auto it = _typing.begin(); it != _typing.end();) {
    if (it->removeIf([&](const TypingEntry& e) { return e.user == user; }) > 0)
      changedKeys << it.key();
    if (it->isEmpty())
      it = _typing.erase(it);
    else
      ++it;
  }
  if (_typing.isEmpty())
    _typingTimer.reset();
  for (const QString& key : changedKeys)
    Q_EMIT typingChanged(key);
}

void AppState::_expireTyping() {
  const qint64 now = _services.clock->nowMs();
  QStringList changedKeys;
  for (auto it = _typing.begin(); it != _typing.end();) {
    if (it->removeIf([&](const TypingEntry& e) { return e.expiresMs < now; }) > 0)
      changedKeys << it.key();
    if (it->isEmpty())
      it = _typing.erase(it);
    else
      ++it;
  }
  if (_typing.isEmpty())
    _typingTimer.reset();
  for (const QString& key : changedKeys)
    Q_EMIT typingChanged(key);
  if (!changedKeys.isEmpty())
    _notify();
}

MsgEffects AppState::modEffects(qint64 author, const std::optional<QString>& text,
                                const std::optional<UiChannel>& channel,
                                const std::optional<UiServer>& server, bool isDm) const {
  return _modEffects(author, content::factsOf(text), channel, server, isDm);
}

MsgEffects AppState::_modEffects(qint64 author, const content::Facts& facts,
                                 const std::optional<UiChannel>& channel,
                                 const std::optional<UiServer>& server, bool isDm) const {
  MsgCtx ctx;
  ctx.text = facts.modText;
  ctx.hasAttachment = facts.hasAttachment;
  ctx.from = handleOf(author, server ? std::optional<qint64>(server->id) : std::nullopt);
  ctx.channel = channel ? channel->name : QString();
  ctx.server = server ? server->name : QString();
  ctx.mentionsMe = facts.mentionsUser(_myId);
  ctx.isDm = isDm;
  return _settings.engine().onMessage(ctx);
}

void AppState::_notifyFrom(qint64 author, std::optional<std::pair<UiServer, UiChannel>> place,
                           const QString& preview) {
  const std::optional<qint64> server =
      place ? std::optional<qint64>(place->first.id) : std::nullopt;
  profileOf(author, server)
      .then(uiContext(),
            guarded(this,
                    [this, author, place, preview](const UiProfile& profile) {
                      QString title = profile.username;
                      QString target;
                      if (place) {
                        title += QStringLiteral(" in #") + place->second.name;
                        target =
                            QStringLiteral("c:%1:%2").arg(place->first.id).arg(place->second.id);
                      } else {
                        target = QStringLiteral("dm:%1").arg(author);
                      }
                      if (_services.notifier != nullptr)
                        _services.notifier->show(title, preview, target);
                      Q_EMIT notified(title, preview, target);
                    }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

}  // namespace vel::app
