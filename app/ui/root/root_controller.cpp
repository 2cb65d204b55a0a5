/*
 * Decides which page and view show, and owns the signed-in state behind them. A restore is a chain
 * of futures: stored session, node and key, a first attempt, perhaps one with the previous copy,
 * then a started state given to `_setState`, which swaps the state and announces it. The login
 * builds its state in a similar chain and hands it over through `adopt`. The functions in
 * `root_rules` work on their arguments alone, and the controller gathers the facts for them.
 * Window and application reports feed one absence record, kept up while signed out too, so that a
 * later session starts in the right mode.
 */
#include "root_controller.hpp"

#include <QDebug>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QWindow>
#include <utility>

#include "app/services/async.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/future.hpp"

namespace vel::app {

// ---------------------------------------------------------------------------
// Services

RootServices::RootServices(std::shared_ptr<SessionStore> store_, Settings* settings_,
                           QObject* parent)
    : QObject(parent), store(std::move(store_)), settings(settings_) {}

AppStateServices RootServices::stateServices() const {
  AppStateServices s;
  s.settings = settings;
  s.notifier = notifier;
  s.links = links;
  // A state made from these services gets a clock even when none was set: the shared system clock.
  s.clock = clock ? clock : SystemClock::shared();
  s.desktop = desktop;
  s.pushStore = pushStore;
  s.ringPlayer = ringPlayer;
  s.media = media;
  return s;
}

// ---------------------------------------------------------------------------
// Rules

namespace root_rules {

// The order is the rule: loading hides a state or a failure that is already there, and a state
// hides a failure. With all three false, as after a sign-out, the login shows.
Page pageFor(bool loading, bool hasState, bool failed) {
  if (loading)
    return Page::Loading;
  if (hasState)
    return Page::SignedIn;
  if (failed)
    return Page::Failed;
  return Page::Login;
}

// A ban counts before missing keys, and missing keys before the setup.
View viewFor(bool banned, bool keysOk, const nlohmann::ordered_json* setupDone) {
  if (banned)
    return View::Banned;
  if (!keysOk)
    return View::Keys;
  // Only a stored boolean true counts as done; a missing value, the number 1 or the text "true"
  // leads to the setup. The type is tested first because `get<bool>()` throws on another type.
  const bool done = setupDone != nullptr && setupDone->is_boolean() && setupDone->get<bool>();
  return done ? View::Home : View::Setup;
}

QString pageName(Page page) {
  switch (page) {
    case Page::Loading:
      return QStringLiteral("loading");
    case Page::SignedIn:
      return QStringLiteral("signedIn");
    case Page::Failed:
      return QStringLiteral("failed");
    case Page::Login:
      return QStringLiteral("login");
  }
  return {};
}

QString viewName(View view) {
  switch (view) {
    case View::Banned:
      return QStringLiteral("banned");
    case View::Home:
      return QStringLiteral("home");
    case View::Setup:
      return QStringLiteral("setup");
    case View::Keys:
      return QStringLiteral("keys");
  }
  return {};
}

// Strips the first of each wrapper, so "Exception: TrevinException(no route)" becomes
// "TrevinException(no route)" and then "no route". The closing bracket goes before the backtrace
// is cut, since it stands at the very end of the text, after a backtrace inside the wrapper.
QString cleanError(const QString& text) {
  QString cleaned = text;
  const QString exception = QStringLiteral("Exception: ");
  if (const qsizetype at = cleaned.indexOf(exception); at >= 0)
    cleaned.remove(at, exception.size());
  const QString wrapper = QStringLiteral("TrevinException(");
  if (const qsizetype at = cleaned.indexOf(wrapper); at >= 0) {
    cleaned.remove(at, wrapper.size());
    if (cleaned.endsWith(QLatin1Char(')')))
      cleaned.chop(1);
  }
  if (const qsizetype at = cleaned.indexOf(QStringLiteral("\n\nStack backtrace")); at >= 0)
    cleaned.truncate(at);
  return cleaned;
}

QString failureTitle(const QString& message) {
  // The whole message is compared here, while the ban below is found by a word anywhere in the
  // text, in lower case only.
  if (message == QLatin1String(kDamagedSessionMessage))
    return QStringLiteral("Your saved sign-in is damaged");
  return message.contains(QStringLiteral("banned")) ? QStringLiteral("Account banned")
                                                    : QStringLiteral("Can't connect to Veyra");
}

// The error is known here only by its text, so these phrases must stay in step with the wording of
// the errors. Text that has neither phrase counts as a plain failure.
RestoreAttempt restoreAttemptOf(const QString& errorText) {
  if (errorText.contains(QStringLiteral("unlocking saved keys")))
    return RestoreAttempt::NotUnlocked;
  if (errorText.contains(QStringLiteral("corrupt session file")))
    return RestoreAttempt::Damaged;
  return RestoreAttempt::Failed;
}

// An "invalid token" is judged first and is not a failure: `failed` stays false, so `pageFor`
// leads to the login, with the notice as the message. The other errors lead to the failure page.
RestoreFailure judgeRestoreFailure(const QString& errorText) {
  if (errorText.contains(QStringLiteral("invalid token")))
    return {false, false, QString::fromLatin1(kSignedOutNotice)};
  RestoreFailure failure;
  failure.failed = true;
  switch (restoreAttemptOf(errorText)) {
    case RestoreAttempt::NotUnlocked:
      failure.keysBroken = true;
      failure.message = QString::fromLatin1(kKeysBrokenMessage);
      break;
    case RestoreAttempt::Damaged:
      // No retry can mend the file: only signing in again helps.
      failure.keysBroken = true;
      failure.message = QString::fromLatin1(kDamagedSessionMessage);
      break;
    default:
      failure.message = cleanError(errorText);
      break;
  }
  return failure;
}

bool inForeground(const WindowFacts& facts) {
  return facts.shown && !facts.minimised && facts.active;
}

// Turns one window report into at most one step. The first report out of the foreground gives
// Pause and notes the time; further ones give None until the window is back.
Lifecycle lifecycleFor(const Absence& before, const WindowFacts& now, qint64 nowMs) {
  const bool hiddenNow = !now.shown || now.minimised;
  if (!inForeground(now)) {
    if (!before.away)
      return {LifecycleStep::Pause, Absence{true, hiddenNow, nowMs}};
    // `sinceMs` keeps the time of the first report, and `hidden` once set stays set: a window
    // minimised and then shown again without focus still counts as hidden.
    Absence still = before;
    still.hidden = before.hidden || hiddenNow;
    return {LifecycleStep::None, still};
  }
  if (!before.away)
    return {LifecycleStep::None, before};
  // Focus lost at 1000 ms, minimised at 3000 and back at 4000 gives Resume, because the window was
  // hidden. With focus lost only, the 3000 ms away are compared with `kLongAbsenceMs`, and a
  // shorter absence gives Refocus.
  const bool real = before.hidden || nowMs - before.sinceMs >= kLongAbsenceMs;
  return {real ? LifecycleStep::Resume : LifecycleStep::Refocus, Absence{}};
}

}  // namespace root_rules

// ---------------------------------------------------------------------------
// The root

// What one restore has found so far.
struct RestoreRun {
  // How one restore attempt with a sealed session went.
  struct Attempt {
    // Set when the attempt opened the session; after a failed attempt it is empty and `error`
    // holds the reason.
    std::optional<RestoredSession> session;
    QString error;
    RestoreAttempt kind = RestoreAttempt::Failed;
  };

