/*
 * Keeps this device's push identity in a small JSON file and listens at its endpoint for messages
 * to show as notifications. PushListener runs a loop of attempts: each reads the identity and the
 * last message id from the store, opens a long GET, splits the body into lines and handles each as
 * one JSON event. When an attempt ends, `attemptEnded` schedules the next after a wait. `running_`
 * stays true through those waits, so there is one loop at a time, and `stopped_` ends it for good.
 */
#include "app/services/push.hpp"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <sys/stat.h>

#include "app/bindings/api.hpp"
#include "app/services/async.hpp"
#include "app/services/http_get.hpp"
#include "app/services/session_store.hpp"

namespace vel::app {

namespace {

using PlainJson = nlohmann::json;

// One thread, so tasks run one after another. The pool is never deleted, so leaving the process
// does not wait in its destructor.
QThreadPool& storePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

}  // namespace

// Gives 2 * n hex digits. getrandom may deliver fewer bytes than asked or be interrupted by a
// signal, so the loop goes on until the buffer is full; any other error throws instead of
// returning a partly filled value.
QString randomHex(int n) {
  QByteArray bytes(n, Qt::Uninitialized);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::getrandom(bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      // Saved first, since building the message may change errno.
      const int err = errno;
      throw RandomSourceError(QStringLiteral("the system's random source failed: ") +
                              QString::fromLocal8Bit(std::strerror(err)));
    }
    done += got;
  }
  const QString hex = QString::fromLatin1(bytes.toHex());
  bytes.fill('\0');
  return hex;
}

// ------------------------------------------------------------ the store

FilePushStore::FilePushStore()
    : FilePushStore(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) {}

FilePushStore::FilePushStore(QString folder)
    : folder_(std::move(folder)), files_(std::make_shared<PosixFileOps>()) {}

QString FilePushStore::path() const {
  return folder_ + QStringLiteral("/push.json");
}

