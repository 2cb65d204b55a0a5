// The limits that keep one client from using up the server: how far a
// connection may fall behind, how long it may stay signed out, and how many
// connections there may be.

#include <atomic>
#include <memory>
#include <string>

#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

// A test's monotonic clock, moved by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);

  [[nodiscard]] std::function<std::chrono::steady_clock::time_point()> fn() const {
    return [ms = ms] {
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*ms));
    };
  }
  void advance(std::chrono::milliseconds by) { ms->fetch_add(by.count()); }
};

// ------------------------------------------------------------ send queue

struct QueueCase {
  const char* name;
  std::size_t max_bytes;
  std::size_t max_messages;
};

class SendQueue : public DevserverTest, public ::testing::WithParamInterface<QueueCase> {
 protected:
  SendQueue() : DevserverTest(bounded()) {}
  static ServerOptions bounded() {
    ServerOptions options;
    options.max_queued_bytes = GetParam().max_bytes;
    options.max_queued_messages = GetParam().max_messages;
    return options;
  }
};

TEST_P(SendQueue, APeerThatStopsReadingIsClosedAndOneThatReadsIsServed) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const std::vector<std::uint8_t> push(10 * 1024, 0xc1);

  // Bob reads: a few pushes within the bounds arrive, and so does one
  // message larger than the byte bound sent while nothing else waits.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(server_.send_binary(bob.id, push), 1u);
  bob.ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  EXPECT_EQ(bob.ws->undecodable(), 5u);
  const wire::Bytes big(100 * 1024, 0x42);
  ASSERT_EQ(server_.push(bob.id, sm::KeyBackup{big}), 1u);
  const auto backup = bob.ws->push_of<sm::KeyBackup>();
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->data, big);

  // Alice reads nothing (her client only reads while a test waits on it):
  // once what the sockets hold is full, the server's queue grows to its
  // bound and the connection is closed, long before 50 MB are pushed.
  std::size_t pushed = 0;
  while (pushed < 5000 && server_.send_binary(alice.id, push) == 1)
    ++pushed;
  EXPECT_LT(pushed, 5000u);
  EXPECT_TRUE(server_.wait_for_connections(alice.id, 0, kWait));
  EXPECT_TRUE(alice.ws->wait_closed());

  bob.ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  log_in(alice)->request_as<sm::AuthConfig>(cm::AuthConfig{});
}

INSTANTIATE_TEST_SUITE_P(Bounds, SendQueue,
                         ::testing::Values(QueueCase{"bytes", 64 * 1024, 100'000},
                                           QueueCase{"messages", 64 * 1024 * 1024, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- sign-in

class SignInTime : public DevserverTest {
 protected:
  SignInTime() : SignInTime(ManualClock{}) {}
  explicit SignInTime(ManualClock clock) : DevserverTest(timed(clock)), clock_(clock) {}
  static ServerOptions timed(const ManualClock& clock) {
    ServerOptions options;
    options.sign_in_timeout = std::chrono::seconds(30);
    options.monotonic_clock = clock.fn();
    return options;
  }
  ManualClock clock_;
};

TEST_F(SignInTime, AConnectionThatDoesNotSignInInTimeIsClosed) {
  auto silent = connect();
  auto asking = connect();
  asking->request_as<sm::AuthConfig>(cm::AuthConfig{});  // no sign-in
  User alice = sign_up("alice");

  clock_.advance(std::chrono::milliseconds(29'999));
  auto later = connect();
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(silent->wait_closed());
  EXPECT_TRUE(asking->wait_closed());
  // The signed-in connection and the one opened later stay.
  alice.ws->request_as<sm::Servers>(cm::MyServers{});
  later->request_as<sm::AuthConfig>(cm::AuthConfig{});
  later->request_as<sm::Registered>(cm::Register{"bob", identity("bob")});
  // Once a later check has closed another late connection, the signed-in
  // one is still served.
  auto probe = connect();
  clock_.advance(std::chrono::hours(1));
  EXPECT_TRUE(probe->wait_closed());
  later->request_as<sm::Servers>(cm::MyServers{});
}

// ------------------------------------------------------------ connections

class ConnectionCaps : public DevserverTest {
 protected:
  ConnectionCaps() : DevserverTest(capped()) {}
  static ServerOptions capped() {
    ServerOptions options;
    options.max_connections = 4;
    options.max_unauthenticated = 2;
    return options;
  }

  // A connection the server closes as soon as it accepts it.
  void expect_refused() {
    EXPECT_THROW(connect(), std::runtime_error);
    EXPECT_THROW(http_get(server_.port(), "/api/connect"), std::runtime_error);
  }
};

TEST_F(ConnectionCaps, ConnectionsAndSignedOutOnesAreCapped) {
  auto first = connect();
  auto second = connect();
  expect_refused();  // two signed out already

  const auto a = first->request_as<sm::Registered>(cm::Register{"alice", identity("alice")});
  auto third = connect();  // one signed out again
  expect_refused();
  second->request_as<sm::Registered>(cm::Register{"bob", identity("bob")});
  third->request_as<sm::Registered>(cm::Register{"carol", identity("carol")});
  EXPECT_EQ(http_get(server_.port(), "/api/connect").status, 200u);
  auto fourth = connect();
  fourth->request_as<sm::LoggedIn>(cm::Login{a.token});
  expect_refused();  // four open

  // A connection that ends gives its place back.
  EXPECT_EQ(server_.drop_connections(a.user), 2u);
  EXPECT_TRUE(server_.wait_for_connections(a.user, 0, kWait));
  auto fifth = connect();
  auto sixth = connect();
  fifth->request_as<sm::AuthConfig>(cm::AuthConfig{});
  sixth->request_as<sm::AuthConfig>(cm::AuthConfig{});
  expect_refused();
}

}  // namespace
}  // namespace vel::devserver::testing
