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

  // All the bytes the core allocated for the call, which bound every read;
  // the UI wrote the first `length()` of them. Throws CallPanic when there
  // is no buffer behind a capacity.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const;
  // The number of bytes the UI says it wrote: where the arguments must end.
  [[nodiscard]] std::int32_t length() const { return length_; }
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
// Every refused call gives back the reference that the UI added for its
// handle, also when it is refused before its arguments are read. Throws only
// the forced unwinding of the calling thread, when the post function ends it.
VEL_LETS_FORCED_UNWIND_THROUGH void dispatch_primary(std::int32_t function, ReplyPort port,
                                                     ArgumentBuffer& arguments);

// A synchronous call: runs on the calling thread and returns its reply (a
// panic reply for a malformed call or a number that is not synchronous; the
// handle's reference comes back as for an asynchronous call).
VEL_LETS_FORCED_UNWIND_THROUGH BridgeWriter dispatch_sync(std::int32_t function,
                                                          ArgumentBuffer& arguments);

}  // namespace vel::bridge
