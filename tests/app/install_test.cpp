// The program as `cmake --install` lays it out in a per-user prefix, run from
// there on a virtual X display (Xvfb) with a home of its own (its path holds
// a space), so the user's real desktop is never touched: the tree and the
// desktop entry for veyra:// links, the installed program showing its window
// with the libraries of its tree (also once the tree is moved) and taking a
// link from a later start, and an update archive made from the installed
// tree that applies, and one whose program cannot start that goes back to
// the previous version.
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/services/updater.hpp"
#include "devserver/server.hpp"
#include "devserver/update_feed.hpp"
#include "tests/app/missing_tool.hpp"
#include "tests/app/program_window.hpp"

using vel::app::Updater;
using vel::app::test::mainWindowState;
using vel::devserver::UpdateFeed;
using vel::devserver::UpdateRelease;

namespace {

constexpr int kStartTimeoutMs = 90'000;  // a sanitized build starts slowly
constexpr int kInstallTimeoutMs = 600'000;
constexpr int kUpdateTimeoutMs = 300'000;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A home of its own with its XDG folders, and the install's prefix in it.
class Home {
 public:
  Home() {
    QDir().mkpath(runtime());
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home());
  }
  [[nodiscard]] QString home() const { return _root.path() + QStringLiteral("/a home"); }
  [[nodiscard]] QString runtime() const { return _root.path() + QStringLiteral("/run"); }
  [[nodiscard]] QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
  [[nodiscard]] QString prefix() const { return home() + QStringLiteral("/.local/opt/veyra"); }
  [[nodiscard]] QString program() const { return prefix() + QStringLiteral("/bin/orvek_connect"); }
  [[nodiscard]] QString updateLog() const { return prefix() + QStringLiteral(".update.log"); }

  [[nodiscard]] QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.remove(QStringLiteral("VELCORE_LIBRARY_DIR"));
    env.remove(QStringLiteral("DESTDIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus: nothing may reach the user's desktop services.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home() + QStringLiteral("/no-bus"));
    return env;
  }

  // The running first instance's process id, from its lock; 0 when none.
  [[nodiscard]] qint64 runningProgram() const {
    QLockFile lock(runtime() + QStringLiteral("/veyra.lock"));
    qint64 pid = 0;
    QString host;
    QString name;
    return lock.getLockInfo(&pid, &host, &name) ? pid : 0;
  }

 private:
  QTemporaryDir _root;
};

// An uncompressed tar of everything under `root`, beneath a top folder
// "Veyra", with `replaced` files (relative path to content) put in or
// replacing those of the tree; into `file`.
bool writeTree(const QString& root, const std::map<QString, QByteArray>& replaced,
               const QString& file) {
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, QFile::encodeName(file).constData()) != ARCHIVE_OK)
    return false;
  bool ok = true;
  auto add = [&](const QString& relative, bool folder, int mode, const QByteArray& data) {
    struct archive_entry* entry = archive_entry_new();
    const QByteArray path = (QStringLiteral("Veyra/") + relative).toUtf8();
    archive_entry_set_pathname(entry, path.constData());
    archive_entry_set_perm(entry, static_cast<mode_t>(mode));
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_size(entry, folder ? 0 : data.size());
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
    if (!folder && ok)
      ok = archive_write_data(a, data.constData(), static_cast<std::size_t>(data.size())) ==
           data.size();
    archive_entry_free(entry);
  };
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString relative = QDir(root).relativeFilePath(path);
    if (replaced.count(relative) != 0)
      continue;
    const int mode = static_cast<int>(QFileInfo(path).isExecutable() ? 0755 : 0644);
    if (info.isDir())
      add(relative, true, 0755, {});
    else
      add(relative, false, mode, readFile(path));
  }
  for (const auto& [relative, data] : replaced)
    add(relative, false, 0755, data);
  archive_write_close(a);
  archive_write_free(a);
  return ok;
}

}  // namespace

class InstallTest : public QObject {
  Q_OBJECT

 private:
  // Publishes the installed tree with `replaced` files as `version`,
  // installs it with the updater as the installed program would (a stand-in
  // process plays the old program the helper waits for), and waits until
  // the finishing helper has written its last line.
  void update(const QString& version, const std::map<QString, QByteArray>& replaced);
  // Ends the running first instance the way a logout does.
  void endProgram();

  std::unique_ptr<Home> _home;

 private Q_SLOTS:
  void initTestCase();
  void installsTheTreeAndRegistersTheLinkScheme();
  void runsFromTheInstallAndTakesALinkFromALaterStart_data();
  void runsFromTheInstallAndTakesALinkFromALaterStart();
  void anUpdateMadeFromTheInstallAppliesAndOneThatCannotStartGoesBack();
};

