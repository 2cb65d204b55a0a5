#include "app/services/clock.hpp"

#include <QDateTime>
#include <QTimer>

namespace vel::app {

qint64 SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

namespace {

// A timer whose handle may be dropped from inside its own timeout: it is
// stopped at once and deleted by the event loop.
std::shared_ptr<QTimer> makeTimer() {
  return {new QTimer, [](QTimer* timer) {
            timer->stop();
            timer->deleteLater();
          }};
}

}  // namespace

std::shared_ptr<void> SystemClock::every(int intervalMs, std::function<void()> tick) {
  auto timer = makeTimer();
  timer->setInterval(intervalMs);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
  timer->start();
  return timer;
}

std::shared_ptr<void> Clock::after(int delayMs, std::function<void()> fire) {
  // The periodic timer lives as long as the handle; the flag keeps the call
  // to the first tick.
  auto fired = std::make_shared<bool>(false);
  return every(delayMs, [fired, fire = std::move(fire)] {
    if (*fired)
      return;
    *fired = true;
    fire();
  });
}

std::shared_ptr<void> SystemClock::after(int delayMs, std::function<void()> fire) {
  auto timer = makeTimer();
  timer->setSingleShot(true);
  timer->setInterval(delayMs);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
  timer->start();
  return timer;
}

std::shared_ptr<Clock> SystemClock::shared() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace vel::app