  // Empty when nothing is stored; the restore then ends early and the fields below stay unset.
  std::optional<StoredSession> saved;
  QByteArray key;
  QString node;
  Attempt first;
  // Holds the state only between its creation and the hand-over to the root. The move leaves this
  // null, so the destructor then has nothing to delete.
  std::unique_ptr<AppState> state;

  ~RestoreRun() {
    // A state whose start failed goes once its own work has unwound.
    if (state)
      state.release()->deleteLater();
  }
};

namespace {

using Attempt = RestoreRun::Attempt;

// One attempt; it never fails, its failure is part of the answer.
QFuture<Attempt> attemptRestore(const QString& node, const QByteArray& blob,
                                const QByteArray& key) {
  return MessengerApp::restore(node, blob, key)
      .then(uiContext(),
            [](const RestoredSession& session) {
              // A session whose cache was lost still counts as opened, but under a kind of its
              // own, so that `decideRestore` can tell it from a full success.
              return Attempt{
                  session,
                  {},
                  session.cacheLost ? RestoreAttempt::OpenedEmptyCache : RestoreAttempt::Opened};
            })
      .onFailed(uiContext(), [] {
        // A handler without a parameter takes an exception of any type; the exception can be read
        // through `current_exception` only while the handler runs.
        const QString text = failureText(std::current_exception());
        return Attempt{std::nullopt, text, root_rules::restoreAttemptOf(text)};
      });
}

}  // namespace

// Needs no controller, so it can begin before one exists; `_restore` then picks the result up from
// the services. A failed attempt is part of the answer, in `first`, while a failure of the store,
// the key or the node lookup fails the future itself.
QFuture<std::shared_ptr<RestoreRun>> beginRestore(std::shared_ptr<SessionStore> store,
                                                  QFuture<void> coreReady) {
  using Run = std::shared_ptr<RestoreRun>;
  auto run = std::make_shared<RestoreRun>();
  return store->load()
      .then(uiContext(),
            [store, run, coreReady](const std::optional<StoredSession>& saved) -> QFuture<Run> {
              // Nothing stored is no error: the run comes back without `saved`, and the login
              // shows.
              if (!saved)
                return doneFuture<Run>(run);
              run->saved = *saved;
              // The node lookup runs while the secure storage is asked for
              // the key; a key failure still counts first.
              // The lookup has a manager of its own, gone once it has
              // answered (or with the application).
              auto* net = new QNetworkAccessManager(uiContext());
              QFuture<QString> node = resolveNode(*net, saved->url);
              (void)node.then(uiContext(), [net](QFuture<QString>) { net->deleteLater(); });
              return store->storageKey()
                  .then(uiContext(),
                        [run, node](const QByteArray& key) {
                          run->key = key;
                          return node;
                        })
                  .unwrap()
                  .then(uiContext(),
                        [run, coreReady](const QString& address) mutable {
                          run->node = address;
                          // `coreReady` is waited for only here, so reading the store, the key and
                          // the node goes on meanwhile.
                          return coreReady
                              .then(uiContext(),
                                    [run] {
                                      return attemptRestore(run->node, run->saved->blob, run->key);
                                    })
                              .unwrap();
                        })
                  .unwrap()
                  .then(uiContext(), [run](const Attempt& first) {
                    run->first = first;
                    return run;
                  });
            })
      .unwrap();
}

// `_restoring` starts as a finished future because `restore` does nothing while it is unfinished.
RootController::RootController(QObject* parent) : QObject(parent), _restoring(doneFuture()) {
  // The cast gives null under a plain QCoreApplication or with no application at all; then there
  // are no state reports to follow.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this,
            &RootController::applicationStateChanged);
}

