/*
 * Takes an offered update from its address to a started helper: download, signature check,
 * unpacking beside the install folder, saving the session, handing over. installUpdate makes one
 * Job at a time, and its steps are callbacks on the updater's thread, each started when the one
 * before succeeded; hashing, unpacking and deleting run on a pool of one thread. The steps share
 * the work folder, which holds the archive and then the staged files. A step that fails goes to
 * the Job's fail, which has the work folder deleted before the future reports the error. On
 * success the future is not finished: the process is told to exit, and the started program swaps
 * the folders.
 */
#include "app/services/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "app/services/async.hpp"
#include "app/services/update_finish.hpp"
#include "app/services/version.hpp"

#ifndef VEL_UPDATE_PUBLIC_KEY
#error "VEL_UPDATE_PUBLIC_KEY (the update key, 64 hex digits) must be set by the build"
#endif

namespace vel::app {

using namespace update_detail;

namespace {

using namespace std::chrono_literals;

// A detached Ed25519 signature is 64 raw bytes. This cap just bounds what is collected in memory;
// verifySignature demands the exact size.
constexpr qint64 kMaxSignatureBytes = 4096;
// Counts headers, folders included, so an archive of countless empty files is stopped although it
// stays far below the byte limit.
constexpr int kMaxEntries = 100'000;
constexpr auto kVersionTimeout = 10s;

// ------------------------------------------------------------ version pieces

// A piece of a version as a decimal digit string without leading zeros
// ("0" for anything that is not a decimal integer).
QString piece(const QStringList& pieces, qsizetype i) {
  // Missing pieces count as zero, so "1.2" equals "1.2.0".
  if (i >= pieces.size())
    return QStringLiteral("0");
  const QString& p = pieces[i];
  if (p.isEmpty())
    return QStringLiteral("0");
  // One foreign character turns the whole piece into "0": "1.2.3-beta" compares as 1.2.0. Just the
  // ASCII digits pass, since compareDigits relies on their order.
  for (const QChar c : p) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return QStringLiteral("0");
  }
  // Stops before the last digit, so "007" gives "7" and "000" gives "0", not an empty string.
  qsizetype first = 0;
  while (first + 1 < p.size() && p[first] == QLatin1Char('0'))
    ++first;
  return p.mid(first);
}

// Compares two digit strings without leading zeros by their value.
int compareDigits(const QString& a, const QString& b) {
  // Without leading zeros the longer string is the larger number: "10" beats "9". Nothing is
  // converted to an integer, so a very long piece cannot overflow.
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  // At equal length the order of the characters is the order of the values.
  return QString::compare(a, b);
}

// ------------------------------------------------------------ file system

// A size for a message: whole megabytes, or bytes below one.
QString sizeText(qint64 bytes) {
  // The shift rounds down: 1,572,864 bytes show as "1 MB", 1,048,575 still as bytes.
  if (bytes >= (qint64{1} << 20))
    return QStringLiteral("%1 MB").arg(bytes >> 20);
  return QStringLiteral("%1 bytes").arg(bytes);
}

// Write permission as the mode bits grant it to this user, besides what the
// system says: a folder marked read-only stays read-only for a superuser too.
bool writableByUser(const QString& path) {
  struct stat st {};
  if (::stat(encoded(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  // Renaming entries in a folder takes both write and search permission. This call also catches
  // what the mode bits don't show, such as a file system mounted read-only.
  if (::access(encoded(path).constData(), W_OK | X_OK) != 0)
    return false;
  // The first class that matches decides, as in the kernel: an owner with mode 0570 is refused
  // even though the group may write.
  if (st.st_uid == ::geteuid())
    return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid())
    return (st.st_mode & S_IWGRP) != 0;
  // A size of 0 asks just for the number of supplementary groups. The list need not contain the
  // effective group, hence the separate test above.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<std::size_t>(i)] == st.st_gid)
      return (st.st_mode & S_IWGRP) != 0;
  }
  return (st.st_mode & S_IWOTH) != 0;
}

// Folders of the operating system, which a package manager owns: replacing
// one by rename would take the rest of the system with it.
bool isSystemLocation(const QString& dir) {
  // These match as whole paths: "/opt" is refused, but a folder of its own below it is not.
  static const QStringList kExact = {"/",     "/opt", "/usr",   "/usr/local", "/bin",
                                     "/sbin", "/lib", "/lib64", "/etc",       "/var"};
  // The closing slash keeps "/library" from matching "/lib/". "/usr/local/app" is refused through
  // "/usr/".
  static const QStringList kUnder = {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/etc/"};
  if (kExact.contains(dir))
    return true;
  for (const QString& prefix : kUnder) {
    if (dir.startsWith(prefix))
      return true;
  }
  return false;
}

// A fresh private folder (0700) beside the install folder, so that the
// staged files reach the install folder's place by rename.
QString makeWorkFolder(const QString& installDir) {
  const QFileInfo info(installDir);
  // For "/home/u/app" this gives "/home/u/.app.update-XXXXXX". It shares the install folder's
  // parent because a rename cannot cross file systems. mkdtemp writes the real name over the X's,
  // so the buffer is also the result.
  QByteArray pattern = encoded(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                               QStringLiteral(".update-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw UpdateError(
        QStringLiteral("Couldn't make a folder for the update (%1).").arg(describeErrno(errno)));
  }
  return QFile::decodeName(pattern);
}

// ------------------------------------------------------------ verification

QByteArray sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw UpdateError(QStringLiteral("Couldn't read the downloaded update."));
  // Owned by a smart pointer because the throws below would otherwise leak the context.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw UpdateError(QStringLiteral("Couldn't check the downloaded update."));
  // Read in pieces of 64 KiB, so memory use does not grow with the archive.
  QByteArray chunk(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(chunk.data(), chunk.size());
    if (n < 0)
      throw UpdateError(QStringLiteral("Couldn't read the downloaded update."));
    if (n == 0)
      break;
    if (EVP_DigestUpdate(ctx.get(), chunk.constData(), static_cast<std::size_t>(n)) != 1)
      throw UpdateError(QStringLiteral("Couldn't check the downloaded update."));
  }
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) !=
          1 ||
      length != 32)
    throw UpdateError(QStringLiteral("Couldn't check the downloaded update."));
  return digest;
}

