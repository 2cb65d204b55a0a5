/*
 * Keeps the app behind a PIN and lets the user set, change or drop it. The rules at the top work
 * on their arguments alone, the current time included; the functions after them keep three secrets
 * in the session store: salt, hash and backoff. The gate loads the backoff once, then takes a
 * submitted PIN through refusal, check and either unlock or a counted miss, and it locks again
 * after a long enough stay in the background. The dialog's model writes the same secrets and the
 * appLock setting, which the gate reads live.
 */
#include "app_lock.hpp"

#include <QDebug>
#include <QStringList>
#include <utility>

#include "app/bindings/api.hpp"
#include "app/services/async.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/root/root_controller.hpp"

namespace vel::app {

// ---------------------------------------------------------------------------
// Rules

namespace lock_rules {

// Only ASCII digits pass, so digits of other scripts are dropped along with letters and spaces:
// "12a 3" gives "123". Once kMaxPinDigits are kept, further digits are ignored.
QString pinInput(const QString& typed) {
  QString digits;
  for (const QChar c : typed) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < kMaxPinDigits)
      digits.append(c);
  }
  return digits;
}

// Comparing with the filtered text shows that each character is a digit, because pinInput would
// have dropped anything else.
bool validPin(const QString& pin) {
  return pin.size() >= kMinPinDigits && pin.size() <= kMaxPinDigits && pinInput(pin) == pin;
}

// A null string means there is no problem; repeatPinProblem answers the same way.
QString firstPinProblem(const QString& first) {
  return validPin(first) ? QString() : QStringLiteral("Use at least 4 digits");
}

QString repeatPinProblem(const QString& first, const QString& repeated) {
  return first == repeated ? QString() : QStringLiteral("The PINs didn't match");
}

// The wait grows by one step a miss: the first miss past kFreeMisses costs kWaitStepSeconds, the
// second twice that.
qint64 waitSecondsAfter(int misses) {
  return misses <= kFreeMisses ? 0 : static_cast<qint64>(misses - kFreeMisses) * kWaitStepSeconds;
}

namespace {
QString waitText(qint64 seconds) {
  return QStringLiteral("Too many tries. Wait %1 seconds.").arg(seconds);
}
}  // namespace

// Null means a PIN may be tried now. With 4200 ms left the text says 5 seconds; from the very
// millisecond of waitUntilMs on there is no refusal.
std::optional<QString> refusal(const Backoff& backoff, qint64 nowMs) {
  if (!backoff.waitUntilMs || nowMs >= *backoff.waitUntilMs)
    return std::nullopt;
  // The whole seconds left, plus one: never "Wait 0 seconds".
  return waitText((*backoff.waitUntilMs - nowMs) / 1000 + 1);
}

Miss afterMiss(const Backoff& before, qint64 nowMs) {
  Miss miss;
  miss.backoff = before;
  miss.backoff.misses = before.misses + 1;
  const qint64 wait = waitSecondsAfter(miss.backoff.misses);
  if (wait == 0) {
    miss.error = QStringLiteral("Wrong PIN");
    return miss;
  }
  // An absolute time, not a duration, so a wait that was saved and loaded again still ends at the
  // same moment.
  miss.backoff.waitUntilMs = nowMs + wait * 1000;
  miss.error = waitText(wait);
  return miss;
}

// Without a wait the text ends in the space, as in "3 ", which still splits into the two parts
// that decodeBackoff asks for.
QString encodeBackoff(const Backoff& backoff) {
  return QStringLiteral("%1 %2")
      .arg(backoff.misses)
      .arg(backoff.waitUntilMs ? QString::number(*backoff.waitUntilMs) : QString());
}

// A text without exactly two parts, or with a number that doesn't parse, gives null as a whole
// rather than a half-filled backoff.
std::optional<Backoff> decodeBackoff(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(' '));
  if (parts.size() != 2)
    return std::nullopt;
  bool ok = false;
  Backoff backoff;
  backoff.misses = parts[0].toInt(&ok);
  if (!ok || backoff.misses < 0)
    return std::nullopt;
  if (!parts[1].isEmpty()) {
    const qint64 until = parts[1].toLongLong(&ok);
    if (!ok)
      return std::nullopt;
    backoff.waitUntilMs = until;
  }
  return backoff;
}

qint64 afterSeconds(double stored) {
  // Written as a negation so that NaN, which fails every comparison, counts as 0 just as negative
  // values do.
  if (!(stored > 0))
    return 0;
  return static_cast<qint64>(stored);
}

bool relockDue(bool lockOn, bool locked, std::optional<qint64> awayMs, qint64 nowMs, qint64 after) {
  if (!lockOn || locked || !awayMs)
    return false;
  // Only whole seconds count: with `after` at 60, 59999 ms away gives 59 and stays open, 60000 ms
  // locks. With `after` at 0 any return locks.
  return (nowMs - *awayMs) / 1000 >= after;
}

