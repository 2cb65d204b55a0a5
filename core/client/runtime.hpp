// The core runtime and the small primitives Asio lacks.
//
//   core_runtime()   one io_context run by a few threads, built on first use
//   Task<T>          a C++20 coroutine on that runtime (asio::awaitable)
//   AsyncMutex       first-come-first-served asynchronous lock
//   AsyncLocked<T>   a value behind an AsyncMutex
//   ReplySlot<T>     one-shot reply slot: one value, or released, or a deadline
//   Channel<T>       unbounded FIFO queue that closes
//   Timing, Clock    the durations and clocks of the connection and session
//                    rules, replaceable by tests so no test waits for real
//
// Coroutine hygiene (g++ 12): parameters by value or shared_ptr, no capturing
// coroutine lambdas, `auto x = co_await ...;` as a statement of its own, and
// never `detached` without a handler that reports exceptions (use spawn()).
//
// Every primitive below is safe to use from any thread. A coroutine suspended
// in one of them is resumed through its own executor (never inline on the
// thread that woke it), so waking never runs someone else's code. Woken from
// a thread of the same runtime, the resumption is queued as a continuation of
// the running handler: the thread that woke it runs it next, once that
// handler returns, instead of waking another thread for it (a request and its
// connection hand over to each other several times per message, and each
// hand-over across threads costs two context switches).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vel::client {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

namespace detail {

// A suspended coroutine, ready to be resumed once through its own executor.
// (asio::any_completion_handler would erase that executor into one that
// cannot post, so the handler keeps its own type behind this small box.)
class Resume {
 public:
  Resume() = default;
  template <class Handler>
  explicit Resume(Handler handler) : box_(std::make_unique<Box<Handler>>(std::move(handler))) {}

  explicit operator bool() const { return box_ != nullptr; }
  // Queues the resumption on its executor, as a continuation of the handler
  // that runs now (asio::defer): on a thread of the same io_context it runs on
  // this thread after the current handler, elsewhere it is posted. An empty
  // Resume does nothing.
  void post() && {
    if (auto box = std::move(box_))
      box->post();
  }

 private:
  struct BoxBase {
    virtual ~BoxBase() = default;
    virtual void post() = 0;
  };
  template <class Handler>
  struct Box final : BoxBase {
    explicit Box(Handler h) : handler(std::move(h)) {}
    void post() override { asio::defer(std::move(handler)); }
    Handler handler;
  };
  std::unique_ptr<BoxBase> box_;
};

inline void resume(Resume handler) {
  std::move(handler).post();
}

// Suspends the calling coroutine and hands its resumption to `park`, which
// runs once the coroutine is suspended and must either keep the handle
// (someone resumes it later) or resume it at once.
template <class Park>
Task<void> suspend(Park park) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&park](auto handler) { park(Resume(std::move(handler))); }, asio::use_awaitable);
}

// Writes the exception of a detached task to stderr.
void report_exception(std::exception_ptr error);

// A one-shot timer: `expire` runs through `executor` once `timeout` has
// passed, unless the deadline is cancelled or destroyed first. Out of line,
// so that the users of this header do not compile Asio's timers.
class Deadline {
 public:
  Deadline(Executor executor, std::chrono::milliseconds timeout, std::function<void()> expire);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void cancel();

 private:
  struct Timer;
  std::unique_ptr<Timer> timer_;
};

}  // namespace detail

// ---------------------------------------------------------------- runtime

class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();  // stops the context and joins its threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] Executor executor();
  [[nodiscard]] asio::io_context& context();
  // True on one of this runtime's worker threads.
  [[nodiscard]] bool in_runtime_thread() const;

  // Starts a detached task. An exception escaping it is reported on stderr
  // and ends only that task, never the process.
  void spawn(Task<void> task);

  // From a thread that is not one of the runtime's: runs the task on the
  // runtime and waits for it; its exception is rethrown here. Called on a
  // runtime thread it throws std::logic_error (it would wait for itself).
  template <class T>
  T block_on(Task<T> task);

 private:
  template <class T>
  static Task<void> run_into(Task<T> task, std::shared_ptr<std::promise<T>> promise);

  asio::io_context context_;
  std::shared_ptr<void> work_;  // a work guard: run() waits for work until it goes
  std::vector<std::thread> threads_;
};

// The core's runtime, built on first use and kept for the process's life.
// Its threads: the hardware's, but at least 2 and at most 4. Work started from
// outside the runtime wakes an idle thread; what a handler starts in turn
// stays on its thread (see Runtime::Runtime), so a call and its connection
// hand over to each other without context switches. A long computation in a
// handler therefore also holds back the completions queued behind it on
// that thread.
Runtime& core_runtime();

