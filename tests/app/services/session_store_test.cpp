// The session store on a temporary folder: loading, saving and the previous
// session, side files, clearing, permissions, the storage key (over an
// in-memory secure storage), saves stopped between any two of their file
// steps, and what a restore keeps when a message cache cannot be opened.
#include "app/services/session_store.hpp"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;
using Json = SessionStore::Json;
using Action = RestoreDecision::Action;

// The decideRestore table passes these three types through QTest::addColumn and QFETCH, which keep
// each cell in a QVariant. Qt needs each of them declared to its meta-type system for that, and
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RestoreAttempt)
Q_DECLARE_METATYPE(std::optional<RestoreAttempt>)
Q_DECLARE_METATYPE(RestoreDecision)

namespace {

// Each call takes the mutex before it looks at the flag or the map, so the store may call from any
// thread. The tests read and change the public fields without the lock, which holds only because
// they first wait for the futures they started.
class MemoryStorage final : public SecureStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    QMutexLocker lock(&mutex);
    check();
    // A missing name and a name stored with an empty text are different answers: only the first
    // gives nullopt.
    if (!entries.contains(key))
      return std::nullopt;
    return entries.value(key);
  }
  void write(const QString& key, const QString& value) override {
    QMutexLocker lock(&mutex);
    check();
    entries.insert(key, value);
  }
  void remove(const QString& key) override {
    QMutexLocker lock(&mutex);
    check();
    entries.remove(key);
  }
  QStringList keys() override {
    QMutexLocker lock(&mutex);
    check();
    // QMap hands out its keys sorted, so the names come in the order that logError expects:
    // messenger_storage_key before ovc_pin_salt.
    return entries.keys();
  }

  QMutex mutex;
  QMap<QString, QString> entries;
  // While this is set every operation throws, listing the names included; the entries stay as they
  // were.
  bool unreachable = false;

 private:
  // Called with the mutex already held. Locking here as well would deadlock, because QMutex is not
  // recursive.
  void check() const {
    if (unreachable)
      throw SecureStorageError(QStringLiteral("secure storage: no service"));
  }
};

// Real file operations that stop at the nth changing step (write, rename,
// folder flush, delete) as a crash would: that step fails (a write leaves
// half its data) and so does every step after it. A log records each step.
class CrashingOps final : public FileOps {
 public:
  // Steps are numbered from 1, so the default 0 matches none of them: the object then only logs,
  // which is how savesRunInOrder uses it.
  explicit CrashingOps(int crashAt = 0) : _crashAt(crashAt) {}

  bool exists(const QString& path) override {
    // Looking at files is not counted as a step, but it fails once the crash has happened, as a
    // stopped program could not look either.
    alive();
    return _real.exists(path);
  }
  QByteArray read(const QString& path) override {
    alive();
    return _real.read(path);
  }
  void write(const QString& path, const QByteArray& data) override {
    // A torn write is what a restart must cope with: "new session" has 11 bytes, so 11 / 2 = 5 of
    // them, "new s", reach the disk. crash() throws, so the full write below is not reached.
    if (step(QStringLiteral("write"), path)) {
      _real.write(path, data.left(data.size() / 2));
      crash();
    }
    _real.write(path, data);
  }
  void rename(const QString& from, const QString& to) override {
    // The log names the target, not the source, so moving a temporary file into place reads as
    // "rename session.bin". A crash here comes before the real rename, and both names stay as they
    // were.
    if (step(QStringLiteral("rename"), to))
      crash();
    _real.rename(from, to);
  }
  void syncFolder(const QString& folder) override {
    if (step(QStringLiteral("sync"), folder))
      crash();
    _real.syncFolder(folder);
  }
  void remove(const QString& path) override {
    if (step(QStringLiteral("remove"), path))
      crash();
    _real.remove(path);
  }
  QStringList list(const QString& folder) override {
    alive();
    return _real.list(folder);
  }

