// The program's check for a display before Qt starts: which platform
// choices need which display, and the report it leaves.
#include "runner/display_check.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using vel::runner::DisplayEnvironment;

// Feeds hand-made display settings to the check and looks at whether a reason comes back, then
// covers the X server probe, the reading of the command line and the report file. Qt Test finds
// the private slots through the meta-object and runs missingDisplay once for each row of
// missingDisplay_data. Every test builds its own input, so none relies on another having run
// first.
class DisplayCheckTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void missingDisplay_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << ""
                                    << "" << true;
    // A DISPLAY of one space must count as unset, so testing for an empty string alone would not
    // satisfy this row.
    QTest::newRow("blank names") << ""
                                 << ""
                                 << " "
                                 << "" << true;
    QTest::newRow("X11 by default") << ""
                                    << ""
                                    << ":0"
                                    << "" << false;
    QTest::newRow("Wayland by default") << ""
                                        << ""
                                        << ""
                                        << "wayland-0" << false;
    // A named platform is held to its own display: the Wayland one set here does not help xcb.
    QTest::newRow("xcb without DISPLAY") << ""
                                         << "xcb"
                                         << ""
                                         << "wayland-0" << true;
    QTest::newRow("xcb with DISPLAY") << ""
                                      << "xcb"
                                      << ":1"
                                      << "" << false;
    QTest::newRow("wayland without its display") << ""
                                                 << "wayland"
                                                 << ":0"
                                                 << "" << true;
    QTest::newRow("wayland-egl with its display") << ""
                                                  << "wayland-egl"
                                                  << ""
                                                  << "w" << false;
    // One usable entry in the list is enough: wayland has no display here, but xcb finds ":0".
    QTest::newRow("fallback list reaching X11") << ""
                                                << "wayland;xcb"
                                                << ":0"
                                                << "" << false;
    QTest::newRow("fallback list with neither") << ""
                                                << "wayland;xcb"
                                                << ""
                                                << "" << true;
    QTest::newRow("offscreen needs none") << ""
                                          << "offscreen"
                                          << ""
                                          << "" << false;
    // What follows the colon is not part of the platform's name, so "xcb:nomitshm" needs DISPLAY
    // just as "xcb" does.
    QTest::newRow("a platform's options") << ""
                                          << "xcb:nomitshm"
                                          << ""
                                          << "" << true;
    QTest::newRow("vnc needs none") << ""
                                    << "vnc:size=800x600"
                                    << ""
                                    << "" << false;
    // With the variable alone this would be missing, as xcb has no DISPLAY; the next row swaps the
    // two values and expects the opposite.
    QTest::newRow("the argument wins") << "offscreen"
                                       << "xcb"
                                       << ""
                                       << "" << false;
    QTest::newRow("the argument needs X11") << "xcb"
                                            << "offscreen"
                                            << ""
                                            << "" << true;
  }

  // Each QFETCH must match the name and type of a column added in missingDisplay_data.
  void missingDisplay() {
    QFETCH(QString, argument);
    QFETCH(QString, variable);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, missing);
    const std::optional<QString> reason =
        vel::runner::missingDisplay(DisplayEnvironment{argument, variable, display, wayland});
    QCOMPARE(reason.has_value(), missing);
    if (reason) {
      QVERIFY(!reason->contains(QLatin1Char('\n')));
      // This also matches inside "WAYLAND_DISPLAY", so it holds whichever of the two variables the
      // reason names.
      QVERIFY(reason->contains(QStringLiteral("DISPLAY")));
    }
  }

  // A DISPLAY whose X server is gone is no display either, unless Wayland
  // is there to fall back on; the probe asks the X server itself.
  void aDisplayThatDoesNotAnswer() {
    DisplayEnvironment silent{QString(), QString(), QStringLiteral(":987"), QString()};
    // Set by hand, so this case does not depend on a real X server; the table rows leave the
    // default, under which ":0" is usable.
    silent.displayAnswers = false;
    const std::optional<QString> reason = vel::runner::missingDisplay(silent);
    QVERIFY(reason.has_value());
    QVERIFY(reason->startsWith(QStringLiteral("no display")));
    QVERIFY(reason->contains(QStringLiteral("\":987\"")));
    // Only this field changes, so the reason can only have gone because of it.
    silent.waylandDisplay = QStringLiteral("wayland-0");
    QVERIFY(!vel::runner::missingDisplay(silent).has_value());
    // Unlike the checks above, this one needs display 987 to be unused on the machine running the
    // test.
    QVERIFY(!vel::runner::x11Answers(QStringLiteral(":987")));
  }

  void theArgumentIsRead() {
    QCOMPARE(vel::runner::displayEnvironment(
                 {QStringLiteral("--tray"), QStringLiteral("-platform"), QStringLiteral("vnc")})
                 .platformArgument,
             QStringLiteral("vnc"));
    // With the flag last there is no entry after it to read, and the result must be empty.
    QCOMPARE(vel::runner::displayEnvironment({QStringLiteral("-platform")}).platformArgument,
             QString());
  }

  void theReportIsTheUsersAlone() {
    QTemporaryDir home;
    // Neither level below the temporary folder exists yet, so writing the report has to create
    // both.
    const QString folder = home.path() + QStringLiteral("/data/Veyra");
    QVERIFY(vel::runner::writeStartFailure(folder, QStringLiteral("no display")));
    QFile report(folder + QStringLiteral("/last_error.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    // Only the end is compared, which leaves the text before it free but fixes the closing
    // newline.
    QVERIFY(report.readAll().endsWith(" start-up failed: no display\n"));
    // The mask keeps just the two read bits: mode 0600 leaves nothing, while 0644 would leave both
    // and fail.
    QCOMPARE(QFileInfo(report).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
  }
};

// Runs under QCoreApplication, so the test itself starts on a machine without a display.
QTEST_GUILESS_MAIN(DisplayCheckTest)
#include "display_check_test.moc"
