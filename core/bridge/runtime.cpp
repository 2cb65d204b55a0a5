/*
 * Builds the bridge's pools once, on demand, and publishes their address so that a thread check
 * can look at them without building them.
 */
#include "core/bridge/runtime.hpp"

#include <thread>

namespace vel::bridge {

namespace {

std::atomic<BridgeHandler*> g_handler{nullptr};
std::atomic<std::uint64_t> g_next_task{1};

unsigned processor_count() {
  // The count may come back as 0 when it is unknown; the pools still need one worker.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

BridgeHandler::BridgeHandler(unsigned workers)
    : thread_pool(workers), async_runtime(workers), blocking_pool(workers) {}

BridgeHandler& bridge_handler() {
  // Never deleted: tasks and jobs may still run when the process exits.
  static BridgeHandler* const handler = [] {
    auto* built = new BridgeHandler(processor_count());
    g_handler.store(built, std::memory_order_release);
    return built;
  }();
  return *handler;
}

bool on_async_runtime_thread() {
  // Null until bridge_handler has stored the finished object; the acquire pairs with that release
  // store, and only the core runtime is then left to ask.
  const BridgeHandler* handler = g_handler.load(std::memory_order_acquire);
  if (handler != nullptr && handler->async_runtime.in_runtime_thread())
    return true;
  return client::core_runtime().in_runtime_thread();
}

std::uint64_t next_task_id() {
  return g_next_task.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vel::bridge
