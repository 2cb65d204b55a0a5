// The application state on real core sessions against an in-process
// development server: start, the unread and notification rule, typing,
// the debounced save with restore, and sign-out. The rule itself is checked
// on its own as a table. Timers run on a hand-moved clock; every wait on the
// network is bounded.
#include "app/state/app_state.hpp"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/content/content.hpp"
#include "app/services/secure_storage.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/profile_copy.hpp"
#include "app/state/unread_rule.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

namespace vel::app {

// Hands events to the state as the core's stream would.
struct AppStateProbe {
  static void apply(AppState& state, const UiEvent& event) { state._onEvent(event); }
};

}  // namespace vel::app

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;
using vel::app::testing::ManualClock;

namespace {

struct Notice {
  QString title;
  QString body;
  QString target;
};

// Collects the notification decisions of one state.
struct Notices {
  explicit Notices(AppState& state) {
    QObject::connect(&state, &AppState::notified, &context,
                     [this](const QString& title, const QString& body, const QString& target) {
                       seen << Notice{title, body, target};
                     });
  }
  [[nodiscard]] int count(const QString& target) const {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(),
                                          [&](const Notice& n) { return n.target == target; }));
  }
  QObject context;
  QList<Notice> seen;
};

MsgEffects effects(bool hide, bool notify, bool silence) {
  MsgEffects fx;
  fx.hide = hide;
  fx.notify = notify;
  fx.silence = silence;
  return fx;
}

}  // namespace

Q_DECLARE_METATYPE(vel::app::MsgEffects)

class AppStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void theUnreadRuleFollowsItsTable_data();
  void theUnreadRuleFollowsItsTable();
  void profileLinesAndLinks();
  void aCallWhoseAnswerIsReadyTellsItAfterTheCallerConnects();
  void startLoadsServersChannelsFriendsAndConversations();
  void messagesCountAndNotifyAsMutingAndMentionsDecide();
  void typingAppearsAndExpiresOnTheClock();
  void selectionAndNavigationFollowTheRules();
  void eventsChangeTheState();
  void aSavedSelectionFallsBackToTheConversationThenHome();
  void theDebouncedSaveWritesTheSessionAndARestoreSelectsTheSame();
  void afterSignOutNothingIsWritten();
  void aLostConnectionReturnsWithGrowingPausesUntilABan();
  void listModelsChangeInPlace();
  void aPushedMessageTakesItsPlaceByIdInTheOpenList();
  void aStateGoneBeforeItsAnswersIsLeftAlone();
  void cleanupTestCase();

 private:
  std::unique_ptr<User> makeUser(const QString& handle);
  std::unique_ptr<User> makeUser(const MessengerAppImpl& session, const QString& name);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  // The shared scene: alice owns a server with one channel that bob joined.
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  qint64 _space = 0;
  qint64 _general = 0;
};

