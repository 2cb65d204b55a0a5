// The core runtime's primitives under real threads: the FIFO lock, the
// one-shot reply slot with its deadline, the closing queue and the locked
// value. These tests also run under ThreadSanitizer.
#include "core/client/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vel::client {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the condition holds; the condition is the
// synchronisation, the sleep only yields.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right even if the system time is set while a test waits.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the deadline is looked at, so it runs at least once even with a
  // limit of zero, and a change that lands during the last sleep still counts as success.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class RuntimeTest : public ::testing::Test {
 protected:
  // gtest builds the fixture anew for each test, so no test inherits queued tasks from another.
  // The locals of a test body are destroyed before this member, so a test that hands tasks
  // pointers to its locals has to see those tasks finish with them before it returns.
  Runtime runtime_{4};
};

// ------------------------------------------------------------------ Runtime

Task<int> answer() {
  co_return 42;
}

Task<int> fail() {
  // The co_return after the throw is never reached but makes this function a coroutine. Without it
  // the exception would leave the plain call to fail(), before block_on had a task to run.
  throw std::runtime_error("boom");
  co_return 0;
}

Task<bool> nested_block_on(Runtime* runtime) {
  try {
    // This line runs on one of the runtime's own threads, where waiting for another task could
    // block the thread that task needs. block_on has to answer with a logic_error there, and true
    // reports that it did.
    runtime->block_on(answer());
  } catch (const std::logic_error&) {
    co_return true;
  }
  co_return false;
}

Task<bool> on_runtime_thread(Runtime* runtime) {
  co_return runtime->in_runtime_thread();
}

TEST_F(RuntimeTest, BlockOnReturnsValuesAndRethrowsAndRefusesToWaitForItself) {
  EXPECT_EQ(runtime_.block_on(answer()), 42);
  EXPECT_THROW(runtime_.block_on(fail()), std::runtime_error);
  EXPECT_TRUE(runtime_.block_on(nested_block_on(&runtime_)));
  EXPECT_TRUE(runtime_.block_on(on_runtime_thread(&runtime_)));
  // The same question asked from the test's thread gives the opposite answer, so the check depends
  // on the calling thread and not on whether the runtime is running.
  EXPECT_FALSE(runtime_.in_runtime_thread());
}

Task<void> throw_detached() {
  throw std::runtime_error("a detached task failed on purpose");
  co_return;
}

TEST_F(RuntimeTest, ExceptionOfADetachedTaskEndsOnlyThatTask) {
  runtime_.spawn(throw_detached());
  // Nothing waits for the detached task, so the throw may come before or after this call. Either
  // way a later task must still run and give its value.
  EXPECT_EQ(runtime_.block_on(answer()), 42);
}

// --------------------------------------------------------------- AsyncMutex

Task<void> lock_and_record(AsyncMutex* mutex, int who, std::vector<int>* order,
                           std::atomic<int>* inside) {
  auto guard = co_await mutex->lock();
  // fetch_add returns the count before the addition, so 0 means no other task is between this line
  // and the fetch_sub. The guard lives in the coroutine's frame and keeps the lock through the
  // suspension below.
  EXPECT_EQ(inside->fetch_add(1), 0);
  order->push_back(who);  // guarded by the lock
  // Give the others a chance to run while the lock is held.
  auto executor = co_await asio::this_coro::executor;
  // Posting suspends this task and resumes it through the executor, which opens a window where a
  // faulty lock would let a second task raise the count to 2.
  co_await asio::post(executor, asio::use_awaitable);
  inside->fetch_sub(1);
}

