/*
 * Raises busy and hands the same call back, then lowers busy on that call's done signal, provided
 * the flag still exists.
 */
#include "app/ui/components/busy_flag.hpp"

#include <QPointer>

#include "app/state/future.hpp"

namespace vel::app {

PendingCall* BusyFlag::run(PendingCall* call) {
  if (call == nullptr)
    return nullptr;
  _busy = true;
  Q_EMIT busyChanged();
  QPointer<BusyFlag> self(this);
  connect(call, &PendingCall::done, this, [self] {
    if (!self)
      return;
    self->_busy = false;
    Q_EMIT self->busyChanged();
  });
  return call;
}

}  // namespace vel::app
