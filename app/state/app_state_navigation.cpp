// The application state's selection and navigation, joining, and the
// program's own links.
#include "app/state/app_state.hpp"
#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// ------------------------------------------------ selection and navigation

void AppState::selectHome() {
  // Flags and ids change first because _syncSelectionModels fills the models from the ids; with
  // none selected, all three models end up empty.
  _homeOpen = true;
  _friendsOpen = false;
  _serverId.reset();
  _channelId.reset();
  _dmPeer.reset();
  _chatOpen = false;
  // The models are refilled before selectionChanged goes out, so a listener reading them sees the
  // rows of the new selection.
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
}

void AppState::selectFriends() {
  _homeOpen = false;
  _chatOpen = true;
  _friendsOpen = true;
  _serverId.reset();
  _channelId.reset();
  _dmPeer.reset();
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
}

// The server, channel and DM ids stay as they are, so the models still match them and need no
// refill.
void AppState::closeChat() {
  _chatOpen = false;
  _friendsOpen = false;
  Q_EMIT selectionChanged();
  _notify();
}

// Opens the asked channel only if it is a non-voice text channel of that server, else the first
// such channel, else none. With text 4, voice 5 and text 9, asking for 9 opens 9, while asking for
// 5 or for an unknown 7 opens 4. The returned future follows the history load alone.
QFuture<void> AppState::selectServer(std::optional<qint64> server, std::optional<qint64> channel) {
  _homeOpen = false;
  _friendsOpen = false;
  // Without a named channel _chatOpen keeps its value, so picking a server does not open the chat
  // by itself.
  if (channel)
    _chatOpen = true;
  _serverId = server;
  QList<UiChannel> texts;
  if (server) {
    if (const auto s = serverById(*server)) {
      for (const UiChannel& c : s->channels)
        if (c.kind == UiChannelKind::text && !c.voice)
          texts << c;
    }
  }
  // Cleared first, or the channel of the previous server would pass the fallback test below and
  // stay selected.
  _channelId.reset();
  for (const UiChannel& c : texts)
    if (channel && c.id == *channel)
      _channelId = c.id;
  if (!_channelId && !texts.isEmpty())
    _channelId = texts.front().id;
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
  // Members and voice rooms load alongside; their futures are dropped, so the caller neither waits
  // for them nor learns of a failure.
  if (server) {
    (void)loadMembers(*server);
    (void)loadVoiceRooms(*server);
  }
  if (_channelId)
    return loadHistory(*_channelId);
  return doneFuture();
}

// The id is taken unchecked and _serverId is left alone, so the channel should belong to the
// selected server: channel() looks only there and gives none otherwise. The model first shows the
// history already held, then loadHistory runs.
QFuture<void> AppState::selectChannel(qint64 channel) {
  _homeOpen = false;
  _friendsOpen = false;
  _chatOpen = true;
  _channelId = channel;
  _markChannelRead(channel);
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
  return loadHistory(channel);
}

void AppState::selectDm(qint64 user) {
  _homeOpen = false;
  _friendsOpen = false;
  _chatOpen = true;
  _serverId.reset();
  _channelId.reset();
  _dmPeer = user;
  _markDmRead(user);
  // A QException from openDm is dropped, so the conversation is still selected and shown; an
  // exception of another type would leave before the models are synced.
  try {
    core().openDm(user);
  } catch (const QException&) {
  }
  _reloadDmThreads();
  (void)refreshDmStatuses();
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
}

QFuture<void> AppState::startDm(qint64 user) {
  selectDm(user);
  return doneFuture();
}

// The handle is trimmed and lowercased before the lookup, so " Kiwi " is searched as "kiwi". The
// selection changes only once a user is found.
QFuture<void> AppState::startDmByHandle(const QString& handle) {
  return core()
      .findUser(handle.trimmed().toLower())
      .then(uiContext(), guarded(this, [this](qint64 user) { selectDm(user); }));
}

QFuture<void> AppState::joinServer(const QString& code) {
  return core()
      .joinInvite(code.trimmed())
      .then(uiContext(),
            guarded(this,
                    [this](qint64 server) {
                      // The order matters: selectServer picks its channel from the loaded server
                      // list, so the list must be refreshed first or the new server would open
                      // without a channel.
                      return persist()
                          .then(uiContext(), guarded(this, [this] { return refreshServers(); }))
                          .unwrap()
                          .then(uiContext(),
                                guarded(this, [this, server] { return selectServer(server); }))
                          .unwrap();
                    }))
      .unwrap();
}

