// The server's transport, kept apart from the protocol: Beast sessions for
// HTTP and WebSocket over TCP or TLS, which hand whole binary messages to the
// protocol side as bytes and send what it queues. Internal to the devserver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "devserver/caller.hpp"

namespace boost::asio::ssl {
class context;
}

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
  virtual void attach(const std::shared_ptr<Link>& link) = 0;
  virtual void detach(Link& link) = 0;
  virtual void on_message(const std::shared_ptr<Link>& link,
                          std::span<const std::uint8_t> bytes) = 0;
  // A request (its method, target and body) for anything but the WebSocket endpoint "/ws".
  virtual HttpAnswer on_http(std::string_view method, std::string_view target,
                             std::string_view body) = 0;
  [[nodiscard]] virtual bool stopping() const = 0;
};

// Accepts connections on `acceptor` until it is closed; `ssl` is null for plain TCP.
void start_accepting(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor& acceptor,
                     boost::asio::ssl::context* ssl, LinkHooks& hooks);

}  // namespace vel::devserver