// The caller holds `mutex_`. Members that are not strings are skipped, and as `update` writes back
// only what this returns, they disappear from the file at the next change.
std::map<QString, QString> FilePushStore::readAll() {
  std::map<QString, QString> out;
  if (!files_->exists(path()))
    return out;
  const QByteArray bytes = files_->read(path());
  const PlainJson json = PlainJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  // A damaged file reads as empty: the identity is made anew.
  if (!json.is_object())
    return out;
  for (const auto& [key, value] : json.items()) {
    if (value.is_string())
      out[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
  }
  return out;
}

std::optional<QString> FilePushStore::get(const QString& key) {
  QMutexLocker lock(&mutex_);
  const auto all = readAll();
  const auto it = all.find(key);
  if (it == all.end())
    return std::nullopt;
  return it->second;
}

// Reads, changes and replaces the whole file under one lock, so two threads using this store
// cannot lose each other's changes.
void FilePushStore::update(const std::function<void(std::map<QString, QString>&)>& change) {
  QMutexLocker lock(&mutex_);
  if (!QDir(folder_).exists()) {
    // Only the last folder level is made, open to the owner alone. EEXIST is no failure: the
    // folder may have appeared since the check.
    if (::mkdir(QFile::encodeName(folder_).constData(), 0700) != 0 && errno != EEXIST) {
      const int err = errno;
      throw StoreError(QStringLiteral("cannot create %1: %2")
                           .arg(folder_, QString::fromLocal8Bit(std::strerror(err))));
    }
  }
  auto all = readAll();
  change(all);
  PlainJson json = PlainJson::object();
  for (const auto& [key, value] : all)
    json[key.toStdString()] = value.toStdString();
  const std::string text = json.dump();
  replaceFile(*files_, folder_, path(), QByteArray::fromStdString(text),
              path() + QStringLiteral(".tmp"));
}

void FilePushStore::set(const QString& key, const QString& value) {
  update([&](std::map<QString, QString>& all) { all[key] = value; });
}

// Both values go through a single `update`, so the file never holds the new first value with the
// old second one.
void FilePushStore::set(const QString& key1, const QString& value1, const QString& key2,
                        const QString& value2) {
  update([&](std::map<QString, QString>& all) {
    all[key1] = value1;
    all[key2] = value2;
  });
}

// ------------------------------------------------------------ identity

PushIdentity loadOrMakePushIdentity(PushStore& store, const QString& relayBase) {
  // The two values belong together: if either is missing, both are made anew. The endpoint then
  // ends in "/ovc_" and 32 hex digits, and the key has 64. They are stored before they are
  // returned, so a failed write throws and hands out no identity that would be forgotten.
  const auto endpoint = store.get(QString::fromLatin1(kPushEndpointKey));
  const auto key = store.get(QString::fromLatin1(kPushKeyKey));
  if (endpoint && key)
    return {*endpoint, *key};
  PushIdentity made{relayBase + QStringLiteral("/ovc_") + randomHex(16), randomHex(32)};
  store.set(QString::fromLatin1(kPushEndpointKey), made.endpoint, QString::fromLatin1(kPushKeyKey),
            made.key);
  return made;
}

QFuture<PushIdentity> pushIdentity(std::shared_ptr<PushStore> store) {
  // Looking up and making are separate store calls, each with its own lock. The single-threaded
  // pool keeps two requests from both finding nothing and making different identities.
  return runOn(storePool(), [store = std::move(store)] { return loadOrMakePushIdentity(*store); });
}

// ------------------------------------------------------------ notices

PushNotice noticeFor(const QString& payload) {
  const PushNotice fallback{QStringLiteral("Veyra"), QStringLiteral("New message"), std::nullopt};
  const QByteArray bytes = payload.toUtf8();
  const PlainJson json = PlainJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (!json.is_object())
    return fallback;
  // One member of an unexpected type discards the whole payload for the general notice, while a
  // missing or null member only gets its own default text.
  bool wrongType = false;
  // A text member, or an id given as text or as an integer.
  auto text = [&](const char* key, bool id = false) -> std::optional<QString> {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
      return std::nullopt;
    if (it->is_string())
      return QString::fromStdString(it->get<std::string>());
    if (id && it->is_number_integer())
      return QString::number(it->get<std::int64_t>());
    wrongType = true;
    return std::nullopt;
  };
  const auto kind = text("t");
  const auto name = text("n");
  const auto user = text("u", true);
  const auto server = text("s", true);
  const auto channel = text("c", true);
  const auto serverName = text("sn");
  const auto channelName = text("cn");
  if (wrongType)
    return fallback;
  const QString who = name.value_or(QStringLiteral("Someone"));
  if (kind == QStringLiteral("dm")) {
    return {who, QStringLiteral("Sent you a message"),
            QStringLiteral("dm:") + user.value_or(QString())};
  }
  // For example, {"t":"c","s":5,"c":9,"cn":"general"} gives "Someone in #general", "New message in
  // a server" and the target "c:5:9".
  if (kind == QStringLiteral("c")) {
    return {who + QStringLiteral(" in #") + channelName.value_or(QStringLiteral("channel")),
            QStringLiteral("New message in ") + serverName.value_or(QStringLiteral("a server")),
            QStringLiteral("c:") + server.value_or(QString()) + QLatin1Char(':') +
                channel.value_or(QString())};
  }
  return fallback;
}

QFuture<void> NotificationSink::init() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

// ------------------------------------------------------------ listener

PushListener::PushListener(Deps deps) : deps_(std::move(deps)) {
  // Whatever the caller left empty gets its real implementation; clock, sleep, core start and
  // opening can each be replaced on their own.
  if (!deps_.timing.now)
    deps_.timing.now = [] {
      return std::chrono::steady_clock::now();
    };
  if (!deps_.timing.sleep) {
    deps_.timing.sleep = [](QObject* context, std::chrono::milliseconds ms,
                            std::function<void()> then) {
      QTimer::singleShot(ms, context, std::move(then));
    };
  }
  if (!deps_.initCore) {
    deps_.initCore = [] {
      if (VelLib::instance().isInitialized()) {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
      }
      return VelLib::init();
    };
  }
  if (!deps_.open) {
    deps_.open = [](const QString& key, const QString& message) {
      return openPush(key, message);
    };
  }
  // A starting point for the silence check, which may run before the first data arrives.
  lastData_ = deps_.timing.now();
}

PushListener::~PushListener() {
  // Set before the abort, which runs the end of the attempt at once: `attemptEnded` then closes
  // the loop instead of scheduling another attempt on an object being destroyed.
  stopped_ = true;
  if (client_)
    client_->abort();
}

void PushListener::onStart() {
  auto* watcher = new QFutureWatcher<void>(this);
  // Connected before `setFuture`, so a future that is already finished is not missed. The steps
  // run in order: core, notifier, then listening. The signal also comes for a failed future, so a
  // failure in either step does not keep the listener from starting.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    QFuture<void> notifierReady =
        deps_.notifier ? deps_.notifier->init() : QtFuture::makeReadyFuture();
    auto* ready = new QFutureWatcher<void>(this);
    connect(ready, &QFutureWatcherBase::finished, this, [this, ready] {
      ready->deleteLater();
      listen();
    });
    ready->setFuture(notifierReady);
  });
  watcher->setFuture(deps_.initCore());
}