QString saltText(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex());
}

bool sameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8();
  const QByteArray y = b.toUtf8();
  // The length of a hash is no secret; its digits are.
  unsigned diff = x.size() == y.size() ? 0U : 1U;
  const qsizetype n = std::min(x.size(), y.size());
  // The loop collects differences and doesn't stop at the first one, so its running time doesn't
  // tell how many leading digits were right.
  for (qsizetype i = 0; i < n; ++i)
    diff |=
        static_cast<unsigned>(static_cast<unsigned char>(x[i]) ^ static_cast<unsigned char>(y[i]));
  return diff == 0;
}

}  // namespace lock_rules

// ---------------------------------------------------------------------------
// The stored PIN

namespace pin_store {

namespace {
QString entry(const char* name) {
  return QString::fromLatin1(name);
}
}  // namespace

// Writes salt, then hash, then drops the backoff so that the new PIN starts without misses. A step
// runs only when the one before it succeeded. The store is held by plain pointer and must outlive
// the returned future.
QFuture<void> setPin(SessionStore& store, const QString& pin) {
  SessionStore* at = &store;
  QString salt;
  try {
    salt = lock_rules::saltText(secureRandomBytes(16));
  } catch (...) {
    // The throw becomes a failed future, so callers have one path for all failures.
    return failedFuture<void>(SecureStorageError(QStringLiteral("no random salt")));
  }
  return at->writeSecret(entry(kSaltEntry), salt)
      .then(uiContext(), [pin, salt] { return hashPin(pin, salt); })
      .unwrap()
      .then(uiContext(),
            [at](const QString& hash) { return at->writeSecret(entry(kHashEntry), hash); })
      .unwrap()
      .then(uiContext(), [at] { return at->removeSecret(entry(kBackoffEntry)); })
      .unwrap();
}

QFuture<bool> checkPin(SessionStore& store, const QString& pin) {
  SessionStore* at = &store;
  // Shared because the salt is read in one step and needed in a later one.
  auto salt = std::make_shared<std::optional<QString>>();
  return at->readSecret(entry(kSaltEntry))
      .then(uiContext(),
            [at, salt](const std::optional<QString>& read) {
              *salt = read;
              return at->readSecret(entry(kHashEntry));
            })
      .unwrap()
      .then(uiContext(),
            [pin, salt](const std::optional<QString>& stored) -> QFuture<bool> {
              // With no PIN stored the answer is false, not a failure; a failed future is left to
              // mean that the check itself could not be done.
              if (!*salt || !stored)
                return doneFuture(false);
              const QString expected = *stored;
              return hashPin(pin, **salt).then(uiContext(), [expected](const QString& hash) {
                return lock_rules::sameSecret(hash, expected);
              });
            })
      .unwrap();
}

// The salt stays behind. Without the hash checkPin answers false whatever the PIN, and the next
// setPin overwrites the salt.
QFuture<void> forgetPin(SessionStore& store) {
  SessionStore* at = &store;
  return at->removeSecret(entry(kHashEntry))
      .then(uiContext(), [at] { return at->removeSecret(entry(kBackoffEntry)); })
      .unwrap();
}

QFuture<lock_rules::Backoff> loadBackoff(SessionStore& store) {
  return store.readSecret(entry(kBackoffEntry))
      .then(uiContext(), [](const std::optional<QString>& text) {
        // A missing entry and an unreadable one both count as no misses and no wait.
        const std::optional<lock_rules::Backoff> read =
            text ? lock_rules::decodeBackoff(*text) : std::nullopt;
        return read.value_or(lock_rules::Backoff{});
      });
}

// The default backoff is stored as no entry at all, which loadBackoff reads back as the same
// value.
QFuture<void> saveBackoff(SessionStore& store, const lock_rules::Backoff& backoff) {
  if (backoff == lock_rules::Backoff{})
    return store.removeSecret(entry(kBackoffEntry));
  return store.writeSecret(entry(kBackoffEntry), lock_rules::encodeBackoff(backoff));
}

}  // namespace pin_store

// ---------------------------------------------------------------------------
// The gate

LockGateModel::LockGateModel(QObject* parent)
    : QObject(parent), _loading(doneFuture()), _submitting(doneFuture()) {}

LockGateModel::~LockGateModel() = default;

RootController* LockGateModel::root() const {
  return _root;
}

void LockGateModel::setRoot(RootController* root) {
  if (_root == root)
    return;
  // Without this the old root's background signals would go on driving this gate.
  if (_root)
    disconnect(_root, nullptr, this, nullptr);
  _root = root;
  if (_root) {
    connect(_root, &RootController::wentToBackground, this, &LockGateModel::wentToBackground);
    connect(_root, &RootController::cameBack, this, &LockGateModel::cameBack);
    if (RootServices* services = _root->services())
      setServices(services->settings, services->store, services->clock);
  }
  Q_EMIT rootChanged();
}