RootController::~RootController() {
  // A sign-out cut short by the window closing still forgets the session:
  // the store runs its file work in order, after any save already queued.
  if (_signingOut && _services && _services->store)
    (void)_services->store->clear();
  if (_state) {
    // Cut first, so that nothing the state emits while it is destroyed reaches a controller that
    // is itself being destroyed.
    disconnect(_state.get(), nullptr, this, nullptr);
    _state.reset();
  }
}

void RootController::setServices(RootServices* services) {
  if (_services == services)
    return;
  disconnect(_settingsConnection);
  _services = services;
  if (_services && _services->settings)
    _settingsConnection = connect(_services->settings, &Settings::changed, this, [this] {
      // The signal does not say which setting changed. The setup mark can move the view from Setup
      // to Home, so the view is announced as well as the text scale.
      Q_EMIT viewChanged();
      Q_EMIT textScaleChanged();
    });
  Q_EMIT servicesChanged();
  Q_EMIT viewChanged();
  Q_EMIT textScaleChanged();
  // The restore needs both the services and the finished component, in either order: whichever
  // comes last schedules it.
  if (_complete)
    _scheduleRestore();
}

void RootController::componentComplete() {
  _complete = true;
  _scheduleRestore();
}

void RootController::_scheduleRestore() {
  // The mark is not cleared after the restore, so creation schedules one restore only; a later one
  // comes from calling `restore` directly.
  if (!_services || _restoreScheduled)
    return;
  _restoreScheduled = true;
  // Right after creation, on the next turn of the event loop.
  QMetaObject::invokeMethod(this, &RootController::restore, Qt::QueuedConnection);
}