void PushListener::onRepeatEvent() {
  // With a loop running, this is the watchdog for a connection that has gone quiet: the abort
  // makes the attempt fail, and the loop reconnects after its wait. Without one, for example
  // because no identity was stored yet, it starts a new loop.
  if (running_) {
    if (deps_.timing.now() - lastData_ > deps_.timing.silence && client_)
      client_->abort();
    return;
  }
  listen();
}

void PushListener::onDestroy() {
  stopped_ = true;
  if (client_)
    client_->abort();
}

void PushListener::listen() {
  if (running_ || stopped_)
    return;
  running_ = true;
  backoff_ = std::chrono::seconds(2);
  attempt();
}

void PushListener::attempt() {
  if (stopped_) {
    endLoop();
    return;
  }
  std::optional<QString> endpoint;
  std::optional<QString> key;
  std::optional<QString> since;
  try {
    endpoint = deps_.store->get(QString::fromLatin1(kPushEndpointKey));
    key = deps_.store->get(QString::fromLatin1(kPushKeyKey));
    since = deps_.store->get(QString::fromLatin1(kPushSinceKey));
  } catch (...) {
    // Clearing one value is enough, as the check below needs both. An unreadable store thus counts
    // as having no identity.
    endpoint.reset();
  }
  if (!endpoint || !key) {
    endLoop();
    return;
  }
  key_ = *key;
  attemptFailed_ = false;
  // An unfinished line of the previous connection must not be joined to the first piece of this
  // one.
  line_.clear();
  const QUrl url(
      *endpoint + QStringLiteral("/json?since=") +
      QString::fromLatin1(QUrl::toPercentEncoding(since.value_or(QStringLiteral("10m")))));

  http::GetLimits limits;
  limits.headers = deps_.timing.connect;
  // A long poll may be silent for long stretches, so no stall limit is set; `onRepeatEvent`
  // watches for silence instead.
  limits.bodyStall = std::chrono::milliseconds(0);
  client_ = http::Get::start(
      net_, url, limits,
      [this](const http::GetResult& r) {
        client_.clear();
        // The flag matters when the reply ends by itself, with status 200, before the abort queued
        // by `failAttempt` has run.
        attemptEnded(!attemptFailed_ && r.status && *r.status == 200);
      },
      [this](int status) {
        if (status != 200) {
          // "push server said <status>": the attempt fails and backs off.
          failAttempt();
          return;
        }
        // An accepted connection clears earlier failures, so the next wait starts at 2 s again.
        backoff_ = std::chrono::seconds(2);
        lastData_ = deps_.timing.now();
      },
      [this](const QByteArray& data) { onPiece(data); });
}