  // False after a save means that it ran through all its steps before reaching the chosen number;
  // interruptedSaveKeepsASession ends its loop on that.
  [[nodiscard]] bool crashed() const {
    QMutexLocker lock(&_mutex);
    return _crashed;
  }
  [[nodiscard]] QStringList log() const {
    QMutexLocker lock(&_mutex);
    return _log;
  }

 private:
  // Counts a changing step; true when it is the one that crashes.
  bool step(const QString& what, const QString& path) {
    // The check, the log entry and the count happen under one lock, so two threads can neither
    // share a step number nor slip a step in after the crash.
    QMutexLocker lock(&_mutex);
    if (_crashed)
      throw StoreError(QStringLiteral("dead"));
    // The entry is added before the number is compared, so the crashing step is the last one in
    // the log; later ones throw above and leave no entry.
    _log.append(what + QLatin1Char(' ') + QFileInfo(path).fileName());
    ++_steps;
    // With crashAt 3 the first two steps return false and are carried out; the third marks the
    // object dead and returns true. The caller then throws, after this lock is released.
    if (_crashAt > 0 && _steps == _crashAt) {
      _crashed = true;
      return true;
    }
    return false;
  }
  void alive() const {
    QMutexLocker lock(&_mutex);
    if (_crashed)
      throw StoreError(QStringLiteral("dead"));
  }
  [[noreturn]] static void crash() { throw StoreError(QStringLiteral("injected crash")); }

  // The steps work on the real folder, so a later store with its own operations finds exactly what
  // the stopped one left on disk.
  PosixFileOps _real;
  mutable QMutex _mutex;
  int _crashAt;
  int _steps = 0;
  bool _crashed = false;
  QStringList _log;
};

// A file that cannot be opened gives a null array, which compares equal to an empty one. A
// comparison with non-empty bytes therefore also proves that the file is there.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plants a file without going through the store. QVERIFY expands to a plain return, so it needs a
// void function, and on failure it leaves only this helper; the calling test runs on, already
// marked as failed.
void putFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes
// 0600. A failed stat gives -1, which no real mode can equal.
int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace

class SessionStoreTest : public QObject {
  Q_OBJECT

 private:
  // One temporary folder serves all the tests of the run; what separates them is init, which
  // deletes the subfolder used by the store.
  QTemporaryDir _dir;
  std::shared_ptr<MemoryStorage> _storage;

  // A subfolder and not the temporary folder itself, so that it can be missing at the start, be
  // created by the store with its own permissions, or be replaced by a plain file.
  QString folder() const { return _dir.path() + QStringLiteral("/app"); }
  QString file(const QString& name) const { return folder() + QLatin1Char('/') + name; }
  // Each call builds a new store over the same folder and the same secure storage, which stands
  // for a restart of the program. Only what was written to either of them carries over.
  std::unique_ptr<SessionStore> store(std::shared_ptr<FileOps> ops = nullptr) {
    if (!ops)
      ops = std::make_shared<PosixFileOps>();
    return std::make_unique<SessionStore>(folder(), _storage, std::move(ops));
  }
  // Sorted by name, so that whole lists can be compared; a folder that does not exist gives an
  // empty list.
  QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

 private Q_SLOTS:
  // Qt Test runs this before each test function and each data row. interruptedSaveKeepsASession
  // also calls it for every crash point, to start again from an empty folder and an empty secure
  // storage.
  void init() {
    QVERIFY(_dir.isValid());
    QDir(folder()).removeRecursively();
    _storage = std::make_shared<MemoryStorage>();
  }

