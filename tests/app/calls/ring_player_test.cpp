// Ring playback: reading WAVE files (the synthesised tunes, other layouts,
// and damaged or foreign files), and what the player tells when a file
// cannot ring (the built-in tune instead) or no sound server answers.
#include "app/calls/ring_player.hpp"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace vel::app;

namespace {

void put32(QByteArray& b, quint32 v) {
  for (int s = 0; s < 32; s += 8)
    b.append(static_cast<char>((v >> s) & 0xFF));
}

void put16(QByteArray& b, quint16 v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}

// A WAVE file with the given format fields, an optional extra chunk before
// the samples, and `dataClaim` as the sample chunk's declared size.
QByteArray wave(quint16 encoding, quint16 channels, quint32 rate, quint16 bits,
                const QByteArray& samples, std::optional<quint32> dataClaim = std::nullopt,
                const QByteArray& extra = {}) {
  QByteArray b("RIFF");
  put32(b, 0);
  b.append("WAVE");
  b.append("fmt ");
  put32(b, 16);
  put16(b, encoding);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bits / 8);
  put16(b, static_cast<quint16>(channels * bits / 8));
  put16(b, bits);
  b.append(extra);
  b.append("data");
  put32(b, dataClaim.value_or(static_cast<quint32>(samples.size())));
  b.append(samples);
  return b;
}

QByteArray listChunk(const QByteArray& body) {
  QByteArray b("LIST");
  put32(b, static_cast<quint32>(body.size()));
  b.append(body);
  if (body.size() % 2 != 0)
    b.append('\0');
  return b;
}

}  // namespace

class RingPlayerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theSynthesisedTunesRead() {
    const QByteArray bell = bellWav(builtInTune(false));
    const auto w = readWave(bell);
    QVERIFY(w);
    QCOMPARE(w->rate, 22'050);
    QCOMPARE(w->channels, 1);
    QCOMPARE(w->pcm, bell.mid(44));
  }

  void waveFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("samples");  // bytes of samples read; -1: refused
    const QByteArray four("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    QTest::newRow("mono") << wave(1, 1, 8'000, 16, four) << 8;
    QTest::newRow("stereo, odd tail cut to whole frames")
        << wave(1, 2, 48'000, 16, four + QByteArray("\x05\x00", 2)) << 8;
    QTest::newRow("an odd extra chunk before the samples")
        << wave(1, 1, 44'100, 16, four, std::nullopt, listChunk("abc")) << 8;
    QTest::newRow("claims more samples than it has")
        << wave(1, 1, 22'050, 16, four, 1'000'000) << 8;
    QTest::newRow("8-bit") << wave(1, 1, 8'000, 8, four) << -1;
    QTest::newRow("floating point") << wave(3, 1, 8'000, 16, four) << -1;
    QTest::newRow("six channels") << wave(1, 6, 8'000, 16, four) << -1;
    QTest::newRow("rate zero") << wave(1, 1, 0, 16, four) << -1;
    QTest::newRow("no samples") << wave(1, 1, 8'000, 16, {}) << -1;
    QTest::newRow("not RIFF") << QByteArray("ID3\x04 an mp3 file") << -1;
    QTest::newRow("truncated header") << wave(1, 1, 8'000, 16, four).left(30) << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QByteArray huge = wave(1, 1, 8'000, 16, four);
    huge[16] = '\xff';  // the format chunk claims 4 GB
    huge[17] = '\xff';
    huge[18] = '\xff';
    huge[19] = '\xff';
    QTest::newRow("format chunk larger than the file") << huge << -1;
  }
  void waveFiles() {
    QFETCH(QByteArray, file);
    QFETCH(int, samples);
    const auto w = readWave(file);
    if (samples < 0) {
      QVERIFY(!w);
    } else {
      QVERIFY(w);
      QCOMPARE(int(w->pcm.size()), samples);
    }
  }

  // Play never waits for the sound server: what became of a ring is told
  // from the worker. Without a server nothing rings and the reason is told;
  // a file that is no sound (or is missing) rings the built-in tune.
  void ringsAreToldFromTheWorkerAndFallBackToTheTune() {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    {
      QFile f(wav);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bellWav(builtInTune(false)));
    }
    const QString mp3 = dir.filePath(QStringLiteral("ring.mp3"));
    {
      QFile f(mp3);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("ID3\x04 not a sound");
    }
    QVERIFY(PulseRingPlayer::ringSamples(wav).has_value());
    QVERIFY(!PulseRingPlayer::ringSamples(mp3).has_value());
    QVERIFY(!PulseRingPlayer::ringSamples(dir.filePath("missing.wav")).has_value());

    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath("none")));
    struct Told {
      QMutex mutex;
      QList<std::pair<PulseRingPlayer::Event, QString>> events;
    };
    auto told = std::make_shared<Told>();
    PulseRingPlayer player;
    player.setEventHandler([told](PulseRingPlayer::Event e, const QString& text) {
      QMutexLocker lock(&told->mutex);
      told->events.append({e, text});
    });
    const auto events = [told] {
      QMutexLocker lock(&told->mutex);
      return told->events;
    };
    const auto waitFor = [&](int count) {
      QDeadlineTimer deadline(20'000);
      while (events().size() < count && !deadline.hasExpired())
        QThread::msleep(5);
      return events().size() >= count;
    };
    using E = PulseRingPlayer::Event;
    player.play(wav, true, 0.6);
    QVERIFY(waitFor(1));
    QCOMPARE(events()[0].first, E::Failed);
    QVERIFY2(events()[0].second.startsWith(QStringLiteral("Couldn't play the ringtone: ")),
             qPrintable(events()[0].second));
    player.play(mp3, true, 0.6);
    QVERIFY(waitFor(3));
    QCOMPARE(events()[1].first, E::FellBack);
    QCOMPARE(events()[2].first, E::Failed);
    player.play(dir.filePath("missing.wav"), false, 1);
    QVERIFY(waitFor(5));
    QCOMPARE(events()[3].first, E::FellBack);
    player.stop();
    qunsetenv("PULSE_SERVER");
  }
};

QTEST_GUILESS_MAIN(RingPlayerTest)
#include "ring_player_test.moc"
