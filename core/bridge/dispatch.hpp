// The two dispatchers and the argument buffers they take over. The exports
// (exports.cpp) wrap these; tests call them directly.
#pragma once

#include <cstdint>
#include <span>

#include "core/bridge/codec.hpp"
#include "core/bridge/reply.hpp"

namespace vel::bridge {

// One call's argument bytes, in a buffer that the core allocated and that
// belongs to the core from the dispatcher call on. Freed exactly once, at
// the latest when this owner goes.
class ArgumentBuffer {
 public:
  ArgumentBuffer(std::uint8_t* data, std::int32_t capacity, std::int32_t length)
      : data_(data), capacity_(static_cast<std::uint32_t>(capacity)), length_(length) {}
  ~ArgumentBuffer() { free_now(); }
  ArgumentBuffer(const ArgumentBuffer&) = delete;
  ArgumentBuffer& operator=(const ArgumentBuffer&) = delete;

  // The bytes the UI wrote. Throws CallPanic when the declared length is
  // negative or above the capacity: reads never go past the length.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const;
  void free_now();

 private:
  std::uint8_t* data_;
  std::uint32_t capacity_;
  std::int32_t length_;
};

// Storage for argument buffers: allocate (zeroed), resize, free. Length 0
// gives a placeholder that is not null and is never freed.
std::uint8_t* allocate_buffer(std::int32_t length);
std::uint8_t* resize_buffer(std::uint8_t* data, std::int32_t old_length, std::int32_t new_length);
void free_buffer(std::uint8_t* data);

// An asynchronous call: decodes on the calling thread and queues the call,
// whose one reply is posted to the port later; a malformed call (or a
// number that is not asynchronous) gets its panic reply posted at once.
void dispatch_primary(std::int32_t function, ReplyPort port, ArgumentBuffer& arguments) noexcept;

// A synchronous call: runs on the calling thread and returns its reply (a
// panic reply for a malformed call or a number that is not synchronous).
BridgeWriter dispatch_sync(std::int32_t function, ArgumentBuffer& arguments);

}  // namespace vel::bridge
