// The space screens' view models: the settings tabs by permission and the
// layout switch, the invites' limits line and choices, the join dialog's
// code, the delete check, member rows and directory cards as tables; then
// the invites, the Explore search and the join dialog on real sessions
// against an in-process development server.
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/space/explore_model.hpp"
#include "app/ui/space/invites_model.hpp"
#include "app/ui/space/server_settings_model.hpp"
#include "app/ui/space/space_members_model.hpp"
#include "app/ui/space/space_rules.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// Reduces the tabs to their keys in order, so a table row can compare them as a plain list.
QStringList keys(const QList<space::SettingsTab>& tabs) {
  QStringList out;
  for (const auto& t : tabs)
    out << t.key;
  return out;
}

// The colour defaults to 0, so a test gives one only where it checks that the colour is carried
// over.
UiRole role(qint64 id, const QString& name, quint32 color = 0) {
  UiRole r;
  r.id = id;
  r.name = name;
  r.color = color;
  return r;
}

// Copies the rows out of the model, so that later checks read one fixed snapshot even if the model
// changes meanwhile.
QList<QVariantMap> rowsOf(RowModel& model) {
  QList<QVariantMap> out;
  for (int i = 0; i < model.count(); ++i)
    out << model.get(i);
  return out;
}

}  // namespace

// Qt Test runs initTestCase first wherever it is declared, and the other slots in the order
// written here. The session tests share one server, two users and one space, so that order
// matters: the Explore test counts two members before carol joins, and the overview test deletes
// the space and has to stay last.
class SpaceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Pure rules.
  void tabsByPermission_data();
  void tabsByPermission();
  void layoutSwitchesAt800_data();
  void layoutSwitchesAt800();
  void inviteLimits_data();
  void inviteLimits();
  void newInviteChoices();
  void joinCodeFromTypedText_data();
  void joinCodeFromTypedText();
  void deleteNeedsTheExactName_data();
  void deleteNeedsTheExactName();
  void memberRowsMarksAndRoleOrder();
  void exploreCardsWhileJoining();

  // On real sessions.
  void initTestCase();
  void invitesOfOwnerAndMember();
  void exploreDropsAnswersToOlderSearches();
  void joinDialogKeepsARefusal();
  void overviewActionsByPermission();
  void cleanupTestCase();

 private:
  // Declared first and so destroyed last, after the sessions and the server that cleanupTestCase
  // has already released.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  // Stays 0 until initTestCase creates the space. The tests of pure rules don't use it.
  qint64 _space = 0;
};

// ------------------------------------------------------------------ rules

void SpaceTest::tabsByPermission_data() {
  QTest::addColumn<qint64>("perms");
  QTest::addColumn<QStringList>("tabs");
  // These five tabs are shown whatever the permissions are. The other three each depend on one and
  // follow them in a fixed order.
  const QStringList base{QStringLiteral("overview"), QStringLiteral("roles"),
                         QStringLiteral("members"), QStringLiteral("invites"),
                         QStringLiteral("emoji")};
  const QStringList all =
      base + QStringList{QStringLiteral("bans"), QStringLiteral("audit"), QStringLiteral("bots")};
  QTest::newRow("nothing: the five") << qint64(0) << base;
  // The invites tab doesn't depend on this permission, so having it adds nothing to the five.
  QTest::newRow("create invites only") << qint64(16) << base;
  // The administrator bit stands alone here and still opens all eight tabs, because the check in
  // tabsByPermission() lets it answer for every other bit.
  QTest::newRow("administrator: all eight") << qint64(1) << all;
  QTest::newRow("owner's 4095: all eight") << qint64(4095) << all;
  QTest::newRow("ban members") << qint64(256) << (base + QStringList{QStringLiteral("bans")});
  QTest::newRow("audit log") << qint64(1024) << (base + QStringList{QStringLiteral("audit")});
  QTest::newRow("bots and webhooks")
      << qint64(2048) << (base + QStringList{QStringLiteral("bots")});
  // The value is 2304. Bans and bots appear without the audit tab that stands between them in the
  // full list.
  QTest::newRow("bans and bots, in table order")
      << qint64(256 | 2048) << (base + QStringList{QStringLiteral("bans"), QStringLiteral("bots")});
}

