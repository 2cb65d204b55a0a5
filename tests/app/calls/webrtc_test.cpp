// The WebRTC media engine: two stacks in one process connect over
// 127.0.0.1 only, each on the synthetic audio device (a tone as the
// microphone). What is checked is what the call logic relies on: offer and
// answer with candidates trickled before the remote description, the
// connection coming up, the remote voice's level in the statistics above
// the speaking threshold (and really played), near silence within a second
// of muting, the per-track volume, clear failures, and a call between two
// call managers on the engine.
#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/calls/devices.hpp"
#include "app/calls/webrtc/voice_gains.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/calls/call_bus.hpp"

using namespace vel::app;
using vel::app::test::CallBus;
using vel::app::test::Device;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::waitUntil;

namespace {

// Each side's microphone plays its own tone: the same tone on both would
// be taken by the echo canceller for the other side's voice played back.
WebRtcOptions loopback(double toneHz) {
  WebRtcOptions o;
  o.loopbackOnly = true;
  o.toneHz = toneHz;
  return o;
}

const MediaJson kConfiguration = {{"iceServers", MediaJson::array()},
                                  {"sdpSemantics", "unified-plan"}};
// What the call logic asks for.
const MediaJson kMicrophone = {
    {"audio", {{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}}},
    {"video", false}};

// One side of a call: its stack, connection, microphone and what it saw.
struct Side {
  explicit Side(double toneHz) : stack(loopback(toneHz)) {}
  WebRtcMediaStack stack;
  PeerPtr pc;
  StreamPtr mic;
  QList<IceCandidate> candidates;
  PeerState state = PeerState::fresh;
  QList<TrackEvent> tracks;
  bool endOfCandidates = false;

  [[nodiscard]] TrackPtr micTrack() const { return mic->tracks().value(0); }
  [[nodiscard]] TrackPtr remoteAudio() const {
    for (const TrackEvent& e : tracks) {
      if (e.track && e.track->kind() == TrackKind::audio)
        return e.track;
    }
    return nullptr;
  }
};

// The levels of one statistics reading.
PeerLevels levels(Side& side) {
  return levelsOf(get(side.pc->getStats()));
}

// Reads the statistics until `holds` is true of them, for at most `ms`.
bool levelsUntil(Side& side, const std::function<bool(const PeerLevels&)>& holds, int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (holds(levels(side)))
      return true;
    QTest::qWait(50);
  }
  return false;
}

