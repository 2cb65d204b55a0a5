// The bridge's cost per call, against a direct C++ call of the same body in
// the same run:
//   sync_permission_list   a synchronous call's round trip: argument buffer,
//                          dispatch, body, encoded reply, free
//   async_init_app         an asynchronous call's round trip to its reply
//                          port through the bridge's thread pool
//   async_keys_current     an asynchronous call's round trip through the
//                          bridge's runtime and core_runtime, with a request
//                          to an in-process development server
// The summary at the end prints each timing as a ratio of its baseline.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"
#include "core/bridge/handle_pool.hpp"
#include "core/bridge/reply.hpp"
#include "core/bridge/table.hpp"
#include "core/bridge/velcore.h"
#include "core/client/runtime.hpp"
#include "core/session/messenger_app.hpp"
#include "core/session/queries.hpp"
#include "devserver/server.hpp"

namespace {

namespace n = vel::bridge::fn_numbers;

// Counts the replies posted so far; a call waits until its own has come.
std::atomic<std::int64_t> g_replies{0};

bool post(std::int64_t /*port*/, VelMessage* message) {
  if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES)
    message->release(nullptr, message->peer);
  g_replies.fetch_add(1, std::memory_order_release);
  return true;
}

// Waits by spinning, so that the waiting thread's CPU time (by which the
// benchmark library picks the iteration count) follows the real time; the
// calls and their baselines wait the same way.
template <class Done>
void spin_until(Done done) {
  while (!done())
    std::this_thread::yield();
}

// Makes one asynchronous call with the given argument bytes and waits for
// its reply.
void round_trip(std::int32_t function, const std::uint8_t* args, std::int32_t length) {
  const std::int64_t before = g_replies.load(std::memory_order_acquire);
  std::uint8_t* buffer = vbx_vel_vec_u8_new(length);
  if (length > 0)
    std::memcpy(buffer, args, static_cast<std::size_t>(length));
  vbx_pde_ffi_dispatcher_primary(function, 1, buffer, length, length);
  spin_until([before] { return g_replies.load(std::memory_order_acquire) != before; });
}

void sync_permission_list(benchmark::State& state) {
  for (auto _ : state) {
    const VelSyncReply reply =
        vbx_pde_ffi_dispatcher_sync(n::permission_list, vbx_vel_vec_u8_new(0), 0, 0);
    benchmark::DoNotOptimize(reply.ptr);
    vbx_free_wire_sync_vel2tessel_sse(reply);
  }
}
void sync_permission_list_baseline(benchmark::State& state) {
  for (auto _ : state) {
    auto list = vel::session::permission_list();
    benchmark::DoNotOptimize(list.data());
  }
}

void async_init_app(benchmark::State& state) {
  for (auto _ : state)
    round_trip(n::init_app, nullptr, 0);
}
void async_init_app_baseline(benchmark::State& state) {
  for (auto _ : state) {
    vel::bridge::set_stack_traces(true);
    benchmark::ClobberMemory();
  }
}

// One registered user on an in-process server, for the whole run.
struct Session {
  vel::devserver::TestServer server;
  vel::bridge::AppPtr app;
  std::uint64_t id = 0;

  Session() {
    auto made = vel::client::core_runtime().block_on(
        vel::session::MessengerApp::register_account(server.ws_url(), "bench"));
    if (!made) {
      std::fprintf(stderr, "bridge_bench: registration failed: %s\n", made.error().text().c_str());
      std::abort();
    }
    app = std::move(made).value();
    id = vel::bridge::app_pool().add(app);
  }
};

Session& session() {
  static Session s;
  return s;
}

void async_keys_current(benchmark::State& state) {
  auto& s = session();
  std::uint8_t handle[8];
  for (int i = 0; i < 8; ++i)
    handle[i] = static_cast<std::uint8_t>(s.id >> (8 * i));
  for (auto _ : state) {
    // The reference the UI adds for each call; the call gives it back.
    vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
        s.id);
    round_trip(n::MessengerApp_keys_current, handle, 8);
  }
}
// The same body as a task on core_runtime, awaited directly.
vel::client::Task<void> keys_current_task(vel::bridge::AppPtr app,
                                          std::shared_ptr<std::atomic<bool>> done) {
  auto current = co_await app->keys_current();
  benchmark::DoNotOptimize(current);
  done->store(true, std::memory_order_release);
}
void async_keys_current_baseline(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    vel::client::core_runtime().spawn(keys_current_task(s.app, done));
    spin_until([&done] { return done->load(std::memory_order_acquire); });
  }
}

BENCHMARK(sync_permission_list);
BENCHMARK(sync_permission_list_baseline);
BENCHMARK(async_init_app);
BENCHMARK(async_init_app_baseline);
BENCHMARK(async_keys_current);
BENCHMARK(async_keys_current_baseline);

}  // namespace

int main(int argc, char** argv) {
  store_tessel_post_cobject(&post);
  return vel::bench::run_with_ratios(argc, argv, "a direct call of the same body");
}