TEST_F(RuntimeTest, AsyncMutexGrantsInTheOrderAskedAcrossThreads) {
  AsyncMutex mutex;
  // The test's own thread takes the lock first, so no waiter can get through until all of them are
  // queued.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());

  constexpr int kWaiters = 12;
  std::vector<int> order;
  std::atomic<int> inside{0};
  for (int i = 0; i < kWaiters; ++i) {
    // Each waiter asks from a thread of its own, and only after the one
    // before it is queued, so the order of asking is known.
    std::thread asker([&, i] { runtime_.spawn(lock_and_record(&mutex, i, &order, &inside)); });
    // The join proves only that spawn returned, not that the task has reached the lock.
    asker.join();
    // The queue length is what fixes the order: for i = 0 it must reach 1 before the asker for i =
    // 1 is started, and so on up to 12.
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  // Nobody barges in while others wait, not even a free-looking try_lock.
  held->unlock();
  // try_lock succeeds only when the lock is free and the queue is empty, so success means the last
  // waiter has let go. The guard it returns is a temporary that is gone when the lambda returns,
  // and the order can then be read without the lock.
  ASSERT_TRUE(eventually([&] { return mutex.try_lock().has_value(); }));

  std::vector<int> expected;
  for (int i = 0; i < kWaiters; ++i)
    expected.push_back(i);
  EXPECT_EQ(order, expected);
}

Task<void> count_under_lock(AsyncMutex* mutex, long* counter, int rounds, std::atomic<int>* done) {
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await mutex->lock();
    // The read and the write of the counter are apart on purpose. If two tasks both read 7, both
    // write 8 and one step is lost, which shows in the final sum.
    const long before = *counter;
    // One round in three, starting with round 0, gives up its thread between the read and the
    // write, so the lock is held across a suspension as well as in straight runs.
    if (i % 3 == 0) {
      auto executor = co_await asio::this_coro::executor;
      co_await asio::post(executor, asio::use_awaitable);
    }
    *counter = before + 1;  // a plain variable: only the lock protects it
  }
  // By now the guard of the last round has been destroyed, so a task counted as done no longer
  // holds the lock or touches the counter.
  done->fetch_add(1);
}

TEST_F(RuntimeTest, AsyncMutexExcludesUnderContention) {
  AsyncMutex mutex;
  long counter = 0;
  std::atomic<int> done{0};
  constexpr int kTasks = 8;
  constexpr int kRounds = 300;
  for (int i = 0; i < kTasks; ++i)
    runtime_.spawn(count_under_lock(&mutex, &counter, kRounds, &done));
  ASSERT_TRUE(eventually([&] { return done.load() == kTasks; }));
  // All eight tasks are done, so the lock must be free at the first try. Holding it also orders
  // this thread's read of the plain counter after their writes.
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(counter, long{kTasks} * kRounds);
}

// -------------------------------------------------------------- AsyncLocked

struct Tally {
  // There is no default constructor, so the locked wrapper has to build its value in place from
  // the arguments it is given.
  explicit Tally(int start) : value(start) {}
  int value;
};

Task<int> add_locked(AsyncLocked<Tally>* locked, int amount) {
  auto guard = co_await locked->lock();
  guard->value += amount;
  // The result is copied out before the guard is destroyed, so the value is still read under the
  // lock. Both ways through the guard, the arrow and the star, are used here.
  co_return (*guard).value;
}

TEST_F(RuntimeTest, AsyncLockedReachesTheValueOnlyUnderItsLock) {
  AsyncLocked<Tally> locked(10);
  EXPECT_EQ(runtime_.block_on(add_locked(&locked, 5)), 15);
  {
    // try_lock gives an optional guard, so the star below opens the optional and the arrow then
    // reaches the value. The inner scope matters: add_locked would otherwise wait for a lock held
    // by the very thread that is blocked on it.
    auto guard = locked.try_lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_FALSE(locked.try_lock().has_value());
    (*guard)->value = 100;
  }
  // The 100 written through the try_lock guard is what the task finds, and 1 more makes 101.
  EXPECT_EQ(runtime_.block_on(add_locked(&locked, 1)), 101);
}

// ---------------------------------------------------------------- ReplySlot

using Slot = ReplySlot<std::string>;

// The slot is taken by value. Copies share one state, which is how a copy captured by another
// thread can end this wait, and the coroutine's frame keeps its own copy while it is suspended.
Task<Slot::Waited> wait_slot(Slot slot, std::chrono::milliseconds timeout) {
  auto waited = co_await slot.wait(timeout);
  co_return waited;
}

