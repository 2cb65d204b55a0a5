// What the user does through the application state, on real core sessions
// against an in-process development server: typing notices on a hand-moved
// clock, servers and channels and their order, deleting and clearing,
// friends and blocks, the own profile, moments and group chats. What the
// server received is read from its record of request frames.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/content/content.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "core/wire/client_msg.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;
namespace cm = vel::wire::client_msg;

namespace {

// An absent server gives an empty list instead of a failure, so comparing the result with a
// non-empty list also catches a server that has gone. The ids keep the order of `channels`, which
// is what the checks on moving and reordering rely on.
QList<qint64> channelIds(const std::optional<UiServer>& server) {
  QList<qint64> ids;
  if (server)
    for (const UiChannel& c : server->channels)
      ids << c.id;
  return ids;
}

// The name must match exactly and the first match wins. The result is a copy, so it stays usable
// after the state refreshes its servers.
std::optional<UiChannel> channelNamed(const std::optional<UiServer>& server, const QString& name) {
  if (server)
    for (const UiChannel& c : server->channels)
      if (c.name == name)
        return c;
  return std::nullopt;
}

// The items of a direct conversation as this side's cache holds it.
QList<content::Item> dmItems(const MessengerAppImpl& core, qint64 me, qint64 peer) {
  QList<content::Raw> raws;
  // A direct message has no server id here, so the item is told apart by its key, and the author
  // is worked out from `mine`. On bob's side, with `me` bob and `peer` alice, a message that is
  // not his is put down to alice.
  for (const UiDm& dm : core.dmHistory(peer))
    raws << content::Raw{std::nullopt, dm.mine ? me : peer, dm.atMs, dm.text};
  return content::fold(raws);
}

// The items of a channel's newest page on the server.
QList<content::Item> channelItems(const MessengerAppImpl& core, qint64 channel) {
  QList<content::Raw> raws;
  // Reads through the core session and not through the state's `history()`, so a check on the
  // result does not depend on what the state shows.
  for (const UiMessage& m : get(core.history(channel, std::nullopt, 50)))
    raws << content::Raw{m.id, m.from, m.sentAtMs, m.text};
  return content::fold(raws);
}

}  // namespace

class AppStateActionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  // Qt Test runs these slots in the order declared, and later ones build on earlier ones: this one
  // sets `_space` and `_general`, the channel test makes "random", which the clearing test looks
  // up, and the friends test leaves alice and bob as friends for the moments. Reordering the slots
  // or running one alone can break those that follow.
  void createServerMakesItsDividerAndGeneralAndSelectsIt();
  void typingNoticesFollowTheClock();
  void channelsMoveWithinTheListAndARefusedOrderComesBack();
  void deletingAndClearingConversations();
  void friendsByHandleAndBlocksAfterTheCoreAccepted();
  void presenceProfileAndPrivacy();
  void momentsArePostedReactedToAndSeen();
  void createGroupOpensItsFirstChannel();
  void cleanupTestCase();

 private:
  std::unique_ptr<User> makeUser(const QString& handle);
  // The requests of one kind the server received from a user.
  template <class R>
  QList<R> requests(qint64 user) const {
    // The matches keep the order of the record, so `back()` is the latest request of that kind.
    QList<R> out;
    for (const auto& frame : _server->frames())
      if (frame.user == std::optional<std::int64_t>(user))
        if (const R* r = std::get_if<R>(&frame.msg()))
          out << *r;
    return out;
  }
  // The count covers the user's whole run, earlier tests included, so callers take it before an
  // action and compare with it afterwards.
  template <class R>
  int count(qint64 user) const {
    return static_cast<int>(requests<R>(user).size());
  }
  // Waits until every request the session sent before has reached the
  // server: the session's requests go out on one connection, in order.
  void settle(const User& user) { (void)get(user.core.servers()); }

  // Members are destroyed in reverse order, so even if `cleanupTestCase` does not get to run, the
  // users go before the server and the folder that holds their files.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  // alice owns the space "Guild", which bob joins.
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  qint64 _aliceId = 0;
  qint64 _bobId = 0;
  // Zero until the first test has created the space. Tests that need it check for that at their
  // start, so they stop there instead of failing later on a meaningless id.
  qint64 _space = 0;
  qint64 _general = 0;
};

