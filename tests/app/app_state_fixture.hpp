// What the tests of the application state share: an in-memory secure
// storage, file operations that count their writes, and one signed-in user
// with the app's side of a session (its own folder, preferences, a
// hand-moved clock and the state).
#pragma once

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <optional>

#include "app/bindings/api.hpp"
#include "app/desktop/app_links.hpp"
#include "app/services/secure_storage.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/manual_clock.hpp"

namespace vel::app::test {

using vel::app::testing::ManualClock;

class MemoryStorage final : public SecureStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    QMutexLocker lock(&mutex);
    if (!entries.contains(key))
      return std::nullopt;
    return entries.value(key);
  }
  void write(const QString& key, const QString& value) override {
    QMutexLocker lock(&mutex);
    entries.insert(key, value);
  }
  void remove(const QString& key) override {
    QMutexLocker lock(&mutex);
    entries.remove(key);
  }
  QStringList keys() override {
    QMutexLocker lock(&mutex);
    return entries.keys();
  }

  QMutex mutex;
  QMap<QString, QString> entries;
};

// Real file operations that count the writes (the store's worker thread
// calls them).
class CountingOps final : public FileOps {
 public:
  bool exists(const QString& path) override { return _real.exists(path); }
  QByteArray read(const QString& path) override { return _real.read(path); }
  void write(const QString& path, const QByteArray& data) override {
    ++writes;
    _real.write(path, data);
  }
  void rename(const QString& from, const QString& to) override { _real.rename(from, to); }
  void syncFolder(const QString& folder) override { _real.syncFolder(folder); }
  void remove(const QString& path) override { _real.remove(path); }
  QStringList list(const QString& folder) override { return _real.list(folder); }

  std::atomic<int> writes{0};

 private:
  PosixFileOps _real;
};

// One signed-in user with the app's side of the session: files in a folder
// of its own, preferences, a hand-moved clock and the state.
struct User {
  // `media` is the calls' engine (none: the engine-less stack); `rings`
  // the player of rings (none: silent).
  User(const MessengerAppImpl& session, const QString& url, const QString& folder,
       std::shared_ptr<MediaStack> media = nullptr, std::shared_ptr<RingPlayer> rings = nullptr)
      : core(session),
        storage(std::make_shared<MemoryStorage>()),
        files(std::make_shared<CountingOps>()),
        store(std::make_shared<SessionStore>(folder, storage, files)),
        settings(store),
        clock(std::make_shared<ManualClock>()),
        key(32, '\x07') {
    settings.load();
    AppStateServices services;
    services.settings = &settings;
    services.links = &links;
    services.clock = clock;
    services.media = std::move(media);
    services.ringPlayer = std::move(rings);
    state = std::make_unique<AppState>(core, url, *store, key, services);
  }

  MessengerAppImpl core;
  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<CountingOps> files;
  std::shared_ptr<SessionStore> store;
  Settings settings;
  AppLinks links;
  std::shared_ptr<ManualClock> clock;
  QByteArray key;
  std::unique_ptr<AppState> state;
};

// A user of `session` whose files live in the folder `name` below `dir`.
inline std::unique_ptr<User> userIn(const QTemporaryDir& dir, const MessengerAppImpl& session,
                                    const QString& url, const QString& name,
                                    std::shared_ptr<MediaStack> media = nullptr,
                                    std::shared_ptr<RingPlayer> rings = nullptr) {
  const QString folder = dir.filePath(name);
  QDir().mkpath(folder);
  return std::make_unique<User>(session, url, folder, std::move(media), std::move(rings));
}

// A new account `handle` registered on the server at `url`, as a user whose
// files live in the folder `handle` below `dir`.
inline std::unique_ptr<User> registerUser(const QTemporaryDir& dir, const QString& url,
                                          const QString& handle,
                                          std::shared_ptr<MediaStack> media = nullptr,
                                          std::shared_ptr<RingPlayer> rings = nullptr) {
  return userIn(dir, get(MessengerApp::register_(url, handle), 30'000), url, handle,
                std::move(media), std::move(rings));
}

}  // namespace vel::app::test