// Marks the attempt at once, so later pieces are ignored, and aborts it afterwards. The pointer is
// captured by value and becomes null when its Get is deleted, so the delayed call cannot hit a
// later attempt.
void PushListener::failAttempt() {
  attemptFailed_ = true;
  // Dropped from the event loop: this runs inside the reply's own signals.
  QTimer::singleShot(0, this, [get = client_] {
    if (get)
      get->abort();
  });
}

void PushListener::onPiece(const QByteArray& data) {
  if (attemptFailed_)
    return;
  lastData_ = deps_.timing.now();
  // Pieces do not follow line borders. If `line_` becomes one whole line and the start of another,
  // the first is handled and the rest waits for the next piece; the size limit applies to that
  // rest.
  line_ += data;
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = line_.indexOf('\n', start);
    if (end < 0)
      break;
    if (!onLine(line_.sliced(start, end - start))) {
      failAttempt();
      return;
    }
    start = end + 1;
  }
  line_.remove(0, start);
  if (line_.size() > kMaxLine)
    failAttempt();
}

// False means the attempt must fail: the line is no JSON object, or its id could not be stored.
// Events other than "message" are accepted without further work, though their arrival has already
// renewed `lastData_`.
bool PushListener::onLine(const QByteArray& raw) {
  const QByteArray line = raw.trimmed();
  if (line.isEmpty())
    return true;
  const PlainJson json = PlainJson::parse(line.constBegin(), line.constEnd(), nullptr, false);
  if (!json.is_object())
    return false;
  const auto event = json.find("event");
  if (event == json.end() || !event->is_string() || event->get<std::string>() != "message")
    return true;
  const auto id = json.find("id");
  // The id is stored before the message is opened, so a message that cannot be opened does not
  // hold the listener at the same place. If storing fails, nothing is shown and the next attempt
  // asks with the older id.
  if (id != json.end() && id->is_string()) {
    try {
      deps_.store->set(QString::fromLatin1(kPushSinceKey),
                       QString::fromStdString(id->get<std::string>()));
    } catch (...) {
      return false;
    }
  }
  QString message;
  const auto m = json.find("message");
  if (m != json.end())
    message = QString::fromStdString(m->is_string() ? m->get<std::string>() : m->dump());
  std::optional<QString> payload;
  // A message that cannot be opened is dropped without a notice, but the connection goes on.
  try {
    payload = deps_.open(key_, message);
  } catch (...) {
    payload.reset();
  }
  if (payload && deps_.notifier) {
    const PushNotice notice = noticeFor(*payload);
    deps_.notifier->show(notice.title, notice.body, notice.target);
  }
  return true;
}

void PushListener::attemptEnded(bool answeredFully) {
  // Failures in a row wait 2, 4, 8, 16, 32 and then 60 s, since the doubled 64 is capped. A
  // complete answer always waits 2 s, being the normal end of a long poll.
  std::chrono::milliseconds wait = backoff_;
  if (answeredFully) {
    // The last line may lack its line break.
    if (!line_.isEmpty() && !onLine(line_))
      answeredFully = false;
    line_.clear();
  }
  if (answeredFully)
    wait = std::chrono::seconds(2);
  if (stopped_) {
    endLoop();
    return;
  }
  // The listener is passed as context, so the default timer drops the call if the listener is
  // destroyed during the wait.
  deps_.timing.sleep(this, wait, [this, wait] {
    backoff_ = std::min<std::chrono::milliseconds>(2 * wait, std::chrono::seconds(60));
    attempt();
  });
}

void PushListener::endLoop() {
  running_ = false;
}

void pushServiceMain(BackgroundTasks& tasks, std::shared_ptr<NotificationSink> notifier) {
  PushListener::Deps deps;
  deps.store = std::make_shared<FilePushStore>();
  deps.notifier = std::move(notifier);
  // The task runner takes ownership of the listener, which in turn shares the store and the
  // notifier.
  tasks.setTaskHandler(std::make_unique<PushListener>(std::move(deps)));
}

}  // namespace vel::app
