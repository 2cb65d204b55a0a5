#include "app/state/app_state.hpp"

#include <QColor>
#include <QDebug>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <algorithm>

#include "app/activity.hpp"
#include "app/bindings/event_stream.hpp"
#include "app/calls/app_call_host.hpp"
#include "app/calls/call_manager.hpp"
#include "app/connect.hpp"
#include "app/content.hpp"
#include "app/desktop.hpp"
#include "app/notifications.hpp"
#include "app/session_store.hpp"
#include "app/settings.hpp"
#include "app/state/profile_copy.hpp"
#include "app/updater.hpp"

namespace vel::app {

namespace {

using Json = nlohmann::ordered_json;

QString channelKey(qint64 channel) {
  return QStringLiteral("c") + QString::number(channel);
}
QString dmKey(qint64 user) {
  return QStringLiteral("d") + QString::number(user);
}
QString serverMuteKey(qint64 server) {
  return QStringLiteral("s") + QString::number(server);
}

QVariant optionalId(const std::optional<qint64>& id) {
  return id ? QVariant::fromValue(*id) : QVariant::fromValue(nullptr);
}

// An integer entry of the selection file; anything else counts as absent.
std::optional<qint64> selectionEntry(const Json& selection, const char* key) {
  if (!selection.is_object())
    return std::nullopt;
  const auto it = selection.find(key);
  if (it == selection.end() || !it->is_number_integer())
    return std::nullopt;
  return it->get<qint64>();
}

void sortById(QList<UiMessage>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const UiMessage& a, const UiMessage& b) { return a.id < b.id; });
}

QFuture<void> allOf(QList<QFuture<void>> futures) {
  if (futures.isEmpty())
    return doneFuture();
  return QtFuture::whenAll(futures.begin(), futures.end()).then([](const QList<QFuture<void>>&) {});
}

}  // namespace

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
  if (!_services.clock)
    _services.clock = SystemClock::shared();
  _myId = _core->userId();
}

AppState::~AppState() {
  dispose();
  // The children that call back into the state go before its members do.
  delete _activity;
  _activity = nullptr;
  delete _calls;
  _calls = nullptr;
}

const MessengerAppImpl& AppState::core() const {
  if (!_core)
    throw StateError(QStringLiteral("the session has been signed out"));
  return *_core;
}

CallManager& AppState::calls() {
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
  if (_foreground == foreground)
    return;
  _foreground = foreground;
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
  if (_started || _signedOut)
    return doneFuture();
  _started = true;

  _events = core().events();
  _events->listen(
      this, [this](const UiEvent& event) { _onEvent(event); },
      [](std::exception_ptr error) {
        qWarning().noquote() << "the core's event stream failed:" << failureText(error);
      });
  if (_services.links != nullptr)
    _linkConnection = connect(_services.links, &AppLinks::linkOpened, this, &AppState::_onLink);

  return serverIsOld(*_net, _address)
      .then(uiContext(), guarded(this,
                                 [this](bool old) {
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
                      _tapConnection = connect(
                          _services.notifier, &Notifier::tapped, this,
                          [this](const QString& payload, const std::optional<QString>& reply) {
                            if (_services.desktop != nullptr)
                              _services.desktop->show();
                            Q_EMIT showWindowRequested();
                            (void)openTap(payload, reply);
                          });
                      return _services.notifier->init().then([](bool) {});
                    }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   // The set of loads is fixed here; a failing privacy load marks
                                   // the server as old while the others run.
                                   QList<QFuture<void>> loads{refreshServers(), refreshMe()};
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
                                     core()
                                         .adminCheck()
                                         .then(uiContext(), guarded(this,
                                                                    [this](bool admin) {
                                                                      _isAdmin = admin;
                                                                      _notify();
                                                                    }))
                                         .onFailed(uiContext(), guarded(this, [] {}));
                                   }
                                   _muted.clear();
                                   _mutedOrder.clear();
                                   for (const QString& key : _settings.muted()) {
                                     if (!_muted.contains(key)) {
                                       _muted.insert(key);
                                       _mutedOrder << key;
                                     }
                                   }
                                   return _store.loadSelection().onFailed(
                                       uiContext(), guarded(this, [] { return Json::object(); }));
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this](const Json& selection) {
                                   const auto server = selectionEntry(selection, "server");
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
  ++_persistCount;
  // Every caller gets a future of its own: the chain's tail carries the
  // next step as its one continuation.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  _persistChain = _persistChain.then(uiContext(), guarded(this, [this] { return _persistStep(); }))
                      .unwrap()
                      .onFailed(uiContext(), guarded(this, [] {}))
                      .then(uiContext(), guarded(this, [done] { done->finish(); }));
  return done->future();
}

QFuture<void> AppState::_persistStep() {
  return core()
      .save(_storageKey)
      .then(uiContext(),
            guarded(this, [this](const QByteArray& blob) { return _store.save(_address, blob); }))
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
  _persistTimer = _services.clock->after(kPersistDelayMs, [this] {
    _persistTimer.reset();
    (void)persist();
  });
}

Json AppState::selectionJson() const {
  Json selection = Json::object();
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
    _reconnectDone->finish();
    _reconnectDone.reset();
  }
  _reconnecting = false;
  dispose();
  // The saves already queued finish first, so the files are cleared last.
  return _persistChain
      .then(uiContext(), guarded(this,
                                 [this] {
                                   return _store.clear().onFailed(
                                       uiContext(), guarded(this, [](const std::exception& e) {
                                         qWarning().noquote()
                                             << "clearing the session files failed:" << e.what();
                                       }));
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] {
              delete _activity;
              _activity = nullptr;
              _core.reset();
              _notify();
            }));
}

