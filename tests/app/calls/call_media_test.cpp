// Calls with real media between real application states: each user has a
// core session against an in-process development server and the WebRTC
// engine over 127.0.0.1 only, made on first use as the program makes it,
// with a synthetic microphone of its own tone (the echo canceller would take
// a far tone equal to the near one for an echo). A direct call placed and
// accepted through the states' call operations carries each voice to the
// other and ends on both sides whoever hangs up; a voice room of three
// members connects every pair and each hears the two others. The level
// watcher ticks on the users' clocks, which are moved on as real time
// passes, since the media flows in real time. Every wait is bounded.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/calls/call_manager.hpp"
#include "app/calls/devices.hpp"
#include "app/calls/lazy_media.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "app/state/app_state.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/calls/voice_members.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::membersOf;
using vel::app::test::User;
using vel::app::test::waitUntil;

namespace {

// One person: the state and the engine it was given.
struct Person {
  std::unique_ptr<User> user;
  std::shared_ptr<LazyMediaStack> media;
  int made = 0;  // engines the factory made
  qint64 id = 0;

  CallManager& calls() const { return user->state->calls(); }
};

}  // namespace

class CallMediaTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void aDirectCallCarriesBothVoicesAndEitherSideHangsUp_data();
  void aDirectCallCarriesBothVoicesAndEitherSideHangsUp();
  void aVoiceRoomOfThreeHearsEachOther();
  void cleanupTestCase();

 private:
  void addPerson(Person& p, const QString& handle, double toneHz);
  // Waits for `done`, moving every clock on with real time.
  bool tickUntil(const std::function<bool()>& done, int ms);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  Person _alice;
  Person _bob;
  Person _carol;
  qint64 _lounge = 0;
  QElapsedTimer _real;
  qint64 _moved = 0;
};

void CallMediaTest::addPerson(Person& p, const QString& handle, double toneHz) {
  p.media = std::make_shared<LazyMediaStack>([&p, toneHz]() -> std::shared_ptr<MediaStack> {
    ++p.made;
    WebRtcOptions options;
    options.loopbackOnly = true;
    options.toneHz = toneHz;
    return std::make_shared<WebRtcMediaStack>(options);
  });
  p.user = vel::app::test::registerUser(_dir, _url, handle, p.media);
  p.id = p.user->core.userId();
}

bool CallMediaTest::tickUntil(const std::function<bool()>& done, int ms) {
  return waitUntil(
      [&] {
        const qint64 now = _real.elapsed();
        for (Person* p : {&_alice, &_bob, &_carol})
          p->user->clock->advance(now - _moved);
        _moved = now;
        return done();
      },
      ms);
}

void CallMediaTest::initTestCase() {
  QVERIFY(_dir.isValid());
  _real.start();
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  addPerson(_alice, QStringLiteral("alice"), 440);
  addPerson(_bob, QStringLiteral("bob"), 660);
  addPerson(_carol, QStringLiteral("carol"), 880);

  // A space with a voice channel that all three are in.
  const qint64 space = get(_alice.user->core.createServer(QStringLiteral("Guild")), 30'000);
  _lounge = get(_alice.user->core.createVoiceChannel(space, QStringLiteral("Lounge")), 30'000);
  for (Person* p : {&_bob, &_carol}) {
    const QString invite = get(_alice.user->core.createInvite(space, false), 30'000);
    QCOMPARE(get(p->user->core.joinInvite(invite), 30'000), space);
  }
  for (Person* p : {&_alice, &_bob, &_carol}) {
    get(p->user->state->start(), 30'000);
    // Signing in and starting the state makes no engine.
    QCOMPARE(p->made, 0);
  }
}

void CallMediaTest::cleanupTestCase() {
  for (Person* p : {&_alice, &_bob, &_carol}) {
    if (p->user)
      p->user->state->dispose();
  }
  for (Person* p : {&_carol, &_bob, &_alice})
    p->user.reset();
  _server.reset();
}

void CallMediaTest::aDirectCallCarriesBothVoicesAndEitherSideHangsUp_data() {
  QTest::addColumn<bool>("callerHangsUp");
  QTest::newRow("the caller hangs up") << true;
  QTest::newRow("the callee hangs up") << false;
}

void CallMediaTest::aDirectCallCarriesBothVoicesAndEitherSideHangsUp() {
  QFETCH(bool, callerHangsUp);
  CallManager& alice = _alice.calls();
  CallManager& bob = _bob.calls();

  get(alice.startCall(_bob.id, false), 30'000);
  QVERIFY(waitUntil([&] { return bob.incoming().has_value(); }, 10'000));
  QCOMPARE(bob.incoming()->from, _alice.id);
  get(bob.accept(false), 30'000);

  // Each hears the other above the speaking threshold, and alice's own
  // microphone is measured as sent.
  QVERIFY(tickUntil(
      [&] {
        return alice.stageName() == QLatin1String("live") && bob.speaking(_alice.id) &&
               alice.speaking(_bob.id) && micRingOn(alice.micLevel());
      },
      20'000));
  // One engine each, made by the call and kept for the next one.
  QCOMPARE(_alice.made, 1);
  QCOMPARE(_bob.made, 1);

  CallManager& leaving = callerHangsUp ? alice : bob;
  CallManager& staying = callerHangsUp ? bob : alice;
  get(leaving.hangUp(), 30'000);
  QVERIFY(waitUntil([&] { return !alice.inCall() && !bob.inCall(); }, 10'000));
  QCOMPARE(staying.endReason(), QStringLiteral("Call ended"));
  QVERIFY(!leaving.endReason());
  QVERIFY(!bob.incoming());
}

void CallMediaTest::aVoiceRoomOfThreeHearsEachOther() {
  QList<Person*> people{&_alice, &_bob, &_carol};
  QList<qint64> joined;
  for (Person* p : people) {
    get(p->calls().joinRoom(_lounge), 30'000);
    joined << p->id;
    // Each joins once the earlier members are listed, so the later one
    // offers to each of them.
    QVERIFY(waitUntil(
        [&] {
          for (Person* q : people) {
            if (membersOf(q->calls(), _lounge) != joined)
              return false;
          }
          return true;
        },
        10'000));
  }

  // Every member hears both others.
  const auto everyoneHearsEveryone = [&] {
    for (Person* listener : people) {
      for (Person* speaker : people) {
        if (listener != speaker && !listener->calls().speaking(speaker->id))
          return false;
      }
    }
    return true;
  };
  QVERIFY(tickUntil(everyoneHearsEveryone, 30'000));
  for (Person* p : people)
    QCOMPARE(p->calls().call()->peers.size(), std::size_t{2});

  // A member's mute silences only that member for the two others.
  _bob.calls().toggleMute();
  QVERIFY(tickUntil(
      [&] {
        return !_alice.calls().speaking(_bob.id) && !_carol.calls().speaking(_bob.id) &&
               _alice.calls().speaking(_carol.id) && _carol.calls().speaking(_alice.id);
      },
      10'000));
  _bob.calls().toggleMute();

  for (Person* p : people)
    get(p->calls().hangUp(), 30'000);
  QVERIFY(waitUntil(
      [&] {
        for (Person* p : people) {
          if (p->calls().inCall() || !membersOf(p->calls(), _lounge).isEmpty())
            return false;
        }
        return true;
      },
      10'000));
}

QTEST_GUILESS_MAIN(CallMediaTest)
#include "call_media_test.moc"
