// A post function for tests: collects the replies posted to each port and
// waits (bounded) for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "core/bridge/velcore.h"
#include "tests/core/bridge/bytes.hpp"

namespace vel::bridge::testing {

class PostBox {
 public:
  static PostBox& instance() {
    static PostBox box;
    return box;
  }

  // The post function to store.
  static bool post(std::int64_t port, VelMessage* message) {
    auto& box = instance();
    ByteVec bytes;
    if (message->length > 0)
      bytes.assign(message->data, message->data + message->length);
    {
      const std::lock_guard lock(box.mutex_);
      ++box.calls_;
      if (!box.accept_)
        return false;
      box.replies_[port].push_back(std::move(bytes));
    }
    box.ready_.notify_all();
    // Accepted: the storage is ours to release.
    if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES)
      message->release(nullptr, message->peer);
    return true;
  }

  // The next reply posted to the port; none when none came in time.
  std::optional<ByteVec> next(std::int64_t port,
                              std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !replies_[port].empty(); }))
      return std::nullopt;
    ByteVec out = std::move(replies_[port].front());
    replies_[port].pop_front();
    return out;
  }

  void set_accept(bool accept) {
    const std::lock_guard lock(mutex_);
    accept_ = accept;
  }
  std::size_t calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::int64_t, std::deque<ByteVec>> replies_;
  bool accept_ = true;
  std::size_t calls_ = 0;
};

}  // namespace vel::bridge::testing
