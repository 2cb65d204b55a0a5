// Activity reporting through the real core against an in-process
// development server: the core detects this test program as the user's own
// game, the report reaches the server, a contact hears of it and reads it
// back, and switching games off ends it on the server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/bindings/event_stream.hpp"
#include "app/services/activity.hpp"
#include "app/services/settings.hpp"
#include "devserver/server.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

using namespace vel::app;

namespace {

constexpr int kWaitMs = 30'000;

using test::waitUntil;

template <class T>
T resultOf(QFuture<T> future) {
  return test::get(std::move(future), kWaitMs);
}

class NoPrefsFile : public PrefsStorage {
 public:
  Loaded loadPrefsText() override { return {}; }
  bool savePrefsText(const QByteArray&) override { return true; }
  bool setPrefsAside() override { return true; }
};

}  // namespace

class ActivitySessionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    resultOf(VelLib::init());
    server_ = std::make_unique<vel::devserver::TestServer>();
  }
  void cleanupTestCase() { server_.reset(); }

  void aDetectedGameReachesTheServerAndAContact() {
    const QString url = QString::fromStdString(server_->ws_url());
    const MessengerAppImpl alice = resultOf(MessengerApp::register_(url, QStringLiteral("alice")));
    const MessengerAppImpl bob = resultOf(MessengerApp::register_(url, QStringLiteral("bob")));
    const qint64 aliceId = alice.userId();

    // Bob is alice's contact through a server they share, and listens.
    QObject context;
    QList<UiEvent_Activity> heard;
    alice.events()->listen(&context, [](const UiEvent&) {});
    bob.events()->listen(&context, [&](const UiEvent& e) {
      if (const auto* a = e.as<UiEvent_Activity>(); a != nullptr && a->user == aliceId)
        heard << *a;
    });
    const qint64 space = resultOf(alice.createServer(QStringLiteral("Guild")));
    QCOMPARE(resultOf(bob.joinInvite(resultOf(alice.createInvite(space, false)))), space);

    // This program, named as alice's own game; media stays unshared so that
    // nothing else on the machine shows.
    Settings settings(std::make_shared<NoPrefsFile>());
    settings.load();
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    settings.set(pref::actCustom,
                 Json::array({Json{{"exe", exe.toStdString()}, {"name", "Loopback Quest"}}}));
    settings.set(pref::actMusic, false);

    auto clock = std::make_shared<vel::app::testing::ManualClock>();
    int notices = 0;
    ActivityManager reporter(std::make_shared<SessionActivityCore>(alice), settings,
                             ActivityHost{[] { return false; }, [&] { return alice.isConnected(); },
                                          [&] {
                                            ++notices;
                                          }},
                             clock);
    resultOf(reporter.check());
    QVERIFY(reporter.current().has_value());
    QCOMPARE(reporter.current()->kind, QStringLiteral("playing"));
    QCOMPARE(activityText(*reporter.current()), QStringLiteral("Playing Loopback Quest"));
    QCOMPARE(reporter.current()->sinceMs, clock->nowMs());
    QCOMPARE(notices, 1);
    QVERIFY(waitUntil([&] { return reporter.lastSent() == clock->nowMs(); }));

    QVERIFY(waitUntil([&] { return !heard.isEmpty(); }));
    QVERIFY(heard.back().activity.has_value());
    QCOMPARE(heard.back().activity->name, QStringLiteral("Loopback Quest"));

    ActivityManager reader(std::make_shared<SessionActivityCore>(bob), settings,
                           ActivityHost{[] { return false; }, [] { return true; },
                                        [] {
                                        }},
                           clock);
    resultOf(reader.load({aliceId, bob.userId()}));
    QVERIFY(reader.of(aliceId).has_value());
    QCOMPARE(reader.of(aliceId)->name, QStringLiteral("Loopback Quest"));

    // Games off: the activity ends on the server too.
    settings.set(pref::actGames, false);
    resultOf(reporter.check());
    QVERIFY(!reporter.current().has_value());
    QVERIFY(waitUntil([&] { return !heard.back().activity.has_value(); }));
    resultOf(reader.load({aliceId}));
    QVERIFY(!reader.of(aliceId).has_value());
  }

 private:
  std::unique_ptr<vel::devserver::TestServer> server_;
};

QTEST_GUILESS_MAIN(ActivitySessionTest)
#include "activity_session_test.moc"