void InstallTest::initTestCase() {
  if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
    VEL_SKIP_MISSING_TOOL("the install test needs xwininfo (x11-utils; tools/install-deps.sh)");
  _home = std::make_unique<Home>();
  QProcess install;
  install.setProcessEnvironment(_home->environment());
  install.setProcessChannelMode(QProcess::MergedChannels);
  // Stripped: the test keeps several copies of the tree, and a sanitized
  // build's libraries are large.
  install.start(QStringLiteral(VEL_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(VEL_BUILD_DIR),
                 QStringLiteral("--prefix"), _home->prefix(), QStringLiteral("--strip")});
  QVERIFY(install.waitForFinished(kInstallTimeoutMs));
  const QByteArray output = install.readAll();
  QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
           output.constData());
}

void InstallTest::installsTheTreeAndRegistersTheLinkScheme() {
  for (const char* file :
       {"bin/orvek_connect", "bin/data/App/qmldir", "bin/data/App/libappplugin.so",
        "lib/libvelcore.so", "lib/libapp.so", "lib/libvel_codec.so",
        "share/applications/veyra.desktop", "share/icons/hicolor/128x128/apps/veyra.png"})
    QVERIFY2(QFileInfo(_home->prefix() + QLatin1Char('/') + QLatin1String(file)).isFile(), file);
  QVERIFY(QFileInfo(_home->program()).isExecutable());

  // The user's desktop finds the entry and the icon in its data folder; the
  // entry starts the installed program by its full path (quoted: the path
  // holds a space) with the link.
  const QByteArray entry =
      readFile(_home->dataHome() + QStringLiteral("/applications/veyra.desktop"));
  const QList<QByteArray> lines = entry.split('\n');
  QVERIFY2(lines.contains("Exec=\"" + QFile::encodeName(_home->program()) + "\" %u"),
           entry.constData());
  QVERIFY(lines.contains("MimeType=x-scheme-handler/veyra;"));
  QVERIFY(lines.contains("Icon=veyra"));
  QCOMPARE(readFile(_home->prefix() + QStringLiteral("/share/applications/veyra.desktop")), entry);
  QVERIFY(QFileInfo(_home->dataHome() + QStringLiteral("/icons/hicolor/128x128/apps/veyra.png"))
              .isFile());
}

void InstallTest::runsFromTheInstallAndTakesALinkFromALaterStart_data() {
  QTest::addColumn<bool>("moved");
  QTest::newRow("where it was installed") << false;
  QTest::newRow("moved to another folder") << true;
}

void InstallTest::runsFromTheInstallAndTakesALinkFromALaterStart() {
  QFETCH(bool, moved);
  QString prefix = _home->prefix();
  if (moved) {
    const QString elsewhere = _home->home() + QStringLiteral("/elsewhere/veyra");
    QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
    QVERIFY(QDir().rename(prefix, elsewhere));
    prefix = elsewhere;
  }
  const auto putBack = qScopeGuard([&] {
    if (moved)
      QDir().rename(prefix, _home->prefix());
  });
  const QString program = prefix + QStringLiteral("/bin/orvek_connect");

  QProcess first;
  first.setProcessEnvironment(_home->environment());
  first.start(program, {});
  QVERIFY(first.waitForStarted());
  QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QStringLiteral("IsViewable"), kStartTimeoutMs);

  // It runs on the libraries of its own tree, none of the build's.
  const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(first.processId()));
  for (const char* file : {"/lib/libapp.so", "/lib/libvelcore.so"})
    QVERIFY2(maps.contains(QFile::encodeName(prefix) + file), file);
  QVERIFY(!maps.contains(QByteArray(VEL_BUILD_DIR) + "/lib/"));
  QVERIFY(!maps.contains(QByteArray(VEL_BUILD_DIR) + "/bin/"));

  // The desktop hands a link to a second start, which gives it to the first.
  QProcess second;
  second.setProcessEnvironment(_home->environment());
  second.start(program, {QStringLiteral("veyra://invite/abc123")});
  QVERIFY(second.waitForFinished(kStartTimeoutMs));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  QString errors;
  QTRY_VERIFY2_WITH_TIMEOUT((errors += QString::fromUtf8(first.readAllStandardError()))
                                .contains(QStringLiteral("app link received: invite")),
                            qPrintable(errors), 10000);
  QCOMPARE(first.state(), QProcess::Running);

  first.terminate();
  QVERIFY(first.waitForFinished(30000));
  QCOMPARE(first.exitCode(), 0);
}

