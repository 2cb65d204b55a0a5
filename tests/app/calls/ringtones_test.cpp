// Ringtones: the tune notation (its four errors and the notes of valid
// tunes), the WAVE synthesis byte for byte, the choice of the file that
// rings, and keeping the user's own sound file.
#include "app/calls/ringtones.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <numbers>

#include <sys/stat.h>

#include "app/services/settings.hpp"

using namespace vel::app;

namespace {

class NoPrefsFile final : public PrefsStorage {
 public:
  Loaded loadPrefsText() override { return {}; }
  bool savePrefsText(const QByteArray&) override { return true; }
  bool setPrefsAside() override { return true; }
};

// One sample of one note as the synthesis defines it, worked out here on
// its own.
qint16 expectedSample(const TuneNote& n, qsizetype k) {
  const double t = static_cast<double>(k) / 22050.0;
  const double attack = std::min(1.0, t / 0.01);
  const double e = attack * std::exp(-n.decay * t);
  if (t > 0.01 && e < 0.002)
    return 0;
  const double w = 2.0 * std::numbers::pi * n.frequency * t;
  const double v = n.gain * e * (std::sin(w) + 0.25 * std::sin(2 * w) + 0.08 * std::sin(3 * w));
  return static_cast<qint16>(std::round(std::clamp(v, -1.0, 1.0) * 32767.0));
}

qint16 sampleAt(const QByteArray& wav, qsizetype k) {
  const auto lo = static_cast<quint8>(wav[44 + 2 * k]);
  const auto hi = static_cast<quint8>(wav[44 + 2 * k + 1]);
  return static_cast<qint16>(lo | (hi << 8));
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class RingtonesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void errors_data() {
    QTest::addColumn<QString>("tune");
    QTest::addColumn<QString>("message");
    const QString notNote = QStringLiteral(" isn't a note (try E5, C#4, Bb3, G5:2 or -)");
    QTest::newRow("empty") << ""
                           << "the tune has no notes";
    QTest::newRow("blanks") << " \t\n "
                            << "the tune has no notes";
    QTest::newRow("33 pieces") << QStringList(33, QStringLiteral("-")).join(u' ')
                               << "a tune can have at most 32 notes";
    QTest::newRow("only rests") << "- -:2 -:4"
                                << "the tune has only rests";
    QTest::newRow("octave 8") << "E5 E8" << (QStringLiteral("\"E8\"") + notNote);
    QTest::newRow("octave 1") << "A1" << (QStringLiteral("\"A1\"") + notNote);
    QTest::newRow("letter H") << "H4" << (QStringLiteral("\"H4\"") + notNote);
    QTest::newRow("length 5") << "E5:5" << (QStringLiteral("\"E5:5\"") + notNote);
    QTest::newRow("length 0") << "E5:0" << (QStringLiteral("\"E5:0\"") + notNote);
    QTest::newRow("upper flat") << "BB3" << (QStringLiteral("\"BB3\"") + notNote);
    QTest::newRow("trailing colon") << "E5:" << (QStringLiteral("\"E5:\"") + notNote);
    QTest::newRow("two lengths") << "E5:1:2" << (QStringLiteral("\"E5:1:2\"") + notNote);
    QTest::newRow("rest and note") << "-E5" << (QStringLiteral("\"-E5\"") + notNote);
    QTest::newRow("fullwidth digit")
        << QString::fromUtf8("E\xef\xbc\x95")
        << (u'"' + QString::fromUtf8("E\xef\xbc\x95") + u'"' + notNote);
    // The first bad piece is named, even after a good one.
    QTest::newRow("first bad") << "C4 x y" << (QStringLiteral("\"x\"") + notNote);
  }
  void errors() {
    QFETCH(QString, tune);
    QFETCH(QString, message);
    try {
      (void)parseTune(tune);
      QFAIL("the tune was accepted");
    } catch (const TuneFormatError& e) {
      QCOMPARE(e.message(), message);
    }
  }

  void validTune() {
    // 32 pieces are allowed; rests advance time; lengths set the decay.
    const QString tune = QStringLiteral("  A4 c#4:2\t- Bb3:4\n e5 ") +
                         QStringList(27, QStringLiteral("-")).join(u' ');
    const std::vector<TuneNote> notes = parseTune(tune);
    QCOMPARE(notes.size(), 4u);
    const auto near = [](double a, double b) {
      return qAbs(a - b) < 1e-9;
    };
    // A4 = 440, one beat: decay 3.2, at 0.
    QVERIFY(near(notes[0].frequency, 440.0));
    QVERIFY(near(notes[0].start, 0.0));
    QCOMPARE(notes[0].decay, 3.2);
    QCOMPARE(notes[0].gain, 0.3);
    // C#4 = 440 * 2^(-8/12), two beats: decay 2.2, at 0.2.
    QVERIFY(near(notes[1].frequency, 277.1826309768721));
    QVERIFY(near(notes[1].start, 0.2));
    QCOMPARE(notes[1].decay, 2.2);
    // A rest of one beat, then Bb3 = 440 * 2^(-11/12) at 0.2 + 0.4 + 0.2.
    QVERIFY(near(notes[2].frequency, 233.08188075904496));
    QVERIFY(near(notes[2].start, 0.8));
    QCOMPARE(notes[2].decay, 2.2);
    // E5 after four beats: 659.255..., at 1.6.
    QVERIFY(near(notes[3].frequency, 659.2551138257398));
    QVERIFY(near(notes[3].start, 1.6));
    // C4 is about 261.63.
    QVERIFY(near(parseTune(QStringLiteral("C4")).front().frequency, 261.6255653005986));
  }

  void bellWavHasTheExactLayout() {
    // C4 E4 G4 C5:4 lasts the minimum 2.4 s: 52,920 samples, 105,884 bytes.
    const QByteArray wav = bellWav(parseTune(QStringLiteral("C4 E4 G4 C5:4")));
    QCOMPARE(wav.size(), 105'884);
    QCOMPARE(wav.left(44).toHex(' '),
             QByteArray("52 49 46 46 94 9d 01 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 "
                        "22 56 00 00 44 ac 00 00 02 00 10 00 64 61 74 61 70 9d 01 00"));
    // A tune that starts late lasts 1.6 s past its last start: the video
    // tune's last note at 1.26 s gives round(2.86 * 22,050) samples.
    const QByteArray video = bellWav(builtInTune(true));
    QCOMPARE(video.size(), 44 + 2 * 63'063);
  }

  void bellWavSamplesFollowTheSynthesis() {
    // One note: every sample as the formula gives it, including the end of
    // the note once its envelope falls below 0.002.
    const TuneNote a4{440.0, 0.0, 3.2, 0.3};
    const QByteArray wav = bellWav({a4});
    for (const qsizetype k : {0, 1, 100, 220, 221, 2205, 11025, 41000, 42800, 42850, 52919})
      QCOMPARE(sampleAt(wav, k), expectedSample(a4, k));
    QVERIFY(sampleAt(wav, 100) != 0);
    QCOMPARE(sampleAt(wav, 43000), qint16(0));

    // A note that starts later is placed at round(start * 22,050), and
    // overlapping notes add up (before rounding).
    const TuneNote late{440.0, 0.5, 3.2, 0.3};
    const QByteArray two = bellWav({a4, late});
    const qsizetype s0 = 11025;
    QCOMPARE(sampleAt(two, s0 - 1), expectedSample(a4, s0 - 1));
    const qint16 summed = sampleAt(two, s0 + 100);
    QVERIFY(qAbs(summed - (expectedSample(a4, s0 + 100) + expectedSample(late, 100))) <= 1);

    // Loud chords are clamped to full scale rather than wrapping around.
    std::vector<TuneNote> loud(8, TuneNote{220.0, 0.0, 0.1, 0.9});
    const QByteArray clamped = bellWav(loud);
    qint16 peak = 0;
    for (qsizetype k = 0; k < 2000; ++k)
      peak = std::max<qint16>(peak, sampleAt(clamped, k));
    QCOMPARE(peak, qint16(32767));
  }

  void theRingingFileFollowsTheChoice() {
    QTemporaryDir dir;
    Settings settings(std::make_shared<NoPrefsFile>());
    settings.load();
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString voice = cache + QStringLiteral("/ovc_ring_voice_v3.wav");

    // Nothing chosen: the built-in tune, synthesised once into a private
    // folder.
    QCOMPARE(ringtoneFile(settings, cache, false), voice);
    QCOMPARE(readAll(voice), bellWav(builtInTune(false)));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(cache).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(QDir(cache).entryList(QDir::Files),
             QStringList{QStringLiteral("ovc_ring_voice_v3.wav")});

    // An existing file of that name is reused as it is.
    {
      QFile f(voice);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("kept");
    }
    QCOMPARE(ringtoneFile(settings, cache, false), voice);
    QCOMPARE(readAll(voice), QByteArray("kept"));

    // "off" is silent, and only for its own kind.
    setRingtoneChoice(settings, QStringLiteral("off"), false);
    QCOMPARE(ringtoneFile(settings, cache, false), std::nullopt);
    QCOMPARE(ringtoneFile(settings, cache, true), cache + QStringLiteral("/ovc_ring_video_v3.wav"));

    // An own file while it exists; else the built-in tune.
    const QString own = dir.filePath(QStringLiteral("mine.ogg"));
    QFile(own).open(QIODevice::WriteOnly);
    setRingtoneChoice(settings, QStringLiteral("file:") + own, false);
    QCOMPARE(ringtoneFile(settings, cache, false), own);
    QFile::remove(own);
    QCOMPARE(ringtoneFile(settings, cache, false), voice);

    // A mod's tune by name: a file named by the hash of its text.
    settings.saveMods({ModEntry{QStringLiteral("ringtone \"Chime\" \"E5 G5 C6:2\""), true}});
    setRingtoneChoice(settings, QStringLiteral("mod:Chime"), true);
    const QString chime = cache + QStringLiteral("/ovc_ring_mod3_") +
                          QString::number(tuneHash(QStringLiteral("E5 G5 C6:2")), 16) +
                          QStringLiteral(".wav");
    QCOMPARE(ringtoneFile(settings, cache, true), chime);
    QCOMPARE(readAll(chime), bellWav(parseTune(QStringLiteral("E5 G5 C6:2"))));
    QVERIFY(tuneHash(QStringLiteral("E5 G5 C6:2")) != tuneHash(QStringLiteral("E5 G5 C6:3")));
    // An unknown name or any other text: the built-in tune.
    for (const char* choice : {"mod:Nope", "ring", "file:"}) {
      setRingtoneChoice(settings, QString::fromLatin1(choice), true);
      QCOMPARE(ringtoneFile(settings, cache, true),
               cache + QStringLiteral("/ovc_ring_video_v3.wav"));
    }
    QCOMPARE(ringtoneChoice(settings, true), QStringLiteral("file:"));
    setRingtoneChoice(settings, std::nullopt, true);
    QCOMPARE(ringtoneChoice(settings, true), std::nullopt);
  }

  void theCacheFolderMustBePrivate() {
    QTemporaryDir dir;
    Settings settings(std::make_shared<NoPrefsFile>());
    settings.load();
    // A link where the folder should be is refused, not followed.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString link = dir.filePath(QStringLiteral("cache"));
    QVERIFY(QFile::link(elsewhere, link));
    QVERIFY_THROWS_EXCEPTION(RingtoneError, ringtoneFile(settings, link, false));
    QVERIFY(QDir(elsewhere).isEmpty());
    // An open folder is closed to others before anything is written.
    const QString open = dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(open));
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QVERIFY(ringtoneFile(settings, open, false));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(open).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
  }

  void ownFilesAreKeptUnderTheirKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("file");
    QTest::newRow("upper-case extension") << "Ring.MP3" << false << "voice_1700000000000.mp3";
    QTest::newRow("video") << "a.b.wav" << true << "video_1700000000000.wav";
    QTest::newRow("long extension") << "tone.verylongext" << false << "voice_1700000000000";
    QTest::newRow("no extension") << "tone" << false << "voice_1700000000000";
    QTest::newRow("odd extension") << "tone.m-p" << false << "voice_1700000000000";
    QTest::newRow("extension with a line break") << "tone.mp3\n" << false << "voice_1700000000000";
  }
  void ownFilesAreKeptUnderTheirKind() {
    QFETCH(QString, name);
    QFETCH(bool, video);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = keepRingtoneFile(dir.path(), name, "sound", video, 1'700'000'000'000);
    QCOMPARE(path, dir.filePath(QStringLiteral("ringtones/") + file));
    QCOMPARE(readAll(path), QByteArray("sound"));
    // A second file in the same millisecond does not replace the first.
    QVERIFY_THROWS_EXCEPTION(RingtoneError,
                             keepRingtoneFile(dir.path(), name, "other", video, 1'700'000'000'000));
    QCOMPARE(readAll(path), QByteArray("sound"));
  }
};

QTEST_GUILESS_MAIN(RingtonesTest)
#include "ringtones_test.moc"
