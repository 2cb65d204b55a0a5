// The root screen's logic: it restores the saved session at start (with one
// retry on the previous session file when the saved keys do not unlock),
// owns the application state of the signed-in session, decides which page
// fills the window, signs out in a safe order and passes the app's
// lifecycle changes on to the state. The login screen's logic lives here
// too: the server check, the browser sign-in and the development test
// account.
//
// Everything runs on the UI thread; every asynchronous continuation is
// guarded by the controller that started it, so nothing runs on a screen
// that is gone.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include "app/bindings/api.hpp"
#include "app/services/clock.hpp"
#include "app/services/connect.hpp"
#include "app/services/session_store.hpp"
#include "app/state/app_state.hpp"

class QNetworkAccessManager;

namespace vel::app {

class RingPlayer;
struct RestoreRun;

class AppLinks;
class Desktop;
class Notifier;
class PushStore;
class Settings;

// What the root screen is given by the program's start-up (or by a test):
// the session store and the preferences on it, the desktop integration, the
// app links, the notifier, the clock of the state's timers, the address the
// login screen starts with and how the browser sign-in reaches the browser.
// The giver keeps it alive for as long as any root uses it.
class RootServices : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the program's start-up makes the root's services")

 public:
  RootServices(std::shared_ptr<SessionStore> store, Settings* settings, QObject* parent = nullptr);

  std::shared_ptr<SessionStore> store;
  Settings* settings = nullptr;
  Desktop* desktop = nullptr;
  AppLinks* links = nullptr;
  Notifier* notifier = nullptr;
  std::shared_ptr<Clock> clock = SystemClock::shared();
  // Where the push identity lives; none: the app's own folder.
  std::shared_ptr<PushStore> pushStore;
  // What plays the rings of incoming calls; none: silent (tests).
  std::shared_ptr<RingPlayer> ringPlayer;
  // The calls' media engine; none: calls carry no media.
  std::shared_ptr<MediaStack> media;
  // The server address field's first text: the program's `--server`, else
  // the built-in default server.
  QString loginAddress = QString::fromLatin1(kDefaultServerAddress);
  std::function<SignInOptions()> signInOptions = [] {
    return defaultSignInOptions();
  };
  // A restore the program began before the window existed (beginRestore);
  // the root's first restore goes on from it, a later one ("Try again")
  // begins afresh.
  std::optional<QFuture<std::shared_ptr<RestoreRun>>> begunRestore;

  [[nodiscard]] AppStateServices stateServices() const;
};

// The root's pure rules, apart so that tests can table them.
namespace root_rules {

enum class Page { Loading, SignedIn, Failed, Login };
enum class View { Banned, Home, Setup, Keys };

// Which page fills the window, in this order: a running restore, a session,
// a failed restore, else the login screen.
[[nodiscard]] Page pageFor(bool loading, bool hasState, bool failed);
// What the signed-in page shows: a ban first, then (with this device's
// keys) the first-run setup until "setupDone" is exactly true and the home
// screen after it, else the keys screen. `setupDone` is the stored value
// (none when absent).
[[nodiscard]] View viewFor(bool banned, bool keysOk, const nlohmann::ordered_json* setupDone);
[[nodiscard]] QString pageName(Page page);
[[nodiscard]] QString viewName(View view);

// A failure's text as the failure page and the login screen show it: the
// first "Exception: " removed, then a "TrevinException(" wrapper removed
// (with the bracket that closes it at the end of the text), then cut before
// the first blank line followed by "Stack backtrace".
[[nodiscard]] QString cleanError(const QString& text);
// The failure page's title for its message.
[[nodiscard]] QString failureTitle(const QString& message);

// How a restore attempt failed, from its error's text: the saved keys do
// not unlock, the file is damaged, or anything else (network, server).
[[nodiscard]] RestoreAttempt restoreAttemptOf(const QString& errorText);

// What a failed restore leads to.
struct RestoreFailure {
  bool failed = false;      // the failure page (else the login screen)
  bool keysBroken = false;  // only "Sign in again" can help (keys or file damaged)
  QString message;
  friend bool operator==(const RestoreFailure&, const RestoreFailure&) = default;
};
[[nodiscard]] RestoreFailure judgeRestoreFailure(const QString& errorText);

// What the desktop reports about the main window: whether it is shown (not
// hidden, e.g. to the tray), whether it is minimised, and whether the app
// holds the keyboard focus.
struct WindowFacts {
  bool shown = true;
  bool minimised = false;
  bool active = true;
};
// The app is in the foreground while its window is shown, not minimised and
// active; anything else is the background.
[[nodiscard]] bool inForeground(const WindowFacts& facts);

// The time in the background the root is in, carried from one window change
// to the next.
struct Absence {
  bool away = false;    // in the background now
  bool hidden = false;  // the window was seen hidden or minimised meanwhile
  qint64 sinceMs = 0;   // when the app went to the background
  friend bool operator==(const Absence&, const Absence&) = default;
};
// A time in the background this long counts as a real absence even when
// the window only lost the focus.
inline constexpr qint64 kLongAbsenceMs = 5 * 60 * 1000;

enum class LifecycleStep {
  None,     // nothing to do
  Pause,    // to the background: the state leaves the foreground and saves
  Resume,   // back after a real absence: the state resumes (catch-up reload)
  Refocus,  // back after a short loss of focus: foreground only, no reload
};
struct Lifecycle {
  LifecycleStep step = LifecycleStep::None;
  Absence absence;
  friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
};
// The step a window change makes: entering the background pauses; coming
// back resumes with the catch-up when the window was hidden or minimised
// meanwhile or the absence lasted `kLongAbsenceMs` or more, and otherwise
// (a switch to another window and back) only refocuses, since the live
// connection kept the state current.
[[nodiscard]] Lifecycle lifecycleFor(const Absence& before, const WindowFacts& now, qint64 nowMs);

inline constexpr const char* kSignedOutNotice = "You were signed out. Please sign in again.";
// Shown once on the home screen after a restore that set a damaged file or
// message cache aside.
inline constexpr const char* kDamagedCacheNotice =
    "Some messages saved on this device were damaged and couldn't be read, so recent ones may be "
    "missing.";
inline constexpr const char* kDamagedSessionMessage =
    "Your saved sign-in on this device is damaged and no earlier copy of it opens. Sign in again "
    "to carry on; if you turned on Backup, your recovery code brings your older messages back.";
inline constexpr const char* kKeysBrokenMessage =
    "Your saved sign-in on this device couldn't be opened. Sign in again to carry on; if you "
    "turned on Backup, your recovery code brings your older messages back.";

}  // namespace root_rules

