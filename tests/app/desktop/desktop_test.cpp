// The desktop integration on a real X server (Xvfb): closing the window
// with and without a tray, the tray menu, `--tray`, quitting after the
// pending save (also on SIGTERM), and the autostart entry. The tray cases
// run an XEmbed tray host (trayer) on the test's own display.
#include "app/desktop/desktop.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPromise>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include "app/services/settings.hpp"
#include "tests/app/missing_tool.hpp"

using namespace vel::app;

namespace {

class MemoryPrefs : public PrefsStorage {
 public:
  explicit MemoryPrefs(QByteArray text = {}) : _text(std::move(text)) {}
  Loaded loadPrefsText() override {
    return _text.isEmpty() ? Loaded{} : Loaded{State::read, _text};
  }
  bool savePrefsText(const QByteArray& text) override {
    _text = text;
    return true;
  }
  bool setPrefsAside() override { return true; }

 private:
  QByteArray _text;
};

QAction* menuAction(Desktop& desktop, const char* name) {
  QMenu* menu = desktop.trayMenu();
  if (menu == nullptr)
    return nullptr;
  for (QAction* action : menu->actions())
    if (action->objectName() == QLatin1String(name))
      return action;
  return nullptr;
}

// One desktop with its window and a recorded exit.
struct Fixture {
  explicit Fixture(const char* prefs = "{}")
      : settings(std::make_shared<MemoryPrefs>(QByteArray(prefs))),
        desktop(settings, [this] { return pending; }) {
    settings.load();
    desktop.setExit([this](int code) {
      ++exits;
      exitCode = code;
    });
    window.resize(320, 200);
  }
  Settings settings;
  QFuture<void> pending;
  Desktop desktop;
  QQuickWindow window;
  int exits = 0;
  std::optional<int> exitCode;
};

}  // namespace

// Skips the test when trayer is not installed, fails it when trayer does not
// come up, and otherwise goes on with the tray host running.
#define REQUIRE_TRAY_HOST()                                                 \
  do {                                                                      \
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) \
      VEL_SKIP_MISSING_TOOL(                                                \
          "the tray cases need trayer, which is missing "                   \
          "(tools/install-deps.sh installs it)");                           \
    startTrayHost();                                                        \
    if (QTest::currentTestFailed())                                         \
      return;                                                               \
  } while (false)

class DesktopTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QProcess> _trayHost;

  // Starts the tray host once; see REQUIRE_TRAY_HOST.
  void startTrayHost() {
    if (_trayHost)
      return;
    _trayHost = std::make_unique<QProcess>();
    _trayHost->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    QVERIFY2(_trayHost->waitForStarted(5000), "the XEmbed tray host (trayer) did not start");
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
  }

 private Q_SLOTS:
  void cleanupTestCase() {
    if (_trayHost) {
      _trayHost->terminate();
      _trayHost->waitForFinished(5000);
    }
  }

  // Runs first, before any tray host exists.
  void closingWithoutATrayQuits() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    Fixture f;  // "closeToTray" absent: on, but there is no tray
    f.desktop.init(&f.window, {QStringLiteral("--tray")});
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(!f.desktop.trayAvailable());
    QVERIFY(!f.desktop.closeToTray());
    // `--tray` without a tray leaves the window where the user can reach it.
    QTest::qWait(2 * kTrayHideDelayMs);
    QVERIFY(f.window.isVisible());
    f.window.close();
    QTRY_COMPARE(f.exits, 1);
    QCOMPARE(f.exitCode, 0);
    QVERIFY(f.desktop.quitting());
  }

  void closingWithATrayHidesAndTheMenuBringsItBack() {
    REQUIRE_TRAY_HOST();
    Fixture f;
    f.desktop.init(&f.window, {});
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(f.desktop.trayAvailable());
    QCOMPARE(f.desktop.tray()->toolTip(), QStringLiteral("Veyra"));
    QCOMPARE(f.desktop.trayMenu()->actions().size(), 3);  // open, separator, quit
    QCOMPARE(menuAction(f.desktop, "open")->text(), QStringLiteral("Open Veyra"));
    QCOMPARE(menuAction(f.desktop, "quit")->text(), QStringLiteral("Quit"));

    f.window.close();
    QTRY_VERIFY(!f.window.isVisible());
    QCOMPARE(f.exits, 0);

    menuAction(f.desktop, "open")->trigger();
    QVERIFY(f.window.isVisible());
    // A left click on the icon does the same.
    f.window.close();
    QTRY_VERIFY(!f.window.isVisible());
    Q_EMIT f.desktop.tray()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.exits, 0);
  }

  void closeToTrayOffQuits() {
    REQUIRE_TRAY_HOST();
    Fixture f(R"({"closeToTray":false})");
    f.desktop.init(&f.window, {QStringLiteral("--tray")});
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QTest::qWait(2 * kTrayHideDelayMs);
    QVERIFY(f.window.isVisible());  // `--tray` with close to tray off
    f.window.close();
    QTRY_COMPARE(f.exits, 1);
  }

  void startedInTrayHidesAfterStart() {
    REQUIRE_TRAY_HOST();
    Fixture f;
    f.desktop.init(&f.window,
                   {QStringLiteral("--server"), QStringLiteral("x"), QStringLiteral("--tray")});
    QVERIFY(f.desktop.startedInTray());
    f.window.show();
    QVERIFY(f.window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!f.window.isVisible(), 5000);
    QVERIFY(f.desktop.tray()->isVisible());
    QCOMPARE(f.exits, 0);
  }

  void quitWaitsForThePendingSaveAndEndsOnce() {
    REQUIRE_TRAY_HOST();
    Fixture f;
    QPromise<void> save;
    save.start();
    f.pending = save.future();
    f.desktop.init(&f.window, {});
    f.window.show();
    QAction* quit = menuAction(f.desktop, "quit");
    QVERIFY(quit != nullptr);
    quit->trigger();
    quit->trigger();  // a second Quit while the first runs
    QVERIFY(f.desktop.quitting());
    QVERIFY(!f.desktop.trayAvailable());
    QVERIFY(!f.window.isVisible());
    QTest::qWait(100);
    QCOMPARE(f.exits, 0);  // still saving
    f.window.close();      // a close request while quitting is ignored
    save.finish();
    QTRY_COMPARE(f.exits, 1);
    QCOMPARE(f.exitCode, 0);
    QTest::qWait(100);
    QCOMPARE(f.exits, 1);
  }

  void quitDoesNotWaitForeverForASave() {
    Fixture f;
    QPromise<void> save;
    save.start();  // never finishes
    f.pending = save.future();
    f.desktop.init(&f.window, {});
    f.desktop.quit();
    QCOMPARE(f.exits, 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.exits, 1, kQuitSaveWaitMs + 5000);
    QCOMPARE(f.exitCode, 0);
    save.finish();
  }

  // A logout's SIGTERM (or Ctrl+C) quits in order: the pending save is
  // waited for before the program ends.
  void terminationSignalsQuitAfterThePendingSave() {
    Fixture f;
    QPromise<void> save;
    save.start();
    f.pending = save.future();
    f.desktop.init(&f.window, {});
    f.desktop.quitOnTerminationSignals();
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_VERIFY(f.desktop.quitting());
    QCOMPARE(f.exits, 0);
    save.finish();
    QTRY_COMPARE(f.exits, 1);
    QCOMPARE(f.exitCode, 0);
  }

  void execArgumentsAreQuoted_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/veyra/bin/orvek_connect"
                           << R"("/opt/veyra/bin/orvek_connect")";
    QTest::newRow("space") << "/home/a b/orvek_connect"
                           << R"("/home/a b/orvek_connect")";
    QTest::newRow("quote") << R"(/x/"q"/p)"
                           << R"("/x/\\"q\\"/p")";
    QTest::newRow("dollar and backtick") << "/x/$HOME/`id`"
                                         << R"("/x/\\$HOME/\\`id\\`")";
    QTest::newRow("backslash") << R"(/x/a\b)"
                               << R"("/x/a\\\\b")";
    QTest::newRow("percent") << "/x/100%/p"
                             << R"("/x/100%%/p")";
    QTest::newRow("newline and tab") << "/x/a\nb\tc"
                                     << R"("/x/a\nb\tc")";
    QTest::newRow("non-ASCII") << "/home/zoë/приложение"
                               << R"("/home/zoë/приложение")";
    QTest::newRow("shell characters") << "/x/a;b|c&d<e>f"
                                      << R"("/x/a;b|c&d<e>f")";
  }

  void execArgumentsAreQuoted() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(desktopExecArgument(path), exec);
    const QString entry = QString::fromUtf8(autostartEntry(path));
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY2(entry.contains(QStringLiteral("\nExec=") + exec + QStringLiteral(" --tray\n")),
             qPrintable(entry));
  }

  void startAtLoginIsWrittenAndRemoved() {
    QTemporaryDir config;
    Fixture f;
    f.desktop.setConfigHome(config.path());
    f.desktop.setProgramPath(QStringLiteral("/opt/my apps/orvek_connect"));
    QVERIFY(!f.desktop.startsWithWindows());
    QCOMPARE(f.desktop.setStartWithWindows(true), QString());
    QVERIFY(f.desktop.startsWithWindows());
    QFile file(autostartPath(config.path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), autostartEntry(QStringLiteral("/opt/my apps/orvek_connect")));
    file.close();
    // Written again (replaced), then removed; removing a missing entry is fine.
    QCOMPARE(f.desktop.setStartWithWindows(true), QString());
    QCOMPARE(f.desktop.setStartWithWindows(false), QString());
    QVERIFY(!f.desktop.startsWithWindows());
    QCOMPARE(f.desktop.setStartWithWindows(false), QString());
    // No temporary file is left behind.
    QCOMPARE(QDir(config.path() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 0);
  }

  void startAtLoginFailureIsReported() {
    QTemporaryDir config;
    // "autostart" is a file, so the folder cannot be made.
    QFile blocker(config.path() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Fixture f;
    f.desktop.setConfigHome(config.path());
    const QString failure = f.desktop.setStartWithWindows(true);
    QVERIFY2(failure.startsWith(QLatin1String(kStartupSettingFailed)), qPrintable(failure));
    QVERIFY(failure.size() > qsizetype(std::strlen(kStartupSettingFailed)));
    QVERIFY(!f.desktop.startsWithWindows());
  }
};

VEL_QTEST_MAIN(DesktopTest, QApplication)
#include "desktop_test.moc"
