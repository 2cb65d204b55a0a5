// Voice messages on a private headless sound server: a tone played into
// its "microphone" is recorded, sent by one real session and played by the
// other into a speaker whose monitor must carry the tone; the recording is
// checked against its own container (AAC-LC, 44.1 kHz, mono in M4A), read
// here without the codec. Also: recordings too short or cancelled are not
// sent, and the codec's library is not mapped until sound is first coded.
#include "app/ui/attach/voice.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>

#include "app/codec/sound_codec_loader.hpp"
#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/attach/attachment_rules.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/missing_tool.hpp"
#include "tests/app/sound_server.hpp"

using namespace vel::app;
using vel::app::test::endProcess;
using vel::app::test::get;
using vel::app::test::startPrivatePulse;
using vel::app::test::waitUntil;
using vel::app::test::writeTone;

namespace {

constexpr int kRate = 44'100;

constexpr double kToneHz = 440;

// The daemon with a "feed" sink whose monitor, remapped, is the default
// microphone "mic", and a default speaker "speaker".
class SoundServer {
 public:
  SoundServer() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    _installed = !daemon.isEmpty() &&
                 !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() &&
                 !QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty() &&
                 !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    if (!_installed || !_dir.isValid())
      return;
    _socket = _dir.filePath(QStringLiteral("native"));
    const QString format = QStringLiteral("rate=44100 channels=1 format=s16le");
    if (!startPrivatePulse(
            _daemon, daemon, _dir.path(), _socket,
            {QStringLiteral("module-null-sink sink_name=feed ") + format,
             QStringLiteral("module-null-sink sink_name=speaker ") + format,
             QStringLiteral("module-remap-source master=feed.monitor source_name=mic ") + format}))
      return;
    _up = waitUntil(
        [&] {
          return control({QStringLiteral("set-default-sink"), QStringLiteral("speaker")}) &&
                 control({QStringLiteral("set-default-source"), QStringLiteral("mic")});
        },
        10'000);
    if (_up)
      qputenv("PULSE_SERVER", server().toUtf8());
  }
  ~SoundServer() {
    for (QProcess* p : {&_feeder, &_daemon})
      endProcess(*p, 3'000);
    qunsetenv("PULSE_SERVER");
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

  // Plays the tone into "feed" (the microphone) for `seconds`.
  bool playTone(int seconds) {
    const QString tone = _dir.filePath(QStringLiteral("tone.raw"));
    if (!writeTone(tone, kRate, seconds, 0.4, kToneHz))
      return false;
    _feeder.setStandardInputFile(tone);
    _feeder.start(
        QStringLiteral("pacat"),
        {QStringLiteral("-s"), server(), QStringLiteral("--playback"),
         QStringLiteral("--device=feed"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=44100"), QStringLiteral("--channels=1")});
    return _feeder.waitForStarted(5'000);
  }

 private:
  QTemporaryDir _dir;
  QString _socket;
  QProcess _daemon;
  QProcess _feeder;
  bool _installed = false;
  bool _up = false;
};

// What a sink plays, read from its monitor: the share of the last 200 ms's
// energy that lies at the tone's frequency (Goertzel), and its level.
class Listener {
 public:
  Listener(const SoundServer& server, const QString& sink) {
    _recorder.start(
        QStringLiteral("parec"),
        {QStringLiteral("-s"), server.server(),
         QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    _recorder.waitForStarted(5'000);
  }
  ~Listener() {
    _recorder.kill();
    _recorder.waitForFinished(3'000);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Whether the last window holds the tone, clearly above silence.
  bool hearsTone() {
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
    if (_window.size() < kWindow)
      return false;
    const double w = 2 * std::numbers::pi * kToneHz / kRate;
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (const double x : _window) {
      const double s0 = x + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    const double n = static_cast<double>(_window.size());
    const double rms = std::sqrt(energy / n);
    // A pure tone puts all its energy into its bin: power = energy * n / 2.
    return rms > 0.05 && power / (energy * n / 2) > 0.5;
  }

 private:
  static constexpr size_t kWindow = kRate / 5;
  QProcess _recorder;
  QByteArray _pending;
  std::deque<double> _window;
};

// The answer of a PendingCall: its value, or the failure's text.
struct Answer {
  bool done = false;
  bool ok = false;
  QVariant value;
  QString error;
};
std::shared_ptr<Answer> watch(PendingCall* call) {
  auto answer = std::make_shared<Answer>();
  QObject::connect(call, &PendingCall::succeeded, [answer](const QVariant& v) {
    answer->done = answer->ok = true;
    answer->value = v;
  });
  QObject::connect(call, &PendingCall::failed, [answer](const QString& e) {
    answer->done = true;
    answer->error = e;
  });
  return answer;
}

// The AudioSpecificConfig of an M4A file's first audio track: the object
// type, sampling frequency index and channel configuration, read from the
// "esds" box's decoder-specific descriptor; none when there is none.
struct AudioConfig {
  int objectType = 0;
  int frequencyIndex = 0;
  int channels = 0;
};
std::optional<AudioConfig> audioConfigOf(const QByteArray& file) {
  const qsizetype esds = file.indexOf("esds");
  if (esds < 0)
    return std::nullopt;
  // Descriptors after the box's version and flags: tag, length (up to four
  // bytes of 7 bits), body. 0x03 holds 0x04, which holds 0x05 (the config).
  qsizetype at = esds + 4 + 4;
  const auto length = [&](qsizetype& p) {
    int n = 0;
    for (int i = 0; i < 4 && p < file.size(); ++i) {
      const auto b = static_cast<quint8>(file[p++]);
      n = (n << 7) | (b & 0x7F);
      if ((b & 0x80) == 0)
        break;
    }
    return n;
  };
  while (at + 2 < file.size()) {
    const auto tag = static_cast<quint8>(file[at++]);
    const int len = length(at);
    if (tag == 0x03) {
      at += 3;  // ES id, flags
    } else if (tag == 0x04) {
      at += 13;  // object type, stream type, buffer size, bit rates
    } else if (tag == 0x05) {
      if (len < 2 || at + 2 > file.size())
        return std::nullopt;
      const auto b0 = static_cast<quint8>(file[at]);
      const auto b1 = static_cast<quint8>(file[at + 1]);
      return AudioConfig{b0 >> 3, ((b0 & 0x07) << 1) | (b1 >> 7), (b1 >> 3) & 0x0F};
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

class VoiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void theCodecIsNotMappedUntilFirstUse();
  void aRecordedToneIsSentAndPlayedOnTheOtherSide();
};

void VoiceTest::theCodecIsNotMappedUntilFirstUse() {
  const auto mapped = [] {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
      return QByteArray();
    return maps.readAll();
  };
  QVERIFY(!soundCodecLoaded());
  QVERIFY(!mapped().contains("libavcodec"));
  QVERIFY(!mapped().contains("libvel_codec"));
  // Nor the sound server's library, with the file codecs it brings.
  QVERIFY(!soundServerLoaded());
  QVERIFY(!mapped().contains("libpulse"));
  QVERIFY(!mapped().contains("libsndfile"));
  // A file that is no sound: the codec opens and refuses it.
  QTemporaryDir dir;
  const QString junk = dir.filePath(QStringLiteral("junk.m4a"));
  QFile f(junk);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("not a sound at all");
  f.close();
  QVERIFY_THROWS_EXCEPTION(SoundCodecError, (void)decodeSound(junk, kRate, 1, 1000));
  QVERIFY(soundCodecLoaded());
  QVERIFY(mapped().contains("libavcodec"));
}

void VoiceTest::aRecordedToneIsSentAndPlayedOnTheOtherSide() {
  SoundServer sound;
  if (!sound.installed())
    VEL_SKIP_MISSING_TOOL(
        "the voice tests need pulseaudio and pulseaudio-utils, which are missing");
  QVERIFY2(sound.up(), "the private sound server did not start");
  QVERIFY(sound.playTone(30));
  QTemporaryDir dir;
  qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toLocal8Bit());
  QDir().mkpath(dir.filePath(QStringLiteral("run")));
  QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  get(VelLib::init(), 30'000);
  vel::devserver::TestServer server;
  const QString url = QString::fromStdString(server.ws_url());
  auto alice = vel::app::test::registerUser(dir, url, QStringLiteral("alice"));
  auto bob = vel::app::test::registerUser(dir, url, QStringLiteral("bob"));
  get(alice->state->start(), 30'000);
  get(bob->state->start(), 30'000);

  VoiceRecorder recorder;
  recorder.setState(alice->state.get());
  // Cancelled, and too short: nothing is sent.
  for (const bool send : {false, true}) {
    QVERIFY(recorder.start());
    QVERIFY(recorder.recording());
    const auto dropped = watch(recorder.stop(send));
    QVERIFY(waitUntil([&] { return dropped->done; }));
    QVERIFY2(dropped->ok, qPrintable(dropped->error));
    QVERIFY(!dropped->value.isValid());
  }
  // A recording of the tone.
  QVERIFY(recorder.start());
  QVERIFY(waitUntil([&] { return recorder.elapsedMs() >= 2'000; }, 20'000));
  const auto recorded = watch(recorder.stop(true));
  QVERIFY(waitUntil([&] { return recorded->done; }, 60'000));
  QVERIFY2(recorded->ok, qPrintable(recorded->error));
  const QVariantMap map = recorded->value.toMap();
  QCOMPARE(map.value("k").toString(), QStringLiteral("voice"));
  QCOMPARE(map.value("n").toString(), QStringLiteral("Voice message.m4a"));
  QCOMPARE(map.value("mt").toString(), QStringLiteral("audio/mp4"));
  QVERIFY(map.value("d").toLongLong() >= 2'000);
  const QByteArray m4a =
      get(alice->state->fileBytes(map.value("id").toString(), map.value("key").toString()));
  QCOMPARE(m4a.size(), map.value("s").toLongLong());
  QCOMPARE(m4a.mid(4, 4), QByteArray("ftyp"));
  const auto config = audioConfigOf(m4a);
  QVERIFY(config.has_value());
  QCOMPARE(config->objectType, 2);      // AAC-LC
  QCOMPARE(config->frequencyIndex, 4);  // 44,100 Hz
  QCOMPARE(config->channels, 1);        // mono

  // Bob plays it into his speaker.
  Listener speaker(sound, QStringLiteral("speaker"));
  QVERIFY(!speaker.hearsTone());
  VoicePlayer player;
  player.setState(bob->state.get());
  player.setAttachment(map);
  QCOMPARE(player.timeText(), attach::mmss(map.value("d").toLongLong()));
  QString failure;
  connect(&player, &VoicePlayer::failed, [&failure](const QString& e) { failure = e; });
  player.toggle();
  QVERIFY(waitUntil([&] { return player.playing() || !failure.isEmpty(); }, 30'000));
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  QVERIFY(waitUntil([&] { return speaker.hearsTone(); }, 15'000));
  // It plays to its end and goes back to the start.
  QVERIFY(waitUntil([&] { return !player.playing(); }, 30'000));
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
  QCOMPARE(player.positionMs(), qint64(0));
  bob.reset();
  alice.reset();
  qunsetenv("XDG_RUNTIME_DIR");
}

VEL_QTEST_MAIN(VoiceTest, QCoreApplication)
#include "voice_test.moc"
