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
// NOTE: the declarations below are the interface the rest of the core codes
// against; the definitions are completed in this header and runtime.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

namespace vel::client {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;
using Executor = asio::any_io_executor;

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
  // runtime and waits for it; its exception is rethrown here.
  template <class T>
  T block_on(Task<T> task);
};

// The core's runtime, built on first use and kept for the process's life.
Runtime& core_runtime();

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
// to use from any thread; waiters resume on their own executor.
class AsyncMutex {
 public:
  class Guard;  // movable; unlocks when destroyed or on unlock()

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock();
  std::optional<Guard> try_lock();
};

// A value reachable only while its AsyncMutex is held.
template <class T>
class AsyncLocked {
 public:
  class Guard;  // movable; operator-> and operator* reach the value

  template <class... A>
  explicit AsyncLocked(A&&... args);

  Task<Guard> lock();
};

// -------------------------------------------------------------- ReplySlot

// One reply to one request. The producer fulfils it once or releases it; the
// consumer waits for the value, the release or a deadline, whichever first.
template <class T>
class ReplySlot {
 public:
  enum class Outcome { Value, Released, TimedOut };
  struct Waited {
    Outcome outcome;
    std::optional<T> value;  // set for Outcome::Value
  };

  // False when the slot was already fulfilled or released.
  bool fulfill(T value);
  void release();
  Task<Waited> wait(std::chrono::milliseconds timeout);
};

// ---------------------------------------------------------------- Channel

// An unbounded first-in-first-out queue with any number of producers and one
// consumer. push() never waits; after close() pushes are refused and the
// consumer drains what is left, then sees the end.
template <class T>
class Channel {
 public:
  bool push(T value);  // false when closed
  void close();
  [[nodiscard]] bool closed() const;
  // The next value, or nullopt once closed and drained.
  Task<std::optional<T>> next();
};

}  // namespace vel::client