  void saveLoadAndPrevious() {
    auto s = store();
    QVERIFY(!get(s->load()));
    QVERIFY(!get(s->loadPrevious()));
    // With no save ever started there is nothing to wait for, so the future is already finished.
    QVERIFY(s->saving().isFinished());

    get(s->save(QStringLiteral("  https://chat.example \n"), "first"));
    // The first save has no earlier session to keep.
    QVERIFY(!get(s->loadPrevious()));
    auto loaded = get(s->load());
    QVERIFY(loaded);
    QCOMPARE(loaded->blob, QByteArray("first"));
    QCOMPARE(loaded->url, QStringLiteral("https://chat.example"));
    QCOMPARE(fileBytes(file("server_url.txt")), QByteArray("https://chat.example"));

    // An empty address keeps the stored one.
    get(s->save(QStringLiteral("  "), "second"));
    loaded = get(s->load());
    QCOMPARE(loaded->blob, QByteArray("second"));
    QCOMPARE(loaded->url, QStringLiteral("https://chat.example"));
    QCOMPARE(get(s->loadPrevious()), std::optional<QByteArray>("first"));
    // The complete list also shows that finished saves leave no temporary files in the folder.
    QCOMPARE(files(), QStringList({"server_url.txt", "session.bin", "session.prev.bin"}));
  }

  void loadNeedsBothFiles() {
    QVERIFY(QDir().mkpath(folder()));
    // A session without an address file counts as no session at all, so the load below gives
    // nothing although the blob is there.
    putFile(file("session.bin"), "blob");
    auto s = store();
    QVERIFY(!get(s->load()));

    // An address of blanks loads as an empty one and is left alone by a
    // save without an address.
    putFile(file("server_url.txt"), " \t ");
    auto loaded = get(s->load());
    QVERIFY(loaded);
    QCOMPARE(loaded->url, QString());
    QCOMPARE(loaded->blob, QByteArray("blob"));
    get(s->save(QString(), "next"));
    QCOMPARE(fileBytes(file("server_url.txt")), QByteArray(" \t "));
  }

  void savesRunInOrder() {
    // Created without a crash point, so these operations only record the order of the steps.
    auto ops = std::make_shared<CrashingOps>();
    auto s = store(ops);
    const QList<QByteArray> blobs = {"one", "two", "three", "four"};
    QList<QFuture<void>> saves;
    for (const auto& blob : blobs)
      saves.append(s->save(QStringLiteral("u"), blob));
    get(s->saving());
    // The saves were started without waiting for any of them. Once the future from saving() is
    // done, all four have to be done too.
    for (auto& f : saves)
      QVERIFY(f.isFinished());
    QCOMPARE(get(s->load())->blob, QByteArray("four"));
    QCOMPARE(get(s->loadPrevious()), std::optional<QByteArray>("three"));

    // Each save moves its own file into place before the next one writes:
    // the log holds the saves one after another, never interleaved.
    QStringList sessionSteps;
    // The name written before the rename is matched only by its beginning, "session.", so the
    // steps of the previous-session file must be excluded. The rename is compared whole, which
    // already leaves out "rename session.prev.bin".
    for (const QString& step : ops->log()) {
      if (step.startsWith(QStringLiteral("write session.")) &&
          !step.startsWith(QStringLiteral("write session.prev")))
        sessionSteps << QStringLiteral("write");
      else if (step == QStringLiteral("rename session.bin"))
        sessionSteps << QStringLiteral("rename");
    }
    // Two saves running into each other would show up as "write write rename rename".
    QCOMPARE(sessionSteps.join(' '),
             QStringLiteral("write rename write rename write rename write rename"));
  }

  void failedSaveDoesNotStopLaterOnes() {
    // The first save dies at its session write; the next save still runs.
    auto s = store(std::make_shared<CrashingOps>(1));
    const QString error = failureOf<StoreError>(s->save(QStringLiteral("u"), "lost"));
    QVERIFY(!error.isNull());
    // The stopped operations refuse every later call, so the second save needs a store with
    // operations of its own.
    auto s2 = store();
    get(s2->save(QStringLiteral("u"), "kept"));
    QCOMPARE(get(s2->load())->blob, QByteArray("kept"));
  }