QString RootController::failureTitle() const {
  return root_rules::failureTitle(message());
}

root_rules::Page RootController::pageKind() const {
  return root_rules::pageFor(_loading, _state != nullptr, _failed);
}

root_rules::View RootController::viewKind() const {
  // Without a state `pageKind` is never SignedIn, so Home is only a neutral answer here.
  if (!_state)
    return root_rules::View::Home;
  // Missing services or settings give a null pointer, which `viewFor` reads as a setup not done.
  const nlohmann::ordered_json* setupDone =
      _services && _services->settings ? _services->settings->value(pref::setupDone) : nullptr;
  return root_rules::viewFor(_state->banText().has_value(), _state->keysPresent(), setupDone);
}

QString RootController::banText() const {
  return _state && _state->banText() ? *_state->banText() : QString();
}

double RootController::textScale() const {
  if (!_services || !_services->settings)
    return 1.0;
  // A scale of 1.25 is passed on, while 0, a negative number and NaN all fail the test below and
  // give 1.0.
  const double scale = _services->settings->textScale();
  // A scale that would make every text vanish counts as none.
  return scale > 0 ? scale : 1.0;
}

void RootController::restore() {
  if (!_services || !_services->store)
    return;
  // The future covers the new state's start as well, so a call made while the signed-in screens
  // are still filling in is dropped too.
  if (!_restoring.isFinished())
    return;
  // Set and announced before any work starts, so the loading page replaces an earlier failure at
  // once.
  _loading = true;
  _failed = false;
  Q_EMIT routeChanged();
  _restoring = _restore();
}

QFuture<void> RootController::_restore() {
  // The first restore goes on from the one the program began, a later one
  // repeats every step.
  QFuture<std::shared_ptr<RestoreRun>> begun = _services->begunRestore
                                                   ? *_services->begunRestore
                                                   : beginRestore(_services->store, doneFuture());
  // The future was copied above. Without the reset a retry would get the old result again instead
  // of reading the store anew.
  _services->begunRestore.reset();
  // An error from any step ends in `_restoreFailed`, and `_finishRestore` follows in either case.
  // After a successful restore it has already run once, when the screens came up; the call here
  // serves the paths that never got that far.
  return begun
      .then(uiContext(), guarded(this,
                                 [this](const std::shared_ptr<RestoreRun>& run) {
                                   // This ends with neither a state nor a failure, which `pageFor`
                                   // turns into the login.
                                   if (!run->saved)
                                     return doneFuture();
                                   return _restoreWith(run);
                                 }))
      .unwrap()
      .onFailed(uiContext(),
                guarded(this, [this] { _restoreFailed(failureText(std::current_exception())); }))
      .then(uiContext(), guarded(this, [this] { _finishRestore(); }));
}

