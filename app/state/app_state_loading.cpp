// The application state's loading of servers, people, history and the
// rest from the core, and the caches they fill.
#include "app/state/app_state.hpp"
#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// ------------------------------------------------------------- loading

QFuture<void> AppState::refreshServers() {
  return core()
      .servers()
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiServer>& list) {
                                   _setServers(list);
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::refreshMe() {
  return core()
      .profile(_myId, std::nullopt)
      .then(uiContext(), guarded(this,
                                 [this](const UiProfile& profile) {
                                   _me = profile;
                                   Q_EMIT meChanged();
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::refreshFriends() {
  return core()
      .friends()
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiFriend>& list) {
                                   _friends.assign(list);
                                   QList<qint64> ids;
                                   for (const UiFriend& f : list) {
                                     if (f.state == UiFriendState::friends) {
                                       _setStatus(f.user, f.status);
                                       ids << f.user;
                                     }
                                   }
                                   Q_EMIT friendsChanged();
                                   _notify();
                                   if (!ids.isEmpty())
                                     (void)activity().load(ids);
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::refreshDmStatuses() {
  if (_serverTooOld)
    return doneFuture();
  QList<qint64> peers;
  for (const UiDmThread& thread : _dmThreads)
    peers << thread.peer;
  if (peers.isEmpty())
    return doneFuture();
  return core()
      .statuses(peers)
      .then(uiContext(), guarded(this,
                                 [this, peers](const QList<UiUserStatus>& list) {
                                   for (const UiUserStatus& s : list)
                                     _setStatus(s.user, s.status);
                                   _notify();
                                   (void)activity().load(peers);
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::syncDms() {
  if (_serverTooOld || !_keysPresent)
    return doneFuture();
  return core()
      .syncDms()
      .then(uiContext(), guarded(this,
                                 [this](const QList<qint64>& peers) {
                                   // The sync stored what it brought.
                                   _reloadDmThreads();
                                   bool newPeer = false;
                                   for (const qint64 peer : peers) {
                                     newPeer = newPeer || !_statuses.contains(peer);
                                     Q_EMIT dmChanged(peer);
                                     if (_foreground && !_serverId && _dmPeer == peer)
                                       continue;
                                     _setUnreadDm(peer, _unreadDm.value(peer) + 1);
                                   }
                                   _notify();
                                   _schedulePersist();
                                   // A conversation the sync brought has no
                                   // presence yet: the statuses read before
                                   // it did not know its peer.
                                   return newPeer ? refreshDmStatuses() : doneFuture();
                                 }))
      .unwrap()
      // What a failed sync stored before it failed shows too.
      .onFailed(uiContext(), guarded(this, [this] { _reloadDmThreads(); }));
}

QFuture<void> AppState::loadBlocks() {
  return core()
      .blocks()
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiBlocked>& list) {
                                   _blocked.clear();
                                   for (const UiBlocked& b : list)
                                     _blocked.insert(b.user);
                                   Q_EMIT blockedChanged();
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::_loadPrivacy() {
  return withTimeout(core().privacy(), kPrivacyLimitMs, *_services.clock)
      .then(uiContext(), guarded(this,
                                 [this](const UiPrivacy& privacy) {
                                   _privacy = privacy;
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [this] {
                  // An older server has no privacy request.
                  _serverTooOld = true;
                  _notify();
                }));
}

QFuture<void> AppState::loadMoments() {
  return core()
      .moments()
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiMoments>& list) {
                                   _moments = list;
                                   Q_EMIT momentsChanged();
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::loadMembers(qint64 server) {
  (void)loadEmojis(server);
  return withTimeout(core().members(server), kMembersLimitMs, *_services.clock)
      .then(uiContext(), guarded(this,
                                 [this, server](const QList<UiMember>& list) {
                                   _membersFailed.remove(server);
                                   _setMembers(server, list);
                                   QList<qint64> ids;
                                   for (const UiMember& m : list) {
                                     _setStatus(m.user, m.status);
                                     ids << m.user;
                                   }
                                   _notify();
                                   (void)activity().load(ids);
                                 }))
      .onFailed(uiContext(), guarded(this, [this, server] {
                  _membersFailed.insert(server);
                  _notify();
                }));
}

QFuture<void> AppState::loadEmojis(qint64 server) {
  if (_serverTooOld)
    return doneFuture();
  return withTimeout(core().emojis(server), kMembersLimitMs, *_services.clock)
      .then(uiContext(), guarded(this,
                                 [this, server](const QList<UiEmoji>& list) {
                                   _emojis.insert(server, list);
                                   _notify();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::loadHistory(qint64 channel) {
  // The local cache shows at once.
  QList<UiMessage> list = _history.value(channel);
  QSet<qint64> ids;
  for (const UiMessage& m : list)
    ids.insert(m.id);
  try {
    for (const UiMessage& m : core().cachedMessages(channel)) {
      if (!ids.contains(m.id)) {
        ids.insert(m.id);
        list.append(m);
      }
    }
  } catch (const QException&) {
  }
  sortById(list);
  _setHistory(channel, std::move(list));
  _notify();

  return core()
      .history(channel, std::nullopt, kHistoryPage)
      .then(uiContext(), guarded(this,
                                 [this, channel](const QList<UiMessage>& page) {
                                   QList<UiMessage> list = _history.value(channel);
                                   if (!page.isEmpty()) {
                                     QSet<qint64> pageIds;
                                     QList<qint64> keep;
                                     qint64 lowest = page.front().id;
                                     for (const UiMessage& m : page) {
                                       pageIds.insert(m.id);
                                       keep << m.id;
                                       lowest = std::min(lowest, m.id);
                                     }
                                     // What the server no longer has goes here and in the cache.
                                     list.removeIf([&](const UiMessage& m) {
                                       return m.id >= lowest && !pageIds.contains(m.id);
                                     });
                                     try {
                                       core().pruneCached(channel, lowest, keep);
                                     } catch (const QException&) {
                                     }
                                   }
                                   for (const UiMessage& m : page) {
                                     const auto it = std::find_if(
                                         list.begin(), list.end(),
                                         [&](const UiMessage& x) { return x.id == m.id; });
                                     if (it == list.end())
                                       list.append(m);
                                     else if (!it->text && m.text)
                                       *it = m;
                                   }
                                   sortById(list);
                                   _setHistory(channel, std::move(list));
                                   _setUnread(channel, std::nullopt);
                                   _notify();
                                   _schedulePersist();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::loadOlder(qint64 channel) {
  const QList<UiMessage> list = _history.value(channel);
  if (list.isEmpty())
    return doneFuture();
  return core()
      .history(channel, list.front().id, kHistoryPage)
      .then(uiContext(), guarded(this, [this, channel](const QList<UiMessage>& page) {
              QList<UiMessage> list = _history.value(channel);
              for (const UiMessage& m : page) {
                if (std::none_of(list.begin(), list.end(),
                                 [&](const UiMessage& x) { return x.id == m.id; }))
                  list.append(m);
              }
              sortById(list);
              _setHistory(channel, std::move(list));
              _notify();
            }));
}

QFuture<QList<UiMessage>> AppState::loadPins(qint64 channel) {
  return core().pins(channel).then(uiContext(),
                                   guarded(this, [this, channel](const QList<UiMessage>& list) {
                                     _pins.insert(channel, list);
                                     Q_EMIT pinsChanged(channel);
                                     _notify();
                                     return list;
                                   }));
}

QFuture<void> AppState::loadVoiceRooms(qint64 server) {
  if (_serverTooOld)
    return doneFuture();
  return core()
      .voiceRooms(server)
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiVoiceRoom>& rooms) {
                                   for (const UiVoiceRoom& room : rooms)
                                     calls().onRoom(room);
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<UiProfile> AppState::profileOf(qint64 user, std::optional<qint64> server) {
  if (const auto m = memberOf(server, user))
    return doneFuture(m->profile);
  const QString key =
      QString::number(user) + QLatin1Char(':') + (server ? QString::number(*server) : QString());
  if (const auto it = _profileCache.constFind(key); it != _profileCache.constEnd())
    return (*it)->get();
  QFuture<UiProfile> request =
      core()
          .profile(user, server)
          .then(uiContext(), guarded(this, [this, user, server, key](QFuture<UiProfile> finished) {
                  try {
                    UiProfile profile = finished.result();
                    if (!server)
                      _profiles.insert(user, profile);
                    return profile;
                  } catch (...) {
                    // The next call asks again.
                    _profileCache.remove(key);
                    throw;
                  }
                }));
  auto shared = std::make_shared<SharedResult<UiProfile>>(std::move(request));
  _profileCache.insert(key, shared);
  return shared->get();
}

}  // namespace vel::app
