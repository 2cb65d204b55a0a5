// The application state's keys and their backup across two devices of one
// account, muting with and without push, the update offer and one install
// at a time, the moments of the last day, and the media and attachment
// caches, on real core sessions against an in-process development server
// whose clock the test sets.
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/content/content.hpp"
#include "app/desktop/notifications.hpp"
#include "app/services/connect.hpp"
#include "app/services/push.hpp"
#include "app/services/settings.hpp"
#include "app/services/updater.hpp"
#include "app/state/app_state.hpp"
#include "devserver/server.hpp"
#include "devserver/update_feed.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/canned_http.hpp"

using namespace vel::app;
using vel::app::test::answer;
using vel::app::test::CannedServer;
using vel::app::test::get;
using vel::app::test::User;
using vel::app::test::waitUntil;
namespace cm = vel::wire::client_msg;

namespace {

constexpr qint64 kStartMs = 1'700'000'000'000;

// The requests of one kind that the server received from one user.
template <class Request>
QList<Request> requestsFrom(const vel::devserver::Server& server, qint64 user) {
  QList<Request> out;
  for (const vel::devserver::ReceivedFrame& f : server.frames())
    if (f.user == user)
      if (const auto* r = std::get_if<Request>(&f.msg()))
        out << *r;
  return out;
}

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

class AppStateKeysTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void mutingAServerClearsItsChannelsAtOnce();
  void mutedListsReachTheRelayOnlyWithPushOn();
  void anUpdateIsOfferedOnlyWithAnArchiveAndANewerVersion_data();
  void anUpdateIsOfferedOnlyWithAnArchiveAndANewerVersion();
  void oneInstallAtATime();
  void aBackupRestoresTheKeysOfASecondDevice();
  void theFileCacheKeepsTheNewestWithinItsLimit_data();
  void theFileCacheKeepsTheNewestWithinItsLimit();
  void mediaAndAttachmentsDownloadOncePerId();
  void momentItemsCoverTheLastDayOnly();
  void aTappedNotificationsReplyGoesToItsChannel();
  void cleanupTestCase();

 private:
  std::unique_ptr<User> makeUser(const MessengerAppImpl& session, const QString& name);
  // Another state on a user's session, with the services changed by `more`.
  std::unique_ptr<AppState> stateOf(User& user, const QString& address,
                                    const std::function<void(AppStateServices&)>& more = {});
  // A session signed in through the identity provider as `handle`: the
  // first one makes the account, a later one is another device of it.
  MessengerAppImpl signInAs(const QString& handle);

  QTemporaryDir _dir;
  std::atomic<std::int64_t> _serverNow{kStartMs};
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _ws;
  // alice owns a space with two text channels that bob joined.
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  qint64 _space = 0;
  qint64 _one = 0;
  qint64 _two = 0;
};

std::unique_ptr<User> AppStateKeysTest::makeUser(const MessengerAppImpl& session,
                                                 const QString& name) {
  const QString folder = _dir.filePath(name);
  QDir().mkpath(folder);
  return std::make_unique<User>(session, _ws, folder);
}

std::unique_ptr<AppState> AppStateKeysTest::stateOf(
    User& user, const QString& address, const std::function<void(AppStateServices&)>& more) {
  AppStateServices services;
  services.settings = &user.settings;
  services.clock = user.clock;
  if (more)
    more(services);
  return std::make_unique<AppState>(user.core, address, *user.store, user.key, services);
}

