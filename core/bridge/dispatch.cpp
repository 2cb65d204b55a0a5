#include "core/bridge/dispatch.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/bridge/dispatch_calls.hpp"
#include "core/detect/detect.hpp"

namespace vel::bridge {

// ------------------------------------------------------------ buffers

namespace {

// The address handed out for an empty buffer.
alignas(16) std::uint8_t g_empty_buffer[16];

}  // namespace

std::uint8_t* allocate_buffer(std::int32_t length) {
  if (length < 0)
    return nullptr;
  if (length == 0)
    return g_empty_buffer;
  return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length), 1));
}

std::uint8_t* resize_buffer(std::uint8_t* data, std::int32_t old_length, std::int32_t new_length) {
  if (new_length < 0)
    return nullptr;
  if (data == nullptr || data == g_empty_buffer || old_length <= 0) {
    // Nothing to keep.
    free_buffer(data);
    return allocate_buffer(new_length);
  }
  if (new_length == 0) {
    free_buffer(data);
    return g_empty_buffer;
  }
  auto* grown =
      static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(new_length)));
  if (grown == nullptr)
    return nullptr;
  if (new_length > old_length)
    std::memset(grown + old_length, 0, static_cast<std::size_t>(new_length - old_length));
  return grown;
}

void free_buffer(std::uint8_t* data) {
  if (data != nullptr && data != g_empty_buffer)
    std::free(data);
}

std::span<const std::uint8_t> ArgumentBuffer::bytes() const {
  if (capacity_ > 0 && data_ == nullptr)
    throw CallPanic("argument decoding failed: no buffer behind a capacity of " +
                    std::to_string(capacity_) + " bytes");
  return {data_, static_cast<std::size_t>(capacity_)};
}

void ArgumentBuffer::free_now() {
  free_buffer(std::exchange(data_, nullptr));
  capacity_ = 0;
  length_ = 0;
}

// ------------------------------------------------------------ handles

AppPool& app_pool() {
  static AppPool* const pool = new AppPool();  // never dropped
  return *pool;
}

AppHandle decode_app_handle(std::uint64_t id) {
  auto app = app_pool().find(id);
  if (!app)
    throw CallPanic("unknown object handle " + std::to_string(id));
  return AppHandle(id, std::move(*app));
}

Task<vel::Result<Done>> start_events(AppPtr app, std::shared_ptr<session::EventSink> sink) {
  co_await app->events(std::move(sink));
  co_return Done{};
}

namespace {

Task<detect::UiDetectedAll> run_detection(std::vector<detect::UiCustomGame> custom,
                                          std::vector<std::string> hidden) {
  co_return detect::detect_activity(custom, hidden);
}

}  // namespace

Task<vel::Result<detect::UiDetectedAll>> detect_activity_body(
    std::vector<detect::UiCustomGame> custom, std::vector<std::string> hidden) {
  detect::UiDetectedAll found;
  try {
    auto scanned = co_await asio::co_spawn(bridge_handler().blocking_pool.get_executor(),
                                           run_detection(std::move(custom), std::move(hidden)),
                                           asio::use_awaitable);
    found = std::move(scanned);
  } catch (...) {
    warn("velcore: activity detection failed; answering no activity");
  }
  co_return found;
}

namespace dispatch_detail {

void finish_arguments(const BridgeReader& reader, std::int32_t declared) {
  const auto position = static_cast<std::int64_t>(reader.position());
  if (declared != position)
    throw CallPanic(
        "argument decoding failed: assertion `left == right` failed (declared length == "
        "position)\n  left: " +
        std::to_string(declared) + "\n right: " + std::to_string(position));
}

void post_encoded(ReplyPort port, Encoded encoded) {
  const bool delivered = deliver_reply(port, std::move(encoded.reply));
  if (!delivered && encoded.new_handle)
    app_pool().release(*encoded.new_handle);
}

void post_call_reply(ReplyPort port, std::exception_ptr panic, Encoded encoded) {
  if (panic)
    deliver_panic(port, panic);
  else
    post_encoded(port, std::move(encoded));
}

}  // namespace dispatch_detail

namespace {

using dispatch_detail::AsyncEntry;
using dispatch_detail::SyncEntry;

// Every function's executors, entered by the file of its area.
const dispatch_detail::EntryTables& entry_tables() {
  static const dispatch_detail::EntryTables tables = [] {
    dispatch_detail::EntryTables all;
    dispatch_detail::fill_messages(all);
    dispatch_detail::fill_community(all);
    dispatch_detail::fill_social(all);
    dispatch_detail::fill_moderation(all);
    dispatch_detail::fill_rest(all);
    return all;
  }();
  return tables;
}

const FunctionInfo& known_function(std::int32_t number) {
  const FunctionInfo* info = find_function(number);
  if (info == nullptr)
    throw CallPanic("unknown function " + std::to_string(number));
  return *info;
}

// A call refused before its arguments were read still gives back the
// reference that the UI added for its handle: for a function that takes the
// handle, its id is the buffer's first 8 bytes. An id the pool does not hold
// had no reference added, and a number outside the table has no layout to
// say whether a handle was written, so nothing is given back for either.
void give_back_unread_handle(const FunctionInfo& info, const ArgumentBuffer& arguments) noexcept {
  if (!info.takes_handle)
    return;
  try {
    BridgeReader reader(arguments.bytes());
    if (reader.remaining() >= sizeof(std::uint64_t))
      app_pool().release(reader.read_u64());
  } catch (...) {
    // No buffer to read the id from: nothing was handed over.
  }
}

}  // namespace

// ---------------------------------------------------------- dispatchers

VEL_LETS_FORCED_UNWIND_THROUGH void dispatch_primary(std::int32_t function, ReplyPort port,
                                                     ArgumentBuffer& arguments) {
  std::exception_ptr panic;
  try {
    const FunctionInfo& info = known_function(function);
    const AsyncEntry entry = entry_tables().async[static_cast<std::size_t>(function)];
    if (entry == nullptr) {
      give_back_unread_handle(info, arguments);
      throw CallPanic("function " + std::to_string(function) + " (" + std::string(info.name) +
                      ") is synchronous: it has no reply port");
    }
    entry(port, arguments);
    return;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    panic = std::current_exception();
  }
  // What the call held is already given back; the buffer goes before the
  // reply, so the UI never sees the panic while the core still holds it. The
  // reply is posted outside the handler: a post function that ends the
  // thread must not unwind it while another exception is being handled.
  arguments.free_now();
  deliver_panic(port, panic);
}

VEL_LETS_FORCED_UNWIND_THROUGH BridgeWriter dispatch_sync(std::int32_t function,
                                                          ArgumentBuffer& arguments) {
  try {
    const FunctionInfo& info = known_function(function);
    const SyncEntry entry = entry_tables().sync[static_cast<std::size_t>(function)];
    if (entry == nullptr) {
      give_back_unread_handle(info, arguments);
      throw CallPanic("function " + std::to_string(function) + " (" + std::string(info.name) +
                      ") is asynchronous: call it with a reply port");
    }
    return entry(arguments);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    arguments.free_now();
    return encode_panic_reply(std::current_exception());
  }
}

}  // namespace vel::bridge
