/*
 * Keeps the sealed session, its predecessor, the server address, selection and preferences as
 * files in one folder, and reaches named secrets through secure storage. Public calls queue their
 * work on one of two single-thread pools, one mainly for files and one for secrets, so a slow
 * keyring prompt doesn't hold up file work. Whole-file writes go through a temporary file, a flush
 * and a rename, so a reader finds the old content or the new. At start, load and loadPrevious
 * supply the candidates, decideRestore picks between them and applyRestore carries out the file
 * changes; later saves rotate the current session into the previous one.
 */
#include "app/services/session_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <sys/random.h>
#include <sys/stat.h>

#include "app/services/async.hpp"

namespace vel::app {

namespace {

const QString kSession = QStringLiteral("session.bin");
const QString kPrevious = QStringLiteral("session.prev.bin");
const QString kServerUrl = QStringLiteral("server_url.txt");
const QString kSelection = QStringLiteral("selection.json");
const QString kPrefs = QStringLiteral("prefs.json");
const QString kLastError = QStringLiteral("last_error.txt");
const QString kStorageKeyEntry = QStringLiteral("messenger_storage_key");
constexpr qsizetype kStorageKeyBytes = 32;

// Temporary files of this store: "session." + microseconds + ".tmp" for a
// session being saved, and <file> + "." + microseconds + ".tmp" for the
// other files it replaces.
const QRegularExpression kLeftover(
    QStringLiteral(R"(^(session|server_url\.txt|selection\.json)\.(.+\.)?\d+\.tmp$)"));
// Copies made by _copyAside, such as "session.damaged.17.bin" and "session.prev.damaged.17.bin".
// The live "session.prev.bin" does not match, so clear has to name it separately.
const QRegularExpression kAside(QStringLiteral(R"(^session(\.prev)?\.damaged\.\d+\.bin$)"));

// Wall-clock microseconds since the epoch in decimal. The digits-only form matters: both patterns
// above look for \d+ in this place, so another format would leave files that nothing recognises.
QString microsNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// `error` is the errno of the failed call, taken before anything else runs.
[[noreturn]] void failErrno(const QString& what, const QString& path, int error) {
  // The three-argument arg fills all places in one pass, so a path that itself contains "%1" is
  // not substituted again.
  throw StoreError(
      QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

// Parses without exceptions: broken or empty input comes back as a discarded value, and valid JSON
// of another kind, such as "[1,2]", is refused too. Both give an empty object, so callers can look
// up members without checking the type first.
SessionStore::Json parseObject(const QByteArray& bytes) {
  auto parsed = SessionStore::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return SessionStore::Json::object();
  return parsed;
}

QByteArray jsonBytes(const SessionStore::Json& value) {
  // Indent -1 writes everything on one line. The replace handler turns invalid UTF-8 into the
  // replacement character, where the default handler would throw and lose the whole save.
  const std::string text = value.dump(-1, ' ', false, SessionStore::Json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The 32 bytes of a new storage key.
QByteArray randomKey() {
  return secureRandomBytes(kStorageKeyBytes);
}

}  // namespace

// Fills the buffer from the kernel's random source and returns it only when every byte has been
// filled. Any failure other than an interruption throws, so a partly zero key never gets out. A
// count of zero returns an empty array without a system call.
QByteArray secureRandomBytes(qsizetype count) {
  QByteArray bytes(count, '\0');
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so each turn requests just the rest: after
    // 20 of 32 bytes, the next call asks for 12 at offset 20. Flags of 0 make it wait until the
    // source has been seeded.
    const ssize_t n =
        ::getrandom(bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), 0);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR)
        continue;
      throw SecureStorageError(QStringLiteral("the system's random source failed: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    filled += n;
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// File operations

bool PosixFileOps::exists(const QString& path) {
  return QFileInfo::exists(path);
}

QByteArray PosixFileOps::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw StoreError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
  // readAll returns whatever it got before an error, so the error state has to be checked
  // afterwards; otherwise a cut-off session would pass for a whole one.
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw StoreError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  return data;
}

// Creates or truncates the file and returns only after its data has been flushed to disk. It is
// not atomic by itself: a failure midway leaves a partial file, which is why the store points it
// at temporary names and renames afterwards.
void PosixFileOps::write(const QString& path, const QByteArray& data) {
  const QByteArray name = QFile::encodeName(path);
  // Mode 0600 applies only when this call creates the file; an existing file keeps its
  // permissions.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot create"), path, error);
  }
  qsizetype written = 0;
  while (written < data.size()) {
    // A write may take only part of the data, so the loop continues from the offset reached. An
    // interrupted call has written nothing and is simply repeated.
    const ssize_t n =
        ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // Saved before close, which may set errno itself and so hide the real reason.
      const int error = errno;
      ::close(fd);
      failErrno(QStringLiteral("cannot write"), path, error);
    }
    written += n;
  }
  // The flush must come before the caller's rename. Otherwise a power cut could leave the final
  // name pointing at a file whose data never reached the disk.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    failErrno(QStringLiteral("cannot flush"), path, error);
  }
  // A delayed write error may surface only here, so it counts as a failed write. The close is not
  // repeated, because on Linux the descriptor is already released and its number may belong to
  // another file by then.
  if (::close(fd) != 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot close"), path, error);
  }
}

void PosixFileOps::rename(const QString& from, const QString& to) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot rename %1 to").arg(from), to, error);
  }
}