void SpaceTest::tabsByPermission() {
  QFETCH(qint64, perms);
  QFETCH(QStringList, tabs);
  // Plays the part of the session's permission check: bit 1 grants everything, otherwise all the
  // bits asked for must be set. With perms 2048, asking for 256 gives 0 and is refused.
  const auto can = [perms](qint64 bits) {
    return (perms & 1) != 0 || (perms & bits) == bits;
  };
  const auto list = space::settingsTabs(can);
  QCOMPARE(keys(list), tabs);
  // A starting tab beyond the list opens the overview; one inside stays.
  QCOMPARE(space::settingsTabIndex(static_cast<int>(tabs.size()), list.size()), 0);
  // A negative index falls back to the overview as well, so a caller can pass a stale or unset tab
  // without checking it.
  QCOMPARE(space::settingsTabIndex(-1, list.size()), 0);
  // Index 3 exists in every table row because the five basic tabs come first, and it is the
  // invites tab each time.
  QCOMPARE(space::settingsTabIndex(3, list.size()), 3);
  QCOMPARE(list[3].label, QStringLiteral("Invites"));
}

void SpaceTest::layoutSwitchesAt800_data() {
  QTest::addColumn<qreal>("width");
  QTest::addColumn<bool>("wide");
  QTest::newRow("799: a row of tabs") << 799.0 << false;
  // Shows that the width is compared as it is: rounded to a whole number first, 799.5 would become
  // 800 and count as wide.
  QTest::newRow("799.5: still a row") << 799.5 << false;
  QTest::newRow("800: the side column") << 800.0 << true;
  QTest::newRow("1280") << 1280.0 << true;
}

