// The conversation list's, the moments screens' and the group dialogs'
// rules as tables (the merge order, the search over what the user sees,
// the default group name, the strip order, the short times, the viewer's
// timing on a hand-moved clock), and on three real sessions: a group made
// from the dialog reaching the top of every member's list, and a moment
// posted, seen, reacted to and the reaction read back by its owner.
#include <QtTest>

#include "app/ui/social/social_models.hpp"
#include "app/ui/social/social_rules.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

using namespace vel::app;
using namespace vel::app::social;

namespace {

// Builds a friend who is already accepted and online. The state defaults to friends, so a test
// names a state only when it is about a request still pending.
UiFriend buddy(qint64 user, const QString& handle, UiFriendState state = UiFriendState::friends) {
  UiFriend f;
  f.user = user;
  f.handle = handle;
  f.state = state;
  f.status = UiStatus::online;
  return f;
}

// Makes one user's strip entry with ids derived from the user: 9 gives the handle "u9" and channel
// 509. Entries share the same last time unless told otherwise, so an ordering test can't be passed
// by sorting on time.
UiMoments entry(qint64 user, qint64 lastAt = 1000) {
  UiMoments e;
  e.user = user;
  e.handle = QStringLiteral("u%1").arg(user);
  e.channel = 500 + user;
  e.lastAtMs = lastAt;
  e.count = 1;
  return e;
}

// The key doubles as the body and the sent time is fixed, so items built here differ only in key
// and sender.
content::Item item(const QString& key, qint64 from) {
  content::Item it;
  it.key = key;
  it.from = from;
  it.sentAtMs = 1'700'000'000'000;
  it.body = key;
  return it;
}

// Flattens rows to one string such as "d1 g7", a direct chat with id 1 above a group with id 7.
// One comparison then checks order, kind and which rows are left out; no rows give the empty
// string.
QString keysOf(const QList<ConvRow>& rows) {
  QStringList keys;
  for (const ConvRow& r : rows)
    keys << (r.group ? QStringLiteral("g") : QStringLiteral("d")) + QString::number(r.id);
  return keys.join(QLatin1Char(' '));
}

}  // namespace

class SocialTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void shortTimes_data();
  void shortTimes();
  void mergeAndSearch_data();
  void mergeAndSearch();
  void groupPreviewSkipsControls();
  void listWords();
  void defaultGroupName_data();
  void defaultGroupName();
  void picksStopAtNine();
  void stripPutsUnseenFirst();
  void momentLines();
  void picturesAreClamped_data();
  void picturesAreClamped();
  void viewerTiming_data();
  void viewerTiming();
  void groupFromTheDialogTopsEveryList();
  void momentSeenReactedAndReadBack();
};

