#include "core/client/runtime.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <iostream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/client/forced_unwind.hpp"

namespace vel::client {

namespace {

// The runtime whose worker the current thread is, if any.
thread_local const Runtime* t_current_runtime = nullptr;

unsigned core_thread_count() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 2U, 4U);
}

// One worker's loop: runs the context until it stops, reporting what a
// handler throws outside any task.
VEL_LETS_FORCED_UNWIND_THROUGH void serve(asio::io_context& context, const Runtime* runtime) {
  t_current_runtime = runtime;
  for (;;) {
    try {
      context.run();
      return;
    } catch (abi::__forced_unwind&) {
      // The host's runtime ends this thread inside a call of its own (a
      // post at its exit): let the thread end, never swallow it.
      throw;
    } catch (const std::exception& e) {
      // A handler threw outside any task: report it and keep serving.
      std::cerr << "velcore: a runtime handler failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "velcore: a runtime handler failed with an unknown exception\n";
    }
  }
}

}  // namespace

namespace detail {

void report_exception(std::exception_ptr error) {
  if (!error)
    return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "velcore: a background task failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "velcore: a background task failed with an unknown exception\n";
  }
}

struct Deadline::Timer {
  Timer(Executor executor, std::chrono::milliseconds timeout)
      : timer(std::move(executor), timeout) {}
  asio::steady_timer timer;
};

Deadline::Deadline(Executor executor, std::chrono::milliseconds timeout,
                   std::function<void()> expire)
    : timer_(std::make_unique<Timer>(std::move(executor), timeout)) {
  timer_->timer.async_wait([expire = std::move(expire)](const boost::system::error_code& ec) {
    if (!ec)
      expire();
  });
}

// Destroying the timer cancels its wait.
Deadline::~Deadline() = default;

void Deadline::cancel() {
  timer_->timer.cancel();
}

}  // namespace detail

// ---------------------------------------------------------------- runtime

// The context is made with the concurrency hint 1, although several threads
// run it: Asio then keeps the work a handler makes (a completion it posts, a
// resumption it defers, a cancelled timer's completion, the handlers of the
// events the thread itself took from the reactor) on the thread that made it,
// instead of waking an idle thread for each piece and handing the reactor to
// yet another. Locking stays on, so the context is still safe to use from any
// thread; work that arrives from outside (spawn, block_on, a completion of
// another context) still wakes an idle thread, so independent calls still run
// side by side. A send→push round trip then costs a handful of context
// switches instead of about twenty.
Runtime::Runtime(unsigned threads)
    : context_(1),
      work_(std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
          context_.get_executor())) {
  const unsigned n = std::max(threads, 1U);
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    threads_.emplace_back([this] { serve(context_, this); });
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable())
      thread.join();
  }
}

Executor Runtime::executor() {
  return context_.get_executor();
}

asio::io_context& Runtime::context() {
  return context_;
}

bool Runtime::in_runtime_thread() const {
  return t_current_runtime == this;
}

void Runtime::spawn(Task<void> task) {
  spawn_on(context_.get_executor(), std::move(task));
}

void spawn_on(Executor executor, Task<void> task) {
  asio::co_spawn(std::move(executor), std::move(task), &detail::report_exception);
}

Runtime& core_runtime() {
  // Destroyed at exit, before the namespace-scope state the tasks use.
  static Runtime runtime(core_thread_count());
  return runtime;
}

// ----------------------------------------------------------------- timing

namespace {

std::mutex g_timing_mutex;
Timing g_timing;

const Clock g_system_clock;
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

Timing timing() {
  std::lock_guard lock(g_timing_mutex);
  return g_timing;
}

void set_timing_for_testing(const Timing& timing) {
  std::lock_guard lock(g_timing_mutex);
  g_timing = timing;
}

SteadyTime Clock::steady_now() const {
  return std::chrono::steady_clock::now();
}

std::int64_t Clock::wall_ms() const {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(since_epoch.count(), 0);
}

const Clock& clock() {
  const Clock* injected = g_clock.load(std::memory_order_acquire);
  return injected != nullptr ? *injected : g_system_clock;
}

void set_clock_for_testing(const Clock* clock) {
  g_clock.store(clock, std::memory_order_release);
}

// ------------------------------------------------------------- AsyncMutex

AsyncMutex::AsyncMutex() = default;
AsyncMutex::~AsyncMutex() = default;

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_ || !waiters_.empty())
    return std::nullopt;
  locked_ = true;
  return Guard(this);
}

std::size_t AsyncMutex::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  auto fast = try_lock();
  if (fast)
    co_return std::move(*fast);
  co_await detail::suspend([this](detail::Resume handler) {
    {
      std::lock_guard lock(mutex_);
      if (locked_ || !waiters_.empty()) {
        waiters_.push_back(std::move(handler));
        return;
      }
      locked_ = true;
    }
    detail::resume(std::move(handler));
  });
  // Resumed as the owner: unlock() handed the lock over without releasing it.
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  detail::Resume next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  detail::resume(std::move(next));
}

}  // namespace vel::client