TEST_F(RuntimeTest, ReplySlotGivesTheValueTheReleaseOrTheTimeOut) {
  {  // filled before anyone waits
    Slot slot;
    EXPECT_TRUE(slot.fulfill("early"));
    // Only the first value is taken. The second call reports the refusal and leaves "early" in
    // place, as the wait below shows.
    EXPECT_FALSE(slot.fulfill("twice"));
    slot.release();  // too late to matter
    auto waited = runtime_.block_on(wait_slot(slot, 10s));
    EXPECT_EQ(waited.outcome, Slot::Outcome::Value);
    EXPECT_EQ(waited.value, "early");
  }
  {  // filled from another thread while waiting
    Slot slot;
    std::thread filler([slot]() mutable {
      std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(slot.fulfill("late"));
    });
    auto waited = runtime_.block_on(wait_slot(slot, 10s));
    filler.join();
    EXPECT_EQ(waited.outcome, Slot::Outcome::Value);
    EXPECT_EQ(waited.value, "late");
  }
  {  // released while waiting: ends at once, not at the deadline
    Slot slot;
    std::thread releaser([slot]() mutable {
      std::this_thread::sleep_for(5ms);
      slot.release();
    });
    // The limit is far beyond the 5 ms of the releaser, so a release that failed to wake the
    // waiter would come out as TimedOut.
    auto waited = runtime_.block_on(wait_slot(slot, 60s));
    releaser.join();
    EXPECT_EQ(waited.outcome, Slot::Outcome::Released);
    EXPECT_FALSE(waited.value.has_value());
    EXPECT_FALSE(slot.fulfill("after release"));
  }
  {  // nobody answers: the deadline, and a value after it is refused
    Slot slot;
    auto waited = runtime_.block_on(wait_slot(slot, 20ms));
    EXPECT_EQ(waited.outcome, Slot::Outcome::TimedOut);
    // The wait closed the slot when its time ran out, so a late sender learns from the return
    // value that nobody will receive what it brought.
    EXPECT_FALSE(slot.fulfill("too late"));
  }
}

TEST_F(RuntimeTest, ReplySlotRaceBetweenValueAndDeadlineHasOneWinner) {
  // A value is delivered exactly when fulfill() says so, whichever side of
  // the deadline it lands on.
  int delivered = 0;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    Slot slot;
    std::atomic<bool> accepted{false};
    std::thread filler([slot, &accepted, i]() mutable {
      // Even rounds sleep between 0 and about 1.5 ms, on both sides of the 1 ms deadline: i = 100
      // gives 700 microseconds, i = 200 gives 1400. Odd rounds don't sleep and race with the start
      // of the wait instead.
      if (i % 2 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(i * 7 % 1500));
      accepted = slot.fulfill("v");
    });
    auto waited = runtime_.block_on(wait_slot(slot, 1ms));
    // The waiter can wake before the filler has stored the result of fulfill(), so the flag is
    // read only after the join.
    filler.join();
    if (accepted) {
      ++delivered;
      ASSERT_EQ(waited.outcome, Slot::Outcome::Value) << i;
      ASSERT_EQ(waited.value, "v");
    } else {
      ++refused;
      ASSERT_EQ(waited.outcome, Slot::Outcome::TimedOut) << i;
    }
  }
  // Only the sum is checked, because how the rounds divide depends on the scheduler.
  EXPECT_EQ(delivered + refused, 300);
}

TEST_F(RuntimeTest, ReplySlotRaceBetweenValueAndReleaseHasOneWinner) {
  for (int i = 0; i < 200; ++i) {
    Slot slot;
    std::atomic<bool> accepted{false};
    std::thread filler([slot, &accepted]() mutable { accepted = slot.fulfill("v"); });
    std::thread releaser([slot]() mutable { slot.release(); });
    // Ten seconds keep the deadline out of this race, so the outcome is decided by whichever of
    // the two threads reaches the slot first.
    auto waited = runtime_.block_on(wait_slot(slot, 10s));
    filler.join();
    releaser.join();
    ASSERT_EQ(waited.outcome, accepted ? Slot::Outcome::Value : Slot::Outcome::Released) << i;
  }
}

// ------------------------------------------------------------------ Channel