void InstallTest::update(const QString& version, const std::map<QString, QByteArray>& replaced) {
  QTemporaryDir work;
  const QString archiveFile = work.path() + QStringLiteral("/veyra-linux.tar");
  QVERIFY(writeTree(_home->prefix(), replaced, archiveFile));
  std::string archive;
  {
    // Hundreds of megabytes in a sanitized build: read once, moved on.
    QFile file(archiveFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    archive.resize(static_cast<std::size_t>(file.size()));
    QCOMPARE(file.read(archive.data(), file.size()), file.size());
  }
  QFile::remove(archiveFile);
  vel::devserver::ServerOptions serverOptions;
  serverOptions.update_feed = std::make_shared<const UpdateFeed>(
      UpdateRelease{version.toStdString(), "", std::move(archive), "veyra-linux.tar", {}});
  vel::devserver::TestServer server(serverOptions);

  // The old process the helper waits for.
  QProcess old;
  old.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  QVERIFY(old.waitForStarted());
  std::optional<int> exitCode;
  Updater::Options options;
  options.publicKey = QByteArray::fromStdString(UpdateFeed::test_public_key());
  options.programPath = _home->program();
  options.maxDownloadBytes = qint64{8} << 30;
  options.maxUnpackedBytes = qint64{8} << 30;
  const QProcessEnvironment env = _home->environment();
  options.startDetached = [&old, env](const QString& program, const QStringList& args) {
    QStringList helperArgs = args;
    helperArgs[1] = QString::number(old.processId());
    QProcess helper;
    helper.setProgram(program);
    helper.setArguments(helperArgs);
    helper.setProcessEnvironment(env);
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    return helper.startDetached();
  };
  options.exit = [&old, &exitCode](int code) {
    exitCode = code;
    old.kill();
  };
  Updater updater(options);
  QCOMPARE(updater.installDir(), _home->prefix());
  QVERIFY(updater.canUpdateItself());
  QFile::remove(_home->updateLog());
  const QUrl url(QString::fromStdString(server.http_url() + "/updates/veyra-linux.tar"));
  QFuture<void> installing = updater.installUpdate(url, version);
  QTRY_VERIFY_WITH_TIMEOUT(exitCode.has_value() || installing.isFinished(), kUpdateTimeoutMs);
  if (installing.isFinished()) {
    try {
      installing.waitForFinished();
    } catch (const vel::app::UpdateError& e) {
      QFAIL(qPrintable(e.message()));
    }
  }
  QCOMPARE(*exitCode, 0);
  old.waitForFinished(10000);
  // The helper's last line: the version it left running.
  QTRY_VERIFY2_WITH_TIMEOUT(readFile(_home->updateLog()).contains("the new version is running") ||
                                readFile(_home->updateLog()).contains("going back"),
                            readFile(_home->updateLog()).constData(), kStartTimeoutMs * 2);
}

void InstallTest::endProgram() {
  QTRY_VERIFY_WITH_TIMEOUT(_home->runningProgram() != 0, kStartTimeoutMs);
  const qint64 pid = _home->runningProgram();
  QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QString(), 30000);
  QTRY_COMPARE_WITH_TIMEOUT(_home->runningProgram(), qint64{0}, 30000);
}

void InstallTest::anUpdateMadeFromTheInstallAppliesAndOneThatCannotStartGoesBack() {
  const QString marker = QStringLiteral("lib/update-marker");
  const QByteArray library = readFile(_home->prefix() + QStringLiteral("/lib/libapp.so"));

  // The installed tree as a release: it replaces the install, the old one
  // stays beside it, and the new version runs from the same place.
  update(QStringLiteral("1.13.0"), {{marker, "1.13.0"}});
  QVERIFY2(readFile(_home->updateLog()).contains("the new version is running"),
           readFile(_home->updateLog()).constData());
  QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QStringLiteral("IsViewable"), kStartTimeoutMs);
  QCOMPARE(readFile(_home->prefix() + QLatin1Char('/') + marker), QByteArray("1.13.0"));
  QVERIFY(!QFileInfo::exists(_home->prefix() + QStringLiteral(".previous/") + marker));
  QVERIFY(QFileInfo(_home->prefix() + QStringLiteral(".previous/bin/orvek_connect")).isFile());
  endProgram();

  // A release whose app library is damaged: its program ends before any
  // window, and the version before it comes back and runs.
  update(QStringLiteral("1.14.0"),
         {{marker, "1.14.0"}, {QStringLiteral("lib/libapp.so"), "not a shared library"}});
  QVERIFY2(readFile(_home->updateLog()).contains("going back"),
           readFile(_home->updateLog()).constData());
  QTRY_COMPARE_WITH_TIMEOUT(mainWindowState(), QStringLiteral("IsViewable"), kStartTimeoutMs);
  QCOMPARE(readFile(_home->prefix() + QLatin1Char('/') + marker), QByteArray("1.13.0"));
  QCOMPARE(readFile(_home->prefix() + QStringLiteral("/lib/libapp.so")), library);
  QCOMPARE(readFile(_home->prefix() + QStringLiteral(".failed/") + marker), QByteArray("1.14.0"));
  endProgram();
}

VEL_QTEST_MAIN(InstallTest, QCoreApplication)
#include "install_test.moc"
