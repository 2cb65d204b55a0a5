// Call audio on a sound server: a private, headless PulseAudio daemon
// started by the test (its own socket and runtime folder, no autospawn,
// ended at the end) with null sinks as speakers. A tone is played into a
// null sink whose monitor, remapped, is the first side's microphone; what
// the other side plays is read back from its speaker's monitor. Two stacks
// in one process call each other over 127.0.0.1.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>

#include "app/calls/devices.hpp"
#include "app/calls/webrtc/webrtc_media.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/calls/peer_pair.hpp"
#include "tests/app/missing_tool.hpp"
#include "tests/app/sound_server.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::openPeer;
using vel::app::test::waitUntil;

namespace {

constexpr int kRate = 48'000;
constexpr double kTone = 0.3;  // the microphone's peak

// The daemon, with the devices the tests use: "feed" (where the tone is
// played; its monitor remapped is the microphone "test_mic"), "a_out" (the
// first side's speaker), "b_out" and "b_alt" (the other side's two
// speakers) and a silent microphone "quiet_mic".
class SoundServer {
 public:
  SoundServer() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    _installed =
        !daemon.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
    if (!_installed || !_dir.isValid())
      return;
    _socket = _dir.filePath(QStringLiteral("native"));
    _start(daemon);
  }
  ~SoundServer() {
    _stop();
    qunsetenv("PULSE_SERVER");
  }

