/*
 * Moves attachment bytes between the disk, the core and the desktop. A picked file is read and
 * prepared on a one-thread pool, then uploaded from the UI context, and the uploaded bytes go into
 * the state's cache under the reference the core gave. A received file is written on the same
 * pool, and the opener is called afterwards on the UI context. Saving and private copies share
 * saveNew(), which creates its file exclusively. The blocking functions throw AttachError; inside
 * the asynchronous ones the same errors travel through the future.
 */
#include "app/ui/attach/attach_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "app/services/async.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/attach/attachment_rules.hpp"

namespace vel::app::attach {

namespace {

// How many numbered names are tried before saving gives up.
constexpr int kMaxNumbered = 10'000;
// How much of a file judges what it is.
constexpr qsizetype kHeadBytes = 64 * 1024;

// Reads errno, so it has to run before any other call can change it; code that cleans up after a
// failure takes this text first.
QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// One pool for the attachment files, so saves and reads keep their order.
QThreadPool& filePool() {
  // Made once and not destroyed at exit, since a QThreadPool's destructor would wait for its
  // running tasks.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A write may take fewer bytes than asked: if 4,096 of 10,000 are taken, the next round starts
    // there with 5,904 left.
    const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
    if (n < 0) {
      // A signal came before any byte was written, so the same range is tried again.
      if (errno == EINTR)
        continue;
      return false;
    }
    at += n;
    left -= n;
  }
  // Write errors may show up only at the flush, so a failed fsync() counts as a failed save; errno
  // is left for the caller's message.
  return ::fsync(fd) == 0;
}

QByteArray readPicked(const QString& path) {
  QFile file(path);
  // A length the platform cannot give counts as 0; the read is bounded
  // anyway.
  checkFileSize(QFileInfo(path).size());
  if (!file.open(QIODevice::ReadOnly))
    throw AttachError(QStringLiteral("Could not open the file: %1").arg(file.errorString()));
  // One byte more than the limit is asked for, so a file that grew after the first check is
  // refused below rather than cut off silently.
  QByteArray bytes = file.read(kMaxFileBytes + 1);
  // This read() returns only the bytes it got, so an error midway shows here and not in the
  // result.
  if (file.error() != QFileDevice::NoError)
    throw AttachError(QStringLiteral("Could not read the file: %1").arg(file.errorString()));
  checkFileSize(bytes.size());
  return bytes;
}

}  // namespace

Opener desktopOpener() {
  return [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
}

QString saveFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // writableLocation() answers an empty string when it knows no such place; the folder it names
  // need not exist yet, as saveNew() makes it.
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty())
    throw AttachError(QStringLiteral("There is no Downloads folder to save the file in."));
  return folder;
}

QString privateFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty())
    base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (base.isEmpty())
    throw AttachError(QStringLiteral("There is no folder for temporary files."));
  // The result is not looked at: without the base folder the mkdir() below fails and reports why.
  QDir().mkpath(base);
  const QString folder = QDir(base).filePath(QStringLiteral("veyra-media"));
  const QByteArray native = QFile::encodeName(folder);
  // The mode is given at creation, so the folder is at no moment open to others. An entry that
  // exists already is not trusted yet but goes through the checks below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw AttachError(QStringLiteral("Could not make the folder %1: %2").arg(folder, errnoText()));
  struct stat st {};
  // lstat() describes a link itself rather than its target, so a link fails the S_ISDIR test.
  if (::lstat(native.constData(), &st) != 0)
    throw AttachError(QStringLiteral("Could not read the folder %1: %2").arg(folder, errnoText()));
  // The mask 077 covers group and others: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw AttachError(
        QStringLiteral("The folder %1 is not this user's private folder.").arg(folder));
  return folder;
}

QString keepPrivateCopy(const QString& name, const QByteArray& bytes) {
  const QString folder = privateFolder();
  const QString path = QDir(folder).filePath(name);
  struct stat st {};
  // The bytes are not compared with the file, so a name has to stand for the same content each
  // time.
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
    return path;
  // The final name appears only by the rename, so it does not show a half-written file. Two
  // writers at once get part files of their own, as saveNew() numbers the second.
  const QString part = saveNew(folder, name + QStringLiteral(".part"), bytes);
  if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    const QString error = errnoText();
    ::unlink(QFile::encodeName(part).constData());
    throw AttachError(QStringLiteral("Could not keep %1: %2").arg(path, error));
  }
  return path;
}