QString notGenuine() {
  return QStringLiteral(
      "The downloaded update is not a genuine Veyra build (its signature does not match); "
      "nothing was installed.");
}

void verifySignature(const QByteArray& key, const QByteArray& signature, const QString& version,
                     const QString& archive) {
  // A repeated call returns 1, which is no failure; a negative value alone means that the library
  // cannot be used.
  if (sodium_init() < 0)
    throw UpdateError(QStringLiteral("Couldn't check the downloaded update."));
  // libsodium reads fixed lengths from bare pointers, so the sizes must be right before the call.
  // An empty key, as builtInUpdateKey gives for a malformed one, ends here too: without a key no
  // update is accepted.
  if (key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    throw UpdateError(notGenuine());
  // The offered version is part of the signed message. An archive signed as 1.2.0 but offered as
  // 1.3.0 yields another message and fails, so an old build cannot pass as a new one.
  const QByteArray message = signedUpdateMessage(version, sha256OfFile(archive));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                  reinterpret_cast<const unsigned char*>(message.constData()),
                                  static_cast<unsigned long long>(message.size()),
                                  reinterpret_cast<const unsigned char*>(key.constData())) != 0)
    throw UpdateError(notGenuine());
}

// ------------------------------------------------------------ unpacking

QString shown(const char* name) {
  // Names come from the archive and can be very long; 200 characters are enough for a message.
  QString s = QString::fromUtf8(name);
  if (s.size() > 200)
    s = s.left(200) + QStringLiteral("…");
  return s;
}

// Completes the sentence, so callers pass `what` without a full stop. Being noreturn, it lets
// functions such as sourceOf end in a refusal without a return value.
[[noreturn]] void refuse(const QString& what) {
  throw UpdateError(what + QStringLiteral("; nothing was installed."));
}

// The entry's path as its components, refusing any that could leave the
// staging folder. "" and "." components are dropped ("./bin/x").
QStringList safeComponents(const char* name) {
  // libarchive gives null when it cannot convert the stored name.
  if (name == nullptr)
    refuse(QStringLiteral("The update archive holds an entry without a readable name"));
  const QString path = QString::fromUtf8(name);
  if (path.startsWith(QLatin1Char('/')))
    refuse(QStringLiteral("The update archive holds an entry outside its folder (\"%1\")")
               .arg(shown(name)));
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String("."))
      continue;
    // Refused rather than resolved, so even "a/../b", which would stay inside, ends the unpacking.
    if (part == QLatin1String(".."))
      refuse(QStringLiteral("The update archive holds an entry outside its folder (\"%1\")")
                 .arg(shown(name)));
    parts << part;
  }
  return parts;
}