// Decides in up to two rounds: first on the first attempt alone, then, if the decision asks for
// it, on that attempt and one with the previous copy. `use` carries out the final decision, and
// the continuations that hold it keep the run alive.
QFuture<void> RootController::_restoreWith(std::shared_ptr<RestoreRun> run) {
  const std::shared_ptr<SessionStore> store = _services->store;

  // Goes on with the session the decision names, or fails with the error
  // that counts: the second attempt's when one was made, else the first's.
  auto use = [this, store, run](const RestoreDecision& decision,
                                const std::optional<Attempt>& second) -> QFuture<void> {
    using Action = RestoreDecision::Action;
    // TryPrevious counts as a failure here, since there is no further copy to turn to.
    if (decision.action == Action::Fail || decision.action == Action::TryPrevious) {
      const QString error = second && !second->session ? second->error : run->first.error;
      return failedFuture<void>(VelException(error));
    }
    // Neither optional is tested: UsePrevious requires a second attempt that opened, and the other
    // actions left here require a first one that did.
    const RestoredSession& chosen =
        decision.action == Action::UsePrevious ? *second->session : *run->first.session;
    const MessengerAppImpl core = chosen.app;
    // The session file opened with only the records before the damage in its
    // cache: the previous copy adds what it still holds of the rest. The
    // state's first save keeps the two together.
    if (decision.mergePrevious && second && second->session)
      core.mergeCache(second->session->app);
    // Read now and captured by value, like `core`: `decision` and `second` are references and may
    // be gone when the continuation runs.
    const bool tell = decision.messagesMayBeMissing();
    // Waited for before the state is made, so that none of the state's own saves can come before
    // it.
    return store->applyRestore(decision)
        .then(uiContext(),
              guarded(this,
                      [this, store, run, core, tell] {
                        run->state = std::make_unique<AppState>(
                            core, run->saved->url, *store, run->key, _services->stateServices());
                        if (tell)
                          run->state->showNotice(
                              QString::fromLatin1(root_rules::kDamagedCacheNotice));
                        QFuture<void> started = run->state->start();
                        // The signed-in screens show at once, drawn from what
                        // the session holds on this device (its cached
                        // conversations and messages); the server's answers
                        // fill them in as the start goes on.
                        const QPointer<AppState> adopted = run->state.get();
                        // The state is set before loading ends. The other way round, `pageFor`
                        // would see neither loading nor a state, and the login would show for a
                        // moment.
                        _setState(std::move(run->state));
                        _finishRestore();
                        return started.onFailed(uiContext(), guarded(this, [this, adopted] {
                                                  // A session signed out meanwhile is gone
                                                  // already: its end is no failure.
                                                  if (!adopted || _state.get() != adopted)
                                                    return;
                                                  // Read before the state is torn down, while the
                                                  // exception is still the current one.
                                                  const QString text =
                                                      failureText(std::current_exception());
                                                  adopted->dispose();
                                                  // The failure is recorded before the state goes, so
                                                  // the route change that `_setState` announces leads
                                                  // to the failure page and not to the login.
                                                  _restoreFailed(text);
                                                  _setState(nullptr);
                                                }));
                      }))
        .unwrap();
  };

  // The last argument is true until loading shows that there is no previous copy; the decision is
  // then made again with false.
  const RestoreDecision decision = decideRestore(run->first.kind, std::nullopt, true);
  if (decision.action != RestoreDecision::Action::TryPrevious)
    return use(decision, std::nullopt);
  // Reached only when the first decision asks for it, so a restore that needs no second copy does
  // not read one.
  return store->loadPrevious()
      .then(uiContext(),
            guarded(this,
                    [this, run, use](const std::optional<QByteArray>& previous) -> QFuture<void> {
                      if (!previous)
                        return use(decideRestore(run->first.kind, std::nullopt, false),
                                   std::nullopt);
                      // The node and the key are those of the first attempt; only the sealed
                      // session differs.
                      return attemptRestore(run->node, *previous, run->key)
                          .then(uiContext(), guarded(this,
                                                     [run, use](const Attempt& second) {
                                                       return use(decideRestore(run->first.kind,
                                                                                second.kind, true),
                                                                  second);
                                                     }))
                          .unwrap();
                    }))
      .unwrap();
}

void RootController::_restoreFailed(const QString& errorText) {
  // Logged before it is judged.
  (void)_services->store->logError(errorText, {});
  const root_rules::RestoreFailure judged = root_rules::judgeRestoreFailure(errorText);
  // Nothing is announced here: the callers go on to `_finishRestore` or `_setState`, and the route
  // change sent there covers all three fields.
  _failed = judged.failed;
  _keysBroken = judged.keysBroken;
  _message = judged.message;
}

void RootController::_finishRestore() {
  _loading = false;
  // Sent even when loading had already ended, because a failure recorded just before may have
  // changed the page.
  Q_EMIT routeChanged();
}

