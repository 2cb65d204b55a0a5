// Activity reporting: every 15 seconds the core is asked which game or media
// app runs on this computer; what the user's sharing preferences allow is
// told to the server when it starts, changes or ends, and again when the
// server's copy may have gone stale. The activities of other users are kept
// here too, for the screens that show them.
#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include "app/bindings/api.hpp"
#include "app/services/clock.hpp"

namespace vel::app {

class Settings;

// What activity reporting asks of the core.
class ActivityCore {
 public:
  virtual ~ActivityCore() = default;

  virtual QFuture<UiDetectedAll> detectActivity(const QList<UiCustomGame>& custom,
                                                const QStringList& hidden) = 0;
  virtual QFuture<void> setActivity(const std::optional<UiActivity>& activity) = 0;
  virtual QFuture<QList<UiUserActivity>> activities(const QList<qint64>& users) = 0;
  [[nodiscard]] virtual qint64 userId() const = 0;
};

// The core of one signed-in session, through the bindings.
class SessionActivityCore : public ActivityCore {
 public:
  explicit SessionActivityCore(MessengerAppImpl app) : app_(std::move(app)) {}

  QFuture<UiDetectedAll> detectActivity(const QList<UiCustomGame>& custom,
                                        const QStringList& hidden) override;
  QFuture<void> setActivity(const std::optional<UiActivity>& activity) override;
  QFuture<QList<UiUserActivity>> activities(const QList<qint64>& users) override;
  [[nodiscard]] qint64 userId() const override;

 private:
  MessengerAppImpl app_;
};

// What the reporter reads of the state it belongs to, and how it tells that
// state's listeners about a change.
struct ActivityHost {
  std::function<bool()> serverTooOld;
  std::function<bool()> connected;
  std::function<void()> notify;
};

class ActivityManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckIntervalMs = 15'000;
  static constexpr qint64 kResendAfterMs = 180'000;

  ActivityManager(std::shared_ptr<ActivityCore> core, Settings& settings, ActivityHost host,
                  std::shared_ptr<Clock> clock = SystemClock::shared(), QObject* parent = nullptr);

  // Periodic checks: one now, then every 15 seconds; `stop` ends them (a
  // check already running finishes).
  void start();
  void stop();
  [[nodiscard]] bool running() const { return _timer != nullptr; }

  // One detection and report; with `resend` the unchanged activity is sent
  // again. Completes when the detection has been handled (not the send).
  QFuture<void> check(bool resend = false);
  // The live connection is back: the server hears the current activity.
  void reconnected();
  // Fetches the activities of these users (others than me).
  QFuture<void> load(const QList<qint64>& users);
  // The server's event: a user's activity began, changed or ended.
  void changed(qint64 user, const std::optional<UiActivity>& activity);
  // My own shared activity for my id, else what the server told of the user.
  [[nodiscard]] std::optional<UiActivity> of(qint64 user) const;

  [[nodiscard]] const std::optional<UiActivity>& current() const { return _current; }
  [[nodiscard]] const std::optional<UiDetectedAll>& detected() const { return _detected; }
  [[nodiscard]] qint64 lastSent() const { return _lastSent; }

  // The sharing preferences, read when used.
  [[nodiscard]] bool shareGames() const;
  [[nodiscard]] bool shareMusic() const;
  [[nodiscard]] bool shareVideos() const;
  [[nodiscard]] QStringList hidden() const;
  [[nodiscard]] QList<UiCustomGame> customGames() const;

 private:
  void _handleDetection(const UiDetectedAll& found, bool resend);
  void _send(const std::optional<UiActivity>& activity);
  void _notify();

  std::shared_ptr<ActivityCore> _core;
  Settings& _settings;
  ActivityHost _host;
  std::shared_ptr<Clock> _clock;
  QHash<qint64, UiActivity> _others;
  std::optional<UiActivity> _current;
  std::optional<UiDetectedAll> _detected;
  std::shared_ptr<void> _timer;
  qint64 _lastSent;
};

// How an activity is shown: "Playing …", "Listening to … by …", "Watching …".
QString activityText(const UiActivity& activity);
// How long it has been going on: "" under a minute, "for 12m", "for 2h 5m".
QString activityElapsed(const UiActivity& activity, qint64 nowMs);
QString activityElapsed(const UiActivity& activity);

}  // namespace vel::app