QString saveNew(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString safe = safeFileName(name);
  QDir().mkpath(folder);
  for (int n = 0; n < kMaxNumbered; ++n) {
    const QString path = QDir(folder).filePath(numberedName(safe, n));
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL tests and takes the name in one step, leaving no gap in which another program could
    // create it.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name leads to the next number; an error such as a full disk would meet the
      // other names too.
      if (errno == EEXIST)
        continue;
      throw AttachError(QStringLiteral("Could not save %1: %2").arg(path, errnoText()));
    }
    const bool ok = writeAll(fd, bytes);
    const QString error = ok ? QString() : errnoText();
    ::close(fd);
    // An incomplete file is removed, so that it neither passes for the saved one nor occupies the
    // name.
    if (!ok) {
      ::unlink(native.constData());
      throw AttachError(QStringLiteral("Could not save %1: %2").arg(path, error));
    }
    return path;
  }
  throw AttachError(QStringLiteral("Could not find a free name for %1.").arg(safe));
}

QFuture<Saved> saveAndOpen(const QString& folder, const QString& name, const QByteArray& bytes,
                           Opener opener) {
  return runOn(filePool(),
               [folder, name, bytes] {
                 Saved saved;
                 saved.path = saveNew(folder, name, bytes);
                 // Judged by the name really used, number included, since that is the name the
                 // desktop will see.
                 saved.opened = mayOpen(QFileInfo(saved.path).fileName(), bytes.left(kHeadBytes));
                 return saved;
               })
      .then(uiContext(), [opener = std::move(opener)](const Saved& saved) {
        const QUrl target =
            QUrl::fromLocalFile(saved.opened ? saved.path : QFileInfo(saved.path).absolutePath());
        // An empty opener leaves it at saving. The opener's answer does not change `opened`, which
        // tells only what mayOpen() decided.
        if (opener)
          (void)opener(target);  // a desktop that cannot open it is not reported
        return saved;
      });
}

quint64 newUploadId() {
  // Counting before returning makes the first id 1, which keeps 0 free to mean an untracked
  // upload.
  static std::atomic<quint64> last{0};
  return ++last;
}

QFuture<content::Attachment> upload(AppState& state, content::Attachment draft,
                                    const QByteArray& bytes, quint64 uploadId) {
  draft.size = bytes.size();
  QFuture<UiUpload> stored = uploadId == 0 ? state.core().uploadFile(bytes)
                                           : state.core().uploadFileTracked(uploadId, bytes);
  return std::move(stored).then(uiContext(),
                                guarded(&state, [&state, draft, bytes](const UiUpload& stored) {
                                  content::Attachment done = draft;
                                  done.id = stored.reference;
                                  done.key = stored.key;
                                  // These are the bytes as uploaded, so for a scaled picture the
                                  // cache holds the scaled one.
                                  state.cacheFile(done.id, bytes);
                                  return done;
                                }));
}

QFuture<content::Attachment> pickAndUpload(AppState& state, const QString& path, quint64 uploadId) {
  // The pool's task captures only the path; the state is touched again only on the UI context,
  // through this pointer, which turns null when the state is destroyed.
  QPointer<AppState> alive(&state);
  return runOn(filePool(), [path] { return outgoing(pickedName(path), readPicked(path)); })
      .then(uiContext(),
            [alive, uploadId](const Outgoing& out) {
              // The state may have gone or signed out while the file was being read.
              if (!alive || alive->signedOut())
                throw AttachError(QStringLiteral("Signed out"));
              content::Attachment draft;
              draft.kind = out.kind;
              draft.name = out.name;
              draft.mime = out.mime;
              if (out.width && out.height) {
                draft.width = *out.width;
                draft.height = *out.height;
              }
              // This gives a future inside a future; unwrap() flattens them, so a failure of the
              // reading or of the upload reaches the caller alike.
              return upload(*alive, draft, out.bytes, uploadId);
            })
      .unwrap();
}

}  // namespace vel::app::attach
