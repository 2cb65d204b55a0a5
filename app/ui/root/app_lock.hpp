// The app lock: a PIN in front of the signed-in screens. The PIN itself is
// never kept: the secure storage holds a random salt and the PIN's slow hash
// (the core's hash_pin), and beside them the wrong tries since the last
// unlock and the time before which no PIN is tried, so that quitting and
// starting again does not reset the wait.
//
// `LockGateModel` is the gate's logic (locked or not, the back-off, the
// relock after a time in the background); `AppLockSettingsModel` the "App
// lock" dialog's (on, off, change the PIN, the relock time).
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include "app/services/clock.hpp"

namespace vel::app {

class AppState;
class PendingCall;
class RootController;
class SessionStore;
class Settings;

// The lock's pure rules, apart so that tests can table them.
namespace lock_rules {

inline constexpr int kMinPinDigits = 4;
inline constexpr int kMaxPinDigits = 12;
// Wrong PINs before the first wait, and each wait's step.
inline constexpr int kFreeMisses = 4;
inline constexpr qint64 kWaitStepSeconds = 30;
// The relock times the dialog offers, in seconds.
inline constexpr int kAfterChoices[] = {0, 60, 300, 1800};

// What a PIN field keeps of typed text: its decimal digits, at most 12.
[[nodiscard]] QString pinInput(const QString& typed);
// A PIN that may be chosen: 4 to 12 decimal digits.
[[nodiscard]] bool validPin(const QString& pin);
// Choosing a PIN: the notice for the first entry ("" when it will do), and
// for the repeated one.
[[nodiscard]] QString firstPinProblem(const QString& first);
[[nodiscard]] QString repeatPinProblem(const QString& first, const QString& repeated);

// The wrong tries since the last unlock and the time before which no PIN
// is tried (milliseconds since the epoch).
struct Backoff {
  int misses = 0;
  std::optional<qint64> waitUntilMs;
  friend bool operator==(const Backoff&, const Backoff&) = default;
};
// The wait after that many misses: none for the first four, then 30 s more
// for each further one, without limit.
[[nodiscard]] qint64 waitSecondsAfter(int misses);
// A PIN tried at `nowMs` while a wait runs is refused with this text; none
// when it may be tried.
[[nodiscard]] std::optional<QString> refusal(const Backoff& backoff, qint64 nowMs);
// A wrong PIN at `nowMs`: the next back-off and the text under the field.
struct Miss {
  Backoff backoff;
  QString error;
};
[[nodiscard]] Miss afterMiss(const Backoff& before, qint64 nowMs);
// The secure-storage form of a back-off ("misses waitUntilMs", the time
// empty when none), and back; text that is not one reads as none.
[[nodiscard]] QString encodeBackoff(const Backoff& backoff);
[[nodiscard]] std::optional<Backoff> decodeBackoff(const QString& text);

// The stored relock time as whole seconds (a number cut to a whole number,
// never below 0).
[[nodiscard]] qint64 afterSeconds(double stored);
// Whether coming back at `nowMs` from the background entered at `awayMs`
// locks: the lock is on, the gate is open, and the whole seconds away
// reach the relock time.
[[nodiscard]] bool relockDue(bool lockOn, bool locked, std::optional<qint64> awayMs, qint64 nowMs,
                             qint64 afterSeconds);

// The salt's text: each byte as two lower-case hexadecimal digits.
[[nodiscard]] QString saltText(const QByteArray& bytes);
// Equal texts, compared in a time that does not depend on where they
// differ.
[[nodiscard]] bool sameSecret(const QString& a, const QString& b);

}  // namespace lock_rules

// The PIN's entries in the secure storage.
namespace pin_store {

inline constexpr const char* kSaltEntry = "ovc_pin_salt";
inline constexpr const char* kHashEntry = "ovc_pin_hash";
inline constexpr const char* kBackoffEntry = "ovc_pin_backoff";

// A new salt (16 random bytes), then the PIN's hash; the salt is written
// before the hash. The back-off starts again.
QFuture<void> setPin(SessionStore& store, const QString& pin);
// Whether the PIN's hash under the stored salt is the stored hash; false
// when either entry is missing.
QFuture<bool> checkPin(SessionStore& store, const QString& pin);
// Deletes the hash (the salt stays until the next PIN) and the back-off.
QFuture<void> forgetPin(SessionStore& store);
QFuture<lock_rules::Backoff> loadBackoff(SessionStore& store);
QFuture<void> saveBackoff(SessionStore& store, const lock_rules::Backoff& backoff);

}  // namespace pin_store

// The lock gate's logic. Locked at creation exactly when the lock is on;
// relocks when the app comes back from the background (as the root decides
// it) after the relock time.
class LockGateModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_MOC_INCLUDE("app/ui/root/root_controller.hpp")
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(vel::app::RootController* root READ root WRITE setRoot NOTIFY rootChanged)
  Q_PROPERTY(bool showLock READ showLock NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // No biometric check on this platform: its controls stay hidden.
  Q_PROPERTY(bool bioShown READ bioShown CONSTANT)

 public:
  explicit LockGateModel(QObject* parent = nullptr);
  ~LockGateModel() override;
  LockGateModel(const LockGateModel&) = delete;
  LockGateModel& operator=(const LockGateModel&) = delete;

  [[nodiscard]] RootController* root() const;
  void setRoot(RootController* root);
  // What the gate works on without a root (tests).
  void setServices(Settings* settings, std::shared_ptr<SessionStore> store,
                   std::shared_ptr<Clock> clock);

  [[nodiscard]] bool locked() const { return _locked; }
  // The lock page shows: locked while the lock is on.
  [[nodiscard]] bool showLock() const;
  [[nodiscard]] const QString& error() const { return _error; }
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] static bool bioShown() { return false; }
  [[nodiscard]] const lock_rules::Backoff& backoff() const { return _backoff; }

