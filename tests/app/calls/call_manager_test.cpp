// The call manager on a fake signal bus with several devices per user and
// the in-process media engine: direct calls (ringing every device, the
// first answer winning, busy, decline, no answer, hang-up, glare), voice
// rooms (the mesh, check-ins, a member leaving, glare, offers from people
// not in the room), the group ring, blocked people, the levels and volumes
// and the devices. Timers run on one hand-moved clock.
#include "app/calls/call_manager.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "app/calls/devices.hpp"
#include "app/calls/fake_media.hpp"
#include "app/calls/lazy_media.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/calls/call_bus.hpp"

using namespace vel::app;
using vel::app::test::CallBus;
using vel::app::test::Device;
using vel::app::test::SentSignal;

namespace {

constexpr qint64 kAlice = 1;
constexpr qint64 kBob = 2;
constexpr qint64 kCarol = 3;
constexpr qint64 kRoom = 42;

std::optional<QString> toSidOf(const SentSignal& s) {
  const auto json = s.json();
  if (!json.contains("to_sid"))
    return std::nullopt;
  return QString::fromStdString(json["to_sid"].get<std::string>());
}

bool connectedTo(const Device& d, qint64 user) {
  const auto& call = d.calls->call();
  if (!call)
    return false;
  const auto it = call->peers.find(user);
  return it != call->peers.end() && it->second->connected;
}

}  // namespace

class CallManagerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void aCallRingsEveryDeviceAndTheFirstAnswerTakesIt();
  void busyDeclineAndNoAnswerEndTheCallerWithTheirReasons();
  void hangingUpEndsBothSides();
  void callersThatRingEachOtherBothHearBusy_data();
  void callersThatRingEachOtherBothHearBusy();
  void aRingDeliveredAgainOrFromABlockedPersonIsLeftAlone();
  void aCallThatCannotConnectEndsAfterThirtySeconds();
  void mediaThatCannotOpenEndsTheCallWithItsText();
  void anEngineMadeOnFirstUseFailsClearlyAndIsTriedAgain();
  void aThreeMemberRoomMeshesChecksInAndLosesAMember();
  void roomOffersThatCrossLeaveOneConnection_data();
  void roomOffersThatCrossLeaveOneConnection();
  void aRoomTakesOffersOnlyFromItsMembers();
  void aGroupCallRingsUntilJoinedTimedOutOrEmpty();
  void cameraAndScreenShareOneVideoSender();
  void levelsAndVolumesFollowTheCall();
  void devicesFallBackAndReportFailures();
  void ringsPlayTheChosenFileAndNotifyInTheBackground();
  void aCallRingsOnlyWhileAViewShowsIt();
  void aCallGoesLiveOnlyThroughAnAccept();
  void theCalleesOtherDevicesCannotEndALiveCall_data();
  void theCalleesOtherDevicesCannotEndALiveCall();
  void ringsWithIdsOfOtherFormsAreRefused();
  void descriptionsBeyondTheLimitsAreRefused();
  void earlyCandidatesQueueUpToABound();
  void roomSignalsCountOnlyFromTheMembersAnsweringDevice();
  void aSignalDeliveredAgainIsIgnored_data();
  void aSignalDeliveredAgainIsIgnored();
  void aStateThatComesBackIsShown();

 private:
  // alice calls bob, bob's first device answers; both end live.
  void liveCall(Device& alice, Device& bob);

  std::unique_ptr<QTemporaryDir> _dir;
  std::unique_ptr<CallBus> _bus;
};

void CallManagerTest::init() {
  _dir = std::make_unique<QTemporaryDir>();
  QVERIFY(_dir->isValid());
  _bus = std::make_unique<CallBus>(_dir->path());
}

void CallManagerTest::cleanup() {
  _bus.reset();
  CallBus::settle();
  _dir.reset();
}

void CallManagerTest::liveCall(Device& alice, Device& bob) {
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(bob.calls->incoming());
  (void)bob.calls->accept(false);
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  QCOMPARE(bob.calls->stageName(), QStringLiteral("live"));
}

// ------------------------------------------------------------ direct calls

void CallManagerTest::aCallRingsEveryDeviceAndTheFirstAnswerTakesIt() {
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);
  Device& bob3 = _bus->add(kBob);
  QVERIFY(bob1.calls->sid() != bob2.calls->sid());

  vel::app::test::get(alice.calls->startCall(kBob, true), 5'000);
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("ringing"));
  for (Device* d : {&bob1, &bob2, &bob3}) {
    QVERIFY(d->calls->incoming());
    QCOMPARE(d->calls->incoming()->from, kAlice);
    QVERIFY(d->calls->incoming()->video);
    QVERIFY(d->player->playing);
  }
  // The ring goes to every device: no "to_sid".
  const QList<SentSignal> rings = _bus->sentOf(QStringLiteral("ring"));
  QCOMPARE(rings.size(), 1);
  QVERIFY(!toSidOf(rings.front()));

  // Two devices answer before the caller hears of either; the first accept
  // wins, the caller tells every device "taken", the second one drops its
  // call and the third stops ringing.
  _bus->hold();
  (void)bob1.calls->accept(false);
  (void)bob2.calls->accept(false);
  CallBus::settle();
  QCOMPARE(bob2.calls->stageName(), QStringLiteral("connecting"));
  _bus->release();
  CallBus::settle();

  const QList<SentSignal> taken = _bus->sentOf(QStringLiteral("taken"));
  QCOMPARE(taken.size(), 1);
  QCOMPARE(QString::fromStdString(taken.front().json()["by"].get<std::string>()),
           bob1.calls->sid());
  QVERIFY(!bob3.calls->incoming());
  QVERIFY(!bob3.player->playing);
  QVERIFY(!bob2.calls->call());
  QCOMPARE(bob2.calls->endReason(), QStringLiteral("Answered on another device"));
  QCOMPARE(bob2.media->liveTracks(), 0);

  // The caller offered to the answering device only and both are live,
  // with the candidates that came early applied once the description was set.
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  QCOMPARE(bob1.calls->stageName(), QStringLiteral("live"));
  QVERIFY(connectedTo(alice, kBob) && connectedTo(bob1, kAlice));
  const QList<SentSignal> offers = _bus->sentOf(QStringLiteral("offer"));
  QCOMPARE(offers.size(), 1);
  QCOMPARE(toSidOf(offers.front()), bob1.calls->sid());
  QVERIFY(bob2.media->connections().isEmpty());
  QVERIFY(!bob1.media->connections().front()->candidatesAdded().isEmpty());
  QVERIFY(!alice.media->connections().front()->candidatesAdded().isEmpty());
  QVERIFY(alice.calls->call()->startedAtMs);
}