void SpaceTest::layoutSwitchesAt800() {
  QFETCH(qreal, width);
  QFETCH(bool, wide);
  QCOMPARE(space::settingsWide(width), wide);
  // The screen's model switches with the window and keeps the shown tab.
  ServerSettingsModel model;
  // The model has no session here, so it offers the five basic tabs and index 2 is the members
  // tab. The tab is chosen before the width is set, to see that it survives the layout.
  model.setTab(2);
  model.setWindowWidth(width);
  QCOMPARE(model.wide(), wide);
  QCOMPARE(model.currentKey(), QStringLiteral("members"));
  QCOMPARE(model.currentLabel(), QStringLiteral("Members"));
  QCOMPARE(model.tabs()->count(), 5);
  // Laid out again, the same tabs stay the same rows.
  QSignalSpy removed(model.tabs(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model.tabs(), &QAbstractItemModel::modelReset);
  // Picks a width on the other side of 800, so the table covers switching in both directions.
  model.setWindowWidth(wide ? 700 : 900);
  QCOMPARE(model.wide(), !wide);
  QCOMPARE(model.currentKey(), QStringLiteral("members"));
  model.choose(0);
  QCOMPARE(model.currentKey(), QStringLiteral("overview"));
  // No row was removed and the model wasn't reset, either by the switch or by choosing another
  // tab. A view attached to the tabs can therefore keep its items.
  QCOMPARE(removed.count() + reset.count(), 0);
}

void SpaceTest::inviteLimits_data() {
  QTest::addColumn<quint32>("uses");
  QTest::addColumn<quint32>("maxUses");
  QTest::addColumn<qint64>("leftMs");  // -1: no end
  QTest::addColumn<QString>("text");
  constexpr qint64 kMin = 60'000;
  constexpr qint64 kHour = 60 * kMin;
  constexpr qint64 kDay = 24 * kHour;
  QTest::newRow("no limit, no end") << 3u << 0u << qint64(-1) << QStringLiteral("3 used");
  QTest::newRow("a limit of 10") << 3u << 10u << qint64(-1) << QStringLiteral("3 of 10 used");
  // Five milliseconds short of seven days, as a link is once its creation has taken a moment.
  // Whole days round down, so it reads 6.
  QTest::newRow("7 days, just made")
      << 0u << 0u << 7 * kDay - 5 << QStringLiteral("0 used · ends in 6 days");
  // Below 48 hours the text counts in hours: a day less 5 ms is 23 full hours, not "0 days".
  QTest::newRow("1 day, just made")
      << 0u << 1u << kDay - 5 << QStringLiteral("0 of 1 used · ends in 23 h");
  QTest::newRow("1 hour, just made")
      << 0u << 0u << kHour - 5 << QStringLiteral("0 used · ends in 59 min");
  // The first value told in days. One minute less, in the next row, gives 47 hours instead.
  QTest::newRow("exactly 48 hours")
      << 0u << 0u << 2 * kDay << QStringLiteral("0 used · ends in 2 days");
  QTest::newRow("47 hours 59 minutes")
      << 0u << 0u << 2 * kDay - kMin << QStringLiteral("0 used · ends in 47 h");
  // The same kind of border between minutes and hours: at exactly 60 minutes the text changes to
  // "1 h", while just below it reads "59 min".
  QTest::newRow("exactly 60 minutes")
      << 0u << 0u << kHour << QStringLiteral("0 used · ends in 1 h");
  // Half a minute would round down to 0, so the text is held at one minute.
  QTest::newRow("under a minute") << 0u << 0u << qint64(30'000)
                                  << QStringLiteral("0 used · ends in 1 min");
  // An end that has passed is held at one minute too, so a negative time is never shown.
  QTest::newRow("already passed") << 2u << 5u << -kHour
                                  << QStringLiteral("2 of 5 used · ends in 1 min");
}

void SpaceTest::inviteLimits() {
  QFETCH(quint32, uses);
  QFETCH(quint32, maxUses);
  QFETCH(qint64, leftMs);
  QFETCH(QString, text);
  constexpr qint64 kNow = 1'700'000'000'000;
  // The table can't hold an empty optional, so -1 stands for no end. The expired row uses a full
  // hour, which keeps it apart from that mark.
  const std::optional<qint64> expires =
      leftMs == -1 ? std::nullopt : std::optional<qint64>(kNow + leftMs);
  QCOMPARE(space::inviteLimits(uses, maxUses, expires, kNow), text);
}

void SpaceTest::newInviteChoices() {
  NewInviteDraft draft;
  // Choices are made by position in these lists, so their order matters as much as their words:
  // setExpiry(6) below means "Never".
  QCOMPARE(draft.expiryLabels(),
           (QStringList{"30 minutes", "1 hour", "6 hours", "1 day", "7 days", "30 days", "Never"}));
  QCOMPARE(draft.useLabels(), (QStringList{"No limit", "1 person", "5 people", "10 people",
                                           "25 people", "100 people"}));
  // First "1 day" and "No limit".
  QCOMPARE(draft.seconds(), 86400u);
  QCOMPARE(draft.maxUses(), 0u);
  QVERIFY(draft.creatable());
  // "Never" with "No limit" makes no limited link.
  draft.setExpiry(6);
  // Zero seconds means no end, just as zero uses means no limit. A draft with both at zero limits
  // nothing, so it can't be created.
  QCOMPARE(draft.seconds(), 0u);
  QVERIFY(!draft.creatable());
  // One limit is enough: the link still never ends, but it lets in a single person.
  draft.setUses(1);
  QCOMPARE(draft.maxUses(), 1u);
  QVERIFY(draft.creatable());
  // An index outside the choices changes nothing.
  draft.setUses(6);
  // The six use choices have the indexes 0 to 5, so 6 is one past the end and the earlier choice
  // of one person stays.
  QCOMPARE(draft.maxUses(), 1u);
}

void SpaceTest::joinCodeFromTypedText_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("code");
  QTest::newRow("a code") << "k7mp2qzd"
                          << "k7mp2qzd";
  // Blanks and line breaks picked up when copying are cut from both ends.
  QTest::newRow("spaces around") << "  k7mp2qzd \n"
                                 << "k7mp2qzd";
  QTest::newRow("a join link") << "https://chat.example.com/invite/k7mp2qzd"
                               << "k7mp2qzd";
  // Host, port and the closing slash don't matter, and the code keeps its letter case.
  QTest::newRow("a join link with a port and a slash") << "http://127.0.0.1:8090/invite/Ab12Cd/"
                                                       << "Ab12Cd";
  QTest::newRow("the app's own link") << "veyra://invite/k7mp2qzd"
                                      << "k7mp2qzd";
  // With no code to take out, the text is kept whole and not emptied, so what was typed can still
  // be sent and refused.
  QTest::newRow("a link without a code stays as typed") << "https://chat.example.com/invite/"
                                                        << "https://chat.example.com/invite/";
  // The path looks right, but the scheme isn't one the rule knows, so "abc" is not taken for a
  // code.
  QTest::newRow("another scheme stays as typed") << "ftp://x/invite/abc"
                                                 << "ftp://x/invite/abc";
  // Blanks alone give an empty code, which is the one case here with nothing to join by.
  QTest::newRow("blank") << "   "
                         << "";
}

void SpaceTest::joinCodeFromTypedText() {
  QFETCH(QString, typed);
  QFETCH(QString, code);
  QCOMPARE(space::joinCodeFrom(typed), code);
}

void SpaceTest::deleteNeedsTheExactName_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("allowed");
  QTest::newRow("exact") << "Book Club" << true;
  QTest::newRow("spaces around") << "  Book Club  " << true;
  // Letter case has to match, because typing the name is the confirmation for a step that removes
  // the space.
  QTest::newRow("other letter case") << "book club" << false;
  QTest::newRow("part of it") << "Book" << false;
  QTest::newRow("empty") << "" << false;
}

