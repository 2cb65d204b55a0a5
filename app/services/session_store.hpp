// The UI's own files and its storage key. The files live directly in the
// application-support folder of the current user (created 0700, each file
// 0600); the storage key, which seals the session, lives in the platform's
// secure storage and nowhere else.
//
//   session.bin        the sealed session as the core's save returned it
//   session.prev.bin   the session that was current before the last save
//   server_url.txt     the server address of the session, trimmed
//   selection.json     {"server": id|null, "channel": id|null, "dm": id|null}
//   prefs.json         the preferences (Settings)
//   last_error.txt     a report of the last failed restore
//
// Every operation is asynchronous: file work runs on one worker thread in the
// order it was asked for, so session saves never interleave and a later save
// never lands before an earlier one; secure-storage calls (which may wait for
// the user to unlock the service) run in order on a second worker.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/bindings/exceptions.hpp"
#include "app/services/secure_storage.hpp"
#include "app/services/settings.hpp"

namespace vel::app {

// A file operation of the store failed. The message names the file and the
// system's reason.
class StoreError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] StoreError* clone() const override { return new StoreError(*this); }
};

// The file operations the store is built from, one system step each, so a
// test can stop a save between any two of them. Every failure throws
// StoreError.
class FileOps {
 public:
  virtual ~FileOps() = default;

  [[nodiscard]] virtual bool exists(const QString& path) = 0;
  [[nodiscard]] virtual QByteArray read(const QString& path) = 0;
  // Creates or truncates `path` with mode 0600 and writes `data`; the data is
  // flushed to the disk (fsync) before this returns.
  virtual void write(const QString& path, const QByteArray& data) = 0;
  // Renames `from` to `to`, replacing `to` atomically.
  virtual void rename(const QString& from, const QString& to) = 0;
  // Flushes the folder's entries (a rename) to the disk.
  virtual void syncFolder(const QString& folder) = 0;
  virtual void remove(const QString& path) = 0;
  // The names of the files directly in `folder`.
  [[nodiscard]] virtual QStringList list(const QString& folder) = 0;
};

// FileOps on the local file system (POSIX calls).
class PosixFileOps final : public FileOps {
 public:
  [[nodiscard]] bool exists(const QString& path) override;
  [[nodiscard]] QByteArray read(const QString& path) override;
  void write(const QString& path, const QByteArray& data) override;
  void rename(const QString& from, const QString& to) override;
  void syncFolder(const QString& folder) override;
  void remove(const QString& path) override;
  [[nodiscard]] QStringList list(const QString& folder) override;
};

// Replaces `path` (in `folder`) by `data` through the temporary file
// `tempPath` and a rename, then flushes the folder: the file is always either
// the old or the new one. A failure removes the temporary file and throws.
void replaceFile(FileOps& files, const QString& folder, const QString& path, const QByteArray& data,
                 const QString& tempPath);

// A saved session: the sealed blob and the server address it belongs to.
struct StoredSession {
  QByteArray blob;
  QString url;
};

// How one restore attempt with a saved session went.
enum class RestoreAttempt {
  Opened,            // the session opened with its message cache
  OpenedEmptyCache,  // the session opened, but its message cache could not
                     // be opened and the core started with an empty one
  NotUnlocked,       // the saved keys could not be unlocked ("unlocking saved keys")
  Damaged,           // the file is not a whole saved session, or its sign-in
                     // does not open ("corrupt session file")
  Failed,            // any other failure (network, server, …)
};

// What the root screen does next while restoring, and what the store keeps.
struct RestoreDecision {
  enum class Action {
    TryPrevious,  // restore once more with session.prev.bin
    UseCurrent,   // go on with the session restored from session.bin
    UsePrevious,  // go on with the session restored from session.prev.bin
    Fail,         // report the failure of the attempt with session.bin
  };
  Action action = Action::Fail;
  // Copy the file aside (never replaced by a save) because its message cache
  // could not be opened: a later repair can still recover its history.
  bool keepCurrentAside = false;
  bool keepPreviousAside = false;
  // Make session.bin a copy of session.prev.bin, so the next save keeps a
  // good session as its previous one instead of the one that failed.
  bool promotePrevious = false;
  // Put the message cache of the session restored from session.prev.bin into
  // the one used (from session.bin, whose cache opened only in part): the
  // newer keys and the newer records stay, and the previous copy adds what
  // the damage cost.
  bool mergePrevious = false;

  // Whether messages the files held may be missing from the session that is
  // used (a damaged file or cache was set aside): the user is told once.
  [[nodiscard]] bool messagesMayBeMissing() const { return keepCurrentAside || keepPreviousAside; }

  friend bool operator==(const RestoreDecision&, const RestoreDecision&) = default;
};