// ---------------------------------------------------------- derived values

std::optional<UiServer> AppState::server() const {
  if (!_serverId)
    return std::nullopt;
  return serverById(*_serverId);
}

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

bool AppState::pushOn() const {
  const Json* push = _settings.value(pref::push);
  return push != nullptr && push->is_boolean() && push->get<bool>();
}

// ----------------------------------------------------------------- queries

bool AppState::can(qint64 bits) const {
  const qint64 perms = myPerms();
  return (perms & 1) != 0 || (perms & bits) == bits;
}

std::optional<UiServer> AppState::serverById(qint64 id) const {
  for (const UiServer& s : servers())
    if (s.id == id)
      return s;
  return std::nullopt;
}

std::optional<std::pair<UiServer, UiChannel>> AppState::channelById(qint64 channel) const {
  for (const UiServer& s : servers())
    for (const UiChannel& c : s.channels)
      if (c.id == channel)
        return std::make_pair(s, c);
  return std::nullopt;
}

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
  return 0xFF000000U | (best->color & 0xFFFFFFU);
}

QVariant AppState::roleColorValue(qint64 server, qint64 user) const {
  const auto color = roleColor(server, user);
  return color ? QVariant::fromValue(QColor::fromRgba(*color)) : QVariant::fromValue(nullptr);
}

bool AppState::isMuted(qint64 server, qint64 channel) const {
  return _muted.contains(serverMuteKey(server)) || _muted.contains(channelKey(channel));
}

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

QList<UiMember> AppState::mentionable(std::optional<qint64> dm, std::optional<qint64> server) {
  if (dm)
    return dmPeople(*dm);
  if (!server)
    return {};
  return _members.value(*server);
}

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

bool AppState::momentsUnseen(const UiMoments& entry) const {
  if (entry.user == _myId)
    return false;
  const qint64 seen = _settings.seenMoments(entry.channel).value_or(0);
  return seen < entry.lastAtMs;
}

QString AppState::webhookUrl(qint64 id, const QString& token) const {
  return webhookUrlFor(_address, id, token);
}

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
  map.insert(QStringLiteral("kind"), _pendingLink->kind == AppLink::Kind::Invite
                                         ? QStringLiteral("invite")
                                         : QStringLiteral("add"));
  map.insert(QStringLiteral("value"), _pendingLink->value);
  return map;
}

// ------------------------------------------------------ state updates