// Makes `dir` (below the staging folder, which holds no links) a folder.
void ensureFolder(const QString& dir, const char* name) {
  // Creating first and looking afterwards lets many entries share a folder: the second one gets
  // EEXIST and is accepted below.
  if (::mkdir(encoded(dir).constData(), 0755) == 0)
    return;
  // Saved at once, because lstat may overwrite errno before the message is made.
  const int error = errno;
  struct stat st {};
  // lstat does not follow links, so a link to a folder is not taken for a folder.
  if (error == EEXIST && ::lstat(encoded(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode))
    return;
  refuse(QStringLiteral("The update archive cannot be unpacked (\"%1\": %2)")
             .arg(shown(name), describeErrno(error)));
}

// Frees the reader on each way out of unpack, the exceptions included.
struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Writes the entries one by one below `staging` and throws at the first that breaks a rule. Files
// already written are left in place then; the Job's fail deletes them with the work folder.
// `maxBytes` limits the sum over all files, not a single one.
void unpack(const QString& archivePath, const QString& staging, qint64 maxBytes) {
  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
  if (!a)
    throw UpdateError(QStringLiteral("Couldn't unpack the update."));
  // The formats and compressions a release uses; none that runs an outside
  // program.
  archive_read_support_format_tar(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_filter_bzip2(a.get());
  if (archive_read_open_filename(a.get(), encoded(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
    refuse(QStringLiteral("The update archive cannot be read (%1)")
               .arg(QString::fromUtf8(archive_error_string(a.get()))));

  qint64 total = 0;
  int entries = 0;
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF)
      break;
    // Warnings count as failures as well: an archive that can be read just in part is not
    // installed.
    if (r != ARCHIVE_OK)
      refuse(QStringLiteral("The update archive cannot be read (%1)")
                 .arg(QString::fromUtf8(archive_error_string(a.get()))));
    if (++entries > kMaxEntries)
      refuse(QStringLiteral("The update archive holds too many files"));
    const char* name = archive_entry_pathname(entry);
    const QStringList parts = safeComponents(name);
    const mode_t type = archive_entry_filetype(entry);
    // Both the link fields and the type are tested, since a hard link can come with the type of a
    // regular file. A link could lead a later entry out of the staging folder.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
        (type != AE_IFREG && type != AE_IFDIR))
      refuse(QStringLiteral("The update archive holds a link or a special file (\"%1\")")
                 .arg(shown(name)));
    // The "./" entry that many tar archives begin with names the staging folder itself, which
    // exists already. A file with such a name has no place to go.
    if (parts.isEmpty()) {
      if (type == AE_IFDIR)
        continue;
      refuse(QStringLiteral("The update archive holds an entry outside its folder (\"%1\")")
                 .arg(shown(name)));
    }
    QString path = staging;
    // Archives need not list folders before their files. For "bin/data/x" this makes "bin", then
    // "bin/data", and leaves the last component to the code below.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      path += QLatin1Char('/') + parts[i];
      ensureFolder(path, name);
    }
    path += QLatin1Char('/') + parts.last();
    if (type == AE_IFDIR) {
      ensureFolder(path, name);
      continue;
    }
    // Stops early on the declared size. Comparing with the remainder avoids a sum that could
    // overflow; `total` is at most `maxBytes` here. The size may be absent or wrong, so the bytes
    // are counted again while reading.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes - total)
      refuse(QStringLiteral("The update is larger than %1 unpacked").arg(sizeText(maxBytes)));
    // Of the stored permissions just "executable or not" survives: 0700 becomes 0755 and 0600
    // becomes 0644. Setuid and similar bits are dropped.
    const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(encoded(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      const int error = errno;
      if (error == EEXIST)
        refuse(QStringLiteral("The update archive holds \"%1\" twice").arg(shown(name)));
      refuse(QStringLiteral("The update archive cannot be unpacked (\"%1\": %2)")
                 .arg(shown(name), describeErrno(error)));
    }
    // Errors in the loop are noted, not thrown, so that the descriptor is closed before refuse
    // throws.
    bool ok = true;
    QString failure;
    for (;;) {
      const la_ssize_t n =
          archive_read_data(a.get(), buffer.data(), static_cast<std::size_t>(buffer.size()));
      if (n == 0)
        break;
      if (n < 0) {
        ok = false;
        failure = QStringLiteral("The update archive cannot be read (%1)")
                      .arg(QString::fromUtf8(archive_error_string(a.get())));
        break;
      }
      // Counted before writing, so no more than `maxBytes` reach the disk.
      total += n;
      if (total > maxBytes) {
        ok = false;
        failure = QStringLiteral("The update is larger than %1 unpacked").arg(sizeText(maxBytes));
        break;
      }
      const char* p = buffer.constData();
      la_ssize_t left = n;
      while (ok && left > 0) {
        // write may take less than it was given: if 40,000 of 65,536 bytes go out, the next round
        // starts at the remaining 25,536. An interrupted call is repeated.
        const ssize_t w = ::write(fd, p, static_cast<std::size_t>(left));
        if (w < 0 && errno == EINTR)
          continue;
        if (w <= 0) {
          ok = false;
          failure = QStringLiteral("Couldn't write the update (%1)").arg(describeErrno(errno));
          break;
        }
        p += w;
        left -= w;
      }
      if (!ok)
        break;
    }
    // Some file systems report a write error only on closing. An earlier failure keeps its
    // message.
    if (::close(fd) != 0 && ok) {
      ok = false;
      failure = QStringLiteral("Couldn't write the update (%1)").arg(describeErrno(errno));
    }
    if (!ok)
      refuse(failure);
  }
}

// lstat again, so a link to a program does not count, nor does a folder of that name.
bool isExecutableFile(const QString& path) {
  struct stat st {};
  return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IXUSR) != 0;
}

// The folder to install: the archive's top folder "Veyra" when it holds the
// program, else the archive's root, which must then hold it.
QString sourceOf(const QString& staging, const QString& program) {
  // `program` is a path relative to the install folder, such as "bin/app", so the staged tree must
  // have the same layout as the installed one.
  const QString top = staging + QStringLiteral("/Veyra");
  if (isExecutableFile(top + QLatin1Char('/') + program))
    return top;
  if (isExecutableFile(staging + QLatin1Char('/') + program))
    return staging;
  refuse(QStringLiteral("The update archive does not hold the program (\"%1\")").arg(program));
}

// ------------------------------------------------------------ addresses

bool isAllowedUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty())
    return false;
  if (url.scheme() == QLatin1String("https"))
    return true;
  if (url.scheme() != QLatin1String("http"))
    return false;
  const QHostAddress host(url.host());
  return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

