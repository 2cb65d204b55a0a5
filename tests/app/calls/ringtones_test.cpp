// The tune notation: its four errors and the notes of valid tunes.
#include "app/calls/ringtones.hpp"

#include <QtTest>

using namespace vel::app;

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
};

QTEST_GUILESS_MAIN(RingtonesTest)
#include "ringtones_test.moc"
