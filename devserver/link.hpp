// What the server's transport and its protocol side share: the messages a
// link sends, the queue limits, one open WebSocket link, an HTTP answer and
// the hooks the transport calls. Free of Asio, so that the protocol side and
// the server's users include it without the transport. Internal to the
// devserver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/caller.hpp"

namespace vel::devserver {

struct Outgoing {
  enum class Kind {
    Message,  // one binary WebSocket message
    Raw,      // bytes beneath the WebSocket framing
    Close,    // the closing handshake, then the socket is closed
    Drop,     // the socket is closed without a Close message
  };
  Kind kind = Kind::Message;
  std::vector<std::uint8_t> bytes;
};

// How far a connection's sending may fall behind: the messages queued and
// not yet handed to the socket. A message that would go past either bound
// ends the connection, except that an empty queue takes one message of any
// size.
struct QueueLimits {
  std::size_t max_bytes = 0;
  std::size_t max_messages = 0;
};

class LinkHooks;

// One accepted connection (HTTP, then perhaps WebSocket) counted against the
// server's limits; handed on with the connection and given back when it ends.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  explicit ConnectionSlot(LinkHooks& hooks) : hooks_(&hooks) {}
  ~ConnectionSlot() { release(); }
  ConnectionSlot(ConnectionSlot&& other) noexcept : hooks_(std::exchange(other.hooks_, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
    if (this != &other) {
      release();
      hooks_ = std::exchange(other.hooks_, nullptr);
    }
    return *this;
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  void release();

 private:
  LinkHooks* hooks_ = nullptr;
};

// One open WebSocket connection.
class Link {
 public:
  explicit Link(std::uint64_t id) : caller{id, std::nullopt} {}
  virtual ~Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Sent after everything queued before; ignored once the link is closing.
  virtual void enqueue(Outgoing out) = 0;
  virtual void set_reading(bool on) = 0;
  // Closes the socket at once.
  virtual void shut() = 0;

  Caller caller;
  bool open = true;
  // When the WebSocket was opened (before its handshake is answered), by the
  // server's monotonic clock.
  std::chrono::steady_clock::time_point opened_at;
};

struct HttpAnswer {
  unsigned status = 200;
  std::string content_type;
  std::string location;
  std::string body;
};

// What the transport asks of the protocol side. Called on the server thread only.
class LinkHooks {
 public:
  virtual ~LinkHooks() = default;
  virtual std::uint64_t next_link_id() = 0;
  virtual std::size_t max_message_bytes() = 0;
  virtual QueueLimits queue_limits() = 0;
  // The server's monotonic clock, for the time limits of connections.
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // A new connection: false when the server is at its limits, and then the
  // connection is closed at once; else it holds a slot until release().
  virtual bool admit() = 0;
  virtual void release() = 0;
  virtual void attach(const std::shared_ptr<Link>& link) = 0;
  virtual void detach(Link& link) = 0;
  virtual void on_message(const std::shared_ptr<Link>& link,
                          std::span<const std::uint8_t> bytes) = 0;
  // A request (its method, target and body) for anything but the WebSocket endpoint "/ws".
  virtual HttpAnswer on_http(std::string_view method, std::string_view target,
                             std::string_view body) = 0;
  [[nodiscard]] virtual bool stopping() const = 0;
};

inline void ConnectionSlot::release() {
  if (hooks_ != nullptr)
    std::exchange(hooks_, nullptr)->release();
}

}  // namespace vel::devserver