// Changes the path and leaves a query alone: "/a.tar.gz?x=1" becomes "/a.tar.gz.sig?x=1".
QUrl signatureUrlOf(const QUrl& url) {
  QUrl sig = url;
  sig.setPath(url.path() + QStringLiteral(".sig"));
  return sig;
}

// Calls `done` with the finished future on `context`'s thread, unless the
// context is gone by then.
template <class T, class F>
void whenDone(QFuture<T> future, QObject* context, F done) {
  // A child of `context`, so it goes away with it and `done` is then not called.
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                   [watcher, done = std::move(done)]() mutable {
                     // Deleted later because the watcher is still emitting its signal, and the
                     // next line reads the future from it.
                     watcher->deleteLater();
                     done(watcher->future());
                   });
  // Set after connecting, so that a future which has already finished is not missed.
  watcher->setFuture(std::move(future));
}

// The message of the exception the finished future holds, or a null string.
template <class T>
QString failureOf(const QFuture<T>& future, const QString& otherwise) {
  try {
    // Rethrows the exception stored in the future. As the future has finished, this does not
    // block.
    QFuture<T>(future).waitForFinished();
  } catch (const VelException& e) {
    return e.message();
  } catch (...) {
    return otherwise;
  }
  // Null means success, and callers test isNull, so `otherwise` must not be a null string.
  return {};
}

}  // namespace

// ------------------------------------------------------------ public helpers