// Starts a detached task on the given executor (e.g. a connection's strand);
// an escaping exception is reported on stderr as with Runtime::spawn.
void spawn_on(Executor executor, Task<void> task);

// ----------------------------------------------------------------- timing

// The durations of the connection rules. Tests shorten them so that no test
// waits for real time.
struct Timing {
  std::chrono::milliseconds ping_interval{20'000};    // writer's Ping period
  std::chrono::milliseconds request_timeout{30'000};  // reply wait of a request
  std::chrono::milliseconds connect_timeout{30'000};  // resolve + TCP + TLS + upgrade
  std::chrono::milliseconds close_timeout{5'000};     // wait for the peer's Close
  std::chrono::milliseconds idle_timeout{60'000};     // nothing received: connection lost
};
[[nodiscard]] Timing timing();
// A connection reads the timings when it is made; a request when it starts.
void set_timing_for_testing(const Timing& timing);

// The two clocks of the session rules: monotonic (re-sync interval) and wall
// (message times, the call-signal window).
using SteadyTime = std::chrono::steady_clock::time_point;
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual SteadyTime steady_now() const;
  // Milliseconds since the Unix epoch; 0 when the clock reads before it.
  [[nodiscard]] virtual std::int64_t wall_ms() const;
};
[[nodiscard]] const Clock& clock();
// nullptr puts the system clocks back. The clock must outlive its use.
void set_clock_for_testing(const Clock* clock);

// ------------------------------------------------------------- AsyncMutex

// An asynchronous lock granted strictly in the order it was asked for. Safe
// to use from any thread; waiters resume on their own executor. The mutex
// must outlive every lock() call and every Guard.
class AsyncMutex {
 public:
  class Guard;  // movable; unlocks when destroyed or on unlock()

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock();
  // Succeeds only when nobody holds the lock and nobody waits for it.
  std::optional<Guard> try_lock();
  // How many lock() calls wait; for diagnostics and tests.
  [[nodiscard]] std::size_t waiting() const;

 private:
  void unlock();

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<detail::Resume> waiters_;  // in the order they asked
};

class AsyncMutex::Guard {
 public:
  Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  Guard& operator=(Guard&& other) noexcept {
    if (this != &other) {
      unlock();
      mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() { unlock(); }

  // Gives the lock to the next waiter, if any; idempotent.
  void unlock() {
    if (mutex_ != nullptr)
      std::exchange(mutex_, nullptr)->unlock();
  }
  [[nodiscard]] bool owns_lock() const { return mutex_ != nullptr; }

 private:
  friend class AsyncMutex;
  explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
  AsyncMutex* mutex_;
};

// A value reachable only while its AsyncMutex is held.
template <class T>
class AsyncLocked {
 public:
  class Guard {  // movable; operator-> and operator* reach the value
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class AsyncLocked;
    Guard(AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncMutex::Guard lock_;
    T* value_;
  };

  template <class... A>
  explicit AsyncLocked(A&&... args) : value_(std::forward<A>(args)...) {}

  Task<Guard> lock() {
    auto lock = co_await mutex_.lock();
    co_return Guard(std::move(lock), &value_);
  }
  std::optional<Guard> try_lock() {
    auto lock = mutex_.try_lock();
    if (!lock)
      return std::nullopt;
    return Guard(std::move(*lock), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_;
};

// -------------------------------------------------------------- ReplySlot

// One reply to one request. The producer fulfils it once or releases it; the
// consumer waits for the value, the release or a deadline, whichever first.
// Copies share one slot (so a table can keep one and the waiter another).
template <class T>
class ReplySlot {
 public:
  enum class Outcome { Value, Released, TimedOut };
  struct Waited {
    Outcome outcome;
    std::optional<T> value;  // set for Outcome::Value
  };

  ReplySlot() : state_(std::make_shared<State>()) {}

  // False when the slot was already fulfilled or released, or its waiter has
  // stopped waiting (timed out): the value was not delivered.
  bool fulfill(T value);
  void release();
  // Waits at most `timeout`. A value or release that came first wins over
  // the deadline. One wait per slot.
  Task<Waited> wait(std::chrono::milliseconds timeout);

  // True when both copies are the same slot.
  [[nodiscard]] bool same_slot(const ReplySlot& other) const { return state_ == other.state_; }

 private:
  enum class Status { Empty, Value, Released, TimedOut };
  struct State {
    std::mutex mutex;
    Status status = Status::Empty;
    std::optional<T> value;
    detail::Resume waiter;
  };
  // Settles an empty slot; false when it was settled already.
  static bool settle(State& state, Status status, std::optional<T> value);

  std::shared_ptr<State> state_;
};

template <class T>
bool ReplySlot<T>::settle(State& state, Status status, std::optional<T> value) {
  detail::Resume waiter;
  {
    std::lock_guard lock(state.mutex);
    if (state.status != Status::Empty)
      return false;
    state.status = status;
    state.value = std::move(value);
    waiter = std::move(state.waiter);
  }
  detail::resume(std::move(waiter));
  return true;
}

template <class T>
bool ReplySlot<T>::fulfill(T value) {
  return settle(*state_, Status::Value, std::optional<T>(std::move(value)));
}

template <class T>
void ReplySlot<T>::release() {
  settle(*state_, Status::Released, std::nullopt);
}

template <class T>
Task<typename ReplySlot<T>::Waited> ReplySlot<T>::wait(std::chrono::milliseconds timeout) {
  std::shared_ptr<State> state = state_;
  bool settled = false;
  {
    std::lock_guard lock(state->mutex);
    settled = state->status != Status::Empty;
  }
  if (!settled) {
    // The timer's handler holds only the shared state, so it may run after
    // this coroutine has gone on.
    auto executor = co_await asio::this_coro::executor;
    detail::Deadline timer(executor, timeout,
                           [state] { settle(*state, Status::TimedOut, std::nullopt); });
    co_await detail::suspend([&state](detail::Resume handler) {
      {
        std::lock_guard lock(state->mutex);
        if (state->status == Status::Empty) {
          state->waiter = std::move(handler);
          return;
        }
      }
      detail::resume(std::move(handler));
    });
    timer.cancel();
  }
  Waited waited{Outcome::TimedOut, std::nullopt};
  {
    std::lock_guard lock(state->mutex);
    if (state->status == Status::Value) {
      waited.outcome = Outcome::Value;
      waited.value = std::move(state->value);
    } else if (state->status == Status::Released) {
      waited.outcome = Outcome::Released;
    }
  }
  co_return waited;
}

// ---------------------------------------------------------------- Channel

// An unbounded first-in-first-out queue with any number of producers and one
// consumer. push() never waits; after close() pushes are refused and the
// consumer drains what is left, then sees the end. The consumer keeps the
// channel alive while it waits in next().
template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool push(T value);  // false when closed
  void close();
  [[nodiscard]] bool closed() const;
  // The next value, or nullopt once closed and drained.
  Task<std::optional<T>> next();

 private:
  mutable std::mutex mutex_;
  std::deque<T> queue_;
  bool closed_ = false;
  detail::Resume waiter_;
};

template <class T>
bool Channel<T>::push(T value) {
  detail::Resume waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    queue_.push_back(std::move(value));
    waiter = std::move(waiter_);
  }
  detail::resume(std::move(waiter));
  return true;
}

template <class T>
void Channel<T>::close() {
  detail::Resume waiter;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiter = std::move(waiter_);
  }
  detail::resume(std::move(waiter));
}

template <class T>
bool Channel<T>::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

template <class T>
Task<std::optional<T>> Channel<T>::next() {
  for (;;) {
    std::optional<T> value;
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        value.emplace(std::move(queue_.front()));
        queue_.pop_front();
      } else {
        ended = closed_;
      }
    }
    if (value)
      co_return value;
    if (ended)
      co_return std::nullopt;
    co_await detail::suspend([this](detail::Resume handler) {
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty() && !closed_) {
          waiter_ = std::move(handler);
          return;
        }
      }
      detail::resume(std::move(handler));
    });
  }
}

// ------------------------------------------------------- Runtime::block_on

template <class T>
Task<void> Runtime::run_into(Task<T> task, std::shared_ptr<std::promise<T>> promise) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise->set_value();
    } else {
      T value = co_await std::move(task);
      promise->set_value(std::move(value));
    }
  } catch (...) {
    promise->set_exception(std::current_exception());
  }
}

template <class T>
T Runtime::block_on(Task<T> task) {
  if (in_runtime_thread())
    throw std::logic_error("block_on called on a thread of the runtime it would wait for");
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  spawn(run_into<T>(std::move(task), std::move(promise)));
  return future.get();
}

}  // namespace vel::client
