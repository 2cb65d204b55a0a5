// The version check and the updater: the version table, the refusals of an
// install in process (nothing changes on disk, nothing is saved or started),
// and an install end to end through stand-in programs of two versions
// against the development server over loopback.
#include "app/services/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/services/version.hpp"
#include "devserver/server.hpp"
#include "devserver/update_feed.hpp"
#include "tests/app/async_wait.hpp"

using vel::app::UpdateError;
using vel::app::Updater;
using vel::devserver::UpdateFeed;
using vel::devserver::UpdateRelease;

namespace {

// One member of a test archive, brace-initialised in field order. tarGz() writes `data` only for a
// File and reads `target` only for the two link kinds.
struct Entry {
  enum class Kind { File, Folder, Symlink, Hardlink };
  QByteArray path;
  QByteArray data;
  Kind kind = Kind::File;
  int mode = 0644;
  QByteArray target;  // links
};

// A gzip-compressed tar archive of the entries, written by libarchive.
std::string tarGz(const std::vector<Entry>& entries) {
  // libarchive writes into this fixed buffer and does not grow it, so it is sized generously: 1
  // MiB for headers, padding and gzip overhead, plus twice the contents. A 3 MiB program gives 1 +
  // 6 = 7 MiB; resize() cuts the rest off at the end.
  std::size_t size = 1 << 20;
  for (const Entry& e : entries)
    size += static_cast<std::size_t>(e.data.size()) * 2;
  std::string out(size, '\0');
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.constData());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // The kind decides which header fields are set, and the header must be complete before
    // archive_write_header().
    switch (e.kind) {
      case Entry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header states the length of the data behind it, so the size has to be known before
        // any content is written.
        archive_entry_set_size(entry, e.data.size());
        break;
      case Entry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.constData());
        break;
      // libarchive has no file type for hard links: an entry becomes one by having a hardlink
      // target set, and it carries no content of its own.
      case Entry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.constData());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::Kind::File)
      archive_write_data(a, e.data.constData(), static_cast<std::size_t>(e.data.size()));
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and writes the end of the archive, so `used` is final only
  // after this call and the resize has to follow it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// The whole file, or the text "<missing>" if it cannot be opened, so that in a comparison an
// absent file differs from an empty one.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Everything under `root`: each path with its content, "<folder>" or the
// link's target.
QMap<QString, QByteArray> snapshot(const QString& root) {
  QMap<QString, QByteArray> all;
  // Hidden and system entries are listed too, so a leftover dot folder, FIFO or dangling link
  // counts as a change. Links are not followed into their targets.
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString key = QDir(root).relativeFilePath(path);
    // Links are tested first because isDir() looks through a link: one pointing to a folder would
    // otherwise be recorded as a plain "<folder>".
    if (info.isSymLink())
      all[key] = "-> " + info.symLinkTarget().toUtf8();
    else if (info.isDir())
      all[key] = QByteArray("<folder>");
    else
      all[key] = readFile(path);
  }
  // QMap keeps its keys sorted, so two snapshots compare equal whatever order the iterator visited
  // the files in.
  return all;
}

// The program files of a release: the new stand-in under a top folder
// "Veyra", with a library marker beside it.
std::vector<Entry> releaseEntries() {
  // The program is given mode 0755 because it has to be startable after the install. The marker
  // reads "new" here and "old" in Install, which shows whose tree is in place.
  return {{"Veyra/", {}, Entry::Kind::Folder, 0755, {}},
          {"Veyra/bin/orvek_connect",
           readFile(QString::fromUtf8(VEL_STAND_IN_NEW)),
           Entry::Kind::File,
           0755,
           {}},
          {"Veyra/lib/marker", "new", Entry::Kind::File, 0644, {}}};
}

// A test's folders: root/veyra is the install, with bin/orvek_connect (the
// old stand-in) and lib/marker.
class Install {
 public:
  Install() {
    QDir(_root.path()).mkpath(QStringLiteral("veyra/bin"));
    QDir(_root.path()).mkpath(QStringLiteral("veyra/lib"));
    QFile::copy(QString::fromUtf8(VEL_STAND_IN_OLD), program());
    QFile marker(dir() + QStringLiteral("/lib/marker"));
    if (marker.open(QIODevice::WriteOnly))
      marker.write("old");
  }
  [[nodiscard]] QString root() const { return _root.path(); }
  [[nodiscard]] QString dir() const { return _root.path() + QStringLiteral("/veyra"); }
  [[nodiscard]] QString program() const { return dir() + QStringLiteral("/bin/orvek_connect"); }

