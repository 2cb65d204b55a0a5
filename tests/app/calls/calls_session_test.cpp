// Calls between two real application states on real core sessions against
// an in-process development server, with the in-process media engine: a
// ring from one reaches the other's call manager through the core's call
// signals and the call comes up and ends; a voice room's members appear on
// both sides and the two connect through room signals. Every wait on the
// network is bounded.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/calls/call_manager.hpp"
#include "app/calls/fake_media.hpp"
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

bool connectedTo(CallManager& calls, qint64 user) {
  const auto& call = calls.call();
  if (!call)
    return false;
  const auto it = call->peers.find(user);
  return it != call->peers.end() && it->second->connected;
}
}  // namespace

class CallsSessionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void aRingReachesTheOtherSideAndTheCallComesUp();
  void aVoiceRoomsMembersAppearOnBothSides();
  void cleanupTestCase();

 private:
  std::unique_ptr<User> makeUser(const QString& handle);

  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  std::shared_ptr<FakeMediaNetwork> _network = std::make_shared<FakeMediaNetwork>();
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
  qint64 _aliceId = 0;
  qint64 _bobId = 0;
  qint64 _lounge = 0;
};

std::unique_ptr<User> CallsSessionTest::makeUser(const QString& handle) {
  return vel::app::test::registerUser(_dir, _url, handle,
                                      std::make_shared<FakeMediaStack>(_network, handle));
}

void CallsSessionTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = makeUser(QStringLiteral("alice"));
  _bob = makeUser(QStringLiteral("bob"));
  _aliceId = _alice->core.userId();
  _bobId = _bob->core.userId();

  // A space with a voice channel that bob joined.
  const qint64 space = get(_alice->core.createServer(QStringLiteral("Guild")), 30'000);
  _lounge = get(_alice->core.createVoiceChannel(space, QStringLiteral("Lounge")), 30'000);
  QCOMPARE(get(_bob->core.joinInvite(get(_alice->core.createInvite(space, false))), 30'000), space);
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
}

void CallsSessionTest::cleanupTestCase() {
  for (User* u : {_alice.get(), _bob.get()}) {
    if (u)
      u->state->dispose();
  }
  _bob.reset();
  _alice.reset();
  _server.reset();
}

void CallsSessionTest::aRingReachesTheOtherSideAndTheCallComesUp() {
  CallManager& alice = _alice->state->calls();
  CallManager& bob = _bob->state->calls();
  QSignalSpy stateChanged(_bob->state.get(), &AppState::changed);

  get(alice.startCall(_bobId, false), 30'000);
  QVERIFY(waitUntil([&] { return bob.incoming().has_value(); }));
  QCOMPARE(bob.incoming()->from, _aliceId);
  QCOMPARE(bob.incoming()->sid, alice.sid());
  // The state passes the manager's changes on.
  QVERIFY(!stateChanged.isEmpty());

  get(bob.accept(false), 30'000);
  QVERIFY(waitUntil([&] {
    return alice.stageName() == QLatin1String("live") && bob.stageName() == QLatin1String("live") &&
           connectedTo(alice, _bobId) && connectedTo(bob, _aliceId);
  }));
  QCOMPARE(alice.call()->remoteSid, bob.sid());
  QCOMPARE(bob.call()->remoteSid, alice.sid());

  get(alice.hangUp(), 30'000);
  QVERIFY(waitUntil([&] { return !bob.call(); }));
  QCOMPARE(bob.endReason(), QStringLiteral("Call ended"));
  QVERIFY(!alice.endReason());
}

void CallsSessionTest::aVoiceRoomsMembersAppearOnBothSides() {
  CallManager& alice = _alice->state->calls();
  CallManager& bob = _bob->state->calls();

  get(alice.joinRoom(_lounge), 30'000);
  QVERIFY(waitUntil([&] {
    return membersOf(alice, _lounge) == QList<qint64>{_aliceId} &&
           membersOf(bob, _lounge) == QList<qint64>{_aliceId};
  }));

  // Bob joins after alice, so he offers to her through room signals.
  get(bob.joinRoom(_lounge), 30'000);
  const QList<qint64> both{_aliceId, _bobId};
  QVERIFY(waitUntil([&] {
    return membersOf(alice, _lounge) == both && membersOf(bob, _lounge) == both &&
           connectedTo(alice, _bobId) && connectedTo(bob, _aliceId);
  }));

  // A mute reaches the server's member list and so the other side.
  alice.toggleMute();
  QVERIFY(waitUntil([&] {
    const auto room = bob.room(_lounge);
    return room && room->members.value(0).muted;
  }));

  get(bob.hangUp(), 30'000);
  QVERIFY(waitUntil([&] {
    return membersOf(alice, _lounge) == QList<qint64>{_aliceId} &&
           alice.call()->peers.count(_bobId) == 0;
  }));
  get(alice.hangUp(), 30'000);
  QVERIFY(waitUntil([&] { return !bob.room(_lounge) && !alice.room(_lounge); }));
}

QTEST_GUILESS_MAIN(CallsSessionTest)
#include "calls_session_test.moc"