  // The lock page's "Unlock" and Enter. `fieldCleared` tells the page to
  // empty its field after a wrong PIN.
  Q_INVOKABLE void submit(const QString& pin);
  // "Forgot PIN?": the lock off, the hash and the back-off deleted; the
  // page signs out when it has finished (also after a failure).
  Q_INVOKABLE vel::app::PendingCall* forgetPinFrom();

  // The app went to the background; came back.
  void wentToBackground();
  void cameBack();

  // The submit running now, or a finished future (tests).
  [[nodiscard]] QFuture<void> submitting() const { return _submitting; }
  // The stored back-off's loading (tests).
  [[nodiscard]] QFuture<void> loading() const { return _loading; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void rootChanged();
  void changed();
  void fieldCleared();

 private:
  void _start();
  void _unlock();
  [[nodiscard]] bool _lockOn() const;
  [[nodiscard]] qint64 _now() const;

  QPointer<RootController> _root;
  QPointer<Settings> _settings;
  std::shared_ptr<SessionStore> _store;
  std::shared_ptr<Clock> _clock;
  QMetaObject::Connection _settingsConnection;
  bool _started = false;
  bool _locked = false;
  bool _busy = false;
  QString _error;
  std::optional<qint64> _awayMs;
  lock_rules::Backoff _backoff;
  QFuture<void> _loading;
  QFuture<void> _submitting;
};

// The "App lock" dialog's logic, on the settings and the secure storage of
// a signed-in state.
class AppLockSettingsModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool lockOn READ lockOn NOTIFY changed)
  Q_PROPERTY(int after READ after NOTIFY changed)
  Q_PROPERTY(bool bioAvailable READ bioAvailable CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit AppLockSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] bool lockOn() const;
  [[nodiscard]] int after() const;
  [[nodiscard]] static bool bioAvailable() { return false; }
  [[nodiscard]] bool busy() const { return _busy; }

  Q_INVOKABLE static QString pinInput(const QString& typed) { return lock_rules::pinInput(typed); }
  Q_INVOKABLE static QString firstPinProblem(const QString& first) {
    return lock_rules::firstPinProblem(first);
  }
  Q_INVOKABLE static QString repeatPinProblem(const QString& first, const QString& repeated) {
    return lock_rules::repeatPinProblem(first, repeated);
  }
  Q_INVOKABLE void setAfter(int seconds);
  // "Turn on": the new PIN stored, then the lock on. The running gate is
  // not locked by it.
  Q_INVOKABLE vel::app::PendingCall* turnOnFrom(const QString& pin);
  Q_INVOKABLE vel::app::PendingCall* changePinFrom(const QString& pin);
  // "Turn off": answers whether the PIN was right; when it was, the lock is
  // off and the hash deleted.
  Q_INVOKABLE vel::app::PendingCall* turnOffFrom(const QString& pin);

  QFuture<void> turnOn(const QString& pin);
  QFuture<bool> turnOff(const QString& pin);

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  [[nodiscard]] Settings* _settings() const;
  QFuture<void> _busyWhile(QFuture<void> work);

  QPointer<AppState> _state;
  QMetaObject::Connection _settingsConnection;
  bool _busy = false;
};

}  // namespace vel::app
