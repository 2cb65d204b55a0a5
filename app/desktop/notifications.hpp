// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
//
// A notification may have a target, the conversation it is about:
//   "dm:" + user id                        a direct conversation
//   "c:" + server id + ":" + channel id    a channel
// The target is also what a tap hands back. Within a run, a newer
// notification of a target replaces the older one in place (the service's
// own id of the older one goes out as `replaces_id`), and clearing a target
// closes its notification. Notifications without a target (friend requests,
// calls in voice rooms) are shown as new ones each time and open nothing.
//
// Every call to the service is asynchronous, so a slow or hung service never
// holds up the UI thread. Nothing here fails its caller: when there is no
// service on the bus, `init` reports false, `show` does nothing and returns
// false, and the failure is logged once.
#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusError;
class QDBusMessage;

namespace vel::app {

// A click on a notification: its target, and the reply typed into it, if
// any.
struct NotificationTap {
  QString payload;
  std::optional<QString> reply;

  friend bool operator==(const NotificationTap&, const NotificationTap&) = default;
};

class Notifier : public QObject {
  Q_OBJECT

 public:
  // The name the notifications are shown under.
  static constexpr const char* applicationName = "Veyra";

  // Talks to the notification service on `bus` (the user's session bus in
  // the program; a private bus in tests).
  explicit Notifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                    QObject* parent = nullptr);

  // Asks the service for its capabilities; true once it has answered. Until
  // then nothing is shown. An `init` after a failed one asks again; one
  // while another is under way shares its result.
  QFuture<bool> init();
  [[nodiscard]] bool ready() const { return _ready; }

  // Shows a notification: `title` as plain text, `body` as plain text (it is
  // escaped when the service reads markup in bodies). With a `target`, the
  // notification replaces the target's earlier one and a tap on it emits
  // `tapped`. False when nothing can be shown (no `init` has succeeded).
  bool show(const QString& title, const QString& body, const QString& target = {});
  // Closes the notification of `target`, if one is shown.
  void clear(const QString& target);
  // Closes every notification this notifier has shown.
  void clearAll();

  // The click on a notification that started the program, if one did. A
  // click reaches only the running process that showed the notification
  // (the service sends it to that connection), so here none ever does.
  QFuture<std::optional<NotificationTap>> launchTap();
  // Whether a notification of `target` was sent and its id is not known yet.
  [[nodiscard]] bool awaitingId(const QString& target) const {
    const auto it = _byTarget.constFind(target);
    return it != _byTarget.constEnd() && it->inFlight;
  }

 Q_SIGNALS:
  // The user tapped (activated) the notification of `payload`, its target;
  // `reply` is what the user typed into it (none: notifications are shown
  // without a reply field, so a click carries none).
  void tapped(const QString& payload, const std::optional<QString>& reply);

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  struct Content {
    QString title;
    QString body;
  };
  // The notification of one target. While a Notify call for it is under way
  // its id may not be known yet: a newer `show` waits in `next` and goes out
  // (replacing) once the id is known, and a `clear` closes it then.
  struct Shown {
    uint id = 0;
    bool inFlight = false;
    bool closeWhenKnown = false;
    std::optional<Content> next;
  };

  void send(const QString& target, const Content& content, uint replacesId);
  void closeId(uint id);
  // Calls the service; `done` gets its reply or error (also when there is
  // no bus at all), always later from the event loop.
  void callService(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done);
  void reportFailure(const QString& what, const QDBusError& error);

  QDBusConnection _bus;
  bool _ready = false;
  bool _bodyMarkup = false;
  bool _actions = false;
  std::optional<QFuture<bool>> _initializing;
  bool _failureLogged = false;
  QHash<QString, Shown> _byTarget;
  QHash<uint, QString> _targetOfId;
  QSet<uint> _untargeted;
};

}  // namespace vel::app
