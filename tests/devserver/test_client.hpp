// A small client of the development server for its tests: a WebSocket
// connection (plain or TLS with a given CA) that sends requests through the
// wire codec and keeps every frame it receives, and a one-shot HTTP GET.
//
// It runs on the test's own thread: its I/O only advances while a call waits,
// and every wait is bounded by a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/wire/frame.hpp"

namespace vel::devserver::testing {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kWait = 5s;

using FramePtr = std::shared_ptr<const wire::ServerFrame>;

struct HttpReply {
  unsigned status = 0;
  std::string content_type;
  std::string location;
  std::string body;
};

// GET of target on 127.0.0.1:port; over TLS trusting only ca_pem when given.
HttpReply http_get(std::uint16_t port, const std::string& target,
                   const std::string* ca_pem = nullptr, std::chrono::milliseconds timeout = kWait);
// POST of a JSON body to target on 127.0.0.1:port, over plain HTTP.
HttpReply http_post(std::uint16_t port, const std::string& target, const std::string& body,
                    std::chrono::milliseconds timeout = kWait);

// The debug text of a received frame's message.
std::string describe(const wire::ServerFrame& frame);

struct WsOptions {
  std::string path = "/ws";
  const std::string* ca_pem = nullptr;  // TLS, trusting only this CA
  std::string tls_host = "localhost";   // the name the certificate must carry
};

class WsClient {
 public:
  using Options = WsOptions;

  // Connects to 127.0.0.1:port; throws std::runtime_error on failure or timeout.
  static std::unique_ptr<WsClient> connect(std::uint16_t port, Options options = {},
                                           std::chrono::milliseconds timeout = kWait);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Sends the request under the next request number and returns that number.
  std::uint32_t send(const wire::ClientMsg& msg);
  // One WebSocket message of arbitrary bytes.
  void send_raw(const std::vector<std::uint8_t>& bytes, bool binary = true);

  // The reply to a request number, or null when none came in time.
  FramePtr wait_reply(std::uint32_t id, std::chrono::milliseconds timeout = kWait);
  // send() then wait_reply(); throws when no reply comes.
  FramePtr request(const wire::ClientMsg& msg, std::chrono::milliseconds timeout = kWait);
  // The reply's variant; throws with the reply's text when it is another one.
  template <class T>
  T request_as(const wire::ClientMsg& msg, std::chrono::milliseconds timeout = kWait) {
    const FramePtr f = request(msg, timeout);
    if (const T* v = std::get_if<T>(&f->msg))
      return *v;
    throw std::runtime_error("unexpected reply: " + describe(*f));
  }
  // The message of an Error reply; throws for any other reply.
  std::string request_error(const wire::ClientMsg& msg, std::chrono::milliseconds timeout = kWait);

  // The next frame without a request number, in arrival order; null on timeout.
  FramePtr next_push(std::chrono::milliseconds timeout = kWait);
  // The next push of one variant, passing over (and dropping) others.
  template <class T>
  std::optional<T> push_of(std::chrono::milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const FramePtr f = next_push(left.count() > 0 ? left : std::chrono::milliseconds(0));
      if (!f)
        return std::nullopt;
      if (const T* v = std::get_if<T>(&f->msg))
        return *v;
    }
  }
  // Pushes received and not yet taken.
  std::size_t pending_pushes() const;

  // True once the connection has ended (waiting up to the timeout for it).
  bool wait_closed(std::chrono::milliseconds timeout = kWait);
  // Binary messages that were no ServerFrame.
  [[nodiscard]] std::size_t undecodable() const;
  // Closes the connection without the closing handshake.
  void drop();

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::devserver::testing