// Tests or a host without a root can call this directly. A null clock falls back to the system
// clock. Once the gate has started, new services are used but _locked is not worked out again.
void LockGateModel::setServices(Settings* settings, std::shared_ptr<SessionStore> store,
                                std::shared_ptr<Clock> clock) {
  disconnect(_settingsConnection);
  _settings = settings;
  _store = std::move(store);
  _clock = clock ? std::move(clock) : SystemClock::shared();
  if (_settings)
    _settingsConnection = connect(_settings, &Settings::changed, this, &LockGateModel::changed);
  _start();
}

void LockGateModel::componentComplete() {
  _start();
}

// Called from both setServices and componentComplete, since either may come first; it waits for
// settings and store, then runs once. A second run would overwrite a state that submit or cameBack
// has changed.
void LockGateModel::_start() {
  if (_started || !_settings || !_store)
    return;
  _started = true;
  // Locked exactly when the lock is on as the gate is made.
  _locked = _lockOn();
  // Loading goes on after the lock already shows, so submit chains onto this future. A failed read
  // is turned into a warning here; otherwise the failure would reach each submit and no PIN would
  // be checked.
  _loading =
      pin_store::loadBackoff(*_store)
          .then(uiContext(),
                guarded(this, [this](const lock_rules::Backoff& stored) { _backoff = stored; }))
          .onFailed(uiContext(), [](const std::exception& e) {
            qWarning().noquote() << "reading the app lock's tries failed:" << e.what();
          });
  Q_EMIT changed();
}

bool LockGateModel::_lockOn() const {
  return _settings && _settings->appLock();
}

qint64 LockGateModel::_now() const {
  return _clock ? _clock->nowMs() : SystemClock::shared()->nowMs();
}

// Asks the setting each time, so turning the lock off opens the gate at once, whatever _locked
// says.
bool LockGateModel::showLock() const {
  return _locked && _lockOn();
}

// A call while another PIN is being checked, or while no lock shows, is dropped without a message.
void LockGateModel::submit(const QString& pin) {
  if (_busy || !_store || !showLock())
    return;
  _busy = true;
  Q_EMIT changed();
  // The steps below hold this copy, which keeps the store alive until the check ends even if
  // setServices replaces _store meanwhile.
  const std::shared_ptr<SessionStore> store = _store;
  // The stored tries count before any PIN is tried.
  _submitting =
      _loading
          .then(uiContext(),
                guarded(this,
                        [this, store, pin]() -> QFuture<void> {
                          // During a wait the PIN is not checked at all: no miss is added, the
                          // wait isn't prolonged and the field keeps its text.
                          if (const auto refused = lock_rules::refusal(_backoff, _now())) {
                            _error = *refused;
                            return doneFuture();
                          }
                          return pin_store::checkPin(*store, pin)
                              .then(uiContext(), guarded(this, [this, store](bool ok) {
                                      if (ok) {
                                        _unlock();
                                        (void)pin_store::saveBackoff(*store, {});
                                        return;
                                      }
                                      // The time is read again here, so a wait starts when the PIN
                                      // turned out wrong, not when it was submitted.
                                      const lock_rules::Miss miss =
                                          lock_rules::afterMiss(_backoff, _now());
                                      _backoff = miss.backoff;
                                      _error = miss.error;
                                      (void)pin_store::saveBackoff(*store, _backoff);
                                      Q_EMIT fieldCleared();
                                    }));
                        }))
          .unwrap()
          .onFailed(uiContext(),
                    guarded(this,
                            [this] {
                              // An unreachable storage: the PIN
                              // cannot be checked.
                              _error = UiText::friendlyText(failureText(std::current_exception()));
                            }))
          .then(uiContext(), guarded(this, [this] {
                  // Comes after the failure handler, so unlock, refusal, miss and storage failure
                  // all end here; otherwise _busy would stay set and block later PINs.
                  _busy = false;
                  Q_EMIT changed();
                }));
}

// Emits no changed() itself: submit's last step does, together with the end of _busy. The old
// waitUntilMs may stay, because submit gets here only after refusal found it over.
void LockGateModel::_unlock() {
  _locked = false;
  _backoff.misses = 0;
  _error.clear();
  Q_EMIT fieldCleared();
}

// The setting goes off before the secrets are removed, so the gate opens without waiting for the
// store. The returned call reports how the removal ended.
PendingCall* LockGateModel::forgetPinFrom() {
  if (_settings)
    _settings->set(pref::appLock, false);
  QFuture<void> forgotten = _store ? pin_store::forgetPin(*_store) : doneFuture();
  Q_EMIT changed();
  return PendingCall::track(std::move(forgotten), this);
}