std::unique_ptr<User> AppStateTest::makeUser(const QString& handle) {
  return makeUser(get(MessengerApp::register_(_url, handle), 30'000), handle);
}

std::unique_ptr<User> AppStateTest::makeUser(const MessengerAppImpl& session, const QString& name) {
  return vel::app::test::userIn(_dir, session, _url, name);
}

void AppStateTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
}

void AppStateTest::cleanupTestCase() {
  _bob.reset();
  _alice.reset();
  _server.reset();
}

// ------------------------------------------------------------- the rule

void AppStateTest::theUnreadRuleFollowsItsTable_data() {
  QTest::addColumn<bool>("dm");
  QTest::addColumn<bool>("open");
  QTest::addColumn<bool>("mine");
  QTest::addColumn<bool>("control");
  QTest::addColumn<bool>("blocked");
  QTest::addColumn<bool>("mentioned");
  QTest::addColumn<bool>("muted");
  QTest::addColumn<MsgEffects>("mods");
  QTest::addColumn<bool>("count");
  QTest::addColumn<bool>("notify");
  QTest::addColumn<bool>("modsAsked");

  const MsgEffects none;
  const MsgEffects hide = effects(true, false, false);
  const MsgEffects notify = effects(false, true, false);
  const MsgEffects silence = effects(false, false, true);
  // dm, open, mine, control, blocked, mentioned, muted, mods -> count, notify, mods asked
  QTest::newRow("channel: plain") << false << false << false << false << false << false << false
                                  << none << true << true << true;
  QTest::newRow("channel: open") << false << true << false << false << false << false << false
                                 << notify << false << false << false;
  QTest::newRow("channel: mine") << false << false << true << false << false << false << false
                                 << none << false << false << false;
  QTest::newRow("channel: control") << false << false << false << true << false << true << false
                                    << notify << false << false << false;
  QTest::newRow("channel: blocked") << false << false << false << false << true << true << false
                                    << notify << false << false << false;
  QTest::newRow("channel: muted") << false << false << false << false << false << false << true
                                  << none << false << false << true;
  QTest::newRow("channel: muted, mentioned")
      << false << false << false << false << false << true << true << none << true << true << true;
  QTest::newRow("channel: muted, mod notify") << false << false << false << false << false << false
                                              << true << notify << true << true << true;
  QTest::newRow("channel: mod silence") << false << false << false << false << false << false
                                        << false << silence << true << false << true;
  QTest::newRow("channel: mod silence, mentioned")
      << false << false << false << false << false << true << false << silence << true << true
      << true;
  QTest::newRow("channel: mod hide, mentioned") << false << false << false << false << false << true
                                                << false << hide << false << false << true;
  QTest::newRow("dm: plain") << true << false << false << false << false << false << false << none
                             << true << true << true;
  QTest::newRow("dm: open") << true << true << false << false << false << false << false << none
                            << false << false << false;
  QTest::newRow("dm: mine") << true << false << true << false << false << false << false << none
                            << false << false << false;
  QTest::newRow("dm: control") << true << false << false << true << false << false << false << none
                               << false << false << false;
  QTest::newRow("dm: muting and blocking do not apply")
      << true << false << false << false << true << false << true << none << true << true << true;
  QTest::newRow("dm: mod hide") << true << false << false << false << false << false << false
                                << hide << false << false << true;
  QTest::newRow("dm: mod silence") << true << false << false << false << false << false << false
                                   << silence << true << false << true;
  QTest::newRow("dm: mod silence, mentioned") << true << false << false << false << false << true
                                              << false << silence << true << true << true;
}

void AppStateTest::theUnreadRuleFollowsItsTable() {
  QFETCH(bool, dm);
  QFETCH(bool, open);
  QFETCH(bool, mine);
  QFETCH(bool, control);
  QFETCH(bool, blocked);
  QFETCH(bool, mentioned);
  QFETCH(bool, muted);
  QFETCH(MsgEffects, mods);
  QFETCH(bool, count);
  QFETCH(bool, notify);
  QFETCH(bool, modsAsked);

  int asked = 0;
  auto modsFor = [&] {
    ++asked;
    return mods;
  };
  UnreadDecision decision;
  if (dm) {
    DmFacts facts;
    facts.open = open;
    facts.mine = mine;
    facts.control = control;
    facts.mentioned = mentioned;
    decision = decideDm(facts, modsFor);
  } else {
    ChannelMessageFacts facts;
    facts.open = open;
    facts.mine = mine;
    facts.control = control;
    facts.blocked = blocked;
    facts.mentioned = mentioned;
    facts.muted = muted;
    decision = decideChannelMessage(facts, modsFor);
  }
  QCOMPARE(decision.count, count);
  QCOMPARE(decision.notify, notify);
  QCOMPARE(asked > 0, modsAsked);
}

// A cached answer or an early refusal is finished before QML connects to
// the call it gets back; the call still tells it, once, from the event loop.
void AppStateTest::aCallWhoseAnswerIsReadyTellsItAfterTheCallerConnects() {
  QObject context;
  PendingCall* ready = PendingCall::track(QtFuture::makeReadyFuture(QStringLiteral("cached")),
                                          &context, [](const QString& v) { return QVariant(v); });
  QSignalSpy succeeded(ready, &PendingCall::succeeded);
  QVERIFY(!ready->finished());
  QVERIFY(succeeded.wait(5'000));
  QCOMPARE(succeeded.count(), 1);
  QCOMPARE(succeeded.at(0).at(0).toString(), QStringLiteral("cached"));

  PendingCall* refused = PendingCall::track(
      QtFuture::makeExceptionalFuture(std::make_exception_ptr(VelException(QStringLiteral("no")))),
      &context);
  QSignalSpy failed(refused, &PendingCall::failed);
  QVERIFY(failed.wait(5'000));
  QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("no"));
}

void AppStateTest::profileLinesAndLinks() {
  UiProfile profile;
  profile.status = QStringLiteral("busy");
  profile.statusEmoji = QStringLiteral("🔥");
  QCOMPARE(ProfileCopy::statusLine(profile, 1000), QStringLiteral("🔥 busy"));
  profile.statusUntilMs = 1000;
  QVERIFY(!ProfileCopy::statusLive(profile, 1000));
  QCOMPARE(ProfileCopy::statusLine(profile, 1000), QString());
  QCOMPARE(ProfileCopy::statusLine(profile, 999), QStringLiteral("🔥 busy"));
  profile.status.clear();
  QCOMPARE(ProfileCopy::statusLine(profile, 0), QStringLiteral("🔥"));
  profile.activityKind = QStringLiteral("listening");
  profile.activity = QStringLiteral("Song");
  QCOMPARE(ProfileCopy::activityLine(profile), QStringLiteral("Listening to Song"));
  profile.activityKind = QStringLiteral("other");
  QCOMPARE(ProfileCopy::activityLine(profile), QStringLiteral("Song"));
  QVERIFY(ProfileCopy::copyWith(profile, UiPresence::idle).presence == UiPresence::idle);

  QCOMPARE(webhookUrlFor(QStringLiteral("wss://chat.example:8443/ws?x=1"), 5, QStringLiteral("t")),
           QStringLiteral("https://chat.example:8443/hooks/5/t"));
  QCOMPARE(webhookUrlFor(QStringLiteral(" chat.example "), 5, QStringLiteral("t")),
           QStringLiteral("https://chat.example/hooks/5/t"));
  QCOMPARE(webhookUrlFor(QStringLiteral("http://chat.example:80"), 5, QStringLiteral("t")),
           QStringLiteral("http://chat.example/hooks/5/t"));
  QCOMPARE(inviteLinkFor(QStringLiteral("https://chat.example/"), QStringLiteral("abc")),
           std::optional<QString>(QStringLiteral("https://chat.example/invite/abc")));
  QCOMPARE(inviteLinkFor(QStringLiteral("wss://chat.example"), QStringLiteral("abc")),
           std::optional<QString>());

  QCOMPARE(AppState::banTextFrom(QStringLiteral("refused: banned")),
           QStringLiteral("refused: banned"));
  QCOMPARE(AppState::banTextFrom(
               QStringLiteral("sign-in refused\nThis account is banned: spam\nCaused by: x")),
           QStringLiteral("This account is banned: spam"));
}

// -------------------------------------------------------- the sessions

void AppStateTest::startLoadsServersChannelsFriendsAndConversations() {
  _alice = makeUser(QStringLiteral("alice"));
  _bob = makeUser(QStringLiteral("bob"));
  const MessengerAppImpl& a = _alice->core;
  const MessengerAppImpl& b = _bob->core;
  const qint64 aliceId = a.userId();
  const qint64 bobId = b.userId();

  // Before either state starts: a space with a channel bob joins, a friend
  // request from bob, a direct message from alice.
  _space = get(a.createServer(QStringLiteral("Guild")));
  _general = get(a.createChannel(_space, QStringLiteral("general"), true, UiChannelKind::text, true,
                                 false, false));
  const QString code = get(a.createInvite(_space, false));
  QCOMPARE(get(b.joinInvite(code)), _space);
  get(b.addFriend(aliceId));
  get(a.sendDm(bobId, QStringLiteral("welcome")));

  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);

  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  const auto space = alice.serverById(_space);
  QVERIFY(space.has_value());
  QVERIFY(alice.channelById(_general).has_value());
  QCOMPARE(alice.channelById(_general)->first.id, _space);
  QVERIFY(bob.serverById(_space).has_value());
  QCOMPARE(alice.serverModel()->rowCount(), static_cast<int>(alice.servers().size()));

  // The owner holds every right; bob what the server gave him.
  get(alice.selectServer(_space));
  QCOMPARE(alice.myPerms(), 4095);
  QVERIFY(alice.can(4) && alice.can(2048) && alice.isOwner());
  QCOMPARE(alice.channelId(), std::optional<qint64>(_general));
  QCOMPARE(alice.channelModel()->rowCount(), static_cast<int>(space->channels.size()));

  // Friends both ways, and handles found through them.
  QVERIFY(alice.friendState(bobId) == std::optional<UiFriendState>(UiFriendState::incoming));
  QCOMPARE(alice.incomingRequests(), 1);
  QVERIFY(bob.friendState(aliceId) == std::optional<UiFriendState>(UiFriendState::outgoing));
  QCOMPARE(alice.handleOf(bobId, std::optional<qint64>()), QStringLiteral("bob"));
  QCOMPARE(alice.handleOf(12345678, std::optional<qint64>()), QString());

  // The conversation with alice: counted unread once (the live event and the
  // sync both know the message), her presence loaded.
  QVERIFY(waitUntil([&] { return bob.unreadDmOf(aliceId) >= 1; }));
  QCOMPARE(bob.unreadDmOf(aliceId), 1);
  QVERIFY(bob.statuses().contains(aliceId));
  QVERIFY(alice.me().has_value());
  QVERIFY(alice.statusOf(aliceId) == UiStatus::online);
  QVERIFY(bob.homeOpen());
  QVERIFY(!bob.chatOpen());

  // The members of the selected space, with their handles.
  QVERIFY(waitUntil([&] { return alice.members().contains(_space); }));
  QCOMPARE(alice.handleOf(bobId, std::optional<qint64>(_space)), QStringLiteral("bob"));
  QCOMPARE(alice.memberModel()->rowCount(), 2);
  QVERIFY(!alice.roleColor(_space, bobId).has_value());
}

void AppStateTest::messagesCountAndNotifyAsMutingAndMentionsDecide() {
  QVERIFY(_bob && _alice);
  AppState& bob = *_bob->state;
  const MessengerAppImpl& a = _alice->core;
  const qint64 aliceId = a.userId();
  const qint64 bobId = _bob->core.userId();
  Notices notices(bob);
  QSignalSpy unreadSpy(&bob, &AppState::unreadChanged);
  const QString channelTarget = QStringLiteral("c:%1:%2").arg(_space).arg(_general);
  const QString dmTarget = QStringLiteral("dm:%1").arg(aliceId);

  // Home is open: a channel message counts and notifies.
  bob.selectHome();
  get(a.sendChannel(_general, QStringLiteral("hello")));
  QVERIFY(waitUntil([&] { return bob.unreadOf(_general) == 1; }));
  QVERIFY(waitUntil([&] { return notices.count(channelTarget) == 1; }));
  QCOMPARE(notices.seen.back().title, QStringLiteral("alice in #general"));
  QCOMPARE(notices.seen.back().body, QStringLiteral("hello"));
  QVERIFY(unreadSpy.contains(QVariantList{_general}));

  // A direct message likewise.
  const int before = bob.unreadDmOf(aliceId);
  get(a.sendDm(bobId, QStringLiteral("psst")));
  QVERIFY(waitUntil([&] { return bob.unreadDmOf(aliceId) == before + 1; }));
  QVERIFY(waitUntil([&] { return notices.count(dmTarget) >= 1; }));

  // Opening the channel clears its count; while it is open in front,
  // messages neither count nor notify, but they are listed.
  get(bob.selectChannel(_general));
  QCOMPARE(bob.unreadOf(_general), 0);
  get(a.sendChannel(_general, QStringLiteral("while open")));
  QVERIFY(waitUntil([&] {
    const auto list = bob.history().value(_general);
    return !list.isEmpty() && list.back().text == std::optional<QString>("while open");
  }));
  QCOMPARE(bob.messageModel()->rowCount(), static_cast<int>(bob.history().value(_general).size()));
  QCOMPARE(bob.unreadOf(_general), 0);

  // Muted: a plain message counts nothing; one that mentions bob counts and
  // notifies.
  bob.selectHome();
  bob.setMuted(QStringLiteral("c%1").arg(_general), true);
  QCOMPARE(_bob->settings.muted(), QStringList{QStringLiteral("c%1").arg(_general)});
  const int shown = notices.count(channelTarget);
  get(a.sendChannel(_general, QStringLiteral("quiet")));
  content::TextOptions mention;
  mention.mentions = {bobId};
  get(a.sendChannel(_general, content::textMessage(QStringLiteral("@bob look"), mention)));
  QVERIFY(waitUntil([&] { return bob.unreadOf(_general) == 1; }));
  QVERIFY(waitUntil([&] { return notices.count(channelTarget) == shown + 1; }));
  QCOMPARE(notices.seen.back().body, QStringLiteral("@bob look"));
  const auto list = bob.history().value(_general);
  QVERIFY(std::any_of(list.begin(), list.end(), [](const UiMessage& m) {
    return m.text == std::optional<QString>("quiet");
  }));
  bob.setMuted(QStringLiteral("c%1").arg(_general), false);

  // A blocked sender's message is listed and counts nothing.
  get(_bob->core.block(aliceId));
  get(bob.loadBlocks());
  QVERIFY(bob.blocked().contains(aliceId));
  get(a.sendChannel(_general, QStringLiteral("from the blocked")));
  QVERIFY(waitUntil([&] {
    const auto l = bob.history().value(_general);
    return !l.isEmpty() && l.back().text == std::optional<QString>("from the blocked");
  }));
  QCOMPARE(bob.unreadOf(_general), 1);
  get(_bob->core.unblock(aliceId));
  get(bob.loadBlocks());
}

void AppStateTest::typingAppearsAndExpiresOnTheClock() {
  QVERIFY(_bob && _alice);
  AppState& bob = *_bob->state;
  const qint64 aliceId = _alice->core.userId();
  QSignalSpy typingSpy(&bob, &AppState::typingChanged);

  get(_alice->core.typing(_general, std::nullopt));
  QVERIFY(
      waitUntil([&] { return bob.typingIn(_general, std::nullopt) == QList<qint64>{aliceId}; }));
  QVERIFY(typingSpy.contains(QVariantList{QStringLiteral("c%1").arg(_general)}));
  // A second notice 4 seconds later holds it until 6 seconds after that.
  _bob->clock->advance(4'000);
  const int spied = static_cast<int>(typingSpy.size());
  get(_alice->core.typing(_general, std::nullopt));
  QVERIFY(waitUntil([&] { return typingSpy.size() > spied; }));
  _bob->clock->advance(5'000);
  QCOMPARE(bob.typingIn(_general, std::nullopt), QList<qint64>{aliceId});
  _bob->clock->advance(2'000);
  QVERIFY(bob.typingIn(_general, std::nullopt).isEmpty());

  // A message from a typing user removes the indicator at once.
  get(_alice->core.typing(std::nullopt, _bob->core.userId()));
  QVERIFY(waitUntil([&] { return bob.typingIn(std::nullopt, aliceId) == QList<qint64>{aliceId}; }));
  get(_alice->core.sendDm(_bob->core.userId(), QStringLiteral("done typing")));
  QVERIFY(waitUntil([&] { return bob.typingIn(std::nullopt, aliceId).isEmpty(); }));

  // Going offline ends every typing line of that user at once, in channels
  // and in the direct conversation, without waiting for the sweep.
  get(_alice->core.typing(_general, std::nullopt));
  get(_alice->core.typing(std::nullopt, _bob->core.userId()));
  QVERIFY(waitUntil([&] {
    return bob.typingIn(_general, std::nullopt) == QList<qint64>{aliceId} &&
           bob.typingIn(std::nullopt, aliceId) == QList<qint64>{aliceId};
  }));
  QVERIFY(waitUntil([&] { return _alice->state->me().has_value(); }));
  get(_alice->state->setPresence(UiPresence::invisible));
  QVERIFY(waitUntil([&] { return bob.statusOf(aliceId) == UiStatus::offline; }));
  QVERIFY(bob.typingIn(_general, std::nullopt).isEmpty());
  QVERIFY(bob.typingIn(std::nullopt, aliceId).isEmpty());
  get(_alice->state->setPresence(UiPresence::online));
  QVERIFY(waitUntil([&] { return bob.statusOf(aliceId) == UiStatus::online; }));
}

void AppStateTest::selectionAndNavigationFollowTheRules() {
  QVERIFY(_bob && _alice);
  AppState& bob = *_bob->state;
  const MessengerAppImpl& a = _alice->core;
  const qint64 aliceId = a.userId();
  const qint64 bobId = _bob->core.userId();

  // A heading and a voice channel: neither is selected in place of a text
  // channel, nor is a channel of another server.
  const qint64 heading = get(a.createChannel(_space, QStringLiteral("Text"), true,
                                             UiChannelKind::divider, true, false, false));
  const qint64 voice = get(a.createVoiceChannel(_space, QStringLiteral("Lounge")));
  get(bob.refreshServers());
  for (const qint64 asked : {heading, voice, qint64{987654}}) {
    get(bob.selectServer(_space, asked));
    QCOMPARE(bob.serverId(), std::optional<qint64>(_space));
    QCOMPARE(bob.channelId(), std::optional<qint64>(_general));
    QVERIFY(bob.chatOpen() && !bob.homeOpen());
  }

  // After a conversation and then a server, the peer stays remembered, but
  // the conversation is not on screen: its messages count.
  bob.selectDm(aliceId);
  QCOMPARE(bob.unreadDmOf(aliceId), 0);
  get(bob.selectServer(_space));
  QCOMPARE(bob.dmPeer(), std::optional<qint64>(aliceId));
  get(a.sendDm(bobId, QStringLiteral("over here")));
  QVERIFY(waitUntil([&] { return bob.unreadDmOf(aliceId) == 1; }));

  // A tap with a reply opens the conversation and answers in it.
  get(bob.openTap(QStringLiteral("dm:%1").arg(aliceId), QStringLiteral("on my way")));
  QVERIFY(!bob.serverId().has_value());
  QCOMPARE(bob.dmPeer(), std::optional<qint64>(aliceId));
  QCOMPARE(bob.unreadDmOf(aliceId), 0);
  QVERIFY(waitUntil([&] {
    const QList<UiDm> dms = a.dmHistory(bobId);
    if (dms.isEmpty())
      return false;
    const auto env = content::decodeEnv(dms.back().text);
    return env && env->value("b", std::string()) == "on my way";
  }));

  // With the window in the background the open conversation's messages
  // count; once the reader is back they are read, as the view shows them.
  bob.setForeground(false);
  get(a.sendDm(bobId, QStringLiteral("still there?")));
  QVERIFY(waitUntil([&] { return bob.unreadDmOf(aliceId) == 1; }));
  bob.setForeground(true);
  QCOMPARE(bob.unreadDmOf(aliceId), 0);
  get(bob.selectServer(_space, _general));
  bob.setForeground(false);
  get(a.sendChannel(_general, QStringLiteral("in the channel")));
  QVERIFY(waitUntil([&] { return bob.unreadOf(_general) == 1; }));
  get(bob.resumed());
  QCOMPARE(bob.unreadOf(_general), 0);

  bob.selectHome();
  for (const char* payload : {"c:5", "x:1:2", "dm:abc", "dm:1:2"}) {
    get(bob.openTap(QString::fromLatin1(payload)));
    QVERIFY2(bob.homeOpen(), payload);
  }
  get(bob.openTap(QStringLiteral("c:%1:%2").arg(_space).arg(_general)));
  QCOMPARE(bob.serverId(), std::optional<qint64>(_space));
  QCOMPARE(bob.channelId(), std::optional<qint64>(_general));

  // A link of the app waits for the user: dismissed, it does nothing;
  // accepted, it acts (here it names bob himself).
  _bob->links.offer({QStringLiteral("veyra://add/bob")});
  QVERIFY(bob.pendingLink().has_value());
  bob.dismissLink();
  QVERIFY(!bob.pendingLink().has_value());
  _bob->links.offer({QStringLiteral("veyra://add/bob")});
  QSignalSpy failed(bob.acceptLink(), &PendingCall::done);
  QVERIFY(waitUntil([&] { return bob.notice().has_value(); }));
  QCOMPARE(*bob.notice(), QStringLiteral("That's you!"));
  bob.clearNotice();
}

void AppStateTest::eventsChangeTheState() {
  QVERIFY(_bob && _alice);
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  const MessengerAppImpl& a = _alice->core;
  const qint64 aliceId = a.userId();
  Notices aliceNotices(alice);
  bob.selectHome();

  // A control message is listed but counts nothing; a deletion unlists.
  const int unread = bob.unreadOf(_general);
  const qsizetype listed = bob.history().value(_general).size();
  get(a.sendChannel(_general,
                    content::reaction(QStringLiteral("abcdefghij"), QStringLiteral("👍"), true)));
  QVERIFY(waitUntil([&] { return bob.history().value(_general).size() == listed + 1; }));
  QCOMPARE(bob.unreadOf(_general), unread);
  const qint64 last = bob.history().value(_general).back().id;
  QSignalSpy messages(&bob, &AppState::messagesChanged);
  get(a.deleteMessage(_general, last));
  QVERIFY(waitUntil([&] { return bob.history().value(_general).size() == listed; }));
  QVERIFY(messages.contains(QVariantList{_general}));

  // A new friend request notifies; the list follows.
  auto erin = makeUser(QStringLiteral("erin"));
  get(erin->core.addFriend(aliceId));
  QVERIFY(waitUntil([&] { return aliceNotices.count(QString()) == 1; }));
  QCOMPARE(aliceNotices.seen.back().title, QStringLiteral("Friend request"));
  QCOMPARE(aliceNotices.seen.back().body, QStringLiteral("erin wants to be friends"));
  QVERIFY(alice.friendState(erin->core.userId()) ==
          std::optional<UiFriendState>(UiFriendState::incoming));

  // A server that goes away while shown: its members are dropped and Home
  // opens.
  const qint64 temp = get(a.createServer(QStringLiteral("Temp")));
  get(a.createChannel(temp, QStringLiteral("talk"), true, UiChannelKind::text, true, false, false));
  QCOMPARE(get(_bob->core.joinInvite(get(a.createInvite(temp, false)))), temp);
  get(bob.refreshServers());
  get(bob.selectServer(temp));
  QVERIFY(waitUntil([&] { return bob.members().contains(temp); }));
  get(a.deleteServer(temp));
  QVERIFY(waitUntil([&] { return bob.homeOpen(); }));
  QVERIFY(!bob.members().contains(temp));
  QVERIFY(!bob.serverById(temp).has_value());
  QCOMPARE(bob.memberModel()->rowCount(), 0);
}

void AppStateTest::aSavedSelectionFallsBackToTheConversationThenHome() {
  QVERIFY(_alice);
  const qint64 aliceId = _alice->core.userId();
  auto frank = makeUser(QStringLiteral("frank"));
  get(frank->store->saveSelection({{"server", 999999}, {"channel", 1}, {"dm", aliceId}}));
  get(frank->state->start(), 30'000);
  QCOMPARE(frank->state->dmPeer(), std::optional<qint64>(aliceId));
  QVERIFY(!frank->state->chatOpen());
  get(frank->state->signOut(), 30'000);

  auto grace = makeUser(QStringLiteral("grace"));
  get(grace->store->saveSelection({{"server", 999999}, {"channel", "1"}, {"dm", "x"}}));
  get(grace->state->start(), 30'000);
  QVERIFY(grace->state->homeOpen());
  QVERIFY(!grace->state->dmPeer().has_value());
  get(grace->state->signOut(), 30'000);
}

void AppStateTest::theDebouncedSaveWritesTheSessionAndARestoreSelectsTheSame() {
  QVERIFY(_bob && _alice);
  AppState& bob = *_bob->state;

  // Nothing is due when the changes begin.
  get(bob.flushPersist());
  QSignalSpy saves(&bob, &AppState::persisted);
  const int before = bob.persistCount();

  // A change every half second: one save, 2 seconds after the first change,
  // however long the changes go on; the next change starts the next delay.
  get(bob.selectServer(_space, _general));
  for (int i = 0; i < 3; ++i) {
    _bob->clock->advance(500);
    get(bob.selectChannel(_general));
  }
  _bob->clock->advance(499);
  QCOMPARE(bob.persistCount(), before);
  _bob->clock->advance(1);
  QCOMPARE(bob.persistCount(), before + 1);
  QVERIFY(waitUntil([&] { return !saves.isEmpty(); }));
  get(bob.selectChannel(_general));
  _bob->clock->advance(1'999);
  QCOMPARE(bob.persistCount(), before + 1);
  _bob->clock->advance(1);
  QCOMPARE(bob.persistCount(), before + 2);
  _bob->clock->advance(5'000);
  QCOMPARE(bob.persistCount(), before + 2);

  // A save waiting for its delay runs at once when flushed (at quit), and
  // the flush completes once it has been written.
  bob.closeChat();
  get(bob.selectChannel(_general));
  QCOMPARE(bob.persistCount(), before + 2);
  const QFuture<void> flushed = bob.flushPersist();
  QCOMPARE(bob.persistCount(), before + 3);
  get(flushed);
  QVERIFY(_bob->store->saving().isFinished());
  _bob->clock->advance(5'000);
  QCOMPARE(bob.persistCount(), before + 3);
  get(_bob->store->saving());

  const auto selection = get(_bob->store->loadSelection());
  QCOMPARE(selection["server"].get<qint64>(), _space);
  QCOMPARE(selection["channel"].get<qint64>(), _general);
  QVERIFY(selection["dm"].is_null());

  // The saved session restores, and its state selects the same place.
  const auto stored = get(_bob->store->load());
  QVERIFY(stored.has_value());
  QCOMPARE(stored->url, _url);
  const RestoredSession restored =
      get(MessengerApp::restore(stored->url, stored->blob, _bob->key), 30'000);
  QCOMPARE(restored.app.userId(), _bob->core.userId());
  _bob->state->dispose();
  AppStateServices services;
  services.settings = &_bob->settings;
  services.clock = _bob->clock;
  AppState again(restored.app, stored->url, *_bob->store, _bob->key, services);
  get(again.start(), 30'000);
  QCOMPARE(again.serverId(), std::optional<qint64>(_space));
  QCOMPARE(again.channelId(), std::optional<qint64>(_general));
  QVERIFY(!again.chatOpen());
  get(again.signOut(), 30'000);
}

void AppStateTest::afterSignOutNothingIsWritten() {
  QVERIFY(_alice);
  auto carol = makeUser(QStringLiteral("carol"));
  AppState& state = *carol->state;
  get(state.start(), 30'000);
  get(state.persist());
  QVERIFY(QFile::exists(QDir(carol->store->folder()).filePath(QStringLiteral("session.bin"))));

  // A change is waiting for its debounced save when the user signs out.
  get(_alice->core.sendDm(carol->core.userId(), QStringLiteral("hi carol")));
  QVERIFY(waitUntil([&] { return state.unreadDmOf(_alice->core.userId()) >= 1; }));
  get(state.signOut(), 30'000);
  QVERIFY(state.signedOut());
  QVERIFY_THROWS_EXCEPTION(StateError, (void)state.core());
  QVERIFY(!QFile::exists(QDir(carol->store->folder()).filePath(QStringLiteral("session.bin"))));
  const int writes = carol->files->writes;

  // Later events and timers write nothing.
  get(_alice->core.sendDm(carol->core.userId(), QStringLiteral("still there?")));
  carol->clock->advance(10'000);
  QVERIFY(waitUntil([&] {
    const QList<UiDm> dms = carol->core.dmHistory(_alice->core.userId());
    return !dms.isEmpty() && dms.back().text == QStringLiteral("still there?");
  }));
  get(state.persist());
  get(carol->store->saving());
  QCOMPARE(carol->files->writes.load(), writes);
  QVERIFY(!QFile::exists(QDir(carol->store->folder()).filePath(QStringLiteral("session.bin"))));
}

void AppStateTest::aLostConnectionReturnsWithGrowingPausesUntilABan() {
  auto dave = makeUser(QStringLiteral("dave"));
  AppState& state = *dave->state;
  get(state.start(), 30'000);
  const qint64 id = dave->core.userId();

  // Six refused sign-ins, then one that goes through.
  for (int i = 0; i < 6; ++i)
    _server->script("Login", vel::devserver::Script::error("not now"));
  QCOMPARE(_server->drop_connections(id), std::size_t{1});
  QVERIFY(waitUntil([&] { return state.reconnecting(); }));
  QVERIFY(!state.connected());
  QVERIFY(state.statusOf(id) == UiStatus::offline);
  for (const int pause : {1'000, 2'000, 4'000, 8'000, 16'000, 30'000}) {
    QVERIFY2(waitUntil([&] { return state.reconnectPauseMs() == pause; }),
             qPrintable(
                 QStringLiteral("pause %1, waiting %2").arg(pause).arg(state.reconnectPauseMs())));
    // A further loss while the loop runs starts nothing new.
    (void)state.ensureConnected();
    dave->clock->advance(pause);
  }
  QVERIFY(waitUntil([&] { return state.connected() && !state.reconnecting(); }));
  QVERIFY(dave->core.isConnected());
  QVERIFY(!state.banText().has_value());

  // A ban: the pushed notice, then a refused reconnect, which ends the loop.
  _server->ban(id, "spam");
  QVERIFY(waitUntil(
      [&] { return state.banText().has_value() && !state.reconnecting() && !state.connected(); }));
  QCOMPARE(*state.banText(), QStringLiteral("This account has been banned: spam"));
  QCOMPARE(state.reconnectPauseMs(), 0);
}

void AppStateTest::listModelsChangeInPlace() {
  auto message = [](qint64 id, const char* text) {
    UiMessage m;
    m.id = id;
    m.text = QString::fromLatin1(text);
    return m;
  };
  MessageListModel model([](const UiMessage& m) { return m.id; });
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QCOMPARE(model.roleNames().value(Qt::UserRole + 4), QByteArray("text"));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);

  model.assign({message(1, "a"), message(2, "b"), message(3, "c")});
  QCOMPARE(inserted.size(), 3);
  // One edited, one gone, one new, two swapped.
  model.assign({message(3, "c"), message(1, "A"), message(4, "d")});
  QCOMPARE(removed.size(), 1);
  QCOMPARE(inserted.size(), 4);
  QCOMPARE(moved.size(), 1);
  QCOMPARE(changedRows.size(), 1);
  QCOMPARE(resets.size(), 0);
  QCOMPARE(model.rowCount(), 3);
  QCOMPARE(model.data(model.index(1), Qt::UserRole + 4).toString(), QStringLiteral("A"));
  QCOMPARE(model.data(model.index(0), Qt::UserRole + 1).toLongLong(), 3);
  const QVariantMap record = model.data(model.index(2), Qt::UserRole + 6).toMap();
  QCOMPARE(record.value(QStringLiteral("text")).toString(), QStringLiteral("d"));
  // The same list again changes nothing.
  model.assign(model.rows());
  QCOMPARE(changedRows.size(), 1);
  QCOMPARE(inserted.size() + removed.size() + moved.size(), 6);

  // Enums by name, absent values as null, records as maps.
  UiMember member;
  member.status = UiStatus::doNotDisturb;
  const QVariantMap map = recordMap(member);
  QCOMPARE(map.value(QStringLiteral("status")).toString(), QStringLiteral("doNotDisturb"));
  QVERIFY(map.value(QStringLiteral("timeoutUntilMs")).isNull());
  QVERIFY(map.value(QStringLiteral("profile")).canConvert<QVariantMap>());
}

void AppStateTest::aPushedMessageTakesItsPlaceByIdInTheOpenList() {
  QVERIFY(_alice);
  AppState& alice = *_alice->state;
  get(alice.selectChannel(_general));
  const QList<UiMessage>& list = alice.history()[_general];
  const qint64 base = (list.isEmpty() ? 0 : list.last().id) + 1'000;
  auto pushed = [&](qint64 id) {
    UiMessage m;
    m.id = id;
    m.channel = _general;
    m.from = _bob->core.userId();
    m.text = QStringLiteral("m%1").arg(id);
    return UiEvent::channelMessage(m);
  };
  MessageListModel& model = *alice.messageModel();
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  // Out of order, then a repeat, then a deletion.
  AppStateProbe::apply(alice, pushed(base + 2));
  AppStateProbe::apply(alice, pushed(base + 1));
  AppStateProbe::apply(alice, pushed(base + 2));
  AppStateProbe::apply(alice, UiEvent::messageDeleted(_general, base + 2));

  const QList<UiMessage>& after = alice.history()[_general];
  QCOMPARE(after.last().id, base + 1);
  QVERIFY(std::is_sorted(after.begin(), after.end(),
                         [](const UiMessage& a, const UiMessage& b) { return a.id < b.id; }));
  QVERIFY(model.rows() == after);
  QCOMPARE(inserted.size(), 2);
  QCOMPARE(removed.size(), 1);
  QCOMPARE(resets.size(), 0);
}

void AppStateTest::aStateGoneBeforeItsAnswersIsLeftAlone() {
  QVERIFY(_alice);
  auto hank = makeUser(QStringLiteral("hank"));
  get(hank->state->start(), 30'000);
  // Loads in flight when the state goes; their answers arrive later.
  (void)hank->state->refreshServers();
  (void)hank->state->profileOf(_alice->core.userId());
  (void)hank->state->persist();
  QFuture<void> members = hank->state->loadMembers(_space);
  hank->state.reset();
  // A later call on the same session answers after them.
  (void)get(hank->core.servers());
  (void)get(hank->core.friends());
  QVERIFY(members.isFinished());
}

QTEST_GUILESS_MAIN(AppStateTest)
#include "app_state_test.moc"
