// The app's time source and periodic timers behind one small interface, so
// that time rules run on the wall clock in the program and on a clock that
// tests move by hand.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace vel::app {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch.
  [[nodiscard]] virtual qint64 nowMs() const = 0;

  // Calls `tick` every `intervalMs` milliseconds, on the UI thread, for as
  // long as the returned handle lives.
  [[nodiscard]] virtual std::shared_ptr<void> every(int intervalMs, std::function<void()> tick) = 0;

  // Calls `fire` once, `delayMs` milliseconds from now, on the UI thread,
  // unless the returned handle has gone by then. The default rides on
  // `every` and fires on its first tick only.
  [[nodiscard]] virtual std::shared_ptr<void> after(int delayMs, std::function<void()> fire);
};

// The wall clock with Qt's timers.
class SystemClock : public Clock {
 public:
  [[nodiscard]] qint64 nowMs() const override;
  [[nodiscard]] std::shared_ptr<void> every(int intervalMs, std::function<void()> tick) override;
  [[nodiscard]] std::shared_ptr<void> after(int delayMs, std::function<void()> fire) override;

  // One shared instance for the program.
  static std::shared_ptr<Clock> shared();
};

}  // namespace vel::app
