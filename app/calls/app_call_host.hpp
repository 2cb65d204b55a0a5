// The call manager's view of a signed-in session: the core's call-signal
// and voice-room calls, names, blocks and groups from the application
// state, and its desktop notifications.
#pragma once

#include "app/calls/call_manager.hpp"

namespace vel::app {

class AppState;
class Notifier;

class AppStateCallHost final : public CallHost {
 public:
  // `notifier` may be none: the decision is still reported through the
  // state's `notified`.
  AppStateCallHost(AppState& state, Notifier* notifier) : _state(state), _notifier(notifier) {}

  [[nodiscard]] qint64 myId() const override;
  QFuture<void> sendCallSignal(qint64 to, std::optional<qint64> room, const QString& body) override;
  QFuture<void> voiceJoin(qint64 channel, bool muted, bool video) override;
  QFuture<void> voiceLeave() override;
  QFuture<QList<UiIceServer>> iceServers() override;
  [[nodiscard]] QString handleOf(qint64 user) const override;
  [[nodiscard]] bool isBlocked(qint64 user) const override;
  [[nodiscard]] std::optional<QString> groupNameOf(qint64 channel) const override;
  [[nodiscard]] bool foreground() const override;
  void notify(const QString& title, const QString& body, const QString& target) override;

 private:
  AppState& _state;
  Notifier* _notifier;
};

}  // namespace vel::app