MessengerAppImpl AppStateKeysTest::signInAs(const QString& handle) {
  QNetworkAccessManager browser;
  SignInOptions options = defaultSignInOptions();
  options.openBrowser = [&browser, handle](const QUrl& url) {
    QUrl page(url);
    QUrlQuery query(page);
    query.addQueryItem(QStringLiteral("login_hint"), handle);
    page.setQuery(query);
    // Follows the provider's redirect to the sign-in listener.
    QNetworkReply* reply = browser.get(QNetworkRequest(page));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return true;
  };
  return get(signInWithOrvek(_ws, options), 30'000);
}

void AppStateKeysTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  vel::devserver::ServerOptions options;
  options.clock = [this] {
    return _serverNow.load();
  };
  _server = std::make_unique<vel::devserver::TestServer>(options);
  _ws = text(_server->ws_url());

  _alice = makeUser(get(MessengerApp::register_(_ws, QStringLiteral("alice")), 30'000),
                    QStringLiteral("alice"));
  _bob = makeUser(get(MessengerApp::register_(_ws, QStringLiteral("bob")), 30'000),
                  QStringLiteral("bob"));
  const MessengerAppImpl& a = _alice->core;
  _space = get(a.createServer(QStringLiteral("Guild")));
  _one = get(a.createChannel(_space, QStringLiteral("one"), true, UiChannelKind::text, true, false,
                             false));
  _two = get(a.createChannel(_space, QStringLiteral("two"), true, UiChannelKind::text, true, false,
                             false));
  const QString code = get(a.createInvite(_space, false));
  QCOMPARE(get(_bob->core.joinInvite(code)), _space);
}

void AppStateKeysTest::cleanupTestCase() {
  _bob.reset();
  _alice.reset();
  _server.reset();
}

// ---------------------------------------------------------------- muting

void AppStateKeysTest::mutingAServerClearsItsChannelsAtOnce() {
  AppState& bob = *_bob->state;
  get(bob.start(), 30'000);
  get(_alice->core.sendChannel(_one, QStringLiteral("hello one")));
  get(_alice->core.sendChannel(_two, QStringLiteral("hello two")));
  QVERIFY(waitUntil([&] { return bob.unreadOf(_one) == 1 && bob.unreadOf(_two) == 1; }));

  QSignalSpy unread(&bob, &AppState::unreadChanged);
  const QString serverKey = QStringLiteral("s%1").arg(_space);
  QFuture<void> muting = bob.setMuted(serverKey, true);
  // Both counts are gone before anything is saved or registered.
  QCOMPARE(bob.unreadOf(_one), 0);
  QCOMPARE(bob.unreadOf(_two), 0);
  QVERIFY(unread.contains(QVariantList{_one}) && unread.contains(QVariantList{_two}));
  get(muting);
  QCOMPARE(_bob->settings.muted(), QStringList{serverKey});
  QVERIFY(bob.isMuted(_space, _one));

  get(bob.setMuted(serverKey, false));
  QCOMPARE(bob.unreadOf(_one), 0);
  QCOMPARE(bob.unreadOf(_two), 0);
  QCOMPARE(_bob->settings.muted(), QStringList());

  // The ids of one kind in the order they were muted; a key whose rest is
  // not a number is kept but yields no id.
  get(bob.setMuted(QStringLiteral("s900"), true));
  get(bob.setMuted(QStringLiteral("c%1").arg(_one), true));
  get(bob.setMuted(QStringLiteral("sx1"), true));
  get(bob.setMuted(serverKey, true));
  QCOMPARE(bob.mutedIds(QStringLiteral("s")), (QList<qint64>{900, _space}));
  QCOMPARE(bob.mutedIds(QStringLiteral("c")), QList<qint64>{_one});
  for (const QString& key : _bob->settings.muted())
    get(bob.setMuted(key, false));
  QCOMPARE(_bob->settings.muted(), QStringList());
}

void AppStateKeysTest::mutedListsReachTheRelayOnlyWithPushOn() {
  const qint64 aliceId = _alice->core.userId();
  auto store = std::make_shared<FilePushStore>(_dir.filePath(QStringLiteral("push")));
  auto state = stateOf(*_alice, _ws, [&](AppStateServices& s) { s.pushStore = store; });

  // Push off: saved, nothing registered.
  const QString channelKey = QStringLiteral("c%1").arg(_one);
  get(state->setMuted(channelKey, true));
  QCOMPARE(_alice->settings.muted(), QStringList{channelKey});
  QVERIFY(requestsFrom<cm::RegisterPush>(*_server, aliceId).isEmpty());

  // Push on: the whole lists go to the server under this installation's
  // topic and key.
  _alice->settings.set(pref::push, true);
  get(state->setMuted(QStringLiteral("s%1").arg(_space), true));
  const PushIdentity identity = get(pushIdentity(store));
  const auto registered = requestsFrom<cm::RegisterPush>(*_server, aliceId);
  QCOMPARE(registered.size(), 1);
  QCOMPARE(text(registered[0].endpoint), identity.endpoint);
  QCOMPARE(registered[0].key, std::optional<std::string>(identity.key.toStdString()));
  QCOMPARE(registered[0].muted_channels, std::vector<std::int64_t>{_one});
  QCOMPARE(registered[0].muted_servers, std::vector<std::int64_t>{_space});

  // Turning push off unregisters the topic and keeps the identity.
  get(state->disablePush());
  const auto unregistered = requestsFrom<cm::UnregisterPush>(*_server, aliceId);
  QCOMPARE(unregistered.size(), 1);
  QCOMPARE(text(unregistered[0].endpoint), identity.endpoint);
  QVERIFY(!state->pushOn());
  QCOMPARE(get(pushIdentity(store)), identity);
  get(state->setMuted(channelKey, false));
  get(state->setMuted(QStringLiteral("s%1").arg(_space), false));
  QCOMPARE(requestsFrom<cm::RegisterPush>(*_server, aliceId).size(), 1);
}

// --------------------------------------------------------------- updates

void AppStateKeysTest::anUpdateIsOfferedOnlyWithAnArchiveAndANewerVersion_data() {
  QTest::addColumn<QByteArray>("published");
  QTest::addColumn<bool>("offered");
  QTest::newRow("newer, with an archive")
      << QByteArray(R"({"linux":"/dl/v.tar.gz","version":"1.13","notes":"new"})") << true;
  QTest::newRow("newer, without an archive")
      << QByteArray(R"({"version":"1.13","notes":"new"})") << false;
  QTest::newRow("the same version")
      << QByteArray(R"({"linux":"/dl/v.tar.gz","version":"1.12.2","notes":""})") << false;
  QTest::newRow("an older version")
      << QByteArray(R"({"linux":"/dl/v.tar.gz","version":"1.11.99","notes":""})") << false;
}

void AppStateKeysTest::anUpdateIsOfferedOnlyWithAnArchiveAndANewerVersion() {
  QFETCH(QByteArray, published);
  QFETCH(bool, offered);
  CannedServer site(answer(200, published));
  auto state = stateOf(*_alice, site.url());
  QSignalSpy changes(state.get(), &AppState::updateChanged);
  get(state->checkForUpdate());
  QCOMPARE(site.requests, 1);
  QCOMPARE(state->update().has_value(), offered);
  QCOMPARE(changes.size(), offered ? 1 : 0);
  if (offered) {
    QCOMPARE(state->update()->version, QStringLiteral("1.13"));
    QCOMPARE(state->update()->url, std::optional<QString>(site.url() + "/dl/v.tar.gz"));
    QCOMPARE(state->property("update").toMap().value(QStringLiteral("notes")).toString(),
             QStringLiteral("new"));
  } else {
    QVERIFY(state->property("update").isNull());
  }
}

void AppStateKeysTest::oneInstallAtATime() {
  // A signed build whose archive is no archive: the install fails after
  // the whole download, before anything is unpacked or started.
  auto feed = std::make_shared<const vel::devserver::UpdateFeed>(vel::devserver::UpdateRelease{
      "1.13.0", "Faster", std::string(64 * 1024, 'x'), "veyra-linux.tar.gz", {}});
  vel::devserver::ServerOptions options;
  options.update_feed = feed;
  vel::devserver::TestServer site(options);

  const QString install = _dir.filePath(QStringLiteral("install/veyra"));
  QVERIFY(QDir().mkpath(install + QStringLiteral("/bin")));
  QFile program(install + QStringLiteral("/bin/orvek_connect"));
  QVERIFY(program.open(QIODevice::WriteOnly) && program.write("old") == 3);
  program.close();
  int started = 0;
  int exited = 0;
  Updater::Options o;
  o.publicKey = QByteArray::fromStdString(vel::devserver::UpdateFeed::test_public_key());
  o.programPath = program.fileName();
  o.startDetached = [&](const QString&, const QStringList&) {
    ++started;
    return true;
  };
  o.exit = [&](int) {
    ++exited;
  };
  Updater updater(o);

  auto state =
      stateOf(*_alice, text(site.http_url()), [&](AppStateServices& s) { s.updater = &updater; });
  // Nothing to install before an offer.
  get(state->installUpdate());
  QCOMPARE(state->persistCount(), 0);
  get(state->checkForUpdate());
  QVERIFY(state->update().has_value());

  QList<QVariant> progress;
  connect(state.get(), &AppState::updateChanged, this,
          [&] { progress << state->property("updateProgress"); });
  QFuture<void> first = state->installUpdate();
  QCOMPARE(state->updateProgress(), std::optional<double>(0.0));
  QFuture<void> second = state->installUpdate();
  QVERIFY(second.isFinished());
  second.waitForFinished();  // did not fail: the updater was not asked twice
  QCOMPARE(state->persistCount(), 1);

  QVERIFY(!vel::app::test::failureOf<UpdateError>(first).isEmpty());
  QCOMPARE(state->updateProgress(), std::nullopt);
  QVERIFY(progress.size() >= 3);
  QCOMPARE(progress.first().toDouble(), 0.0);
  QCOMPARE(progress[progress.size() - 2].toDouble(), 1.0);
  QVERIFY(progress.last().isNull());
  QCOMPARE(started, 0);
  QCOMPARE(exited, 0);
  // After a failure the user may try again.
  QFuture<void> again = state->installUpdate();
  QVERIFY(!again.isFinished());
  QVERIFY(!vel::app::test::failureOf<UpdateError>(again).isEmpty());
}

// ------------------------------------------------------------------ keys

void AppStateKeysTest::aBackupRestoresTheKeysOfASecondDevice() {
  auto first = makeUser(signInAs(QStringLiteral("carol")), QStringLiteral("carol-1"));
  auto second = makeUser(signInAs(QStringLiteral("carol")), QStringLiteral("carol-2"));
  QCOMPARE(second->core.userId(), first->core.userId());
  AppState& one = *first->state;
  AppState& two = *second->state;

  get(one.checkKeys());
  QVERIFY(one.keysPresent());
  QCOMPARE(one.hasBackup(), std::optional<bool>(false));
  get(two.checkKeys());
  QVERIFY(!two.keysPresent());

  const QString code = get(one.createBackup());
  QVERIFY(!code.isEmpty());
  QCOMPARE(one.hasBackup(), std::optional<bool>(true));

  // A wrong code fails and changes nothing.
  QString wrong = code;
  wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  QVERIFY(!vel::app::test::failureOf<VelException>(two.restoreKeys(wrong)).isEmpty());
  QVERIFY(!two.keysPresent());
  QCOMPARE(two.persistCount(), 0);

  // The right one restores the account's keys on the second device, which
  // the core then confirms; the session is saved.
  get(two.restoreKeys(code), 30'000);
  QVERIFY(two.keysPresent());
  QCOMPARE(two.persistCount(), 1);
  get(two.checkKeys());
  QVERIFY(two.keysPresent());
  QCOMPARE(two.hasBackup(), std::optional<bool>(true));

  get(one.deleteBackup());
  QCOMPARE(one.hasBackup(), std::optional<bool>(false));
  get(two.checkKeys());
  QCOMPARE(two.hasBackup(), std::optional<bool>(false));
}

// ---------------------------------------------------------------- caches

void AppStateKeysTest::theFileCacheKeepsTheNewestWithinItsLimit_data() {
  // Each step caches the attachment named by its letter with a size in
  // bytes, or reads it (size -1); the result is what is kept, least
  // recently used first.
  QTest::addColumn<QStringList>("ids");
  QTest::addColumn<QList<qint64>>("sizes");
  QTest::addColumn<QStringList>("kept");
  constexpr qint64 MiB = 1 << 20;
  QTest::newRow("within the limit")
      << QStringList{"a", "b"} << QList<qint64>{MiB, 2 * MiB} << QStringList{"a", "b"};
  QTest::newRow("exactly the limit")
      << QStringList{"a", "b"} << QList<qint64>{48 * MiB, 48 * MiB} << QStringList{"a", "b"};
  QTest::newRow("one byte over drops the oldest")
      << QStringList{"a", "b", "c"} << QList<qint64>{48 * MiB, 48 * MiB, 1}
      << QStringList{"b", "c"};
  QTest::newRow("100 MiB alone is kept, the older ones go")
      << QStringList{"a", "b", "c"} << QList<qint64>{MiB, 1, 100 * MiB} << QStringList{"c"};
  QTest::newRow("a further byte drops the 100 MiB")
      << QStringList{"a", "b", "c"} << QList<qint64>{MiB, 100 * MiB, 1} << QStringList{"c"};
  QTest::newRow("a read keeps an entry in, the least recently used goes")
      << QStringList{"a", "b", "a", "c"} << QList<qint64>{48 * MiB, 48 * MiB, -1, 1}
      << QStringList{"a", "c"};
  QTest::newRow("an id kept already is not replaced")
      << QStringList{"a", "a", "b"} << QList<qint64>{MiB, 90 * MiB, 2 * MiB}
      << QStringList{"a", "b"};
}

void AppStateKeysTest::theFileCacheKeepsTheNewestWithinItsLimit() {
  QFETCH(QStringList, ids);
  QFETCH(QList<qint64>, sizes);
  QFETCH(QStringList, kept);
  static const QByteArray big(100 << 20, 'f');
  auto state = stateOf(*_alice, _ws);
  QHash<QString, qint64> sizeOf;
  for (qsizetype i = 0; i < ids.size(); ++i) {
    if (sizes[i] < 0) {
      QVERIFY(state->fileBytes(ids[i], QString()).isFinished());
      continue;
    }
    state->cacheFile(ids[i], QByteArray::fromRawData(big.constData(), sizes[i]));
    if (!sizeOf.contains(ids[i]))
      sizeOf.insert(ids[i], sizes[i]);
  }
  QCOMPARE(state->fileCacheIds(), kept);
  qint64 total = 0;
  for (const QString& id : kept)
    total += sizeOf.value(id);
  QCOMPARE(state->fileCacheBytes(), total);
}

void AppStateKeysTest::mediaAndAttachmentsDownloadOncePerId() {
  const qint64 aliceId = _alice->core.userId();
  auto state = stateOf(*_alice, _ws);
  const QByteArray picture("\x89PNG not really", 15);
  const QString reference = get(_alice->core.uploadMedia(picture));
  QVERIFY(reference.startsWith(QLatin1String("media:")));
  const auto gets = [&] {
    return requestsFrom<cm::GetMedia>(*_server, aliceId).size();
  };
  const qsizetype mediaBefore = gets();

  // Anything but a media id is none at once, and asks for nothing.
  for (const QString& id : {QString(), QStringLiteral("file:7"), reference.mid(6)}) {
    QFuture<std::optional<QByteArray>> none = state->media(id);
    QVERIFY(none.isFinished());
    QCOMPARE(none.result(), std::nullopt);
  }
  QCOMPARE(state->mediaNow(reference), std::nullopt);

  QFuture<std::optional<QByteArray>> m1 = state->media(reference);
  QFuture<std::optional<QByteArray>> m2 = state->media(reference);
  QCOMPARE(get(m1), std::optional<QByteArray>(picture));
  QCOMPARE(get(m2), std::optional<QByteArray>(picture));
  QCOMPARE(gets(), mediaBefore + 1);
  QCOMPARE(state->mediaNow(reference), std::optional<QByteArray>(picture));
  QVERIFY(state->media(reference).isFinished());

  // Two readers of one attachment share one download, and then the cache.
  const QByteArray file("a small attachment");
  const UiUpload upload = get(_alice->core.uploadFile(file));
  const auto parts = [&] {
    return requestsFrom<cm::GetPart>(*_server, aliceId).size();
  };
  const qsizetype partsBefore = parts();
  QFuture<QByteArray> f1 = state->fileBytes(upload.reference, upload.key);
  QFuture<QByteArray> f2 = state->fileBytes(upload.reference, upload.key);
  QCOMPARE(get(f1), file);
  QCOMPARE(get(f2), file);
  QCOMPARE(parts(), partsBefore + 1);
  QCOMPARE(state->fileCacheIds(), QStringList{upload.reference});
  QVERIFY(state->fileBytes(upload.reference, upload.key).isFinished());

  // A failed download reaches every caller and is not kept.
  QFuture<QByteArray> bad1 = state->fileBytes(upload.reference + "0", upload.key);
  QFuture<QByteArray> bad2 = state->fileBytes(upload.reference + "0", upload.key);
  QVERIFY(!vel::app::test::failureOf<VelException>(bad1).isEmpty());
  QVERIFY(!vel::app::test::failureOf<VelException>(bad2).isEmpty());
  QCOMPARE(state->fileCacheIds(), QStringList{upload.reference});
}

void AppStateKeysTest::momentItemsCoverTheLastDayOnly() {
  const MessengerAppImpl& a = _alice->core;
  const qint64 channel = get(a.myMomentsChannel());
  _serverNow = kStartMs;
  get(a.sendChannel(channel, content::textMessage(QStringLiteral("first"))));
  _serverNow = kStartMs + 1'000;
  get(a.sendChannel(channel, content::textMessage(QStringLiteral("second"))));

  AppState& alice = *_alice->state;
  UiMoments entry;
  entry.user = a.userId();
  entry.channel = channel;
  entry.lastAtMs = kStartMs + 1'000;
  auto bodies = [&] {
    QStringList out;
    for (const content::Item& item : get(alice.momentItems(entry)))
      out << item.body.value_or(QStringLiteral("?"));
    return out;
  };
  _alice->clock->advance(kStartMs + 10'000 - _alice->clock->nowMs());
  QCOMPARE(bodies(), (QStringList{"first", "second"}));
  // Exactly 24 hours after the first moment it is left out.
  _alice->clock->advance(kStartMs + AppState::kMomentsWindowMs - _alice->clock->nowMs());
  QCOMPARE(bodies(), QStringList{"second"});
  _alice->clock->advance(1'000);
  QCOMPARE(bodies(), QStringList());
}

// ---------------------------------------------------------- notifications

void AppStateKeysTest::aTappedNotificationsReplyGoesToItsChannel() {
  // No desktop notification service here: taps are the notifier's signal.
  Notifier notifier(QDBusConnection(QStringLiteral("no bus")));
  auto state = stateOf(*_alice, _ws, [&](AppStateServices& s) { s.notifier = &notifier; });
  get(state->start(), 30'000);
  QSignalSpy shown(state.get(), &AppState::showWindowRequested);
  const qint64 aliceId = _alice->core.userId();
  const auto sent = [&] {
    return requestsFrom<cm::SendChannel>(*_server, aliceId).size();
  };
  const qsizetype before = sent();

  Q_EMIT notifier.tapped(QStringLiteral("c:%1:%2").arg(_space).arg(_two),
                         QStringLiteral("on my way"));
  QCOMPARE(shown.size(), 1);
  QVERIFY(waitUntil([&] { return sent() > before; }));
  QCOMPARE(state->serverId(), std::optional<qint64>(_space));
  QCOMPARE(state->channelId(), std::optional<qint64>(_two));
  const QList<UiMessage> page = get(_bob->core.history(_two, std::nullopt, 50));
  QVERIFY(!page.isEmpty());
  QCOMPARE(page.back().from, aliceId);
  QCOMPARE(content::preview(page.back().text), QStringLiteral("on my way"));
}

QTEST_GUILESS_MAIN(AppStateKeysTest)
#include "app_state_keys_test.moc"