void LockGateModel::wentToBackground() {
  // A repeated signal keeps the first time, so the stay is measured from its beginning.
  if (!_awayMs)
    _awayMs = _now();
}

void LockGateModel::cameBack() {
  // Taking the time out means that one stay in the background is judged once; a second cameBack
  // without a new departure can't lock.
  const std::optional<qint64> away = std::exchange(_awayMs, std::nullopt);
  if (!_settings)
    return;
  if (lock_rules::relockDue(_lockOn(), _locked, away, _now(),
                            lock_rules::afterSeconds(_settings->appLockAfter()))) {
    _locked = true;
    _error.clear();
    Q_EMIT changed();
  }
}

// ---------------------------------------------------------------------------
// The "App lock" dialog

AppLockSettingsModel::AppLockSettingsModel(QObject* parent) : QObject(parent) {}

// Both signals are needed: lockOn and after are read from the new state's settings, so their
// values may change along with it.
void AppLockSettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  disconnect(_settingsConnection);
  _state = state;
  if (Settings* settings = _settings())
    _settingsConnection =
        connect(settings, &Settings::changed, this, &AppLockSettingsModel::changed);
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

Settings* AppLockSettingsModel::_settings() const {
  return _state ? _state->services().settings : nullptr;
}

bool AppLockSettingsModel::lockOn() const {
  const Settings* settings = _settings();
  return settings != nullptr && settings->appLock();
}

// Shows 60 seconds as long as there are no settings to read.
int AppLockSettingsModel::after() const {
  const Settings* settings = _settings();
  return settings != nullptr ? static_cast<int>(lock_rules::afterSeconds(settings->appLockAfter()))
                             : 60;
}

void AppLockSettingsModel::setAfter(int seconds) {
  if (Settings* settings = _settings())
    settings->set(pref::appLockAfter, seconds);
}

QFuture<void> AppLockSettingsModel::_busyWhile(QFuture<void> work) {
  _busy = true;
  Q_EMIT changed();
  // The step takes the future itself, not its result, because Qt then runs it after a failure too.
  // Without that a failed write would leave _busy set.
  return work.then(uiContext(), guarded(this, [this](QFuture<void> done) {
                     _busy = false;
                     Q_EMIT changed();
                     done.waitForFinished();  // passes a failure on
                   }));
}

QFuture<void> AppLockSettingsModel::turnOn(const QString& pin) {
  if (!_state || !lock_rules::validPin(pin))
    return failedFuture<void>(VelException(QStringLiteral("Use at least 4 digits")));
  // The setting goes on only after salt and hash are stored, so a failed write leaves the lock off
  // instead of locking with no PIN to match.
  return _busyWhile(
      pin_store::setPin(_state->sessionStore(), pin).then(uiContext(), guarded(this, [this] {
                                                            if (Settings* settings = _settings())
                                                              settings->set(pref::appLock, true);
                                                          })));
}

// Gives false for a wrong PIN, with nothing changed, and fails only when the store does.
QFuture<bool> AppLockSettingsModel::turnOff(const QString& pin) {
  if (!_state)
    return doneFuture(false);
  // _busyWhile passes no value on, so the answer travels beside it in this shared flag.
  auto right = std::make_shared<bool>(false);
  SessionStore* store = &_state->sessionStore();
  QFuture<void> work =
      pin_store::checkPin(*store, pin)
          .then(uiContext(), guarded(this,
                                     [this, store, right](bool ok) -> QFuture<void> {
                                       *right = ok;
                                       if (!ok)
                                         return doneFuture();
                                       // Off before the hash is removed: the other order could
                                       // leave the lock on with no PIN that opens it.
                                       if (Settings* settings = _settings())
                                         settings->set(pref::appLock, false);
                                       return pin_store::forgetPin(*store);
                                     }))
          .unwrap();
  return _busyWhile(std::move(work)).then(uiContext(), [right] { return *right; });
}

PendingCall* AppLockSettingsModel::turnOnFrom(const QString& pin) {
  return PendingCall::track(turnOn(pin), this);
}

PendingCall* AppLockSettingsModel::changePinFrom(const QString& pin) {
  if (!_state || !lock_rules::validPin(pin))
    return PendingCall::track(
        failedFuture<void>(VelException(QStringLiteral("Use at least 4 digits"))), this);
  // Replaces salt and hash and leaves the appLock setting as it is.
  return PendingCall::track(_busyWhile(pin_store::setPin(_state->sessionStore(), pin)), this);
}

PendingCall* AppLockSettingsModel::turnOffFrom(const QString& pin) {
  return PendingCall::track(turnOff(pin), this, [](bool ok) { return QVariant(ok); });
}

AppState* AppLockSettingsModel::state() const {
  return _state;
}

}  // namespace vel::app
