// The application state's connection upkeep: reconnecting with back-off,
// and catching up on what happened while away.
#include "app/state/app_state.hpp"
#include "app/state/app_state_helpers.hpp"

namespace vel::app {

using namespace state_helpers;

// ------------------------------------------------- connection upkeep

QString AppState::banTextFrom(const QString& failure) {
  // Takes the text from "This account" up to the end of that line: "Refused\nThis account is
  // banned\nBye" gives "This account is banned". Without such a line the whole failure text is
  // used.
  static const QRegularExpression line(QStringLiteral("This account[^\\n]*"));
  const QRegularExpressionMatch match = line.match(failure);
  return match.hasMatch() ? match.captured(0) : failure;
}

// Only one reconnect runs at a time. A call made during it, or while signed out, gets a finished
// future at once, so that result does not mean the connection is up.
QFuture<void> AppState::ensureConnected() {
  if (_reconnecting || _signedOut)
    return doneFuture();
  _reconnecting = true;
  _connected = false;
  Q_EMIT connectionChanged();
  _notify();
  // One promise spans all the attempts, so the future stays open across the pauses between them.
  _reconnectDone = std::make_shared<QPromise<void>>();
  _reconnectDone->start();
  QFuture<void> done = _reconnectDone->future();
  _reconnectAttempt(kReconnectFirstPauseMs);
  return done;
}

void AppState::_reconnectAttempt(int delayMs) {
  _reconnectPauseMs = 0;
  // Dropping the promise after finishing it makes a second call harmless.
  auto finish = [this] {
    if (_reconnectDone) {
      _reconnectDone->finish();
      _reconnectDone.reset();
    }
  };
  // The address is resolved anew for each attempt. The last step takes the future itself, so it
  // handles success and failure alike.
  resolveNode(*_net, _address)
      .then(uiContext(),
            guarded(this, [this](const QString& url) { return core().reconnect(url); }))
      .unwrap()
      .then(uiContext(), guarded(this, [this, delayMs, finish](QFuture<void> attempt) {
              if (_signedOut) {
                finish();
                return;
              }
              try {
                attempt.waitForFinished();
              } catch (...) {
                const QString text = failureText(std::current_exception());
                // A ban ends the retries: no pause is set, the ban text is stored, and the waiting
                // future finishes.
                if (text.contains(QLatin1String("banned"))) {
                  _banText = banTextFrom(text);
                  _reconnecting = false;
                  if (_activity != nullptr)
                    _activity->stop();
                  Q_EMIT connectionChanged();
                  _notify();
                  finish();
                  return;
                }
                // The pause doubles after each failure up to kReconnectMaxPauseMs: for a first
                // pause d the next are 2d and 4d. _reconnectPauseMs holds the current pause and is
                // 0 while an attempt runs.
                _reconnectPauseMs = delayMs;
                _reconnectPause = _services.clock->after(delayMs, [this, delayMs] {
                  _reconnectPause.reset();
                  _reconnectAttempt(std::min(delayMs * 2, kReconnectMaxPauseMs));
                });
                return;
              }
              _connected = true;
              _reconnecting = false;
              Q_EMIT connectionChanged();
              _notify();
              activity().reconnected();
              // The connection is already announced as up; the future from ensureConnected
              // finishes after the catch-up.
              _catchUp().then(uiContext(), guarded(this, finish));
            }));
}

// Open conversations are marked read first, then a live connection just catches up and a lost one
// is rebuilt, which catches up by itself.
QFuture<void> AppState::resumed() {
  _foreground = true;
  _markOpenRead();
  _notify();
  if (core().isConnected())
    return _catchUp();
  return ensureConnected();
}

QFuture<void> AppState::_catchUp() {
  QList<QFuture<void>> loads{refreshServers()};
  if (!_serverTooOld)
    loads << refreshFriends();
  loads << refreshDmStatuses() << syncDms();
  // History and members follow once the lists are in. The ids are read at that moment, so a
  // selection made meanwhile is the one that gets loaded.
  return allOf(loads)
      .then(uiContext(), guarded(this,
                                 [this] {
                                   if (!_channelId)
                                     return doneFuture();
                                   return loadHistory(*_channelId);
                                 }))
      .unwrap()
      .then(uiContext(), guarded(this,
                                 [this] {
                                   if (!_serverId)
                                     return doneFuture();
                                   return loadMembers(*_serverId);
                                 }))
      .unwrap();
}

}  // namespace vel::app