bool isNewerThan(const QString& offered, const QString& own) {
  const QStringList a = offered.trimmed().split(QLatin1Char('.'));
  const QStringList b = own.trimmed().split(QLatin1Char('.'));
  // The first piece that differs decides: 1.10.0 is newer than 1.9.9. A fourth piece is ignored,
  // and equal versions are not newer.
  for (qsizetype i = 0; i < 3; ++i) {
    const int c = compareDigits(piece(a, i), piece(b, i));
    if (c != 0)
      return c > 0;
  }
  return false;
}

bool isNewer(const QString& offered) {
  return isNewerThan(offered, appVersion());
}

// The signer must build the same bytes. The fixed prefix separates these signatures from others
// made with the same key, and the zero bytes mark where the version begins and ends. For "1.2.3"
// the message has 12 + 1 + 5 + 1 + 32 = 51 bytes.
QByteArray signedUpdateMessage(const QString& version, const QByteArray& sha256) {
  QByteArray m("veyra-update");
  m.append('\0');
  m.append(version.toUtf8());
  m.append('\0');
  m.append(sha256);
  return m;
}

QByteArray builtInUpdateKey() {
  // fromHex skips characters that are not hex digits, so a typing error shows up as a wrong
  // length. 64 digits give the 32 bytes required.
  const QByteArray key = QByteArray::fromHex(QByteArray(VEL_UPDATE_PUBLIC_KEY));
  return key.size() == 32 ? key : QByteArray();
}

QString sharedFolderMessage() {
  return QStringLiteral(
      "Veyra is installed in a folder it shares with other files, so it cannot replace itself. "
      "Install it into a folder of its own, such as ~/.local/opt/veyra.");
}

QString packageManagerMessage() {
  return QStringLiteral(
      "Veyra is installed where it cannot update itself. Update it through your system's "
      "package manager.");
}

// ------------------------------------------------------------ the install

// One run of installUpdate: its steps run one after another on the thread
// of the updater, the blocking ones on the updater's pool.
class Updater::Job final : public QObject {
 public:
  Job(Updater* updater, QUrl url, QString version, std::function<void(double)> progress)
      : QObject(updater),
        _updater(updater),
        _url(std::move(url)),
        _version(std::move(version)),
        _progress(std::move(progress)),
        _nam(new QNetworkAccessManager(this)) {
    _promise.start();
  }

  QFuture<void> future() { return _promise.future(); }

  // Runs the checks that need neither network nor disk writes first, so a refused update leaves no
  // work folder behind.
  void start() {
    if (!isAllowedUrl(_url) || !isAllowedUrl(signatureUrlOf(_url))) {
      fail(
          QStringLiteral("The update's address is not a secure (https) address; nothing was "
                         "installed."));
      return;
    }
    if (!isNewer(_version)) {
      fail(QStringLiteral("The offered version %1 is not newer than this one (%2); nothing was "
                          "installed.")
               .arg(_version.left(40), appVersion()));
      return;
    }
    // canUpdateItself includes this test. Asking it first gives the user the message about the
    // shared folder instead of the one about the package manager.
    if (!_updater->holdsOnlyTheProgram()) {
      fail(sharedFolderMessage());
      return;
    }
    if (!_updater->canUpdateItself()) {
      fail(packageManagerMessage());
      return;
    }
    // Turned into a failed job, because callers of installUpdate learn of errors through the
    // future.
    try {
      _work = makeWorkFolder(_updater->_installDir);
    } catch (const UpdateError& e) {
      fail(e.message());
      return;
    }
    _archive = std::make_unique<QFile>(_work + QStringLiteral("/archive"));
    if (!_archive->open(QIODevice::WriteOnly)) {
      fail(QStringLiteral("Couldn't write the update (%1).").arg(_archive->errorString()));
      return;
    }
    download(_url, _updater->_options.maxDownloadBytes, true, [this] { archiveDone(); });
  }

 private:
  void archiveDone() {
    // QFile buffers, so a full disk may show up no earlier than here. The result is taken before
    // closing, which does not report it.
    const bool flushed = _archive->flush();
    _archive->close();
    if (!flushed || _archive->error() != QFileDevice::NoError) {
      fail(QStringLiteral("Couldn't write the update (%1).").arg(_archive->errorString()));
      return;
    }
    // The archive went to its file; the buffer now serves the signature.
    _body.clear();
    download(signatureUrlOf(_url), kMaxSignatureBytes, false, [this] { signatureDone(); });
  }