void SpaceTest::deleteNeedsTheExactName() {
  QFETCH(QString, typed);
  QFETCH(bool, allowed);
  // The stored name has a leading blank here, so "Book Club" matches only because both sides are
  // trimmed before they are compared.
  QCOMPARE(space::deleteNameMatches(typed, QStringLiteral(" Book Club")), allowed);
}

void SpaceTest::memberRowsMarksAndRoleOrder() {
  // This order, Mods, Friends, VIP, is the one the chips have to follow. Friends belongs to
  // neither member and must not show up.
  const QList<UiRole> roles{role(10, QStringLiteral("Mods"), 0x3498DB),
                            role(11, QStringLiteral("Friends")), role(12, QStringLiteral("VIP"))};
  UiMember owner;
  owner.user = 1;
  owner.handle = QStringLiteral("alice");
  owner.isOwner = true;
  owner.bot = true;
  owner.timeoutUntilMs = 1000;  // long passed: still marked
  owner.roles = {12, 99, 10};   // 99: a role the server no longer has
  UiMember plain;
  plain.user = 2;
  plain.handle = QStringLiteral("bob");
  // The date format is passed in as a function. A plain number in its place makes the tip's text
  // exact, whatever the locale or time zone.
  const auto rows =
      spaceMemberRows({owner, plain}, roles, [](qint64 ms) { return QString::number(ms); });
  QCOMPARE(rows.size(), 2);
  QCOMPARE(rows[0].value("owner").toBool(), true);
  QCOMPARE(rows[0].value("bot").toBool(), true);
  QCOMPARE(rows[0].value("timedOut").toBool(), true);
  QCOMPARE(rows[0].value("timeoutTip").toString(), QStringLiteral("Timed out until 1000"));
  // The server's role order, not the member's.
  const QVariantList chips = rows[0].value("roles").toList();
  // Three role ids give two chips: 99 has no match in the role list and is left out without an
  // empty chip.
  QCOMPARE(chips.size(), 2);
  QCOMPARE(chips[0].toMap().value("name").toString(), QStringLiteral("Mods"));
  QCOMPARE(chips[0].toMap().value("color").toUInt(), 0x3498DBu);
  QCOMPARE(chips[1].toMap().value("name").toString(), QStringLiteral("VIP"));
  QCOMPARE(rows[1].value("owner").toBool(), false);
  QCOMPARE(rows[1].value("bot").toBool(), false);
  QCOMPARE(rows[1].value("timedOut").toBool(), false);
  // A member without roles still has the entry, as an empty list.
  QVERIFY(rows[1].value("roles").toList().isEmpty());
}

void SpaceTest::exploreCardsWhileJoining() {
  UiDirectoryEntry a;
  a.id = 1;
  a.name = QStringLiteral("alpha");
  a.members = 1;
  UiDirectoryEntry b;
  b.id = 2;
  b.members = 0;  // and no name
  UiDirectoryEntry c;
  c.id = 3;
  c.name = QStringLiteral("Mine");
  c.members = 12;
  c.joined = true;
  // No value for the second argument means that no join is under way, so every card can be used.
  auto cards = exploreCards({a, b, c}, std::nullopt);
  QCOMPARE(cards[0].value("members").toString(), QStringLiteral("1 member"));
  QCOMPARE(cards[1].value("members").toString(), QStringLiteral("0 members"));
  QCOMPARE(cards[0].value("initial").toString(), QStringLiteral("A"));
  // The entry has no name to take a letter from, so a question mark fills its place. The card
  // before it shows that a lower-case name gives a capital.
  QCOMPARE(cards[1].value("initial").toString(), QStringLiteral("?"));
  QCOMPARE(cards[0].value("action").toString(), QStringLiteral("join"));
  QCOMPARE(cards[2].value("action").toString(), QStringLiteral("open"));
  for (const auto& card : cards)
    QVERIFY(card.value("enabled").toBool());
  // While one joins, it reads "joining" and every other join waits.
  cards = exploreCards({a, b, c}, 1);
  QCOMPARE(cards[0].value("action").toString(), QStringLiteral("joining"));
  // Only the card whose id is being joined changes its word. The other keeps "join" but can't be
  // pressed, so two joins don't run at once.
  QCOMPARE(cards[1].value("action").toString(), QStringLiteral("join"));
  QVERIFY(!cards[0].value("enabled").toBool());
  QVERIFY(!cards[1].value("enabled").toBool());
  // Opening a space the user is already in starts no join, so that card needn't wait.
  QVERIFY(cards[2].value("enabled").toBool());
}