void AppState::_setUnread(qint64 channel, std::optional<int> count) {
  const int before = _unread.value(channel);
  if (count)
    _unread.insert(channel, *count);
  else
    _unread.remove(channel);
  if (before != _unread.value(channel))
    Q_EMIT unreadChanged(channel);
}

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
  const auto at = std::lower_bound(list.begin(), list.end(), message.id,
                                   [](const UiMessage& m, qint64 id) { return m.id < id; });
  if (at != list.end() && at->id == message.id)
    return;
  const int row = static_cast<int>(at - list.begin());
  list.insert(row, message);
  if (_channelId == channel)
    _messages.insertRecord(row, message);
  Q_EMIT messagesChanged(channel);
}

void AppState::_removeFromHistory(qint64 channel, qint64 id) {
  const auto found = _history.find(channel);
  if (found == _history.end())
    return;
  QList<UiMessage>& list = *found;
  const auto at = std::find_if(list.begin(), list.end(), [&](const UiMessage& m) { return m.id == id; });
  if (at == list.end())
    return;
  const int row = static_cast<int>(at - list.begin());
  list.removeAt(row);
  if (_channelId == channel)
    _messages.removeRecord(row);
  Q_EMIT messagesChanged(channel);
}

void AppState::_setServers(const QList<UiServer>& list) {
  _servers.assign(list);
  _syncSelectionModels();
  Q_EMIT serversChanged();
}

void AppState::_syncSelectionModels() {
  const auto s = server();
  _channels.assign(s ? s->channels : QList<UiChannel>());
  _messages.assign(_channelId ? _history.value(*_channelId) : QList<UiMessage>());
  _memberRows.assign(_serverId ? _members.value(*_serverId) : QList<UiMember>());
}

void AppState::_setMembers(qint64 server, const QList<UiMember>& list) {
  if (!_members.contains(server))
    _membersOrder << server;
  _members.insert(server, list);
  if (_serverId == server)
    _memberRows.assign(list);
  Q_EMIT membersChanged(server);
}

void AppState::_setStatus(qint64 user, UiStatus status) {
  const auto it = _statuses.constFind(user);
  if (it != _statuses.constEnd() && *it == status)
    return;
  _statuses.insert(user, status);
  Q_EMIT presenceChanged(user);
}

// ------------------------------------------------------- event handling

void AppState::_onEvent(const UiEvent& event) {
  if (_signedOut)
    return;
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
    if (presence->status == UiStatus::offline)
      activity().changed(presence->user, std::nullopt);
    else if (wasAway)
      (void)activity().load({presence->user});
  } else if (event.as<UiEvent_ChannelGranted>() != nullptr) {
    (void)refreshServers();
  } else if (const auto* message = event.as<UiEvent_ChannelMessage>()) {
    _onChannelMessage(message->message);
  } else if (const auto* dm = event.as<UiEvent_Dm>()) {
    _onDm(*dm);
  }
  _notify();
  _schedulePersist();
}

void AppState::_onChannelMessage(const UiMessage& m) {
  const qint64 c = m.channel;
  const bool control = content::isControl(m.text);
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
  facts.mentioned = content::mentionsUser(m.text, _myId);
  facts.muted = isMuted(place->first.id, c);
  const UnreadDecision decision = decideChannelMessage(
      facts, [&] { return modEffects(m.from, m.text, place->second, place->first); });
  if (decision.count)
    _setUnread(c, _unread.value(c) + 1);
  if (decision.notify)
    _notifyFrom(m.from, place, content::preview(m.text));
}

