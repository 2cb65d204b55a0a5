// The desktop program end to end on a real X server (Xvfb): the first start
// shows its window, a later start hands its link over and ends with 0,
// `--tray` leaves the window hidden when a tray exists, and a UI module
// that cannot load or a missing display ends the program with 1. Every program runs with its own
// runtime, data and configuration folders.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/app/missing_tool.hpp"
#include "tests/app/program_window.hpp"

namespace {

using vel::app::test::mainWindowState;

// The tests start the built program inside a private environment rooted in a temporary home folder
// and judge it from outside: by its window's state on the X server, its exit status, its standard
// error and the last_error.txt report. The window is looked up on the whole display, so a program
// left running would be mistaken for the next test's; the destructor of Program ends it. The home
// folder is declared before the Program that uses it and therefore outlives the process. A tray
// host, once started, stays up until the last test is done.
constexpr int kStartTimeoutMs = 60000;  // a sanitized build starts slowly

// One run of the program with private folders.
class Program {
 public:
  // Two Programs built on the same home share one runtime folder, which is how a second start can
  // find the first. Another path is given when the program has to run from a different install
  // folder.
  Program(const QTemporaryDir& home, const QString& path = QStringLiteral(VEL_RUNNER)) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = home.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // The runtime folder is for its owner alone (mode 0700), as the XDG rules demand of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    // A value inherited from the developer's shell would choose the core for every test; the one
    // test that needs it sets it again.
    env.remove(QStringLiteral("VELCORE_LIBRARY_DIR"));
    // The window must be an X window even on a Wayland desktop, or xwininfo could not see it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus: nothing may reach the user's desktop services.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    // QProcess keeps its own copy of the environment, so this one is kept for later edits;
    // setVariable and removeVariable change it and hand the whole set over again. They take effect
    // only before start().
    _env = env;
    _process.setProcessEnvironment(env);
    _path = path;
  }
  ~Program() {
    if (_process.state() != QProcess::NotRunning) {
      // Several tests end with the program still running. Waiting after the kill makes sure the
      // process is reaped before the home folder is removed and the next test looks for a window.
      _process.kill();
      _process.waitForFinished(10000);
    }
  }

  void setVariable(const QString& name, const QString& value) {
    _env.insert(name, value);
    _process.setProcessEnvironment(_env);
  }
  void removeVariable(const QString& name) {
    _env.remove(name);
    _process.setProcessEnvironment(_env);
  }
  void start(const QStringList& arguments) { _process.start(_path, arguments); }
  QProcess& process() { return _process; }
  // Everything it wrote to standard error so far.
  QString errors() {
    // Reading drains the process's buffer, so the text is gathered in _errors. The QTRY macros
    // call this again and again and must still find a line that an earlier call took out.
    _errors += QString::fromUtf8(_process.readAllStandardError());
    return _errors;
  }

 private:
  QProcess _process;
  QProcessEnvironment _env;
  QString _path;
  QString _errors;
};

}  // namespace

class RunnerTest : public QObject {
  Q_OBJECT

 private:
  // A member and not a local, so that the tray host outlives its test and is ended in
  // cleanupTestCase even when a check fails midway.
  std::unique_ptr<QProcess> _trayHost;

 private Q_SLOTS:
  void cleanupTestCase() {
    if (_trayHost) {
      _trayHost->terminate();
      _trayHost->waitForFinished(5000);
    }
  }

