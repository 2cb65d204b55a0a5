// The development server: one loopback port that serves the protocol's
// WebSocket endpoint ("/ws", binary MessagePack frames) and the HTTP
// endpoints the client uses ("/api/connect", "/api/app-version" and the mock
// identity provider's "/oauth/authorize"), over plain TCP or TLS, and the
// addresses that outside programs post to as webhooks ("POST /hooks/<id>/<token>"
// with a JSON body {"content": text}).
//
// Every connection, request and push is handled on one thread (the one that
// calls run()), so the handler and the store need no locks. The control
// functions below may be called from any other thread while run() is going;
// they hand their work to the server thread and wait for it. They must not be
// called from the server thread itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/frame.hpp"
#include "devserver/handler.hpp"
#include "devserver/update_feed.hpp"

namespace vel::devserver {

enum class TlsMode {
  Off,     // ws:// and http://
  TestCa,  // a CA and a certificate for localhost/127.0.0.1 made at start-up
  Files,   // a certificate chain and key from PEM files
};

struct ServerOptions {
  std::uint16_t port = 0;  // 0: an ephemeral port
  std::string db_path = ":memory:";
  TlsMode tls = TlsMode::Off;
  std::string cert_file;  // TlsMode::Files
  std::string key_file;   // TlsMode::Files
  std::size_t max_frame_bytes = limits::kMaxFrameBytes;
  // How far a connection may fall behind in reading what the server sends:
  // past either bound (one message of any size always fits) it is closed.
  std::size_t max_queued_bytes = 64 * 1024 * 1024;
  std::size_t max_queued_messages = 100'000;
  // Open connections at once (HTTP and WebSocket), and of those the ones not
  // signed in (HTTP, and WebSocket before sign-in); a connection past either
  // is closed as soon as it is accepted.
  std::size_t max_connections = 1000;
  std::size_t max_unauthenticated = 100;
  // A WebSocket connection not signed in this long after it opened is closed.
  std::chrono::milliseconds sign_in_timeout = std::chrono::seconds(30);
  // The clock of that time limit; empty for std::chrono::steady_clock. The
  // server checks the limit a few times per timeout (at least once a second)
  // by a real timer, so a test that moves this clock sees the effect soon.
  std::function<std::chrono::steady_clock::time_point()> monotonic_clock;
  // The server's clock in milliseconds since the Unix epoch: the times it
  // gives messages, and the expiry of moments (24 hours) and invites. Empty
  // for the wall clock. Called on the server thread; a test's clock that it
  // moves from another thread must be safe to read there.
  std::function<std::int64_t()> clock;
  // The STUN and TURN servers that IceServers hands to call connections.
  std::vector<wire::IceServer> ice_servers = {wire::IceServer{{"stun:127.0.0.1:3478"}, {}, {}}};
  // The handles of the accounts that are site administrators, whenever such
  // an account exists (made before or after the start).
  std::vector<std::string> site_admins;
  // Whether every request frame is kept for frames() and wait_for_frame(),
  // for the life of the server: a test's record, never for a server that runs
  // for long. Empty: off for a Server, on for a TestServer.
  std::optional<bool> record_frames;
  // The update to publish at "/api/app-version" (with its archive and
  // signature); none: the version answer names no archive.
  std::shared_ptr<const UpdateFeed> update_feed;
};

// One request frame as the server received it, before it was handled. The
// decoded frame is shared, not copied, between the server and every reader.
struct ReceivedFrame {
  std::uint64_t connection = 0;
  std::optional<std::int64_t> user;  // who the connection was signed in as
  std::shared_ptr<const wire::ClientFrame> frame;

  [[nodiscard]] std::uint32_t id() const { return frame->id; }
  [[nodiscard]] const wire::ClientMsg& msg() const { return frame->msg; }
};

// What the server does with the next request of a given kind instead of
// answering it normally.
struct Script {
  enum class Kind {
    NoReply,  // swallow the request: not handled, never answered
    Reply,    // answer with `reply` (an Error, a wrong variant, ...) without handling it
    Delay,    // handle it normally, but only after `delay`
  };
  Kind kind = Kind::NoReply;
  std::shared_ptr<const wire::ServerMsg> reply;
  std::chrono::milliseconds delay{0};

