// AppState: the central state of one signed-in session on the UI thread.
//
// It is built around the core session handle after a restore or a sign-in,
// brought to life by `start`, and from then on is the only listener of the
// core's event stream: it keeps the servers and their channels, loaded
// member lists, presence, the selection, the loaded channel messages, unread
// counts, typing indicators, friends and blocks, and it saves the sealed
// session and the selection 2 seconds after the last change. It reaches the
// core only through the bindings.
//
// Views hear of changes in two ways: `changed`, after every change of any
// kind, and a specific signal for what changed (one channel's messages, one
// server's members, presence, the selection, …), so a view rebuilds only
// what it shows. QML reads it through properties and through list models
// that are updated in place; asynchronous operations that QML starts answer
// with a PendingCall.
//
// Everything runs on the UI thread; there are no locks. Every asynchronous
// continuation runs with this object as its context, so nothing it started
// can touch it once it is gone.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include "app/bindings/api.hpp"
#include "app/content/content.hpp"
#include "app/content/mods.hpp"
#include "app/desktop/app_links.hpp"
#include "app/services/clock.hpp"
#include "app/services/connect.hpp"
#include "app/state/byte_cache.hpp"
#include "app/state/future.hpp"
#include "app/state/records.hpp"
#include "app/state/unread_rule.hpp"

class QNetworkAccessManager;