 private:
  // Deleted with everything in it when the Install goes out of scope. The install sits one level
  // down, so siblings such as veyra.previous also land inside this folder and show up in a
  // snapshot of root().
  QTemporaryDir _root;
};

QString archiveUrl(const vel::devserver::TestServer& server, const UpdateFeed& feed) {
  return QString::fromStdString(server.http_url() + feed.archive_path());
}

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". Each run of an
// install test builds its own Install, feed and server, so no row sees files left by another.
class UpdaterTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void versionComparison_data();
  void versionComparison();
  void installsAndRestartsInTheNewVersion();
  void refusesWithoutChangingAnything_data();
  void refusesWithoutChangingAnything();
  void readOnlyInstallPointsToThePackageManager();
  void aFolderSharedWithOtherFilesIsNeverReplaced_data();
  void aFolderSharedWithOtherFilesIsNeverReplaced();
};

void UpdaterTest::versionComparison_data() {
  QTest::addColumn<QString>("offered");
  QTest::addColumn<bool>("newer");
  QTest::newRow("patch above") << "1.12.3" << true;
  QTest::newRow("minor above, two pieces") << "1.13" << true;
  QTest::newRow("same") << "1.12.2" << false;
  QTest::newRow("fourth piece ignored") << "1.12.2.9" << false;
  QTest::newRow("missing piece is 0") << "1.12" << false;
  QTest::newRow("older") << "1.11.99" << false;
  QTest::newRow("major decides") << "2.x" << true;
  QTest::newRow("blanks trimmed") << "  1.12.10 " << true;
  QTest::newRow("leading zeros") << "1.012.003" << true;
  // A piece too large for an integer still has to count as large; treating the failed conversion
  // as 0 would turn this into 1.12.0.
  QTest::newRow("beyond 64 bits") << "1.12.99999999999999999999999" << true;
  // "3a" is not read as 3: the version becomes 1.12.0, which is below 1.12.2.
  QTest::newRow("malformed piece is 0") << "1.12.3a" << false;
  // Qt's own number parsing accepts a leading plus, which would make this 1.12.3 and newer, so the
  // piece has to be checked for digits.
  QTest::newRow("malformed sign") << "1.12.+3" << false;
  QTest::newRow("malformed") << "latest" << false;
  QTest::newRow("empty") << "" << false;
}

void UpdaterTest::versionComparison() {
  QFETCH(QString, offered);
  QFETCH(bool, newer);
  // Checked first because the whole table assumes this version; after a version bump this line
  // fails instead of some puzzling row.
  QCOMPARE(vel::app::appVersion(), QStringLiteral("1.12.2"));
  QCOMPARE(vel::app::isNewer(offered), newer);
}