  // Ends the daemon and starts it again on the same socket (the tone too).
  bool restart() {
    _stop();
    _up = false;
    _start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")));
    return _up && playTone(_toneSeconds);
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  [[nodiscard]] bool installed() const { return _installed; }
  [[nodiscard]] bool up() const { return _up; }
  [[nodiscard]] QString server() const { return QStringLiteral("unix:") + _socket; }

  bool control(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server()} + args);
    return p.waitForFinished(3'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Plays a 440 Hz tone of peak kTone into "feed" for `seconds`.
  bool playTone(int seconds) {
    _toneSeconds = seconds;
    const QString tone = _dir.filePath(QStringLiteral("tone.raw"));
    if (!vel::app::test::writeTone(tone, kRate, seconds, kTone, 440))
      return false;
    _feeder.setStandardInputFile(tone);
    _feeder.start(
        QStringLiteral("pacat"),
        {QStringLiteral("-s"), server(), QStringLiteral("--playback"),
         QStringLiteral("--device=feed"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
    return _feeder.waitForStarted(5'000);
  }

 private:
  void _start(const QString& daemon) {
    const QString format = QStringLiteral("rate=48000 channels=1 format=s16le");
    if (!vel::app::test::startPrivatePulse(
            _daemon, daemon, _dir.path(), _socket,
            {
                QStringLiteral("module-null-sink sink_name=feed ") + format,
                QStringLiteral("module-null-sink sink_name=a_out ") + format,
                QStringLiteral("module-null-sink sink_name=b_out ") + format,
                QStringLiteral("module-null-sink sink_name=b_alt ") + format,
                QStringLiteral("module-remap-source master=feed.monitor source_name=test_mic ") +
                    format,
                QStringLiteral("module-null-source source_name=quiet_mic ") + format,
            }))
      return;
    // Up once the control tool reaches it (and the defaults are known ones).
    _up = waitUntil(
        [&] {
          return control({QStringLiteral("set-default-sink"), QStringLiteral("b_alt")}) &&
                 control({QStringLiteral("set-default-source"), QStringLiteral("quiet_mic")});
        },
        10'000);
    if (_up)
      qputenv("PULSE_SERVER", server().toUtf8());
  }

  QTemporaryDir _dir;
  QString _socket;
  QProcess _daemon;
  QProcess _feeder;
  void _stop() {
    for (QProcess* p : {&_feeder, &_daemon})
      vel::app::test::endProcess(*p, 3'000);
  }

  bool _installed = false;
  bool _up = false;
  int _toneSeconds = 0;
};

// Skips a test when the daemon is not installed (reported to CTest as
// skipped); fails it when it is but does not come up.
#define REQUIRE_SOUND_SERVER(server)                                                         \
  do {                                                                                       \
    if (!(server).installed())                                                               \
      VEL_SKIP_MISSING_TOOL(                                                                 \
          "the sound device tests need pulseaudio and pulseaudio-utils, which are missing"); \
    QVERIFY2((server).up(), "the private sound server did not start");                       \
  } while (false)

// Reads what a sink plays from its monitor: the level over the last 200 ms.
class Listener {
 public:
  Listener(const SoundServer& server, const QString& sink) {
    _recorder.start(
        QStringLiteral("parec"),
        {QStringLiteral("-s"), server.server(),
         QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    _recorder.waitForStarted(5'000);
  }
  ~Listener() {
    _recorder.kill();
    _recorder.waitForFinished(3'000);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  struct Level {
    double rms = 0;
    double peak = 0;
  };
  Level level() {
    _pending += _recorder.readAllStandardOutput();
    const qsizetype whole = _pending.size() - _pending.size() % 2;
    for (qsizetype i = 0; i < whole; i += 2) {
      const auto s = static_cast<qint16>(static_cast<quint8>(_pending[i]) |
                                         (static_cast<quint8>(_pending[i + 1]) << 8));
      _window.push_back(s / 32768.0);
      if (_window.size() > kWindow)
        _window.pop_front();
    }
    _pending.remove(0, whole);
    Level out;
    for (const double s : _window) {
      out.rms += s * s;
      out.peak = std::max(out.peak, std::abs(s));
    }
    if (!_window.empty())
      out.rms = std::sqrt(out.rms / static_cast<double>(_window.size()));
    return out;
  }
  // Waits until a fresh window of what is played satisfies `holds`.
  bool until(const std::function<bool(const Level&)>& holds, int ms) {
    _window.clear();
    return waitUntil(
        [&] {
          const Level now = level();
          return _window.size() >= kWindow / 2 && holds(now);
        },
        ms);
  }
  // The level once it has settled: two windows in a row within 5 %.
  double steady(int ms) {
    double last = -1;
    double settled = 0;
    (void)waitUntil(
        [&] {
          QTest::qWait(200);
          const double now = level().rms;
          const bool same = last > 0 && std::abs(now - last) < 0.05 * last;
          last = now;
          settled = now;
          return same;
        },
        ms);
    return settled;
  }

 private:
  static constexpr size_t kWindow = kRate / 5;
  QProcess _recorder;
  QByteArray _pending;
  std::deque<double> _window;
};

WebRtcOptions desktop() {
  WebRtcOptions o;
  o.loopbackOnly = true;
  o.audioDevice = WebRtcOptions::AudioDevice::desktop;
  return o;
}

// The microphone as the call logic asks for it, with a chosen device; the
// audio processing is off, so that the tone arrives as it was played.
MediaJson microphone(const char* device) {
  return {{"audio",
           {{"echoCancellation", false},
            {"noiseSuppression", false},
            {"autoGainControl", false},
            {"optional", MediaJson::array({{{"sourceId", device}}})}}},
          {"video", false}};
}

struct Side {
  WebRtcMediaStack stack{desktop()};
  PeerPtr pc;
  StreamPtr mic;
  PeerState state = PeerState::fresh;
  TrackPtr heard;
};

// `a` offers its microphone to `b`, which answers with its own; a plays on
// "a_out", b on "b_out".
void connectPair(Side& a, Side& b) {
  get(a.stack.selectAudioOutput(QStringLiteral("a_out")));
  get(b.stack.selectAudioOutput(QStringLiteral("b_out")));
  for (Side* s : {&a, &b}) {
    Side& self = *s;
    Side& other = s == &a ? b : a;
    openPeer(self, other, [&self](const TrackEvent& e) {
      if (e.track && e.track->kind() == TrackKind::audio)
        self.heard = e.track;
    });
  }
  a.mic = get(a.stack.getUserMedia(microphone("test_mic")));
  b.mic = get(b.stack.getUserMedia(microphone("quiet_mic")));
  a.pc->addTrack(a.mic->tracks().value(0), {a.mic});
  const SessionDescription offer = get(a.pc->createOffer());
  get(a.pc->setLocalDescription(offer));
  get(b.pc->setRemoteDescription(offer));
  b.pc->addTrack(b.mic->tracks().value(0), {b.mic});
  const SessionDescription answer = get(b.pc->createAnswer());
  get(b.pc->setLocalDescription(answer));
  get(a.pc->setRemoteDescription(answer));
  QVERIFY(waitUntil(
      [&] { return a.state == PeerState::connected && b.state == PeerState::connected; }, 15'000));
  QVERIFY(waitUntil([&] { return b.heard != nullptr; }, 5'000));
}

QString describe(const char* what, double value) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(value);
}

}  // namespace

class PulseAudioTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void withoutASoundServerTheMicrophoneFailsClearly() {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("none"))).toUtf8());
    {
      WebRtcMediaStack stack(desktop());
      const QString mic = failureOf<MediaError>(stack.getUserMedia(microphone("test_mic")));
      QVERIFY2(mic.startsWith(QStringLiteral("The sound server could not be reached: ")),
               qPrintable(mic));
      QCOMPARE(failureOf<MediaError>(stack.enumerateDevices()), mic);
    }
    if (saved.isNull())
      qunsetenv("PULSE_SERVER");
    else
      qputenv("PULSE_SERVER", saved);
  }

  void theServersDevicesAreListedDefaultFirst() {
    SoundServer server;
    REQUIRE_SOUND_SERVER(server);
    WebRtcMediaStack stack(desktop());
    const QList<MediaDevice> devices = get(stack.enumerateDevices());
    QStringList inputs;
    QStringList outputs;
    for (const MediaDevice& d : devices) {
      QVERIFY(!d.label.isEmpty());
      (d.kind == QLatin1String("audioinput") ? inputs : outputs).append(d.deviceId);
    }
    // Monitors are no microphones; the server's defaults come first.
    QCOMPARE(inputs.value(0), QStringLiteral("quiet_mic"));
    QCOMPARE(QSet<QString>(inputs.begin(), inputs.end()),
             QSet<QString>({QStringLiteral("quiet_mic"), QStringLiteral("test_mic")}));
    QCOMPARE(outputs.value(0), QStringLiteral("b_alt"));
    QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()),
             QSet<QString>({QStringLiteral("feed"), QStringLiteral("a_out"),
                            QStringLiteral("b_out"), QStringLiteral("b_alt")}));
    QVERIFY(!failureOf<MediaError>(stack.selectAudioOutput(QStringLiteral("nope"))).isEmpty());
    QVERIFY(!failureOf<MediaError>(stack.selectAudioInput(QStringLiteral("b_out"))).isEmpty());
  }

  // The tone reaches the other side's speaker; its volume halves and
  // doubles it, a large one is limited without clipping; a switch of the
  // speaker moves it, one of the microphone changes what is sent; a mute
  // silences it.
  void aToneReachesTheOtherSpeaker() {
    SoundServer server;
    REQUIRE_SOUND_SERVER(server);
    QVERIFY(server.playTone(60));
    Listener out(server, QStringLiteral("b_out"));
    Listener alt(server, QStringLiteral("b_alt"));
    Side a;
    Side b;
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;

    // Heard on b's speaker, and nothing on the
    // other one; the statistics show b a speaking person and a its mic.
    QVERIFY2(out.until([](const Listener::Level& l) { return l.rms > 0.05; }, 10'000),
             qPrintable(describe("b_out", out.level().rms)));
    QVERIFY(alt.level().rms < 0.01);
    const double full = out.steady(5'000);
    QVERIFY2(full > 0.05 && full < 0.3,
             qPrintable(describe("full", full) + describe(" peak", out.level().peak)));
    QVERIFY(waitUntil([&] { return isSpeaking(levelsOf(get(b.pc->getStats())).inbound); }, 5'000));
    QVERIFY(waitUntil([&] { return micRingOn(levelsOf(get(a.pc->getStats())).local); }, 5'000));

    // Half and twice the volume (below the limiter's knee: linear).
    const auto near = [](double want) {
      return [want](const Listener::Level& l) {
        return std::abs(l.rms - want) < 0.12 * want;
      };
    };
    b.heard->setVolume(0.5);
    QVERIFY2(out.until(near(full / 2), 5'000), qPrintable(describe("half", out.level().rms)));
    b.heard->setVolume(2.0);
    QVERIFY2(out.until(near(full * 2), 5'000), qPrintable(describe("double", out.level().rms)));
    // Ten times would clip at full scale; the limiter bends it below.
    b.heard->setVolume(10.0);
    QVERIFY2(out.until([&](const Listener::Level& l) { return l.rms > full * 2.5; }, 5'000),
             qPrintable(describe("ten", out.level().rms)));
    const Listener::Level loud = out.level();
    QVERIFY2(loud.peak > 0.9 && loud.peak < 0.995, qPrintable(describe("peak", loud.peak)));
    b.heard->setVolume(1.0);
    QVERIFY2(out.until(near(full), 5'000), qPrintable(describe("back", out.level().rms)));

    // The other speaker, while the call runs.
    get(b.stack.selectAudioOutput(QStringLiteral("b_alt")));
    QVERIFY2(alt.until([&](const Listener::Level& l) { return l.rms > full / 2; }, 5'000),
             qPrintable(describe("b_alt", alt.level().rms)));
    QVERIFY(out.until([](const Listener::Level& l) { return l.rms < 0.005; }, 5'000));
    QCOMPARE(b.state, PeerState::connected);

    // Another microphone, while the call runs: the silent one, then the
    // tone's again.
    get(a.stack.selectAudioInput(QStringLiteral("quiet_mic")));
    QVERIFY2(alt.until([](const Listener::Level& l) { return l.rms < 0.01; }, 5'000),
             qPrintable(describe("quiet_mic", alt.level().rms)));
    get(a.stack.selectAudioInput(QStringLiteral("test_mic")));
    QVERIFY2(alt.until([&](const Listener::Level& l) { return l.rms > full / 2; }, 5'000),
             qPrintable(describe("test_mic", alt.level().rms)));

    // Muted, the microphone sends silence.
    a.mic->tracks().value(0)->setEnabled(false);
    QVERIFY2(alt.until([](const Listener::Level& l) { return l.rms < 0.01; }, 3'000),
             qPrintable(describe("muted", alt.level().rms)));

    a.pc->close();
    b.pc->close();
  }

  // A sound server that restarts during a call gets the call's playback
  // and recording back.
  void aCallSurvivesARestartOfTheServer() {
    SoundServer server;
    REQUIRE_SOUND_SERVER(server);
    QVERIFY(server.playTone(60));
    Side a;
    Side b;
    connectPair(a, b);
    if (QTest::currentTestFailed())
      return;
    {
      Listener out(server, QStringLiteral("b_out"));
      QVERIFY(out.until([](const Listener::Level& l) { return l.rms > 0.05; }, 10'000));
    }
    QVERIFY(server.restart());
    Listener out(server, QStringLiteral("b_out"));
    QVERIFY2(out.until([](const Listener::Level& l) { return l.rms > 0.05; }, 15'000),
             qPrintable(describe("after the restart", out.level().rms)));
    QCOMPARE(b.state, PeerState::connected);
    a.pc->close();
    b.pc->close();
  }
};

VEL_QTEST_MAIN(PulseAudioTest, QCoreApplication)
#include "pulse_audio_test.moc"