  void signatureDone() {
    // Local copies, because the work below runs on a pool thread and must not touch the Job's
    // members.
    const QByteArray key = _updater->_options.publicKey;
    const QByteArray signature = _body;
    const QString version = _version;
    const QString archive = _work + QStringLiteral("/archive");
    const QString staging = _work + QStringLiteral("/staging");
    // For "/home/u/app" and "/home/u/app/bin/app" this is "bin/app". It finds the program in the
    // staged folder as well.
    const QString program = QDir(_updater->_installDir).relativeFilePath(_updater->_programPath);
    const qint64 maxUnpacked = _updater->_options.maxUnpackedBytes;
    whenDone(runOn(_updater->_pool,
                   [=] {
                     // Comes before unpacking, so libarchive does not parse bytes that the key has
                     // not vouched for.
                     verifySignature(key, signature, version, archive);
                     // mkdir fails if the folder exists, so unpacking starts in an empty one.
                     if (::mkdir(encoded(staging).constData(), 0755) != 0)
                       throw UpdateError(QStringLiteral("Couldn't make a folder for the update."));
                     unpack(archive, staging, maxUnpacked);
                     QFile::remove(archive);
                     return sourceOf(staging, program);
                   }),
             this, [this, program](const QFuture<QString>& staged) {
               const QString failure =
                   failureOf(staged, QStringLiteral("Couldn't unpack the update."));
               if (!failure.isNull()) {
                 fail(failure);
                 return;
               }
               // result() would rethrow a stored exception; failureOf has ruled that out above.
               _source = QFuture<QString>(staged).result();
               _newProgram = _source + QLatin1Char('/') + program;
               persistThenHandOver();
             });
  }

  // Saves after staging, so a failed download does not trigger it, and before the helper starts,
  // so a failed save leaves no helper waiting for this process to end.
  void persistThenHandOver() {
    if (!_updater->_options.persist) {
      handOver();
      return;
    }
    QFuture<void> saved;
    // `persist` can fail in two ways: by throwing here, before there is a future, or through the
    // future, which is checked below.
    try {
      saved = _updater->_options.persist();
    } catch (...) {
      fail(QStringLiteral("Couldn't save your session before updating; nothing was installed."));
      return;
    }
    whenDone(saved, this, [this](const QFuture<void>& done) {
      // The text is not shown; it just has to be non-null to mark a failure.
      if (!failureOf(done, QStringLiteral("?")).isNull()) {
        fail(QStringLiteral("Couldn't save your session before updating; nothing was installed."));
        return;
      }
      handOver();
    });
  }

  void handOver() {
    // The order must match what runFinishUpdate reads: flag, old process id, install folder,
    // staged folder.
    const QStringList args = {QLatin1String(kFinishUpdateFlag),
                              QString::number(QCoreApplication::applicationPid()),
                              _updater->_installDir, _source};
    const auto& start = _updater->_options.startDetached;
    // The new program is itself the helper. An injected `startDetached` takes the place of the
    // real start.
    const bool started =
        start ? start(_newProgram, args) : spawnDetached(_newProgram, args, _source).has_value();
    if (!started) {
      fail(QStringLiteral("Couldn't start the update; nothing was installed."));
      return;
    }
    // The helper waits for this process to end before it touches anything.
    if (_updater->_options.exit)
      _updater->_options.exit(0);
    else
      QCoreApplication::exit(0);
  }