QFuture<void> AppState::joinPublic(qint64 server) {
  return core()
      .joinPublic(server)
      .then(uiContext(),
            guarded(this,
                    [this](qint64 joined) {
                      // Selects the id that the join returned, with the same order of persist,
                      // refresh and select as in joinServer.
                      return persist()
                          .then(uiContext(), guarded(this, [this] { return refreshServers(); }))
                          .unwrap()
                          .then(uiContext(),
                                guarded(this, [this, joined] { return selectServer(joined); }))
                          .unwrap();
                    }))
      .unwrap();
}

// Accepts "dm:12" for user 12 and "c:3:7" for channel 7 of server 3. Any other payload, or a part
// that is not a number, changes nothing and yields a finished future.
QFuture<void> AppState::openTap(const QString& payload, const std::optional<QString>& reply) {
  const QStringList parts = payload.split(QLatin1Char(':'));
  auto number = [](const QString& text) -> std::optional<qint64> {
    bool ok = false;
    // A failed conversion also returns 0, so only the flag tells a bad text from a real zero.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
  };
  if (parts.size() == 2 && parts[0] == QLatin1String("dm")) {
    const auto user = number(parts[1]);
    if (!user)
      return doneFuture();
    selectDm(*user);
    if (!reply)
      return doneFuture();
    // A failed send is swallowed here; the conversation stays selected.
    return sendRaw(content::textMessage(*reply), std::nullopt, *user)
        .onFailed(uiContext(), guarded(this, [] {}));
  }
  if (parts.size() == 3 && parts[0] == QLatin1String("c")) {
    const auto server = number(parts[1]);
    const auto channel = number(parts[2]);
    if (!server || !channel)
      return doneFuture();
    // The list is fetched only when the server is not in it, since selectServer needs the server's
    // channels to find the asked one.
    QFuture<void> ready = serverById(*server) ? doneFuture() : refreshServers();
    // The handler at the end of the chain covers the refresh, the selection with its history load,
    // and the send. A failure in one step skips the later ones, so no reply goes out after a
    // failed load.
    return ready
        .then(uiContext(),
              guarded(this, [this, server, channel] { return selectServer(*server, *channel); }))
        .unwrap()
        .then(uiContext(), guarded(this,
                                   [this, channel, reply] {
                                     if (!reply)
                                       return doneFuture();
                                     // The reply goes to the channel named in the payload, not to
                                     // _channelId, because selectServer may have fallen back to
                                     // another channel.
                                     return sendRaw(content::textMessage(*reply), *channel,
                                                    std::nullopt);
                                   }))
        .unwrap()
        .onFailed(uiContext(), guarded(this, [] {}));
  }
  return doneFuture();
}

PendingCall* AppState::selectServerFrom(const QVariant& server, const QVariant& channel) {
  return PendingCall::track(selectServer(idFrom(server), idFrom(channel)), this);
}

PendingCall* AppState::selectChannelFrom(qint64 channel) {
  return PendingCall::track(selectChannel(channel), this);
}

PendingCall* AppState::startDmByHandleFrom(const QString& handle) {
  return PendingCall::track(startDmByHandle(handle), this);
}

PendingCall* AppState::joinServerFrom(const QString& code) {
  return PendingCall::track(joinServer(code), this);
}

// ------------------------------------------------------------ app links

void AppState::_onLink(const AppLink& link) {
  // While signed out a link is dropped, not kept for later. Otherwise it replaces a link still
  // waiting for an answer.
  if (_signedOut)
    return;
  _pendingLink = link;
  Q_EMIT pendingLinkChanged();
  _notify();
}

PendingCall* AppState::acceptLink() {
  if (!_pendingLink)
    return PendingCall::track(doneFuture(), this);
  // Copied before the reset, which destroys the stored link.
  const AppLink link = *_pendingLink;
  _pendingLink.reset();
  Q_EMIT pendingLinkChanged();
  _notify();
  if (link.kind == AppLink::Kind::Invite)
    return PendingCall::track(joinServer(link.value), this);
  const QString handle = link.value;
  // The continuation takes the future itself, so it runs after a failure too. waitForFinished
  // rethrows the stored exception, and either outcome becomes the notice; the tracked call
  // therefore does not report a failed request as a failure.
  QFuture<void> done = addFriendByHandle(handle).then(
      uiContext(), guarded(this, [this, handle](QFuture<void> f) {
        try {
          f.waitForFinished();
          _notice = QStringLiteral("Friend request sent to @") + handle;
        } catch (...) {
          _notice = failureText(std::current_exception());
        }
        _notify();
      }));
  return PendingCall::track(std::move(done), this);
}

void AppState::dismissLink() {
  if (!_pendingLink)
    return;
  _pendingLink.reset();
  Q_EMIT pendingLinkChanged();
  _notify();
}

}  // namespace vel::app
