/*
 * Gives the wall-clock time in milliseconds, and repeating timers that tick only while the caller
 * keeps the returned handle.
 */
#include "app/clock.hpp"

#include <QDateTime>
#include <QTimer>

namespace vel::app {

qint64 SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

std::shared_ptr<void> SystemClock::every(int intervalMs, std::function<void()> tick) {
  auto timer = std::make_shared<QTimer>();
  timer->setInterval(intervalMs);
  // The timer is its own context object, so the connection goes with it.
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
  timer->start();
  return timer;
}

std::shared_ptr<Clock> SystemClock::shared() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace vel::app
