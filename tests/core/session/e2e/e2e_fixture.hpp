// End-to-end tests of the session: real core sessions against an in-process
// development server over 127.0.0.1. Each test gets its own server; users are
// registered through the core, and what the messaging calls will later do is
// done here by hand with the client state's own operations.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/client/request.hpp"
#include "core/client/runtime.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/dm.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/messenger_app.hpp"
#include "devserver/server.hpp"

namespace vel::session::e2e {

using namespace std::chrono_literals;
namespace cm = wire::client_msg;
namespace sm = wire::server_msg;
using client::ClientResult;
using client::Task;
using App = MessengerApp::Ptr;
using ClientLock = MessengerApp::ClientLock;

// Every wait of these tests is bounded by this.
inline constexpr std::chrono::milliseconds kWait = 10s;

// Runs a task on the core runtime and waits for it.
template <class T>
T run(Task<T> task) {
  return client::core_runtime().block_on(std::move(task));
}

// An event sink that keeps what it is given, in order, and can be told to
// refuse (as a UI that closed its stream).
class CollectingSink : public EventSink {
 public:
  bool post(const UiEvent& event) override {
    const std::lock_guard lock(mutex_);
    if (refuse_) {
      ++refused_;
      changed_.notify_all();
      return false;
    }
    events_.push_back(event);
    changed_.notify_all();
    return true;
  }

  void refuse(bool on) {
    const std::lock_guard lock(mutex_);
    refuse_ = on;
  }

  [[nodiscard]] std::vector<UiEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  template <class T>
  [[nodiscard]] std::vector<T> all_of() const {
    std::vector<T> out;
    for (const UiEvent& e : events()) {
      if (const T* v = std::get_if<T>(&e))
        out.push_back(*v);
    }
    return out;
  }

  // Waits until the events received so far satisfy `done`.
  bool wait(const std::function<bool(const std::vector<UiEvent>&)>& done,
            std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }

  // The first event of type T that matches, waiting for it.
  template <class T>
  std::optional<T> wait_for(
      const std::function<bool(const T&)>& match = [](const T&) { return true; },
      std::chrono::milliseconds timeout = kWait) {
    std::optional<T> found;
    wait(
        [&](const std::vector<UiEvent>& events) {
          for (const UiEvent& e : events) {
            const T* v = std::get_if<T>(&e);
            if (v != nullptr && match(*v)) {
              found = *v;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

  // Waits until the sink has refused `count` events.
  bool wait_refused(std::size_t count, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return refused_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UiEvent> events_;
  bool refuse_ = false;
  std::size_t refused_ = 0;
};

// ---------------------------------------------------------------------------
// What the messaging calls will do, done by hand under the client lock.

// Rotates the channel's key (wrapping the new one for every member).
inline Task<ClientResult<client::Done>> rotate_key(std::shared_ptr<ClientLock> client,
                                                   std::int64_t channel) {
  auto guard = co_await client->lock();
  auto rotated = co_await guard->rotate_channel_key(channel);
  co_return rotated;
}

// Seals `text` with the newest key this device holds for the channel and sends it.
inline Task<ClientResult<client::Done>> send_channel(std::shared_ptr<ClientLock> client,
                                                     std::int64_t channel, std::string text) {
  auto guard = co_await client->lock();
  std::optional<std::int32_t> epoch;
  for (const auto& [key, value] : guard->device.channel_keys()) {
    if (key.first == channel)
      epoch = key.second;
  }
  if (!epoch)
    co_return client::ClientError::connection("test: no channel key");
  auto sealed =
      crypto::encrypt_channel_message(guard->device, guard->user_id, channel, *epoch, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendChannel{std::move(sealed).value(), false};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// A direct message in the thread with `peer`, sealed under the thread's key.
inline Task<ClientResult<sm::DmSent>> send_thread_dm(std::shared_ptr<ClientLock> client,
                                                     std::int64_t peer, std::string text) {
  auto guard = co_await client->lock();
  auto key = co_await guard->ensure_dm_thread_key(peer);
  if (!key)
    co_return std::move(key).error();
  const auto [thread, epoch] = key.value();
  auto sealed =
      crypto::encrypt_channel_message(guard->device, guard->user_id, -thread, epoch, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendDmV2{thread, std::move(sealed).value(), false};
  auto sent = co_await client::client_request_as<sm::DmSent>(guard->connection.connection,
                                                             std::move(request));
  co_return sent;
}

// A pairwise (Olm) direct message to `peer`, on a session made from a
// claimed one-time key.
inline Task<ClientResult<client::Done>> send_olm_dm(std::shared_ptr<ClientLock> client,
                                                    std::int64_t peer, std::string text) {
  auto guard = co_await client->lock();
  wire::ClientMsg claim = cm::ClaimKeys{peer};
  auto bundle = co_await client::client_request_as<sm::KeyBundle>(guard->connection.connection,
                                                                  std::move(claim));
  if (!bundle)
    co_return std::move(bundle).error();
  auto identity = guard->remember_peer_identity(peer, bundle->identity);
  if (!identity)
    co_return std::move(identity).error();
  auto sealed = crypto::encrypt_dm(guard->device, identity.value(), bundle->one_time_key, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendDm{peer, std::move(sealed).value(), false};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// ---------------------------------------------------------------------------

class SessionE2e : public ::testing::Test {
 protected:
  std::string ws() const { return server_.ws_url(); }

  App register_user(const std::string& handle) {
    auto app = run(MessengerApp::register_account(ws(), handle));
    if (!app.ok()) {
      ADD_FAILURE() << "register " << handle << ": " << app.error().text();
      return nullptr;
    }
    return std::move(app).value();
  }

  std::shared_ptr<CollectingSink> listen(const App& app) {
    auto sink = std::make_shared<CollectingSink>();
    run(app->events(sink));
    return sink;
  }

  // A request on the session's current connection; the reply must be a T.
  template <class T>
  T request(const App& app, wire::ClientMsg msg) {
    auto reply = run(client::client_request_as<T>(app->current_connection(), std::move(msg)));
    if (!reply.ok())
      throw std::runtime_error(reply.error().text());
    return std::move(reply).value();
  }

  struct Community {
    std::int64_t server = 0;
    std::int64_t channel = 0;
  };

  // A server with one text channel for everyone, joined by `members`.
  Community make_community(const App& owner, const std::vector<App>& members) {
    Community c;
    c.server = request<sm::ServerCreated>(owner, cm::CreateServer{"Guild"}).server;
    c.channel = request<sm::ChannelCreated>(
                    owner, cm::CreateChannel{c.server, "general", true, wire::ChannelKind::Text,
                                             true, false, false, false})
                    .channel;
    const auto code = request<sm::Invite>(owner, cm::CreateInvite{c.server, false, 0, 0}).code;
    for (const App& member : members)
      request<sm::Joined>(member, cm::JoinInvite{code});
    return c;
  }

  devserver::TestServer server_;
};

}  // namespace vel::session::e2e