QFuture<void> RootController::signOut() {
  // A second call gets a finished future at once and does not wait for the sign-out under way.
  if (_signingOut)
    return doneFuture();
  // While this is set, window reports no longer reach the state, and the destructor clears the
  // store.
  _signingOut = true;
  AppState* state = _state.get();
  // This copy keeps the store alive through the steps below, even if the services go meanwhile.
  const std::shared_ptr<SessionStore> store = _services ? _services->store : nullptr;
  // Push off first, while the session can still unregister; its failure
  // does not stop the sign-out.
  QFuture<void> push = state != nullptr && state->pushOn() ? state->disablePush() : doneFuture();
  // The empty handler turns a failed push removal into a normal end, so the next step runs either
  // way.
  return push.onFailed(uiContext(), [] {})
      .then(uiContext(),
            guarded(this,
                    [this, store]() -> QFuture<void> {
                      // The state stops everything, lets the saves
                      // already queued finish, then clears the files.
                      if (_state)
                        return _state->signOut();
                      // Without a state, as on the failure page, the stored session is cleared
                      // directly; otherwise the next start would try it again.
                      if (!store)
                        return doneFuture();
                      return store->clear().onFailed(uiContext(), [](const std::exception& e) {
                        qWarning().noquote() << "clearing the session files failed:" << e.what();
                      });
                    }))
      .unwrap()
      .then(uiContext(), guarded(this, [this] {
              // The flags are reset before the state goes, so the route change that `_setState`
              // sends already leads to the login.
              _signingOut = false;
              _failed = false;
              _keysBroken = false;
              _setState(nullptr);
            }));
}

QString RootController::takeMessage() {
  // Copied before the reset below empties `_message`. The route change is sent only when there was
  // a message to take.
  const QString taken = message();
  if (_message) {
    _message.reset();
    Q_EMIT routeChanged();
  }
  return taken;
}

QFuture<void> RootController::pendingSave() {
  // A live state flushes its own changes. A signed-out one is not asked to, and then the store's
  // `saving()` is what the caller waits for.
  if (_state && !_state->signedOut())
    return _state->flushPersist();
  if (_services && _services->store)
    return _services->store->saving();
  return doneFuture();
}

void RootController::adopt(std::unique_ptr<AppState> state) {
  _setState(std::move(state));
}

void RootController::_setState(std::unique_ptr<AppState> state) {
  if (_state) {
    // The old state lives on until the event loop deletes it, and its late signals must not count
    // as the new state's.
    disconnect(_state.get(), nullptr, this, nullptr);
    // Views may still hold it until they are rebuilt.
    _state.release()->deleteLater();
  }
  _state = std::move(state);
  if (_state) {
    // `_state` owns the object, so QML's garbage collector must never delete it.
    QQmlEngine::setObjectOwnership(_state.get(), QQmlEngine::CppOwnership);
    // A session that arrives while the app is in the background starts
    // there.
    if (_absence.away)
      _state->setForeground(false);
    // The ban and the missing keys are read from the state, so a change in it can change the view.
    connect(_state.get(), &AppState::changed, this, &RootController::viewChanged);
    connect(_state.get(), &AppState::connectionChanged, this, &RootController::viewChanged);
    connect(_state.get(), &AppState::signOutRequested, this, &RootController::signOutNow);
  }
  // Announced last, when the new state is in place, connected and told whether it is in the
  // background.
  Q_EMIT stateChanged();
  Q_EMIT routeChanged();
  Q_EMIT viewChanged();
}

void RootController::setWindow(QWindow* window) {
  if (_window == window)
    return;
  // The former window's reports must no longer move the absence record.
  if (_window)
    disconnect(_window, nullptr, this, nullptr);
  _window = window;
  if (_window) {
    // From now on the desktop's own reports decide.
    _appState = QGuiApplication::applicationState();
    connect(_window, &QWindow::visibilityChanged, this, &RootController::_lifecycleChanged);
    connect(_window, &QWindow::windowStateChanged, this, &RootController::_lifecycleChanged);
    connect(_window, &QWindow::activeChanged, this, &RootController::_lifecycleChanged);
  }
  Q_EMIT windowChanged();
  // Judged at once, since a window may already be hidden or without focus when it is set and need
  // not report again.
  _lifecycleChanged();
}

void RootController::applicationStateChanged(Qt::ApplicationState appState) {
  _appState = appState;
  _lifecycleChanged();
}