  // A save stopped after each of its steps in turn: session.bin is always
  // the old or the new session, whole, and the previous one matches it.
  void interruptedSaveKeepsASession() {
    bool completed = false;
    int sawOld = 0;
    int sawNew = 0;
    // The crash point moves one step further each time until a save gets through untouched, so the
    // test follows the number of steps a save has: with 8 steps, the run with crashAt 9 would
    // complete. The bound of 100 keeps a save that never completes from looping forever.
    for (int crashAt = 1; !completed && crashAt < 100; ++crashAt) {
      init();
      {
        // Two saves, so that the interrupted one starts with both files filled: "old session" as
        // the current one and "older session" as the previous one.
        auto s = store();
        get(s->save(QStringLiteral("old-url"), "older session"));
        get(s->save(QStringLiteral("old-url"), "old session"));
      }
      {
        // The inner block destroys the stopped store before the next one opens the same folder.
        // Its exception is swallowed because only the state on disk matters here.
        auto ops = std::make_shared<CrashingOps>(crashAt);
        auto s = store(ops);
        try {
          get(s->save(QStringLiteral("new-url"), "new session"));
        } catch (const StoreError&) {
        }
        completed = !ops->crashed();
      }
      // The program starts again.
      auto s = store();
      const auto loaded = get(s->load());
      QVERIFY2(loaded, qPrintable(QStringLiteral("crash at step %1").arg(crashAt)));
      const auto previous = get(s->loadPrevious());
      // Once the new session is in place, the one it replaced must be the previous one, or the
      // step back would skip a session.
      if (loaded->blob == "new session") {
        ++sawNew;
        QCOMPARE(previous, std::optional<QByteArray>("old session"));
      } else {
        ++sawOld;
        QCOMPARE(loaded->blob, QByteArray("old session"));
        // Before the new session is in place both answers are right: "older session" if the
        // previous file was not yet replaced, "old session" if it was and the stop came before
        // session.bin changed.
        QVERIFY(previous == std::optional<QByteArray>("older session") ||
                previous == std::optional<QByteArray>("old session"));
      }
      // The address is a file of its own, so a stop can leave either address beside either
      // session; the test does not tie one to the other.
      QVERIFY(loaded->url == QStringLiteral("old-url") || loaded->url == QStringLiteral("new-url"));
      if (completed)
        QCOMPARE(loaded->blob, QByteArray("new session"));
      // The start removed what the dead save left behind.
      for (const QString& name : files())
        QVERIFY2(!name.endsWith(QStringLiteral(".tmp")), qPrintable(name));
    }
    // Fails if the loop ended at its bound and not with a save that got through.
    QVERIFY(completed);
    // Stops before and after the session's rename were both seen.
    QVERIFY(sawOld > 0 && sawNew > 1);
  }