void UpdaterTest::installsAndRestartsInTheNewVersion() {
  Install install;
  auto feed = std::make_shared<const UpdateFeed>(
      UpdateRelease{"1.13.0", "Faster", tarGz(releaseEntries()), "veyra-linux.tar.gz", {}});
  vel::devserver::ServerOptions options;
  options.update_feed = feed;
  vel::devserver::TestServer server(options);

  // The restarted program reports on a FIFO; opened for reading first so
  // that its open for writing does not wait.
  const QByteArray fifo = QFile::encodeName(install.root() + QStringLiteral("/report"));
  QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
  // Without O_NONBLOCK this open would itself wait for a writer, and the writer is started only
  // further down.
  const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  QVERIFY(reader >= 0);

  // The old program does not write to the FIFO when run with --install. The variable is set here
  // so that the helper and the restarted program inherit it.
  QProcess old;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VEL_STAND_IN_REPORT"), QString::fromLocal8Bit(fifo));
  old.setProcessEnvironment(env);
  old.start(install.program(),
            {QStringLiteral("--install"), QString::fromStdString(server.http_url())});
  // Exit code 0 means only that the helper was started, not that the folders were swapped, so
  // nothing on disk is checked yet.
  QVERIFY(old.waitForFinished(60'000));
  const QByteArray out = old.readAllStandardOutput();
  QVERIFY2(old.exitStatus() == QProcess::NormalExit && old.exitCode() == 0,
           old.readAllStandardError().constData());
  QVERIFY(out.contains("version 1.12.2\n"));
  QVERIFY(out.contains("session saved\n"));

  // A read from a FIFO may return part of a line, so pieces are gathered up to the line break. If
  // the writer closes early, read() returns 0 and the test fails instead of looping.
  QByteArray line;
  while (!line.endsWith('\n')) {
    pollfd p{reader, POLLIN, 0};
    QVERIFY2(::poll(&p, 1, 60'000) > 0, "the new version did not report");
    char buffer[512];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    QVERIFY(n > 0);
    line.append(buffer, n);
  }
  ::close(reader);
  // The path comes from /proc/self/exe, so this proves that the new version runs from the original
  // place and not from a download or staging folder.
  QCOMPARE(line, "1.13.0 " + QFile::encodeName(install.program()) + '\n');
  QCOMPARE(readFile(install.dir() + QStringLiteral("/lib/marker")), QByteArray("new"));
  // The old tree is kept whole beside the install: both its marker and its program must be
  // unchanged.
  QCOMPARE(readFile(install.dir() + QStringLiteral(".previous/lib/marker")), QByteArray("old"));
  QCOMPARE(readFile(install.dir() + QStringLiteral(".previous/bin/orvek_connect")),
           readFile(QString::fromUtf8(VEL_STAND_IN_OLD)));
  // The download's private folder is gone; the helper's log stays.
  QCOMPARE(QDir(install.root())
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name),
           QStringList({"report", "veyra", "veyra.previous", "veyra.update.log"}));
}

// Each row spoils one thing about an otherwise good offer, and the exact message shows which check
// refused it. Rows that leave the signature empty are signed correctly, so their refusal must come
// from a check other than the signature.
void UpdaterTest::refusesWithoutChangingAnything_data() {
  QTest::addColumn<QByteArray>("archive");
  // Empty: the test key's signature of the archive as published.
  QTest::addColumn<QByteArray>("signature");
  QTest::addColumn<QString>("version");
  QTest::addColumn<qint64>("maxDownload");
  QTest::addColumn<QString>("url");  // empty: the feed's archive
  QTest::addColumn<QString>("message");

  const QByteArray good = QByteArray::fromStdString(tarGz(releaseEntries()));
  // The extra entry goes last, so valid entries precede it in the archive and a refusal at that
  // point must still leave nothing behind.
  auto with = [](Entry extra) {
    std::vector<Entry> entries = releaseEntries();
    entries.push_back(std::move(extra));
    return QByteArray::fromStdString(tarGz(entries));
  };
  const qint64 cap = qint64{64} << 20;
  const QString notGenuine = QStringLiteral(
      "The downloaded update is not a genuine Veyra build (its signature does not match); "
      "nothing was installed.");

  // This filler has 64 bytes and the truncated row below keeps 63, so one row tests the contents
  // of a signature and the other its length.
  QTest::newRow("signature by another key")
      << good << QByteArray(64, '\x5a') << "1.13.0" << cap << QString() << notGenuine;
  // The signature covers the version as well as the archive. Otherwise a genuine archive could be
  // offered under a version number it was not signed for.
  QTest::newRow("signature for another version")
      << good << QByteArray::fromStdString(UpdateFeed::sign("1.14.0", good.toStdString()))
      << "1.13.0" << cap << QString() << notGenuine;
  QTest::newRow("tampered archive")
      << with({"Veyra/lib/extra", "x", Entry::Kind::File, 0644, {}})
      << QByteArray::fromStdString(UpdateFeed::sign("1.13.0", good.toStdString())) << "1.13.0"
      << cap << QString() << notGenuine;
  QTest::newRow("truncated signature")
      << good << QByteArray::fromStdString(UpdateFeed::sign("1.13.0", good.toStdString())).left(63)
      << "1.13.0" << cap << QString() << notGenuine;
  // One step down into Veyra and three up ends two levels above the folder being unpacked into.
  QTest::newRow("path escaping the staging folder")
      << with({"Veyra/../../../escape", "x", Entry::Kind::File, 0644, {}}) << QByteArray()
      << "1.13.0" << cap << QString()
      << "The update archive holds an entry outside its folder (\"Veyra/../../../escape\"); "
         "nothing was installed.";
  QTest::newRow("absolute path")
      << with({"/tmp/escape", "x", Entry::Kind::File, 0644, {}}) << QByteArray() << "1.13.0" << cap
      << QString()
      << "The update archive holds an entry outside its folder (\"/tmp/escape\"); nothing was "
         "installed.";
  QTest::newRow("symlink entry")
      << with({"Veyra/lib/link", {}, Entry::Kind::Symlink, 0777, "/etc"}) << QByteArray()
      << "1.13.0" << cap << QString()
      << "The update archive holds a link or a special file (\"Veyra/lib/link\"); nothing was "
         "installed.";
  // The target lies inside the archive itself, yet the entry is refused: the rule goes by the kind
  // of entry, not by where it points.
  QTest::newRow("hard link entry")
      << with({"Veyra/lib/hard", {}, Entry::Kind::Hardlink, 0644, "Veyra/lib/marker"})
      << QByteArray() << "1.13.0" << cap << QString()
      << "The update archive holds a link or a special file (\"Veyra/lib/hard\"); nothing was "
         "installed.";
  // The message names the path without the archive's top folder, so the program is looked for
  // below "Veyra/".
  QTest::newRow("program missing")
      << QByteArray::fromStdString(
             tarGz({{"Veyra/lib/marker", "new", Entry::Kind::File, 0644, {}}}))
      << QByteArray() << "1.13.0" << cap << QString()
      << "The update archive does not hold the program (\"bin/orvek_connect\"); nothing was "
         "installed.";
  QTest::newRow("oversized download")
      << good << QByteArray() << "1.13.0" << qint64{4096} << QString()
      << "The update is larger than 4096 bytes; nothing was installed.";
  QTest::newRow("not newer")
      << good << QByteArray() << "1.12.2" << cap << QString()
      << "The offered version 1.12.2 is not newer than this one (1.12.2); nothing was installed.";
  // The other rows download over plain http as well, which is accepted only because their server
  // is on the loopback.
  QTest::newRow("plain http off the loopback")
      << good << QByteArray() << "1.13.0" << cap << "http://example.com/veyra.tar.gz"
      << "The update's address is not a secure (https) address; nothing was installed.";
  QTest::newRow("missing archive")
      << good << QByteArray() << "1.13.0" << cap << "/updates/other.tar.gz"
      << "Download failed (404)";
}

void UpdaterTest::refusesWithoutChangingAnything() {
  QFETCH(QByteArray, archive);
  QFETCH(QByteArray, signature);
  QFETCH(QString, version);
  QFETCH(qint64, maxDownload);
  QFETCH(QString, url);
  QFETCH(QString, message);

  Install install;
  UpdateRelease release{version.toStdString(), "", archive.toStdString(), "veyra-linux.tar.gz", {}};
  // Left unset, the signature is supplied by the feed, made with the test key.
  if (!signature.isEmpty())
    release.signature = signature.toStdString();
  auto feed = std::make_shared<const UpdateFeed>(release);
  vel::devserver::ServerOptions options;
  options.update_feed = feed;
  vel::devserver::TestServer server(options);
  // The row's address is used in three ways: empty keeps the feed's archive, a leading slash
  // replaces only the path on the test server (giving the 404), and anything else replaces the
  // whole address.
  QUrl target(archiveUrl(server, *feed));
  if (url.startsWith(QLatin1Char('/')))
    target.setPath(url);
  else if (!url.isEmpty())
    target = QUrl(url);

  // The hooks below only count their calls, so a refused install that still saved, started the
  // helper or exited is noticed without ending the test process.
  int persisted = 0;
  int started = 0;
  int exited = 0;
  Updater::Options o;
  o.publicKey = QByteArray::fromStdString(UpdateFeed::test_public_key());
  o.programPath = install.program();
  o.maxDownloadBytes = maxDownload;
  o.persist = [&] {
    ++persisted;
    return QtFuture::makeReadyFuture();
  };
  o.startDetached = [&](const QString&, const QStringList&) {
    ++started;
    return true;
  };
  o.exit = [&](int) {
    ++exited;
  };
  Updater updater(o);
  // The install folder is found from the program's path: root/veyra/bin/orvek_connect gives
  // root/veyra. It is compared in canonical form because the temporary folder may be reached
  // through a link.
  QCOMPARE(updater.installDir(), QFileInfo(install.dir()).canonicalFilePath());
  QList<double> progress;
  // The folder itself can be updated, so the refusal that follows is due to the offer and not to
  // where the program is installed.
  QVERIFY(updater.canUpdateItself());

  // Taken of the root rather than the install alone, so a stray staging folder, log or
  // veyra.previous beside it would show as well.
  const auto before = snapshot(install.root());
  QCOMPARE(vel::app::test::failureOf<UpdateError>(
               updater.installUpdate(target, version, [&](double f) { progress << f; })),
           message);
  // Failures after a complete download reported it up to the whole.
  if (message.startsWith(QLatin1String("The downloaded update is not a genuine")) ||
      message.startsWith(QLatin1String("The update archive"))) {
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    // Progress may repeat a value but not go back: 0.2, 0.2, 1.0 passes and 0.5, 0.4 does not.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
  }
  QCOMPARE(snapshot(install.root()), before);
  QCOMPARE(persisted, 0);
  QCOMPARE(started, 0);
  QCOMPARE(exited, 0);
}

void UpdaterTest::readOnlyInstallPointsToThePackageManager() {
  Install install;
  auto feed = std::make_shared<const UpdateFeed>(
      UpdateRelease{"1.13.0", "", tarGz(releaseEntries()), "veyra-linux.tar.gz", {}});
  vel::devserver::ServerOptions options;
  options.update_feed = feed;
  vel::devserver::TestServer server(options);

  // Without write permission on the folder its entries cannot be replaced. Root is not held back
  // by mode bits, so this needs an ordinary user.
  QVERIFY(::chmod(QFile::encodeName(install.dir()).constData(), 0555) == 0);
  Updater::Options o;
  o.publicKey = QByteArray::fromStdString(UpdateFeed::test_public_key());
  o.programPath = install.program();
  int exited = 0;
  o.exit = [&](int) {
    ++exited;
  };
  Updater updater(o);
  QVERIFY(!updater.canUpdateItself());
  const auto before = snapshot(install.root());
  // The message is stored rather than compared at once: a failing QCOMPARE leaves the function,
  // and the folder must be writable again before the temporary tree can be removed.
  const QString failure = vel::app::test::failureOf<UpdateError>(
      updater.installUpdate(QUrl(archiveUrl(server, *feed)), QStringLiteral("1.13.0")));
  ::chmod(QFile::encodeName(install.dir()).constData(), 0755);
  QCOMPARE(failure, vel::app::packageManagerMessage());
  QCOMPARE(failure, QStringLiteral("Veyra is installed where it cannot update itself. Update it "
                                   "through your system's package manager."));
  // A snapshot records names and contents but not permissions, so the mode changes above do not
  // count as a difference.
  QCOMPARE(snapshot(install.root()), before);
  QCOMPARE(exited, 0);
}

void UpdaterTest::aFolderSharedWithOtherFilesIsNeverReplaced_data() {
  // A file put into the install beside the program's tree.
  QTest::addColumn<QString>("other");
  QTest::newRow("another program in bin") << "bin/other-tool";
  QTest::newRow("another program's data in share (a prefix like ~/.local)") << "share/keyrings";
  QTest::newRow("a file at the top") << "notes.txt";
}

void UpdaterTest::aFolderSharedWithOtherFilesIsNeverReplaced() {
  QFETCH(QString, other);
  Install install;
  // A fresh install has no share folder, so the parent is created first; for the other rows it
  // already exists and mkpath() simply succeeds.
  QVERIFY(QDir().mkpath(QFileInfo(install.dir() + QLatin1Char('/') + other).path()));
  QFile file(install.dir() + QLatin1Char('/') + other);
  // Opening for writing creates the file. It stays empty, since its mere presence must be enough
  // to block the update.
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  auto feed = std::make_shared<const UpdateFeed>(
      UpdateRelease{"1.13.0", "", tarGz(releaseEntries()), "veyra-linux.tar.gz", {}});
  vel::devserver::ServerOptions options;
  options.update_feed = feed;
  vel::devserver::TestServer server(options);

  Updater::Options o;
  o.publicKey = QByteArray::fromStdString(UpdateFeed::test_public_key());
  o.programPath = install.program();
  int exited = 0;
  o.exit = [&](int) {
    ++exited;
  };
  Updater updater(o);
  // The foreign file makes the first check false, and that alone must rule out an update, as the
  // folder is still writable here.
  QVERIFY(!updater.holdsOnlyTheProgram());
  QVERIFY(!updater.canUpdateItself());
  const auto before = snapshot(install.root());
  const QString failure = vel::app::test::failureOf<UpdateError>(
      updater.installUpdate(QUrl(archiveUrl(server, *feed)), QStringLiteral("1.13.0")));
  // This refusal has its own message, distinct from the one for a read-only install, although
  // canUpdateItself() is false in both cases.
  QCOMPARE(failure, vel::app::sharedFolderMessage());
  QCOMPARE(snapshot(install.root()), before);
  QCOMPARE(exited, 0);
}

// Supplies a main() with a QCoreApplication, so futures and the network have an event loop and no
// display is needed.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "updater_test.moc"