void CallManagerTest::busyDeclineAndNoAnswerEndTheCallerWithTheirReasons() {
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);
  Device& carol = _bus->add(kCarol);

  // Decline: the caller's call ends at once; the callee's other device
  // rings on until its own 45 s pass.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  bob1.calls->decline();
  CallBus::settle();
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("Call declined"));
  QCOMPARE(alice.media->liveTracks(), 0);
  QVERIFY(bob2.calls->incoming());
  _bus->clock->advance(CallManager::kRingMs);
  QVERIFY(!bob2.calls->incoming());
  QVERIFY(!bob2.player->playing);

  // Busy: one of bob's devices is in a call, so it answers busy, which
  // ends the new call at once although the other device rings.
  (void)carol.calls->startCall(kBob, false);
  CallBus::settle();
  (void)bob1.calls->accept(false);
  CallBus::settle();
  QCOMPARE(carol.calls->stageName(), QStringLiteral("live"));
  const int sentBefore = static_cast<int>(_bus->sent.size());
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("user2 is on another call"));
  QVERIFY(_bus->sent.size() > sentBefore);
  QCOMPARE(carol.calls->stageName(), QStringLiteral("live"));
  (void)carol.calls->hangUp();
  CallBus::settle();
  QVERIFY(!bob1.calls->call());
  QCOMPARE(bob1.calls->endReason(), QStringLiteral("Call ended"));
  bob2.calls->dismissIncoming();

  // No answer: after 45 s the caller sends "end" to every device.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(bob1.calls->incoming() && bob2.calls->incoming());
  _bus->clock->advance(CallManager::kRingMs - 1);
  QCOMPARE(alice.calls->stageName(), QStringLiteral("ringing"));
  _bus->clock->advance(1);
  CallBus::settle();
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("No answer"));
  const SentSignal end = _bus->sentOf(QStringLiteral("end")).back();
  QVERIFY(!toSidOf(end));
  QVERIFY(!bob1.calls->incoming() && !bob2.calls->incoming());
}

void CallManagerTest::hangingUpEndsBothSides() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);

  // The caller hangs up while it rings: "end" without "to_sid", every
  // device stops ringing, and no reason is shown.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  (void)alice.calls->hangUp();
  CallBus::settle();
  QVERIFY(!toSidOf(_bus->sentOf(QStringLiteral("end")).back()));
  QVERIFY(!bob.calls->incoming() && !bob2.calls->incoming());
  QVERIFY(!alice.calls->endReason());

  // Live: the callee hangs up towards the caller's device.
  liveCall(alice, bob);
  bob2.calls->dismissIncoming();
  (void)bob.calls->hangUp();
  CallBus::settle();
  QCOMPARE(toSidOf(_bus->sentOf(QStringLiteral("end")).back()), alice.calls->sid());
  QVERIFY(!alice.calls->call() && !bob.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("Call ended"));
  QVERIFY(!bob.calls->endReason());
  QCOMPARE(alice.media->liveTracks(), 0);
  QCOMPARE(bob.media->liveTracks(), 0);
  for (const auto& pc : alice.media->connections())
    QVERIFY(pc->closed());
}

void CallManagerTest::callersThatRingEachOtherBothHearBusy_data() {
  QTest::addColumn<qint64>("first");
  QTest::newRow("alice's ring first") << kAlice;
  QTest::newRow("bob's ring first") << kBob;
}

void CallManagerTest::callersThatRingEachOtherBothHearBusy() {
  QFETCH(qint64, first);
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  _bus->hold();
  (void)alice.calls->startCall(kBob, false);
  (void)bob.calls->startCall(kAlice, false);
  CallBus::settle();
  QCOMPARE(_bus->heldCount(QStringLiteral("ring")), 2);
  _bus->release([first](const SentSignal& s) { return s.from == first; });
  CallBus::settle();
  QVERIFY(!alice.calls->call() && !bob.calls->call());
  QVERIFY(!alice.calls->incoming() && !bob.calls->incoming());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("user2 is on another call"));
  QCOMPARE(bob.calls->endReason(), QStringLiteral("user1 is on another call"));
}

void CallManagerTest::aRingDeliveredAgainOrFromABlockedPersonIsLeftAlone() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  const SentSignal ring = _bus->sentOf(QStringLiteral("ring")).front();

  // Delivered again while it rings, and again after it was declined: the
  // caller is not told "busy", which would end its call.
  _bus->deliver(ring);
  CallBus::settle();
  QVERIFY(_bus->sentOf(QStringLiteral("busy")).isEmpty());
  bob.calls->decline();
  CallBus::settle();
  _bus->deliver(ring);
  CallBus::settle();
  QVERIFY(_bus->sentOf(QStringLiteral("busy")).isEmpty());
  QVERIFY(!bob.calls->incoming());

  // A blocked caller's ring is dropped: no card, no sound, no answer.
  bob.host->blocked.insert(kAlice);
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(!bob.calls->incoming());
  QCOMPARE(bob.player->plays, 1);
  QVERIFY(_bus->sentOf(QStringLiteral("busy")).isEmpty());
  QCOMPARE(alice.calls->stageName(), QStringLiteral("ringing"));
}