// The first steps of a restore, which need no screen: the saved session
// (none: the run holds no session), the storage key, the node of the saved
// server and the first attempt to sign the saved session in again, which
// waits for `coreReady` (the bound core library). The program begins them
// before it builds its window, so the connection is being made while the
// screens load. Fails only as the store's load, the storage key, the node
// lookup or `coreReady` fail; a failed attempt is part of the answer.
[[nodiscard]] QFuture<std::shared_ptr<RestoreRun>> beginRestore(std::shared_ptr<SessionStore> store,
                                                                QFuture<void> coreReady);

class RootController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(
      vel::app::RootServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(vel::app::AppState* state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY routeChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY routeChanged)
  Q_PROPERTY(bool keysBroken READ keysBroken NOTIFY routeChanged)
  Q_PROPERTY(QString message READ message NOTIFY routeChanged)
  Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY routeChanged)
  Q_PROPERTY(QString page READ page NOTIFY routeChanged)
  Q_PROPERTY(QString view READ view NOTIFY viewChanged)
  Q_PROPERTY(QString banText READ banText NOTIFY viewChanged)
  Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
  Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

 public:
  explicit RootController(QObject* parent = nullptr);
  ~RootController() override;
  RootController(const RootController&) = delete;
  RootController& operator=(const RootController&) = delete;

  [[nodiscard]] RootServices* services() const { return _services; }
  void setServices(RootServices* services);
  [[nodiscard]] AppState* state() const { return _state.get(); }
  [[nodiscard]] bool loading() const { return _loading; }
  [[nodiscard]] bool failed() const { return _failed; }
  [[nodiscard]] bool keysBroken() const { return _keysBroken; }
  [[nodiscard]] QString message() const { return _message.value_or(QString()); }
  [[nodiscard]] QString failureTitle() const;
  [[nodiscard]] root_rules::Page pageKind() const;
  [[nodiscard]] root_rules::View viewKind() const;
  [[nodiscard]] QString page() const { return root_rules::pageName(pageKind()); }
  // The signed-in view's name; empty without a session.
  [[nodiscard]] QString view() const {
    return _state ? root_rules::viewName(viewKind()) : QString();
  }
  [[nodiscard]] QString banText() const;
  [[nodiscard]] double textScale() const;

  // Restores the saved session (the failure page's "Try again"). Nothing
  // while a restore runs or without services. The signed-in screens show
  // as soon as the saved session is signed in again, drawn from what the
  // device holds; the state's start goes on behind them, and when it fails
  // the state goes and the failure page shows.
  Q_INVOKABLE void restore();
  // Signs out: push off when it is on, the state disposed and its queued
  // saves finished, the session files deleted (the preferences and the
  // secure-storage entries stay), then the login screen. The message stays.
  QFuture<void> signOut();
  Q_INVOKABLE void signOutNow() { (void)signOut(); }
  // The login screen's notice: the message, once; it is cleared.
  Q_INVOKABLE QString takeMessage();
  // The login screen hands over a started state.
  void adopt(std::unique_ptr<AppState> state);
  // What quitting waits for: a save waiting for its delay runs at once, and
  // the future completes when every save asked for so far has been written.
  QFuture<void> pendingSave();

  // The main window whose state decides the lifecycle (the root's own
  // window); none: the application state alone decides (tests).
  [[nodiscard]] QWindow* window() const { return _window; }
  void setWindow(QWindow* window);

  // The app's lifecycle, from the application state and the window (shown,
  // minimised, active), by `root_rules::lifecycleFor`: the background
  // clears `foreground` and saves at once; coming back after a real
  // absence starts `resumed`, after a short loss of focus only sets
  // `foreground`. Acts only while a state is present.
  void applicationStateChanged(Qt::ApplicationState appState);

  // The restore's end (tests): the future of the restore running now (to
  // the end of the state's start), or a finished one.
  [[nodiscard]] QFuture<void> restoring() const { return _restoring; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void servicesChanged();
  void stateChanged();
  void routeChanged();
  void viewChanged();
  void textScaleChanged();
  void windowChanged();
  // The app went to the background (the window hidden, minimised or not
  // the active one) and came back, as `root_rules::lifecycleFor` decides.
  void wentToBackground();
  void cameBack();

 private:
  [[nodiscard]] qint64 _nowMs() const;
  [[nodiscard]] root_rules::WindowFacts _windowFacts() const;
  void _lifecycleChanged();
  QFuture<void> _restore();
  QFuture<void> _restoreWith(std::shared_ptr<RestoreRun> run);
  void _restoreFailed(const QString& errorText);
  void _finishRestore();
  void _setState(std::unique_ptr<AppState> state);
  void _scheduleRestore();

  QPointer<RootServices> _services;
  std::unique_ptr<AppState> _state;
  bool _loading = true;
  bool _failed = false;
  bool _keysBroken = false;
  bool _signingOut = false;
  bool _complete = false;
  bool _restoreScheduled = false;
  std::optional<QString> _message;
  QFuture<void> _restoring;
  QMetaObject::Connection _settingsConnection;
  QPointer<QWindow> _window;
  Qt::ApplicationState _appState = Qt::ApplicationActive;
  root_rules::Absence _absence;
};

