// The event stream's sink: where the event pump posts UI events. The bridge
// provides the implementation (it encodes the event and posts it to the UI's
// port, and closes the stream on the UI side when the sink is dropped);
// tests provide collecting sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/session/ui_event.hpp"

namespace vel::session {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Posts one event; false when the port refused it (closed, or no posting
  // facility), in which case the event is discarded.
  virtual bool post(const UiEvent& event) = 0;
};

// The session's slot for at most one sink, behind a plain lock.
class EventSinkSlot {
 public:
  // Puts a new sink in place; the earlier one is released.
  void replace(std::shared_ptr<EventSink> sink);
  // Posts through the sink in place; false when the slot is empty or the
  // sink refused the event.
  bool emit(const UiEvent& event);
  // Counts the replacements, so that a pump whose event was refused can tell
  // whether a new sink has come since.
  [[nodiscard]] std::uint64_t generation();

 private:
  std::mutex mutex_;
  std::shared_ptr<EventSink> sink_;
  std::uint64_t generation_ = 0;
};

}  // namespace vel::session