// Flushes the folder's own entries. Flushing a file secures its content but not its name, so a
// rename needs this step to survive a power cut.
void PosixFileOps::syncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot open the folder"), folder, error);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    failErrno(QStringLiteral("cannot flush the folder"), folder, error);
  }
  ::close(fd);
}

// A missing file is an error here too, so callers test exists first or catch the exception.
void PosixFileOps::remove(const QString& path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot delete"), path, error);
  }
}

QStringList PosixFileOps::list(const QString& folder) {
  // Gives bare names, not paths, sorted by name. Hidden and system entries are included;
  // subfolders are not, and a missing folder yields an empty list.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// ---------------------------------------------------------------------------
// Restore decisions

RestoreDecision decideRestore(RestoreAttempt current, std::optional<RestoreAttempt> previous,
                              bool hasPrevious) {
  using Action = RestoreDecision::Action;
  // Called up to twice for one restore. The first call passes no previous result; if the answer is
  // TryPrevious, the caller tries the previous session and calls again with its outcome. For
  // example, Damaged with no result but hasPrevious set gives TryPrevious, and Damaged with Opened
  // then gives UsePrevious.
  RestoreDecision d;
  switch (current) {
    case RestoreAttempt::Opened:
      d.action = Action::UseCurrent;
      return d;
    // Ends the restore even when a previous session exists: going back to older state is reserved
    // for files that did not unlock or are damaged.
    case RestoreAttempt::Failed:
      d.action = Action::Fail;
      return d;
    case RestoreAttempt::NotUnlocked:
    case RestoreAttempt::Damaged:
      if (!previous) {
        d.action = hasPrevious ? Action::TryPrevious : Action::Fail;
        return d;
      }
      // Example: a Damaged current with a previous of OpenedEmptyCache sets the promotion and both
      // aside flags, so both files are copied before the previous one takes over.
      if (*previous == RestoreAttempt::Opened || *previous == RestoreAttempt::OpenedEmptyCache) {
        d.action = Action::UsePrevious;
        d.promotePrevious = true;
        d.keepPreviousAside = *previous == RestoreAttempt::OpenedEmptyCache;
        // A damaged file is never overwritten unseen: its readable parts
        // (the keys, the message cache) may still be recovered from it.
        d.keepCurrentAside = current == RestoreAttempt::Damaged;
        return d;
      }
      d.action = Action::Fail;
      return d;
    case RestoreAttempt::OpenedEmptyCache:
      // Returns before any aside flag is set, so the copies are requested once, by the final
      // decision.
      if (!previous && hasPrevious) {
        d.action = Action::TryPrevious;
        return d;
      }
      // Whatever is chosen now, the damaged file's history must survive:
      // the next save would move it to session.prev.bin and the one after
      // would drop it.
      d.keepCurrentAside = true;
      if (!previous) {
        d.action = Action::UseCurrent;
        return d;
      }
      // The current session goes on in any case: its keys are newer than
      // the previous one's (a pairwise conversation begun since lives only
      // in them), and what its cache lost the previous one may still hold.
      d.action = Action::UseCurrent;
      // Example: a previous that is Damaged is kept aside but not merged, one that is Opened is
      // merged without a copy, and one with OpenedEmptyCache gets both.
      if (*previous == RestoreAttempt::Opened || *previous == RestoreAttempt::OpenedEmptyCache)
        d.mergePrevious = true;
      // A previous session whose own cache is damaged, or that did not open
      // for another reason than its keys, may still be partly readable: keep
      // it too, since the next save replaces it.
      d.keepPreviousAside =
          *previous != RestoreAttempt::Opened && *previous != RestoreAttempt::NotUnlocked;
      return d;
  }
  return d;
}

// ---------------------------------------------------------------------------
// The store

SessionStore::SessionStore()
    : SessionStore(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                   std::make_shared<SecretServiceStorage>()) {}

// Sets up the queues and touches no file; the folder is created by the first write. _saving begins
// as a finished future, so waiting on it before the first save returns at once.
SessionStore::SessionStore(QString folder, std::shared_ptr<SecureStorage> storage,
                           std::shared_ptr<FileOps> files)
    : _folder(std::move(folder)),
      _storage(std::move(storage)),
      _files(std::move(files)),
      _saving(QtFuture::makeReadyFuture()) {
  // One thread per queue keeps its tasks from overlapping. The file steps and the find-or-create
  // of the storage key take no lock of their own and rely on this.
  _fileQueue.setMaxThreadCount(1);
  _secretQueue.setMaxThreadCount(1);
}

// Queued tasks hold a bare pointer to this store, so both queues must drain before its members go.
// A save already queued is therefore still written at shutdown.
SessionStore::~SessionStore() {
  _secretQueue.waitForDone();
  _fileQueue.waitForDone();
}

QString SessionStore::_path(const QString& name) const {
  return _folder + QLatin1Char('/') + name;
}

bool SessionStore::isKeptAside(const QString& fileName) {
  return kAside.match(fileName).hasMatch();
}

// Run before writing, since the folder may not exist yet or may have wider permissions. Throws
// StoreError when it can't be made or restricted.
void SessionStore::_ensureFolder() {
  const QFileInfo info(_folder);
  if (!info.isDir()) {
    // Creates the parents only: for "/a/b/c" this makes "/a/b". The last folder is made by mkdir
    // below, so that it starts out with mode 0700 instead of the default.
    if (!QDir().mkpath(info.absolutePath()))
      throw StoreError(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    if (::mkdir(QFile::encodeName(_folder).constData(), 0700) != 0) {
      const int error = errno;
      // The folder may appear between the check and this call, since logError writes from the
      // other queue. That is as good as having made it.
      if (error != EEXIST)
        failErrno(QStringLiteral("cannot create the folder"), _folder, error);
    }
  }
  // The folder holds sealed sessions: only its owner may list or open it.
  if (::chmod(QFile::encodeName(_folder).constData(), 0700) != 0) {
    const int error = errno;
    failErrno(QStringLiteral("cannot restrict the folder"), _folder, error);
  }
}

// Replaces one file in a single step for readers. The temporary path must be on the same file
// system as the target, or the rename fails. On an error in writing or renaming, the old file is
// untouched and the original exception goes on to the caller.
void replaceFile(FileOps& files, const QString& folder, const QString& path, const QByteArray& data,
                 const QString& tempPath) {
  try {
    files.write(tempPath, data);
    files.rename(tempPath, path);
  } catch (...) {
    try {
      files.remove(tempPath);
    } catch (...) {
      // Only a leftover: the next load removes it.
    }
    throw;
  }
  // Outside the try block because the temporary name is gone once the rename has succeeded. A
  // failure here still throws, though the new content is already in place.
  files.syncFolder(folder);
}

void SessionStore::_replace(const QString& name, const QByteArray& data, const QString& tempName) {
  replaceFile(*_files, _folder, _path(name), data, _path(tempName));
}

void SessionStore::_save(const QString& url, const QByteArray& blob) {
  _ensureFolder();
  // A blank address leaves the stored one as it is, so a caller can save a session without
  // repeating the address.
  const QString trimmed = url.trimmed();
  if (!trimmed.isEmpty())
    _replace(kServerUrl, trimmed.toUtf8(), kServerUrl + QLatin1Char('.') + microsNow() + ".tmp");

  const QString tempName = QStringLiteral("session.") + microsNow() + QStringLiteral(".tmp");
  const QString temp = _path(tempName);
  try {
    // The new session is fully on disk before the previous one is touched. If this write fails,
    // for instance on a full disk, both existing sessions stay as they were.
    _files->write(temp, blob);
    if (_files->exists(_path(kSession))) {
      // The session that is current now becomes the previous one. Without
      // it the save still goes on: the new session matters more.
      try {
        // Copies the current session instead of renaming it, so session.bin exists at every moment
        // of the save. With A current and B new, the files go from A with an older previous, to A
        // and A, to B and A.
        _replace(kPrevious, _files->read(_path(kSession)),
                 kPrevious + QLatin1Char('.') + microsNow() + ".tmp");
      } catch (const StoreError&) {
      }
    }
    _files->rename(temp, _path(kSession));
  } catch (...) {
    try {
      _files->remove(temp);
    } catch (...) {
    }
    throw;
  }
  _files->syncFolder(_folder);
}

void SessionStore::_removeLeftovers() {
  // On a first start there is no folder yet and so nothing to remove.
  if (!QFileInfo(_folder).isDir())
    return;
  const QStringList names = _files->list(_folder);
  for (const QString& name : names) {
    if (!kLeftover.match(name).hasMatch())
      continue;
    try {
      _files->remove(_path(name));
    } catch (const StoreError&) {
      // Harmless: it is tried again at the next start.
    }
  }
}

void SessionStore::_copyAside(const QString& name) {
  const QString aside = name == kSession ? QStringLiteral("session.damaged.")
                                         : QStringLiteral("session.prev.damaged.");
  const QString target = aside + microsNow() + QStringLiteral(".bin");
  // The copy's temporary name, such as "session.damaged.17.bin.18.tmp", also matches the leftover
  // pattern, so an interrupted copy is removed at the next load.
  _replace(target, _files->read(_path(name)), target + QLatin1Char('.') + microsNow() + ".tmp");
}

QFuture<std::optional<StoredSession>> SessionStore::load() {
  return runOn(_fileQueue, [this]() -> std::optional<StoredSession> {
    // Running on the file queue matters here: the temporary file of a save in progress would match
    // the leftover pattern and be deleted under it.
    _removeLeftovers();
    const QString session = _path(kSession);
    const QString url = _path(kServerUrl);
    // A session is of use only with its server address, so either file missing counts as nothing
    // stored. A file that exists but can't be read throws through the future instead.
    if (!_files->exists(session) || !_files->exists(url))
      return std::nullopt;
    StoredSession stored;
    stored.url = QString::fromUtf8(_files->read(url)).trimmed();
    stored.blob = _files->read(session);
    return stored;
  });
}

QFuture<std::optional<QByteArray>> SessionStore::loadPrevious() {
  return runOn(_fileQueue, [this]() -> std::optional<QByteArray> {
    const QString previous = _path(kPrevious);
    if (!_files->exists(previous))
      return std::nullopt;
    return _files->read(previous);
  });
}

// Returns the key that seals the session, making and storing one on first use. It must run on the
// secret queue: two overlapping calls could each find nothing and store different keys, and a
// session sealed under the first would no longer open.
QByteArray SessionStore::_storageKey() {
  const std::optional<QString> stored = _storage->read(kStorageKeyEntry);
  {
    QMutexLocker lock(&_keyMutex);
    // Recorded before the entry is decoded, so an error report can tell a damaged key from one
    // that was absent.
    _keyWasNew = !stored.has_value();
  }
  if (stored) {
    auto decoded =
        QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A damaged entry throws and is left in place. Making a new key here would overwrite it and
    // leave the existing sessions sealed under a key nobody has.
    if (!decoded || decoded.decoded.size() != kStorageKeyBytes)
      throw SecureStorageError(
          QStringLiteral("the stored storage key is damaged (not 32 bytes in base64)"));
    return std::move(decoded.decoded);
  }
  QByteArray key = randomKey();
  QByteArray text = key.toBase64();
  // Stored before it is returned: if the write throws, the caller gets no key and so can't seal a
  // session that the next run could not open.
  _storage->write(kStorageKeyEntry, QString::fromLatin1(text));
  text.fill('\0');
  return key;
}

QFuture<QByteArray> SessionStore::storageKey() {
  return runOn(_secretQueue, [this] { return _storageKey(); });
}

QFuture<std::optional<QString>> SessionStore::readSecret(const QString& name) {
  return runOn(_secretQueue, [this, name] { return _storage->read(name); });
}

QFuture<void> SessionStore::writeSecret(const QString& name, const QString& value) {
  return runOn(_secretQueue, [this, name, value] { _storage->write(name, value); });
}

QFuture<void> SessionStore::removeSecret(const QString& name) {
  return runOn(_secretQueue, [this, name] { _storage->remove(name); });
}

std::optional<bool> SessionStore::keyWasNew() const {
  // Callers may be on any thread while the secret queue sets the value, hence the lock. The result
  // is empty until a lookup of the storage key has succeeded.
  QMutexLocker lock(&_keyMutex);
  return _keyWasNew;
}

QFuture<void> SessionStore::save(const QString& url, const QByteArray& blob) {
  // The queue has one thread and runs its tasks in order: this save starts
  // when every earlier one has finished, whatever their outcome.
  _saving = runOn(_fileQueue, [this, url, blob] { _save(url, blob); });
  // Failures reach the caller through this future, unlike those of the selection and preferences,
  // which are swallowed.
  return _saving;
}

QFuture<void> SessionStore::saveSelection(const Json& selection) {
  return runOn(_fileQueue, [this, selection] {
    try {
      _ensureFolder();
      _replace(kSelection, jsonBytes(selection),
               kSelection + QLatin1Char('.') + microsNow() + ".tmp");
    } catch (...) {
      // The selection stays in memory; the next save writes it again.
    }
  });
}

QFuture<SessionStore::Json> SessionStore::loadSelection() {
  return runOn(_fileQueue, [this] {
    try {
      const QString path = _path(kSelection);
      return _files->exists(path) ? parseObject(_files->read(path)) : Json::object();
    } catch (...) {
      return Json::object();
    }
  });
}

QFuture<SessionStore::Json> SessionStore::loadPrefs() {
  return runOn(_fileQueue, [this] {
    try {
      const QString path = _path(kPrefs);
      return _files->exists(path) ? parseObject(_files->read(path)) : Json::object();
    } catch (...) {
      return Json::object();
    }
  });
}

QFuture<void> SessionStore::savePrefs(const Json& prefs) {
  return runOn(_fileQueue, [this, prefs] {
    try {
      _ensureFolder();
      _replace(kPrefs, jsonBytes(prefs), kPrefs + QLatin1Char('.') + microsNow() + ".tmp");
    } catch (...) {
      // The preferences stay in memory.
    }
  });
}

// Blocks the calling thread until the read is done. A missing file leaves the result as
// constructed, while a failed read is marked unreadable, so the caller can tell having no
// preferences from having some it must not overwrite.
PrefsStorage::Loaded SessionStore::loadPrefsText() {
  QFuture<Loaded> done = runOn(_fileQueue, [this] {
    Loaded loaded;
    try {
      const QString path = _path(kPrefs);
      if (_files->exists(path)) {
        loaded.text = _files->read(path);
        // Set only after the read has returned, so this state always comes with the complete text.
        loaded.state = State::read;
      }
    } catch (...) {
      loaded.state = State::unreadable;
    }
    return loaded;
  });
  done.waitForFinished();
  return done.result();
}

// Writes the bytes exactly as given, without a JSON round trip, and blocks until done. Any failure
// becomes false instead of an exception.
bool SessionStore::savePrefsText(const QByteArray& text) {
  QFuture<bool> done = runOn(_fileQueue, [this, text] {
    try {
      _ensureFolder();
      _replace(kPrefs, text, kPrefs + QLatin1Char('.') + microsNow() + ".tmp");
      return true;
    } catch (...) {
      return false;
    }
  });
  done.waitForFinished();
  return done.result();
}

bool SessionStore::setPrefsAside() {
  QFuture<bool> done = runOn(_fileQueue, [this] {
    try {
      const QString path = _path(kPrefs);
      if (!_files->exists(path))
        return true;
      // A rename rather than a copy: afterwards prefs.json is gone, so the next load finds no
      // preferences instead of the same damaged text.
      _files->rename(
          path, _path(QStringLiteral("prefs.damaged.") + microsNow() + QStringLiteral(".json")));
      _files->syncFolder(_folder);
      return true;
    } catch (...) {
      return false;
    }
  });
  done.waitForFinished();
  return done.result();
}

// Writes a report that replaces the last one. It runs on the secret queue because listing the
// names goes to secure storage, and it holds entry names, never their values.
QFuture<void> SessionStore::logError(const QString& error, const QString& stack) {
  return runOn(_secretQueue, [this, error, stack] {
    try {
      QString names;
      try {
        // Has its own try block so that a broken keyring, a likely cause of the failed restore, is
        // written into the report instead of preventing it.
        names = _storage->keys().join(QLatin1Char(','));
      } catch (const VelException& e) {
        names = QStringLiteral("error ") + e.message();
      }
      const std::optional<bool> wasNew = keyWasNew();
      const QString keyNew = !wasNew   ? QStringLiteral("null")
                             : *wasNew ? QStringLiteral("true")
                                       : QStringLiteral("false");
      const QString when =
          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
      const QString text = when + QStringLiteral(" restore: ") + error + QLatin1Char('\n') +
                           QStringLiteral("key new: ") + keyNew +
                           QStringLiteral(", stored names: ") + names + QLatin1Char('\n') + stack;
      _ensureFolder();
      _replace(kLastError, text.toUtf8(), kLastError + QLatin1Char('.') + microsNow() + ".tmp");
    } catch (...) {
      // The report is a help for support only.
    }
  });
}

// Deletes the account's files but leaves the preferences, the last error report and the entries in
// secure storage. The first deletion that fails ends the task, and the error reaches the caller
// through the future.
QFuture<void> SessionStore::clear() {
  return runOn(_fileQueue, [this] {
    for (const QString& name : {kSession, kPrevious, kServerUrl, kSelection}) {
      const QString path = _path(name);
      if (_files->exists(path))
        _files->remove(path);
    }
    // Copies kept aside and leftovers are sealed sessions of this account too.
    if (!QFileInfo(_folder).isDir())
      return;
    for (const QString& name : _files->list(_folder)) {
      if (isKeptAside(name) || kLeftover.match(name).hasMatch())
        _files->remove(_path(name));
    }
  });
}

// Performs the file changes of a decision; mergePrevious changes no file here. Copies come first
// because the promotion overwrites session.bin: if a copy fails, the exception ends the task with
// the damaged original still in place.
QFuture<void> SessionStore::applyRestore(const RestoreDecision& decision) {
  return runOn(_fileQueue, [this, decision] {
    _ensureFolder();
    if (decision.keepCurrentAside)
      _copyAside(kSession);
    if (decision.keepPreviousAside)
      _copyAside(kPrevious);
    if (decision.promotePrevious) {
      // The previous session is copied over the current one and also stays where it is, so after a
      // promotion both files hold the same session until the next save.
      _replace(kSession, _files->read(_path(kPrevious)),
               QStringLiteral("session.") + microsNow() + QStringLiteral(".tmp"));
    }
  });
}

}  // namespace vel::app