  // GET `url` into the archive file (`toFile`) or into _body, at most `cap`
  // bytes; `done` runs after a complete 200 answer, else the job fails.
  void download(const QUrl& url, qint64 cap, bool toFile, std::function<void()> done) {
    QNetworkRequest request(url);
    // Limits the time without progress, not the whole transfer, so a slow but steady download is
    // not cut off.
    request.setTransferTimeout(static_cast<int>(_updater->_options.stallTimeout.count()));
    // Makes Qt hold each redirect until redirectAllowed is emitted, which gives the handler below
    // the chance to check the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = _nam->get(request);
    // Shared by the handlers below, which run after this function has returned.
    auto received = std::make_shared<qint64>(0);
    auto failure = std::make_shared<QString>();
    // Keeps the first reason. It is stored before the abort, because the abort leads to
    // `finished`, which would otherwise report a server that stopped answering.
    auto abortWith = [reply, failure](const QString& message) {
      if (failure->isNull()) {
        *failure = message;
        reply->abort();
      }
    };
    const QString tooLarge =
        QStringLiteral("The update is larger than %1; nothing was installed.").arg(sizeText(cap));
    const QString tooLargeSignature =
        QStringLiteral("The update's signature is not valid; nothing was installed.");
    connect(reply, &QNetworkReply::redirected, this, [reply, abortWith](const QUrl& target) {
      if (isAllowedUrl(target))
        Q_EMIT reply->redirectAllowed();
      else
        abortWith(QStringLiteral(
            "The update's address led to an address that is not secure; nothing was installed."));
    });
    // A status other than 200 fails the download; its body is read and
    // dropped (still capped) while the reply ends by itself.
    auto statusOk = [reply, failure] {
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // Without a status there is nothing to object to yet, so that counts as fine.
      if (status.isValid() && status.toInt() != 200) {
        if (failure->isNull())
          *failure = QStringLiteral("Download failed (%1)").arg(status.toInt());
        return false;
      }
      return true;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [reply, abortWith, statusOk, cap, toFile, tooLarge, tooLargeSignature] {
              const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
              if (status.isValid() && status.toInt() / 100 == 3)
                return;  // a redirect, checked above
              if (!statusOk())
                return;
              const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
              // Refuses a declared excess before the body arrives. A missing or false length is
              // caught by the count in readyRead.
              if (length.isValid() && length.toLongLong() > cap)
                abortWith(toFile ? tooLarge : tooLargeSignature);
            });
    connect(reply, &QNetworkReply::readyRead, this,
            [this, reply, abortWith, statusOk, received, failure, cap, toFile, tooLarge,
             tooLargeSignature] {
              const QByteArray chunk = reply->readAll();
              *received += chunk.size();
              if (!failure->isNull() || !statusOk()) {
                // Aborts directly: the failure may be set already, and abortWith would then do
                // nothing.
                if (*received > cap)
                  reply->abort();
                return;
              }
              // Tested before storing, so neither the file nor `_body` grows past the cap.
              if (*received > cap) {
                abortWith(toFile ? tooLarge : tooLargeSignature);
                return;
              }
              if (!toFile) {
                _body += chunk;
                return;
              }
              if (_archive->write(chunk) != chunk.size()) {
                abortWith(
                    QStringLiteral("Couldn't write the update (%1).").arg(_archive->errorString()));
                return;
              }
              // Without the header this is 0 and no progress is reported, as there is no total to
              // divide by.
              const qint64 length =
                  reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
              if (_progress && length > 0)
                _progress(static_cast<double>(*received) / static_cast<double>(length));
            });
    // Success and failure both end here, so either `done` or fail runs, once per reply.
    connect(reply, &QNetworkReply::finished, this, [this, reply, failure, done = std::move(done)] {
      reply->deleteLater();
      // No failure noted means that the abort, if any, came from the stall timeout. The status is
      // looked at before Qt's error, since Qt reports a 404 as an error too, and it is checked
      // again because an answer without a body may not reach readyRead.
      if (failure->isNull()) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
          *failure = QStringLiteral("Download failed (%1)").arg(status.toInt());
        } else if (reply->error() == QNetworkReply::OperationCanceledError ||
                   reply->error() == QNetworkReply::TimeoutError) {
          *failure = QStringLiteral("Download failed: the server stopped answering.");
        } else if (reply->error() != QNetworkReply::NoError) {
          *failure = QStringLiteral("Download failed: %1").arg(reply->errorString());
        }
      }
      if (!failure->isNull()) {
        fail(*failure);
        return;
      }
      done();
    });
  }

  // Deletes the work folder, then fails the install with `message`.
  void fail(const QString& message) {
    // The deletion below takes time and the Job lives on meanwhile; a second failure must not
    // finish the promise twice.
    if (_failed)
      return;
    _failed = true;
    if (_archive)
      _archive->close();
    const QString work = _work;
    // The promise is finished after the deletion has run, and `_job` is cleared with it, so a new
    // install is refused until the cleanup is over.
    whenDone(runOn(_updater->_pool, [work] { removeTree(work); }), this,
             [this, message](const QFuture<void>&) {
               _promise.setException(UpdateError(message));
               _promise.finish();
               _updater->_job = nullptr;
               deleteLater();
             });
  }

  Updater* _updater;
  QUrl _url;
  QString _version;
  std::function<void(double)> _progress;
  QNetworkAccessManager* _nam;
  QPromise<void> _promise;
  // Empty until start has passed its checks and made the folder.
  QString _work;
  std::unique_ptr<QFile> _archive;
  QByteArray _body;
  // The folder that takes the install folder's place: the staging folder or its top folder, as
  // sourceOf decides.
  QString _source;
  QString _newProgram;
  bool _failed = false;
};

