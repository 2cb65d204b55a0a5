// Real clients against an in-process development server: each user gets a
// fresh device, a WebSocket connection of its own, an account registered
// over it and a ClientState; the pushes the server sends it are collected so
// that a test can hand them to handle_push.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/client/client_state.hpp"
#include "core/client/connection.hpp"
#include "core/client/request.hpp"
#include "core/client/runtime.hpp"
#include "core/crypto/channel.hpp"
#include "devserver/server.hpp"

namespace vel::client::testing {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;
using namespace std::chrono_literals;

inline constexpr auto kWait = 10s;  // bound of every wait for a push

// Runs a task on the core runtime and waits for it.
template <class T>
T run(Task<T> task) {
  return core_runtime().block_on(std::move(task));
}

// The pushes one connection received, in order, for the test thread to take.
class PushLog {
 public:
  void add(ServerMsgPtr msg) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(msg));
    }
    changed_.notify_all();
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  // Waits (at most kWait) until the connection has ended.
  bool wait_ended() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return ended_; });
  }

  // Takes the first push of kind T (leaving the others), waiting at most kWait.
  template <class T>
  ServerMsgPtr take() {
    std::unique_lock lock(mutex_);
    ServerMsgPtr found;
    changed_.wait_for(lock, kWait, [&] {
      for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (std::holds_alternative<T>(**it)) {
          found = *it;
          items_.erase(it);
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ServerMsgPtr> items_;
  bool ended_ = false;
};

// Moves every push of the connection into the log, then marks it ended.
Task<void> collect_pushes(EventReceiver events, std::shared_ptr<PushLog> log);

struct Client {
  Client() = default;
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;
  // Drops the connection and waits for it to end, so that no task of it
  // outlives the test.
  ~Client();

  std::int64_t id = 0;
  std::string handle;
  std::string token;
  std::unique_ptr<ClientState> state;
  std::shared_ptr<PushLog> pushes = std::make_shared<PushLog>();

  [[nodiscard]] Connection conn() const { return state->connection.connection; }
  crypto::CryptoDevice& device() { return state->device; }

  // A request on this client's connection that must get a reply of kind T.
  template <class T>
  T request(wire::ClientMsg msg) {
    auto reply = run(client_request_as<T>(conn(), std::move(msg)));
    if (!reply.ok())
      ADD_FAILURE() << "request failed: " << reply.error().text();
    return reply.ok() ? std::move(reply).value() : T{};
  }
};

// A wall and a monotonic clock that only the test moves.
class TestClock : public Clock {
 public:
  [[nodiscard]] SteadyTime steady_now() const override {
    return SteadyTime(std::chrono::milliseconds(steady_ms.load()));
  }
  [[nodiscard]] std::int64_t wall_ms() const override { return wall.load(); }

  std::atomic<std::int64_t> steady_ms{5'000'000};
  std::atomic<std::int64_t> wall{1'700'000'000'000};
};

// A client state with a fresh device and no connection, for work that needs
// no server (its requests fail with "disconnected").
inline ClientState offline(std::int64_t user_id) {
  return ClientState(crypto::CryptoDevice{}, "offline", ConnectionPair{}, user_id);
}

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { set_clock_for_testing(&clock_); }
  void TearDown() override { set_clock_for_testing(nullptr); }

  // A new account with a fresh device and a few published one-time keys.
  Client sign_up(const std::string& handle);

  // A second device of the same account, signed in with its token; the
  // account's published identity stays the first device's.
  Client second_device(const Client& of);

  // A server owned by `owner` with one text channel for every member.
  struct Community {
    std::int64_t server = 0;
    std::int64_t channel = 0;
  };
  Community community(Client& owner, bool history_visible = true);
  void join(Client& who, const Community& c, Client& inviter);

  // The requests of kind T that the server received from `user`.
  template <class T>
  std::vector<T> sent(std::int64_t user) const {
    std::vector<T> out;
    for (const auto& f : server_.frames()) {
      if (f.user == user)
        if (const T* m = std::get_if<T>(&f.msg()))
          out.push_back(*m);
    }
    return out;
  }
  // Every request kind the server received from `user`, in order.
  std::vector<std::string> kinds_sent(std::int64_t user) const;

  devserver::TestServer server_;
  TestClock clock_;

 private:
  ConnectionPair connect();

  static Client make_client(crypto::CryptoDevice device, const std::string& handle, std::int64_t id,
                            const std::string& token, ConnectionPair pair);
};

// A channel message as the server would store it.
inline wire::StoredMessage stored(std::int64_t id, wire::ChannelCiphertext msg,
                                  std::int64_t sent_at_ms = 1234) {
  return wire::StoredMessage{id, sent_at_ms, std::move(msg)};
}

// `body` sealed by `from` under (channel, epoch) of its device.
wire::ChannelCiphertext seal(Client& from, std::int64_t channel, std::int32_t epoch,
                             const std::string& body);

// Copies one channel key from one device into another.
void copy_key(const crypto::CryptoDevice& from, crypto::CryptoDevice& to, std::int64_t channel,
              std::int32_t epoch);

}  // namespace vel::client::testing