  static Script no_reply() { return Script{Kind::NoReply, nullptr, {}}; }
  // Any ServerMsg variant (or a whole ServerMsg).
  template <class Msg>
  static Script answer(Msg msg) {
    return Script{Kind::Reply, std::make_shared<const wire::ServerMsg>(std::move(msg)), {}};
  }
  static Script error(std::string message) {
    return answer(wire::server_msg::Error{std::move(message)});
  }
  static Script delayed(std::chrono::milliseconds d) { return Script{Kind::Delay, nullptr, d}; }
};

class Server {
 public:
  // Binds 127.0.0.1 and prepares TLS; throws std::runtime_error on failure.
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves on the calling thread until stop().
  void run();
  // Ends run(): stops accepting, drops every connection. Any thread, idempotent.
  void stop();

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] bool tls() const;
  // http://127.0.0.1:PORT, or https:// with TLS.
  [[nodiscard]] std::string http_url() const;
  // ws://127.0.0.1:PORT/ws, or wss:// with TLS.
  [[nodiscard]] std::string ws_url() const;
  // The test CA's certificate (TlsMode::TestCa), else empty.
  [[nodiscard]] const std::string& ca_pem() const;

  // ---- control, from any thread but the server's

  // Every request frame received so far, in arrival order. These and the
  // two below throw std::logic_error unless the server records frames.
  [[nodiscard]] std::vector<ReceivedFrame> frames() const;
  void clear_frames();
  // The first received frame (also one already received) that matches, or
  // none when none arrives within the timeout.
  std::optional<ReceivedFrame> wait_for_frame(
      const std::function<bool(const ReceivedFrame&)>& match,
      std::chrono::milliseconds timeout) const;
  // The same for a request of one kind, e.g. wait_for_request<client_msg::SendChannel>().
  template <class Request>
  std::optional<ReceivedFrame> wait_for_request(std::chrono::milliseconds timeout) const {
    return wait_for_frame(
        [](const ReceivedFrame& f) { return std::holds_alternative<Request>(f.msg()); }, timeout);
  }

  // The next request named `kind` (a ClientMsg variant name such as
  // "SendChannel"), from `user` when one is given, gets `script` instead of
  // its normal handling. Scripts for one kind are used in the order given.
  void script(std::string kind, Script script, std::optional<std::int64_t> user = std::nullopt);
  template <class Request>
  void script(Script s, std::optional<std::int64_t> user = std::nullopt) {
    script(std::string(wire::Schema<Request>::name), std::move(s), user);
  }
  void clear_scripts();

  // Sends a message without a request number to every connection of the
  // user; returns how many connections it went to.
  std::size_t push(std::int64_t user, const wire::ServerMsg& msg);
  // Sends any frame (any `re`, or none) to every connection of the user.
  std::size_t send_frame(std::int64_t user, const wire::ServerFrame& frame);
  // One binary WebSocket message of arbitrary bytes.
  std::size_t send_binary(std::int64_t user, std::vector<std::uint8_t> bytes);
  // Raw bytes on the transport beneath the WebSocket framing, which corrupt it.
  std::size_t send_garbage(std::int64_t user, std::vector<std::uint8_t> bytes);
  // The WebSocket closing handshake (bounded), then the socket is closed.
  std::size_t close_connections(std::int64_t user);
  // The socket is closed at once, without a Close message.
  std::size_t drop_connections(std::int64_t user);
  // Stops reading from the user's connections, as with a peer gone silent:
  // requests and Pings go unanswered (a message whose read was already under
  // way is held, unhandled, until reading resumes); pushes still go out.
  std::size_t stop_reading(std::int64_t user);
  std::size_t resume_reading(std::int64_t user);
  // Connections signed in as the user.
  std::size_t connection_count(std::int64_t user);
  // True once exactly `count` connections are signed in as the user.
  bool wait_for_connections(std::int64_t user, std::size_t count,
                            std::chrono::milliseconds timeout);

  // An account made directly, as Register would make it.
  Account create_account(const std::string& handle, const wire::PublicIdentity& identity);
  std::optional<std::int64_t> user_id(const std::string& handle);
  // Bans the account: its connections get AccountBanned and are closed, and
  // every later sign-in is refused with a text containing "banned".
  void ban(std::int64_t user, const std::string& reason);

  struct Impl;  // the server's internals, opaque to users of this header

 private:
  std::unique_ptr<Impl> impl_;
};

// The server on a thread of its own, for tests: started by the constructor,
// stopped and joined by the destructor. It records frames unless the options
// say otherwise.
class TestServer : public Server {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace vel::devserver