  void firstStartShowsTheWindowAndLaterStartsHandOver() {
    QTemporaryDir home;
    Program first(home);
    first.start({});
    QVERIFY(first.process().waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QStringLiteral("IsViewable"), kStartTimeoutMs);

    // The same home as the first, hence the same XDG_RUNTIME_DIR; with a home of its own this
    // would be another first start.
    Program second(home);
    second.start({QStringLiteral("--tray"), QStringLiteral("veyra://invite/abc123")});
    QVERIFY(second.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(first.errors().contains(QStringLiteral("app link received: invite")),
                              qPrintable(first.errors()), 10000);
    // The first program must go on running with its window shown: the `--tray` given to the second
    // start does not hide it.
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(mainWindowState(), QStringLiteral("IsViewable"));
  }

  void startedInTheTrayStaysHidden() {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
      VEL_SKIP_MISSING_TOOL(
          "the tray case needs trayer, which is missing "
          "(tools/install-deps.sh installs it)");
    _trayHost = std::make_unique<QProcess>();
    _trayHost->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    QVERIFY2(_trayHost->waitForStarted(5000), "the XEmbed tray host (trayer) did not start");
    // The tray host needs a moment to announce itself. Starting the program earlier could let it
    // find no tray, and the case would test something else.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    QTemporaryDir home;
    Program program(home);
    program.start({QStringLiteral("--tray")});
    QTRY_VERIFY2_WITH_TIMEOUT(program.errors().contains(QStringLiteral("started in the tray")),
                              qPrintable(program.errors()), kStartTimeoutMs);
    // "IsUnMapped" says the window exists but is hidden; an empty state would mean there is no
    // window at all. The second look after 500 ms catches a window that is shown late.
    QCOMPARE(mainWindowState(), QStringLiteral("IsUnMapped"));
    QTest::qWait(500);
    QCOMPARE(mainWindowState(), QStringLiteral("IsUnMapped"));
    QCOMPARE(program.process().state(), QProcess::Running);
  }

  void aCoreThatCannotBeBoundIsReportedNotSilent() {
    if (!VEL_TEST_DEVELOPMENT_BUILD)
      QSKIP("only development builds take the core's folder from the environment");
    // A core built from another bridge definition (another content hash).
    QTemporaryDir home;
    // The folder holds just the fake core, copied under the name libvelcore.so that the program is
    // to load.
    QTemporaryDir core;
    QVERIFY(
        QFile::copy(QStringLiteral(VEL_FAKE_CORE), core.path() + QStringLiteral("/libvelcore.so")));
    Program program(home);
    program.setVariable(QStringLiteral("VELCORE_LIBRARY_DIR"), core.path());
    program.start({});
    const QString report = home.path() + QStringLiteral("/data/Veyra/last_error.txt");
    // The file is awaited first, then the line on standard error, and only then is the report
    // read: its mere existence does not show that the text is in it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), kStartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(program.errors().contains(QStringLiteral("start-up failed")),
                              qPrintable(program.errors()), 10000);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains("start-up failed"), "the report names the failure");
    // The message stays up for the user; the program has not gone away.
    QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QStringLiteral("IsViewable"), 10000);
    QCOMPARE(program.process().state(), QProcess::Running);
  }

  void withoutADisplayItSaysSoInOneLineAndEndsWithOne_data() {
    QTest::addColumn<QString>("display");
    // The null string stands for removing the variable, which differs from setting it to an empty
    // value.
    QTest::newRow("no DISPLAY") << QString();
    QTest::newRow("a DISPLAY nobody answers on") << QStringLiteral(":987");
  }

  void withoutADisplayItSaysSoInOneLineAndEndsWithOne() {
    QFETCH(QString, display);
    QTemporaryDir home;
    Program program(home);
    if (display.isEmpty())
      program.removeVariable(QStringLiteral("DISPLAY"));
    else
      program.setVariable(QStringLiteral("DISPLAY"), display);
    // With this gone too, no other display server is on offer.
    program.removeVariable(QStringLiteral("WAYLAND_DISPLAY"));
    program.start({});
    QVERIFY(program.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 1);
    const QStringList lines = program.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one line: a further message, from Qt for example, would make the count 2 and fail
    // the test.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().startsWith(QStringLiteral("orvek_connect: no display")),
             qPrintable(lines.front()));
    QFile report(home.path() + QStringLiteral("/data/Veyra/last_error.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().contains("start-up failed: no display"));
  }

  void anUnloadableUiModuleEndsWithOne_data() {
    QTest::addColumn<bool>("libraryBroken");
    QTest::newRow("the app's library is damaged") << true;
    QTest::newRow("the module's QML folder is missing") << false;
  }

  void anUnloadableUiModuleEndsWithOne() {
    QFETCH(bool, libraryBroken);
    QTemporaryDir home;
    QTemporaryDir install;
    const QString bin = install.path() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    // A copy and not a link, so that the program's own path lies in this folder and what it looks
    // for beside itself is taken from here.
    QVERIFY(QFile::copy(QStringLiteral(VEL_RUNNER), bin + QStringLiteral("/orvek_connect")));
    // The broken library is closed, and so written out, when its QFile leaves this block, before
    // the program starts.
    if (libraryBroken) {
      QVERIFY(QDir().mkpath(install.path() + QStringLiteral("/lib")));
      QFile library(install.path() + QStringLiteral("/lib/libapp.so"));
      QVERIFY(library.open(QIODevice::WriteOnly));
      library.write("not a shared library");
    } else {
      // The real libraries, but no data folder beside the program.
      QVERIFY(QFile::link(QStringLiteral(VEL_LIB_DIR), install.path() + QStringLiteral("/lib")));
    }
    Program program(home, bin + QStringLiteral("/orvek_connect"));
    program.start({});
    QVERIFY(program.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 1);
    QCOMPARE(mainWindowState(), QString());
  }
};

// QSystemTrayIcon belongs to Qt Widgets, so the test needs a full QApplication.
VEL_QTEST_MAIN(RunnerTest, QApplication)
#include "runner_test.moc"