void AppState::_onDm(const UiEvent_Dm& dm) {
  if (dm.mine)
    return;
  const std::optional<QString> text = dm.text;
  const bool control = content::isControl(text);
  if (!control)
    _removeTyping(dmKey(dm.peer), dm.peer);
  DmFacts facts;
  facts.open = _foreground && !_serverId && _dmPeer == dm.peer;
  facts.control = control;
  facts.mentioned = content::mentionsUser(text, _myId);
  const UnreadDecision decision =
      decideDm(facts, [&] { return modEffects(dm.peer, text, std::nullopt, std::nullopt, true); });
  if (decision.count)
    _setUnreadDm(dm.peer, _unreadDm.value(dm.peer) + 1);
  if (decision.notify)
    _notifyFrom(dm.peer, std::nullopt, content::preview(text));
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
  const auto env = content::decodeEnv(text);
  MsgCtx ctx;
  if (!env) {
    ctx.text = text.value_or(QString());
  } else {
    const auto body = env->find("b");
    ctx.text = body != env->end() && body->is_string()
                   ? QString::fromStdString(body->get<std::string>())
                   : content::preview(text);
    const auto attachments = env->find("a");
    ctx.hasAttachment =
        attachments != env->end() && attachments->is_array() && !attachments->empty();
  }
  ctx.from = handleOf(author, server ? std::optional<qint64>(server->id) : std::nullopt);
  ctx.channel = channel ? channel->name : QString();
  ctx.server = server ? server->name : QString();
  ctx.mentionsMe = content::mentionsUser(text, _myId);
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
  try {
    for (const UiDmThread& thread : core().dmThreads())
      peers << thread.peer;
  } catch (const QException&) {
    return doneFuture();
  }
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
                                   for (const qint64 peer : peers) {
                                     if (_foreground && !_serverId && _dmPeer == peer)
                                       continue;
                                     _setUnreadDm(peer, _unreadDm.value(peer) + 1);
                                   }
                                   _notify();
                                   _schedulePersist();
                                 }))
      .onFailed(uiContext(), guarded(this, [] {}));
}

