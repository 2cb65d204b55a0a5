// Where the bridge's work runs. Besides the UI's own thread (argument
// decoding and the synchronous calls):
//   bridge_thread_pool    one worker per processor: the PIN hash, init_app
//   bridge_async_runtime  the per-call task of every other asynchronous call,
//                         with a pool of its own for blocking work (the
//                         activity scan)
//   core_runtime          the call bodies, the connections, the event pumps
// The bridge's two are built together on first use and live until the
// process ends (never torn down, so no exit path waits for a call).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/bridge/reply.hpp"
#include "core/client/runtime.hpp"
#include "core/wire/result.hpp"

namespace vel::bridge {

namespace asio = boost::asio;
using client::Task;

struct BridgeHandler {
  explicit BridgeHandler(unsigned workers);

  asio::thread_pool thread_pool;
  client::Runtime async_runtime;
  asio::thread_pool blocking_pool;
};

// Built on the first call that needs it, under a once-only guard.
BridgeHandler& bridge_handler();

// True on a worker of either asynchronous runtime, where a synchronous call
// must not block.
[[nodiscard]] bool on_async_runtime_thread();

// The next task number; one counter for the tasks of both runtimes.
std::uint64_t next_task_id();

namespace detail {
template <class T>
Task<std::optional<T>> wrap_optional(Task<T> body) {
  auto value = co_await std::move(body);
  co_return std::optional<T>(std::move(value));
}
}  // namespace detail

// Runs a body as a task of its own on core_runtime and waits for it. Its
// result comes back unchanged; an exception that ends the task becomes the
// error "task failed: ..." (task_failed_error).
template <class T>
Task<vel::Result<T>> spawn_on_core_runtime(Task<vel::Result<T>> body) {
  const std::uint64_t id = next_task_id();
  std::exception_ptr failure;
  try {
    auto value =
        co_await asio::co_spawn(client::core_runtime().executor(),
                                detail::wrap_optional(std::move(body)), asio::use_awaitable);
    co_return std::move(*value);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return task_failed_error(id, failure);
}

}  // namespace vel::bridge