void CallManagerTest::aCallThatCannotConnectEndsAfterThirtySeconds() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  _bus->dropKinds.insert(QStringLiteral("offer"));
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  (void)bob.calls->accept(false);
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("connecting"));
  QCOMPARE(bob.calls->stageName(), QStringLiteral("connecting"));
  _bus->clock->advance(CallManager::kConnectMs);
  CallBus::settle();
  QVERIFY(!alice.calls->call() && !bob.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("The call couldn't connect"));
  QCOMPARE(bob.calls->endReason(), QStringLiteral("The call couldn't connect"));
  QCOMPARE(bob.media->liveTracks(), 0);

  // A connection the engine reports failed ends a direct call at once.
  _bus->dropKinds.clear();
  bob.media->failNextConnection = true;
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  (void)bob.calls->accept(false);
  CallBus::settle();
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("The call couldn't connect"));
}

void CallManagerTest::mediaThatCannotOpenEndsTheCallWithItsText() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);

  // The caller: the failure is passed on, nothing is sent.
  alice.media->failUserMedia = QStringLiteral("no microphone");
  const QString failure =
      vel::app::test::failureOf<MediaError>(alice.calls->startCall(kBob, false));
  QCOMPARE(failure, QStringLiteral("no microphone"));
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("no microphone"));
  QVERIFY(_bus->sent.isEmpty());

  // The callee: its call ends with the text and no accept goes out; the
  // caller rings on.
  alice.media->failUserMedia.reset();
  bob.media->failUserMedia = QStringLiteral("no microphone");
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  vel::app::test::get(bob.calls->accept(false), 5'000);
  CallBus::settle();
  QVERIFY(!bob.calls->call());
  QCOMPARE(bob.calls->endReason(), QStringLiteral("no microphone"));
  QVERIFY(_bus->sentOf(QStringLiteral("accept")).isEmpty());
  QCOMPARE(alice.calls->stageName(), QStringLiteral("ringing"));

  // Without an engine every call fails clearly and the state stays sane.
  CallServices services;
  services.host = alice.host;
  services.settings = alice.settings.get();
  services.clock = _bus->clock;
  services.ringCacheFolder = _dir->filePath(QStringLiteral("cache"));
  CallManager bare(services);
  QCOMPARE(vel::app::test::failureOf<MediaError>(bare.joinRoom(kRoom)), NoMediaStack::kNoMediaText);
  QVERIFY(!bare.call());
  QCOMPARE(bare.endReason(), NoMediaStack::kNoMediaText);
}