QFuture<void> AppState::loadBlocks() {
  return core()
      .blocks()
      .then(uiContext(), guarded(this,
                                 [this](const QList<UiBlocked>& list) {
                                   _blocked.clear();
                                   for (const UiBlocked& b : list)
                                     _blocked.insert(b.user);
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

// ------------------------------------------------ selection and navigation

void AppState::selectHome() {
  _homeOpen = true;
  _serverId.reset();
  _channelId.reset();
  _dmPeer.reset();
  _chatOpen = false;
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
}

void AppState::selectFriends() {
  _homeOpen = false;
  _chatOpen = true;
  _serverId.reset();
  _channelId.reset();
  _dmPeer.reset();
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
}

void AppState::closeChat() {
  _chatOpen = false;
  Q_EMIT selectionChanged();
  _notify();
}

QFuture<void> AppState::selectServer(std::optional<qint64> server, std::optional<qint64> channel) {
  _homeOpen = false;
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
  if (server) {
    (void)loadMembers(*server);
    (void)loadVoiceRooms(*server);
  }
  if (_channelId)
    return loadHistory(*_channelId);
  return doneFuture();
}

QFuture<void> AppState::selectChannel(qint64 channel) {
  _homeOpen = false;
  _chatOpen = true;
  _channelId = channel;
  _setUnread(channel, std::nullopt);
  if (_serverId && _services.notifier != nullptr)
    _services.notifier->clear(QStringLiteral("c:%1:%2").arg(*_serverId).arg(channel));
  _syncSelectionModels();
  Q_EMIT selectionChanged();
  _notify();
  _schedulePersist();
  return loadHistory(channel);
}

void AppState::selectDm(qint64 user) {
  _homeOpen = false;
  _chatOpen = true;
  _serverId.reset();
  _channelId.reset();
  _dmPeer = user;
  _setUnreadDm(user, std::nullopt);
  if (_services.notifier != nullptr)
    _services.notifier->clear(QStringLiteral("dm:%1").arg(user));
  try {
    core().openDm(user);
  } catch (const QException&) {
  }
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
                      return persist()
                          .then(uiContext(), guarded(this, [this] { return refreshServers(); }))
                          .unwrap()
                          .then(uiContext(),
                                guarded(this, [this, joined] { return selectServer(joined); }))
                          .unwrap();
                    }))
      .unwrap();
}

QFuture<void> AppState::openTap(const QString& payload, const std::optional<QString>& reply) {
  const QStringList parts = payload.split(QLatin1Char(':'));
  auto number = [](const QString& text) -> std::optional<qint64> {
    bool ok = false;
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
    return sendRaw(content::textMessage(*reply), std::nullopt, *user)
        .onFailed(uiContext(), guarded(this, [] {}));
  }
  if (parts.size() == 3 && parts[0] == QLatin1String("c")) {
    const auto server = number(parts[1]);
    const auto channel = number(parts[2]);
    if (!server || !channel)
      return doneFuture();
    QFuture<void> ready = serverById(*server) ? doneFuture() : refreshServers();
    return ready
        .then(uiContext(),
              guarded(this, [this, server, channel] { return selectServer(*server, *channel); }))
        .unwrap()
        .then(uiContext(), guarded(this,
                                   [this, channel, reply] {
                                     if (!reply)
                                       return doneFuture();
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
  if (_signedOut)
    return;
  _pendingLink = link;
  Q_EMIT pendingLinkChanged();
  _notify();
}

PendingCall* AppState::acceptLink() {
  if (!_pendingLink)
    return PendingCall::track(doneFuture(), this);
  const AppLink link = *_pendingLink;
  _pendingLink.reset();
  Q_EMIT pendingLinkChanged();
  _notify();
  if (link.kind == AppLink::Kind::Invite)
    return PendingCall::track(joinServer(link.value), this);
  const QString handle = link.value;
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

// ------------------------------------------------- connection upkeep

QString AppState::banTextFrom(const QString& failure) {
  static const QRegularExpression line(QStringLiteral("This account[^\\n]*"));
  const QRegularExpressionMatch match = line.match(failure);
  return match.hasMatch() ? match.captured(0) : failure;
}

QFuture<void> AppState::ensureConnected() {
  if (_reconnecting || _signedOut)
    return doneFuture();
  _reconnecting = true;
  _connected = false;
  Q_EMIT connectionChanged();
  _notify();
  _reconnectDone = std::make_shared<QPromise<void>>();
  _reconnectDone->start();
  QFuture<void> done = _reconnectDone->future();
  _reconnectAttempt(kReconnectFirstPauseMs);
  return done;
}

void AppState::_reconnectAttempt(int delayMs) {
  _reconnectPauseMs = 0;
  auto finish = [this] {
    if (_reconnectDone) {
      _reconnectDone->finish();
      _reconnectDone.reset();
    }
  };
  resolveNode(*_net, _address)
      .then(uiContext(),
            guarded(this, [this](const QString& url) { return core().reconnect(url); }))
      .unwrap()
      .then(uiContext(), guarded(this, [this, delayMs, finish](QFuture<void> attempt) {
              if (_signedOut) {
                finish();
                return;
              }
              try {
                attempt.waitForFinished();
              } catch (...) {
                const QString text = failureText(std::current_exception());
                if (text.contains(QLatin1String("banned"))) {
                  _banText = banTextFrom(text);
                  _reconnecting = false;
                  if (_activity != nullptr)
                    _activity->stop();
                  Q_EMIT connectionChanged();
                  _notify();
                  finish();
                  return;
                }
                _reconnectPauseMs = delayMs;
                _reconnectPause = _services.clock->after(delayMs, [this, delayMs] {
                  _reconnectPause.reset();
                  _reconnectAttempt(std::min(delayMs * 2, kReconnectMaxPauseMs));
                });
                return;
              }
              _connected = true;
              _reconnecting = false;
              Q_EMIT connectionChanged();
              _notify();
              activity().reconnected();
              _catchUp().then(uiContext(), guarded(this, finish));
            }));
}

QFuture<void> AppState::resumed() {
  _foreground = true;
  _notify();
  if (core().isConnected())
    return _catchUp();
  return ensureConnected();
}

QFuture<void> AppState::_catchUp() {
  QList<QFuture<void>> loads{refreshServers()};
  if (!_serverTooOld)
    loads << refreshFriends();
  loads << refreshDmStatuses() << syncDms();
  return allOf(loads)
      .then(uiContext(), guarded(this,
                                 [this] {
                                   if (!_channelId)
                                     return doneFuture();
                                   return loadHistory(*_channelId);
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   if (!_serverId)
                                     return doneFuture();
                                   return loadMembers(*_serverId);
                                 }))
      .unwrap();
}

}  // namespace vel::app
