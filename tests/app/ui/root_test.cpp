// The root screen's rules (the failure texts, the pages and the signed-in
// view) as tables, and its restore and sign-out on real sessions against an
// in-process development server: the retry on the previous session file,
// saved keys that no file unlocks, sign-out with push on, and the
// lifecycle as the desktop reports it (window shown, minimised, active).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/content/content.hpp"
#include "app/services/push.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/root/root_controller.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

namespace vel::app::test {

using root_rules::Absence;
using root_rules::LifecycleStep;
using root_rules::Page;
using root_rules::View;
using root_rules::WindowFacts;
using Json = nlohmann::ordered_json;

// A root on a folder of its own with an in-memory secure storage.
struct RootHome {
  explicit RootHome(const QString& folder_)
      : folder(folder_),
        storage(std::make_shared<MemoryStorage>()),
        store(std::make_shared<SessionStore>(folder, storage)),
        settings(store) {
    settings.load();
    services = std::make_unique<RootServices>(store, &settings);
    services->pushStore = std::make_shared<FilePushStore>(folder);
  }

  [[nodiscard]] bool has(const QString& file) const { return QFile::exists(folder + "/" + file); }
  void setStorageKey(const QByteArray& key) {
    storage->write(QStringLiteral("messenger_storage_key"), QString::fromLatin1(key.toBase64()));
  }
  // A root that has run its first restore to its end.
  std::unique_ptr<RootController> restoredRoot() {
    auto root = std::make_unique<RootController>();
    root->setServices(services.get());
    root->restore();
    waitFor(root->restoring(), 30'000);
    return root;
  }

  QString folder;
  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<SessionStore> store;
  Settings settings;
  std::unique_ptr<RootServices> services;
};

// Counts the window-state changes the platform reports for a window.
class WindowStateReports : public QObject {
 public:
  int seen = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange)
      ++seen;
    return QObject::eventFilter(watched, event);
  }
};

class RootTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void cleanError_data();
  void cleanError();
  void judgeRestoreFailure_data();
  void judgeRestoreFailure();
  void pageFor();
  void viewFor_data();
  void viewFor();
  void failureTitle();
  void lifecycleFor();

  void restoreWithoutSessionShowsLogin();
  void restoreRetriesWithThePreviousSession();
  void keysNoFileUnlocksLeaveOnlySignInAgain();
  void aDamagedSessionFileOpensThePreviousOne();
  void aDamagedCacheIsToldOnce();
  void aDamagedCacheKeepsWhatItRead();
  void signOutTurnsPushOffAndKeepsPrefs();
  void signOutCutShortStillForgetsTheSession();
  void lifecycleReachesTheState();
  void lifecycleFollowsTheWindow();
  void loginThroughTheBrowser();
  void aSessionComesBackAfterTheServerRestarts();
  void theShellShowsWhatTheDeviceHoldsBeforeTheServerAnswers();

 private:
  // Registers `handle` and saves its session into `home` twice, the first
  // time sealed with `first`, the second with `second` (session.bin then
  // holds the second, session.prev.bin the first).
  void seedSession(RootHome& home, const QString& handle, const QByteArray& first,
                   const QByteArray& second);
  std::unique_ptr<RootHome> makeHome(const QString& name);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
};

void RootTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
}

void RootTest::cleanupTestCase() {
  _server.reset();
}

std::unique_ptr<RootHome> RootTest::makeHome(const QString& name) {
  const QString folder = _dir.filePath(name);
  QDir().mkpath(folder);
  return std::make_unique<RootHome>(folder);
}

