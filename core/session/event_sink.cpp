#include "core/session/event_sink.hpp"

#include <utility>

namespace vel::session {

void EventSinkSlot::replace(std::shared_ptr<EventSink> sink) {
  std::shared_ptr<EventSink> old;
  {
    const std::lock_guard lock(mutex_);
    old = std::exchange(sink_, std::move(sink));
    ++generation_;
  }
  // The earlier sink is released outside the lock: dropping it may post the
  // stream-closed message.
}

bool EventSinkSlot::emit(const UiEvent& event) {
  const std::lock_guard lock(mutex_);
  if (!sink_)
    return false;
  return sink_->post(event);
}

std::uint64_t EventSinkSlot::generation() {
  const std::lock_guard lock(mutex_);
  return generation_;
}

}  // namespace vel::session