// ------------------------------------------------------- real sessions

void SpaceTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  // The server has to run before the users register, because they are given its address.
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = vel::app::test::registerUser(_dir, _url, QStringLiteral("sp_alice"));
  _bob = vel::app::test::registerUser(_dir, _url, QStringLiteral("sp_bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
  get(_alice->state->createServer(QStringLiteral("Reading Room")), 30'000);
  // Creating the space also selects it, so its id is taken from alice's current selection. The
  // tests that follow work on this one space.
  _space = *_alice->state->serverId();
  get(_bob->state->joinServer(get(_alice->core.createInvite(_space, false))), 30'000);
  // Joining leaves bob with the space selected, which his models in the later tests depend on.
  QCOMPARE(_bob->state->serverId(), std::optional<qint64>(_space));
}

void SpaceTest::invitesOfOwnerAndMember() {
  // The owner's limited link, and a member's own: each lists without the
  // join code; the member may delete only the one they made.
  const QString ownerLink = get(_alice->core.createLimitedInvite(_space, 5, 3600), 30'000);
  // A limit of 0 uses means none, so bob's link is bounded only by its one day. It is made after
  // alice's and so comes second in the lists below.
  const QString memberLink = get(_bob->core.createLimitedInvite(_space, 0, 86400), 30'000);

  InvitesModel owner;
  owner.setState(_alice->state.get());
  QVERIFY(owner.allowed());
  QVERIFY(owner.canReset());
  // The standing code and the limited links arrive separately, so both are awaited before either
  // is read.
  QVERIFY(waitUntil([&] { return !owner.codeValue().isNull() && owner.limitedLoaded(); }));
  // Kept from before the reset, to show later that a new code has replaced it.
  const QString code = owner.codeValue().toString();
  // A ws:// address makes no join link.
  QVERIFY(owner.linkValue().isNull());
  auto rows = rowsOf(*owner.limited());
  QCOMPARE(rows.size(), 2);
  // The owner may delete both links, bob's included, and the standing code must not turn up among
  // the limited ones.
  for (const auto& row : rows) {
    QVERIFY(row.value("code").toString() != code);
    QVERIFY(row.value("deletable").toBool());
  }
  QCOMPARE(rows[0].value("code").toString(), ownerLink);
  // Only the start is compared, since the time left depends on how long the test took to get here.
  QVERIFY(rows[0].value("limits").toString().startsWith(QStringLiteral("0 of 5 used · ends in ")));

  InvitesModel member;
  member.setState(_bob->state.get());
  QVERIFY(member.allowed());
  QVERIFY(!member.canReset());
  QVERIFY(waitUntil([&] { return member.limitedLoaded(); }));
  QCOMPARE(member.codeValue().toString(), code);
  rows = rowsOf(*member.limited());
  QCOMPARE(rows.size(), 2);
  // Alice's link comes first and is not bob's to delete; the second is his own.
  QCOMPARE(rows[0].value("deletable").toBool(), false);
  QCOMPARE(rows[1].value("deletable").toBool(), true);
  // Reset is not offered: asking for it sends nothing.
  member.reset();
  // A request would make the model busy at once, so not being busy right after the call shows that
  // none was sent.
  QVERIFY(!member.busy());

  // The owner's reset makes a new code; the old one no longer joins.
  owner.reset();
  QVERIFY(waitUntil([&] { return !owner.busy(); }));
  QVERIFY(owner.codeValue().toString() != code);
  // Bob is in the space already, but the code is checked all the same, so a replaced one gives him
  // the error and not a quiet success.
  QVERIFY(vel::app::test::failureOf<TrevinException>(_bob->core.joinInvite(code))
              .contains(QStringLiteral("isn't valid")));

  // A new limited link is listed and copied.
  QSignalSpy notices(&owner, &InvitesModel::notice);
  owner.create(1800, 1);
  // The notice and the new list are awaited together, as either may come first. The three links
  // are the two from the start and this one.
  QVERIFY(waitUntil([&] { return notices.count() == 1 && owner.limited()->count() == 3; }));
  QCOMPARE(notices[0][0].toString(), QStringLiteral("Invite link copied"));
  // Deleting the member's link lists two again.
  owner.remove(memberLink);
  QVERIFY(waitUntil([&] { return owner.limited()->count() == 2; }));
}

void SpaceTest::exploreDropsAnswersToOlderSearches() {
  get(_alice->core.setListing(_space, true, QStringLiteral("Quiet reading")), 30'000);
  ExploreModel explore;
  explore.setState(_bob->state.get());
  // Attached before the first search, so an answer to the older one could not be shown without
  // being counted.
  QSignalSpy shown(&explore, &ExploreModel::resultsChanged);
  // Both answers come, in order; only the later search's is shown.
  explore.search(QStringLiteral("nothing matches this"));
  // Sent without waiting for the first, so both searches are under way together and the model has
  // to tell their answers apart.
  explore.search(QStringLiteral("Reading"));
  QVERIFY(waitUntil([&] { return explore.loaded(); }));
  // Let the server answer anything still on its way.
  get(_bob->core.servers(), 30'000);
  QCoreApplication::processEvents();
  // The extra round trip above gave a late answer time to arrive. A count of 1 shows that the
  // older one was dropped without a trace in the list.
  QCOMPARE(shown.count(), 1);
  const auto cards = rowsOf(*explore.results());
  QCOMPARE(cards.size(), 1);
  QCOMPARE(cards[0].value("name").toString(), QStringLiteral("Reading Room"));
  QCOMPARE(cards[0].value("description").toString(), QStringLiteral("Quiet reading"));
  // Alice and bob. The number holds because carol joins only in the next test.
  QCOMPARE(cards[0].value("members").toString(), QStringLiteral("2 members"));
  // bob is in it already: it opens.
  QCOMPARE(cards[0].value("action").toString(), QStringLiteral("open"));
  get(_alice->core.setListing(_space, false, QString()), 30'000);
}

void SpaceTest::joinDialogKeepsARefusal() {
  // Carol lives in this test alone, because the refusal and the join need someone who isn't in the
  // space yet.
  auto carol = vel::app::test::registerUser(_dir, _url, QStringLiteral("sp_carol"));
  get(carol->state->start(), 30'000);
  JoinInviteModel join;
  join.setState(carol->state.get());
  QSignalSpy joined(&join, &JoinInviteModel::joined);
  join.setText(QStringLiteral("not-a-code"));
  // Being ready means there is some text to send, not that the code is good; only the server can
  // tell that.
  QVERIFY(join.ready());
  join.join();
  QVERIFY(waitUntil([&] { return !join.busy(); }));
  QCOMPARE(join.error(), QStringLiteral("That invite code isn't valid"));
  QCOMPARE(joined.count(), 0);
  // The refused text stays in the field, so a slip can be corrected without typing it all again.
  QCOMPARE(join.text(), QStringLiteral("not-a-code"));
  // Typing again clears the refusal; a pasted join link joins.
  const QString code = get(_alice->core.createInvite(_space, false), 30'000);
  // The host in the link is not carol's server. Only the code is used, and the join goes through
  // her own session.
  join.setText(QStringLiteral("https://chat.example.com/invite/") + code);
  // Checked before joining again: changing the text is enough to clear the old error.
  QVERIFY(join.error().isEmpty());
  join.join();
  QVERIFY(waitUntil([&] { return joined.count() == 1; }));
  QCOMPARE(carol->state->serverId(), std::optional<qint64>(_space));
  (void)get(carol->core.servers(), 30'000);
  get(carol->state->persist(), 30'000);
}

void SpaceTest::overviewActionsByPermission() {
  // A member changes nothing: nothing is offered, and nothing is sent.
  ServerOverviewModel member;
  member.setState(_bob->state.get());
  QVERIFY(!member.canManage());
  QVERIFY(!member.canDelete());
  member.saveName(QStringLiteral("Taken over"));
  // As with the reset of the invites, a request would show as busy straight away, so the call was
  // dropped within the model.
  QVERIFY(!member.busy());

  ServerOverviewModel owner;
  owner.setState(_alice->state.get());
  QVERIFY(owner.canManage());
  QVERIFY(owner.canDelete());
  QVERIFY(!owner.canRemoveIcon());
  QSignalSpy notices(&owner, &ServerOverviewModel::notice);
  QSignalSpy failures(&owner, &ServerOverviewModel::failed);
  owner.saveName(QStringLiteral("  Reading Nook "));
  // Busy is set before saveName() returns. The wait below depends on that, or it would end before
  // the answer came.
  QVERIFY(owner.busy());
  QVERIFY(waitUntil([&] { return !owner.busy(); }));
  QCOMPARE(owner.name(), QStringLiteral("Reading Nook"));

  // A cancelled pick sends nothing; a picture becomes the icon, which can
  // then be removed.
  std::optional<QString> picked;
  // The picker returns whatever picked holds at the time of the call. Empty, it acts as a
  // cancelled dialog; once it is given a path below, the same picker delivers a file.
  owner.setImagePicker([&picked] { return QtFuture::makeReadyFuture(picked); });
  owner.uploadIcon();
  QVERIFY(waitUntil([&] { return !owner.busy(); }));
  QVERIFY(owner.icon().isEmpty());
  // Twice as wide as it is high, so the upload has to cope with a picture that isn't square. It is
  // filled because a new QImage starts with undefined pixels.
  QImage square(40, 20, QImage::Format_RGB32);
  square.fill(Qt::darkCyan);
  picked = _dir.filePath(QStringLiteral("icon.png"));
  QVERIFY(square.save(*picked));
  owner.uploadIcon();
  QVERIFY(waitUntil([&] { return !owner.busy(); }));
  // The icon is now a reference beginning with "media:", not the path of the local file.
  QVERIFY(owner.icon().startsWith(QStringLiteral("media:")));
  QVERIFY(owner.canRemoveIcon());
  owner.removeIcon();
  QVERIFY(waitUntil([&] { return !owner.busy(); }));
  QVERIFY(owner.icon().isEmpty());

  // Unlisted, the description is still stored, trimmed.
  owner.saveListing(false, QStringLiteral("  Quiet shelves "));
  // The count starts at the rename, so exactly one notice here also shows that renaming and
  // changing the icon gave none.
  QVERIFY(waitUntil([&] { return notices.count() == 1; }));
  QCOMPARE(notices[0][0].toString(), QStringLiteral("Not listed"));
  QVERIFY(!owner.listed());
  QCOMPARE(owner.description(), QStringLiteral("Quiet shelves"));
  // Covers everything the owner has done so far, the cancelled pick included: cancelling is not a
  // failure.
  QCOMPARE(failures.count(), 0);

  // The name must be typed exactly; then the space goes and Home shows.
  QVERIFY(!owner.deleteAllowed(QStringLiteral("reading nook")));
  QVERIFY(owner.deleteAllowed(QStringLiteral(" Reading Nook  ")));
  QSignalSpy deleted(&owner, &ServerOverviewModel::deleted);
  // deleteServer() compares the name itself and doesn't rely on the caller having asked
  // deleteAllowed(). The wrong letter case is dropped without blocking the correct call right
  // after it.
  owner.deleteServer(QStringLiteral("reading nook"));
  owner.deleteServer(QStringLiteral("Reading Nook"));
  QVERIFY(waitUntil([&] { return deleted.count() == 1; }));
  QVERIFY(!_alice->state->serverById(_space));
  QVERIFY(_alice->state->homeOpen());
  // With the space gone there is nothing left to act on, so the model withdraws the offer by
  // itself.
  QVERIFY(!owner.canDelete());
}

void SpaceTest::cleanupTestCase() {
  // The round trip lets the server answer what is still on its way, and persist() finishes saving
  // before the sessions are destroyed below.
  for (User* user : {_alice.get(), _bob.get()}) {
    (void)get(user->core.servers(), 30'000);
    get(user->state->persist(), 30'000);
  }
  QCoreApplication::processEvents();
  // The users go before the server, so each session closes while the other end still exists.
  _alice.reset();
  _bob.reset();
  _server.reset();
}

QTEST_MAIN(SpaceTest)
#include "space_test.moc"