// Connects `a` (offering, with a video transceiver as the call logic makes
// it) to `b` (answering with addTrack). Candidates go to the other side as
// soon as they come, so some arrive before its remote description.
void connectPair(Side& a, Side& b) {
  for (Side* s : {&a, &b}) {
    Side& self = *s;
    Side& other = s == &a ? b : a;
    self.pc = self.stack.createPeerConnection(kConfiguration);
    self.pc->onIceCandidate([&self, &other](const IceCandidate& c) {
      if (c.candidate.isEmpty()) {
        self.endOfCandidates = true;
        return;
      }
      self.candidates.append(c);
      (void)other.pc->addIceCandidate(c);
    });
    self.pc->onConnectionState([&self](PeerState st) { self.state = st; });
    self.pc->onTrack([&self](const TrackEvent& e) { self.tracks.append(e); });
    self.mic = get(self.stack.getUserMedia(kMicrophone));
  }
  a.pc->addTrack(a.micTrack(), {a.mic});
  a.pc->addTransceiver(TrackKind::video, Direction::sendRecv, {a.mic->id()});
  const SessionDescription offer = get(a.pc->createOffer());
  QCOMPARE(offer.type, QStringLiteral("offer"));
  get(a.pc->setLocalDescription(offer));
  get(b.pc->setRemoteDescription(offer));
  b.pc->addTrack(b.micTrack(), {b.mic});
  const SessionDescription answer = get(b.pc->createAnswer());
  QCOMPARE(answer.type, QStringLiteral("answer"));
  get(b.pc->setLocalDescription(answer));
  get(a.pc->setRemoteDescription(answer));
  QVERIFY(waitUntil(
      [&] { return a.state == PeerState::connected && b.state == PeerState::connected; }, 15'000));
}

}  // namespace

class WebRtcTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void twoPeersTalkOverLoopback() {
    Side a(440);
    Side b(660);
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;

    // Every candidate either side offered is on 127.0.0.1.
    QVERIFY(!a.candidates.isEmpty());
    QVERIFY(!b.candidates.isEmpty());
    static const QRegularExpression address(
        QStringLiteral("^candidate:\\S+ \\d+ \\S+ \\d+ (\\S+) "));
    for (const IceCandidate& c : a.candidates + b.candidates) {
      const auto m = address.match(c.candidate);
      QVERIFY2(m.hasMatch(), qPrintable(c.candidate));
      QCOMPARE(m.captured(1), QStringLiteral("127.0.0.1"));
      QVERIFY(c.sdpMid.has_value() && c.sdpMLineIndex.has_value());
    }

    // The remote voice arrived as a track, and the transceivers list it.
    QVERIFY(waitUntil([&] { return b.remoteAudio() != nullptr; }, 5'000));
    const TrackPtr heard = b.remoteAudio();
    bool listed = false;
    for (const TransceiverPtr& t : b.pc->transceivers()) {
      if (t->receiver() && t->receiver()->track() == heard)
        listed = true;
    }
    QVERIFY(listed);

    // Each side hears the other above the speaking threshold, and its own
    // microphone is measured as sent.
    QVERIFY(levelsUntil(
        b, [](const PeerLevels& l) { return isSpeaking(l.inbound) && micRingOn(l.local); },
        10'000));
    QVERIFY(levelsUntil(
        a, [](const PeerLevels& l) { return isSpeaking(l.inbound); }, 10'000));
    QVERIFY(waitUntil([&] { return b.stack.playedLevel() > kSpeakingLevel; }, 5'000));

    // Muting (the track disabled) makes it near silent within a second.
    a.micTrack()->setEnabled(false);
    QVERIFY(!a.micTrack()->enabled());
    QElapsedTimer muted;
    muted.start();
    QVERIFY(levelsUntil(
        b, [](const PeerLevels& l) { return l.inbound < 0.01; }, 3'000));
    QVERIFY2(muted.elapsed() < 1'000, qPrintable(QString::number(muted.elapsed())));

    // Unmuted it is heard again.
    a.micTrack()->setEnabled(true);
    QVERIFY(levelsUntil(
        b, [](const PeerLevels& l) { return isSpeaking(l.inbound); }, 5'000));

    a.pc->close();
    b.pc->close();
  }

  void aPersonsVolumeScalesWhatIsHeard() {
    Side a(440);
    Side b(660);
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(waitUntil([&] { return b.remoteAudio() != nullptr; }, 5'000));
    QVERIFY(levelsUntil(
        b, [](const PeerLevels& l) { return isSpeaking(l.inbound); }, 10'000));
    // The level settles (gain control, jitter buffer) before it is compared:
    // steady over the last ten readings, half a second or more. Two readings
    // in a row can be one cached report, so a pair proves nothing.
    double full = 0;
    QList<double> recent;
    QVERIFY(levelsUntil(
        b,
        [&](const PeerLevels& l) {
          recent.append(l.inbound);
          if (recent.size() > 10)
            recent.removeFirst();
          if (recent.size() < 10)
            return false;
          const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
          full = l.inbound;
          return *high - *low < 0.04 * full + 0.005;
        },
        15'000));
    b.remoteAudio()->setVolume(0.5);
    QVERIFY2(
        levelsUntil(
            b, [&](const PeerLevels& l) { return std::abs(l.inbound - full / 2) < full * 0.1; },
            3'000),
        qPrintable(QStringLiteral("full %1, now %2").arg(full).arg(levels(b).inbound)));
    b.remoteAudio()->setVolume(0.0);
    QVERIFY(levelsUntil(
        b, [](const PeerLevels& l) { return l.inbound < 0.01; }, 3'000));
    // Out-of-range volumes are taken in range, not passed on.
    b.remoteAudio()->setVolume(-3);
    b.remoteAudio()->setVolume(std::nan(""));
    b.remoteAudio()->setVolume(25);
  }

  void failuresAreClear() {
    Side a(440);
    a.pc = a.stack.createPeerConnection(kConfiguration);
    QVERIFY(!failureOf<MediaError>(a.stack.getUserMedia({{"audio", false}})).isEmpty());
    // Descriptions and candidates that cannot be read.
    QVERIFY(!failureOf<MediaError>(a.pc->setRemoteDescription({QStringLiteral("offer"),
                                                               QStringLiteral("v=0\r\nnonsense")}))
                 .isEmpty());
    QVERIFY(!failureOf<MediaError>(
                 a.pc->setRemoteDescription({QStringLiteral("bogus"), QStringLiteral("v=0")}))
                 .isEmpty());
    QVERIFY(!failureOf<MediaError>(a.pc->addIceCandidate({QStringLiteral("candidate:nonsense"),
                                                          QStringLiteral("0"), 0}))
                 .isEmpty());
    // No answer without an offer.
    QVERIFY(!failureOf<MediaError>(a.pc->createAnswer()).isEmpty());
    // A candidate queued for a remote description that never comes fails
    // at close, and nothing works on a closed connection.
    const QFuture<void> queued = a.pc->addIceCandidate(
        {QStringLiteral("candidate:1 1 udp 2130706431 127.0.0.1 40000 typ host"),
         QStringLiteral("0"), 0});
    a.pc->close();
    QCOMPARE(failureOf<MediaError>(queued), QStringLiteral("The connection is closed"));
    QCOMPARE(failureOf<MediaError>(a.pc->createOffer()),
             QStringLiteral("The connection is closed"));
    QVERIFY_THROWS_EXCEPTION(MediaError,
                             a.pc->addTransceiver(TrackKind::audio, Direction::sendRecv, {}));
    // The synthetic device lists no devices and refuses unknown ones.
    QVERIFY(get(a.stack.enumerateDevices()).isEmpty());
    QVERIFY(!failureOf<MediaError>(a.stack.selectAudioOutput(QStringLiteral("nope"))).isEmpty());
  }

  void aCallOfTwoManagersCarriesTheirVoices();

  // Closing hands the close to the engine's signalling thread: it returns
  // while that thread is busy, the connection may go at once, and the
  // engine closes it once the thread is free and stays usable.
  void closingDoesNotWaitForTheEngine() {
    Side a(440);
    Side b(660);
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;
    std::mutex mutex;
    std::condition_variable wake;
    bool letGo = false;
    std::atomic<bool> held{true};
    // The hold is bounded: a close that waited for the thread would return
    // only once this lets go, and fail the check instead of hanging.
    std::thread holder([&, hold = a.stack.holdSignalling()]() mutable {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, std::chrono::seconds(20), [&] { return letGo; });
      held = false;
      hold.reset();
    });
    a.pc->close();
    const bool returnedWhileHeld = held;
    a.pc.reset();
    {
      const std::lock_guard lock(mutex);
      letGo = true;
    }
    wake.notify_one();
    holder.join();
    QVERIFY(returnedWhileHeld);
    const PeerPtr next = a.stack.createPeerConnection(kConfiguration);
    next->addTransceiver(TrackKind::audio, Direction::sendRecv, {});
    QCOMPARE(get(next->createOffer()).type, QStringLiteral("offer"));
    next->close();
  }

  // A remote voice's gain goes to its own source, whatever SSRC another
  // person sends: the same SSRC from someone else neither takes the gain
  // nor replaces it, and an SSRC that two sources or two voices share gets
  // no one's gain.
  void gainsBelongToVoicesNotToSsrcs() {
    using webrtc_impl::VoiceGains;
    const int alice = 0, bob = 0, aliceSource = 0, bobSource = 0, later = 0;
    {
      VoiceGains g;
      g.want(&alice, 7, 3.0);
      g.sourceAdded(&aliceSource, 7);
      QCOMPARE(g.gainOf(&aliceSource), 3.0);
      // bob's connection chose the same SSRC, and bob is left at 100 %.
      g.sourceAdded(&bobSource, 7);
      g.want(&bob, 7, 1.0);
      QCOMPARE(g.gainOf(&bobSource), 1.0);
      QCOMPARE(g.gainOf(&aliceSource), 3.0);
      g.want(&alice, 7, 2.0);
      QCOMPARE(g.gainOf(&aliceSource), 2.0);
      QCOMPARE(g.gainOf(&bobSource), 1.0);
      // bob leaves, and alice's stream is made again: her gain follows it.
      g.forget(&bob);
      g.sourceRemoved(&bobSource);
      g.sourceRemoved(&aliceSource);
      g.sourceAdded(&later, 7);
      QCOMPARE(g.gainOf(&later), 2.0);
      g.forget(&alice);
      QCOMPARE(g.gainOf(&later), 1.0);
    }
    {
      // Two sources with the SSRC before either was bound.
      VoiceGains g;
      g.sourceAdded(&aliceSource, 7);
      g.sourceAdded(&bobSource, 7);
      g.want(&alice, 7, 3.0);
      QCOMPARE(g.gainOf(&aliceSource), 1.0);
      QCOMPARE(g.gainOf(&bobSource), 1.0);
    }
    {
      // Two voices claim the SSRC of one source.
      VoiceGains g;
      g.want(&alice, 7, 3.0);
      g.want(&bob, 7, 2.0);
      g.sourceAdded(&aliceSource, 7);
      QCOMPARE(g.gainOf(&aliceSource), 1.0);
    }
  }

  void noCallbackAfterClose() {
    Side a(440);
    Side b(660);
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;
    int calls = 0;
    a.pc->onConnectionState([&](PeerState) { ++calls; });
    a.pc->onTrack([&](const TrackEvent&) { ++calls; });
    a.pc->onIceCandidate([&](const IceCandidate&) { ++calls; });
    a.pc->close();
    // The other side notices; the closed one says nothing more.
    b.pc->close();
    QTest::qWait(200);
    QCOMPARE(calls, 0);
  }
};

// The call logic on the engine: a direct call between two call managers
// (signals on the test bus, media over 127.0.0.1) carries each voice to the
// other, and a mute reaches the other side's speaking ring.
void WebRtcTest::aCallOfTwoManagersCarriesTheirVoices() {
  QTemporaryDir dir;
  CallBus bus(dir.path());
  Device& alice = bus.add(1, std::make_shared<WebRtcMediaStack>(loopback(440)));
  Device& bob = bus.add(2, std::make_shared<WebRtcMediaStack>(loopback(660)));
  (void)alice.calls->startCall(2, false);
  QVERIFY(waitUntil([&] { return bob.calls->incoming().has_value(); }, 5'000));
  (void)bob.calls->accept(false);
  // The level watcher ticks on the managers' clock, which is moved on as
  // real time passes, since the media flows in real time.
  QElapsedTimer real;
  real.start();
  qint64 moved = 0;
  const auto tickUntil = [&](const std::function<bool()>& done, int ms) {
    return waitUntil(
        [&] {
          const qint64 now = real.elapsed();
          bus.clock->advance(now - moved);
          moved = now;
          return done();
        },
        ms);
  };
  // The levels are read by the watcher's ticks, so each is waited for (a busy
  // machine may skip a tick while a reading is outstanding).
  QVERIFY(tickUntil(
      [&] {
        return alice.calls->speaking(2) && bob.calls->speaking(1) &&
               micRingOn(alice.calls->micLevel());
      },
      15'000));
  QCOMPARE(alice.calls->stageName(), QStringLiteral("live"));

  alice.calls->toggleMute();
  QVERIFY(tickUntil([&] { return !bob.calls->speaking(1); }, 3'000));
  QCOMPARE(alice.calls->micLevel(), 0.0);
  // Bob, not muted, is still heard.
  QVERIFY(tickUntil([&] { return alice.calls->speaking(2); }, 3'000));
  QVERIFY(!bob.calls->speaking(1));

  (void)alice.calls->hangUp();
  QVERIFY(waitUntil([&] { return !alice.calls->inCall() && !bob.calls->inCall(); }, 5'000));
}

QTEST_GUILESS_MAIN(WebRtcTest)
#include "webrtc_test.moc"
