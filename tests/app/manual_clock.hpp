// A clock that tests move by hand: `advance` moves the time forward and runs
// the periodic timers that fall due on the way, in time order.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/clock.hpp"

namespace vel::app::testing {

class ManualClock : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000) : now_(startMs) {}

  [[nodiscard]] qint64 nowMs() const override { return now_; }

  [[nodiscard]] std::shared_ptr<void> every(int intervalMs, std::function<void()> tick) override {
    auto timer = std::make_shared<Timer>(Timer{intervalMs, now_ + intervalMs, std::move(tick)});
    timers_.push_back(timer);
    return timer;
  }

  // Sets the time without running the timers on the way; they next fall
  // due one interval after it.
  void setNow(qint64 ms) {
    now_ = ms;
    for (const auto& weak : timers_) {
      if (auto t = weak.lock())
        t->next = now_ + t->interval;
    }
  }

  void advance(qint64 ms) {
    const qint64 end = now_ + ms;
    for (;;) {
      std::shared_ptr<Timer> due;
      for (const auto& weak : timers_) {
        if (auto t = weak.lock(); t && t->next <= end && (!due || t->next < due->next))
          due = t;
      }
      if (!due)
        break;
      now_ = due->next;
      due->next += due->interval;
      due->tick();
    }
    now_ = end;
    std::erase_if(timers_, [](const auto& weak) { return weak.expired(); });
  }

  // Live periodic timers.
  [[nodiscard]] int timers() const {
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& w) { return !w.expired(); }));
  }

 private:
  struct Timer {
    int interval;
    qint64 next;
    std::function<void()> tick;
  };

  qint64 now_;
  std::vector<std::weak_ptr<Timer>> timers_;
};

}  // namespace vel::app::testing
