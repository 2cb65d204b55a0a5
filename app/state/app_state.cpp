// The application state: construction, start, saving and shut-down.
#include "app/state/app_state.hpp"

#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// Members are initialised in the order the class declares them, so _services already holds the
// moved-in value when _settings is bound to what its pointer points at. The settings must
// therefore be given. The state keeps only references to the store and the settings, so both have
// to outlive it. The lambdas tell each list model which id identifies a row.
AppState::AppState(MessengerAppImpl core, const QString& address, SessionStore& store,
                   QByteArray storageKey, AppStateServices services, QObject* parent)
    : QObject(parent),
      _core(std::move(core)),
      _address(addressOr(address)),
      _store(store),
      _storageKey(std::move(storageKey)),
      _services(std::move(services)),
      _settings(*_services.settings),
      _servers([](const UiServer& s) { return s.id; }),
      _channels([](const UiChannel& c) { return c.id; }),
      _messages([](const UiMessage& m) { return m.id; }),
      _memberRows([](const UiMember& m) { return m.user; }),
      _friends([](const UiFriend& f) { return f.user; }),
      _persistChain(doneFuture()),
      _net(std::make_unique<QNetworkAccessManager>()) {
  Q_ASSERT(_services.settings != nullptr);
  // A caller may pass a null clock explicitly despite the default; the shared system clock
  // replaces it because the timers call through the pointer without a check.
  if (!_services.clock)
    _services.clock = SystemClock::shared();
  _myId = _core->userId();
}

AppState::~AppState() {
  // Returns at once when signOut has already disposed of the state.
  dispose();
  // The children that call back into the state go before its members do.
  delete _activity;
  _activity = nullptr;
  delete _calls;
  _calls = nullptr;
}

// signOut empties _core as its last step, so a call after that throws StateError instead of
// reading an empty optional.
const MessengerAppImpl& AppState::core() const {
  if (!_core)
    throw StateError(QStringLiteral("the session has been signed out"));
  return *_core;
}

CallManager& AppState::calls() {
  // The manager is made on first use, so a session that never touches calls builds none, and
  // dispose leaves it alone when it is null. Its ringtone cache lies inside the session store's
  // folder.
  if (_calls == nullptr) {
    CallServices services;
    services.host = std::make_shared<AppStateCallHost>(*this, _services.notifier);
    services.settings = &_settings;
    services.media = _services.media;
    services.ringPlayer = _services.ringPlayer;
    services.clock = _services.clock;
    services.ringCacheFolder = _store.folder() + QStringLiteral("/ringtone_cache");
    services.appFolder = _store.folder();
    _calls = new CallManager(std::move(services), this);
    connect(_calls, &CallManager::changed, this, &AppState::_notify);
  }
  return *_calls;
}

// Made on first use like the call manager, but it needs the session: core() throws once that has
// been released. The host's lambdas capture this and read the current field values at each call,
// so they see later changes of the connection and of serverTooOld.
ActivityManager& AppState::activity() {
  if (_activity == nullptr) {
    ActivityHost host;
    host.serverTooOld = [this] {
      return _serverTooOld;
    };
    host.connected = [this] {
      return _connected;
    };
    host.notify = [this] {
      Q_EMIT activitiesChanged();
      _notify();
    };
    _activity = new ActivityManager(std::make_shared<SessionActivityCore>(core()), _settings,
                                    std::move(host), _services.clock, this);
  }
  return *_activity;
}

void AppState::_notify() {
  Q_EMIT changed();
}

void AppState::setForeground(bool foreground) {
  // Setting the same value again emits nothing and marks nothing read. Going to the background
  // leaves the unread counts as they are.
  if (_foreground == foreground)
    return;
  _foreground = foreground;
  if (foreground)
    _markOpenRead();
  _notify();
}

// Back in the foreground, the conversation on screen shows what came while
// the window was in the background: it is read, as it would not have been
// counted had the window been in front (the same "open" rule as arrivals).
void AppState::_markOpenRead() {
  // A selected channel takes precedence over a peer; with neither, there is nothing to mark.
  if (_channelId)
    _markChannelRead(*_channelId);
  else if (_dmPeer)
    _markDmRead(*_dmPeer);
}

// A conversation on screen has no unread count and no notification left.
void AppState::_markChannelRead(qint64 channel) {
  _setUnread(channel, std::nullopt);
  // The key has the form of the channel targets openTap accepts: channel 17 of server 3 gives
  // "c:3:17". The server part comes from the selection, so this suits only a channel of the
  // selected server.
  if (_serverId && _services.notifier != nullptr)
    _services.notifier->clear(QStringLiteral("c:%1:%2").arg(*_serverId).arg(channel));
}

void AppState::_markDmRead(qint64 peer) {
  _setUnreadDm(peer, std::nullopt);
  if (_services.notifier != nullptr)
    _services.notifier->clear(QStringLiteral("dm:%1").arg(peer));
}

void AppState::showNotice(const QString& text) {
  // There is one slot: a new notice replaces one that has not been shown yet.
  _notice = text;
  _notify();
}

