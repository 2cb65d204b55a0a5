// The people screens' rules: what a profile card shows and offers by
// relationship and rights (on tables, and on real sessions where the card's
// server is not the selected one), the friends page's sections and counts,
// the privacy choices, the profile editor's form and what it saves, the
// friend link, the leaderboard's rows and the activity wording; and the
// friend QR code read back by an independent decoder.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/calls/call_manager.hpp"
#include "app/calls/fake_media.hpp"
#include "app/services/activity.hpp"
#include "app/ui/components/person_view.hpp"
#include "app/ui/people/activity_view.hpp"
#include "app/ui/people/friends_model.hpp"
#include "app/ui/people/people_rules.hpp"
#include "app/ui/people/profile_card_model.hpp"
#include "app/ui/people/profile_editor_model.hpp"
#include "app/ui/people/qr_code.hpp"
#include "core/wire/client_msg.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/missing_tool.hpp"

using namespace vel::app;
using namespace vel::app::people;

namespace {

// The three ids differ, so a card can be about me, another person or the owner without overlap.
// space() makes kOwner the owner and member() flags that same id, which keeps the two helpers in
// agreement.
constexpr qint64 kMe = 10;
constexpr qint64 kThem = 20;
constexpr qint64 kOwner = 30;

UiRole role(qint64 id, const QString& name, bool isDefault = false) {
  UiRole r;
  r.id = id;
  r.name = name;
  r.color = 0x3498DB;
  r.isDefault = isDefault;
  return r;
}

// The perms argument becomes myPermissions, the rights of whoever looks at the card, not those of
// the person shown on it.
UiServer space(qint64 perms, bool group = false) {
  UiServer s;
  s.id = 1;
  s.owner = kOwner;
  s.myPermissions = perms;
  s.group = group;
  // The default role comes first so that the chip tests can show it is left out. The order of the
  // other two matters too: the chips are expected as mods, then artists.
  s.roles = {role(100, QStringLiteral("everyone"), true), role(101, QStringLiteral("mods")),
             role(102, QStringLiteral("artists"))};
  return s;
}

// The owner flag follows from the id alone, so a table row makes its subject the owner by passing
// kOwner.
UiMember member(qint64 user, QList<qint64> roles = {}, bool timedOut = false) {
  UiMember m;
  m.user = user;
  m.handle = QStringLiteral("h%1").arg(user);
  m.roles = std::move(roles);
  m.isOwner = user == kOwner;
  // Without the flag the field stays unset, which stands for no time-out. Read as milliseconds
  // since the epoch, the value used falls in March 2030.
  if (timedOut)
    m.timeoutUntilMs = 1'900'000'000'000;
  return m;
}

// The status defaults to online. Pending people built without a status are therefore kept out of
// the friends section by their state, not by seeming offline.
UiFriend buddy(qint64 user, UiFriendState state, UiStatus status = UiStatus::online) {
  UiFriend f;
  f.user = user;
  f.handle = QStringLiteral("f%1").arg(user);
  f.state = state;
  f.status = status;
  return f;
}

// Each row becomes "user:subtitle", for example "3:Idle", so a single list comparison checks who
// is in a section, in what order and with what wording.
QStringList users(const QList<QVariantMap>& rows) {
  QStringList out;
  for (const QVariantMap& r : rows)
    out << r[QStringLiteral("user")].toString() + QLatin1Char(':') +
               r[QStringLiteral("subtitle")].toString();
  return out;
}

// A selected chip is marked with a star, so "artists*" is a held role and "artists" one that is
// merely offered. The order of the chips is kept.
QStringList chips(const CardRules& r) {
  QStringList out;
  for (const QVariantMap& c : r.roleChips)
    out << c[QStringLiteral("name")].toString() +
               (c[QStringLiteral("selected")].toBool() ? QStringLiteral("*") : QString());
  return out;
}

// What a card offers, as one line of flags, for the tables.
QString offers(const CardRules& r) {
  // The tokens are added in a fixed order, and the expected column of the table must use the same
  // order. A new flag needs its token here, or the table cannot notice it.
  QStringList out;
  if (r.showHandle)
    out << QStringLiteral("handle");
  if (r.showLevel)
    out << QStringLiteral("level");
  // Editing is reported only as part of the roles token, so rolesEditable leaves no trace in the
  // line while showRoles is false.
  if (r.showRoles)
    out << (r.rolesEditable ? QStringLiteral("roles(edit)") : QStringLiteral("roles"));
  if (r.noRoles)
    out << QStringLiteral("noRoles");
  if (r.editProfile)
    out << QStringLiteral("edit");
  if (r.myQr)
    out << QStringLiteral("qr");
  if (r.message)
    out << QStringLiteral("message");
  if (r.friendButton)
    out << QStringLiteral("friend");
  // An empty list gives no token at all, never "more()". Entries keep the order of the rules, so a
  // reordered menu fails the table as well.
  if (!r.moreEntries.isEmpty())
    out << QStringLiteral("more(") + r.moreEntries.join(QLatin1Char(',')) + QLatin1Char(')');
  if (r.kick)
    out << QStringLiteral("kick");
  if (!r.moderateEntries.isEmpty())
    out << QStringLiteral("moderate(") + r.moderateEntries.join(QLatin1Char(',')) +
               QLatin1Char(')');
  return out.join(QLatin1Char(' '));
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots. A slot ending in _data fills the table
// for the slot of the same name, which runs once per row. The early tests work on plain values,
// while the last three each start a server and sessions of their own.
class PeopleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cardRulesByRightsAndRelationship_data();
  void cardRulesByRightsAndRelationship();
  void roleChipsAndToggles();
  void levelLineAndLeaderboard();
  void friendSectionsAndCounts();
  void privacyChoices();
  void friendLinks_data();
  void friendLinks();
  void savedProfile_data();
  void savedProfile();
  void formOpensOnALiveStatusOnly();
  void editorFormChanges();
  void expiryAndTimeoutChoices();
  void activityWording_data();
  void activityWording();
  void qrCodeDecodesToTheLink();
  void cardRightsComeFromTheCardsServer();
  void editorSavesAndOthersSeeTheNewName();
  void aBlockedPersonsMessagesAndRingsStop();
};

// The core bindings load once per process.
void PeopleTest::initTestCase() {
  // Waiting here means that the bindings are ready before a later test opens a session.
  vel::app::test::get(VelLib::init(), 30'000);
}

// The names and types given here must match the QFETCH lines of the test, and each row must stream
// its values in this column order, with the expected offers last.
void PeopleTest::cardRulesByRightsAndRelationship_data() {
  QTest::addColumn<bool>("me");
  QTest::addColumn<bool>("withServer");
  QTest::addColumn<bool>("memberLoaded");
  QTest::addColumn<qint64>("user");
  QTest::addColumn<qint64>("perms");
  QTest::addColumn<bool>("group");
  QTest::addColumn<bool>("blocked");
  QTest::addColumn<int>("friendState");  // -1 none, else UiFriendState
  QTest::addColumn<bool>("dmThread");
  QTest::addColumn<QString>("expected");

  const int none = -1;
  const int friends = static_cast<int>(UiFriendState::friends);
  const qint64 all = kOwnerPerms;
  // Alone (no server): no handle, level, roles or moderation, even for an
  // administrator of the selected server.
  QTest::newRow("alone, a stranger") << false << false << false << kThem << all << false << false
                                     << none << false << "message friend more(block)";
  // Friendship adds removeFriend and an existing chat adds clearChat, both ahead of block. The
  // friend button stays on the card for a friend as well as for a stranger.
  QTest::newRow("alone, a friend with a chat")
      << false << false << false << kThem << all << false << false << friends << true
      << "message friend more(removeFriend,clearChat,block)";
  // Blocking takes the friend button away and turns block into unblock, while the message button
  // stays.
  QTest::newRow("alone, blocked") << false << false << false << kThem << qint64(0) << false << true
                                  << none << false << "message more(unblock)";
  QTest::newRow("myself alone") << true << false << false << kMe << qint64(0) << false << false
                                << none << false << "edit qr";
  // The subject is kMe while the space belongs to kOwner, so the editable roles come from the
  // rights passed in. With every right held, my own card still has no message, friend, kick or
  // menu entry.
  QTest::newRow("myself in a space") << true << true << true << kMe << all << false << false << none
                                     << false << "handle level roles(edit) edit qr";
  // Within a server whose member list is not loaded: as alone.
  QTest::newRow("member list not loaded") << false << true << false << kThem << all << false
                                          << false << none << false << "message friend more(block)";
  // The right 64 brings none of the moderating offers. The member holds no roles and the chips
  // cannot be edited, so the card says noRoles.
  QTest::newRow("plain member, no rights")
      << false << true << true << kThem << qint64(64) << false << false << none << false
      << "handle level roles noRoles message friend more(block)";
  // The single right 1 is enough for editing roles, kicking and both moderation entries. noRoles
  // is gone although the member holds none, because an editor is shown the roles that could be
  // given.
  QTest::newRow("administrator") << false << true << true << kThem << qint64(1) << false << false
                                 << none << false
                                 << "handle level roles(edit) message friend more(block) kick "
                                    "moderate(timeout,ban)";
  // This row and the next two each grant one right, to show that it brings its own offer and no
  // other. Kick is a flag of its own, while time-out and ban are entries of one list.
  QTest::newRow("kick only") << false << true << true << kThem << kKickMembers << false << false
                             << none << false
                             << "handle level roles noRoles message friend more(block) kick";
  QTest::newRow("time out only") << false << true << true << kThem << kTimeOutMembers << false
                                 << false << none << false
                                 << "handle level roles noRoles message friend more(block) "
                                    "moderate(timeout)";
  QTest::newRow("ban only") << false << true << true << kThem << kBanMembers << false << false
                            << none << false
                            << "handle level roles noRoles message friend more(block) "
                               "moderate(ban)";
  // The owner is never offered kick or moderation, whatever my rights.
  QTest::newRow("the owner, seen by an admin")
      << false << true << true << kOwner << qint64(1) << false << false << none << false
      << "handle level roles(edit) message friend more(block)";
  // A group conversation has no level line.
  QTest::newRow("a group") << false << true << true << kThem << qint64(64) << true << false << none
                           << false << "handle roles noRoles message friend more(block)";
}

void PeopleTest::cardRulesByRightsAndRelationship() {
  QFETCH(bool, me);
  QFETCH(bool, withServer);
  QFETCH(bool, memberLoaded);
  QFETCH(qint64, user);
  QFETCH(qint64, perms);
  QFETCH(bool, group);
  QFETCH(bool, blocked);
  QFETCH(int, friendState);
  QFETCH(bool, dmThread);
  QFETCH(QString, expected);
  CardInput in;
  in.me = me;
  // My id has to agree with the me flag: on my own card it equals the subject's id, otherwise it
  // is kMe, which differs from the subject in the table's other rows.
  in.myId = me ? user : kMe;
  // The rights travel inside the server, so without one the perms and group columns do not enter
  // the input.
  if (withServer)
    in.server = space(perms, group);
  // A server without a member is how an unloaded member list looks to the rules, and the table
  // expects the same card as with no server.
  if (memberLoaded)
    in.member = member(user);
  in.blocked = blocked;
  // A value of -1 leaves the optional unset instead of being cast to a state the enum does not
  // have.
  if (friendState >= 0)
    in.friendState = static_cast<UiFriendState>(friendState);
  in.hasDmThread = dmThread;
  // Comparing the whole line catches an extra offer as well as a missing one.
  QCOMPARE(offers(cardRules(in)), expected);
}

// Chips: never the default role; held roles for everyone, all roles for a
// role manager; a tap takes a held role away and adds another at the end;
// the time-out entry is named by whether a time-out runs.
void PeopleTest::roleChipsAndToggles() {
  CardInput in;
  in.myId = kMe;
  // The right 64 does not allow role changes, so only the held role 102 appears and mods is left
  // out.
  in.server = space(64);
  in.member = member(kThem, {102});
  QCOMPARE(chips(cardRules(in)), (QStringList{"artists*"}));
  // With the right to manage roles the same member shows both roles that are not the default, and
  // the star tells the held one from the other.
  in.server = space(kManageRoles);
  QCOMPARE(chips(cardRules(in)), (QStringList{"mods", "artists*"}));
  QCOMPARE(cardRules(in).rolesHeading, QStringLiteral("Roles (tap to change)"));
  // A role manager facing a member without roles gets two unstarred chips. There is something to
  // tap, so noRoles must be false.
  in.member = member(kThem);
  QCOMPARE(chips(cardRules(in)), (QStringList{"mods", "artists"}));
  QVERIFY(!cardRules(in).noRoles);

  // The result is the whole new list and is not sorted by id: adding 101 to {102} gives {102,
  // 101}.
  QCOMPARE(toggledRoles({101, 102}, 101), (QList<qint64>{102}));
  QCOMPARE(toggledRoles({102}, 101), (QList<qint64>{102, 101}));

  // The member still has no time-out here, so the entry offers to start one. Only the member
  // changes before the next check, which ties the new label to timeoutUntilMs.
  in.server = space(kTimeOutMembers);
  QCOMPARE(cardRules(in).timeoutLabel, QStringLiteral("Time out"));
  in.member = member(kThem, {}, true);
  QCOMPARE(cardRules(in).timeoutLabel, QStringLiteral("Change time-out"));
}

// The rank is the entry's place in the list, not the board's own rank; the
// board's rows show medals for the first three; a span of 0 is an empty bar.
void PeopleTest::levelLineAndLeaderboard() {
  UiLeaderboard board;
  // The loop makes users 100 to 103 with 400, 300, 200 and 100 XP and levels 4 down to 1, so the
  // list is already in ranking order.
  for (int i = 0; i < 4; ++i) {
    UiXpEntry e;
    e.user = 100 + i;
    e.handle = QStringLiteral("u%1").arg(i);
    e.xp = 400 - 100 * i;
    e.level = 4 - i;
    board.entries << e;
  }
  // A rank of 9 fits no place in a list of four, so a "#3" in the level line can only come from
  // the entry's position.
  board.myRank = 9;
  board.level = 2;
  board.levelXp = 30;
  board.levelCost = 120;
  // User 102 has index 2, which gives place 3, level 4 - 2 = 2 and 400 - 200 = 200 XP.
  const auto line = levelLine(board, 102);
  QVERIFY(line.has_value());
  QCOMPARE(line->level, 2U);
  QCOMPARE(line->rest, QStringLiteral("  ·  #3 here  ·  200 XP"));
  // Somebody who is not on the board gets no line at all, not a line with a made-up rank.
  QVERIFY(!levelLine(board, 999).has_value());

  const QList<QVariantMap> rows = LeaderboardModel::rowsOf(board);
  QStringList places;
  for (const QVariantMap& r : rows)
    places << r[QStringLiteral("place")].toString();
  QCOMPARE(places, (QStringList{"🥇", "🥈", "🥉", "4"}));
  QCOMPARE(rows[1][QStringLiteral("level")].toString(), QStringLiteral("Lv 3"));
  QCOMPARE(rows[1][QStringLiteral("xp")].toString(), QStringLiteral("300 XP"));
  // 30 of 120 XP is a quarter of the bar. The text beside it names the level being worked towards,
  // 2 + 1 = 3.
  QCOMPARE(levelFraction(board), 0.25);
  QCOMPARE(levelProgressText(board), QStringLiteral("30 / 120 XP to level 3"));
  // A cost of 0 would otherwise be a division by zero, so the fraction is expected to be exactly
  // 0.
  board.levelCost = 0;
  QCOMPARE(levelFraction(board), 0.0);
}

// Friends: accepted ones only, those not offline (idle and do-not-disturb
// included) first, the activity in place of the status word; Pending:
// incoming before outgoing; the counts.
void PeopleTest::friendSectionsAndCounts() {
  // The states are interleaved and the offline friend stands first, so neither section comes out
  // right by merely keeping the input order.
  const QList<UiFriend> list = {
      buddy(1, UiFriendState::friends, UiStatus::offline),      buddy(2, UiFriendState::outgoing),
      buddy(3, UiFriendState::friends, UiStatus::idle),         buddy(4, UiFriendState::incoming),
      buddy(5, UiFriendState::friends, UiStatus::doNotDisturb), buddy(6, UiFriendState::incoming)};
  // An empty string means no activity, and the row then falls back to the status word. Only user 5
  // has one, which hides the do-not-disturb wording.
  const auto activity = [](qint64 user) {
    return user == 5 ? QStringLiteral("Playing Chess") : QString();
  };
  // Users 3 and 5 keep their order from the list, and user 1 moves behind them for being offline.
  QCOMPARE(users(friendRows(list, activity)),
           (QStringList{"3:Idle", "5:Playing Chess", "1:Offline"}));
  QCOMPARE(users(pendingRows(list)), (QStringList{"4:Wants to be your friend",
                                                  "6:Wants to be your friend", "2:Request sent"}));
  // The accepted count takes in the offline friend, giving users 1, 3 and 5. The incoming count is
  // users 4 and 6, without the outgoing request to user 2.
  QCOMPARE(acceptedCount(list), 3);
  QCOMPARE(incomingCount(list), 2);
  QCOMPARE(friendsTabTitle(acceptedCount(list)), QStringLiteral("Friends (3)"));
  QCOMPARE(incomingCount({buddy(1, UiFriendState::friends)}), 0);
}

void PeopleTest::privacyChoices() {
  // Each choice is checked as value and label together, since serverMembers carries a different
  // label in each of the two lists.
  const auto values = [](const QVariantList& choices) {
    QStringList out;
    for (const QVariant& c : choices)
      out << c.toMap()[QStringLiteral("value")].toString() + QLatin1Char('=') +
                 c.toMap()[QStringLiteral("label")].toString();
    return out;
  };
  // The namespace is spelled out because the plain name would find this test slot,
  // PeopleTest::privacyChoices, before the function under test.
  QCOMPARE(values(people::privacyChoices(false)),
           (QStringList{"everyone=Everyone", "serverMembers=Friends and server members",
                        "friends=Friends only"}));
  QCOMPARE(values(people::privacyChoices(true)),
           (QStringList{"everyone=Everyone", "serverMembers=Server members", "nobody=Nobody"}));
  // With nothing stored both settings start at everyone. The pair holds the direct message
  // audience first and the friend request audience second.
  const auto unset = privacyStart(std::nullopt);
  QVERIFY(unset.first == UiAudience::everyone);
  QVERIFY(unset.second == UiAudience::everyone);
  // The two fields get different audiences, so swapping the halves of the pair would fail the
  // checks below.
  UiPrivacy stored;
  stored.dms = UiAudience::friends;
  stored.friendRequests = UiAudience::nobody;
  QVERIFY(privacyStart(stored).first == UiAudience::friends);
  QVERIFY(privacyStart(stored).second == UiAudience::nobody);
}

void PeopleTest::friendLinks_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("handle");
  QTest::addColumn<QString>("link");
  QTest::newRow("plain") << "https://chat.example"
                         << "ada"
                         << "https://chat.example/add/ada";
  // Blanks around the address are trimmed before the slash is looked at; otherwise the trailing
  // blank would hide it.
  QTest::newRow("one trailing slash") << " https://chat.example/ "
                                      << "ada"
                                      << "https://chat.example/add/ada";
  // Exactly one trailing slash is removed, so the second one remains in front of "/add".
  QTest::newRow("two trailing slashes keep one") << "https://chat.example//"
                                                 << "ada"
                                                 << "https://chat.example//add/ada";
  // The handle must stay a single path segment: its slash becomes %2F, the blank %20, and ü its
  // two UTF-8 bytes %C3%BC.
  QTest::newRow("percent-encoded") << "http://h:8080"
                                   << "a b/ü"
                                   << "http://h:8080/add/a%20b%2F%C3%BC";
  QTest::newRow("a WebSocket address has none") << "wss://chat.example"
                                                << "ada"
                                                << "";
  QTest::newRow("no handle, none") << "https://chat.example"
                                   << ""
                                   << "";
}

void PeopleTest::friendLinks() {
  QFETCH(QString, address);
  QFETCH(QString, handle);
  QFETCH(QString, link);
  // A missing link is read as an empty string, which is what the last two rows expect.
  QCOMPARE(friendLink(address, handle).value_or(QString()), link);
}

void PeopleTest::savedProfile_data() {
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("emoji");
  QTest::addColumn<bool>("expiry");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("activity");
  QTest::addColumn<bool>("savedExpiry");
  QTest::addColumn<QString>("savedKind");
  QTest::newRow("status, don't clear") << "busy"
                                       << "" << false << ""
                                       << "" << false << "";
  // An expiry is kept when there is something to clear, and an emoji without any text counts as
  // that.
  QTest::newRow("emoji alone keeps its expiry") << ""
                                                << "🎧" << true << ""
                                                << "" << true << "";
  // The two blanks trim to an empty status and there is no emoji, so the chosen expiry is dropped.
  QTest::newRow("nothing to clear, no expiry") << "  "
                                               << "" << true << ""
                                               << "" << false << "";
  // The activity is a single blank and trims to nothing, so the kind is saved empty even though
  // watching was chosen.
  QTest::newRow("no activity text, no kind") << ""
                                             << "" << false << "watching"
                                             << " " << false << "";
  QTest::newRow("activity without a kind plays") << ""
                                                 << "" << false << ""
                                                 << "Chess" << false << "playing";
  QTest::newRow("activity with its kind") << ""
                                          << "" << false << "listening"
                                          << "Jazz" << false << "listening";
}

void PeopleTest::savedProfile() {
  QFETCH(QString, status);
  QFETCH(QString, emoji);
  QFETCH(bool, expiry);
  QFETCH(QString, kind);
  QFETCH(QString, activity);
  QFETCH(bool, savedExpiry);
  QFETCH(QString, savedKind);
  ProfileForm form;
  // Every row also carries a name made of blanks, which must be saved as an empty string.
  form.username = QStringLiteral("   ");
  form.status = status;
  form.statusEmoji = emoji;
  if (expiry)
    form.statusUntilMs = 1'800'000'000'000;
  form.activityKind = kind;
  form.activity = activity;
  const UiProfile saved = profileFrom(form);
  QCOMPARE(saved.username, QString());
  QCOMPARE(saved.status, status.trimmed());
  QCOMPARE(saved.statusUntilMs.has_value(), savedExpiry);
  QCOMPARE(saved.activityKind, savedKind);
  QCOMPARE(saved.activity, activity.trimmed());
}

// An expired status opens empty; the server page always opens empty, and an
// empty one removes the server profile.
void PeopleTest::formOpensOnALiveStatusOnly() {
  UiProfile me;
  me.username = QStringLiteral("Ada");
  me.status = QStringLiteral("away");
  me.statusEmoji = QStringLiteral("🌴");
  // The expiry lies between the two times passed to formFrom below: at 2'000 it has passed, at 500
  // it is still ahead.
  me.statusUntilMs = 1'000;
  // Text, emoji and expiry are dropped together once the time has passed, while the name is kept.
  ProfileForm form = formFrom(me, 2'000);
  QCOMPARE(form.username, QStringLiteral("Ada"));
  QCOMPARE(form.status, QString());
  QCOMPARE(form.statusEmoji, QString());
  QVERIFY(!form.statusUntilMs.has_value());
  form = formFrom(me, 500);
  QCOMPARE(form.status, QStringLiteral("away"));
  QCOMPARE(form.statusUntilMs, std::optional<qint64>(1'000));
  QVERIFY(formFrom(std::nullopt, 0).presence == UiPresence::online);

  // The form still holds a name and a live status, but these belong to the global page and do not
  // make a server profile.
  QVERIFY(!overrideFrom(form).has_value());
  // Blanks alone do not count as content, so the server profile is still absent.
  form.serverStatus = QStringLiteral("  ");
  QVERIFY(!overrideFrom(form).has_value());
  // One filled field is enough for a server profile. The name is trimmed, and the untouched fields
  // stay absent instead of being set to empty strings.
  form.serverName = QStringLiteral(" Captain ");
  const auto o = overrideFrom(form);
  QVERIFY(o.has_value());
  QCOMPARE(o->username, std::optional<QString>(QStringLiteral("Captain")));
  QVERIFY(!o->status.has_value());
  QVERIFY(!o->avatar.has_value());
}

// The editor's form as it is changed: the placeholder's initial, a server
// emoji refused as status emoji, "Clear now", and a kind that is never
// chosen reading as playing.
void PeopleTest::editorFormChanges() {
  // The editor has no state in this test, so what is checked up to save() is the form alone.
  ProfileEditorModel editor;
  QCOMPARE(editor.initial(), QStringLiteral("?"));
  editor.setUsername(QStringLiteral(" ada"));
  // The initial comes from the text as typed, so a leading blank shows as a blank. Trimming
  // happens only when the profile is built for saving.
  QCOMPARE(editor.initial(), QStringLiteral(" "));
  editor.setUsername(QStringLiteral("ada"));
  QCOMPARE(editor.initial(), QStringLiteral("A"));
  // With no server name typed, the server page borrows the initial of the global name.
  QCOMPARE(editor.serverInitial(), QStringLiteral("A"));
  editor.setServerName(QStringLiteral("bo"));
  QCOMPARE(editor.serverInitial(), QStringLiteral("B"));

  QVERIFY(!editor.canClearStatus());
  editor.chooseEmoji(QStringLiteral(":party:"));
  QCOMPARE(editor.statusEmoji(), QString());
  editor.chooseEmoji(QStringLiteral("🎉"));
  QCOMPARE(editor.statusEmoji(), QStringLiteral("🎉"));
  // Choosing 60 minutes turns into a moment in the form. Clearing the status must remove that
  // moment as well as the emoji.
  editor.chooseExpiry(60);
  QVERIFY(editor.form().statusUntilMs.has_value());
  QVERIFY(editor.canClearStatus());
  editor.clearStatus();
  QVERIFY(!editor.canClearStatus());
  QVERIFY(!editor.form().statusUntilMs.has_value());
  QCOMPARE(editor.expiryFace(), QStringLiteral("Don't clear"));

  QCOMPARE(editor.activityKind(), QStringLiteral("playing"));
  editor.setPresence(QStringLiteral("doNotDisturb"));
  QCOMPARE(editor.presence(), QStringLiteral("doNotDisturb"));
  // An unknown presence is ignored and the previous choice stays.
  editor.setPresence(QStringLiteral("nonsense"));
  QCOMPARE(editor.presence(), QStringLiteral("doNotDisturb"));
  // Without a state there is nowhere to save to, so save() returns null and callers have to check
  // for it.
  QVERIFY(editor.save() == nullptr);
}

void PeopleTest::expiryAndTimeoutChoices() {
  QStringList labels;
  for (const QVariant& c : expiryChoices())
    labels << c.toMap()[QStringLiteral("label")].toString() + QLatin1Char('=') +
                  c.toMap()[QStringLiteral("minutes")].toString();
  // The values are plain minutes: Today is 1440, a full 24 hours and not the time left until
  // midnight, and This week is 7 × 1440 = 10080.
  QCOMPARE(labels, (QStringList{"Don't clear=0", "30 minutes=30", "1 hour=60", "4 hours=240",
                                "Today=1440", "This week=10080"}));
  QVERIFY(!expiryAfter(0, 5).has_value());
  // 1440 minutes are 86'400'000 ms, counted from the given time 5. A choice of 0 gives no expiry
  // instead of one that has already passed.
  QCOMPARE(expiryAfter(1440, 5), std::optional<qint64>(5 + 86'400'000));
  QCOMPARE(expiryFace(std::nullopt), QStringLiteral("Don't clear"));
  // Only the start of the text is checked, which leaves the way the moment is written open.
  QVERIFY(expiryFace(1'800'000'000'000).startsWith(QStringLiteral("Until ")));

  QStringList timeouts;
  for (const QVariant& c : timeoutChoices(true))
    timeouts << c.toMap()[QStringLiteral("seconds")].toString();
  // With the flag set the list ends in an extra choice of 0 seconds; without it the six real
  // lengths remain.
  QCOMPARE(timeouts, (QStringList{"60", "300", "600", "3600", "86400", "604800", "0"}));
  QCOMPARE(timeoutChoices(false).size(), 6);
  QCOMPARE(banReason(QStringLiteral("   ")), QString());
  QCOMPARE(banReason(QStringLiteral(" spam ")), QStringLiteral("spam"));
}

void PeopleTest::activityWording_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("detail");
  QTest::addColumn<QString>("app");
  QTest::addColumn<qint64>("agoMs");
  QTest::addColumn<QString>("heading");
  QTest::addColumn<QString>("icon");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("cardDetail");
  // 59 seconds is less than one whole minute, so the time is left out, and with no detail or
  // player the card line is empty.
  QTest::newRow("under a minute, nothing more") << "playing"
                                                << ""
                                                << "" << qint64(59'000) << "PLAYING"
                                                << "gamepad"
                                                << "Playing Song"
                                                << "";
  QTest::newRow("listening with artist and player")
      << "listening"
      << "Nina"
      << "Player" << qint64(45 * 60'000) << "LISTENING TO"
      << "headset"
      << "Listening to Song by Nina"
      << "by Nina · on Player · for 45m";
  // Unlike listening, watching leaves "by Studio" out of the short line. Exactly 60 minutes reads
  // "1h 0m": the minutes stay even when they are zero.
  QTest::newRow("watching keeps its detail on the card only")
      << "watching"
      << "Studio"
      << "" << qint64(60 * 60'000) << "WATCHING"
      << "tv"
      << "Watching Song"
      << "by Studio · for 1h 0m";
  // An unknown kind takes the heading, icon and wording of playing. 125 minutes split into 2 hours
  // and 5 minutes.
  QTest::newRow("another kind plays") << "streaming"
                                      << ""
                                      << "" << qint64(125 * 60'000) << "PLAYING"
                                      << "gamepad"
                                      << "Playing Song"
                                      << "for 2h 5m";
}

void PeopleTest::activityWording() {
  QFETCH(QString, kind);
  QFETCH(QString, detail);
  QFETCH(QString, app);
  QFETCH(qint64, agoMs);
  QFETCH(QString, heading);
  QFETCH(QString, icon);
  QFETCH(QString, line);
  QFETCH(QString, cardDetail);
  // A fixed present is passed in, so the durations depend only on agoMs and not on when the test
  // runs.
  constexpr qint64 kNow = 1'800'000'000'000;
  UiActivity a;
  a.kind = kind;
  a.name = QStringLiteral("Song");
  a.detail = detail;
  a.app = app;
  a.sinceMs = kNow - agoMs;
  QCOMPARE(activityHeading(kind), heading);
  QCOMPARE(activityIcon(kind), icon);
  QCOMPARE(activityText(a), line);
  QCOMPARE(activityDetail(a, kNow), cardDetail);
  // The views read the same from the activity's record map.
  ActivityView view;
  // The map must carry the kind, name and detail under the keys the view reads, or its heading and
  // text would differ from those of the plain functions.
  view.setActivity(recordMap(a));
  QCOMPARE(view.heading(), heading);
  QCOMPARE(view.text(), line);
}

// The symbol we draw (round modules and finders) is read back to the link by
// zbarimg.
void PeopleTest::qrCodeDecodesToTheLink() {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbar.isEmpty())
    VEL_SKIP_MISSING_TOOL("zbarimg (zbar-tools) is not installed");
  const QString link = QStringLiteral("https://chat.example/add/ada%20lovelace");
  // The smallest QR symbol is 21 modules wide, so less would mean that nothing usable was made. An
  // empty text gives width 0, which means no symbol.
  QVERIFY(qrModules(link).width >= 21);
  QVERIFY(qrModules(QString()).width == 0);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("qr.png"));
  QVERIFY(qrImage(link, 248, 14).save(file));
  QProcess reader;
  // With --raw zbarimg prints the decoded text without the symbol type in front, and -q silences
  // its summary. The line break at the end is removed by trimmed().
  reader.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  QVERIFY(reader.waitForFinished(30'000));
  QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), link);
}

// On real sessions: Alice owns the selected space, where she may do
// anything, and is a plain member of Bob's. Carol's card in Bob's space
// offers Alice no moderation there, and her card in Alice's space offers
// all of it; the card's level line is asked for once, and its handle
// follows the card's server.
void PeopleTest::cardRightsComeFromTheCardsServer() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  // The directory is declared before the server and the sessions, so it is destroyed after them
  // and stays in place for as long as they live.
  QTemporaryDir dir;
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = registerUser(dir, url, QStringLiteral("card_alice"));
  auto bob = registerUser(dir, url, QStringLiteral("card_bob"));
  auto carol = registerUser(dir, url, QStringLiteral("card_carol"));
  get(alice->state->start(), 30'000);
  // Bob creates this space and Alice joins it by invite, which makes her a plain member there.
  const qint64 bobs = get(bob->core.createServer(QStringLiteral("Bob's")));
  const QString bobsCode = get(bob->core.createInvite(bobs, false));
  get(alice->core.joinInvite(bobsCode));
  get(carol->core.joinInvite(bobsCode));
  get(alice->state->createServer(QStringLiteral("Alice's")), 30'000);
  // The space was created through Alice's state, which leaves it selected, so serverId() gives its
  // id.
  const qint64 alices = *alice->state->serverId();
  get(carol->core.joinInvite(get(alice->core.createInvite(alices, false))));
  get(alice->state->refreshServers());
  get(alice->state->loadMembers(bobs));
  get(alice->state->loadMembers(alices));
  // Alice must hold the right in the selected space. Otherwise the missing kick on Bob's card
  // below would prove nothing about which server is asked.
  QVERIFY(alice->state->can(kKickMembers));
  const qint64 carolId = carol->core.userId();

  ProfileCardModel card;
  card.setState(alice->state.get());
  card.setUserId(carolId);
  card.setServerId(bobs);
  QVERIFY(waitUntil([&] { return card.loaded(); }));
  QCOMPARE(card.handleLine(), QStringLiteral("@card_carol"));
  // The level line is asked for once per card, however often the state
  // notifies.
  const auto boards = [&] {
    int n = 0;
    // The count comes from the frames the server received, so it shows what Alice's session really
    // sent and not what the card believes it asked for.
    for (const vel::devserver::ReceivedFrame& f : server.frames())
      if (f.user == alice->state->myId() &&
          std::get_if<vel::wire::client_msg::Leaderboard>(&f.msg()) != nullptr)
        ++n;
    return n;
  };
  QVERIFY(waitUntil([&] { return boards() == 1; }));
  get(alice->state->refreshServers());
  get(alice->state->loadMembers(bobs));
  (void)get(alice->core.servers());
  // The finished servers() request gives a repeated leaderboard request time to reach the server,
  // so the count of 1 is not merely taken too early.
  QCOMPARE(boards(), 1);
  QVERIFY(!card.kick());
  QVERIFY(card.moderateEntries().isEmpty());
  QVERIFY(!card.rolesEditable());
  // Without the right the action itself returns null, so hiding the button is not the only
  // barrier.
  QVERIFY(card.kickMember() == nullptr);

  // The same card moves to the other space, whose members were loaded above, so its rights must
  // follow at once without a wait.
  card.setServerId(alices);
  QVERIFY(card.kick());
  QCOMPARE(card.moderateEntries(), (QStringList{"timeout", "ban"}));
  QVERIFY(card.rolesEditable());

  // A time-out from the card reaches the member record, and the member's
  // own record of the server (which the composer's notice reads).
  get(carol->state->start(), 30'000);
  PendingCall* call = card.timeOut(600);
  QVERIFY(call != nullptr);
  // The spy is attached before the event loop runs again, so a success delivered from the loop
  // cannot slip past it.
  QSignalSpy ok(call, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return !ok.isEmpty(); }));
  // The finished call and the changed member record are waited for separately, because one does
  // not imply that the other has arrived.
  QVERIFY(waitUntil([&] { return card.hasTimeout(); }));
  QVERIFY(card.timeoutLine().startsWith(QStringLiteral("Timed out until ")));
  QCOMPARE(card.timeoutLabel(), QStringLiteral("Change time-out"));
  QVERIFY(waitUntil([&] {
    const auto there = carol->state->serverById(alices);
    return there && there->myTimeoutUntilMs.has_value();
  }));
  (void)get(carol->core.servers());
  (void)get(alice->core.servers());
}

// On real sessions: Bob saves a new name and a server nickname from the
// editor; Alice's views of him follow without a restart, in the space and
// outside it. Saving again with the server page empty removes the server
// profile, so the global name shows there again.
void PeopleTest::editorSavesAndOthersSeeTheNewName() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = registerUser(dir, url, QStringLiteral("edit_alice"));
  auto bob = registerUser(dir, url, QStringLiteral("edit_bob"));
  get(alice->state->start(), 30'000);
  get(bob->state->start(), 30'000);
  get(alice->state->createServer(QStringLiteral("Names")), 30'000);
  // This local name hides the helper space() for the rest of the function.
  const qint64 space = *alice->state->serverId();
  get(bob->core.joinInvite(get(alice->core.createInvite(space, false))));
  get(bob->state->refreshServers());
  get(alice->state->loadMembers(space));
  const qint64 bobId = bob->core.userId();

  // One view has no server and shows the global name, the other is tied to the space and shows the
  // nickname. Both belong to Alice, so changes reach them only through her session.
  PersonView outside;
  outside.setState(alice->state.get());
  outside.setUserId(bobId);
  PersonView inside;
  inside.setState(alice->state.get());
  inside.setUserId(bobId);
  inside.setServerId(space);
  QVERIFY(waitUntil([&] { return outside.loaded() && inside.loaded(); }));

  // The state is set before the edits. As the second editor below shows, attaching a state fills
  // the form from the saved profile.
  ProfileEditorModel editor;
  editor.setState(bob->state.get());
  editor.setServerId(space);
  editor.setUsername(QStringLiteral("  Robert  "));
  editor.setServerName(QStringLiteral("Captain"));
  editor.setStatus(QStringLiteral("around"));
  editor.chooseExpiry(30);
  PendingCall* saved = editor.save();
  QVERIFY(saved != nullptr);
  // The editor is busy as soon as save() returns, before any answer. It may turn idle only after
  // the success signal, hence the separate wait below.
  QVERIFY(editor.busy());
  QSignalSpy ok(saved, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return !ok.isEmpty(); }));
  QVERIFY(waitUntil([&] { return !editor.busy(); }));
  QCOMPARE(bob->state->me()->username, QStringLiteral("Robert"));
  QVERIFY(bob->state->me()->statusUntilMs.has_value());

  // One save yields two names: the trimmed global one outside the space and the nickname inside
  // it.
  QVERIFY(waitUntil([&] { return outside.name() == QLatin1String("Robert"); }));
  QVERIFY(waitUntil([&] { return inside.name() == QLatin1String("Captain"); }));

  // A new editor opens with the server page empty; saving it removes the
  // server profile.
  ProfileEditorModel again;
  again.setState(bob->state.get());
  again.setServerId(space);
  // The nickname Captain is still stored at this point although the page shows nothing, so saving
  // without typing it again drops it.
  QCOMPARE(again.serverName(), QString());
  QCOMPARE(again.username(), QStringLiteral("Robert"));
  QSignalSpy ok2(again.save(), &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return !ok2.isEmpty(); }));
  QVERIFY(waitUntil([&] { return inside.name() == QLatin1String("Robert"); }));
  (void)get(alice->core.servers());
  (void)get(bob->core.servers());
}

// On real sessions: before Alice blocks Bob his direct message counts as
// unread for her and his ring shows as an incoming call; once she has
// blocked him neither reaches her, and his attempts fail for him.
void PeopleTest::aBlockedPersonsMessagesAndRingsStop() {
  using vel::app::test::failureOf;
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  QTemporaryDir dir;
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  // Both sessions get a media stack on the same network object, so the call runs on the fakes and
  // needs no real audio devices.
  const auto network = std::make_shared<FakeMediaNetwork>();
  auto alice = registerUser(dir, url, QStringLiteral("block_alice"),
                            std::make_shared<FakeMediaStack>(network, QStringLiteral("alice")));
  auto bob = registerUser(dir, url, QStringLiteral("block_bob"),
                          std::make_shared<FakeMediaStack>(network, QStringLiteral("bob")));
  get(alice->state->start(), 30'000);
  get(bob->state->start(), 30'000);
  const qint64 aliceId = alice->core.userId();
  const qint64 bobId = bob->core.userId();
  AppState& her = *alice->state;
  // Alice is on her home page and has not opened Bob's chat, so his message should count as
  // unread.
  her.selectHome();
  // The spy starts before the first message, so the count taken later covers all her notices so
  // far.
  QSignalSpy notified(&her, &AppState::notified);

  get(bob->state->sendRaw(QStringLiteral("before"), std::nullopt, aliceId), 30'000);
  QVERIFY(waitUntil([&] { return her.unreadDm().value(bobId) == 1; }));
  get(bob->state->calls().startCall(aliceId, false), 30'000);
  QVERIFY(waitUntil([&] { return her.calls().incoming().has_value(); }));
  QCOMPARE(her.calls().incoming()->from, bobId);
  her.calls().decline();
  // Bob's side must have ended the declined call too, or his second attempt could fail for being
  // in a call and not for being blocked.
  QVERIFY(waitUntil([&] { return bob->state->calls().call() == nullptr; }));
  // The baseline is taken after the allowed message and ring, so a notice from a blocked attempt
  // would raise the count above it.
  const qsizetype notices = notified.count();

  get(her.block(bobId), 30'000);
  QVERIFY(her.blocked().contains(bobId));
  QVERIFY(
      !failureOf<VelException>(bob->state->sendRaw(QStringLiteral("after"), std::nullopt, aliceId))
           .isEmpty());
  QVERIFY(!failureOf<VelException>(bob->state->calls().startCall(aliceId, false)).isEmpty());
  // Anything the server passed on to Alice arrives before the answer to
  // her own next request.
  (void)get(alice->core.servers());
  // Events already queued for her state are handled now, so the checks below do not pass merely
  // because something was still waiting.
  QCoreApplication::processEvents();
  // The count stays at 1: the message from before the block is still unread and "after" has not
  // been added.
  QCOMPARE(her.unreadDm().value(bobId), 1);
  QVERIFY(!her.calls().incoming().has_value());
  QCOMPARE(notified.count(), notices);
  (void)get(bob->core.servers());
}

// The macro supplies main() with a GUI application. The moc file is included below because a class
// with Q_OBJECT that is defined in a .cpp file needs its generated code in the same unit.
VEL_QTEST_MAIN(PeopleTest, QGuiApplication)

#include "people_test.moc"
