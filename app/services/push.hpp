// The push relay client: the push identity (the relay topic's address and
// the key the server seals forwarded payloads under), kept in a small
// key-value store shared with the background task, and the background
// listener that long-polls the relay, opens each payload with the core and
// shows a notification.
//
// Nothing in this desktop build starts the listener: pushServiceMain is the
// entry point a platform's background-task facility would call.
#pragma once

#include <QFuture>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/bindings/exceptions.hpp"

namespace vel::app {

namespace http {
class Get;
}
class FileOps;

// The built-in relay.
inline constexpr const char* kRelayBaseAddress = "https://push.orvek.app";

inline constexpr const char* kPushEndpointKey = "ovc_push_endpoint";
inline constexpr const char* kPushKeyKey = "ovc_push_key";
inline constexpr const char* kPushSinceKey = "ovc_push_since";

// The system's random source failed; nothing was made.
class RandomSourceError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] RandomSourceError* clone() const override { return new RandomSourceError(*this); }
};

// `n` bytes from the system's secure random source, as 2n lower-case hex
// digits. Throws RandomSourceError.
[[nodiscard]] QString randomHex(int n);

// The background task's small persistent key-value store. Thread-safe; a
// failed write throws (StoreError for the file store).
class PushStore {
 public:
  virtual ~PushStore() = default;
  [[nodiscard]] virtual std::optional<QString> get(const QString& key) = 0;
  virtual void set(const QString& key, const QString& value) = 0;
  // Both entries in one write.
  virtual void set(const QString& key1, const QString& value1, const QString& key2,
                   const QString& value2) = 0;
};

// The store as one JSON object in "push.json" in a folder (the app's
// folder by default), replaced atomically on every write, mode 0600.
class FilePushStore final : public PushStore {
 public:
  FilePushStore();
  explicit FilePushStore(QString folder);

  [[nodiscard]] std::optional<QString> get(const QString& key) override;
  void set(const QString& key, const QString& value) override;
  void set(const QString& key1, const QString& value1, const QString& key2,
           const QString& value2) override;

  [[nodiscard]] QString path() const;

 private:
  void update(const std::function<void(std::map<QString, QString>&)>& change);
  std::map<QString, QString> readAll();

  QString folder_;
  std::shared_ptr<FileOps> files_;
  QMutex mutex_;
};

struct PushIdentity {
  QString endpoint;
  QString key;

  friend bool operator==(const PushIdentity&, const PushIdentity&) = default;
};

// The stored identity, or a new one (both parts made anew, stored together)
// when either part is missing. Blocking; throws on a store or random failure.
[[nodiscard]] PushIdentity loadOrMakePushIdentity(PushStore& store,
                                                  const QString& relayBase = kRelayBaseAddress);
// The same on a worker thread.
[[nodiscard]] QFuture<PushIdentity> pushIdentity(std::shared_ptr<PushStore> store);

// A notification for a relayed payload.
struct PushNotice {
  QString title;
  QString body;
  std::optional<QString> target;

  friend bool operator==(const PushNotice&, const PushNotice&) = default;
};

// The notification an opened payload asks for.
[[nodiscard]] PushNotice noticeFor(const QString& payload);

// Where the listener shows its notifications (the desktop notifications).
class NotificationSink {
 public:
  virtual ~NotificationSink() = default;
  // Finishes when notifications can be shown.
  virtual QFuture<void> init();
  virtual void show(const QString& title, const QString& body,
                    const std::optional<QString>& target) = 0;
};

struct PushTiming {
  // The response headers of a poll must arrive within this time.
  std::chrono::milliseconds connect{20'000};
  // The watchdog drops a connection silent for longer than this.
  std::chrono::milliseconds silence{180'000};
  // Waits `ms`, then calls the function (on the listener's thread). The
  // default is a timer; tests record the waits and go on at once.
  std::function<void(QObject* context, std::chrono::milliseconds ms, std::function<void()>)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The background task's handler: the long-poll loop and its watchdog.
class PushListener : public QObject {
 public:
  struct Deps {
    std::shared_ptr<PushStore> store;
    std::shared_ptr<NotificationSink> notifier;
    // Initialises the core bindings (the default: VelLib::init when they are
    // not yet initialised).
    std::function<QFuture<void>()> initCore;
    // Opens a payload with the key (the default: the core's openPush).
    std::function<std::optional<QString>(const QString& key, const QString& message)> open;
    PushTiming timing;
  };

  explicit PushListener(Deps deps);
  ~PushListener() override;

  // The task facility's calls.
  void onStart();
  void onRepeatEvent();
  void onDestroy();

  [[nodiscard]] bool running() const { return running_; }
  // Lines longer than this fail the attempt.
  static constexpr qsizetype kMaxLine = 1024 * 1024;

 private:
  void listen();
  void attempt();
  void attemptEnded(bool answeredFully);
  void onPiece(const QByteArray& data);
  bool onLine(const QByteArray& line);
  void failAttempt();
  void endLoop();

  Deps deps_;
  QNetworkAccessManager net_;
  QPointer<http::Get> client_;
  bool running_ = false;
  bool stopped_ = false;
  bool attemptFailed_ = false;
  std::chrono::steady_clock::time_point lastData_;
  std::chrono::milliseconds backoff_{2000};
  QByteArray line_;
  QString key_;
};

// The background-task facility of a platform: it keeps the handler and calls
// its onStart, onRepeatEvent and onDestroy.
class BackgroundTasks {
 public:
  virtual ~BackgroundTasks() = default;
  virtual void setTaskHandler(std::unique_ptr<PushListener> handler) = 0;
};

// The background task's entry point: installs a new listener on the app's
// push store as the task handler.
void pushServiceMain(BackgroundTasks& tasks, std::shared_ptr<NotificationSink> notifier);

}  // namespace vel::app