// The login screen's logic. Given the root, whose services and signed-in
// callback it uses.
class LoginController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(vel::app::RootController* root READ root WRITE setRoot NOTIFY rootChanged)
  Q_PROPERTY(QString serverAddress READ serverAddress WRITE setServerAddress NOTIFY fieldsChanged)
  Q_PROPERTY(QString testUser READ testUser WRITE setTestUser NOTIFY fieldsChanged)
  Q_PROPERTY(bool settingsShown READ settingsShown WRITE setSettingsShown NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool offerKnown READ offerKnown NOTIFY changed)
  Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY changed)
  Q_PROPERTY(bool providerMissing READ providerMissing NOTIFY changed)
  Q_PROPERTY(bool testAccountShown READ testAccountShown NOTIFY changed)

 public:
  explicit LoginController(QObject* parent = nullptr);
  ~LoginController() override;
  LoginController(const LoginController&) = delete;
  LoginController& operator=(const LoginController&) = delete;

  [[nodiscard]] RootController* root() const { return _root; }
  void setRoot(RootController* root);
  [[nodiscard]] const QString& serverAddress() const { return _serverAddress; }
  void setServerAddress(const QString& address);
  [[nodiscard]] const QString& testUser() const { return _testUser; }
  void setTestUser(const QString& user);
  [[nodiscard]] bool settingsShown() const { return _settingsShown; }
  void setSettingsShown(bool shown);
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] const QString& error() const { return _error; }
  [[nodiscard]] bool offerKnown() const { return _offer.has_value(); }
  // The browser sign-in's button: off while busy and while the known offer
  // lacks the identity provider.
  [[nodiscard]] bool signInEnabled() const { return !_busy && !providerMissing(); }
  [[nodiscard]] bool providerMissing() const { return _offer && !_offer->providerSignIn; }
  // The test account row: with the server settings open, on a server that
  // allows test accounts.
  [[nodiscard]] bool testAccountShown() const {
    return _settingsShown && _offer && _offer->devRegister;
  }

  // Asks the server in the address field which sign-in it offers; the last
  // check asked for wins. Run at creation and when the field is submitted.
  Q_INVOKABLE void checkServer();
  Q_INVOKABLE void signInWithOrvek();
  Q_INVOKABLE void createTestAccount();

  // The sign-in running now, or a finished future (tests).
  [[nodiscard]] QFuture<void> running() const { return _running; }
  // The check running now, or a finished future (tests).
  [[nodiscard]] QFuture<void> checking() const { return _checking; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void rootChanged();
  void fieldsChanged();
  void changed();

 private:
  using SignInRoutine = std::function<QFuture<MessengerAppImpl>(const QString& node)>;
  void _run(SignInRoutine routine);

  QPointer<RootController> _root;
  QString _serverAddress;
  bool _addressSet = false;
  QString _testUser;
  bool _settingsShown = false;
  bool _busy = false;
  QString _error;
  std::optional<UiAuthConfig> _offer;
  int _checkRun = 0;
  bool _complete = false;
  QFuture<void> _running;
  QFuture<void> _checking;
  std::unique_ptr<QNetworkAccessManager> _net;
};

}  // namespace vel::app