Task<std::vector<int>> drain(std::shared_ptr<Channel<int>> channel) {
  // The values are kept in the order they arrive. Taking the channel as a shared pointer by value
  // keeps it alive for as long as this coroutine is suspended in next().
  std::vector<int> got;
  for (;;) {
    auto value = co_await channel->next();
    if (!value)
      break;
    got.push_back(*value);
  }
  co_return got;
}

TEST_F(RuntimeTest, ChannelKeepsEachProducersOrderAndEndsAfterCloseAndDrain) {
  auto channel = std::make_shared<Channel<int>>();
  constexpr int kProducers = 4;
  constexpr int kEach = 500;
  // The consumer runs while the producers push, so it also sleeps and wakes.
  auto consumer = std::async(std::launch::async, [&] { return runtime_.block_on(drain(channel)); });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(channel->push(p * kEach + i));
    });
  }
  for (auto& t : producers)
    t.join();
  EXPECT_FALSE(channel->closed());
  // Closing waits for all producers to be joined, as a push after the close is refused and would
  // break their expectations.
  channel->close();
  EXPECT_TRUE(channel->closed());
  EXPECT_FALSE(channel->push(-1));

  ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready);
  const std::vector<int> got = consumer.get();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kProducers * kEach));
  // Starting at -1 lets the very first value, the 0 of producer 0, pass the comparison.
  std::vector<int> last(kProducers, -1);
  for (const int v : got) {
    // The value tells its producer: item 7 of producer 2 is 2 * 500 + 7 = 1007, and 1007 / 500 is
    // 2. Values of different producers may mix freely. The strict comparison also catches
    // duplicates, so with the size checked above nothing can be missing.
    const int p = v / kEach;
    EXPECT_LT(last[p], v) << "producer " << p << " out of order";
    last[p] = v;
  }
}

TEST_F(RuntimeTest, ClosedChannelHandsOutWhatIsLeftThenTheEnd) {
  auto channel = std::make_shared<Channel<int>>();
  EXPECT_TRUE(channel->push(1));
  EXPECT_TRUE(channel->push(2));
  channel->close();
  // Closing refuses new values but doesn't throw away queued ones, so both come out before the
  // end.
  EXPECT_EQ(runtime_.block_on(drain(channel)), (std::vector<int>{1, 2}));
  EXPECT_TRUE(runtime_.block_on(drain(channel)).empty());  // the end, again, at once
}

TEST_F(RuntimeTest, CloseWakesAWaitingConsumer) {
  auto channel = std::make_shared<Channel<int>>();
  auto consumer = std::async(std::launch::async, [&] { return runtime_.block_on(drain(channel)); });
  std::this_thread::sleep_for(5ms);  // usually lets the consumer park first
  // If the close happens to come first, the consumer finds the end at its first next(), so the
  // expected result is the same in both orders.
  channel->close();
  ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(consumer.get().empty());
}

// ------------------------------------------------------------------- Timing

TEST(Timing, TestsCanShortenTheDurationsAndPutThemBack) {
  // This is a copy, so it still holds the old values after the shared settings are changed.
  const Timing defaults = timing();
  EXPECT_EQ(defaults.ping_interval, 20s);
  EXPECT_EQ(defaults.request_timeout, 30s);
  Timing shorter = defaults;
  shorter.request_timeout = 50ms;
  set_timing_for_testing(shorter);
  EXPECT_EQ(timing().request_timeout, 50ms);
  // The settings are shared by the whole process. Left at 50 ms they would shorten the request
  // timeout of tests that run later.
  set_timing_for_testing(defaults);
  EXPECT_EQ(timing().request_timeout, 30s);
}

TEST(Clock, TestsCanInjectAClock) {
  struct Fixed : Clock {
    [[nodiscard]] std::int64_t wall_ms() const override { return 1234; }
  };
  Fixed fixed;
  EXPECT_GT(clock().wall_ms(), 1'600'000'000'000);
  set_clock_for_testing(&fixed);
  EXPECT_EQ(clock().wall_ms(), 1234);
  // The null pointer brings the normal clock back. It has to happen before the test returns, since
  // the installed pointer refers to a local object.
  set_clock_for_testing(nullptr);
  EXPECT_GT(clock().wall_ms(), 1'600'000'000'000);
}

}  // namespace
}  // namespace vel::client