void SocialTest::initTestCase() {
  // Qt Test runs this slot before the others, so the library is ready before the session tests
  // register users.
  vel::app::test::get(VelLib::init(), 30'000);
}

void SocialTest::shortTimes_data() {
  QTest::addColumn<qint64>("ago");
  QTest::addColumn<QString>("expected");
  // Must stay the same moment as in shortTimes(), because the weekday expected below is worked out
  // from it.
  const QDateTime now(QDate(2024, 3, 14), QTime(12, 0));
  constexpr qint64 kMin = 60'000;
  constexpr qint64 kHour = 60 * kMin;
  constexpr qint64 kDay = 24 * kHour;
  QTest::newRow("30 s") << qint64(30'000) << QStringLiteral("now");
  // A negative age puts the timestamp five minutes after now, as when two clocks disagree. It has
  // to read "now" and not a negative count.
  QTest::newRow("future") << qint64(-5 * kMin) << QStringLiteral("now");
  // Units round down: 59 minutes 59 seconds is still "59m", and one second more gives the "1h" of
  // the next row.
  QTest::newRow("59m59s") << qint64(59 * kMin + 59'000) << QStringLiteral("59m");
  QTest::newRow("60m") << qint64(60 * kMin) << QStringLiteral("1h");
  QTest::newRow("23h59m") << qint64(23 * kHour + 59 * kMin) << QStringLiteral("23h");
  // Noon on 14 March less 6 days 23 hours falls on 7 March, so the label is that day's short name.
  // The row after this one is an hour older, reaches seven full days and switches to the date.
  QTest::newRow("6d23h") << qint64(6 * kDay + 23 * kHour)
                         << QLocale::c().dayName(
                                now.addMSecs(-(6 * kDay + 23 * kHour)).date().dayOfWeek(),
                                QLocale::ShortFormat);
  QTest::newRow("7d") << qint64(7 * kDay) << QStringLiteral("7 Mar");
}

void SocialTest::shortTimes() {
  QFETCH(qint64, ago);
  QFETCH(QString, expected);
  const QDateTime now(QDate(2024, 3, 14), QTime(12, 0));
  QCOMPARE(shortTime(now.toMSecsSinceEpoch() - ago, now), expected);
  // Zero stands for no time at all and gives an empty label, not a date in 1970.
  QCOMPARE(shortTime(0, now), QString());
}

void SocialTest::mergeAndSearch_data() {
  QTest::addColumn<QString>("search");
  QTest::addColumn<QString>("expected");
  // Times 300, 200, 100 and 0 give this order, so the group at 200 has to land between two direct
  // chats. The chat with dee is the newest at 400 but is left out because its last field is set.
  QTest::newRow("newest first, groups without messages last")
      << QString() << QStringLiteral("d1 g7 d2 g8");
  // The search ignores letter case and matches inside words: "joanna", "Annual report" and
  // "Planning". Group 8 stays out although its preview says "ann said", since a group is searched
  // by its name alone.
  QTest::newRow("handle or shown preview, group by name")
      << QStringLiteral("ANN") << QStringLiteral("d1 g7 d2");
  // The stored text of d3 is an envelope with key names; only its shown
  // preview is searched.
  QTest::newRow("never the stored envelope") << QStringLiteral("\"k\"") << QString();
  // "secret" does occur in dee's preview, so without the check on the last field this search would
  // return d4.
  QTest::newRow("blocked never shows") << QStringLiteral("secret") << QString();
  QTest::newRow("nothing") << QStringLiteral("zz") << QString();
}

void SocialTest::mergeAndSearch() {
  QFETCH(QString, search);
  QFETCH(QString, expected);
  const QString envelope = content::textMessage(QStringLiteral("see you"));
  QVERIFY(envelope.contains(QStringLiteral("\"k\"")));
  const QList<DmSource> dms = {
      {1, QStringLiteral("joanna"), QStringLiteral("hi"), 300, 0, false},
      {2, QStringLiteral("bo"), QStringLiteral("Annual report"), 100, 2, false},
      {3, QStringLiteral("cy"), content::preview(envelope), 50, 0, true},
      {4, QStringLiteral("dee"), QStringLiteral("secret plans"), 400, 0, true}};
  const QList<GroupSource> groups = {
      {7, QStringLiteral("Planning"), QStringLiteral("where"), 200, 0, 70},
      {8, QStringLiteral("Team"), QStringLiteral("ann said"), 0, 0, 80}};
  QCOMPARE(keysOf(conversationRows(dms, groups, search)), expected);
}

void SocialTest::groupPreviewSkipsControls() {
  // The time is 1000 times the id, so a returned time tells which message was chosen: 1000 for the
  // first, 2000 for the second.
  auto message = [](qint64 id, const QString& text) {
    UiMessage m;
    m.id = id;
    m.sentAtMs = 1000 * id;
    m.text = text;
    return m;
  };
  const QString reaction = content::reaction(QStringLiteral("k1"), QStringLiteral("🔥"), true);
  // A reaction is sent as a message but has no text to show. A group holding nothing else gets the
  // same placeholder and time 0 as an empty one, and time 0 puts it last in the merged list.
  QCOMPARE(groupPreview({message(1, reaction)}),
           std::make_pair(QStringLiteral("Group chat"), qint64(0)));
  QCOMPARE(groupPreview({}), std::make_pair(QStringLiteral("Group chat"), qint64(0)));
  // The reaction is the later message, yet both text and time must come from message 1. Taking the
  // time from message 2 would give 2000 and lift the group in the list with nothing new to read in
  // its row.
  const auto [preview, time] = groupPreview(
      {message(1, content::textMessage(QStringLiteral("Train or car?"))), message(2, reaction)});
  QCOMPARE(preview, QStringLiteral("Train or car?"));
  QCOMPARE(time, qint64(1000));
}

void SocialTest::listWords() {
  QCOMPARE(friendsPreview(0), QStringLiteral("Find and add people"));
  QCOMPARE(friendsPreview(1), QStringLiteral("1 friend request"));
  QCOMPARE(friendsPreview(2), QStringLiteral("2 friend requests"));
  // A search of blanks counts as no search, so the list explains how to begin. Any other search is
  // trimmed before it is quoted, with its letter case kept.
  QCOMPARE(emptyText(QStringLiteral("  ")),
           QStringLiteral("No conversations yet.\nSay hi to a friend or start a group."));
  QCOMPARE(emptyText(QStringLiteral(" Ann ")), QStringLiteral("Nothing matches \"Ann\"."));
  QCOMPARE(pickedText(9), QStringLiteral("9 of 9 picked"));
}

void SocialTest::defaultGroupName_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QList<qint64>>("picked");
  QTest::addColumn<QString>("expected");
  // Four friends are picked in reverse, but the name follows the friend list and stops after three
  // handles, so dee is left out.
  QTest::newRow("friend-list order, not pick order")
      << QString() << QList<qint64>{4, 3, 2, 1} << QStringLiteral("ann, bob, cy");
  // Three blanks trim to nothing, so the name is made from the picks as if the field were empty.
  QTest::newRow("blanks count as no name")
      << QStringLiteral("   ") << QList<qint64>{3, 1} << QStringLiteral("ann, cy");
  QTest::newRow("typed name trimmed")
      << QStringLiteral(" Trip ") << QList<qint64>{1} << QStringLiteral("Trip");
  // User 5 is eve, whose request is still incoming. She is dropped even though she was picked,
  // which leaves bob alone.
  QTest::newRow("a pending request is no friend")
      << QString() << QList<qint64>{5, 2} << QStringLiteral("bob");
}

void SocialTest::defaultGroupName() {
  QFETCH(QString, typed);
  QFETCH(QList<qint64>, picked);
  QFETCH(QString, expected);
  // The pending eve stands between bob and cy, so dropping her must not disturb the order of those
  // around her.
  const QList<UiFriend> friends = {buddy(1, QStringLiteral("ann")), buddy(2, QStringLiteral("bob")),
                                   buddy(5, QStringLiteral("eve"), UiFriendState::incoming),
                                   buddy(3, QStringLiteral("cy")), buddy(4, QStringLiteral("dee"))};
  QCOMPARE(groupName(typed, friends, picked), expected);
  // A request the user has sent is no friendship either: only the friends state passes.
  QVERIFY(acceptedFriends({buddy(6, QStringLiteral("x"), UiFriendState::outgoing)}).isEmpty());
  // Users 1, 2 and 3 are members already and eve isn't accepted, so dee is the one friend left to
  // add.
  QCOMPARE(addableFriends(friends, {1, 2, 3}).size(), 1);
}

void SocialTest::picksStopAtNine() {
  NewGroupModel model;
  QVERIFY(!model.canCreate());
  // The tenth toggle finds nine picked and must be ignored. It may not push out an earlier pick.
  for (qint64 user = 1; user <= 10; ++user)
    model.toggle(user);
  QCOMPARE(model.picked().size(), 9);
  QVERIFY(!model.picked().contains(10));
  QCOMPARE(model.pickedText(), QStringLiteral("9 of 9 picked"));
  // Toggling a picked user takes the pick back, which frees a place for user 10. The new pick goes
  // to the end, so the list keeps the order of picking with 4 missing.
  model.toggle(4);
  model.toggle(10);
  QCOMPARE(model.picked(), (QList<qint64>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
  // No name was typed, so nine picks alone are enough to create the group.
  QVERIFY(model.canCreate());
}

void SocialTest::stripPutsUnseenFirst() {
  // The viewer's own entry, user 9, sits in the middle so that the test sees it removed from
  // wherever it stands.
  const QList<UiMoments> list = {entry(1), entry(2), entry(9), entry(3), entry(4)};
  const QSet<qint64> unseen = {2, 4};
  // Whether an entry is unseen is asked of the caller, so the rule can be tested without a
  // session. Entries keep their given order within each half: 2 and 4 unseen, then 1 and 3.
  const QList<UiMoments> order =
      stripOrder(list, 9, [&](const UiMoments& e) { return unseen.contains(e.user); });
  QList<qint64> users;
  for (const UiMoments& e : order)
    users << e.user;
  QCOMPARE(users, (QList<qint64>{2, 4, 1, 3}));
}

void SocialTest::momentLines() {
  const QDateTime now(QDate(2024, 3, 14), QTime(12, 0));
  const qint64 threeHours = now.toMSecsSinceEpoch() - 3 * 3'600'000;
  QCOMPARE(updatesLine(1, threeHours, now), QStringLiteral("1 update · 3h"));
  QCOMPARE(updatesLine(2, threeHours, now), QStringLiteral("2 updates · 3h"));
  QCOMPARE(reactionSummary({}), QStringLiteral("No reactions yet"));
  // Each pair holds an emoji and the users who chose it; the number shown is the length of that
  // user list, here 2. Several pairs are joined by three spaces.
  QCOMPARE(reactionSummary({{QStringLiteral("🔥"), {1, 2}}}), QStringLiteral("🔥 2"));
  QCOMPARE(reactionSummary({{QStringLiteral("❤️"), {1}}, {QStringLiteral("👏"), {2}}}),
           QStringLiteral("❤️ 1   👏 1"));
  QCOMPARE(momentReactions().size(), 5);
  // Spelled as code points because the heart is two of them. The same heart without U+FE0F can
  // look alike on screen but is a different string and would not compare equal.
  QCOMPARE(momentReactions().front(), QStringLiteral("\u2764\uFE0F"));
}

void SocialTest::picturesAreClamped_data() {
  QTest::addColumn<QVariant>("w");
  QTest::addColumn<QVariant>("h");
  QTest::addColumn<QSize>("expected");
  // The longer side is brought to 400 and the other follows: 4000 by 3000 shrinks by ten to 400 by
  // 300.
  QTest::newRow("wide") << QVariant(4000) << QVariant(3000) << QSize(400, 300);
  // Small pictures are enlarged too: 10 by 20 grows twentyfold to 200 by 400.
  QTest::newRow("tall") << QVariant(10) << QVariant(20) << QSize(200, 400);
  // With either side missing, or not positive as in the next row, the shape is unknown and the
  // whole 400 by 400 box is used.
  QTest::newRow("missing") << QVariant() << QVariant(20) << QSize(400, 400);
  QTest::newRow("negative") << QVariant(-5) << QVariant(-5) << QSize(400, 400);
  // The width is 2 to the power 50, far beyond a 32-bit int. Scaled to fit, the height would come
  // to almost nothing, so it is held at 1 to keep the picture from vanishing.
  QTest::newRow("absurd") << QVariant(qint64(1) << 50) << QVariant(1) << QSize(400, 1);
}

void SocialTest::picturesAreClamped() {
  QFETCH(QVariant, w);
  QFETCH(QVariant, h);
  QFETCH(QSize, expected);
  QCOMPARE(SocialText::fittedPicture(w, h, 400, 400), expected);
}

// A script of steps on the viewer of three moments: "+ms" moves the
// clock, "tap:x" taps the card at x, "hold" and "release" press and let
// go of it.
void SocialTest::viewerTiming_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<int>("index");
  // Progress runs from 0 to 1 and is compared in thousandths, rounded, so that small
  // floating-point errors don't matter.
  QTest::addColumn<int>("permille");
  QTest::addColumn<bool>("closed");
  QTest::newRow("starts at 0") << QStringList{} << 0 << 0 << false;
  QTest::newRow("half way") << QStringList{"+3000"} << 0 << 500 << false;
  QTest::newRow("six seconds each") << QStringList{"+6000"} << 1 << 0 << false;
  // Three moments of 6000 ms end at 18000, and this is 100 ms later. The index stays on the last
  // moment with its bar full; it doesn't run on to 3.
  QTest::newRow("past the last closes") << QStringList{"+18100"} << 2 << 1000 << true;
  // Only 1200 and 1800 ms count, 3000 of 6000 together. The minute spent holding would otherwise
  // have run past all three moments.
  QTest::newRow("holding pauses") << QStringList{"+1200", "hold", "+60000", "release", "+1800"} << 0
                                  << 500 << false;
  QTest::newRow("right tap goes on") << QStringList{"+3000", "tap:300"} << 1 << 0 << false;
  // 119 still counts as the left part, while 120 in the last row counts as the right, so the two
  // rows pin down where the card is divided. With nothing before the first moment, its bar starts
  // again.
  QTest::newRow("left tap on the first replays")
      << QStringList{"+3000", "tap:119"} << 0 << 0 << false;
  QTest::newRow("left tap goes back") << QStringList{"+6000", "+1000", "tap:10"} << 0 << 0 << false;
  // Two taps reach the third moment and the next one closes the viewer. The clock never moves
  // here, so progress stays at 0 and the index at 2.
  QTest::newRow("tap on the right of the third closes")
      << QStringList{"tap:200", "tap:200", "tap:120"} << 2 << 0 << true;
}

void SocialTest::viewerTiming() {
  QFETCH(QStringList, steps);
  QFETCH(int, index);
  QFETCH(int, permille);
  QFETCH(bool, closed);
  auto clock = std::make_shared<testing::ManualClock>();
  MomentViewerModel viewer;
  // The clock goes in before the items, so that their time is counted on the hand-moved clock from
  // the start.
  viewer.setClock(clock);
  QSignalSpy closes(&viewer, &MomentViewerModel::closeRequested);
  viewer.setItems(
      {item(QStringLiteral("a"), 1), item(QStringLiteral("b"), 1), item(QStringLiteral("c"), 1)});
  for (const QString& step : steps) {
    if (step.startsWith(QLatin1Char('+')))
      clock->advance(step.mid(1).toLongLong());
    else if (step.startsWith(QLatin1String("tap:")))
      viewer.tapAt(step.mid(4).toDouble());
    else if (step == QLatin1String("hold"))
      viewer.pause();
    else if (step == QLatin1String("release"))
      viewer.resume();
  }
  // The viewer catches up with the clock once more before it is checked, since a script may end on
  // a clock step.
  viewer.tick();
  QCOMPARE(viewer.index(), index);
  QCOMPARE(qRound(viewer.progress() * 1000), permille);
  QCOMPARE(viewer.closed(), closed);
  // Closing must be announced exactly once. In the rows that close by a tap, the tick above comes
  // after the close and may not repeat the signal.
  QCOMPARE(closes.size(), closed ? 1 : 0);
}

void SocialTest::groupFromTheDialogTopsEveryList() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  // Locals are destroyed in reverse order, so the users go first, then the server, and this
  // directory last. Keep it declared ahead of whatever uses it.
  QTemporaryDir dir;
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = registerUser(dir, url, QStringLiteral("grp_alice"));
  auto bob = registerUser(dir, url, QStringLiteral("grp_bob"));
  auto carol = registerUser(dir, url, QStringLiteral("grp_carol"));
  const qint64 aliceId = alice->core.userId();
  // A friendship needs both sides: the first call asks and alice's call answers it.
  for (auto* friendOf : {bob.get(), carol.get()}) {
    get(friendOf->core.addFriend(aliceId));
    get(alice->core.addFriend(friendOf->core.userId()));
  }
  // Each already has a direct conversation, so the group must rise above it.
  get(bob->core.sendDm(aliceId, QStringLiteral("earlier")));
  get(carol->core.sendDm(aliceId, QStringLiteral("earlier")));
  // The states start after the friendships and messages exist, so each has them to load at its
  // start.
  for (auto* u : {alice.get(), bob.get(), carol.get()})
    get(u->state->start(), 30'000);

  NewGroupModel dialog;
  dialog.setState(alice->state.get());
  QVERIFY(waitUntil([&] { return dialog.rows()->count() == 2; }));
  dialog.toggle(carol->core.userId());
  dialog.toggle(bob->core.userId());
  // Named by the handles in the order of the friend list, not of picking.
  QStringList handles;
  // The expected name is built from alice's own friend list, so the test doesn't depend on which
  // friend comes first there. Two friends also stay within the three handles a default name holds.
  for (const UiFriend& f : alice->state->friends())
    handles << f.handle;
  QCOMPARE(dialog.groupName(), handles.join(QStringLiteral(", ")));
  PendingCall* call = dialog.create();
  QVERIFY(call != nullptr);
  // The spy must be attached before the event loop runs again; a success signalled earlier would
  // be missed and the wait below would time out.
  QSignalSpy made(call, &PendingCall::succeeded);
  QVERIFY(made.wait(30'000));
  // Creating the group also opens it for alice, so its ids are read from her current server and
  // channel.
  const qint64 group = *alice->state->serverId();
  const qint64 channel = *alice->state->channelId();
  get(alice->state->sendRaw(content::textMessage(QStringLiteral("Welcome, both")), channel,
                            std::nullopt));

  for (auto* u : {alice.get(), bob.get(), carol.get()}) {
    ConversationListModel list;
    list.setState(u->state.get());
    if (u != alice.get()) {
      // Bob and carol did nothing to join, so their states are refreshed on every poll until the
      // group turns up.
      QVERIFY(waitUntil([&] {
        (void)u->state->refreshServers();
        return u->state->serverById(group).has_value();
      }));
      get(u->state->selectServer(group, channel), 30'000);
    }
    // Key and preview are awaited together, because the group's row may be on top before the
    // welcome message shows in it.
    QVERIFY(waitUntil([&] {
      const QVariantMap top = list.rows()->get(0);
      return top.value(QStringLiteral("key")) == QStringLiteral("g:%1").arg(group) &&
             top.value(QStringLiteral("preview")) == QStringLiteral("Welcome, both");
    }));
    QCOMPARE(list.rows()->get(0).value(QStringLiteral("name")).toString(), dialog.groupName());
    // With nothing new, the row's time still moves on with the clock.
    const qint64 sent = list.rows()->get(0).value(QStringLiteral("time")).toLongLong();
    // The clock is set from the message's own time before it moves five minutes, so the label is
    // "5m" whatever time the server stamped.
    u->clock->setNow(sent);
    u->clock->advance(5 * 60'000);
    QCOMPARE(list.rows()->get(0).value(QStringLiteral("timeText")).toString(),
             QStringLiteral("5m"));
  }
}

void SocialTest::momentSeenReactedAndReadBack() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = registerUser(dir, url, QStringLiteral("mom_alice"));
  auto bob = registerUser(dir, url, QStringLiteral("mom_bob"));
  auto carol = registerUser(dir, url, QStringLiteral("mom_carol"));
  const qint64 bobId = bob->core.userId();
  const qint64 aliceId = alice->core.userId();
  for (auto* other : {bob.get(), carol.get()}) {
    get(other->core.addFriend(aliceId));
    get(alice->core.addFriend(other->core.userId()));
  }
  // carol's seen moment is older than bob's new one.
  const qint64 carolsChannel = get(carol->core.myMomentsChannel());
  get(carol->core.sendChannel(carolsChannel, content::textMessage(QStringLiteral("old news"))));
  // Carol's state isn't started: her one moment was posted straight through her core.
  for (auto* u : {alice.get(), bob.get()})
    get(u->state->start(), 30'000);
  MomentsModel strip;
  strip.setState(alice->state.get());
  // The two cells are alice's own, present although she has posted nothing, and carol's. Waiting
  // for both makes index 1 below carol's entry.
  QVERIFY(waitUntil([&] { return strip.strip()->count() == 2; }));
  alice->state->markMomentsSeen(strip.strip()->get(1).value(QStringLiteral("entry")).toMap());

  get(bob->state->postMoment(QStringLiteral("Fresh snow")), 30'000);
  // Alice's moments are loaded again on each poll until bob's new entry makes the third cell.
  QVERIFY(waitUntil([&] {
    (void)alice->state->loadMoments();
    return strip.strip()->count() == 3;
  }));
  // Mine first, then bob's unseen before carol's seen.
  QCOMPARE(strip.strip()->get(0).value(QStringLiteral("label")).toString(),
           QStringLiteral("Your moment"));
  QCOMPARE(strip.strip()->get(0).value(QStringLiteral("ring")).toString(), QStringLiteral("none"));
  // A copy of the row, so the entry inside it can still be used after the strip changes.
  const QVariantMap bobs = strip.strip()->get(1);
  QCOMPARE(bobs.value(QStringLiteral("user")).toLongLong(), bobId);
  QCOMPARE(bobs.value(QStringLiteral("ring")).toString(), QStringLiteral("unseen"));
  QCOMPARE(strip.strip()->get(2).value(QStringLiteral("ring")).toString(), QStringLiteral("seen"));

  // Viewing marks it seen, and the reaction goes to bob's channel.
  const QVariantMap entryMap = bobs.value(QStringLiteral("entry")).toMap();
  alice->state->markMomentsSeen(entryMap);
  // Checked without waiting: marking an entry seen has to change its ring at once.
  QCOMPARE(strip.strip()->get(1).value(QStringLiteral("ring")).toString(), QStringLiteral("seen"));
  MomentViewerModel viewer;
  viewer.setState(alice->state.get());
  viewer.setEntry(entryMap);
  QVERIFY(!viewer.own());
  viewer.load();
  // This relies on load() reporting that it is loading before it returns; otherwise the wait would
  // end at once and the count would be read too early.
  QVERIFY(waitUntil([&] { return !viewer.loading(); }));
  QCOMPARE(viewer.count(), 1);
  QCOMPARE(viewer.current().value(QStringLiteral("text")).toString(), QStringLiteral("Fresh snow"));
  PendingCall* reacted = viewer.react(QStringLiteral("🔥"));
  QVERIFY(reacted != nullptr);
  QSignalSpy sent(reacted, &PendingCall::succeeded);
  QVERIFY(sent.wait(30'000));

  MomentsModel own;
  own.setState(bob->state.get());
  // The value may be invalid or may hold a null, and both mean that bob has no moment of his own
  // yet, so both are ruled out.
  QVERIFY(waitUntil([&] { return own.mine().isValid() && !own.mine().isNull(); }));
  MomentViewerModel mine;
  mine.setState(bob->state.get());
  mine.setEntry(own.mine().toMap());
  QVERIFY(mine.own());
  // Alice has posted nothing and carol is not bob's friend, so the first entry in his list is his
  // own.
  const UiMoments bobsEntry = bob->state->moments().front();
  // The viewer below loads once, so the reaction must have arrived first. Otherwise its summary
  // could still read "No reactions yet".
  QVERIFY(waitUntil([&] {
    const QList<content::Item> items = get(bob->state->momentItems(bobsEntry));
    return !items.isEmpty() && !items.front().reactions.isEmpty();
  }));
  mine.load();
  QVERIFY(waitUntil([&] { return !mine.loading(); }));
  QCOMPARE(mine.current().value(QStringLiteral("summary")).toString(), QStringLiteral("🔥 1"));
}

QTEST_MAIN(SocialTest)

#include "social_test.moc"