qint64 RootController::_nowMs() const {
  // Falls back to the same system clock that `stateServices` gives to the states.
  return _services && _services->clock ? _services->clock->nowMs() : SystemClock::shared()->nowMs();
}

root_rules::WindowFacts RootController::_windowFacts() const {
  // Without a window, `shown` and `minimised` keep their defaults, but the application's own state
  // below still counts.
  root_rules::WindowFacts facts;
  if (_window) {
    facts.shown = _window->isVisible() && _window->visibility() != QWindow::Hidden;
    // Either report is enough. The flag is tested because a window can be minimised and maximised
    // at once.
    facts.minimised = _window->windowStates().testFlag(Qt::WindowMinimized) ||
                      _window->visibility() == QWindow::Minimized;
  }
  // Platforms that report the app hidden or suspended (X11 does not) say so
  // for every window.
  if (_appState == Qt::ApplicationHidden || _appState == Qt::ApplicationSuspended)
    facts.shown = false;
  // Taken from the application and not from the window, so focus in another window of the app does
  // not count as leaving it.
  facts.active = _appState == Qt::ApplicationActive;
  return facts;
}

void RootController::_lifecycleChanged() {
  const root_rules::Lifecycle next = root_rules::lifecycleFor(_absence, _windowFacts(), _nowMs());
  // Stored before the signals below, so that what they set off, such as a new state, already finds
  // the new record.
  _absence = next.absence;
  // Both ways back give the same signal; only the state, further down, is told a real absence from
  // a short loss of focus.
  if (next.step == root_rules::LifecycleStep::Pause)
    Q_EMIT wentToBackground();
  else if (next.step == root_rules::LifecycleStep::Resume ||
           next.step == root_rules::LifecycleStep::Refocus)
    Q_EMIT cameBack();
  // Signed out, only the absence is followed, so that a session that comes
  // later starts from what the window shows.
  if (!_state || _signingOut || _state->signedOut())
    return;
  switch (next.step) {
    case root_rules::LifecycleStep::None:
      break;
    case root_rules::LifecycleStep::Pause:
      // The state learns of the background first and is then saved. The save is not waited for
      // here; `pendingSave` is for a caller that has to wait.
      _state->setForeground(false);
      (void)_state->persist();
      break;
    case root_rules::LifecycleStep::Resume:
      (void)_state->resumed();
      break;
    case root_rules::LifecycleStep::Refocus:
      // A short loss of focus only turns the foreground mark back on, without the work that
      // `resumed` does.
      _state->setForeground(true);
      break;
  }
}

// ---------------------------------------------------------------------------
// The login screen

LoginController::LoginController(QObject* parent)
    : QObject(parent),
      _running(doneFuture()),
      _checking(doneFuture()),
      _net(std::make_unique<QNetworkAccessManager>()) {}

// Defined here, where QNetworkAccessManager is a complete type, as deleting it through `_net`
// requires.
LoginController::~LoginController() = default;

void LoginController::setRoot(RootController* root) {
  if (_root == root)
    return;
  _root = root;
  // The services' address fills the field only as long as none has been set through
  // `setServerAddress`.
  if (!_addressSet && _root && _root->services()) {
    _serverAddress = _root->services()->loginAddress;
    Q_EMIT fieldsChanged();
  }
  Q_EMIT rootChanged();
  // While QML is still setting properties the check waits for `componentComplete`, when the
  // address is final.
  if (_complete)
    checkServer();
}

void LoginController::setServerAddress(const QString& address) {
  // Marked before the comparison: setting the address that is already there also counts as a
  // choice, and `setRoot` then leaves it alone.
  _addressSet = true;
  if (_serverAddress == address)
    return;
  _serverAddress = address;
  Q_EMIT fieldsChanged();
}

void LoginController::setTestUser(const QString& user) {
  if (_testUser == user)
    return;
  _testUser = user;
  Q_EMIT fieldsChanged();
}

void LoginController::setSettingsShown(bool shown) {
  if (_settingsShown == shown)
    return;
  _settingsShown = shown;
  Q_EMIT changed();
}

void LoginController::componentComplete() {
  _complete = true;
  checkServer();
}