  void folderAndFilesAreOwnerOnly() {
    // With the mask at 0 the modes seen below are those the store asks for; a strict mask such as
    // 077 would turn 0666 into 0600 and hide a wrong request. The mask belongs to the whole
    // process, so the guard puts it back even when a check returns early.
    const mode_t oldMask = ::umask(0);
    auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
    {
      // Writes one file of each kind; the second save is needed because the first leaves no
      // session.prev.bin.
      auto s = store();
      get(s->save(QStringLiteral("u"), "a"));
      get(s->save(QStringLiteral("u"), "b"));
      get(s->saveSelection(Json{{"server", 1}}));
      get(s->savePrefs(Json{{"theme", "dark"}}));
      get(s->logError(QStringLiteral("e"), QString()));
    }
    QCOMPARE(modeOf(folder()), 0700);
    const QStringList expected = {"last_error.txt", "prefs.json",  "selection.json",
                                  "server_url.txt", "session.bin", "session.prev.bin"};
    // The list is checked as a whole first, so the loop over the expected names cannot miss a file
    // the store made in addition.
    QCOMPARE(files(), expected);
    for (const QString& name : expected)
      QCOMPARE(modeOf(file(name)), 0600);

    // A folder that was left open to others is closed again.
    QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);
    get(store()->save(QStringLiteral("u"), "c"));
    QCOMPARE(modeOf(folder()), 0700);
  }

  void storageKey() {
    auto s = store();
    // keyWasNew has three states: empty until a key was asked for, true when the request created
    // the key, false when it found one.
    QVERIFY(!s->keyWasNew());
    const QByteArray key = get(s->storageKey());
    QCOMPARE(key.size(), 32);
    QCOMPARE(s->keyWasNew(), std::optional<bool>(true));
    const QString stored = _storage->entries.value(QStringLiteral("messenger_storage_key"));
    // Base64 turns each group of 3 bytes into 4 characters, and 32 bytes make 11 groups with the
    // last one padded: 11 * 4 = 44.
    QCOMPARE(stored.size(), 44);
    QCOMPARE(QByteArray::fromBase64(stored.toLatin1()), key);

    QCOMPARE(get(s->storageKey()), key);
    QCOMPARE(s->keyWasNew(), std::optional<bool>(false));
    // A new store has no key in memory, so getting the same one shows that it comes from the
    // secure storage.
    QVERIFY(get(store()->storageKey()) == key);
    // No file ever holds the key.
    QVERIFY(files().isEmpty());
  }

  void storageKeyFailures() {
    // A damaged stored key is reported and left as it is: replacing it would
    // lose the session sealed with it.
    _storage->entries.insert(QStringLiteral("messenger_storage_key"),
                             QStringLiteral("bm90IGEga2V5"));
    auto s = store();
    QVERIFY(!failureOf<SecureStorageError>(s->storageKey()).isNull());
    QCOMPARE(_storage->entries.value(QStringLiteral("messenger_storage_key")),
             QStringLiteral("bm90IGEga2V5"));

    // No reachable storage: the failure reaches the caller and nothing is
    // written anywhere else.
    _storage->entries.clear();
    // The damaged entry is removed first, so the failure below can only come from the storage
    // being out of reach.
    _storage->unreachable = true;
    QCOMPARE(failureOf<SecureStorageError>(s->storageKey()),
             QStringLiteral("secure storage: no service"));
    // init removed the folder, and asking for a key must not bring it back, even when the request
    // fails.
    QVERIFY(!QFileInfo::exists(folder()));
  }

  void sideFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    // A null array means that no file is created at all, as opposed to a file with bad content;
    // sideFiles tells them apart with isNull.
    QTest::newRow("missing") << QByteArray() << QByteArray("{}");
    // Valid JSON that is not an object is treated like a damaged file and loads as an empty
    // object.
    QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("{}");
    QTest::newRow("garbage") << QByteArray("{\"server\": 1") << QByteArray("{}");
    QTest::newRow("not utf-8") << QByteArray("\xff\xfe") << QByteArray("{}");
    // Ids beyond 2^53 and the order of keys survive.
    QTest::newRow("object") << QByteArray(R"({"server":9007199254740993,"channel":null,"dm":-5})")
                            << QByteArray(R"({"server":9007199254740993,"channel":null,"dm":-5})");
    // A map that sorts its keys would write "alpha" first.
    QTest::newRow("order") << QByteArray(R"({"zeta":1,"alpha":[true]})")
                           << QByteArray(R"({"zeta":1,"alpha":[true]})");
  }

  void sideFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QVERIFY(QDir().mkpath(folder()));
    if (!content.isNull()) {
      putFile(file("selection.json"), content);
      putFile(file("prefs.json"), content);
    }
    auto s = store();
    // Comparing the dumped text checks both the order of keys and each digit: 9007199254740993 is
    // 2^53 + 1 and would come back as 9007199254740992 if it passed through a double.
    QCOMPARE(QByteArray::fromStdString(get(s->loadSelection()).dump()), expected);
    QCOMPARE(QByteArray::fromStdString(get(s->loadPrefs()).dump()), expected);

    // Written back compactly, as given.
    const Json value = Json::parse(expected.toStdString());
    get(s->saveSelection(value));
    get(s->savePrefs(value));
    QCOMPARE(fileBytes(file("selection.json")), expected);
    QCOMPARE(fileBytes(file("prefs.json")), expected);
  }

  void sideFileWritesFailSilently() {
    // The folder is a file: every write fails, and none of them throws.
    QVERIFY(QDir().mkpath(_dir.path()));
    // A plain file now has the name of the store's folder, so the folder can be neither created
    // nor written to.
    putFile(folder(), "not a folder");
    auto s = store();
    get(s->saveSelection(Json{{"server", 1}}));
    get(s->savePrefs(Json{{"theme", "x"}}));
    get(s->logError(QStringLiteral("e"), QStringLiteral("s")));
    QVERIFY(get(s->loadSelection()) == Json::object());
    // A session save is the exception: its failure does reach the caller, while the side files
    // above swallow theirs.
    QVERIFY(!failureOf<StoreError>(s->save(QStringLiteral("u"), "b")).isNull());
    // The clean-up in init works on a folder and would leave this plain file in the way of the
    // tests that follow.
    QFile::remove(folder());
  }

  void logError() {
    auto s = store();
    // A stored value with a recognizable text, to show further down that the log lists names and
    // not values.
    _storage->entries.insert(QStringLiteral("ovc_pin_salt"), QStringLiteral("SALT-VALUE"));
    get(s->logError(QStringLiteral("cannot restore\nsecond line"), QStringLiteral("#0 frame")));
    const QString first = QString::fromUtf8(fileBytes(file("last_error.txt")));
    // The pattern covers the whole file: local-style date and time with milliseconds, the error
    // with its own line break kept, the key state and the names, then the stack. The key state is
    // null because this store has not been asked for a key yet.
    const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} restore: cannot restore\nsecond line\n)"
        R"(key new: null, stored names: ovc_pin_salt\n#0 frame$)"));
    QVERIFY2(shape.match(first).hasMatch(), qPrintable(first));

    get(s->storageKey());
    const QString keyText = _storage->entries.value(QStringLiteral("messenger_storage_key"));
    get(s->logError(QStringLiteral("again"), QString()));
    const QString second = QString::fromUtf8(fileBytes(file("last_error.txt")));
    QVERIFY2(second.contains(
                 QStringLiteral("key new: true, stored names: messenger_storage_key,ovc_pin_salt")),
             qPrintable(second));
    QVERIFY(!second.contains(keyText));
    QVERIFY(!second.contains(QStringLiteral("SALT-VALUE")));

    // Now even listing the names fails. The log is still written, with the reason in the place of
    // the names.
    _storage->unreachable = true;
    get(s->logError(QStringLiteral("third"), QString()));
    QVERIFY(QString::fromUtf8(fileBytes(file("last_error.txt")))
                .contains(QStringLiteral("stored names: error secure storage: no service")));
  }

  void clear() {
    auto s = store();
    get(s->clear());  // nothing there, not even the folder
    get(s->storageKey());
    get(s->save(QStringLiteral("u"), "a"));
    get(s->save(QStringLiteral("u"), "b"));
    get(s->saveSelection(Json{{"server", 1}}));
    get(s->savePrefs(Json{{"theme", "dark"}}));
    get(s->logError(QStringLiteral("e"), QString()));
    get(s->applyRestore(RestoreDecision{Action::UseCurrent, true, false, false}));
    get(s->clear());
    // Both sessions, the address, the selection and the copy that applyRestore kept aside are
    // gone; the preferences and the error log stay.
    QCOMPARE(files(), QStringList({"last_error.txt", "prefs.json"}));
    // The key outlives the clearing, so the next session can be sealed with the same one.
    QVERIFY(_storage->entries.contains(QStringLiteral("messenger_storage_key")));
    get(s->clear());
  }

  // Settings keeps its preferences through the store: a damaged file is set
  // aside (and survives a sign-out) before the first save replaces it.
  void settingsOnTheStore() {
    std::shared_ptr<SessionStore> s = store();
    QVERIFY(QDir().mkpath(folder()));
    putFile(file(QStringLiteral("prefs.json")), "{\"theme\": ");
    Settings settings(s);
    settings.load();
    settings.set(pref::textScale, 1.25);
    // Listed right after set returns, so the damaged file must be moved and the new one written by
    // then.
    QStringList names = files();
    QCOMPARE(names.size(), 2);
    QVERIFY(names.contains(QStringLiteral("prefs.json")));
    // Only the beginning of the name is fixed, so the file set aside is found as the one of the
    // two that is not prefs.json.
    const QString aside = names[0] == QStringLiteral("prefs.json") ? names[1] : names[0];
    QVERIFY2(aside.startsWith(QStringLiteral("prefs.damaged.")), qPrintable(aside));
    // The planted text has 10 bytes, the blank at its end included, so the file was moved whole.
    QCOMPARE(QFile(file(aside)).size(), 10);

    get(s->clear());
    QCOMPARE(files().size(), 2);
    Settings again(s);
    again.load();
    QCOMPARE(again.textScale(), 1.25);
  }

  void decideRestore_data() {
    QTest::addColumn<RestoreAttempt>("current");
    QTest::addColumn<std::optional<RestoreAttempt>>("previous");
    QTest::addColumn<bool>("hasPrevious");
    QTest::addColumn<RestoreDecision>("expected");
    using A = RestoreAttempt;
    // No value means that the previous session has not been tried yet. The decision is asked for
    // in two rounds: the first may answer TryPrevious, and the second then gets the outcome of
    // that try.
    const std::optional<A> none;
    // action, keepCurrentAside, keepPreviousAside, promotePrevious, mergePrevious
    QTest::newRow("opened") << A::Opened << none << true << RestoreDecision{Action::UseCurrent};
    // A failure that is neither a lock nor damage ends the restore at once, although a previous
    // session exists.
    QTest::newRow("other failure") << A::Failed << none << true << RestoreDecision{Action::Fail};
    QTest::newRow("locked, previous there")
        << A::NotUnlocked << none << true << RestoreDecision{Action::TryPrevious};
    QTest::newRow("locked, no previous")
        << A::NotUnlocked << none << false << RestoreDecision{Action::Fail};
    // The previous session takes the place of the current one; the locked file is not kept aside,
    // unlike the damaged one further down.
    QTest::newRow("locked, previous opened")
        << A::NotUnlocked << std::optional(A::Opened) << true
        << RestoreDecision{Action::UsePrevious, false, false, true};
    QTest::newRow("locked, previous with empty cache")
        << A::NotUnlocked << std::optional(A::OpenedEmptyCache) << true
        << RestoreDecision{Action::UsePrevious, false, true, true};
    QTest::newRow("locked, previous locked")
        << A::NotUnlocked << std::optional(A::NotUnlocked) << true << RestoreDecision{Action::Fail};
    QTest::newRow("damaged, previous there")
        << A::Damaged << none << true << RestoreDecision{Action::TryPrevious};
    QTest::newRow("damaged, no previous")
        << A::Damaged << none << false << RestoreDecision{Action::Fail};
    QTest::newRow("damaged, previous opened: the damaged file kept aside")
        << A::Damaged << std::optional(A::Opened) << true
        << RestoreDecision{Action::UsePrevious, true, false, true};
    QTest::newRow("damaged, previous with empty cache")
        << A::Damaged << std::optional(A::OpenedEmptyCache) << true
        << RestoreDecision{Action::UsePrevious, true, true, true};
    QTest::newRow("damaged, previous damaged too")
        << A::Damaged << std::optional(A::Damaged) << true << RestoreDecision{Action::Fail};
    QTest::newRow("damaged, previous unreachable")
        << A::Damaged << std::optional(A::Failed) << true << RestoreDecision{Action::Fail};
    // The current session opened, so it goes on even though the previous one is no help. Both
    // files are kept aside, and nothing is merged from a session that did not open.
    QTest::newRow("empty cache, previous damaged")
        << A::OpenedEmptyCache << std::optional(A::Damaged) << true
        << RestoreDecision{Action::UseCurrent, true, true};
    QTest::newRow("empty cache: previous tried first")
        << A::OpenedEmptyCache << none << true << RestoreDecision{Action::TryPrevious};
    QTest::newRow("empty cache, no previous")
        << A::OpenedEmptyCache << none << false << RestoreDecision{Action::UseCurrent, true};
    QTest::newRow("empty cache, previous opened: its cache merged into the current")
        << A::OpenedEmptyCache << std::optional(A::Opened) << true
        << RestoreDecision{Action::UseCurrent, true, false, false, true};
    QTest::newRow("empty cache, previous empty too")
        << A::OpenedEmptyCache << std::optional(A::OpenedEmptyCache) << true
        << RestoreDecision{Action::UseCurrent, true, true, false, true};
    QTest::newRow("empty cache, previous failed")
        << A::OpenedEmptyCache << std::optional(A::Failed) << true
        << RestoreDecision{Action::UseCurrent, true, true};
    // A previous session that is merely locked is neither kept aside nor merged, while the failed
    // one in the row above is kept.
    QTest::newRow("empty cache, previous locked")
        << A::OpenedEmptyCache << std::optional(A::NotUnlocked) << true
        << RestoreDecision{Action::UseCurrent, true};
  }

  void decideRestore() {
    QFETCH(RestoreAttempt, current);
    QFETCH(std::optional<RestoreAttempt>, previous);
    QFETCH(bool, hasPrevious);
    QFETCH(RestoreDecision, expected);
    // The qualified name is needed: inside the class, plain decideRestore would find this test
    // function.
    const RestoreDecision got = vel::app::decideRestore(current, previous, hasPrevious);
    // Compared field by field, so a failure names the part of the decision that differs; the cast
    // lets QCOMPARE print the action as a number.
    QCOMPARE(static_cast<int>(got.action), static_cast<int>(expected.action));
    QCOMPARE(got.keepCurrentAside, expected.keepCurrentAside);
    QCOMPARE(got.keepPreviousAside, expected.keepPreviousAside);
    QCOMPARE(got.promotePrevious, expected.promotePrevious);
    QCOMPARE(got.mergePrevious, expected.mergePrevious);
  }

  // The damaged session is kept aside and survives the saves after it; the
  // session goes on from it, and the saves after it replace both files.
  void damagedCacheIsKeptAside() {
    auto s = store();
    get(s->save(QStringLiteral("u"), "good"));
    get(s->save(QStringLiteral("u"), "damaged"));
    get(s->applyRestore(
        vel::app::decideRestore(RestoreAttempt::OpenedEmptyCache, RestoreAttempt::Opened, true)));
    // Keeping a session aside does not take it away: "damaged" is still the one that loads after
    // the decision was applied.
    QCOMPARE(get(s->load())->blob, QByteArray("damaged"));
    get(s->save(QStringLiteral("u"), "merged"));
    get(s->save(QStringLiteral("u"), "merged, later"));
    QCOMPARE(get(s->loadPrevious()), std::optional<QByteArray>("merged"));

    // Both sessions damaged: both kept, and the damaged one goes on.
    get(s->save(QStringLiteral("u"), "damaged too"));
    get(s->applyRestore(vel::app::decideRestore(RestoreAttempt::OpenedEmptyCache,
                                                RestoreAttempt::OpenedEmptyCache, true)));
    get(s->save(QStringLiteral("u"), "after"));
    get(s->save(QStringLiteral("u"), "after that"));

    // Counted by content because the names are not fixed here; a session kept twice would show up
    // as 2.
    QMap<QByteArray, int> kept;
    for (const QString& name : files()) {
      if (SessionStore::isKeptAside(name))
        ++kept[fileBytes(file(name))];
    }
    // At the second decision "damaged too" was the current session and "merged, later" the
    // previous one, so both were kept. "good" and "merged" were only replaced by later saves and
    // left no copy.
    QCOMPARE(kept,
             (QMap<QByteArray, int>{{"damaged", 1}, {"damaged too", 1}, {"merged, later", 1}}));
    QVERIFY(!SessionStore::isKeptAside(QStringLiteral("session.prev.bin")));
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SessionStoreTest)
#include "session_store_test.moc"