namespace vel::app {

class ActivityManager;
class CallManager;
class MediaStack;
class RingPlayer;
class Desktop;
class Notifier;
class PushStore;
class SessionStore;
class Settings;
class UiEventStream;
class Updater;

// What the state uses besides the session: the preferences (and the mods
// they hold), the desktop notifications (none: decisions are still made and
// reported through `notified`), the app's links and the clock of every
// timer; the window that a tapped notification brings forward (none: only
// `showWindowRequested` tells of it), the store of the push identity and
// the updater (none: the app's own, made when first needed).
struct AppStateServices {
  Settings* settings = nullptr;
  Notifier* notifier = nullptr;
  AppLinks* links = nullptr;
  std::shared_ptr<Clock> clock = SystemClock::shared();
  Desktop* desktop = nullptr;
  std::shared_ptr<PushStore> pushStore;
  Updater* updater = nullptr;
  // Calls: the media engine (none: a stack that fails every request with
  // "No media on this build") and the player of rings (none: silent).
  std::shared_ptr<MediaStack> media;
  std::shared_ptr<RingPlayer> ringPlayer;
};

// The list models QML binds to.
using ServerListModel = RecordListModel<UiServer>;
using ChannelListModel = RecordListModel<UiChannel>;
using MessageListModel = RecordListModel<UiMessage>;
using MemberListModel = RecordListModel<UiMember>;
using FriendListModel = RecordListModel<UiFriend>;

class AppState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppState)
  QML_UNCREATABLE("the root screen makes the state of a session")
  Q_PROPERTY(qint64 myId READ myId CONSTANT)
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY selectionChanged)
  Q_PROPERTY(QVariant channelId READ channelIdValue NOTIFY selectionChanged)
  Q_PROPERTY(QVariant dmPeer READ dmPeerValue NOTIFY selectionChanged)
  Q_PROPERTY(bool homeOpen READ homeOpen NOTIFY selectionChanged)
  Q_PROPERTY(bool chatOpen READ chatOpen NOTIFY selectionChanged)
  // The friends page was chosen and nothing has been selected since.
  Q_PROPERTY(bool friendsOpen READ friendsOpen NOTIFY selectionChanged)
  Q_PROPERTY(bool inGroup READ inGroup NOTIFY selectionChanged)
  Q_PROPERTY(bool isOwner READ isOwner NOTIFY selectionChanged)
  Q_PROPERTY(qint64 myPerms READ myPerms NOTIFY selectionChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)
  Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY connectionChanged)
  Q_PROPERTY(QVariant banText READ banTextValue NOTIFY connectionChanged)
  Q_PROPERTY(bool foreground READ foreground WRITE setForeground NOTIFY changed)
  Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
  Q_PROPERTY(bool serverTooOld READ serverTooOld NOTIFY changed)
  Q_PROPERTY(bool keysPresent READ keysPresent NOTIFY changed)
  Q_PROPERTY(QVariant hasBackup READ hasBackupValue NOTIFY changed)
  Q_PROPERTY(QVariant update READ updateValue NOTIFY updateChanged)
  Q_PROPERTY(QVariant updateProgress READ updateProgressValue NOTIFY updateChanged)
  Q_PROPERTY(QVariant me READ meValue NOTIFY meChanged)
  Q_PROPERTY(int incomingRequests READ incomingRequests NOTIFY friendsChanged)
  Q_PROPERTY(QVariant notice READ noticeValue NOTIFY changed)
  Q_PROPERTY(QVariant pendingLink READ pendingLinkValue NOTIFY pendingLinkChanged)
  Q_PROPERTY(QAbstractItemModel* serverModel READ serverModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* channelModel READ channelModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* messageModel READ messageModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* memberModel READ memberModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* friendModel READ friendModel CONSTANT)
  Q_PROPERTY(vel::app::CallManager* calls READ callsObject CONSTANT)
  Q_MOC_INCLUDE("app/calls/call_manager.hpp")

 public:
  // The delay of a save after the first unsaved change, and the typing
  // rules.
  static constexpr int kPersistDelayMs = 2'000;
  static constexpr int kTypingSweepMs = 1'000;
  static constexpr qint64 kTypingHoldMs = 6'000;
  static constexpr int kHistoryPage = 50;
  static constexpr int kMembersLimitMs = 20'000;
  static constexpr int kPrivacyLimitMs = 15'000;
  static constexpr int kReconnectFirstPauseMs = 1'000;
  static constexpr int kReconnectMaxPauseMs = 30'000;
  // Typing notices go out at most this often; a send makes the next one due
  // at once by setting the last one back to 1 January 2000.
  static constexpr qint64 kTypingEveryMs = 4'000;
  static constexpr qint64 kTypingNeverMs = 946'684'800'000;

  // `address` as stored or typed (empty means the default server); `store`
  // writes the session and selection files; `storageKey` seals the session.
  AppState(MessengerAppImpl core, const QString& address, SessionStore& store,
           QByteArray storageKey, AppStateServices services, QObject* parent = nullptr);
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // What the state was given: the settings screens store through them.
  [[nodiscard]] const AppStateServices& services() const { return _services; }
  [[nodiscard]] SessionStore& sessionStore() const { return _store; }

  // ------------------------------------------------------------ lifecycle

  // Subscribes to the events and links, checks the server and the keys,
  // loads servers, profile, friends, privacy, blocks, moments and
  // direct-message state together, restores the saved selection and saves.
  // Once per state.
  QFuture<void> start();
  // Queues one save step (the sealed session, its address, the selection)
  // behind the previous one; completes when the step has run. Never fails.
  QFuture<void> persist();
  // Runs a save that is waiting for its delay at once, and completes when
  // every save step queued so far has run (quitting waits for it).
  QFuture<void> flushPersist();
  // Stops the timers, the subscriptions and activity reporting. A save step
  // already queued still runs.
  void dispose();
  // Ends the session on this device: stops the reconnect loop and the event
  // subscription, waits for the queued saves, forgets the session files and
  // releases the core handle. Nothing is saved afterwards.
  QFuture<void> signOut();
  [[nodiscard]] bool signedOut() const { return _signedOut; }

  // ------------------------------------------------------------- the model

  [[nodiscard]] const MessengerAppImpl& core() const;
  [[nodiscard]] const QString& address() const { return _address; }
  [[nodiscard]] qint64 myId() const { return _myId; }
  [[nodiscard]] const QList<UiServer>& servers() const { return _servers.rows(); }
  [[nodiscard]] const QHash<qint64, QList<UiMember>>& members() const { return _members; }
  [[nodiscard]] const QHash<qint64, QList<UiEmoji>>& emojis() const { return _emojis; }
  [[nodiscard]] const QHash<qint64, UiStatus>& statuses() const { return _statuses; }
  [[nodiscard]] std::optional<qint64> serverId() const { return _serverId; }
  [[nodiscard]] std::optional<qint64> channelId() const { return _channelId; }
  [[nodiscard]] std::optional<qint64> dmPeer() const { return _dmPeer; }
  [[nodiscard]] bool homeOpen() const { return _homeOpen; }
  [[nodiscard]] bool chatOpen() const { return _chatOpen; }
  [[nodiscard]] bool friendsOpen() const { return _friendsOpen; }
  [[nodiscard]] const QHash<qint64, QList<UiMessage>>& history() const { return _history; }
  [[nodiscard]] const QHash<qint64, int>& unread() const { return _unread; }
  [[nodiscard]] const QHash<qint64, int>& unreadDm() const { return _unreadDm; }
  Q_INVOKABLE int unreadOf(qint64 channel) const { return _unread.value(channel); }
  Q_INVOKABLE int unreadDmOf(qint64 peer) const { return _unreadDm.value(peer); }
  [[nodiscard]] const std::optional<UiProfile>& me() const { return _me; }
  [[nodiscard]] CallManager& calls();
  [[nodiscard]] CallManager* callsObject() { return &calls(); }
  [[nodiscard]] ActivityManager& activity();
  [[nodiscard]] bool isAdmin() const { return _isAdmin; }
  [[nodiscard]] const std::optional<QString>& banText() const { return _banText; }
  [[nodiscard]] bool connected() const { return _connected; }
  [[nodiscard]] bool foreground() const { return _foreground; }
  void setForeground(bool foreground);
  [[nodiscard]] bool reconnecting() const { return _reconnecting; }
  [[nodiscard]] const QList<UiFriend>& friends() const { return _friends.rows(); }
  [[nodiscard]] const std::optional<UiPrivacy>& privacy() const { return _privacy; }
  [[nodiscard]] bool serverTooOld() const { return _serverTooOld; }
  [[nodiscard]] const QSet<qint64>& membersFailed() const { return _membersFailed; }
  [[nodiscard]] const QSet<QString>& muted() const { return _muted; }
  [[nodiscard]] bool keysPresent() const { return _keysPresent; }
  [[nodiscard]] std::optional<bool> hasBackup() const { return _hasBackup; }
  [[nodiscard]] const QHash<qint64, QList<UiMessage>>& pins() const { return _pins; }
  [[nodiscard]] const std::optional<QString>& notice() const { return _notice; }
  // A notice the home screen shows once (it clears it when shown).
  void showNotice(const QString& text);
  void clearNotice();
  [[nodiscard]] const QSet<qint64>& blocked() const { return _blocked; }
  [[nodiscard]] const QList<UiMoments>& moments() const { return _moments; }
  [[nodiscard]] const QHash<qint64, UiProfile>& profiles() const { return _profiles; }
  [[nodiscard]] const std::optional<AppLink>& pendingLink() const { return _pendingLink; }
  // The direct conversations as the core's cache holds them, newest last
  // message first (equal times by ascending peer): read from the core at
  // the start and after the actions and syncs that change them, and kept
  // current from the direct messages that arrive.
  [[nodiscard]] const QList<UiDmThread>& dmThreads() const { return _dmThreads; }
  // What the lists read of a loaded message, its text read once for all of
  // them.
  [[nodiscard]] content::Facts messageFacts(const UiMessage& message) const;

  [[nodiscard]] ServerListModel* serverModel() { return &_servers; }
  [[nodiscard]] ChannelListModel* channelModel() { return &_channels; }
  [[nodiscard]] MessageListModel* messageModel() { return &_messages; }
  [[nodiscard]] MemberListModel* memberModel() { return &_memberRows; }
  [[nodiscard]] FriendListModel* friendModel() { return &_friends; }

  // ---------------------------------------------------------- derived values

  [[nodiscard]] std::optional<UiServer> server() const;
  [[nodiscard]] std::optional<UiChannel> channel() const;
  [[nodiscard]] bool inGroup() const;
  [[nodiscard]] QList<UiServer> spaces() const;
  [[nodiscard]] QList<UiServer> groups() const;
  [[nodiscard]] bool isOwner() const;
  [[nodiscard]] qint64 myPerms() const;
  [[nodiscard]] int incomingRequests() const;
  [[nodiscard]] bool pushOn() const;

  // ----------------------------------------------------------------- queries

  Q_INVOKABLE bool can(qint64 bits) const;
  [[nodiscard]] std::optional<UiServer> serverById(qint64 id) const;
  [[nodiscard]] std::optional<std::pair<UiServer, UiChannel>> channelById(qint64 channel) const;
  [[nodiscard]] std::optional<UiMember> memberOf(std::optional<qint64> server, qint64 user) const;
  Q_INVOKABLE QString handleOf(qint64 user, const QVariant& server = {}) const;
  [[nodiscard]] QString handleOf(qint64 user, std::optional<qint64> server) const;
  [[nodiscard]] UiStatus statusOf(qint64 user) const;
  Q_INVOKABLE QString statusName(qint64 user) const;
  // The colour of the member's highest coloured role, fully opaque.
  [[nodiscard]] std::optional<QRgb> roleColor(qint64 server, qint64 user) const;
  Q_INVOKABLE QVariant roleColorValue(qint64 server, qint64 user) const;
  Q_INVOKABLE bool isMuted(qint64 server, qint64 channel) const;
  [[nodiscard]] QList<qint64> typingIn(std::optional<qint64> channel,
                                       std::optional<qint64> dm) const;
  Q_INVOKABLE QVariantList typingUsers(const QVariant& channel, const QVariant& dm) const;
  [[nodiscard]] QHash<QString, UiEmoji> emojiMap(qint64 server) const;
  [[nodiscard]] std::optional<UiFriendState> friendState(qint64 user) const;
  [[nodiscard]] QList<UiMember> mentionable(std::optional<qint64> dm, std::optional<qint64> server);
  [[nodiscard]] QList<UiMember> dmPeople(qint64 peer);
  [[nodiscard]] bool momentsUnseen(const UiMoments& entry) const;
  Q_INVOKABLE QString webhookUrl(qint64 id, const QString& token) const;
  Q_INVOKABLE QVariant inviteLink(const QString& code) const;

  // ------------------------------------------------------- event handling

  // The effects of the switched-on mods on one incoming message.
  [[nodiscard]] MsgEffects modEffects(qint64 author, const std::optional<QString>& text,
                                      const std::optional<UiChannel>& channel,
                                      const std::optional<UiServer>& server,
                                      bool isDm = false) const;

  // ------------------------------------------------------------- loading

  QFuture<void> refreshServers();
  QFuture<void> refreshMe();
  QFuture<void> refreshFriends();
  QFuture<void> refreshDmStatuses();
  QFuture<void> syncDms();
  QFuture<void> loadBlocks();
  QFuture<void> loadMoments();
  QFuture<void> loadMembers(qint64 server);
  QFuture<void> loadEmojis(qint64 server);
  QFuture<void> loadHistory(qint64 channel);
  QFuture<void> loadOlder(qint64 channel);
  QFuture<QList<UiMessage>> loadPins(qint64 channel);
  QFuture<void> loadVoiceRooms(qint64 server);
  QFuture<UiProfile> profileOf(qint64 user, std::optional<qint64> server = std::nullopt);

  // ------------------------------------------------ selection and navigation

  Q_INVOKABLE void selectHome();
  Q_INVOKABLE void selectFriends();
  Q_INVOKABLE void closeChat();
  QFuture<void> selectServer(std::optional<qint64> server,
                             std::optional<qint64> channel = std::nullopt);
  QFuture<void> selectChannel(qint64 channel);
  Q_INVOKABLE void selectDm(qint64 user);
  QFuture<void> startDm(qint64 user);
  QFuture<void> startDmByHandle(const QString& handle);
  QFuture<void> joinServer(const QString& code);
  QFuture<void> joinPublic(qint64 server);
  // Opens a notification's target ("dm:<user>" or "c:<server>:<channel>")
  // and sends the typed reply there, if any. Never fails.
  QFuture<void> openTap(const QString& payload, const std::optional<QString>& reply = {});

  // The QML forms of the asynchronous operations.
  Q_INVOKABLE vel::app::PendingCall* selectServerFrom(const QVariant& server,
                                                      const QVariant& channel = {});
  Q_INVOKABLE vel::app::PendingCall* selectChannelFrom(qint64 channel);
  Q_INVOKABLE vel::app::PendingCall* startDmByHandleFrom(const QString& handle);
  Q_INVOKABLE vel::app::PendingCall* joinServerFrom(const QString& code);

  // ------------------------------------ message, server and channel actions

  // What a new channel is: a divider (a heading in the list) or a text
  // channel, and its flags. The defaults are those the new-channel dialog
  // starts with.
  struct NewChannel {
    bool announcement = false;
    bool divider = false;
    bool everyone = true;
    bool forum = false;
    bool historyVisible = true;
  };

  // Sends a complete message text (plain or an envelope) to a channel or,
  // without one, to a direct conversation. The next keystroke after a send
  // may announce typing at once.
  QFuture<void> sendRaw(const QString& text, std::optional<qint64> channel,
                        std::optional<qint64> dm);
  // Deletes a display item: a stored channel message through the server; in
  // a direct conversation, which the server cannot delete from, by a delete
  // envelope naming the item's key.
  QFuture<void> deleteItem(std::optional<qint64> channel, std::optional<qint64> dm,
                           const content::Item& item);
  // Pins or unpins a channel message, then reloads the channel's pins.
  QFuture<void> setPinned(qint64 channel, qint64 message, bool on);
  // Forgets a conversation on this device only: a direct conversation in the
  // core's cache, a channel up to its newest loaded message.
  QFuture<void> clearChat(std::optional<qint64> channel, std::optional<qint64> dm);
  // Tells the channel or the peer that I am typing, at most once in 4
  // seconds; nothing while the server is too old. Failures are ignored.
  void sendTyping(std::optional<qint64> channel, std::optional<qint64> dm);
  Q_INVOKABLE void sendTyping(const QVariant& channel, const QVariant& dm);
  // A new server with a divider "Text channels" and a channel "general",
  // then selected.
  QFuture<void> createServer(const QString& name);
  // A channel of the selected server, selected unless it is a divider.
  QFuture<void> createChannel(const QString& name, const NewChannel& kind);
  QFuture<void> createVoiceChannel(const QString& name);
  // The selected server's channels in a new order, shown at once; when the
  // server refuses, its own order is loaded back before the failure is
  // passed on.
  QFuture<void> reorderChannels(const QList<qint64>& ids);
  // Moves a channel of the selected server by `places` when it stays within
  // the list; otherwise nothing is sent.
  QFuture<void> moveChannel(qint64 channel, int places);
  QFuture<void> deleteServer(qint64 server);
  // Stores a picture as media; answers its id ("media:…").
  QFuture<QString> uploadImage(const QByteArray& bytes);

  [[nodiscard]] qint64 lastTypingSentMs() const { return _lastTypingSentMs; }

  Q_INVOKABLE vel::app::PendingCall* sendRawFrom(const QString& text, const QVariant& channel,
                                                 const QVariant& dm);
  Q_INVOKABLE vel::app::PendingCall* deleteItemFrom(const QVariant& channel, const QVariant& dm,
                                                    const QString& key, const QVariant& id);
  Q_INVOKABLE vel::app::PendingCall* setPinnedFrom(qint64 channel, qint64 message, bool on);
  Q_INVOKABLE vel::app::PendingCall* clearChatFrom(const QVariant& channel, const QVariant& dm);
  Q_INVOKABLE vel::app::PendingCall* createServerFrom(const QString& name);
  // `options` may hold "announcement", "divider", "everyone", "forum" and
  // "historyVisible"; absent ones keep the defaults of NewChannel.
  Q_INVOKABLE vel::app::PendingCall* createChannelFrom(const QString& name,
                                                       const QVariantMap& options = {});
  Q_INVOKABLE vel::app::PendingCall* createVoiceChannelFrom(const QString& name);
  Q_INVOKABLE vel::app::PendingCall* reorderChannelsFrom(const QVariantList& ids);
  Q_INVOKABLE vel::app::PendingCall* moveChannelFrom(qint64 channel, int places);
  Q_INVOKABLE vel::app::PendingCall* deleteServerFrom(qint64 server);
  // Succeeds with the media id.
  Q_INVOKABLE vel::app::PendingCall* uploadImageFrom(const QByteArray& bytes);

  // ------------------------------------------ people, profile and moments

  // Sends a friend request (or accepts one), then reloads the friends.
  QFuture<void> addFriend(qint64 user);
  // The same by handle, typed with or without "@"; fails with "That's you!"
  // for my own handle before any request goes out.
  QFuture<void> addFriendByHandle(const QString& handle);
  // Removes a friend, declines or withdraws a request.
  QFuture<void> removeFriend(qint64 user);
  // `blocked` changes only once the core accepted.
  QFuture<void> block(qint64 user);
  QFuture<void> unblock(qint64 user);
  // A new group chat with these members, opened on its first channel.
  QFuture<void> createGroup(const QString& name, const QList<qint64>& members);
  // Saves my profile with another presence; nothing before it is loaded.
  QFuture<void> setPresence(UiPresence presence);
  QFuture<void> saveProfile(const UiProfile& profile);
  // Who may send me direct messages and friend requests; `privacy` becomes
  // what the server stored.
  QFuture<void> savePrivacy(UiAudience dms, UiAudience requests);
  // Posts a moment to my moments channel (looked up once), then reloads
  // the moments.
  QFuture<void> postMoment(const QString& text,
                           const std::optional<content::Attachment>& attachment = std::nullopt);
  QFuture<void> reactToMoment(const UiMoments& entry, const content::Item& item,
                              const QString& emoji);
  // Records the entry's newest moment as seen (in the preferences).
  void markMomentsSeen(const UiMoments& entry);
  // The same for the entry as QML holds it (its record map).
  Q_INVOKABLE void markMomentsSeen(const QVariantMap& entry);

  Q_INVOKABLE vel::app::PendingCall* addFriendFrom(qint64 user);
  Q_INVOKABLE vel::app::PendingCall* addFriendByHandleFrom(const QString& handle);
  Q_INVOKABLE vel::app::PendingCall* removeFriendFrom(qint64 user);
  Q_INVOKABLE vel::app::PendingCall* blockFrom(qint64 user);
  Q_INVOKABLE vel::app::PendingCall* unblockFrom(qint64 user);
  Q_INVOKABLE vel::app::PendingCall* createGroupFrom(const QString& name,
                                                     const QVariantList& members);
  // The presence by name ("online", "idle", "doNotDisturb", "invisible").
  Q_INVOKABLE vel::app::PendingCall* setPresenceFrom(const QString& presence);
  // The fields the map names replace those of my loaded profile.
  Q_INVOKABLE vel::app::PendingCall* saveProfileFrom(const QVariantMap& profile);
  // The audiences by name ("everyone", "serverMembers", "friends", "nobody").
  Q_INVOKABLE vel::app::PendingCall* savePrivacyFrom(const QString& dms, const QString& requests);
  // `attachment` is null or an attachment's JSON form as a map.
  Q_INVOKABLE vel::app::PendingCall* postMomentFrom(const QString& text,
                                                    const QVariant& attachment = {});
  Q_INVOKABLE vel::app::PendingCall* reactToMomentFrom(qint64 channel, const QString& itemKey,
                                                       const QString& emoji);

  // ------------------------------------- keys, muting, push and updates

  // Reads whether this device holds the account's current keys, then
  // whether a key backup exists; a failure keeps what was read before it.
  // Nothing while the server is too old. Never fails.
  QFuture<void> checkKeys();
  // New keys for this account; the old backup no longer opens them.
  QFuture<void> resetKeys();
  // Makes a key backup; the answer is its recovery code, shown once.
  QFuture<QString> createBackup();
  QFuture<void> deleteBackup();
  // Restores this device's keys from the backup with the recovery code,
  // then fetches what the keys now open.
  QFuture<void> restoreKeys(const QString& code);

  // Mutes or unmutes a channel ("c" + id) or a server ("s" + id), saves the
  // list in the preferences and, with push on, registers it with the relay.
  // Muting clears the unread counts it covers at once. Never fails.
  QFuture<void> setMuted(const QString& key, bool on);
  // The ids of the mute keys with the prefix, in the order they were muted;
  // keys whose rest is not a number are left out.
  [[nodiscard]] QList<qint64> mutedIds(const QString& prefix) const;
  // Unregisters this installation's push topic and turns push off. Never
  // fails.
  QFuture<void> disablePush();

  // Asks the server for a newer build and offers it in `update`. Never fails.
  QFuture<void> checkForUpdate();
  // Saves the session, then downloads and installs the offered build; on
  // success the program ends. Nothing without an offer or while an install
  // runs; a failure resets the progress and is passed on.
  QFuture<void> installUpdate();
  [[nodiscard]] const std::optional<UpdateOffer>& update() const { return _update; }
  // The fraction downloaded while an install runs, else none.
  [[nodiscard]] std::optional<double> updateProgress() const { return _updateProgress; }

  // The QML forms; `createBackupFrom` answers the recovery code.
  Q_INVOKABLE vel::app::PendingCall* resetKeysFrom();
  Q_INVOKABLE vel::app::PendingCall* createBackupFrom();
  Q_INVOKABLE vel::app::PendingCall* deleteBackupFrom();
  Q_INVOKABLE vel::app::PendingCall* restoreKeysFrom(const QString& code);
  Q_INVOKABLE vel::app::PendingCall* setMutedFrom(const QString& key, bool on);
  Q_INVOKABLE vel::app::PendingCall* disablePushFrom();
  Q_INVOKABLE vel::app::PendingCall* installUpdateFrom();

  // ------------------------------------------------ media and file caches

  // Decrypted attachments, and the pictures, emojis and avatars of media
  // ids, are each kept up to this many bytes in all, the least recently
  // used out first; the newest is always kept, however large.
  static constexpr qint64 kFileCacheLimit = 100'663'296;
  static constexpr qint64 kMediaCacheLimit = 67'108'864;
  static constexpr qint64 kMomentsWindowMs = 86'400'000;

  // The display items of one user's moments of the last 24 hours.
  QFuture<QList<content::Item>> momentItems(const UiMoments& entry);
  // The bytes of a "media:" id, downloaded once and kept in the media
  // cache; none for any other id and when the download fails. Callers of
  // one id at the same time share one download.
  QFuture<std::optional<QByteArray>> media(const QString& id);
  // What `media` has already kept; never starts a download.
  [[nodiscard]] std::optional<QByteArray> mediaNow(const QString& id);
  // An attachment's decrypted bytes, from the cache or downloaded once for
  // all callers of the same id and key at the same time.
  QFuture<QByteArray> fileBytes(const QString& id, const QString& key);
  // Keeps an attachment's bytes (nothing when the id is kept already).
  void cacheFile(const QString& id, const QByteArray& bytes);
  // The kept attachments, least recently used first, and their total size.
  [[nodiscard]] QStringList fileCacheIds() const { return _fileCache.ids(); }
  [[nodiscard]] qint64 fileCacheBytes() const { return _fileCache.bytes(); }

  // ------------------------------------------------------ app links

  // A link of the app's scheme waits here until the user confirms it.
  Q_INVOKABLE vel::app::PendingCall* acceptLink();
  Q_INVOKABLE void dismissLink();

  // ---- for the home screens

  // Selects tab `tab` of the phone layout (0 Home, 1 Messages, 2 Spaces,
  // 3 Moments, 4 You): Home selects home; Messages leaves home and any
  // space (a group chat or a peer stays) and closes the chat; Spaces leaves
  // home and drops a group chat's selection (a selected space stays, so its
  // channels stay open) and closes the chat; Moments refreshes the moments.
  // The selection fields are written quietly; the closing of the chat
  // notifies.
  Q_INVOKABLE void goPhoneTab(int tab);
  // Reloads the moments list; failures keep the old one.
  Q_INVOKABLE void refreshMoments();
  // Leaves a space or a group chat, then reloads the servers, then selects
  // no server, each once the one before has succeeded.
  QFuture<void> leaveServer(qint64 server);
  Q_INVOKABLE vel::app::PendingCall* leaveServerFrom(qint64 server);
  // Joins the voice room of a channel through the call manager.
  Q_INVOKABLE vel::app::PendingCall* joinRoomFrom(qint64 channel);

  // ------------------------------------------------- connection upkeep

  // Reconnects with growing pauses until the connection is back (then
  // catches up) or the refusal says the account is banned. A call while the
  // loop runs returns at once.
  QFuture<void> ensureConnected();
  // The pause the reconnect loop is waiting out before its next attempt;
  // 0 while an attempt runs or no loop runs.
  [[nodiscard]] int reconnectPauseMs() const { return _reconnectPauseMs; }
  // The app is back in the foreground.
  QFuture<void> resumed();

  // The ban text in a refusal of the server: its line from "This account"
  // to the end of that line, or the whole text without such a line.
  [[nodiscard]] static QString banTextFrom(const QString& failure);

  // How many save steps have been queued (diagnostics and tests).
  [[nodiscard]] int persistCount() const { return _persistCount; }
  // The selection map that the next save step writes.
  [[nodiscard]] nlohmann::ordered_json selectionJson() const;

  // ---- for the root screens

  // Asks the root screen to sign out of this device (after the screen that
  // offers it has confirmed); the root runs the sign-out it owns.
  Q_INVOKABLE void requestSignOut();

  // ---- for the panes screens

  // The time of the state's clock, in ms since the epoch (the inbox's
  // mention and event windows, the user's live status line).
  [[nodiscard]] qint64 nowMs() const;

  // ---- for the composer screens

  // The preferences the composer reads when it sends (the mods' engine and
  // whether link previews are on), and the clock of its time limits.
  [[nodiscard]] const Settings& composerSettings() const;
  [[nodiscard]] std::shared_ptr<Clock> composerClock() const;

  // ---- for the people screens

  // The preferences the privacy dialog's link-previews switch stores.
  [[nodiscard]] Settings& peopleSettings() { return _settings; }

  // ---- for the chat screens

  // The switched-on mods (the chat view runs them over its items).
  [[nodiscard]] const ModEngine& modEngine() const;

 Q_SIGNALS:
  void signOutRequested();

  // After every change of any kind.
  void changed();
  void selectionChanged();
  void serversChanged();
  // One channel's loaded messages changed.
  void messagesChanged(qint64 channel);
  // The device's cache of one direct conversation may have changed (a
  // message came or was sent, or the conversation was cleared).
  void dmChanged(qint64 peer);
  void unreadChanged(qint64 channel);
  void unreadDmChanged(qint64 peer);
  void membersChanged(qint64 server);
  void presenceChanged(qint64 user);
  // The direct conversations were read again from the core.
  void dmThreadsChanged();
  // One direct conversation's last message changed (it may have moved).
  void dmThreadChanged(qint64 peer);
  // The blocked users changed.
  void blockedChanged();
  // What the activities manager knows of some users' activities changed.
  void activitiesChanged();
  // The moments list, or what was seen of it, changed.
  void momentsChanged();
  // A user's profile changed on the server: the profiles kept of them are
  // dropped, and views ask again.
  void profileChanged(qint64 user);
  // The typing users under a key ("c" + channel id, "d" + user id).
  void typingChanged(const QString& key);
  void friendsChanged();
  void meChanged();
  void pinsChanged(qint64 channel);
  void connectionChanged();
  void pendingLinkChanged();
  // A desktop notification was asked for (it is shown when a notifier is
  // there): the title, the body and the target.
  void notified(const QString& title, const QString& body, const QString& target);
  // A notification was tapped: the window should come forward.
  void showWindowRequested();
  // `update` or `updateProgress` changed.
  void updateChanged();
  // A save step has run.
  void persisted();
  // The core stored another part of the tracked upload `upload`: `sent` of
  // `total` sealed bytes are on the server.
  void uploadProgress(quint64 upload, qint64 sent, qint64 total);

 private:
  // Replays the core's events without a network (the benchmarks).
  friend struct AppStateProbe;

  struct TypingEntry {
    qint64 user = 0;
    qint64 expiresMs = 0;
  };

  void _notify();
  // Asks for a save kPersistDelayMs after this change, unless one is already
  // due sooner.
  void _schedulePersist();
  QFuture<void> _persistStep();
  void _onEvent(const UiEvent& event);
  void _onChannelMessage(const UiMessage& message);
  void _onDm(const UiEvent_Dm& dm);
  [[nodiscard]] MsgEffects _modEffects(qint64 author, const content::Facts& facts,
                                       const std::optional<UiChannel>& channel,
                                       const std::optional<UiServer>& server, bool isDm) const;
  void _onTyping(qint64 user, std::optional<qint64> channel);
  void _removeTyping(const QString& key, qint64 user);
  void _removeTypingEverywhere(qint64 user);
  void _expireTyping();
  void _notifyFrom(qint64 author, std::optional<std::pair<UiServer, UiChannel>> place,
                   const QString& preview);
  void _onLink(const AppLink& link);
  QFuture<void> _loadPrivacy();
  QFuture<void> _refreshPush();
  QFuture<void> _registerPush();
  [[nodiscard]] std::shared_ptr<PushStore> _pushStore();
  [[nodiscard]] Updater& _updater();
  void _setUpdateProgress(std::optional<double> progress);
  QFuture<void> _catchUp();
  void _reconnectAttempt(int delayMs);
  void _setUnread(qint64 channel, std::optional<int> count);
  void _setUnreadDm(qint64 peer, std::optional<int> count);
  void _markOpenRead();
  void _markChannelRead(qint64 channel);
  void _markDmRead(qint64 peer);
  void _setHistory(qint64 channel, QList<UiMessage> list);
  void _addToHistory(const UiMessage& message);
  QFuture<void> _keysArrived();
  void _removeFromHistory(qint64 channel, qint64 id);
  void _setServers(const QList<UiServer>& servers);
  void _syncSelectionModels();
  void _setMembers(qint64 server, const QList<UiMember>& list);
  // Drops the stored member list of a server the user no longer belongs to.
  void _forgetMembers(qint64 server);
  void _setStatus(qint64 user, UiStatus status);
  // Reads the direct conversations from the core again.
  void _reloadDmThreads();
  // A direct message was stored for `peer`: it is the conversation's last
  // unless an entry of a later time is there.
  void _touchDmThread(qint64 peer, const QString& text, qint64 atMs);
  [[nodiscard]] bool _alive() const { return !_signedOut; }

  // QML's view of optional values.
  [[nodiscard]] QVariant serverIdValue() const;
  [[nodiscard]] QVariant channelIdValue() const;
  [[nodiscard]] QVariant dmPeerValue() const;
  [[nodiscard]] QVariant banTextValue() const;
  [[nodiscard]] QVariant hasBackupValue() const;
  [[nodiscard]] QVariant updateValue() const;
  [[nodiscard]] QVariant updateProgressValue() const;
  [[nodiscard]] QVariant meValue() const;
  [[nodiscard]] QVariant noticeValue() const;
  [[nodiscard]] QVariant pendingLinkValue() const;

  std::optional<MessengerAppImpl> _core;
  QString _address;
  SessionStore& _store;
  QByteArray _storageKey;
  AppStateServices _services;
  Settings& _settings;
  qint64 _myId = 0;

  ServerListModel _servers;
  ChannelListModel _channels;
  MessageListModel _messages;
  MemberListModel _memberRows;
  FriendListModel _friends;

  QHash<qint64, QList<UiMember>> _members;
  QList<qint64> _membersOrder;  // servers in the order their lists were first stored
  QHash<qint64, QList<UiEmoji>> _emojis;
  QHash<qint64, UiStatus> _statuses;
  std::optional<qint64> _serverId;
  std::optional<qint64> _channelId;
  std::optional<qint64> _dmPeer;
  bool _homeOpen = false;
  bool _chatOpen = false;
  bool _friendsOpen = false;
  QHash<qint64, QList<UiMessage>> _history;
  QHash<qint64, int> _unread;
  QHash<qint64, int> _unreadDm;
  std::optional<UiProfile> _me;
  CallManager* _calls = nullptr;
  ActivityManager* _activity = nullptr;
  bool _isAdmin = false;
  std::optional<QString> _banText;
  bool _connected = true;
  bool _foreground = true;
  bool _reconnecting = false;
  QHash<QString, std::shared_ptr<SharedResult<UiProfile>>> _profileCache;
  std::shared_ptr<UiEventStream> _events;
  QMetaObject::Connection _linkConnection;
  QMetaObject::Connection _tapConnection;
  std::shared_ptr<void> _persistTimer;
  std::optional<UiPrivacy> _privacy;
  bool _serverTooOld = false;
  QSet<qint64> _membersFailed;
  QHash<QString, QList<TypingEntry>> _typing;
  std::shared_ptr<void> _typingTimer;
  QSet<QString> _muted;
  QStringList _mutedOrder;
  bool _keysPresent = true;
  std::optional<bool> _hasBackup;
  std::optional<UpdateOffer> _update;
  std::optional<double> _updateProgress;
  std::shared_ptr<PushStore> _ownPushStore;
  std::unique_ptr<Updater> _ownUpdater;
  QHash<qint64, QList<UiMessage>> _pins;
  QFuture<void> _persistChain;
  std::optional<QString> _notice;
  QSet<qint64> _blocked;
  QList<UiMoments> _moments;
  QHash<qint64, UiProfile> _profiles;
  ByteCache _mediaCache{kMediaCacheLimit};
  QHash<QString, std::shared_ptr<SharedResult<std::optional<QByteArray>>>> _mediaLoads;
  ByteCache _fileCache{kFileCacheLimit};
  QHash<QString, std::shared_ptr<SharedResult<QByteArray>>> _fileLoads;
  std::optional<AppLink> _pendingLink;
  QList<UiDmThread> _dmThreads;
  mutable content::FactsCache _facts;

  bool _started = false;
  bool _disposed = false;
  bool _signedOut = false;
  int _persistCount = 0;
  std::shared_ptr<void> _reconnectPause;
  int _reconnectPauseMs = 0;
  std::shared_ptr<QPromise<void>> _reconnectDone;
  std::unique_ptr<QNetworkAccessManager> _net;

  // Message actions and moments.
  qint64 _lastTypingSentMs = kTypingNeverMs;
  std::optional<qint64> _myMomentsChannel;
};

}  // namespace vel::app
