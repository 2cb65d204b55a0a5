// The event pump against a real server: a push whose handling throws is
// dropped and the pump goes on; only the pump of the session's current
// connection reports Disconnected.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/crypto/random.hpp"
#include "tests/core/session/e2e/e2e_fixture.hpp"

namespace vel::session::e2e {
namespace {

using Pump = SessionE2e;

// A random source that fails every draw while installed, and tells how many
// draws it refused.
class FailingRandom {
 public:
  FailingRandom() { previous_ = crypto::set_random_source_override_for_testing(&refuse); }
  ~FailingRandom() { crypto::set_random_source_override_for_testing(previous_); }
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;

  static bool wait_for_refusal(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [] { return refused_ > 0; });
  }

 private:
  static bool refuse(std::span<std::uint8_t>) {
    const std::lock_guard lock(mutex_);
    ++refused_;
    changed_.notify_all();
    return false;
  }

  crypto::RandomSourceOverride previous_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline int refused_ = 0;
};

bool typing_from(const std::vector<UiEvent>& events, std::int64_t user) {
  for (const UiEvent& e : events) {
    const auto* t = std::get_if<ui::Typing>(&e);
    if (t != nullptr && t->user == user)
      return true;
  }
  return false;
}

TEST_F(Pump, APushWhoseHandlingThrowsIsDroppedAndThePumpGoesOn) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  const auto bob_identity = request<sm::Identity>(alice, cm::GetIdentity{bob->user_id()}).identity;

  {
    // A pairwise message from bob that does not decrypt: the pump repairs
    // the channel toward bob, which needs fresh randomness for the new
    // session, and the random source fails there.
    const FailingRandom failing;
    sm::Dm broken{99, bob->user_id(), bob_identity, wire::OlmCiphertext{0, Bytes(64, 0x11)}};
    ASSERT_EQ(server_.push(alice->user_id(), wire::ServerMsg{broken}), 1u);
    ASSERT_TRUE(FailingRandom::wait_for_refusal(kWait));
  }

  // The session still hears its pushes.
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  EXPECT_TRUE(alice_events->wait(
      [&](const std::vector<UiEvent>& events) { return typing_from(events, bob->user_id()); }));
  EXPECT_TRUE(alice->is_connected());
  EXPECT_TRUE(alice_events->all_of<ui::Disconnected>().empty());
}

TEST_F(Pump, AReplacedConnectionsPumpEndsWithoutDisconnected) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);

  auto reconnected = run(alice->reconnect(ws()));
  ASSERT_TRUE(reconnected.ok()) << reconnected.error().text();
  // The old connection lost its last handle and closed.
  ASSERT_TRUE(server_.wait_for_connections(alice->user_id(), 1, kWait));
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  ASSERT_TRUE(alice_events->wait(
      [&](const std::vector<UiEvent>& events) { return typing_from(events, bob->user_id()); }));
  // Bounded look for a Disconnected that must not come from the old pump.
  EXPECT_FALSE(alice_events->wait_for<ui::Disconnected>([](const auto&) { return true; }, 300ms));
  EXPECT_TRUE(alice->is_connected());

  // The current connection's pump still reports its end, once.
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(alice_events->wait_for<ui::Disconnected>());
  EXPECT_EQ(alice_events->all_of<ui::Disconnected>().size(), 1u);
}

TEST_F(Pump, AStreamThatClosedIsReplacedByTheNextEventsCall) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto closed = listen(alice);
  closed->refuse(true);
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  ASSERT_TRUE(closed->wait_refused(1));

  // The pump ends with the refused event unless the next events() call comes
  // first, and then keeps serving the new stream. Either way the new stream
  // is never left silent: it hears the connection's pushes, or, when nobody
  // reads the connection any more, it is told to reconnect.
  auto next = listen(alice);
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  EXPECT_TRUE(next->wait([&](const std::vector<UiEvent>& events) {
    for (const UiEvent& e : events)
      if (std::holds_alternative<ui::Disconnected>(e))
        return true;
    return typing_from(events, bob->user_id());
  }));
}

}  // namespace
}  // namespace vel::session::e2e