// The decision after the attempts so far: `current` is the attempt with
// session.bin, `previous` the attempt with session.prev.bin when it was made,
// `hasPrevious` whether session.prev.bin exists. A session whose cache could
// not be opened is accepted only after the previous session was tried, so one
// damaged byte in the cache never empties the user's history.
//
// The root screen restores with: load, storageKey, the core's restore with
// the blob, then decideRestore(current, none, true). A session file that
// does not open for any damage (its keys, its sign-in, its framing) is
// retried with the previous one, and the one that opened replaces it while
// the damaged file is kept aside. A session file that opens with only part
// of its cache stays in use, with the previous one's cache merged in. On TryPrevious it calls
// loadPrevious: with bytes, a second restore and decideRestore(current,
// previous, true); without, decideRestore(current, none, false). Then
// applyRestore(decision) before the chosen session is used; on Fail,
// logError with the first failure.
[[nodiscard]] RestoreDecision decideRestore(RestoreAttempt current,
                                            std::optional<RestoreAttempt> previous,
                                            bool hasPrevious);

// `count` bytes from the kernel's random source. A failure throws
// SecureStorageError: secrets are never drawn from a weaker source.
[[nodiscard]] QByteArray secureRandomBytes(qsizetype count);

class SessionStore final : public PrefsStorage {
 public:
  using Json = nlohmann::ordered_json;

  // The store on the application-support folder of the current user
  // (QStandardPaths::AppDataLocation) with the desktop's secret service.
  SessionStore();
  // The store on `folder` with the given storage and file operations (tests).
  SessionStore(QString folder, std::shared_ptr<SecureStorage> storage,
               std::shared_ptr<FileOps> files = std::make_shared<PosixFileOps>());
  // Waits for the work already asked for.
  ~SessionStore() override;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  [[nodiscard]] const QString& folder() const { return _folder; }

  // The session to restore, or none when "session.bin" or "server_url.txt"
  // is missing. Read failures fail the future.
  QFuture<std::optional<StoredSession>> load();
  // The bytes of "session.prev.bin", or none when it does not exist.
  QFuture<std::optional<QByteArray>> loadPrevious();
  // The 32-byte storage key, made (and stored) on first use. Fails when the
  // secure storage cannot be reached; the key is then never put anywhere else.
  QFuture<QByteArray> storageKey();
  // Other named entries of the secure storage (the app lock's), in order
  // with the storage key's work. Failures fail the future.
  QFuture<std::optional<QString>> readSecret(const QString& name);
  QFuture<void> writeSecret(const QString& name, const QString& value);
  QFuture<void> removeSecret(const QString& name);
  // Whether the last storageKey had to make a new key; none before the first.
  [[nodiscard]] std::optional<bool> keyWasNew() const;

  // Stores a session and its server address, after every earlier save has
  // finished (successfully or not). An empty address leaves "server_url.txt"
  // as it was.
  QFuture<void> save(const QString& url, const QByteArray& blob);
  // The last save asked for (a finished future before the first).
  [[nodiscard]] QFuture<void> saving() const { return _saving; }

  // The selection object; failures are ignored.
  QFuture<void> saveSelection(const Json& selection);
  // The stored selection, or an empty object when it is missing, unreadable
  // or not an object.
  QFuture<Json> loadSelection();
  // The same for the preferences, "prefs.json".
  QFuture<Json> loadPrefs();
  QFuture<void> savePrefs(const Json& prefs);

  // The preferences file as Settings reads and writes it: in order with the
  // other file work, waited for (the file is small). A damaged file is set
  // aside as "prefs.damaged." + microseconds + ".json", which no save and no
  // clear touches.
  Loaded loadPrefsText() override;
  bool savePrefsText(const QByteArray& text) override;
  bool setPrefsAside() override;

  // Writes the report of a failed restore to "last_error.txt": the error,
  // keyWasNew, the names of the secure-storage entries (never their values)
  // and the stack. Failures are ignored.
  QFuture<void> logError(const QString& error, const QString& stack);

  // Forgets the session on this device: the session files, the server
  // address and the selection. Preferences, the error report and every
  // secure-storage entry stay. Failures fail the future.
  QFuture<void> clear();

  // Carries out the file side of a restore decision: copies aside the
  // sessions whose message cache could not be opened and promotes the
  // previous session. Ordered with the saves, so it lands before any save
  // asked for after it. Failures fail the future.
  QFuture<void> applyRestore(const RestoreDecision& decision);

  // The names of the files kept aside by applyRestore.
  [[nodiscard]] static bool isKeptAside(const QString& fileName);

 private:
  [[nodiscard]] QString _path(const QString& name) const;
  void _ensureFolder();
  void _save(const QString& url, const QByteArray& blob);
  // Replaces `name` by `data` through a temporary file and a rename.
  void _replace(const QString& name, const QByteArray& data, const QString& tempName);
  void _copyAside(const QString& name);
  void _removeLeftovers();
  QByteArray _storageKey();

  QString _folder;
  std::shared_ptr<SecureStorage> _storage;
  std::shared_ptr<FileOps> _files;
  mutable QMutex _keyMutex;
  std::optional<bool> _keyWasNew;
  QFuture<void> _saving;
  // Declared last, destroyed first: their tasks use the members above.
  QThreadPool _fileQueue;
  QThreadPool _secretQueue;
};

}  // namespace vel::app