void AppState::clearNotice() {
  if (!_notice)
    return;
  _notice.reset();
  _notify();
}

// ------------------------------------------------------------ lifecycle

QFuture<void> AppState::start() {
  // Each step below runs on the UI context once the one before has finished, and unwrap flattens
  // the future a step returns. A failure that no onFailed catches skips the remaining steps and
  // reaches the caller through the returned future.
  if (_started || _signedOut)
    return doneFuture();
  _started = true;

  // Listening begins before the first request, so what happens on the server while the lists load
  // still arrives as events.
  _events = core().events();
  _events->listen(
      this, [this](const UiEvent& event) { _onEvent(event); },
      [](std::exception_ptr error) {
        qWarning().noquote() << "the core's event stream failed:" << failureText(error);
      });
  if (_services.links != nullptr)
    _linkConnection = connect(_services.links, &AppLinks::linkOpened, this, &AppState::_onLink);
  // The conversations the device already holds show before the network
  // answers.
  _reloadDmThreads();

  return serverIsOld(*_net, _address)
      .then(uiContext(), guarded(this,
                                 [this](bool old) {
                                   // Must be set before checkKeys, which does nothing on a server
                                   // that is too old; the loads further down branch on it as well.
                                   _serverTooOld = old;
                                   return checkKeys();
                                 }))
      .unwrap()
      .then(uiContext(),
            guarded(this,
                    [this] {
                      // The offer shows whenever it arrives.
                      (void)checkForUpdate();
                      if (_services.notifier == nullptr)
                        return doneFuture();
                      // Connected before init() runs, so the handler is in place as soon as the
                      // notifier can report a tap. The connection is kept for dispose to cut.
                      _tapConnection = connect(
                          _services.notifier, &Notifier::tapped, this,
                          [this](const QString& payload, const std::optional<QString>& reply) {
                            if (_services.desktop != nullptr)
                              _services.desktop->show();
                            Q_EMIT showWindowRequested();
                            (void)openTap(payload, reply);
                          });
                      // The answer of init() is dropped: a notifier that reports false does not
                      // stop the start.
                      return _services.notifier->init().then([](bool) {});
                    }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   // The set of loads is fixed here; a failing privacy load marks
                                   // the server as old while the others run.
                                   QList<QFuture<void>> loads{refreshServers(), refreshMe()};
                                   // The calls start their loads while the list is being built, so
                                   // they overlap. A current server gets eight loads, one that is
                                   // too old only four: servers, profile, direct-message statuses
                                   // and direct messages.
                                   if (!_serverTooOld)
                                     loads << refreshFriends() << _loadPrivacy() << loadBlocks()
                                           << loadMoments();
                                   loads << refreshDmStatuses() << syncDms();
                                   return allOf(loads);
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   if (!_serverTooOld) {
                                     activity().start();
                                     // This future is not returned, so a slow or failed admin
                                     // check neither delays nor fails the start; on failure
                                     // _isAdmin keeps its value.
                                     core()
                                         .adminCheck()
                                         .then(uiContext(), guarded(this,
                                                                    [this](bool admin) {
                                                                      _isAdmin = admin;
                                                                      _notify();
                                                                    }))
                                         .onFailed(uiContext(), guarded(this, [] {}));
                                   }
                                   // The set answers lookups and the list keeps the order. A
                                   // repeated key counts at its first place: "c5", "s2", "c5"
                                   // becomes "c5", "s2".
                                   _muted.clear();
                                   _mutedOrder.clear();
                                   for (const QString& key : _settings.muted()) {
                                     if (!_muted.contains(key)) {
                                       _muted.insert(key);
                                       _mutedOrder << key;
                                     }
                                   }
                                   // An unreadable selection becomes an empty object, which leads
                                   // to the home screen below.
                                   return _store.loadSelection().onFailed(
                                       uiContext(), guarded(this, [] { return Json::object(); }));
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this](const Json& selection) {
                                   const auto server = selectionEntry(selection, "server");
                                   // The saved server is used only if it is among those just
                                   // loaded. If the user has left it meanwhile, the saved peer is
                                   // tried next, then home.
                                   if (server && serverById(*server))
                                     return selectServer(*server,
                                                         selectionEntry(selection, "channel"));
                                   if (const auto dm = selectionEntry(selection, "dm"))
                                     selectDm(*dm);
                                   else
                                     selectHome();
                                   return doneFuture();
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   // Closes the chat whatever the restored selection did. The
                                   // field is written directly, so the signal has to be emitted
                                   // here.
                                   _chatOpen = false;
                                   Q_EMIT selectionChanged();
                                   _notify();
                                   return persist();
                                 }))
      .unwrap()
      .then(uiContext(),
            guarded(this,
                    [this] {
                      // The notification whose click started the program opens
                      // its conversation.
                      if (_services.notifier == nullptr)
                        return doneFuture();
                      // Comes last, so the tapped conversation replaces the restored selection and
                      // not the other way round.
                      return _services.notifier->launchTap()
                          .then(uiContext(),
                                guarded(this,
                                        [this](const std::optional<NotificationTap>& tap) {
                                          if (!tap)
                                            return doneFuture();
                                          return openTap(tap->payload, tap->reply);
                                        }))
                          .unwrap();
                    }))
      .unwrap();
}

