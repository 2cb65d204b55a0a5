#include "app/desktop/notifications.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QMetaObject>
#include <QPromise>
#include <QVariantMap>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>

namespace vel::app {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The action a click on the notification's body invokes.
const QString defaultAction = QStringLiteral("default");

QDBusMessage callOf(const QString& method) {
  return QDBusMessage::createMethodCall(service, path, interface, method);
}

// The body as it goes to a service that reads markup in bodies: "&", "<",
// ">", '"' and "'" written as entities, so other people's text shows as typed.
QString escapeBody(const QString& text) {
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
  return escaped;
}

}  // namespace

Notifier::Notifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), _bus(bus) {
  // Subscribed through the service's name, the signals are taken only from
  // the connection that owns it: another client on the bus cannot fake a tap.
  _bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  _bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
}

void Notifier::callService(const QDBusMessage& call,
                           std::function<void(const QDBusMessage&)> done) {
  if (!_bus.isConnected()) {
    // Without a bus connection a call would never be answered: fail it, as
    // the bus would, after returning to the event loop.
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done),
         reply = call.createErrorReply(QDBusError::Disconnected,
                                       QStringLiteral("not connected to the session bus"))] {
          done(reply);
        },
        Qt::QueuedConnection);
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [done = std::move(done)](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            done(pending->reply());
          });
}

QFuture<bool> Notifier::init() {
  if (_ready)
    return QtFuture::makeReadyFuture(true);
  if (_initializing)
    return *_initializing;
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  _initializing = promise->future();
  callService(callOf(QStringLiteral("GetCapabilities")),
              [this, promise](const QDBusMessage& message) {
                _initializing.reset();
                const QDBusReply<QStringList> reply(message);
                if (!reply.isValid()) {
                  reportFailure(QStringLiteral("is not available"), reply.error());
                } else {
                  const QStringList capabilities = reply.value();
                  _bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
                  _actions = capabilities.contains(QStringLiteral("actions"));
                  _ready = true;
                  _failureLogged = false;
                }
                promise->addResult(_ready);
                promise->finish();
              });
  return *_initializing;
}

bool Notifier::show(const QString& title, const QString& body, const QString& target) {
  if (!_ready)
    return false;
  const Content content{title, body};
  if (target.isEmpty()) {
    send({}, content, 0);
    return true;
  }
  Shown& shown = _byTarget[target];
  shown.closeWhenKnown = false;
  if (shown.inFlight) {
    // The earlier one's id is not known yet; this one replaces it once it is.
    shown.next = content;
    return true;
  }
  send(target, content, shown.id);
  return true;
}

void Notifier::clear(const QString& target) {
  auto it = _byTarget.find(target);
  if (it == _byTarget.end())
    return;
  if (it->inFlight) {
    it->next.reset();
    it->closeWhenKnown = true;
    return;
  }
  const uint id = it->id;
  _byTarget.erase(it);
  if (id != 0) {
    _targetOfId.remove(id);
    closeId(id);
  }
}

void Notifier::clearAll() {
  for (const QString& target : _byTarget.keys())
    clear(target);
  const QSet<uint> untargeted = std::exchange(_untargeted, {});
  for (const uint id : untargeted)
    closeId(id);
}

QFuture<std::optional<NotificationTap>> Notifier::launchTap() {
  return QtFuture::makeReadyFuture(std::optional<NotificationTap>());
}

void Notifier::send(const QString& target, const Content& content, uint replacesId) {
  QStringList actions;
  // Without an action for it, a click on the body reports nothing; only a
  // notification with a target has something to open.
  if (_actions && !target.isEmpty())
    actions << defaultAction << QStringLiteral("Open");
  QDBusMessage call = callOf(QStringLiteral("Notify"));
  call << QString::fromLatin1(applicationName) << replacesId << QString()  // the default icon
       << content.title << (_bodyMarkup ? escapeBody(content.body) : content.body) << actions
       << QVariantMap() << -1;  // the service's own display time
  if (!target.isEmpty())
    _byTarget[target].inFlight = true;

  callService(call, [this, target](const QDBusMessage& message) {
    const QDBusReply<uint> reply(message);
    uint id = 0;
    if (!reply.isValid()) {
      reportFailure(QStringLiteral("did not show a notification"), reply.error());
    } else {
      id = reply.value();
      _failureLogged = false;
    }
    if (target.isEmpty()) {
      if (id != 0)
        _untargeted.insert(id);
      return;
    }
    auto it = _byTarget.find(target);
    if (it == _byTarget.end())
      return;
    it->inFlight = false;
    if (id != 0) {
      if (it->id != 0 && it->id != id)
        _targetOfId.remove(it->id);
      it->id = id;
      _targetOfId.insert(id, target);
    }
    if (it->closeWhenKnown) {
      clear(target);
    } else if (it->next) {
      const Content next = *std::exchange(it->next, std::nullopt);
      send(target, next, it->id);
    } else if (it->id == 0) {
      _byTarget.erase(it);
    }
  });
}

void Notifier::closeId(uint id) {
  QDBusMessage call = callOf(QStringLiteral("CloseNotification"));
  call << id;
  callService(call, [this](const QDBusMessage& message) {
    const QDBusReply<void> reply(message);
    if (!reply.isValid())
      reportFailure(QStringLiteral("did not close a notification"), reply.error());
  });
}

void Notifier::reportFailure(const QString& what, const QDBusError& error) {
  if (_failureLogged)
    return;
  _failureLogged = true;
  qWarning("notifications: the desktop's notification service %s: %s (%s)", qUtf8Printable(what),
           qUtf8Printable(error.message()), qUtf8Printable(error.name()));
}

void Notifier::onActionInvoked(uint id, const QString& actionKey) {
  if (actionKey != defaultAction)
    return;
  const auto it = _targetOfId.constFind(id);
  if (it != _targetOfId.constEnd())
    Q_EMIT tapped(*it, std::nullopt);
}

void Notifier::onNotificationClosed(uint id, uint /*reason*/) {
  _untargeted.remove(id);
  const auto it = _targetOfId.constFind(id);
  if (it == _targetOfId.constEnd())
    return;
  const QString target = *it;
  _targetOfId.erase(it);
  auto shown = _byTarget.find(target);
  if (shown == _byTarget.end() || shown->id != id)
    return;
  // A later notification of the target is a new one, not a replacement.
  if (shown->inFlight)
    shown->id = 0;
  else
    _byTarget.erase(shown);
}

}  // namespace vel::app
