// The audio rules of calls as tables: the playback volume curve, the
// limiter above a gain of 1, the speaking and microphone thresholds, and
// the level watcher's tick.
#include "app/calls/devices.hpp"

#include <QtTest>
#include <cmath>

using namespace vel::app;

namespace {

// Pins the numbers behind call audio, with rows on a limit and just past it, since a value equal
// to a limit does not count as over it. Volume, limiter and threshold tables each go straight into
// the function under test. The level tests follow the data of a call: report builds a statistics
// entry, levelsOf reduces entries to one inbound and one local level, and levelTick compares such
// levels with the previous ones. The first field of an entry stays empty because no expectation
// depends on it.
StatsReport report(const char* type, const char* kind, std::optional<double> level) {
  return {QString(), QString::fromLatin1(type), QString::fromLatin1(kind), level};
}

}  // namespace

class DevicesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows fit one curve over the product p of both settings: p itself up to 1, then 1 + 3 * (p
  // - 1). So 0.5 * 0.5 plays at 0.25, 1.5 at 2.5 and 2 at 4.
  void theVolumeCurve_data() {
    QTest::addColumn<double>("call");
    QTest::addColumn<double>("person");
    QTest::addColumn<double>("played");
    QTest::newRow("100 % and 100 %") << 1.0 << 1.0 << 1.0;
    QTest::newRow("50 % and 50 %") << 0.5 << 0.5 << 0.25;
    QTest::newRow("silent") << 0.0 << 3.0 << 0.0;
    QTest::newRow("200 % person") << 1.0 << 2.0 << 4.0;
    QTest::newRow("200 % and 200 %") << 2.0 << 2.0 << 10.0;
    QTest::newRow("150 %") << 1.5 << 1.0 << 2.5;
    // The product 12 would give 34 on the slope; the result stays at 10, which a product of 4
    // already reaches.
    QTest::newRow("above 4 is clamped") << 4.0 << 3.0 << 10.0;
    QTest::newRow("negative is clamped") << -1.0 << 1.0 << 0.0;
    // Comparisons with NaN are false, so a plain clamp can let it through; the expected result is
    // the unchanged volume 1.
    QTest::newRow("not a number plays as is") << std::nan("") << 1.0 << 1.0;
  }
  void theVolumeCurve() {
    QFETCH(double, call);
    QFETCH(double, person);
    QFETCH(double, played);
    QCOMPARE(playbackVolume(call, person), played);
  }

  void gainAboveOneNeverClips_data() {
    QTest::addColumn<double>("sample");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("expected");  // NaN: only checked to stay below 1
    QTest::newRow("unity") << 0.9 << 1.0 << 0.9;
    QTest::newRow("half") << -0.8 << 0.5 << -0.4;
    QTest::newRow("quiet, loud gain: linear") << 0.05 << 10.0 << 0.5;
    // 0.2 * 4 = 0.8 is still exactly linear, while 0.41 * 2 = 0.82 in the last row is already
    // bent.
    QTest::newRow("at the knee") << 0.2 << 4.0 << 0.8;
    QTest::newRow("full scale at 10") << 1.0 << 10.0 << std::nan("");
    QTest::newRow("negative full scale at 10") << -1.0 << 10.0 << std::nan("");
    QTest::newRow("just over the knee") << 0.41 << 2.0 << std::nan("");
  }
  void gainAboveOneNeverClips() {
    QFETCH(double, sample);
    QFETCH(double, gain);
    QFETCH(double, expected);
    const double out = gainSample(sample, gain);
    // NaN never equals itself, so the marker has to be found with isnan. These rows check the
    // shape of the curve: between knee and full scale, same sign, and still rising even at ten
    // times full scale.
    if (std::isnan(expected)) {
      QVERIFY(std::abs(out) < 1.0);
      QVERIFY(std::abs(out) > kLimiterKnee);
      QCOMPARE(std::signbit(out), std::signbit(sample));
      // Louder input stays louder: the curve keeps rising.
      QVERIFY(std::abs(gainSample(sample * 0.99, gain)) < std::abs(out));
    } else {
      // Products such as 0.2 * 4 may be rounded in binary, hence a small tolerance.
      QVERIFY(qAbs(out - expected) < 1e-12);
    }
  }

  void theThresholds_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("speaking");
    QTest::addColumn<bool>("micRing");
    QTest::newRow("silence") << 0.0 << false << false;
    QTest::newRow("mic threshold") << 0.02 << false << false;
    // Lies between the two limits: the microphone ring lights before the level counts as speech.
    QTest::newRow("above mic") << 0.025 << false << true;
    QTest::newRow("speaking threshold") << 0.03 << false << true;
    QTest::newRow("above speaking") << 0.031 << true << true;
  }
  void theThresholds() {
    QFETCH(double, level);
    QFETCH(bool, speaking);
    QFETCH(bool, micRing);
    QCOMPARE(isSpeaking(level), speaking);
    QCOMPARE(micRingOn(level), micRing);
  }

  void levelsComeFromAudioReportsOnly() {
    // The video level 0.9 and the outbound 0.8 are higher than the expected results, so they would
    // show if type or kind were ignored. Of two inbound audio levels the louder counts: 0.4, not
    // the sum 0.6.
    const PeerLevels l = levelsOf(
        {report("inbound-rtp", "audio", 0.2), report("inbound-rtp", "audio", 0.4),
         report("inbound-rtp", "video", 0.9), report("media-source", "audio", 0.1),
         report("media-source", "audio", std::nullopt), report("outbound-rtp", "audio", 0.8)});
    QCOMPARE(l.inbound, 0.4);
    // The later media-source entry without a level must not reset this to 0.
    QCOMPARE(l.local, 0.1);
    const PeerLevels none = levelsOf({report("transport", "", std::nullopt)});
    QCOMPARE(none.inbound, 0.0);
    QCOMPARE(none.local, 0.0);
  }

  void aTickCountsOnlyMovesAboveTheStep_data() {
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("micBefore");
    QTest::addColumn<double>("micNow");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<double>("mic");
    QTest::newRow("still") << 0.1 << 0.1 << 0.0 << 0.0 << false << false << 0.0;
    // A move of 0.02 is not a change, one of 0.03 in the next row is.
    QTest::newRow("peer by the step") << 0.1 << 0.12 << 0.0 << 0.0 << false << false << 0.0;
    QTest::newRow("peer above the step") << 0.1 << 0.13 << 0.0 << 0.0 << false << true << 0.0;
    QTest::newRow("mic above the step") << 0.1 << 0.1 << 0.0 << 0.5 << false << true << 0.5;
    // Muting replaces the measured 0.5 by 0, so the drop from the previous 0.5 counts as a change.
    // In the next row the previous level was 0 already, and nothing changes.
    QTest::newRow("muted mic reads 0") << 0.1 << 0.1 << 0.5 << 0.5 << true << true << 0.0;
    QTest::newRow("muted and silent") << 0.1 << 0.1 << 0.0 << 0.5 << true << false << 0.0;
  }
  void aTickCountsOnlyMovesAboveTheStep() {
    QFETCH(double, before);
    QFETCH(double, now);
    QFETCH(double, micBefore);
    QFETCH(double, micNow);
    QFETCH(bool, muted);
    QFETCH(bool, changed);
    QFETCH(double, mic);
    const LevelTick tick =
        levelTick({{7, before}, {8, 0.3}}, micBefore, {{7, PeerLevels{now, micNow}}}, muted);
    QCOMPARE(tick.changed, changed);
    QCOMPARE(tick.mic, mic);
    // The new level is reported even when the move was too small to count, as with 0.12 after 0.1.
    QCOMPARE(tick.peers.value(7), now);
    // A peer whose statistics failed is not in the tick and keeps its level.
    QVERIFY(!tick.peers.contains(8));
  }
};

QTEST_GUILESS_MAIN(DevicesTest)
#include "devices_test.moc"
