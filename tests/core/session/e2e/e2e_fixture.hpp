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
  bool post(const UiEvent& event) override;

  void refuse(bool on);

  [[nodiscard]] std::vector<UiEvent> events() const;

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
            std::chrono::milliseconds timeout = kWait);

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
  bool wait_refused(std::size_t count, std::chrono::milliseconds timeout = kWait);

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
Task<ClientResult<client::Done>> rotate_key(std::shared_ptr<ClientLock> client,
                                            std::int64_t channel);

// Seals `text` with the newest key this device holds for the channel and sends it.
Task<ClientResult<client::Done>> send_channel(std::shared_ptr<ClientLock> client,
                                              std::int64_t channel, std::string text);

// A direct message in the thread with `peer`, sealed under the thread's key.
Task<ClientResult<sm::DmSent>> send_thread_dm(std::shared_ptr<ClientLock> client, std::int64_t peer,
                                              std::string text);

// A pairwise (Olm) direct message to `peer`, on a session made from a
// claimed one-time key.
Task<ClientResult<client::Done>> send_olm_dm(std::shared_ptr<ClientLock> client, std::int64_t peer,
                                             std::string text);

// ---------------------------------------------------------------------------

class SessionE2e : public ::testing::Test {
 protected:
  std::string ws() const { return server_.ws_url(); }

  App register_user(const std::string& handle);

  std::shared_ptr<CollectingSink> listen(const App& app);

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
  Community make_community(const App& owner, const std::vector<App>& members);

  devserver::TestServer server_;
};

}  // namespace vel::session::e2e