void RootTest::seedSession(RootHome& home, const QString& handle, const QByteArray& first,
                           const QByteArray& second) {
  const MessengerAppImpl core = get(MessengerApp::register_(_url, handle), 30'000);
  {
    AppState state(core, _url, *home.store, first, home.services->stateServices());
    get(state.start(), 30'000);
    state.dispose();
  }
  AppState again(core, _url, *home.store, second, home.services->stateServices());
  get(again.persist(), 30'000);
  get(home.store->saving(), 30'000);
  again.dispose();
  QVERIFY(home.has(QStringLiteral("session.bin")));
  QVERIFY(home.has(QStringLiteral("session.prev.bin")));
}

// ----------------------------------------------------------------- tables

void RootTest::cleanError_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("cleaned");
  QTest::newRow("plain") << "no route to host"
                         << "no route to host";
  QTest::newRow("exception prefix") << "Exception: server returned 502"
                                    << "server returned 502";
  QTest::newRow("only the first prefix") << "Exception: a Exception: b"
                                         << "a Exception: b";
  QTest::newRow("wrapper with its bracket") << "TrevinException(invalid handle)"
                                            << "invalid handle";
  QTest::newRow("wrapper after the prefix") << "Exception: TrevinException(connection: refused)"
                                            << "connection: refused";
  QTest::newRow("bracket inside the text stays") << "TrevinException(bad (input) here"
                                                 << "bad (input) here";
  QTest::newRow("no wrapper keeps a final bracket") << "limit (5)"
                                                    << "limit (5)";
  QTest::newRow("stack cut") << "something broke\n\nStack backtrace:\n  #0 main"
                             << "something broke";
  QTest::newRow("a single line break stays") << "first\nsecond"
                                             << "first\nsecond";
  QTest::newRow("empty") << ""
                         << "";
}

void RootTest::cleanError() {
  QFETCH(QString, text);
  QFETCH(QString, cleaned);
  QCOMPARE(root_rules::cleanError(text), cleaned);
}

void RootTest::judgeRestoreFailure_data() {
  QTest::addColumn<QString>("error");
  QTest::addColumn<bool>("failed");
  QTest::addColumn<bool>("keysBroken");
  QTest::addColumn<QString>("message");
  const QString keys = QString::fromLatin1(root_rules::kKeysBrokenMessage);
  QTest::newRow("invalid token: login with the notice")
      << "sign-in refused: invalid token" << false << false
      << "You were signed out. Please sign in again.";
  QTest::newRow("keys do not unlock")
      << "unlocking saved keys (key 32 bytes, keys 900 bytes, message cache fails)" << true << true
      << keys;
  QTest::newRow("damaged file: named so, only sign in again")
      << "corrupt session file" << true << true
      << QString::fromLatin1(root_rules::kDamagedSessionMessage);
  QTest::newRow("network") << "Exception: connection refused" << true << false
                           << "connection refused";
  QTest::newRow("banned keeps its text")
      << "TrevinException(This account has been banned by Orvek Industries.)" << true << false
      << "This account has been banned by Orvek Industries.";
}

void RootTest::judgeRestoreFailure() {
  QFETCH(QString, error);
  QFETCH(bool, failed);
  QFETCH(bool, keysBroken);
  QFETCH(QString, message);
  const root_rules::RestoreFailure judged = root_rules::judgeRestoreFailure(error);
  QCOMPARE(judged.failed, failed);
  QCOMPARE(judged.keysBroken, keysBroken);
  QCOMPARE(judged.message, message);
}

void RootTest::pageFor() {
  struct Case {
    bool loading, hasState, failed;
    Page page;
  };
  const Case cases[] = {
      {true, false, false, Page::Loading},  {true, true, true, Page::Loading},
      {false, true, false, Page::SignedIn}, {false, true, true, Page::SignedIn},
      {false, false, true, Page::Failed},   {false, false, false, Page::Login},
  };
  for (const Case& c : cases)
    QCOMPARE(root_rules::pageFor(c.loading, c.hasState, c.failed), c.page);
}

void RootTest::viewFor_data() {
  QTest::addColumn<bool>("banned");
  QTest::addColumn<bool>("keysOk");
  QTest::addColumn<QString>("setupDone");  // JSON, empty for absent
  QTest::addColumn<int>("view");
  QTest::newRow("ban before missing keys") << true << false << "" << int(View::Banned);
  QTest::newRow("ban before the setup") << true << true << "" << int(View::Banned);
  QTest::newRow("ban before home") << true << true << "true" << int(View::Banned);
  QTest::newRow("home") << false << true << "true" << int(View::Home);
  QTest::newRow("setup: absent") << false << true << "" << int(View::Setup);
  QTest::newRow("setup: false") << false << true << "false" << int(View::Setup);
  QTest::newRow("setup: text") << false << true << "\"true\"" << int(View::Setup);
  QTest::newRow("setup: number") << false << true << "1" << int(View::Setup);
  QTest::newRow("setup: null") << false << true << "null" << int(View::Setup);
  QTest::newRow("keys before the setup") << false << false << "" << int(View::Keys);
  QTest::newRow("keys before home") << false << false << "true" << int(View::Keys);
}

void RootTest::viewFor() {
  QFETCH(bool, banned);
  QFETCH(bool, keysOk);
  QFETCH(QString, setupDone);
  QFETCH(int, view);
  std::optional<Json> stored;
  if (!setupDone.isEmpty())
    stored = Json::parse(setupDone.toStdString());
  QCOMPARE(int(root_rules::viewFor(banned, keysOk, stored ? &*stored : nullptr)), view);
}

void RootTest::failureTitle() {
  QCOMPARE(root_rules::failureTitle(QStringLiteral("This account has been banned")),
           QStringLiteral("Account banned"));
  QCOMPARE(root_rules::failureTitle(QStringLiteral("connection refused")),
           QStringLiteral("Can't connect to Veyra"));
  QCOMPARE(root_rules::failureTitle(QString::fromLatin1(root_rules::kDamagedSessionMessage)),
           QStringLiteral("Your saved sign-in is damaged"));
}

void RootTest::lifecycleFor() {
  constexpr qint64 kLong = root_rules::kLongAbsenceMs;
  const WindowFacts front{true, false, true};
  const WindowFacts unfocused{true, false, false};
  const WindowFacts hidden{false, false, false};
  const WindowFacts minimised{true, true, false};
  const WindowFacts minimisedActive{true, true, true};
  const WindowFacts hiddenActive{false, false, true};  // the tray menu has the focus
  const Absence here{};
  const Absence away{true, false, 1'000};
  const Absence awayHidden{true, true, 1'000};
  struct Case {
    const char* name;
    Absence before;
    WindowFacts now;
    qint64 nowMs;
    LifecycleStep step;
    Absence after;
  };
  const Case cases[] = {
      {"in front stays", here, front, 5'000, LifecycleStep::None, here},
      {"focus lost", here, unfocused, 5'000, LifecycleStep::Pause, {true, false, 5'000}},
      {"hidden to the tray", here, hidden, 5'000, LifecycleStep::Pause, {true, true, 5'000}},
      {"minimised", here, minimised, 5'000, LifecycleStep::Pause, {true, true, 5'000}},
      {"minimised, focus kept",
       here,
       minimisedActive,
       5'000,
       LifecycleStep::Pause,
       {true, true, 5'000}},
      {"hidden, focus on the tray menu",
       here,
       hiddenActive,
       5'000,
       LifecycleStep::Pause,
       {true, true, 5'000}},
      {"still unfocused", away, unfocused, 9'000, LifecycleStep::None, away},
      {"hidden while away", away, hidden, 9'000, LifecycleStep::None, awayHidden},
      {"minimised while away", away, minimised, 9'000, LifecycleStep::None, awayHidden},
      {"back within a minute", away, front, 61'000, LifecycleStep::Refocus, here},
      {"back just short of long", away, front, 1'000 + kLong - 1, LifecycleStep::Refocus, here},
      {"back after a long absence", away, front, 1'000 + kLong, LifecycleStep::Resume, here},
      {"back from hidden at once", awayHidden, front, 1'500, LifecycleStep::Resume, here},
      {"shown but unfocused", awayHidden, unfocused, 1'500, LifecycleStep::None, awayHidden},
  };
  for (const Case& c : cases) {
    const root_rules::Lifecycle got = root_rules::lifecycleFor(c.before, c.now, c.nowMs);
    QVERIFY2(got.step == c.step, c.name);
    QVERIFY2(got.absence == c.after, c.name);
  }
  QVERIFY(root_rules::inForeground(front));
  for (const WindowFacts& f : {unfocused, hidden, minimised, minimisedActive, hiddenActive})
    QVERIFY(!root_rules::inForeground(f));
}

// -------------------------------------------------------------- sessions

void RootTest::restoreWithoutSessionShowsLogin() {
  auto home = makeHome(QStringLiteral("empty"));
  auto root = std::make_unique<RootController>();
  QCOMPARE(root->page(), QStringLiteral("loading"));
  root->setServices(home->services.get());
  root->restore();
  waitFor(root->restoring(), 30'000);
  QCOMPARE(root->page(), QStringLiteral("login"));
  QCOMPARE(root->message(), QString());
  QVERIFY(!home->has(QStringLiteral("last_error.txt")));
}

void RootTest::restoreRetriesWithThePreviousSession() {
  auto home = makeHome(QStringLiteral("previous"));
  const QByteArray good(32, '\x11');
  seedSession(*home, QStringLiteral("root_prev"), good, QByteArray(32, '\x22'));
  // The storage key opens only the previous session.
  home->setStorageKey(good);
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QVERIFY(root->state() != nullptr);
  QVERIFY(!root->failed());
  QCOMPARE(root->message(), QString());
  // The file that opened became the current one, so the next start opens
  // it at once.
  root.reset();
  auto again = home->restoredRoot();
  QCOMPARE(again->page(), QStringLiteral("signedIn"));
}

void RootTest::keysNoFileUnlocksLeaveOnlySignInAgain() {
  auto home = makeHome(QStringLiteral("broken"));
  seedSession(*home, QStringLiteral("root_broken"), QByteArray(32, '\x33'), QByteArray(32, '\x44'));
  home->setStorageKey(QByteArray(32, '\x55'));
  home->settings.set(pref::theme, "Airy");
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("failed"));
  QVERIFY(root->keysBroken());
  QCOMPARE(root->message(), QString::fromLatin1(root_rules::kKeysBrokenMessage));
  QVERIFY(waitUntil([&] { return home->has(QStringLiteral("last_error.txt")); }));
  {
    QFile report(home->folder + QStringLiteral("/last_error.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    QVERIFY2(text.contains(QStringLiteral(" restore: unlocking saved keys")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("restore: restore")), qPrintable(text));
  }
  QVERIFY(home->has(QStringLiteral("session.bin")));

  // "Sign in again": the session files go, the preferences stay, and the
  // login screen shows the text once.
  get(root->signOut(), 30'000);
  QCOMPARE(root->page(), QStringLiteral("login"));
  QVERIFY(!root->keysBroken());
  QVERIFY(!home->has(QStringLiteral("session.bin")));
  QVERIFY(!home->has(QStringLiteral("session.prev.bin")));
  QVERIFY(!home->has(QStringLiteral("server_url.txt")));
  QVERIFY(home->has(QStringLiteral("prefs.json")));
  QCOMPARE(root->takeMessage(), QString::fromLatin1(root_rules::kKeysBrokenMessage));
  QCOMPARE(root->takeMessage(), QString());
}

// A session file cut short (a disk that lost its end) is not taken for a
// network failure: the previous file opens instead, the damaged one is kept
// aside and the good one is never deleted. With no previous file the
// failure page names the damage and offers only signing in again.
void RootTest::aDamagedSessionFileOpensThePreviousOne() {
  auto home = makeHome(QStringLiteral("damaged"));
  const QByteArray key(32, '\x19');
  seedSession(*home, QStringLiteral("root_damaged"), key, key);
  home->setStorageKey(key);
  const QString sessionPath = home->folder + QStringLiteral("/session.bin");
  QByteArray whole;
  {
    QFile file(sessionPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    whole = file.readAll();
  }
  const QByteArray cut = whole.left(40);
  auto writeSession = [&](const QByteArray& bytes) {
    QFile file(sessionPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
  };
  writeSession(cut);

  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QVERIFY(!root->failed());
  QCOMPARE(root->message(), QString());
  // What the damaged file held since the previous one may be missing: said once.
  QCOMPARE(root->state()->notice(),
           std::optional<QString>(QString::fromLatin1(root_rules::kDamagedCacheNotice)));
  {
    QFile file(sessionPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() != cut);
  }
  int kept = 0;
  for (const QString& name : QDir(home->folder).entryList(QDir::Files)) {
    if (!SessionStore::isKeptAside(name))
      continue;
    QFile file(home->folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cut);
    ++kept;
  }
  QCOMPARE(kept, 1);
  root.reset();

  // No earlier copy: the damage is named, and a retry is not offered.
  QVERIFY(QFile::remove(home->folder + QStringLiteral("/session.prev.bin")));
  writeSession(cut);
  auto failed = home->restoredRoot();
  QCOMPARE(failed->page(), QStringLiteral("failed"));
  QVERIFY(failed->keysBroken());
  QCOMPARE(failed->message(), QString::fromLatin1(root_rules::kDamagedSessionMessage));
  QCOMPARE(failed->failureTitle(), QStringLiteral("Your saved sign-in is damaged"));
}

// One flipped bit in the message cache of the session file: the previous
// file is used, the damaged one kept aside, and the user is told once.
void RootTest::aDamagedCacheIsToldOnce() {
  auto home = makeHome(QStringLiteral("cache"));
  const QByteArray key(32, '\x2a');
  seedSession(*home, QStringLiteral("root_cache"), key, key);
  home->setStorageKey(key);
  const QString sessionPath = home->folder + QStringLiteral("/session.bin");
  QByteArray bytes;
  {
    QFile file(sessionPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    bytes = file.readAll();
    // The sealed cache is the file's end.
    bytes[bytes.size() - 1] = static_cast<char>(bytes.at(bytes.size() - 1) ^ 0x01);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
  }
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QCOMPARE(root->state()->notice(),
           std::optional<QString>(QString::fromLatin1(root_rules::kDamagedCacheNotice)));
  root->state()->clearNotice();
  root.reset();

  // The next start finds a whole file and says nothing.
  auto again = home->restoredRoot();
  QCOMPARE(again->page(), QStringLiteral("signedIn"));
  QCOMPARE(again->state()->notice(), std::optional<QString>());
}

// The end of the session file's cache damaged after direct messages that
// the server dropped once a save held them: the session goes on with what
// its cache read before the damage (those messages among it), and the
// previous file adds the channel messages the damage cost.
void RootTest::aDamagedCacheKeepsWhatItRead() {
  auto home = makeHome(QStringLiteral("salvage"));
  const QByteArray key(32, '\x3c');
  home->setStorageKey(key);
  const MessengerAppImpl alice =
      get(MessengerApp::register_(_url, QStringLiteral("root_salvage")), 30'000);
  const MessengerAppImpl bob =
      get(MessengerApp::register_(_url, QStringLiteral("root_salvage_bob")), 30'000);
  const qint64 bobId = bob.userId();
  const qint64 space = get(alice.createServer(QStringLiteral("Salvage")), 30'000);
  const qint64 channel = get(alice.createChannel(space, QStringLiteral("general"), true,
                                                 UiChannelKind::text, true, false, false),
                             30'000);
  constexpr int kChannelMessages = 300;  // more records than one piece of the cache
  {
    AppState state(alice, _url, *home->store, key, home->services->stateServices());
    get(state.start(), 30'000);
    for (int i = 0; i < kChannelMessages; ++i)
      get(alice.sendChannel(channel, QStringLiteral("m%1").arg(i)), 30'000);
    QVERIFY(waitUntil([&] { return alice.cachedMessages(channel).size() == kChannelMessages; },
                      30'000));
    get(state.persist(), 30'000);
    for (int i = 0; i < 3; ++i)
      get(bob.sendDm(alice.userId(), QStringLiteral("only here %1").arg(i)), 30'000);
    QVERIFY(waitUntil([&] { return alice.dmHistory(bobId).size() == 3; }, 30'000));
    get(state.persist(), 30'000);
    get(home->store->saving(), 30'000);
    state.dispose();
  }
  const QString sessionPath = home->folder + QStringLiteral("/session.bin");
  {
    QFile file(sessionPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 1] = static_cast<char>(bytes.at(bytes.size() - 1) ^ 0x01);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
  }

  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QCOMPARE(root->state()->notice(),
           std::optional<QString>(QString::fromLatin1(root_rules::kDamagedCacheNotice)));
  const auto read = [](const MessengerAppImpl& core, qint64 peer, qint64 in) {
    return std::pair{core.dmHistory(peer).size(), core.cachedMessages(in).size()};
  };
  QCOMPARE(read(root->state()->core(), bobId, channel), std::pair(qsizetype(3), qsizetype(300)));
  get(home->store->saving(), 30'000);
  root->state()->clearNotice();
  root.reset();

  // The next start finds a whole file that holds both.
  auto again = home->restoredRoot();
  QCOMPARE(again->page(), QStringLiteral("signedIn"));
  QCOMPARE(again->state()->notice(), std::optional<QString>());
  QCOMPARE(read(again->state()->core(), bobId, channel), std::pair(qsizetype(3), qsizetype(300)));
}

void RootTest::signOutTurnsPushOffAndKeepsPrefs() {
  auto home = makeHome(QStringLiteral("push"));
  const QByteArray key(32, '\x66');
  seedSession(*home, QStringLiteral("root_push"), key, key);
  home->setStorageKey(key);
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  home->settings.set(pref::push, true);
  QVERIFY(root->state()->pushOn());

  QSignalSpy states(root.get(), &RootController::stateChanged);
  root->state()->requestSignOut();
  QVERIFY(waitUntil([&] { return root->page() == QStringLiteral("login"); }));
  QVERIFY(!home->settings.push());
  QVERIFY(!home->has(QStringLiteral("session.bin")));
  QVERIFY(!home->has(QStringLiteral("selection.json")));
  QVERIFY(home->has(QStringLiteral("prefs.json")));
  QVERIFY(home->storage->read(QStringLiteral("messenger_storage_key")).has_value());
  QCOMPARE(states.count(), 1);
}

void RootTest::signOutCutShortStillForgetsTheSession() {
  auto home = makeHome(QStringLiteral("closing"));
  const QByteArray key(32, '\x08');
  seedSession(*home, QStringLiteral("root_closing"), key, key);
  home->setStorageKey(key);
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  // Push is on, so the sign-out first waits for the relay.
  home->settings.set(pref::push, true);
  // The window closes while the sign-out runs.
  (void)root->signOut();
  root.reset();
  QVERIFY(waitUntil(
      [&] {
        return !home->has(QStringLiteral("session.bin")) &&
               !home->has(QStringLiteral("server_url.txt"));
      },
      10'000));
  QVERIFY(home->has(QStringLiteral("prefs.json")));
}

void RootTest::lifecycleReachesTheState() {
  auto home = makeHome(QStringLiteral("lifecycle"));
  // Signed out: nothing happens.
  auto idle = std::make_unique<RootController>();
  idle->setServices(home->services.get());
  idle->applicationStateChanged(Qt::ApplicationHidden);

  const QByteArray key(32, '\x77');
  seedSession(*home, QStringLiteral("root_life"), key, key);
  home->setStorageKey(key);
  auto root = home->restoredRoot();
  AppState* state = root->state();
  QVERIFY(state != nullptr);
  const int saves = state->persistCount();
  // Inactive (another program has the focus) is the background too, as
  // X11 reports it; it saves once, however long it lasts.
  root->applicationStateChanged(Qt::ApplicationInactive);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  root->applicationStateChanged(Qt::ApplicationHidden);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  root->applicationStateChanged(Qt::ApplicationSuspended);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 2);
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());

  // Quitting: a change whose save waits for its delay is saved at once, and
  // what quitting waits for ends once it is on disk.
  state->selectDm(state->myId());
  const int queued = state->persistCount();
  const QFuture<void> pending = root->pendingSave();
  QCOMPARE(state->persistCount(), queued + 1);
  get(pending, 30'000);
  QVERIFY(home->store->saving().isFinished());
  QCOMPARE(get(home->store->loadSelection())["dm"].get<qint64>(), state->myId());
}

void RootTest::lifecycleFollowsTheWindow() {
  auto home = makeHome(QStringLiteral("window"));
  auto clock = std::make_shared<testing::ManualClock>();
  home->services->clock = clock;
  const QByteArray key(32, '\x09');
  seedSession(*home, QStringLiteral("root_window"), key, key);
  home->setStorageKey(key);

  // The program's window is hidden until its first frame: a session that
  // is restored before that starts in the background.
  QWindow window;
  window.resize(320, 240);
  auto root = std::make_unique<RootController>();
  // The test reports the focus itself, as X11 does: the offscreen
  // platform's own reports would come at moments of their own.
  QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, root.get(), nullptr);
  root->applicationStateChanged(Qt::ApplicationInactive);
  root->setServices(home->services.get());
  root->setWindow(&window);
  root->restore();
  waitFor(root->restoring(), 30'000);
  AppState* state = root->state();
  QVERIFY(state != nullptr);
  QVERIFY(!state->foreground());

  const qint64 me = state->myId();
  auto reloads = [&] {
    int n = 0;
    for (const vel::devserver::ReceivedFrame& f : _server->frames())
      if (f.user == std::optional<std::int64_t>(me) &&
          std::holds_alternative<vel::wire::client_msg::MyServers>(f.msg()))
        ++n;
    return n;
  };
  // The reloads asked for since `mark`, counted once every request asked
  // for before has reached the server (the session's requests go out in
  // order; the list asked for here to settle is not counted); `mark` moves
  // past them.
  int mark = reloads();
  auto reloadsSince = [&] {
    get(state->refreshServers(), 30'000);
    const int now = reloads();
    const int n = now - mark - 1;
    mark = now;
    return n;
  };
  // Going to the background saves at once (the state's own debounced
  // saves come on top as the clock moves).
  int saves = 0;

  // The window appears (as from the tray) and gets the focus: in the
  // foreground, with the catch-up since it was hidden.
  window.show();
  QVERIFY(!state->foreground());
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  QCOMPARE(reloadsSince(), 1);

  // Another window takes the focus for a minute: the background (saved
  // once), then back without a reload.
  saves = state->persistCount();
  root->applicationStateChanged(Qt::ApplicationInactive);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  clock->advance(60'000);
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  QCOMPARE(reloadsSince(), 0);

  // Away for five minutes: back with the catch-up reload.
  saves = state->persistCount();
  root->applicationStateChanged(Qt::ApplicationInactive);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  clock->advance(root_rules::kLongAbsenceMs);
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  QCOMPARE(reloadsSince(), 1);

  // Minimised, even with the focus kept, and restored a second later: a
  // real absence.
  // The platform reports each change back later; the test waits for that
  // report before the next change, as a user's clicks would.
  WindowStateReports reports;
  window.installEventFilter(&reports);
  saves = state->persistCount();
  window.setWindowStates(Qt::WindowMinimized);
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  QVERIFY(waitUntil([&] { return reports.seen == 1; }));
  clock->advance(1'000);
  window.setWindowStates(Qt::WindowNoState);
  QVERIFY(waitUntil([&] { return reports.seen == 2; }));
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  QCOMPARE(reloadsSince(), 1);

  // Hidden to the tray and shown again: the same.
  saves = state->persistCount();
  window.hide();
  QVERIFY(!state->foreground());
  QCOMPARE(state->persistCount(), saves + 1);
  window.show();
  root->applicationStateChanged(Qt::ApplicationActive);
  QVERIFY(state->foreground());
  QCOMPARE(reloadsSince(), 1);
}

void RootTest::loginThroughTheBrowser() {
  auto home = makeHome(QStringLiteral("browser"));
  QNetworkAccessManager browser;
  bool opens = false;
  home->services->signInOptions = [&] {
    SignInOptions options = defaultSignInOptions();
    options.openBrowser = [&](const QUrl& url) {
      if (!opens)
        return false;
      // The provider's pages answer at once and redirect to the listener.
      QNetworkReply* reply = browser.get(QNetworkRequest(url));
      QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
      return true;
    };
    return options;
  };
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("login"));
  LoginController login;
  login.setRoot(root.get());
  login.setServerAddress(_url);
  login.componentComplete();
  waitFor(login.checking(), 20'000);
  QVERIFY(login.offerKnown());
  QVERIFY(login.signInEnabled());
  QVERIFY(!login.providerMissing());

  // No browser: the error shows, the field stays, nothing is signed in.
  login.signInWithOrvek();
  QVERIFY(login.busy());
  QVERIFY(!login.signInEnabled());
  waitFor(login.running(), 30'000);
  QCOMPARE(login.error(), QStringLiteral("Couldn't open your web browser"));
  QVERIFY(!login.busy());
  QCOMPARE(login.serverAddress(), _url);
  QCOMPARE(root->page(), QStringLiteral("login"));

  opens = true;
  login.signInWithOrvek();
  QCOMPARE(login.error(), QString());
  waitFor(login.running(), 30'000);
  QCOMPARE(login.error(), QString());
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QVERIFY(root->state() != nullptr);
  QCOMPARE(root->state()->address(), _url);
  QVERIFY(waitUntil([&] { return home->has(QStringLiteral("session.bin")); }));
}

void RootTest::aSessionComesBackAfterTheServerRestarts() {
  // The development server as the local system runs it: its state in a
  // database file, the same port on the next run.
  vel::devserver::ServerOptions options;
  options.db_path = _dir.filePath(QStringLiteral("devserver.db")).toStdString();
  auto server = std::make_unique<vel::devserver::TestServer>(options);
  options.port = server->port();
  const QString url = QString::fromStdString(server->ws_url());
  auto home = makeHome(QStringLiteral("restart"));
  const QByteArray key(32, '\x0a');
  home->setStorageKey(key);
  {
    const MessengerAppImpl core =
        get(MessengerApp::register_(url, QStringLiteral("root_again")), 30'000);
    AppState state(core, url, *home->store, key, home->services->stateServices());
    get(state.start(), 30'000);
    get(state.createServer(QStringLiteral("Kept space")), 30'000);
    get(state.persist(), 30'000);
    get(home->store->saving(), 30'000);
    state.dispose();
  }
  server.reset();

  server = std::make_unique<vel::devserver::TestServer>(options);
  auto root = home->restoredRoot();
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  const auto spaces = root->state()->servers();
  QVERIFY(std::any_of(spaces.begin(), spaces.end(), [](const auto& space) {
    return space.name == QStringLiteral("Kept space");
  }));
  root.reset();
  server.reset();
}

// The restored session's screens show as soon as it is signed in again,
// with the conversations this device holds, while the server's answers are
// still on their way; the start then fills in the rest.
void RootTest::theShellShowsWhatTheDeviceHoldsBeforeTheServerAnswers() {
  auto home = makeHome(QStringLiteral("early"));
  const QByteArray key(32, '\x0b');
  home->setStorageKey(key);
  home->settings.set(pref::setupDone, true);
  const MessengerAppImpl peer =
      get(MessengerApp::register_(_url, QStringLiteral("root_early_peer")), 30'000);
  const qint64 peerId = peer.userId();
  qint64 me = 0;
  {
    const MessengerAppImpl core =
        get(MessengerApp::register_(_url, QStringLiteral("root_early")), 30'000);
    AppState state(core, _url, *home->store, key, home->services->stateServices());
    get(state.start(), 30'000);
    get(state.createServer(QStringLiteral("Kept space")), 30'000);
    get(state.sendRaw(content::textMessage(QStringLiteral("see you")), std::nullopt, peerId),
        30'000);
    get(state.persist(), 30'000);
    get(home->store->saving(), 30'000);
    me = state.myId();
    state.dispose();
  }
  // The server holds its list of the user's spaces back for a while.
  _server->script("MyServers", vel::devserver::Script::delayed(std::chrono::seconds(3)), me);

  auto root = std::make_unique<RootController>();
  root->setServices(home->services.get());
  root->restore();
  QVERIFY(waitUntil([&] { return root->page() == QStringLiteral("signedIn"); }, 30'000));
  QVERIFY2(!root->restoring().isFinished(), "the screens waited for the whole start");
  QCOMPARE(root->view(), QStringLiteral("home"));
  QVERIFY(root->state()->servers().isEmpty());
  const QList<UiDmThread> threads = root->state()->core().dmThreads();
  QVERIFY(std::any_of(threads.begin(), threads.end(),
                      [&](const UiDmThread& t) { return t.peer == peerId; }));

  waitFor(root->restoring(), 30'000);
  QCOMPARE(root->page(), QStringLiteral("signedIn"));
  QVERIFY(!root->failed());
  const auto spaces = root->state()->servers();
  QVERIFY(std::any_of(spaces.begin(), spaces.end(), [](const auto& space) {
    return space.name == QStringLiteral("Kept space");
  }));
  root.reset();
}

}  // namespace vel::app::test

QTEST_MAIN(vel::app::test::RootTest)

#include "root_test.moc"
