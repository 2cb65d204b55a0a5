/*
 * Forwards the call manager's requests to the core reached through the application state, and
 * answers its questions from that state at the moment of asking, so nothing is cached here. The
 * core's futures are returned as they come, which leaves their failures for the call manager to
 * handle.
 */
#include "app/calls/app_call_host.hpp"

#include <algorithm>

#include "app/desktop/notifications.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

qint64 AppStateCallHost::myId() const {
  return _state.myId();
}

QFuture<void> AppStateCallHost::sendCallSignal(qint64 to, std::optional<qint64> room,
                                               const QString& body) {
  return _state.core().sendCallSignal(to, room, body);
}

QFuture<void> AppStateCallHost::voiceJoin(qint64 channel, bool muted, bool video) {
  return _state.core().voiceJoin(channel, muted, video);
}

QFuture<void> AppStateCallHost::voiceLeave() {
  return _state.core().voiceLeave();
}

QFuture<QList<UiIceServer>> AppStateCallHost::iceServers() {
  return _state.core().iceServers();
}

QString AppStateCallHost::handleOf(qint64 user) const {
  return _state.handleOf(user, std::optional<qint64>());
}

bool AppStateCallHost::isBlocked(qint64 user) const {
  return _state.blocked().contains(user);
}

std::optional<QString> AppStateCallHost::groupNameOf(qint64 channel) const {
  for (const UiServer& server : _state.servers()) {
    // Only servers marked as a group count. A channel of any other server yields nullopt, and the
    // call manager then shows no ring for that room.
    if (server.group && std::any_of(server.channels.begin(), server.channels.end(),
                                    [channel](const UiChannel& c) { return c.id == channel; }))
      return server.name;
  }
  return std::nullopt;
}

bool AppStateCallHost::foreground() const {
  return _state.foreground();
}

void AppStateCallHost::notify(const QString& title, const QString& body, const QString& target) {
  if (_notifier != nullptr)
    _notifier->show(title, body, target);
  Q_EMIT _state.notified(title, body, target);
}

}  // namespace vel::app