// The program's engine is made by the first request that needs media, not
// with the manager; an engine that cannot start fails that request with its
// text, and the next request tries again.
void CallManagerTest::anEngineMadeOnFirstUseFailsClearlyAndIsTriedAgain() {
  int made = 0;
  auto lazy = std::make_shared<LazyMediaStack>([&]() -> std::shared_ptr<MediaStack> {
    if (++made == 1)
      throw MediaError(QStringLiteral("the engine did not start"));
    return std::make_shared<FakeMediaStack>(_bus->network, QStringLiteral("made"));
  });
  Device& alice = _bus->add(kAlice, lazy);
  CallBus::settle();
  QCOMPARE(made, 0);
  QVERIFY(!lazy->started());

  QCOMPARE(vel::app::test::failureOf<MediaError>(alice.calls->joinRoom(kRoom)),
           QStringLiteral("the engine did not start"));
  QCOMPARE(alice.calls->endReason(), QStringLiteral("the engine did not start"));
  QVERIFY(!alice.calls->call());
  QCOMPARE(made, 1);

  vel::app::test::get(alice.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  QVERIFY(alice.calls->call() != nullptr);
  QVERIFY(lazy->started());
  vel::app::test::get(alice.calls->hangUp(), 5'000);
  vel::app::test::get(alice.calls->joinRoom(kRoom), 5'000);
  QCOMPARE(made, 2);
  vel::app::test::get(alice.calls->hangUp(), 5'000);
  CallBus::settle();
}

// ------------------------------------------------------------ voice rooms

void CallManagerTest::aThreeMemberRoomMeshesChecksInAndLosesAMember() {
  Device& a = _bus->add(kAlice);
  Device& b = _bus->add(kBob);
  Device& c = _bus->add(kCarol);
  for (Device* d : {&a, &b, &c}) {
    vel::app::test::get(d->calls->joinRoom(kRoom), 5'000);
    CallBus::settle();
  }
  // In the order alice, bob, carol: carol offers to both, bob to alice,
  // alice to nobody; everyone ends connected to everyone.
  QCOMPARE(_bus->rooms.value(kRoom).size(), 3);
  const auto offersFrom = [this](qint64 user) {
    QSet<qint64> to;
    for (const SentSignal& s : _bus->sentOf(QStringLiteral("offer"))) {
      if (s.from == user) {
        to.insert(s.to);
        Q_ASSERT(s.room == kRoom);
      }
    }
    return to;
  };
  QCOMPARE(offersFrom(kAlice), QSet<qint64>{});
  QCOMPARE(offersFrom(kBob), (QSet<qint64>{kAlice}));
  QCOMPARE(offersFrom(kCarol), (QSet<qint64>{kAlice, kBob}));
  QVERIFY(connectedTo(a, kBob) && connectedTo(a, kCarol));
  QVERIFY(connectedTo(b, kAlice) && connectedTo(b, kCarol));
  QVERIFY(connectedTo(c, kAlice) && connectedTo(c, kBob));
  QCOMPARE(a.calls->call()->id, QStringLiteral("room:42"));

  // Joining the room again does nothing; the check-in repeats every 30 s,
  // and a mute is checked in and told to the peers at once.
  const int before = a.host->checkIns;
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  QCOMPARE(a.host->checkIns, before);
  _bus->clock->advance(CallManager::kCheckInMs);
  QCOMPARE(a.host->checkIns, before + 1);
  a.calls->toggleMute();
  CallBus::settle();
  QVERIFY(_bus->rooms.value(kRoom).front().muted);
  QVERIFY(b.calls->call()->peers.at(kAlice)->muted);
  QVERIFY(!a.media->lastMic()->enabled());

  // Carol leaves: the others close their connections to her.
  const auto carolsAtAlice = a.calls->call()->peers.at(kCarol)->connection;
  (void)c.calls->hangUp();
  CallBus::settle();
  QVERIFY(!c.calls->call());
  QCOMPARE(_bus->rooms.value(kRoom).size(), 2);
  QCOMPARE(int(a.calls->call()->peers.count(kCarol)), 0);
  QCOMPARE(int(b.calls->call()->peers.count(kCarol)), 0);
  QVERIFY(std::static_pointer_cast<FakePeerConnection>(carolsAtAlice)->closed());
  QVERIFY(connectedTo(a, kBob));
  QCOMPARE(a.calls->rooms().value(kRoom).members.size(), 2);

  // The last ones leave: the room is gone from every device's list.
  (void)a.calls->hangUp();
  (void)b.calls->hangUp();
  CallBus::settle();
  QVERIFY(!c.calls->room(kRoom));
}

void CallManagerTest::roomOffersThatCrossLeaveOneConnection_data() {
  QTest::addColumn<qint64>("first");
  QTest::newRow("alice's offer first") << kAlice;
  QTest::newRow("bob's offer first") << kBob;
}

void CallManagerTest::roomOffersThatCrossLeaveOneConnection() {
  QFETCH(qint64, first);
  Device& a = _bus->add(kAlice);
  Device& b = _bus->add(kBob);
  // Both join; the server's room states are held back and replaced by two
  // stale views in which each sees the other first, so both offer.
  _bus->hold();
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  vel::app::test::get(b.calls->joinRoom(kRoom), 5'000);
  _bus->discard();
  _bus->hold();
  a.calls->onRoom(UiVoiceRoom{kRoom, {{kBob, false, false}, {kAlice, false, false}}});
  b.calls->onRoom(UiVoiceRoom{kRoom, {{kAlice, false, false}, {kBob, false, false}}});
  CallBus::settle();
  QCOMPARE(_bus->heldCount(QStringLiteral("offer")), 2);
  const auto aliceOffering = a.media->connections();
  const auto bobOffering = b.media->connections();
  QCOMPARE(aliceOffering.size(), 1);
  QCOMPARE(bobOffering.size(), 1);
  _bus->release([first](const SentSignal& s) {
    return s.from == first && s.kind() == QLatin1String("offer");
  });
  CallBus::settle();

  // The offer of the greater id (bob) was answered; alice dropped her
  // offering connection for a fresh one, bob's stays.
  QVERIFY(connectedTo(a, kBob) && connectedTo(b, kAlice));
  QCOMPARE(_bus->sentOf(QStringLiteral("answer")).size(), 1);
  QCOMPARE(_bus->sentOf(QStringLiteral("answer")).front().from, kAlice);
  QVERIFY(aliceOffering.front()->closed());
  QVERIFY(!bobOffering.front()->closed());
  const auto aliceNow =
      std::static_pointer_cast<FakePeerConnection>(a.calls->call()->peers.at(kBob)->connection);
  QVERIFY(aliceNow != aliceOffering.front());
  QCOMPARE(aliceNow->remote(), bobOffering.front());
  QCOMPARE(bobOffering.front()->remote(), aliceNow);
}

void CallManagerTest::aRoomTakesOffersOnlyFromItsMembers() {
  Device& a = _bus->add(kAlice);
  Device& carol = _bus->add(kCarol);
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  // Carol is not in the room but offers (she could hold the channel key).
  auto pc = carol.media->createPeerConnection({});
  const auto offer = vel::app::test::get(pc->createOffer(), 1'000);
  CallSignal s;
  s.t = signal_kind::offer;
  s.sdp = offer.sdp;
  s.call = roomCallId(kRoom);
  s.sid = carol.calls->sid();
  (void)a.calls->onSignal(kCarol, kRoom, s.encode());
  CallBus::settle();
  QVERIFY(a.media->connections().isEmpty());
  QVERIFY(a.calls->call()->peers.empty());
  // A signal for another room, or a direct one with the room's call id,
  // changes nothing either.
  (void)a.calls->onSignal(kCarol, kRoom + 1, s.encode());
  (void)a.calls->onSignal(kCarol, 0, s.encode());
  CallBus::settle();
  QVERIFY(a.media->connections().isEmpty());
}

void CallManagerTest::aGroupCallRingsUntilJoinedTimedOutOrEmpty() {
  Device& a = _bus->add(kAlice);
  Device& b = _bus->add(kBob);
  Device& carol = _bus->add(kCarol);
  for (Device* d : {&a, &b, &carol})
    d->host->groups.insert(kRoom, QStringLiteral("Pals"));
  carol.host->blocked.insert(kAlice);
  b.host->inForeground = false;

  // Alice starts: bob's device rings with the group's name; carol, who
  // blocked alice, does not ring.
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  QVERIFY(b.calls->incoming());
  QCOMPARE(b.calls->incoming()->room, kRoom);
  QCOMPARE(b.calls->incoming()->name, QStringLiteral("Pals"));
  QVERIFY(!a.calls->incoming());
  QVERIFY(!carol.calls->incoming());
  QCOMPARE(b.host->notices.size(), 1);
  QCOMPARE(b.host->notices.front(),
           (QStringList{QStringLiteral("Pals"), QStringLiteral("user1 started a call in Pals"),
                        QString()}));

  // The ring stops after 45 s.
  _bus->clock->advance(CallManager::kRingMs);
  QVERIFY(!b.calls->incoming());
  QVERIFY(!b.player->playing);

  // Again: it stops when the room empties.
  (void)a.calls->hangUp();
  CallBus::settle();
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  QVERIFY(b.calls->incoming());
  (void)a.calls->hangUp();
  CallBus::settle();
  QVERIFY(!b.calls->incoming());

  // And once more: joining from the card joins the room.
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  vel::app::test::get(b.calls->joinIncomingRoom(false), 5'000);
  CallBus::settle();
  QVERIFY(!b.calls->incoming());
  QCOMPARE(b.calls->call()->room, kRoom);
  QVERIFY(connectedTo(a, kBob));
}

// ---------------------------------------------- levels, volumes, devices

void CallManagerTest::cameraAndScreenShareOneVideoSender() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  liveCall(alice, bob);
  const auto sender = [&] {
    return alice.calls->call()->peers.at(kBob)->videoSender->track();
  };
  QVERIFY(!sender());

  // The camera goes on the existing sender (no new offer) and bob hears of it.
  vel::app::test::get(alice.calls->toggleCamera(), 5'000);
  CallBus::settle();
  QVERIFY(alice.calls->cameraOn());
  const TrackPtr camera = sender();
  QVERIFY(camera && camera->kind() == TrackKind::video);
  QCOMPARE(alice.calls->previewStream()->tracks(), QList<TrackPtr>{camera});
  QVERIFY(bob.calls->call()->peers.at(kAlice)->video);
  QCOMPARE(_bus->sentOf(QStringLiteral("offer")).size(), 1);
  QCOMPARE(
      alice.media->userMediaAsked.back().dump(),
      R"({"audio":false,"video":{"facingMode":"user","width":1280,"height":720,"frameRate":24}})");

  // A share replaces it; stopping the share sends the camera again.
  vel::app::test::get(alice.calls->toggleScreen(QStringLiteral("screen:0")), 5'000);
  QVERIFY(alice.calls->screenOn());
  QVERIFY(sender() != camera);
  QCOMPARE(
      alice.media->displayMediaAsked.back().dump(),
      R"({"audio":false,"video":{"deviceId":{"exact":"screen:0"},"mandatory":{"frameRate":15.0}}})");
  vel::app::test::get(alice.calls->toggleScreen(std::nullopt), 5'000);
  QVERIFY(!alice.calls->screenOn());
  QCOMPARE(sender(), camera);

  // The camera while sharing stops the share.
  vel::app::test::get(alice.calls->toggleScreen(QStringLiteral("screen:0")), 5'000);
  vel::app::test::get(alice.calls->toggleCamera(), 5'000);  // off
  QVERIFY(!alice.calls->cameraOn() && alice.calls->screenOn());
  vel::app::test::get(alice.calls->toggleCamera(), 5'000);  // on again
  CallBus::settle();
  QVERIFY(alice.calls->cameraOn() && !alice.calls->screenOn());
  QVERIFY(std::static_pointer_cast<FakeTrack>(camera)->stopped());
  QCOMPARE(sender(), alice.media->tracks().back());
  vel::app::test::get(alice.calls->toggleCamera(), 5'000);
  CallBus::settle();
  QVERIFY(!sender());
  QVERIFY(!alice.calls->previewStream());
  QVERIFY(!bob.calls->call()->peers.at(kAlice)->video);
  // Nothing to share without a source.
  vel::app::test::get(alice.calls->toggleScreen(std::nullopt), 5'000);
  QVERIFY(!alice.calls->screenOn());
}

void CallManagerTest::levelsAndVolumesFollowTheCall() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  bob.media->micLevel = 0.5;
  alice.media->micLevel = 0.01;
  liveCall(alice, bob);
  QSignalSpy levels(alice.calls.get(), &CallManager::levelsChanged);

  // A tick reads bob's voice at alice's; alice's own quiet mic does not
  // move enough to count as a change.
  _bus->clock->advance(kLevelTickMs);
  CallBus::settle();
  QCOMPARE(alice.calls->peerLevel(kBob), 0.5);
  QVERIFY(alice.calls->speaking(kBob));
  QCOMPARE(alice.calls->micLevel(), 0.01);
  QCOMPARE(levels.size(), 1);
  _bus->clock->advance(kLevelTickMs);
  CallBus::settle();
  QCOMPARE(levels.size(), 1);

  // Bob's own level reads 0 while he is muted (and his track is off).
  _bus->clock->advance(kLevelTickMs);
  CallBus::settle();
  QCOMPARE(bob.calls->micLevel(), 0.5);
  bob.calls->toggleMute();
  _bus->clock->advance(kLevelTickMs);
  CallBus::settle();
  QCOMPARE(bob.calls->micLevel(), 0.0);
  QVERIFY(!bob.calls->micRing());
  QCOMPARE(alice.calls->peerLevel(kBob), 0.0);

  // Volumes: the remote voice plays at the curve of the product.
  const auto remote =
      std::static_pointer_cast<FakeTrack>(alice.calls->call()->peers.at(kBob)->audioTrack);
  QVERIFY(remote);
  QCOMPARE(remote->volume(), 1.0);
  alice.calls->setCallVolume(2.0);
  alice.calls->setUserVolume(kBob, 2.0);
  QCOMPARE(remote->volume(), 10.0);
  QCOMPARE(alice.calls->userVolume(kBob), 2.0);
  QCOMPARE(alice.calls->userVolume(kCarol), 1.0);

  // With the call over, the watcher stops within one tick.
  (void)alice.calls->hangUp();
  CallBus::settle();
  const int timers = _bus->clock->timers();
  _bus->clock->advance(kLevelTickMs);
  QVERIFY(_bus->clock->timers() < timers);
}

void CallManagerTest::devicesFallBackAndReportFailures() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  alice.media->deviceList = {
      {QStringLiteral("mic1"), QStringLiteral("Mic"), QStringLiteral("audioinput")},
      {QStringLiteral(""), QStringLiteral("Hidden"), QStringLiteral("audioinput")},
      {QStringLiteral("spk1"), QStringLiteral("Speakers"), QStringLiteral("audiooutput")},
      {QStringLiteral("spk2"), QStringLiteral("Headset"), QStringLiteral("audiooutput")},
      {QStringLiteral("cam1"), QStringLiteral("Camera"), QStringLiteral("videoinput")}};
  alice.media->audioDevicesAfterMic = true;

  // Audio devices show only after the microphone was opened once: it is
  // opened, let go, and the list asked again.
  const QList<MediaDevice> inputs =
      vel::app::test::get(alice.calls->devices(QStringLiteral("audioinput")), 5'000);
  QCOMPARE(inputs.size(), 1);
  QCOMPARE(inputs.front().deviceId, QStringLiteral("mic1"));
  QCOMPARE(alice.media->liveTracks(), 0);

  // A saved speaker that is gone: the first listed one plays, the setting stays.
  alice.calls->chooseSpeaker(QStringLiteral("gone"));
  CallBus::settle();
  QCOMPARE(alice.media->outputsSelected.back(), QStringLiteral("spk1"));
  QCOMPARE(alice.calls->speakerDevice(), QStringLiteral("gone"));
  alice.calls->chooseSpeaker(QStringLiteral("spk2"));
  CallBus::settle();
  QCOMPARE(alice.media->outputsSelected.back(), QStringLiteral("spk2"));

  // A microphone choice switches the running call's input, and asks for it
  // in the next one.
  alice.calls->chooseMic(QStringLiteral("mic1"));
  QVERIFY(alice.media->inputsSelected.isEmpty());
  liveCall(alice, bob);
  alice.calls->chooseMic(QStringLiteral("mic1"));
  QCOMPARE(alice.media->inputsSelected, QStringList{QStringLiteral("mic1")});
  const auto asked = alice.media->userMediaAsked.back();
  QCOMPARE(
      asked.dump(),
      R"({"audio":{"echoCancellation":true,"noiseSuppression":true,"autoGainControl":true,"optional":[{"sourceId":"mic1"}]},"video":false})");
  QCOMPARE(alice.media->connections().front()->configuration().dump(),
           R"({"iceServers":[{"urls":["stun:127.0.0.1:3478"]}],"sdpSemantics":"unified-plan"})");

  // Listing fails: an empty list and the error for the settings.
  alice.media->failDevices = QStringLiteral("device service down");
  QVERIFY(
      vel::app::test::get(alice.calls->devices(QStringLiteral("audiooutput")), 5'000).isEmpty());
  QCOMPARE(alice.calls->deviceError(), QStringLiteral("device service down"));
}

void CallManagerTest::ringsPlayTheChosenFileAndNotifyInTheBackground() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  bob.host->inForeground = false;
  (void)alice.calls->startCall(kBob, true);
  CallBus::settle();
  QVERIFY(bob.player->playing);
  QVERIFY(bob.player->playing->endsWith(QStringLiteral("/ovc_ring_video_v3.wav")));
  QVERIFY(QFileInfo(*bob.player->playing).isFile());
  QVERIFY(bob.player->looping);
  QCOMPARE(bob.player->volume, CallManager::kRingVolume);
  QCOMPARE(bob.host->notices.front(),
           (QStringList{QStringLiteral("user1"), QStringLiteral("Incoming video call"),
                        QStringLiteral("dm:1")}));
  bob.calls->decline();
  CallBus::settle();

  // "off" rings silently; a player that fails sets the ring error only.
  bob.calls->setRingtoneChoiceValue(QStringLiteral("off"), false);
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(bob.calls->incoming());
  QVERIFY(!bob.player->playing);
  bob.calls->decline();
  CallBus::settle();
  bob.calls->setRingtoneChoiceValue(QVariant(), false);
  bob.player->fail = true;
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(bob.calls->incoming());
  QCOMPARE(bob.calls->ringError(), QStringLiteral("the speaker is gone"));
  bob.calls->decline();
  CallBus::settle();

  // The preview plays for 5 s, only while nothing rings.
  bob.player->fail = false;
  bob.calls->previewRingtone(false);
  QVERIFY(bob.player->playing);
  QVERIFY(!bob.calls->ringError());
  _bus->clock->advance(CallManager::kPreviewMs);
  QVERIFY(!bob.player->playing);

  // A ring the sound server refuses later is reported too, and cleared by
  // the next ring that plays.
  bob.player->laterFailure = QStringLiteral("Couldn't play the ringtone: Connection refused");
  bob.calls->previewRingtone(false);
  CallBus::settle();
  QCOMPARE(bob.calls->ringError(), bob.player->laterFailure);
  bob.player->laterFailure.reset();
  bob.calls->previewRingtone(false);
  CallBus::settle();
  QVERIFY(!bob.calls->ringError());
}

void CallManagerTest::aCallRingsOnlyWhileAViewShowsIt() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  bob.card.reset();  // bob's screen shows no incoming-call card
  bob.host->inForeground = false;

  // Nothing shows the call: it rings silently, the notification still goes
  // out and the call still times out on its own.
  (void)alice.calls->startCall(kBob, true);
  CallBus::settle();
  QVERIFY(bob.calls->incoming());
  QVERIFY(!bob.calls->incomingViewShown());
  QVERIFY(!bob.player->playing);
  QCOMPARE(bob.player->plays, 0);
  QCOMPARE(bob.host->notices.size(), 1);

  // A card appears: the ring of the call's kind starts; a second view and
  // the first one registering again change nothing.
  auto card = std::make_unique<QObject>();
  bob.calls->registerIncomingView(card.get());
  QVERIFY(bob.player->playing);
  QVERIFY(bob.player->playing->endsWith(QStringLiteral("/ovc_ring_video_v3.wav")));
  QVERIFY(bob.player->looping);
  QObject other;
  bob.calls->registerIncomingView(&other);
  bob.calls->registerIncomingView(card.get());
  QCOMPARE(bob.player->plays, 1);

  // The sound lasts until the last view goes (destroyed or unregistered);
  // the call itself rings on.
  card.reset();
  QVERIFY(bob.player->playing);
  bob.calls->unregisterIncomingView(&other);
  QVERIFY(!bob.calls->incomingViewShown());
  QVERIFY(!bob.player->playing);
  QVERIFY(bob.calls->incoming());
  bob.calls->registerIncomingView(&other);
  QVERIFY(bob.player->playing);
  QCOMPARE(bob.player->plays, 2);

  // Once the call stops ringing, a view brings no sound back.
  bob.calls->unregisterIncomingView(&other);
  _bus->clock->advance(CallManager::kRingMs);
  CallBus::settle();
  QVERIFY(!bob.calls->incoming());
  bob.calls->registerIncomingView(&other);
  QVERIFY(!bob.player->playing);
  QCOMPARE(bob.player->plays, 2);

  // With a view there from the start, the ring plays at once and stops
  // with the answer.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  QVERIFY(bob.player->playing);
  QVERIFY(bob.player->playing->endsWith(QStringLiteral("/ovc_ring_voice_v3.wav")));
  (void)bob.calls->accept(false);
  CallBus::settle();
  QVERIFY(!bob.player->playing);
  bob.calls->unregisterIncomingView(&other);
}

// ---------------------------------------------- signals out of turn

namespace {

// A signal of `kind` for `call` as the device with `sid` would send it.
QString signalFrom(const QString& kind, const QString& call, const QString& sid,
                   const QString& sdp = {}) {
  CallSignal s;
  s.t = kind;
  s.call = call;
  s.sid = sid;
  s.sdp = sdp;
  return s.encode();
}

// A description the fake engine applies, padded or with extra media lines.
QString fakeOffer(int audioLines = 1, qsizetype padTo = 0) {
  QString sdp = QStringLiteral(
      "v=0\r\na=fake-offer\r\na=fake-pc:990\r\na=fake-kinds:audio,video\r\n"
      "a=fake-streams:s,s\r\n");
  for (int i = 0; i < audioLines; ++i)
    sdp += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");
  sdp += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n");
  while (sdp.size() < padTo)
    sdp += QStringLiteral("a=x-pad:0123456789abcdef0123456789abcdef\r\n");
  return sdp;
}

}  // namespace

void CallManagerTest::aCallGoesLiveOnlyThroughAnAccept() {
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);
  // While alice still rings, an offer from one of bob's devices does not
  // make the call live, nor stop the other devices' ring.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  const QString id = alice.calls->call()->id;
  (void)alice.calls->onSignal(kBob, 0,
                              signalFrom(signal_kind::offer, id, bob2.calls->sid(), fakeOffer()));
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("ringing"));
  QVERIFY(alice.calls->call()->peers.empty());
  QVERIFY(_bus->sentOf(QStringLiteral("taken")).isEmpty());
  QVERIFY(bob1.calls->incoming() && bob2.calls->incoming());
  // The accept does.
  (void)bob1.calls->accept(false);
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  QVERIFY(!bob2.calls->incoming());
}

void CallManagerTest::theCalleesOtherDevicesCannotEndALiveCall_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("end") << QStringLiteral("end");
  QTest::newRow("decline") << QStringLiteral("decline");
  QTest::newRow("busy") << QStringLiteral("busy");
}

void CallManagerTest::theCalleesOtherDevicesCannotEndALiveCall() {
  QFETCH(QString, kind);
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);
  // bob1 answers; a late signal of bob2 (its decline, its busy, the end of
  // its connect time-out) leaves the call with bob1 alone.
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  const QString id = alice.calls->call()->id;
  (void)bob1.calls->accept(false);
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  (void)alice.calls->onSignal(kBob, 0, signalFrom(kind, id, bob2.calls->sid()));
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  QCOMPARE(bob1.calls->stageName(), QStringLiteral("live"));
  // The device that answered still ends it.
  (void)alice.calls->onSignal(kBob, 0, signalFrom(signal_kind::end, id, bob1.calls->sid()));
  CallBus::settle();
  QVERIFY(!alice.calls->call());
  QCOMPARE(alice.calls->endReason(), QStringLiteral("Call ended"));
}

void CallManagerTest::ringsWithIdsOfOtherFormsAreRefused() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  const QString goodId = QStringLiteral("0123456789abcdef01234567");
  for (const auto& [call, sid] :
       {std::pair{QStringLiteral("c1"), bob.calls->sid()}, std::pair{goodId, QStringLiteral("x")},
        std::pair{QStringLiteral("room:12a"), bob.calls->sid()},
        std::pair{goodId + QStringLiteral("0"), bob.calls->sid()}}) {
    (void)alice.calls->onSignal(kBob, 0, signalFrom(signal_kind::ring, call, sid));
    CallBus::settle();
    QVERIFY2(!alice.calls->incoming(), qPrintable(call + QStringLiteral(" / ") + sid));
  }
  (void)alice.calls->onSignal(kBob, 0, signalFrom(signal_kind::ring, goodId, bob.calls->sid()));
  CallBus::settle();
  QVERIFY(alice.calls->incoming());
}

void CallManagerTest::descriptionsBeyondTheLimitsAreRefused() {
  Device& alice = _bus->add(kAlice);
  Device& bob = _bus->add(kBob);
  // bob has accepted; the offers that follow are checked before anything
  // is applied: more media lines than one audio and one video, or more
  // than 64 KiB, leave the call as it was.
  _bus->dropKinds.insert(QStringLiteral("offer"));
  (void)alice.calls->startCall(kBob, false);
  CallBus::settle();
  (void)bob.calls->accept(false);
  CallBus::settle();
  QCOMPARE(bob.calls->stageName(), QStringLiteral("connecting"));
  const QString id = bob.calls->call()->id;
  for (const QString& sdp : {fakeOffer(2), fakeOffer(1, 64 * 1024 + 1)}) {
    (void)bob.calls->onSignal(kAlice, 0,
                              signalFrom(signal_kind::offer, id, alice.calls->sid(), sdp));
    CallBus::settle();
    QCOMPARE(bob.calls->stageName(), QStringLiteral("connecting"));
    QVERIFY(bob.media->connections().isEmpty());
  }
  // A plain one just under the limit is taken.
  (void)bob.calls->onSignal(
      kAlice, 0, signalFrom(signal_kind::offer, id, alice.calls->sid(), fakeOffer(1, 60 * 1024)));
  CallBus::settle();
  QCOMPARE(bob.calls->stageName(), QStringLiteral("live"));
}

void CallManagerTest::earlyCandidatesQueueUpToABound() {
  CallPeer peer;
  for (int i = 0; i < 1'000; ++i)
    peer.addIce(IceCandidate{QStringLiteral("candidate:%1").arg(i), QStringLiteral("0"), 0});
  QCOMPARE(peer.pendingIce.size(), 64);
  QCOMPARE(peer.pendingIce.front().candidate, QStringLiteral("candidate:0"));
}

void CallManagerTest::roomSignalsCountOnlyFromTheMembersAnsweringDevice() {
  Device& a = _bus->add(kAlice);
  Device& b1 = _bus->add(kBob);
  Device& b2 = _bus->add(kBob);
  // alice joins first; bob (on b1) joins after and offers to her; her
  // answer goes to every device of bob.
  vel::app::test::get(a.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  vel::app::test::get(b1.calls->joinRoom(kRoom), 5'000);
  CallBus::settle();
  QVERIFY(connectedTo(a, kBob) && connectedTo(b1, kAlice));
  const QString call = roomCallId(kRoom);

  // bob's other device, not in the call, claims to be muted and answers in
  // his place: alice keeps what bob1 told her.
  CallSignal state;
  state.t = signal_kind::state;
  state.call = call;
  state.sid = b2.calls->sid();
  state.muted = true;
  (void)a.calls->onSignal(kBob, kRoom, state.encode());
  CallBus::settle();
  QVERIFY(!a.calls->call()->peers.at(kBob)->muted);
  const auto connection =
      std::static_pointer_cast<FakePeerConnection>(a.calls->call()->peers.at(kBob)->connection);
  const int remoteBefore = connection->remote() ? 1 : 0;
  (void)a.calls->onSignal(kBob, kRoom,
                          signalFrom(signal_kind::answer, call, b2.calls->sid(), fakeOffer()));
  CallBus::settle();
  QVERIFY(connectedTo(a, kBob));
  QCOMPARE(connection->remote() ? 1 : 0, remoteBefore);
  // bob1's own state still counts.
  state.sid = b1.calls->sid();
  (void)a.calls->onSignal(kBob, kRoom, state.encode());
  CallBus::settle();
  QVERIFY(a.calls->call()->peers.at(kBob)->muted);
}

void CallManagerTest::aSignalDeliveredAgainIsIgnored_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("offer") << QStringLiteral("offer");
  QTest::newRow("answer") << QStringLiteral("answer");
}

// The same bytes delivered again (a relay that repeats what it carried)
// change nothing: the offer is not answered twice, and an answer that came
// already does not break the connection and end the call.
void CallManagerTest::aSignalDeliveredAgainIsIgnored() {
  QFETCH(QString, kind);
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  Device& bob2 = _bus->add(kBob);
  liveCall(alice, bob1);
  QVERIFY(!bob2.calls->call());
  const QList<SentSignal> sent = _bus->sentOf(kind);
  QVERIFY(!sent.isEmpty());
  const qsizetype answers = _bus->sentOf(QStringLiteral("answer")).size();
  const qsizetype connections =
      alice.media->connections().size() + bob1.media->connections().size();
  _bus->clock->advance(60'000);
  _bus->deliver(sent.front());
  CallBus::settle();
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));
  QCOMPARE(bob1.calls->stageName(), QStringLiteral("live"));
  QVERIFY(!bob2.calls->call());
  QCOMPARE(_bus->sentOf(QStringLiteral("answer")).size(), answers);
  QCOMPARE(alice.media->connections().size() + bob1.media->connections().size(), connections);
}

// Mute, unmute and mute again send the same state twice: the other side
// shows each.
void CallManagerTest::aStateThatComesBackIsShown() {
  Device& alice = _bus->add(kAlice);
  Device& bob1 = _bus->add(kBob);
  (void)_bus->add(kBob);
  liveCall(alice, bob1);
  for (const bool muted : {true, false, true, false}) {
    bob1.calls->toggleMute();
    CallBus::settle();
    QCOMPARE(alice.calls->call()->peers.at(kBob)->muted, muted);
  }
}

QTEST_GUILESS_MAIN(CallManagerTest)
#include "call_manager_test.moc"
