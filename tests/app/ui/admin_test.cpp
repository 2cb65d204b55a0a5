// The site admin panel: the number, size, duration and date formats, the
// hourly bars, node rows and the people and servers cards as tables; then,
// on real sessions against an in-process development server with one site
// administrator: the refusal everyone else gets, finding a person by
// typing and banning them (their next sign-in shows the banned page),
// paging past 50, late search answers dropped, and the chart following
// the traffic made here.
#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "app/bindings/api.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/admin/admin_models.hpp"
#include "app/ui/admin/admin_rules.hpp"
#include "app/ui/components/icon_glyph.hpp"
#include "app/ui/root/root_controller.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// Qt reads the date and time in the machine's own time zone. Expected texts such as "9:00" and "5
// Mar 2025" therefore hold wherever the test runs, as long as the code under test formats in local
// time too. The default of noon keeps a plain date well away from either midnight.
qint64 localMs(int y, int m, int d, int h = 12, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// Signups default to 0, the case in which the bar's tip leaves out its "joined" part.
UiAdminHour hour(qint64 at, qint64 channel, qint64 dms, qint64 signups = 0) {
  UiAdminHour h;
  h.atMs = at;
  h.channelMessages = channel;
  h.dms = dms;
  h.signups = signups;
  return h;
}

// Everything but the last-seen age and the draining flag is fixed, and the texts in nodeRows_data
// repeat these values: 3,900 s of running is "up 1h 5m". A change here must be made there too.
UiAdminNode node(qint64 lastSeen, bool draining) {
  UiAdminNode n;
  n.id = QStringLiteral("eu-1");
  n.version = QStringLiteral("2.4.1");
  n.connections = 12;
  n.onlineUsers = 9;
  n.draining = draining;
  n.lastSeenSecs = lastSeen;
  n.upSecs = 3'900;
  return n;
}

// The defaults show up in the expected cards: "joined 5 Mar 2025" and "2 servers". No ban,
// storage, bot flag or link is set, so a case adds just what it is about.
UiAdminUser person(qint64 id, const QString& handle, const QString& name = QString()) {
  UiAdminUser u;
  u.id = id;
  u.handle = handle;
  u.name = name;
  u.createdMs = localMs(2025, 3, 5);
  u.servers = 2;
  return u;
}

// Signups are left out, so the sum is the same figure the chart's header gives as "messages".
qint64 messagesIn(const UiAdminOverview& o) {
  qint64 n = 0;
  for (const UiAdminHour& h : o.hours)
    n += h.channelMessages + h.dms;
  return n;
}

}  // namespace

// Qt Test calls initTestCase before the first test and cleanupTestCase after the last, wherever
// they are declared, so even the pure rules run with the server up. The tests themselves run in
// declaration order, and that order matters: chartFollowsTraffic makes the server named "Traffic"
// that serversSearch looks for. Each slot ending in _data fills the table for the test of the same
// name.
class AdminTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Pure rules.
  void formatCount_data();
  void formatCount();
  void formatBytes_data();
  void formatBytes();
  void duration_data();
  void duration();
  void date_data();
  void date();
  void chartBuckets();
  void nodeRows_data();
  void nodeRows();
  void figureCards();
  void personCards();
  void serverCards();

  // On real sessions.
  void initTestCase();
  void everyoneElseIsRefused();
  void findByTypingBanAndTheBannedPage();
  void pagingPast50();
  void lateSearchAnswersAreDropped();
  void chartFollowsTraffic();
  void serversSearch();
  void cleanupTestCase();

 private:
  // Declared first and so destroyed last: the folder outlives the server and the users registered
  // in it, even when cleanup stops early.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  // The one administrator, because its handle is in the server's site_admins list. _bob is the
  // ordinary account that gets refused and makes the traffic.
  std::unique_ptr<User> _root;
  std::unique_ptr<User> _bob;
};

// ------------------------------------------------------------------ rules