// Needs `_url`, so the server must be running already. The state is returned unstarted: callers
// run `start()` themselves, which lets a test script an answer or look at the state before
// anything has loaded.
std::unique_ptr<User> AppStateActionsTest::makeUser(const QString& handle) {
  return vel::app::test::registerUser(_dir, _url, handle);
}

void AppStateActionsTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  // The server has to exist before its URL can be read, and both users register at that URL.
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = makeUser(QStringLiteral("alice"));
  _bob = makeUser(QStringLiteral("bob"));
  _aliceId = _alice->core.userId();
  _bobId = _bob->core.userId();
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
}

void AppStateActionsTest::cleanupTestCase() {
  // Both sessions end before the server they are connected to. Within each `User` the state is the
  // last member, so it is destroyed before the core, store and settings it was built on.
  _bob.reset();
  _alice.reset();
  _server.reset();
}

void AppStateActionsTest::createServerMakesItsDividerAndGeneralAndSelectsIt() {
  AppState& alice = *_alice->state;
  get(alice.createServer(QStringLiteral("Guild")), 30'000);
  QVERIFY(alice.serverId().has_value());
  _space = *alice.serverId();
  const auto space = alice.server();
  QVERIFY(space.has_value());
  QCOMPARE(space->name, QStringLiteral("Guild"));
  QCOMPARE(space->channels.size(), qsizetype{2});
  const UiChannel heading = space->channels[0];
  const UiChannel general = space->channels[1];
  QCOMPARE(heading.name, QStringLiteral("Text channels"));
  QVERIFY(heading.kind == UiChannelKind::divider);
  QVERIFY(!heading.everyone && heading.historyVisible);
  QCOMPARE(general.name, QStringLiteral("general"));
  QVERIFY(general.kind == UiChannelKind::text);
  QVERIFY(general.everyone && general.historyVisible && !general.announcement && !general.forum);
  // Kept for the later tests, which post in this channel and select it.
  _general = general.id;
  QCOMPARE(alice.channelId(), std::optional<qint64>(_general));
  QVERIFY(!alice.homeOpen());
  // Read back from alice's store and not from the state, which shows that creating a server also
  // saves it as the selection.
  QCOMPARE(get(_alice->store->loadSelection())["server"].get<qint64>(), _space);

  get(_bob->state->joinServer(get(_alice->core.createInvite(_space, false))), 30'000);
  QCOMPARE(_bob->state->serverId(), std::optional<qint64>(_space));

  // A server deleted while shown: its members go and Home opens.
  get(alice.createServer(QStringLiteral("Temp")), 30'000);
  // Copied now because the deletion changes the current server, and the id is still needed for the
  // checks after it.
  const qint64 temp = *alice.serverId();
  // The members must have arrived first, or the later check that they are gone would pass without
  // anything having been dropped.
  QVERIFY(waitUntil([&] { return alice.members().contains(temp); }));
  get(alice.deleteServer(temp), 30'000);
  QVERIFY(alice.homeOpen());
  QVERIFY(!alice.serverById(temp).has_value());
  QVERIFY(!alice.members().contains(temp));
  QVERIFY(alice.serverById(_space).has_value());
}

// A keystroke sends a notice only when enough time has passed since the last one: the steps show 3
// s is too short and 4 s is enough. Sending a message resets the mark, so the next keystroke
// counts as a first one.
void AppStateActionsTest::typingNoticesFollowTheClock() {
  QVERIFY(_space != 0);
  AppState& alice = *_alice->state;
  auto& clock = *_alice->clock;
  const int before = count<cm::Typing>(_aliceId);

  // Keystrokes in the channel (or a send) after the clock moved on.
  struct Step {
    const char* what;
    // An advance from the previous step, not a time since the start: "3 s later" moves the clock
    // by another 1'000 ms.
    qint64 afterMs;
    bool send;
    bool notice;
  };
  // Counted from the first keystroke, notices go out at 0 s and 4 s. The send happens at 5 s, the
  // keystroke at that same instant gives a third notice, the one at 6 s is held back and the one
  // at 9 s gives the fourth.
  const Step steps[] = {
      {"the first keystroke", 0, false, true},
      {"1 s later", 1'000, false, false},
      {"2 s later", 1'000, false, false},
      {"3 s later", 1'000, false, false},
      {"4 s later", 1'000, false, true},
      {"5 s later", 1'000, false, false},
      {"a send 1 s after the last notice", 0, true, false},
      {"the keystroke after the send", 0, false, true},
      {"1 s after that", 1'000, false, false},
      {"4 s after that", 3'000, false, true},
  };
  int notices = 0;
  for (const Step& step : steps) {
    clock.advance(step.afterMs);
    // Taken before the step, because a keystroke without a notice must leave the mark exactly as
    // it was.
    const qint64 last = alice.lastTypingSentMs();
    if (step.send) {
      get(alice.sendRaw(QStringLiteral("typed"), _general, std::nullopt));
      // The mark is back at its "never" value, which is why the next keystroke gives a notice
      // although the clock has not moved.
      QCOMPARE(alice.lastTypingSentMs(), AppState::kTypingNeverMs);
      continue;
    }
    alice.sendTyping(std::optional<qint64>(_general), std::optional<qint64>());
    QVERIFY2(alice.lastTypingSentMs() == (step.notice ? clock.nowMs() : last), step.what);
    notices += step.notice ? 1 : 0;
  }
  // The wait ends as soon as the expected number is reached, so it cannot show a surplus. Settling
  // and counting again afterwards would reveal one notice too many.
  QVERIFY(waitUntil([&] {
    return requests<cm::Typing>(_aliceId).size() == static_cast<qsizetype>(before + notices);
  }));
  settle(*_alice);
  const QList<cm::Typing> sent = requests<cm::Typing>(_aliceId);
  QCOMPARE(static_cast<int>(sent.size()), before + notices);
  // A notice names either a channel or a person: typing in a channel fills `channel` and leaves
  // `to` empty.
  QCOMPARE(sent.back().channel, std::optional<std::int64_t>(_general));
  QVERIFY(!sent.back().to.has_value());

  // On a server too old for the newer calls, nothing goes out.
  auto olga = makeUser(QStringLiteral("olga"));
  const qint64 olgaId = olga->core.userId();
  // Scripted before `start()`, since the refusal of this request during the start is what makes
  // the state regard the server as too old.
  _server->script("GetPrivacy", vel::devserver::Script::error("unknown request"), olgaId);
  get(olga->state->start(), 30'000);
  QVERIFY(olga->state->serverTooOld());
  olga->state->sendTyping(std::optional<qint64>(), std::optional<qint64>(_aliceId));
  QCOMPARE(olga->state->lastTypingSentMs(), AppState::kTypingNeverMs);
  // Without this the check for no notices could pass merely because one was still on its way.
  settle(*olga);
  QVERIFY(requests<cm::Typing>(olgaId).isEmpty());
}

void AppStateActionsTest::channelsMoveWithinTheListAndARefusedOrderComesBack() {
  QVERIFY(_space != 0);
  AppState& alice = *_alice->state;
  get(alice.selectServer(_space, _general), 30'000);

  // A channel is selected when made; a divider and a voice channel are not.
  get(alice.createChannel(QStringLiteral("random"), {}), 30'000);
  const auto random = channelNamed(alice.server(), QStringLiteral("random"));
  QVERIFY(random.has_value());
  QCOMPARE(alice.channelId(), std::optional<qint64>(random->id));
  AppState::NewChannel divider;
  divider.divider = true;
  get(alice.createChannel(QStringLiteral("Games"), divider), 30'000);
  const auto games = channelNamed(alice.server(), QStringLiteral("Games"));
  QVERIFY(games.has_value());
  QVERIFY(games->kind == UiChannelKind::divider);
  get(alice.createVoiceChannel(QStringLiteral("Lounge")), 30'000);
  QVERIFY(channelNamed(alice.server(), QStringLiteral("Lounge")).has_value());
  // The selection is still "random" after both the divider and the voice channel were made.
  QCOMPARE(alice.channelId(), std::optional<qint64>(random->id));

  const QList<qint64> start = channelIds(alice.server());
  // The heading and "general" that came with the space, plus "random", "Games" and "Lounge".
  QCOMPARE(start.size(), qsizetype{5});
  const int sent = count<cm::ReorderChannels>(_aliceId);

  // At either end a move sends nothing.
  get(alice.moveChannel(start.front(), -1));
  get(alice.moveChannel(start.back(), +1));
  get(alice.moveChannel(987654, +1));
  // The first channel cannot go up, the last cannot go down, and the third id is not in the list.
  // Settling first makes sure that a request sent by one of these moves would be in the count.
  settle(*_alice);
  QCOMPARE(count<cm::ReorderChannels>(_aliceId), sent);
  QCOMPARE(channelIds(alice.server()), start);

  // Within the list it moves by one place, here and on the server.
  QList<qint64> moved = start;
  // The expected order is built by hand: [a, b, c, d, e] becomes [a, c, b, d, e], the third
  // channel changing places with the second.
  moved.move(2, 1);
  get(alice.moveChannel(start[2], -1), 30'000);
  QCOMPARE(channelIds(alice.server()), moved);
  QCOMPARE(count<cm::ReorderChannels>(_aliceId), sent + 1);
  get(alice.refreshServers());
  // After the refresh the list comes from the server, so this shows that the move was stored there
  // and not only displayed.
  QCOMPARE(channelIds(alice.server()), moved);
  QCOMPARE(alice.channelModel()->rowCount(), 5);

  // A refused order shows until the server's own comes back.
  _server->script("ReorderChannels", vel::devserver::Script::error("not allowed"), _aliceId);
  QList<qint64> reversed(moved.rbegin(), moved.rend());
  // The future is kept and not waited on, because the new order must be visible as soon as the
  // call returns, before the refusal has been handled.
  QFuture<void> refused = alice.reorderChannels(reversed);
  QCOMPARE(channelIds(alice.server()), reversed);
  // The model behind the view must follow the provisional order too. Its first row is read through
  // the role that holds the channel id.
  QCOMPARE(
      alice.channelModel()->data(alice.channelModel()->index(0), Qt::UserRole + 1).toLongLong(),
      reversed.front());
  QVERIFY(failureOf<VelException>(refused).contains(QStringLiteral("not allowed")));
  // Back to `moved`, the last order the server accepted, and not to `start`.
  QCOMPARE(channelIds(alice.server()), moved);
}

void AppStateActionsTest::deletingAndClearingConversations() {
  QVERIFY(_space != 0);
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;

  // A channel message goes through the server's deletion.
  get(alice.selectServer(_space, _general), 30'000);
  get(alice.sendRaw(content::textMessage(QStringLiteral("to delete")), _general, std::nullopt));
  // Waits for the message to show up in the state's own list, since its server id is read from
  // there.
  QVERIFY(waitUntil([&] {
    const auto list = alice.history().value(_general);
    return !list.isEmpty() && content::preview(list.back().text) == QStringLiteral("to delete");
  }));
  const qint64 id = alice.history().value(_general).back().id;
  content::Item posted;
  // A channel message is deleted by its server id, so the key can be anything and the other fields
  // can stay empty.
  posted.key = QStringLiteral("irrelevant");
  posted.id = id;
  get(alice.deleteItem(_general, std::nullopt, posted));
  const QList<UiMessage> left = alice.history().value(_general);
  QVERIFY(std::none_of(left.begin(), left.end(), [&](const UiMessage& m) { return m.id == id; }));
  // The server is asked as well, because a removal from the local list alone would satisfy the
  // check above.
  const auto onServer = channelItems(_alice->core, _general);
  QVERIFY(std::none_of(onServer.begin(), onServer.end(),
                       [&](const content::Item& i) { return i.id == std::optional<qint64>(id); }));

  // A direct message is deleted by an envelope naming its key; the server's
  // deletion is not asked for.
  const int deletions = count<cm::DeleteMessage>(_aliceId);
  get(alice.sendRaw(content::textMessage(QStringLiteral("oops")), std::nullopt, _bobId));
  QVERIFY(waitUntil([&] {
    const auto items = dmItems(_alice->core, _aliceId, _bobId);
    return !items.isEmpty() && items.back().body == std::optional<QString>(QStringLiteral("oops"));
  }));
  const content::Item oops = dmItems(_alice->core, _aliceId, _bobId).back();
  // The deletion refers to the message by its key, so the item must carry one.
  QVERIFY(oops.keyed);
  get(alice.deleteItem(std::nullopt, _bobId, oops));
  // The deletion travels as a direct message itself: bob's newest entry becomes an envelope of
  // type "d" whose "to" is the key of the message to remove.
  QVERIFY(waitUntil([&] {
    const QList<UiDm> dms = _bob->core.dmHistory(_aliceId);
    if (dms.isEmpty())
      return false;
    const auto env = content::decodeEnv(dms.back().text);
    return env && env->value("t", std::string()) == "d" &&
           env->value("to", std::string()) == oops.key.toStdString();
  }));
  // The raw history now ends with that envelope, and folding it is what makes the message
  // disappear from bob's items.
  const auto bobSees = dmItems(_bob->core, _bobId, _aliceId);
  QVERIFY(std::none_of(bobSees.begin(), bobSees.end(),
                       [&](const content::Item& i) { return i.key == oops.key; }));
  settle(*_alice);
  QCOMPARE(count<cm::DeleteMessage>(_aliceId), deletions);

  // Clearing the conversation on bob's side forgets it and its count.
  QVERIFY(waitUntil([&] { return bob.unreadDmOf(_aliceId) >= 1; }));
  get(bob.clearChat(std::nullopt, _aliceId));
  QCOMPARE(bob.unreadDmOf(_aliceId), 0);
  QVERIFY(_bob->core.dmHistory(_aliceId).isEmpty());

  // A loaded channel is forgotten up to its newest message, here and in the
  // device's cache.
  get(bob.selectChannel(_general), 30'000);
  QVERIFY(!bob.history().value(_general).isEmpty());
  QVERIFY(!_bob->core.cachedMessages(_general).isEmpty());
  // Compared after clearing to show that the change is saved exactly once.
  const int saves = bob.persistCount();
  get(bob.clearChat(_general, std::nullopt));
  // The entry stays, with an empty list. That differs from a channel that was never loaded, which
  // has no entry at all.
  QVERIFY(bob.history().contains(_general));
  QVERIFY(bob.history().value(_general).isEmpty());
  QCOMPARE(bob.messageModel()->rowCount(), 0);
  QVERIFY(_bob->core.cachedMessages(_general).isEmpty());
  QCOMPARE(bob.persistCount(), saves + 1);

  // A channel never loaded leaves an empty list and forgets nothing else.
  get(bob.refreshServers());
  // Alice made this channel in an earlier test, so bob refreshes his servers to find it. He has
  // not opened it, hence no history entry yet.
  const qint64 quiet = channelNamed(bob.serverById(_space), QStringLiteral("random"))->id;
  QVERIFY(!bob.history().contains(quiet));
  get(bob.clearChat(quiet, std::nullopt));
  QVERIFY(bob.history().contains(quiet));
  QVERIFY(bob.history().value(quiet).isEmpty());
  QCOMPARE(bob.unreadOf(quiet), 0);
}

void AppStateActionsTest::friendsByHandleAndBlocksAfterTheCoreAccepted() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;

  // A handle typed with blanks, "@" and capitals is asked for bare.
  get(alice.addFriendByHandle(QStringLiteral("  @Bob ")));
  // "  @Bob " loses its blanks and the "@" and is lowercased, so the request carries "bob".
  QCOMPARE(requests<cm::FindUser>(_aliceId).back().handle, std::string("bob"));
  // The request stays one-sided until bob adds alice as well.
  QVERIFY(alice.friendState(_bobId) == std::optional<UiFriendState>(UiFriendState::outgoing));

  // My own handle fails before any request goes out.
  const int asked = count<cm::AddFriend>(_aliceId);
  // "@ALICE" is reduced in the same way, so it is recognised as the user's own handle in spite of
  // the sign and the capitals.
  QCOMPARE(failureOf<VelException>(alice.addFriendByHandle(QStringLiteral("@ALICE"))),
           QStringLiteral("That's you!"));
  settle(*_alice);
  QCOMPARE(count<cm::AddFriend>(_aliceId), asked);

  // Bob learns of the request through his own session, some time after alice's call has finished.
  // Once it is there, his adding her back makes them friends.
  QVERIFY(waitUntil([&] { return bob.friendState(_aliceId).has_value(); }));
  get(bob.addFriend(_aliceId));
  QVERIFY(bob.friendState(_aliceId) == std::optional<UiFriendState>(UiFriendState::friends));

  // A refused block changes nothing; an accepted one only once accepted.
  _server->script("Block", vel::devserver::Script::error("not now"), _aliceId);
  // The scripted error answers a single request, so the next block below is accepted without
  // clearing the script.
  QVERIFY(!failureOf<VelException>(alice.block(_bobId)).isNull());
  QVERIFY(!alice.blocked().contains(_bobId));
  // Holding the future lets the next line look at the state between the call and the server's
  // answer: the block must not show yet.
  QFuture<void> blocking = alice.block(_bobId);
  QVERIFY(!alice.blocked().contains(_bobId));
  get(blocking);
  QVERIFY(alice.blocked().contains(_bobId));
  get(alice.unblock(_bobId));
  QVERIFY(!alice.blocked().contains(_bobId));

  // Friends again for what follows, then removed and asked again.
  get(alice.addFriend(_bobId));
  get(bob.addFriend(_aliceId));
  get(alice.removeFriend(_bobId));
  QVERIFY(!alice.friendState(_bobId).has_value());
  get(alice.addFriend(_bobId));
  get(bob.addFriend(_aliceId));
  // Alice hears of bob's acceptance separately from the end of his call, so her side is waited
  // for.
  QVERIFY(waitUntil([&] {
    return alice.friendState(_bobId) == std::optional<UiFriendState>(UiFriendState::friends);
  }));
}

// Uses an account of its own, so that the edited profile and the stricter privacy do not affect
// alice and bob in the other tests.
void AppStateActionsTest::presenceProfileAndPrivacy() {
  auto dora = makeUser(QStringLiteral("dora"));
  AppState& state = *dora->state;
  const qint64 id = dora->core.userId();

  // Before my profile has loaded, a presence change does nothing.
  QFuture<void> early = state.setPresence(UiPresence::idle);
  // It must be finished on return, without a trip to the server. Settling below then confirms that
  // no profile request went out.
  QVERIFY(early.isFinished());
  get(early);
  settle(*dora);
  QVERIFY(requests<cm::SetProfile>(id).isEmpty());
  QVERIFY(!state.me().has_value());

  get(state.start(), 30'000);
  QVERIFY(state.me().has_value());
  // This also puts the profile into the cache before the edit, which gives the later `profileOf`
  // check an old copy that has to be replaced.
  QCOMPARE(get(state.profileOf(id)).username, QStringLiteral("dora"));

  // A saved profile replaces mine and the cached copies of it.
  UiProfile edited = *state.me();
  edited.username = QStringLiteral("Dora D.");
  edited.bio = QStringLiteral("explorer");
  get(state.saveProfile(edited));
  QCOMPARE(state.me()->username, QStringLiteral("Dora D."));
  QCOMPARE(get(state.profileOf(id)).username, QStringLiteral("Dora D."));

  get(state.setPresence(UiPresence::doNotDisturb));
  QVERIFY(state.me()->presence == UiPresence::doNotDisturb);
  // A presence change keeps the rest of the profile, here the bio saved just before.
  QCOMPARE(state.me()->bio, QStringLiteral("explorer"));
  QVERIFY(state.statusOf(id) == UiStatus::doNotDisturb);
  // Asked of the server through the core, past the state and its cached profiles.
  QVERIFY(get(dora->core.profile(id, std::nullopt)).presence == UiPresence::doNotDisturb);

  // Privacy is what the server stored.
  get(state.savePrivacy(UiAudience::friends, UiAudience::nobody));
  QVERIFY(state.privacy().has_value());
  QVERIFY(state.privacy()->dms == UiAudience::friends);
  QVERIFY(state.privacy()->friendRequests == UiAudience::nobody);
  // The state's copy was checked above. This one is fetched anew, so both must agree on what was
  // stored.
  const UiPrivacy stored = get(dora->core.privacy());
  QVERIFY(stored.dms == UiAudience::friends && stored.friendRequests == UiAudience::nobody);
  get(state.signOut(), 30'000);
}

void AppStateActionsTest::momentsArePostedReactedToAndSeen() {
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;

  // The moments channel is asked for once.
  get(alice.postMoment(QStringLiteral("sunrise")), 30'000);
  get(alice.postMoment(QStringLiteral("sunset")), 30'000);
  // Two posts but one request: the channel's id is remembered after the first.
  QCOMPARE(count<cm::MyMomentsChannel>(_aliceId), 1);
  const auto mine = std::find_if(alice.moments().begin(), alice.moments().end(),
                                 [&](const UiMoments& m) { return m.user == _aliceId; });
  QVERIFY(mine != alice.moments().end());
  QCOMPARE(mine->count, 2U);
  // Moments of one's own do not count as unseen, although nothing marked them as seen.
  QVERIFY(!alice.momentsUnseen(*mine));
  // Copied out of the state's list, so that later use does not depend on the list staying
  // unchanged. Bob's entry below is copied for the same reason.
  const UiMoments entryOfAlice = *mine;
  const QList<content::Item> posted = channelItems(_alice->core, entryOfAlice.channel);
  QCOMPARE(posted.size(), qsizetype{2});
  QCOMPARE(posted.back().body, std::optional<QString>(QStringLiteral("sunset")));

  // A friend sees them as unseen until marked, and again after a newer one.
  get(bob.loadMoments());
  const auto theirs = std::find_if(bob.moments().begin(), bob.moments().end(),
                                   [&](const UiMoments& m) { return m.user == _aliceId; });
  QVERIFY(theirs != bob.moments().end());
  const UiMoments entry = *theirs;
  QVERIFY(bob.momentsUnseen(entry));
  bob.markMomentsSeen(entry);
  QVERIFY(!bob.momentsUnseen(entry));
  // The mark is the entry's `lastAtMs`, kept in bob's settings under the moments channel.
  QCOMPARE(_bob->settings.seenMoments(entry.channel), std::optional<qint64>(entry.lastAtMs));
  // Only the time is changed: 1 ms past the stored mark is enough to make the entry unseen again.
  UiMoments newer = entry;
  newer.lastAtMs += 1;
  QVERIFY(bob.momentsUnseen(newer));

  // A reaction reaches the moment it names.
  get(bob.reactToMoment(entry, posted.back(), QStringLiteral("🔥")));
  const QList<content::Item> after = channelItems(_alice->core, entry.channel);
  // Still two items: folding attaches the reaction to the moment it names instead of listing it as
  // an item of its own.
  QCOMPARE(after.size(), qsizetype{2});
  QCOMPARE(after.back().reactions.size(), qsizetype{1});
  QCOMPARE(after.back().reactions.front().emoji, QStringLiteral("🔥"));
  QCOMPARE(after.back().reactions.front().users, QList<qint64>{_bobId});
}

void AppStateActionsTest::createGroupOpensItsFirstChannel() {
  AppState& alice = *_alice->state;
  // Starting from Home makes the checks at the end meaningful: it is the creation of the group
  // that must leave Home and open the chat.
  alice.selectHome();
  get(alice.createGroup(QStringLiteral("Pals"), {_bobId}), 30'000);
  QVERIFY(alice.inGroup());
  const auto group = alice.server();
  QVERIFY(group.has_value());
  QCOMPARE(group->name, QStringLiteral("Pals"));
  QVERIFY(!group->channels.isEmpty());
  QCOMPARE(alice.channelId(), std::optional<qint64>(group->channels.front().id));
  QVERIFY(alice.chatOpen());
  QVERIFY(!alice.homeOpen());
}

// Provides the event loop of a QCoreApplication without a display. The include after it is needed
// because the Q_OBJECT class is defined in a source file, so its generated code has to be compiled
// here.
QTEST_GUILESS_MAIN(AppStateActionsTest)
#include "app_state_actions_test.moc"