QFuture<void> AppState::persist() {
  if (_signedOut)
    return doneFuture();
  // Counts queued steps, including those that later fail.
  ++_persistCount;
  // Every caller gets a future of its own: the chain's tail carries the
  // next step as its one continuation.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // Steps are strung on one chain and so never overlap: of two calls in a row, the second save
  // begins after the first has ended. Catching the failure here keeps one bad step from blocking
  // the later ones, and the last link completes the caller's future.
  _persistChain = _persistChain.then(uiContext(), guarded(this, [this] { return _persistStep(); }))
                      .unwrap()
                      .onFailed(uiContext(), guarded(this, [] {}))
                      .then(uiContext(), guarded(this, [done] { done->finish(); }));
  return done->future();
}

QFuture<void> AppState::_persistStep() {
  // A failure skips the stages after it, so a failed session write also leaves the selection
  // unsaved. It is logged, and persisted is emitted all the same.
  return core()
      .save(_storageKey)
      .then(uiContext(),
            guarded(this, [this](const QByteArray& blob) { return _store.save(_address, blob); }))
      .unwrap()
      // Only now, with the session on disk, may the server drop the direct
      // messages it holds; a failed write leaves them with the server.
      .then(uiContext(), guarded(this, [this] { return core().saved(); }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] { return _store.saveSelection(selectionJson()); }))
      .unwrap()
      .onFailed(uiContext(), guarded(this,
                                     [](const std::exception& e) {
                                       qWarning().noquote()
                                           << "saving the session failed:" << e.what();
                                     }))
      .then(uiContext(), guarded(this, [this] { Q_EMIT persisted(); }));
}

void AppState::_schedulePersist() {
  if (_signedOut || _disposed)
    return;
  // A save already due is left as it is: the save comes at most 2 seconds
  // after the first unsaved change, however busy the stream of changes.
  if (_persistTimer)
    return;
  // With changes at 0, 500 and 1900 ms, one save runs at 2000 ms; a next change at 2100 ms is
  // saved at 4100 ms.
  _persistTimer = _services.clock->after(kPersistDelayMs, [this] {
    // Cleared before saving, so that a change made while the save runs can set a new timer.
    _persistTimer.reset();
    (void)persist();
  });
}

QFuture<void> AppState::flushPersist() {
  if (_signedOut)
    return doneFuture();
  if (_persistTimer) {
    // The waiting save is queued now instead of later. It stands behind the earlier steps, so its
    // completion covers them too.
    _persistTimer.reset();
    return persist();
  }
  // A future of its own behind every step queued so far: the chain's tail
  // carries only the next link as its continuation.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // Adds no save, only a marker at the end of the chain. Failures are already handled inside
  // persist's links, so none is handled here.
  _persistChain = _persistChain.then(uiContext(), [done] { done->finish(); });
  return done->future();
}

Json AppState::selectionJson() const {
  Json selection = Json::object();
  // Unselected entries are written as null, not left out. With only peer 42 selected, the result
  // is server null, channel null, dm 42.
  selection["server"] = _serverId ? Json(*_serverId) : Json(nullptr);
  selection["channel"] = _channelId ? Json(*_channelId) : Json(nullptr);
  selection["dm"] = _dmPeer ? Json(*_dmPeer) : Json(nullptr);
  return selection;
}

void AppState::dispose() {
  if (_disposed)
    return;
  _disposed = true;
  _typingTimer.reset();
  disconnect(_linkConnection);
  disconnect(_tapConnection);
  if (_events)
    _events->cancel();
  if (_activity != nullptr)
    _activity->stop();
  if (_calls != nullptr)
    _calls->dispose();
  // A save still waiting for its delay is dropped here; call flushPersist first when it must be
  // kept.
  _persistTimer.reset();
}

QFuture<void> AppState::signOut() {
  if (_signedOut)
    return doneFuture();
  // From here on no event, timer or late answer writes anything.
  _signedOut = true;
  _reconnectPause.reset();
  _reconnectPauseMs = 0;
  if (_reconnectDone) {
    // Completes the future of whoever waits for the reconnect loop, which will make no further
    // attempt.
    _reconnectDone->finish();
    _reconnectDone.reset();
  }
  _reconnecting = false;
  dispose();
  // The saves already queued finish first, so the files are cleared last.
  return _persistChain
      .then(uiContext(), guarded(this,
                                 [this] {
                                   // A failed clearing is only logged, so the core handle below is
                                   // still released.
                                   return _store.clear().onFailed(
                                       uiContext(), guarded(this, [](const std::exception& e) {
                                         qWarning().noquote()
                                             << "clearing the session files failed:" << e.what();
                                       }));
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] {
              // Deleted before the core, since it was built on the session's handle. The handle
              // itself goes this late because queued save steps call core() while they run.
              delete _activity;
              _activity = nullptr;
              _core.reset();
              _notify();
            }));
}

}  // namespace vel::app