void AdminTest::formatCount_data() {
  // A value streamed into a row must have exactly its column's type, hence the qint64 around each
  // literal; a plain int would stop the test run.
  QTest::addColumn<qint64>("n");
  QTest::addColumn<QString>("text");
  QTest::newRow("0") << qint64(0) << "0";
  QTest::newRow("9,999 in full") << qint64(9'999) << "9999";
  QTest::newRow("10,000") << qint64(10'000) << "10.0k";
  QTest::newRow("12,345") << qint64(12'345) << "12.3k";
  // The number of decimals is chosen from the value before rounding. 99,999 is below 100,000 and
  // keeps one decimal, so 99.999 becomes "100.0k", while 100,000 itself has none.
  QTest::newRow("99,999 rounds up") << qint64(99'999) << "100.0k";
  QTest::newRow("100,000 without decimal") << qint64(100'000) << "100k";
  // The unit is chosen before rounding as well: 999.999 thousand rounds to "1000k" and does not
  // move up to "1.0M".
  QTest::newRow("999,999") << qint64(999'999) << "1000k";
  QTest::newRow("1,000,000") << qint64(1'000'000) << "1.0M";
  QTest::newRow("2,500,000") << qint64(2'500'000) << "2.5M";
}

// Runs once for each row of formatCount_data. QFETCH finds a column by the variable's name, so
// names and types here must match the addColumn calls; the other table tests work the same way.
void AdminTest::formatCount() {
  QFETCH(qint64, n);
  QFETCH(QString, text);
  QCOMPARE(admin::formatCount(n), text);
}

void AdminTest::formatBytes_data() {
  QTest::addColumn<qint64>("n");
  QTest::addColumn<QString>("text");
  QTest::newRow("0") << qint64(0) << "0 B";
  QTest::newRow("1,023") << qint64(1'023) << "1023 B";
  QTest::newRow("1,024") << qint64(1'024) << "1.0 KB";
  QTest::newRow("1,536") << qint64(1'536) << "1.5 KB";
  // The decimal goes at ten units: 10,240 / 1,024 is exactly 10, where 1,536 still reads 1.5.
  QTest::newRow("10,240 without decimal") << qint64(10'240) << "10 KB";
  // One byte short of a megabyte is 1,023.999 KB, which rounds to 1024 but stays in the smaller
  // unit.
  QTest::newRow("just under 1 MB") << qint64(1'048'575) << "1024 KB";
  QTest::newRow("1,048,576") << qint64(1'048'576) << "1.0 MB";
  // The brackets keep the shift apart from the << that streams values into the row; without them
  // 30 would be taken as a further cell.
  QTest::newRow("1 GB") << (qint64(1) << 30) << "1.0 GB";
  QTest::newRow("1 TB") << (qint64(1) << 40) << "1.0 TB";
  // TB is the largest unit, so the number grows instead: 2^51 / 2^40 = 2^11 = 2,048.
  QTest::newRow("2^51 stays in TB") << (qint64(1) << 51) << "2048 TB";
}

void AdminTest::formatBytes() {
  QFETCH(qint64, n);
  QFETCH(QString, text);
  QCOMPARE(admin::formatBytes(n), text);
}

void AdminTest::duration_data() {
  QTest::addColumn<qint64>("s");
  QTest::addColumn<QString>("text");
  QTest::newRow("0") << qint64(0) << "0s";
  QTest::newRow("59") << qint64(59) << "59s";
  QTest::newRow("60") << qint64(60) << "1m";
  // The rest is cut off, not rounded: 3,599 s is 59 minutes and 59 seconds, shown as "59m".
  QTest::newRow("3,599") << qint64(3'599) << "59m";
  // From an hour up there are two units, and the second is shown even when it is zero.
  QTest::newRow("3,600") << qint64(3'600) << "1h 0m";
  QTest::newRow("3,900") << qint64(3'900) << "1h 5m";
  QTest::newRow("86,399") << qint64(86'399) << "23h 59m";
  QTest::newRow("86,400") << qint64(86'400) << "1d 0h";
  // 183,600 = 2 × 86,400 + 10,800, and 10,800 s is 3 hours.
  QTest::newRow("183,600") << qint64(183'600) << "2d 3h";
}

void AdminTest::duration() {
  QFETCH(qint64, s);
  QFETCH(QString, text);
  QCOMPARE(admin::duration(s), text);
}

void AdminTest::date_data() {
  QTest::addColumn<qint64>("ms");
  QTest::addColumn<QString>("text");
  QTest::newRow("no leading zero") << localMs(2025, 3, 5) << "5 Mar 2025";
  // The two ends of a year catch a date taken in another time zone: a shift of an hour or more one
  // way or the other would give the neighbouring day and year.
  QTest::newRow("first minute of the year") << localMs(2025, 1, 1, 0, 0) << "1 Jan 2025";
  QTest::newRow("last minute of the year") << localMs(2024, 12, 31, 23, 59) << "31 Dec 2024";
  QTest::newRow("leap day") << localMs(2024, 2, 29) << "29 Feb 2024";
}

void AdminTest::date() {
  QFETCH(qint64, ms);
  QFETCH(QString, text);
  QCOMPARE(admin::date(ms), text);
}

// Bar heights are checked exactly. A part is its count divided by the busiest hour's channel and
// direct messages together, times 130 px, and the channel part never goes below its 2 px stub.
void AdminTest::chartBuckets() {
  const qint64 nine = localMs(2025, 3, 5, 9);
  const qint64 h = 3'600'000;

  // All zero: the peak is 1 and every bar is the 2 px channel stub.
  const admin::Chart quiet = admin::chart({hour(nine, 0, 0), hour(nine + h, 0, 0)});
  QCOMPARE(quiet.header, QStringLiteral("0 messages · 0 new people"));
  QCOMPARE(quiet.firstHour, QStringLiteral("9:00"));
  QCOMPARE(quiet.bars.size(), 2);
  for (const admin::ChartBar& b : quiet.bars) {
    QCOMPARE(b.channel, admin::kChannelMin);
    QCOMPARE(b.direct, 0.0);
  }

  // The busiest hour stands 130 px; one of direct messages only 132 px.
  const admin::Chart busy =
      admin::chart({hour(nine, 30, 10, 2), hour(nine + h, 0, 40), hour(nine + 2 * h, 10, 0, 1)});
  // The header adds up all hours: 30 + 10 + 40 + 10 = 90 messages and 2 + 1 = 3 signups.
  QCOMPARE(busy.header, QStringLiteral("90 messages · 3 new people"));
  QCOMPARE(busy.bars[0].channel + busy.bars[0].direct, 130.0);
  // The peak is 40 messages, so 30 / 40 × 130 = 97.5 px, and the 10 direct ones make up the other
  // 32.5.
  QCOMPARE(busy.bars[0].channel, 97.5);
  // No channel messages still leaves the stub, and it is added on top of the full 130 px of direct
  // messages, not taken out of them.
  QCOMPARE(busy.bars[1].channel, 2.0);
  QCOMPARE(busy.bars[1].direct, 130.0);
  QCOMPARE(busy.bars[2].channel, 32.5);
  QCOMPARE(busy.bars[2].direct, 0.0);
  QCOMPARE(busy.bars[0].tip, QStringLiteral("9:00 — 30 in channels, 10 DMs, 2 joined"));
  QCOMPARE(busy.bars[1].tip, QStringLiteral("10:00 — 0 in channels, 40 DMs"));
  QCOMPARE(busy.bars[2].tip, QStringLiteral("11:00 — 10 in channels, 0 DMs, 1 joined"));

  // Midnight is 0, without a leading zero.
  QCOMPARE(admin::chart({hour(localMs(2025, 3, 5, 0), 1, 0)}).firstHour, QStringLiteral("0:00"));
  // No hours at all gives no bars, so an empty answer has to get by without a first or last hour
  // to read.
  QVERIFY(admin::chart({}).bars.isEmpty());
}

void AdminTest::nodeRows_data() {
  // The limit is tested from both sides: 30 s of silence still counts as heard from, 31 s does
  // not.
  QTest::addColumn<qint64>("lastSeen");
  QTest::addColumn<bool>("draining");
  QTest::addColumn<QString>("dot");
  QTest::addColumn<QString>("subtitle");
  const QString base = QStringLiteral("v2.4.1 · 9 online · 12 connections · up 1h 5m");
  QTest::newRow("30 s ago: still heard") << qint64(30) << false << "green" << base;
  QTest::newRow("31 s ago: silent")
      << qint64(31) << false << "red" << base + QStringLiteral(" · not heard from for 31s");
  QTest::newRow("draining") << qint64(0) << true << "amber" << base + QStringLiteral(" · draining");
  // Silence outranks draining for the dot, which turns red and not amber, while the subtitle names
  // both, draining first.
  QTest::newRow("draining and silent")
      << qint64(120) << true << "red"
      << base + QStringLiteral(" · draining · not heard from for 2m");
}

void AdminTest::nodeRows() {
  QFETCH(qint64, lastSeen);
  QFETCH(bool, draining);
  QFETCH(QString, dot);
  QFETCH(QString, subtitle);
  const QVariantMap row = admin::nodeRow(node(lastSeen, draining));
  QCOMPARE(row.value("title").toString(), QStringLiteral("eu-1"));
  QCOMPARE(row.value("dot").toString(), dot);
  QCOMPARE(row.value("subtitle").toString(), subtitle);
}

void AdminTest::figureCards() {
  UiAdminOverview o;
  o.users = 12'345;
  o.newUsersWeek = 12'345;
  o.channelMessages = 10'000;
  o.dmMessages = 500;
  o.banned = 12'345;
  // The cards are built afresh from `o` on each call, and `o` is captured by reference, so a later
  // change such as voiceNow = 1 shows in the next lookup.
  auto card = [&](const QString& key) {
    for (const QVariantMap& c : admin::overviewCards(o))
      if (c.value("key").toString() == key)
        return c;
    return QVariantMap();
  };
  QCOMPARE(admin::overviewCards(o).size(), 7);
  QCOMPARE(card("online").value("sub").toString(), QStringLiteral("nobody in voice"));
  o.voiceNow = 1;
  QCOMPARE(card("online").value("sub").toString(), QStringLiteral("1 in voice"));
  // Shortened figures, but the week's newcomers and the banned in full.
  QCOMPARE(card("people").value("value").toString(), QStringLiteral("12.3k"));
  QCOMPARE(card("people").value("sub").toString(), QStringLiteral("+12345 this week"));
  QCOMPARE(card("banned").value("value").toString(), QStringLiteral("12345"));
  // Channel and direct messages are added before shortening: 10,000 + 500 = 10,500, or "10.5k".
  QCOMPARE(card("messages").value("value").toString(), QStringLiteral("10.5k"));
  QCOMPARE(card("messages").value("sub").toString(), QStringLiteral("10.0k in channels · 500 DMs"));
  QCOMPARE(card("servers").value("sub").toString(), QString());
  // The rows hold whole cards: one at least, four in 1000 px.
  QCOMPARE(admin::cardRowWidth(100), 200.0);
  QCOMPARE(admin::cardRowWidth(411), 200.0);
  // A card is 200 px with 12 px between cards. Two need 200 + 12 + 200 = 412, so 411 holds one;
  // four need 4 × 200 + 3 × 12 = 836, and a fifth would need 1,048. Even 100 px gets one full
  // card.
  QCOMPARE(admin::cardRowWidth(412), 412.0);
  QCOMPARE(admin::cardRowWidth(1000), 836.0);
  // The column lines up with two or more cards a row, else takes it all.
  QCOMPARE(admin::columnWidth(372), 372.0);
  // 500 px holds two cards, so the column narrows to their 412. At 372 just one would fit, and the
  // column keeps the whole width.
  QCOMPARE(admin::columnWidth(500), 412.0);
  QCOMPARE(admin::columnWidth(1000), 836.0);
  // Every card's icon is one the app draws (the online card has its dot).
  for (const QVariantMap& c : admin::overviewCards(o)) {
    const QString icon = c.value("icon").toString();
    // An icon name the app has no drawing for gives an empty list of parts; the message then names
    // it.
    QVERIFY2(icon == QStringLiteral("dot") || !IconGlyph::parts(icon).empty(), qPrintable(icon));
  }
}

// The second argument of personCard is the viewer's own id. It is 1 throughout, so the accounts 7,
// 8 and 9 are other people and the last case, account 1, is the viewer.
void AdminTest::personCards() {
  // A test account with one server, files and a name.
  UiAdminUser plain = person(7, QStringLiteral("ann"), QStringLiteral("Ann"));
  plain.servers = 1;
  plain.storageBytes = 1'536;
  QVariantMap c = admin::personCard(plain, 1);
  QCOMPARE(c.value("title").toString(), QStringLiteral("Ann"));
  QCOMPARE(c.value("subtitle").toString(),
           QStringLiteral("joined 5 Mar 2025 · 1 server · 1.5 KB of files · test account"));
  QCOMPARE(c.value("action").toString(), QStringLiteral("ban"));

  // Banned with an empty reason: the badge and "Unban", no "Banned:" line.
  UiAdminUser banned = person(8, QStringLiteral("bo"));
  banned.ovLinked = true;
  // Having a reason at all marks the account as banned, even an empty one. Testing the text for
  // emptiness instead would show this person as not banned.
  banned.banned = QString();
  c = admin::personCard(banned, 1);
  QCOMPARE(c.value("title").toString(), QStringLiteral("bo"));
  QVERIFY(c.value("banned").toBool());
  QCOMPARE(c.value("action").toString(), QStringLiteral("unban"));
  QCOMPARE(c.value("subtitle").toString(), QStringLiteral("joined 5 Mar 2025 · 2 servers"));
  banned.banned = QStringLiteral("spam");
  QCOMPARE(admin::personCard(banned, 1).value("subtitle").toString(),
           QStringLiteral("joined 5 Mar 2025 · 2 servers\nBanned: spam"));

  // A bot is never a test account and has no button; nor has one's own row.
  UiAdminUser bot = person(9, QStringLiteral("helper"));
  // ovLinked stays unset here, which on a person's card gives "test account"; the bot flag alone
  // must suppress it.
  bot.bot = true;
  c = admin::personCard(bot, 1);
  QVERIFY(!c.value("subtitle").toString().contains(QStringLiteral("test account")));
  QCOMPARE(c.value("action").toString(), QString());
  QCOMPARE(admin::personCard(person(1, QStringLiteral("me")), 1).value("action").toString(),
           QString());
}

void AdminTest::serverCards() {
  UiAdminServer s;
  s.id = 4;
  s.name = QStringLiteral("cafe");
  s.owner = QStringLiteral("ann");
  s.members = 1;
  s.channels = 1;
  s.createdMs = localMs(2025, 3, 5);
  QVariantMap c = admin::serverCard(s);
  QCOMPARE(c.value("initial").toString(), QStringLiteral("C"));
  QCOMPARE(c.value("subtitle").toString(),
           QStringLiteral("1 member · 1 channels · owner @ann · made 5 Mar 2025"));
  s.members = 3;
  // Without a name there is no letter to take, so the initial falls back to "?".
  s.name.clear();
  c = admin::serverCard(s);
  QCOMPARE(c.value("initial").toString(), QStringLiteral("?"));
  QVERIFY(c.value("subtitle").toString().startsWith(QStringLiteral("3 members · ")));
}

// ------------------------------------------------------- real sessions

void AdminTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  vel::devserver::ServerOptions options;
  // The list has to be filled before the server is built from the options, and it must hold the
  // very handle registered for _root below.
  options.site_admins = {"ad_root"};
  _server = std::make_unique<vel::devserver::TestServer>(options);
  _url = QString::fromStdString(_server->ws_url());
  _root = vel::app::test::registerUser(_dir, _url, QStringLiteral("ad_root"));
  _bob = vel::app::test::registerUser(_dir, _url, QStringLiteral("ad_bob"));
  get(_root->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
  // Whether the account is an administrator may be known only some time after start() has
  // finished, so it is waited for.
  QVERIFY(waitUntil([&] { return _root->state->isAdmin(); }));
  // 53 accounts to page through.
  for (int i = 0; i < 53; ++i)
    (void)get(
        MessengerApp::register_(_url, QStringLiteral("pg_%1").arg(i, 2, 10, QLatin1Char('0'))),
        30'000);
}

void AdminTest::everyoneElseIsRefused() {
  // bob is offered no panel, and a panel opened anyway shows the refusal.
  QVERIFY(!_bob->state->isAdmin());
  // The models take any state and do not stop a non-administrator themselves: the request goes out
  // and the server's refusal comes back as the error text.
  AdminOverviewModel overview;
  overview.setState(_bob->state.get());
  overview.setActive(true);
  // A refusal counts as an answer but does not make the model loaded, so the wait is on the count.
  QVERIFY(waitUntil([&] { return overview.answers() == 1; }));
  QVERIFY(!overview.loaded());
  QCOMPARE(overview.error(), QStringLiteral("server: you aren't a site administrator"));

  AdminPeopleModel people;
  people.setState(_bob->state.get());
  people.setActive(true);
  QVERIFY(waitUntil([&] { return !people.loading(); }));
  QCOMPARE(people.error(), QStringLiteral("server: you aren't a site administrator"));
  QCOMPARE(people.tail(), QStringLiteral("none"));

  AdminServersModel servers;
  servers.setState(_bob->state.get());
  servers.setActive(true);
  QVERIFY(waitUntil([&] { return !servers.error().isEmpty(); }));
  QVERIFY(!servers.loaded());
}

void AdminTest::findByTypingBanAndTheBannedPage() {
  std::unique_ptr<User> vic = vel::app::test::registerUser(_dir, _url, QStringLiteral("ad_vic"));
  get(vic->state->start(), 30'000);

  AdminPeopleModel people;
  people.setState(_root->state.get());
  people.setActive(true);
  QVERIFY(waitUntil([&] { return !people.loading(); }));
  // Activating the list has already asked for one load, so the searches are counted from here.
  const int before = people.loadsAsked();
  // Typing quickly: one search, 350 ms after the last change, for the text
  // as it ends.
  for (const QString& typed :
       {QStringLiteral("a"), QStringLiteral("ad_v"), QStringLiteral("ad_vi")}) {
    // Each change restarts the delay. The pauses of 200 ms are each shorter than 350, so nothing
    // is asked although 600 ms pass in all; after the loop, 200 + 149 = 349 ms is still too early
    // and one more is enough.
    people.setQuery(typed);
    _root->clock->advance(200);
  }
  QCOMPARE(people.loadsAsked(), before);
  _root->clock->advance(149);
  QCOMPARE(people.loadsAsked(), before);
  _root->clock->advance(1);
  QCOMPARE(people.loadsAsked(), before + 1);
  QVERIFY(waitUntil([&] { return !people.loading(); }));
  QCOMPARE(people.rows()->count(), 1);
  const QVariantMap row = people.rows()->get(0);
  QCOMPARE(row.value("handle").toString(), QStringLiteral("ad_vic"));
  QCOMPARE(row.value("action").toString(), QStringLiteral("ban"));

  // The ban: told, reloaded with the badge and the reason.
  QSignalSpy notices(&people, &AdminPeopleModel::notice);
  // The spaces around the reason are there to be trimmed: the subtitle below must end in exactly
  // "spamming".
  people.ban(vic->core.userId(), QStringLiteral("ad_vic"), QStringLiteral("  spamming  "));
  // The notice alone is not enough, since the list is reloaded after a ban. The row is looked at
  // only once no load is running.
  QVERIFY(waitUntil([&] {
    return notices.count() == 1 && !people.loading() &&
           people.rows()->get(0).value("banned").toBool();
  }));
  QCOMPARE(notices[0][0].toString(), QStringLiteral("Banned @ad_vic"));
  QCOMPARE(people.rows()->get(0).value("action").toString(), QStringLiteral("unban"));
  QVERIFY(people.rows()
              ->get(0)
              .value("subtitle")
              .toString()
              .endsWith(QStringLiteral("\nBanned: spamming")));

  // Their next sign-in, from the saved session, ends on the page of a
  // banned account with the reason.
  get(vic->state->persist(), 30'000);
  get(vic->store->saving(), 30'000);
  // The restore below starts from what is stored, so the key has to be in the storage, as Base64
  // text, next to the session just saved.
  vic->storage->write(QStringLiteral("messenger_storage_key"),
                      QString::fromLatin1(vic->key.toBase64()));
  // The first session ends before a second one is opened on the same store, and only after its
  // saves are done.
  vic->state->dispose();
  // The services hold a pointer to vic's settings. vic is declared earlier in this function and so
  // is destroyed after the services and the controller.
  RootServices services(vic->store, &vic->settings);
  RootController root;
  root.setServices(&services);
  root.restore();
  vel::app::test::waitFor(root.restoring(), 30'000);
  QCOMPARE(root.page(), QStringLiteral("failed"));
  QCOMPARE(root.failureTitle(), QStringLiteral("Account banned"));
  QVERIFY(root.message().contains(QStringLiteral("This account has been banned: spamming")));

  // Unbanned: told, and the row offers "Ban" again.
  people.unban(vic->core.userId(), QStringLiteral("ad_vic"));
  // The spy still holds the notice of the ban, so the one for the unban is the second.
  QVERIFY(waitUntil([&] {
    return notices.count() == 2 && !people.loading() &&
           !people.rows()->get(0).value("banned").toBool();
  }));
  QCOMPARE(notices[1][0].toString(), QStringLiteral("Unbanned @ad_vic"));
  get(vic->store->saving(), 30'000);
  // Events still queued are delivered while the models and vic exist, before the end of the
  // function destroys them.
  QCoreApplication::processEvents();
}

// initTestCase made pg_00 to pg_52. The two-digit padding makes the order by handle the same as
// the order by number, so row 49 must be pg_49.
void AdminTest::pagingPast50() {
  AdminPeopleModel people;
  people.setState(_root->state.get());
  people.setQuery(QStringLiteral(" pg_ "));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  // The list was never activated, so the search is the one load asked for; its query is trimmed to
  // "pg_".
  QVERIFY(waitUntil([&] { return people.loadsAsked() == 1 && !people.loading(); }));
  QCOMPARE(people.rows()->count(), 50);
  QVERIFY(people.more());
  QCOMPARE(people.tail(), QStringLiteral("more"));
  // Passing true appends the next page to the rows already there: 50 + 3 = 53.
  people.load(true);
  QVERIFY(waitUntil([&] { return !people.loading(); }));
  QCOMPARE(people.rows()->count(), 53);
  QVERIFY(!people.more());
  QCOMPARE(people.tail(), QStringLiteral("end"));
  // Each account once, in order.
  QCOMPARE(people.rows()->get(49).value("handle").toString(), QStringLiteral("pg_49"));
  // Rows 49 and 50 lie on either side of the page boundary, where a wrong offset would repeat or
  // skip an account.
  QCOMPARE(people.rows()->get(50).value("handle").toString(), QStringLiteral("pg_50"));

  // Nobody found.
  people.setQuery(QStringLiteral("no such person"));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  // The third load: the first search, the second page, and this search.
  QVERIFY(waitUntil([&] { return people.loadsAsked() == 3 && !people.loading(); }));
  QCOMPARE(people.tail(), QStringLiteral("none"));
}

void AdminTest::lateSearchAnswersAreDropped() {
  // An appended page and a search are both asked before either answers;
  // only the search's answer is shown, the page's never reaches the list.
  AdminPeopleModel people;
  people.setState(_root->state.get());
  people.setQuery(QStringLiteral("pg_"));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  QVERIFY(waitUntil([&] { return people.loadsAsked() == 1 && !people.loading(); }));
  QCOMPARE(people.rows()->count(), 50);
  // Set up after the first 50 rows are in, so that it sees just what happens from here on.
  QSignalSpy inserted(people.rows(), &QAbstractItemModel::rowsInserted);
  // From here to the check for three loads the event loop does not run, so neither answer can be
  // handled before both requests are out.
  people.load(true);
  people.setQuery(QStringLiteral("pg_07"));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  QCOMPARE(people.loadsAsked(), 3);
  QVERIFY(waitUntil([&] { return !people.loading(); }));
  // Let the server answer anything still on its way.
  (void)get(_root->core.adminUsers(QString(), 0), 30'000);
  QCoreApplication::processEvents();
  // Appending a page would insert rows. The search's answer replaces the list without that signal,
  // so a single insertion here means the late page got in.
  QCOMPARE(inserted.count(), 0);
  QCOMPARE(people.rows()->count(), 1);
  QCOMPARE(people.rows()->get(0).value("handle").toString(), QStringLiteral("pg_07"));
}

void AdminTest::chartFollowsTraffic() {
  AdminOverviewModel overview;
  overview.setState(_root->state.get());
  overview.setActive(true);
  QVERIFY(waitUntil([&] { return overview.loaded(); }));
  // A copy, because the next refresh replaces the model's overview and the figures are compared
  // before and after.
  const UiAdminOverview first = *overview.overview();
  QCOMPARE(first.hours.size(), 24);
  QCOMPARE(overview.bars().size(), 24);
  QCOMPARE(first.nodes.size(), 1);
  QVERIFY(overview.hasNodes());

  // bob talks in his own space and to root.
  get(_bob->state->createServer(QStringLiteral("Traffic")), 30'000);
  // Creating the server also opens one of its channels, which is where the messages go.
  const qint64 channel = *_bob->state->channelId();
  for (int i = 0; i < 3; ++i)
    get(_bob->core.sendChannel(channel, QStringLiteral("busy %1").arg(i)), 30'000);
  get(_bob->core.sendDm(_root->core.userId(), QStringLiteral("psst")), 30'000);
  get(_bob->core.sendDm(_root->core.userId(), QStringLiteral("again")), 30'000);

  // The next refresh, 20 seconds on, shows them.
  const int answered = overview.answers();
  // The clock is moved by hand, so the refresh comes at once instead of after 20 real seconds. The
  // count of answers was taken just before, so the wait cannot end on an older one.
  _root->clock->advance(AdminOverviewModel::kRefreshMs);
  QVERIFY(waitUntil([&] { return overview.answers() > answered; }));
  const UiAdminOverview after = *overview.overview();
  // Differences are compared, not totals, so whatever the server counted before does not matter.
  QCOMPARE(after.channelMessages - first.channelMessages, qint64(3));
  QCOMPARE(after.dmMessages - first.dmMessages, qint64(2));
  QCOMPARE(messagesIn(after) - messagesIn(first), qint64(5));
  QCOMPARE(after.servers - first.servers, qint64(1));
  // The present hour, the last bar, holds them.
  const UiAdminHour& now = after.hours.last();
  // Lower bounds, since the same hour may also hold messages sent before this test.
  QVERIFY(now.channelMessages >= 3);
  QVERIFY(now.dms >= 2);
  const QVariantMap last = overview.bars().last().toMap();
  // An hour without channel messages has exactly the stub's height, so the bar must be taller than
  // that to show any.
  QVERIFY(last.value("channel").toDouble() > admin::kChannelMin);
  QVERIFY(last.value("direct").toDouble() > 0);
  QVERIFY(overview.chartHeader().startsWith(QString::number(messagesIn(after)) +
                                            QStringLiteral(" messages · ")));
}

void AdminTest::serversSearch() {
  AdminServersModel servers;
  servers.setState(_root->state.get());
  servers.setActive(true);
  QVERIFY(waitUntil([&] { return servers.loaded(); }));
  servers.setQuery(QStringLiteral("Traff"));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  // Activation asked for the first load and the search for the second. Waiting for the row as well
  // makes sure that the answer is in.
  QVERIFY(waitUntil([&] { return servers.loadsAsked() == 2 && servers.rows()->count() == 1; }));
  QVERIFY(servers.rows()
              ->get(0)
              .value("subtitle")
              .toString()
              .contains(QStringLiteral("owner @ad_bob")));
  servers.setQuery(QStringLiteral("nothing like it"));
  _root->clock->advance(AdminPeopleModel::kSearchDelayMs);
  QVERIFY(waitUntil([&] { return servers.empty(); }));
}

// Both users are brought to rest first: a request to the server and its answer, then the state
// saved, then the store's writing finished.
void AdminTest::cleanupTestCase() {
  // Whatever is still on its way is answered, and the saves are done, before
  // the states go.
  for (User* user : {_root.get(), _bob.get()}) {
    (void)get(user->core.servers(), 30'000);
    get(user->state->persist(), 30'000);
    get(user->store->saving(), 30'000);
  }
  QCoreApplication::processEvents();
  // The users go before the server, so no session is left open to a server that has already gone.
  _root.reset();
  _bob.reset();
  _server.reset();
}

// Provides main(). The moc output is included below because the class with Q_OBJECT is declared in
// a source file and not in a header.
QTEST_MAIN(AdminTest)
#include "admin_test.moc"
