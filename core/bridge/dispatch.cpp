#include "core/bridge/dispatch.hpp"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "core/bridge/bodies.hpp"
#include "core/bridge/event_sink.hpp"
#include "core/bridge/handle_pool.hpp"
#include "core/bridge/layout.hpp"
#include "core/bridge/runtime.hpp"
#include "core/bridge/table.hpp"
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

namespace {

// ----------------------------------------------------- argument decoding

// The C++ value a call holds for one argument.
template <class Tag>
struct Arg {
  using type = typename layout::Wire<Tag>::cpp;
  static type read(BridgeReader& r) { return layout::decode<Tag>(r); }
};
template <>
struct Arg<layout::App> {
  using type = AppHandle;
  static AppHandle read(BridgeReader& r) { return decode_app_handle(r.read_u64()); }
};
template <>
struct Arg<layout::Sink> {
  using type = std::shared_ptr<session::EventSink>;
  static type read(BridgeReader& r) {
    return std::make_shared<BridgeEventSink>(parse_sink_port(r.read_string()));
  }
};

template <class List>
struct ArgTuple;
template <class... T>
struct ArgTuple<TypeList<T...>> {
  using type = std::tuple<typename Arg<T>::type...>;
  // Braced: the arguments are read strictly in order. When one fails, those
  // already read go (a handle gives its reference back).
  static type read([[maybe_unused]] BridgeReader& r) { return type{Arg<T>::read(r)...}; }
};

template <std::int32_t N>
using ArgsOf = typename ArgTuple<typename Fn<N>::Args>::type;

// The end of decoding: the arguments must end exactly at the declared
// length. Reads are bounded by the capacity only, so a declared length that
// is negative, above the capacity or short of the arguments all end here.
void finish_arguments(const BridgeReader& reader, std::int32_t declared) {
  const auto position = static_cast<std::int64_t>(reader.position());
  if (declared != position)
    throw CallPanic(
        "argument decoding failed: assertion `left == right` failed (declared length == "
        "position)\n  left: " +
        std::to_string(declared) + "\n right: " + std::to_string(position));
}

// Reads the arguments, requires the buffer to be used up, frees it.
template <std::int32_t N>
ArgsOf<N> decode_arguments(ArgumentBuffer& buffer) {
  BridgeReader reader(buffer.bytes());
  auto args = ArgTuple<typename Fn<N>::Args>::read(reader);
  finish_arguments(reader, buffer.length());
  buffer.free_now();
  return args;
}

// What a body receives for each held argument.
inline AppPtr body_arg(AppHandle& handle) {
  return handle.app();
}
template <class T>
T&& body_arg(T& value) {
  return std::move(value);
}

template <class Args>
void give_back_handle(Args& args) {
  if constexpr (std::tuple_size_v<Args> != 0) {
    if constexpr (std::is_same_v<std::tuple_element_t<0, Args>, AppHandle>) {
      auto& handle = std::get<0>(args);
      if (!handle.release())
        throw CallPanic("unknown object handle " + std::to_string(handle.id()) +
                        " when the call gave its reference back");
    }
  }
}

// ------------------------------------------------------------ results

template <class Tag>
struct ResultOf {
  using type = typename layout::Wire<Tag>::cpp;
};
template <>
struct ResultOf<layout::Unit> {
  using type = Done;
};
template <>
struct ResultOf<layout::NewApp> {
  using type = AppPtr;
};
template <>
struct ResultOf<layout::RestoredApp> {
  using type = AppPtr;
};
template <std::int32_t N>
using ResultCpp = typename ResultOf<typename Fn<N>::Result>::type;

struct Encoded {
  BridgeWriter reply;
  // A new core object entered for this reply: taken out again when the reply
  // never reaches the UI, which then cannot give it back.
  std::optional<std::uint64_t> new_handle;
};

template <class Tag, class V>
Encoded encode_value(V&& value) {
  Encoded out;
  out.reply.write_u8(static_cast<std::uint8_t>(ReplyAction::Ok));
  if constexpr (std::is_same_v<Tag, layout::Unit>) {
    // The action byte alone.
  } else if constexpr (std::is_same_v<Tag, layout::NewApp> ||
                       std::is_same_v<Tag, layout::RestoredApp>) {
    const bool cache_lost = value->cache_lost();
    const std::uint64_t id = app_pool().add(std::forward<V>(value));
    out.new_handle = id;
    out.reply.write_u64(id);
    out.reply.write_i32(kAppSizeHint);
    // After the handle, so that a reader of a plain new object reads it alike.
    if constexpr (std::is_same_v<Tag, layout::RestoredApp>)
      out.reply.write_bool(cache_lost);
  } else {
    layout::encode<Tag>(out.reply, value);
  }
  return out;
}

template <class Tag, class V>
Encoded encode_outcome(vel::Result<V> outcome) {
  if (!outcome)
    return Encoded{encode_error_reply(outcome.error()), std::nullopt};
  return encode_value<Tag>(std::move(outcome).value());
}

void post_encoded(ReplyPort port, Encoded encoded) {
  const bool delivered = deliver_reply(port, std::move(encoded.reply));
  if (!delivered && encoded.new_handle)
    app_pool().release(*encoded.new_handle);
}

// ------------------------------------------------------------ executors

// The task of one asynchronous call on the bridge's runtime: runs the body,
// gives the call's handle reference back, then encodes and posts the one
// reply. An exception escaping here is a panic reply, posted by the spawn's
// completion handler.
template <std::int32_t N>
Task<void> call_task(ReplyPort port, ArgsOf<N> args) {
  using R = ResultCpp<N>;
  vel::Result<R> outcome =
      co_await std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
  give_back_handle(args);
  post_encoded(port, encode_outcome<typename Fn<N>::Result>(std::move(outcome)));
}

template <std::int32_t N>
VEL_LETS_FORCED_UNWIND_THROUGH void run_pool_job(ReplyPort port, ArgsOf<N>& args) {
  std::exception_ptr panic;
  try {
    auto value = std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
    post_encoded(port, encode_value<typename Fn<N>::Result>(std::move(value)));
  } catch (abi::__forced_unwind&) {
    throw;  // the post function ends this thread: never swallowed
  } catch (...) {
    panic = std::current_exception();
  }
  // Posted outside the handler: a post function that ends the thread must
  // not unwind it while another exception is being handled (that aborts).
  if (panic)
    deliver_panic(port, panic);
}

template <std::int32_t N>
void execute_async(ReplyPort port, ArgumentBuffer& buffer) {
  auto args = decode_arguments<N>(buffer);
  BridgeHandler& handler = bridge_handler();
  if constexpr (Fn<N>::info.call_class == CallClass::Pool) {
    asio::post(handler.thread_pool,
               [port, args = std::move(args)]() mutable { run_pool_job<N>(port, args); });
  } else {
    asio::co_spawn(handler.async_runtime.executor(), call_task<N>(port, std::move(args)),
                   [port](std::exception_ptr panic) {
                     if (panic)
                       deliver_panic(port, panic);
                   });
  }
}

template <std::int32_t N>
BridgeWriter execute_sync(ArgumentBuffer& buffer) {
  auto args = decode_arguments<N>(buffer);
  if constexpr (Fn<N>::info.takes_handle) {
    if (on_async_runtime_thread())
      throw CallPanic(std::string(Fn<N>::info.name) +
                      " is synchronous and cannot run on a thread of an asynchronous runtime");
  }
  auto value = std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
  give_back_handle(args);
  return encode_value<typename Fn<N>::Result>(std::move(value)).reply;
}

// ------------------------------------------------------ dispatch tables

using AsyncEntry = void (*)(ReplyPort, ArgumentBuffer&);
using SyncEntry = BridgeWriter (*)(ArgumentBuffer&);

template <std::int32_t N>
constexpr AsyncEntry async_entry() {
  if constexpr (Fn<N>::info.call_class == CallClass::Sync)
    return nullptr;
  else
    return &execute_async<N>;
}

template <std::int32_t N>
constexpr SyncEntry sync_entry() {
  if constexpr (Fn<N>::info.call_class == CallClass::Sync)
    return &execute_sync<N>;
  else
    return nullptr;
}

#define VEL_DISPATCH_IGNORE(...)
constexpr auto kAsyncEntries = [] {
  std::array<AsyncEntry, kFunctionCount + 1> entries{};
#define VEL_DISPATCH_ASYNC(number, ...) entries[number] = async_entry<number>();
  VEL_BRIDGE_FUNCTIONS(VEL_DISPATCH_ASYNC, VEL_DISPATCH_IGNORE)
#undef VEL_DISPATCH_ASYNC
  return entries;
}();

constexpr auto kSyncEntries = [] {
  std::array<SyncEntry, kFunctionCount + 1> entries{};
#define VEL_DISPATCH_SYNC(number, ...) entries[number] = sync_entry<number>();
  VEL_BRIDGE_FUNCTIONS(VEL_DISPATCH_SYNC, VEL_DISPATCH_IGNORE)
#undef VEL_DISPATCH_SYNC
  return entries;
}();
#undef VEL_DISPATCH_IGNORE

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
    const AsyncEntry entry = kAsyncEntries[static_cast<std::size_t>(function)];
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
    const SyncEntry entry = kSyncEntries[static_cast<std::size_t>(function)];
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
