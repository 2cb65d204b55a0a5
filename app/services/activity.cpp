/*
 * Finds out what the user is playing, hearing or watching, reports it to the server, and keeps
 * what other users report. A timer drives check, whose detection result goes to _handleDetection;
 * that applies the sharing settings, updates _current and hands changes to _send. Other users'
 * activities arrive through load, which asks for them, and changed, which takes single updates;
 * both fill _others, and of reads from either store. Work that finishes later holds a QPointer to
 * the manager, so a result arriving after its destruction is ignored. The functions at the end
 * turn an activity into display text.
 */
#include "app/services/activity.hpp"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <type_traits>
#include <utility>

#include "app/services/settings.hpp"

namespace vel::app {

namespace {

// Runs `use` with the value of a finished future; a failed or cancelled
// future is dropped (activity failures are silent: the next tick retries).
template <class T, class Use>
void withResult(QFuture<T>& done, Use&& use) {
  try {
    // The future has already finished, so this does not block; it is here to rethrow a stored
    // exception, which the catch then drops.
    done.waitForFinished();
  } catch (...) {
    return;
  }
  // A void future has no results to count, so cancellation is tested directly; for other types, a
  // missing result covers it.
  if constexpr (std::is_void_v<T>) {
    if (!done.isCanceled())
      use();
  } else {
    if (done.resultCount() > 0)
      use(done.result());
  }
}

bool sameActivity(const UiActivity& a, const UiDetected& b) {
  // Another app reporting the same thing is no change.
  return a.kind == b.kind && a.name == b.name && a.detail == b.detail;
}

}  // namespace

// ------------------------------------------------------------- the core

QFuture<UiDetectedAll> SessionActivityCore::detectActivity(const QList<UiCustomGame>& custom,
                                                           const QStringList& hidden) {
  // The full qualification picks the free function. A plain detectActivity would find this method
  // first and call itself without end.
  return ::vel::app::detectActivity(custom, hidden);
}

QFuture<void> SessionActivityCore::setActivity(const std::optional<UiActivity>& activity) {
  return app_.setActivity(activity);
}

QFuture<QList<UiUserActivity>> SessionActivityCore::activities(const QList<qint64>& users) {
  return app_.activities(users);
}

qint64 SessionActivityCore::userId() const {
  return app_.userId();
}

// ------------------------------------------------------------ reporting

ActivityManager::ActivityManager(std::shared_ptr<ActivityCore> core, Settings& settings,
                                 ActivityHost host, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      _core(std::move(core)),
      _settings(settings),
      _host(std::move(host)),
      _clock(std::move(clock)),
      // Long ago: the first check that finds an activity sends it.
      _lastSent(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch()) {}

bool ActivityManager::shareGames() const {
  return _settings.actGames();
}
bool ActivityManager::shareMusic() const {
  return _settings.actMusic();
}
bool ActivityManager::shareVideos() const {
  return _settings.actVideos();
}
QStringList ActivityManager::hidden() const {
  return _settings.actHidden();
}
QList<UiCustomGame> ActivityManager::customGames() const {
  return _settings.actCustom();
}

void ActivityManager::start() {
  // Dropping the old timer first keeps a second start from leaving two running. The check after it
  // saves waiting a whole interval for the first report.
  _timer.reset();
  QPointer<ActivityManager> self(this);
  _timer = _clock->every(kCheckIntervalMs, [self] {
    if (self)
      (void)self->check();
  });
  (void)check();
}

// Ends only the periodic checks: a detection already under way still finishes and may still be
// sent.
void ActivityManager::stop() {
  _timer.reset();
}

QFuture<void> ActivityManager::check(bool resend) {
  if (_host.serverTooOld && _host.serverTooOld())
    return QtFuture::makeReadyFuture();
  QFuture<UiDetectedAll> detection;
  try {
    detection = _core->detectActivity(customGames(), hidden());
  } catch (...) {
    return QtFuture::makeReadyFuture();
  }
  QPointer<ActivityManager> self(this);
  // Taking the future rather than its value lets this run after a failed detection too, so the
  // error is dropped here and does not reach whoever holds the returned future.
  return detection.then([self, resend](QFuture<UiDetectedAll> done) {
    withResult(done, [&](const UiDetectedAll& found) {
      if (self)
        self->_handleDetection(found, resend);
    });
  });
}

void ActivityManager::_handleDetection(const UiDetectedAll& found, bool resend) {
  _detected = found;
  std::optional<UiDetected> candidate;
  // A shared game wins over media. With game sharing off, a running game does not block media: the
  // media is then considered under its own setting, where every kind but "watching" counts as
  // music.
  if (found.game && shareGames()) {
    candidate = found.game;
  } else if (found.media) {
    const bool share =
        found.media->kind == QLatin1String("watching") ? shareVideos() : shareMusic();
    if (share)
      candidate = found.media;
  }

  // Nothing to share. The clearing is sent only on the change from something to nothing; later
  // empty checks return early.
  if (!candidate) {
    if (!_current)
      return;
    _current.reset();
    _notify();
    _send(std::nullopt);
    return;
  }
  if (!_current || !sameActivity(*_current, *candidate)) {
    // The start time is set only here, so a changed name or detail, such as the next track,
    // restarts the elapsed time, while the same activity seen again keeps it.
    _current = UiActivity{candidate->kind, candidate->name, candidate->detail, candidate->app,
                          _clock->nowMs()};
    _notify();
    _send(_current);
    return;
  }
  // An unchanged activity is repeated only on request or once the last successful send is old
  // enough. A failed send does not move _lastSent, so it does not put off the next repeat.
  if (resend || _clock->nowMs() - _lastSent > kResendAfterMs)
    _send(_current);
}

void ActivityManager::_send(const std::optional<UiActivity>& activity) {
  // While offline the report is dropped, not queued; reconnected sends the current activity
  // afterwards. A host without a connected callback counts as offline.
  if (!_host.connected || !_host.connected())
    return;
  QFuture<void> sent;
  try {
    sent = _core->setActivity(activity);
  } catch (...) {
    return;
  }
  QPointer<ActivityManager> self(this);
  (void)sent.then([self](QFuture<void> done) {
    withResult(done, [&] {
      if (self)
        self->_lastSent = self->_clock->nowMs();
    });
  });
}

void ActivityManager::reconnected() {
  if (_current)
    _send(_current);
}

QFuture<void> ActivityManager::load(const QList<qint64>& users) {
  if (_host.serverTooOld && _host.serverTooOld())
    return QtFuture::makeReadyFuture();
  QList<qint64> asked;
  QFuture<QList<UiUserActivity>> reply;
  try {
    const qint64 me = _core->userId();
    // Leaves out the user themselves and repeats, keeping the order: for user 7, the list 7, 3, 3,
    // 5 asks for 3 and 5.
    QSet<qint64> seen;
    for (const qint64 user : users) {
      if (user != me && !seen.contains(user)) {
        seen.insert(user);
        asked << user;
      }
    }
    if (asked.isEmpty())
      return QtFuture::makeReadyFuture();
    reply = _core->activities(asked);
  } catch (...) {
    return QtFuture::makeReadyFuture();
  }
  QPointer<ActivityManager> self(this);
  return reply.then([self, asked](QFuture<QList<UiUserActivity>> done) {
    withResult(done, [&](const QList<UiUserActivity>& found) {
      if (!self)
        return;
      // Asked users without an activity lose a stale one.
      for (const qint64 user : asked)
        self->_others.remove(user);
      // Inserted after the removal above, so the reply replaces the entries of the asked users and
      // leaves everyone else's alone. A failed request changes nothing.
      for (const UiUserActivity& entry : found)
        self->_others.insert(entry.user, entry.activity);
      self->_notify();
    });
  });
}

// Unlike load, this does not call the host's notify; the caller has to refresh what is on screen.
void ActivityManager::changed(qint64 user, const std::optional<UiActivity>& activity) {
  if (activity)
    _others.insert(user, *activity);
  else
    _others.remove(user);
}

std::optional<UiActivity> ActivityManager::of(qint64 user) const {
  // The user's own activity comes from _current, not from the server's reports. If the user id
  // cannot be had, the lookup goes on among the others.
  try {
    if (user == _core->userId())
      return _current;
  } catch (...) {
  }
  const auto it = _others.constFind(user);
  if (it == _others.constEnd())
    return std::nullopt;
  return *it;
}

void ActivityManager::_notify() {
  if (_host.notify)
    _host.notify();
}

// ---------------------------------------------------------------- texts

QString activityText(const UiActivity& activity) {
  if (activity.kind == QLatin1String("listening")) {
    QString text = QStringLiteral("Listening to ") + activity.name;
    if (!activity.detail.isEmpty())
      text += QStringLiteral(" by ") + activity.detail;
    return text;
  }
  if (activity.kind == QLatin1String("watching"))
    return QStringLiteral("Watching ") + activity.name;
  // Any kind other than the two above reads as playing, including one this code does not know.
  return QStringLiteral("Playing ") + activity.name;
}

QString activityElapsed(const UiActivity& activity, qint64 nowMs) {
  // Whole minutes, rounded down: 59,999 ms gives no text, 60,000 ms "for 1m" and 125 minutes "for
  // 2h 5m". A start time ahead of nowMs also gives no text.
  const qint64 minutes = (nowMs - activity.sinceMs) / 60'000;
  if (minutes < 1)
    return {};
  if (minutes < 60)
    return QStringLiteral("for %1m").arg(minutes);
  return QStringLiteral("for %1h %2m").arg(minutes / 60).arg(minutes % 60);
}

QString activityElapsed(const UiActivity& activity) {
  return activityElapsed(activity, QDateTime::currentMSecsSinceEpoch());
}

}  // namespace vel::app