void LoginController::checkServer() {
  if (!_root || !_root->services())
    return;
  // Each check has a number, and an answer counts only if its number is still the latest. If check
  // 1 answers after check 2 has begun, 1 differs from 2 and the answer for the older address is
  // dropped.
  const int run = ++_checkRun;
  _checking = resolveNode(*_net, _serverAddress)
                  .then(uiContext(), [](const QString& node) { return authConfig(node); })
                  .unwrap()
                  .then(uiContext(), guarded(this,
                                             [this, run](const UiAuthConfig& offer) {
                                               if (run != _checkRun)
                                                 return;
                                               _offer = offer;
                                               Q_EMIT changed();
                                             }))
                  .onFailed(uiContext(), guarded(this, [this, run] {
                              // A failed check leaves the browser sign-in on and
                              // hides the test account.
                              if (run != _checkRun || !_offer)
                                return;
                              _offer.reset();
                              Q_EMIT changed();
                            }));
}

void LoginController::signInWithOrvek() {
  if (!_root || !_root->services())
    return;
  // Copied, because the routine runs only after the node lookup. An empty function means the
  // default options.
  const std::function<SignInOptions()> options = _root->services()->signInOptions;
  _run([options](const QString& node) {
    return vel::app::signInWithOrvek(node, options ? options() : defaultSignInOptions());
  });
}

void LoginController::createTestAccount() {
  // Trimmed and put in lower case, so " Alice " registers as "alice". Typing in the field
  // afterwards does not change the name in use.
  const QString handle = _testUser.trimmed().toLower();
  _run([handle](const QString& node) { return MessengerApp::register_(node, handle); });
}

// The shared path of both sign-ins, which differ only in `routine`, the step that turns a node
// into a core. Then come the storage key, the state, its start and the hand-over. Unlike a
// restore, the state is adopted only when its start has finished, so a failed start leaves the
// user on the login with an error.
void LoginController::_run(SignInRoutine routine) {
  // One sign-in runs at a time; a further press is dropped without a message.
  if (_busy || !_root || !_root->services())
    return;
  _busy = true;
  _error.clear();
  Q_EMIT changed();

  // Carries the results from step to step. A state that was never handed over, because its start
  // failed or the root was gone, is deleted later from the event loop.
  struct SignInRun {
    QString address;
    // Filled once the sign-in has succeeded; the step that reads it runs only then.
    std::optional<MessengerAppImpl> core;
    std::unique_ptr<AppState> state;
    ~SignInRun() {
      if (state)
        state.release()->deleteLater();
    }
  };
  auto run = std::make_shared<SignInRun>();
  // The trimmed address is used for the lookup and given to the state, while the field keeps what
  // was typed.
  run->address = _serverAddress.trimmed();
  RootServices* services = _root->services();
  // The steps below use these copies and not `services`, which may be gone by the time they run.
  const std::shared_ptr<SessionStore> store = services->store;
  const AppStateServices stateServices = services->stateServices();

  _running =
      resolveNode(*_net, run->address)
          .then(uiContext(),
                guarded(this, [routine](const QString& node) { return routine(node); }))
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [run, store](const MessengerAppImpl& core) {
                                       run->core = core;
                                       // Asked for only after the sign-in, so a refused sign-in
                                       // never reaches the secure storage.
                                       return store->storageKey();
                                     }))
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [run, store, stateServices](const QByteArray& key) {
                                       run->state = std::make_unique<AppState>(
                                           *run->core, run->address, *store, key, stateServices);
                                       return run->state->start();
                                     }))
          .unwrap()
          .then(uiContext(), guarded(this,
                                     [this, run] {
                                       // If the root is gone the state stays in `run`, whose
                                       // destructor disposes of it.
                                       if (_root)
                                         _root->adopt(std::move(run->state));
                                     }))
          .onFailed(uiContext(), guarded(this,
                                         [this] {
                                           _error = root_rules::cleanError(
                                               failureText(std::current_exception()));
                                         }))
          .then(uiContext(), guarded(this, [this] {
                  // Runs after success and failure alike, with the error already in place, so one
                  // signal announces both.
                  _busy = false;
                  Q_EMIT changed();
                }));
}

}  // namespace vel::app