Updater::Updater(Options options, QObject* parent) : QObject(parent), _options(std::move(options)) {
  _programPath = _options.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                : _options.programPath;
  const QFileInfo program(_programPath);
  // Resolves links, so a program started through one is found where it really lies. The canonical
  // path is empty when the file does not exist; the given path is kept then.
  if (!program.canonicalFilePath().isEmpty())
    _programPath = program.canonicalFilePath();
  QString install = _options.installDir;
  if (install.isEmpty()) {
    // "/home/u/app/bin/app" and "/home/u/app/app" both give "/home/u/app": a folder named "bin" is
    // stepped over.
    const QFileInfo folder(QFileInfo(_programPath).absolutePath());
    install = folder.fileName() == QLatin1String("bin") ? folder.absolutePath()
                                                        : folder.absoluteFilePath();
  }
  const QFileInfo installInfo(install);
  _installDir = installInfo.canonicalFilePath().isEmpty() ? installInfo.absoluteFilePath()
                                                          : installInfo.canonicalFilePath();
  // With one thread the blocking steps run in the order they were queued, so a deletion cannot
  // overlap an unpacking.
  _pool.setMaxThreadCount(1);
}

Updater::~Updater() {
  // Work on the pool must end before the members go. This can block for as long as a running
  // unpacking takes.
  _pool.waitForDone();
}

bool Updater::canUpdateItself() const {
  if (_installDir.isEmpty() || isSystemLocation(_installDir))
    return false;
  const QString relative = QDir(_installDir).relativeFilePath(_programPath);
  // A path that begins with ".." means that the program lies outside the install folder, so
  // swapping the folder would not replace it.
  if (relative.isEmpty() || relative.startsWith(QLatin1String("..")) ||
      QFileInfo(relative).isAbsolute())
    return false;
  // The swap renames the install folder inside its parent, so the parent must be writable too.
  return holdsOnlyTheProgram() && writableByUser(_installDir) &&
         writableByUser(parentOf(_installDir));
}

// The swap moves the whole folder aside, with whatever else lies in it. With "~/.local" as the
// install folder, one foreign program in "bin" is enough to answer false.
bool Updater::holdsOnlyTheProgram() const {
  const QString program = QFileInfo(_programPath).fileName();
  auto only = [](const QString& folder, const QStringList& allowed) {
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    // Also true for an empty list, so an install without "bin" or "share" passes.
    return std::all_of(entries.begin(), entries.end(),
                       [&](const QString& name) { return allowed.contains(name); });
  };
  const QDir install(_installDir);
  // Needed because a missing folder would list no entries and pass the tests below.
  if (!install.exists())
    return false;
  // The contents of "lib" are not looked at, just the names at the top and in "bin" and "share".
  return only(_installDir, {QStringLiteral("bin"), QStringLiteral("lib"), QStringLiteral("share"),
                            program, QStringLiteral("data")}) &&
         only(install.filePath(QStringLiteral("bin")), {program, QStringLiteral("data")}) &&
         only(install.filePath(QStringLiteral("share")),
              {QStringLiteral("applications"), QStringLiteral("icons")});
}

QFuture<void> Updater::installUpdate(const QUrl& url, const QString& version,
                                     std::function<void(double)> progress) {
  // `_job` stays set until a failed job has cleaned up, so two runs do not overlap.
  if (_job != nullptr)
    return failedFuture<void>(UpdateError(QStringLiteral("An update is already being installed.")));
  _job = new Job(this, url, version, std::move(progress));
  // Taken before start, so that even a refusal in its first checks reaches the caller through this
  // future.
  QFuture<void> future = _job->future();
  _job->start();
  return future;
}

}  // namespace vel::app
