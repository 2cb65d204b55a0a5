// One WebSocket connection to the server, served by a writer task (queued
// requests, a Ping every 20 seconds) and a reader task (replies to their
// waiting requests, everything else to the event channel).
//
// A Connection is a small handle; copies share one connection and each copy
// counts as one sender on the outgoing queue: when the last copy goes, the
// writer sends a Close and ends. A connection is never reopened.
//
// A connection that receives nothing at all (no message, no Pong, no other
// control frame) for Timing::idle_timeout is given up as lost, so that a
// half-open socket ends instead of leaving every request to time out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "core/client/client_error.hpp"
#include "core/client/runtime.hpp"
#include "core/wire/client_msg.hpp"
#include "core/wire/frame.hpp"

namespace vel::client {

// The largest WebSocket message the client reads; a larger one ends the
// connection. The server takes requests of up to 16 MiB, and a media item
// stored whole at that size comes back in one reply with its envelope, so
// the limit leaves 1 MiB above it. What a frame within it may make the
// decoder allocate is bounded separately (wire::kServerFrameExpansion).
inline constexpr std::size_t kMaxServerMessageBytes = 17u * 1024 * 1024;

// Pushes (messages without a request number), in arrival order.
using EventReceiver = std::shared_ptr<Channel<ServerMsgPtr>>;

class Connection {
 public:
  struct Shared;  // outgoing queue, pending requests, request counter, connected flag

  Connection() = default;  // an empty handle: never connected
  explicit Connection(std::shared_ptr<Shared> shared, std::shared_ptr<void> sender);

  // A new copy of the handle (one more sender on the outgoing queue).
  [[nodiscard]] Connection clone() const { return *this; }
  // True while both tasks run.
  [[nodiscard]] bool is_connected() const;

  [[nodiscard]] const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<void> sender_;  // the last copy gone closes the outgoing queue
};

struct ConnectionPair {
  Connection connection;
  EventReceiver events;
};

// Opens a connection to a ws:// or wss:// address and starts both tasks on
// the core runtime. Fails with the Connection kind of ClientError. Plain
// ws:// is accepted only for this computer (localhost, 127.0.0.0/8, ::1);
// wss:// verifies the server's certificate chain against the built-in root
// certificates and its name against the host. Connecting as a whole is
// bounded by Timing::connect_timeout.
Task<ClientResult<ConnectionPair>> client_connect(std::string address);

// Takes the event receiver out of the pair, leaving one whose channel has
// already ended, so that a second taker sees the end at once.
EventReceiver take_events(ConnectionPair& pair);

// Trust anchors for wss in tests (PEM); empty puts the built-in set back.
void set_trust_anchors_for_testing(std::string pem);

// ------------------------------------------------------------ internals
// What the copies of one handle share; used by the connection's tasks and by
// client_request.

// What the writer sends: a request frame, or a Ping when its timer ticks.
struct PingTick {};
using Outgoing = std::variant<wire::ClientFrame, PingTick>;

struct Connection::Shared {
  // The writer's queue; closed when the last handle goes or the writer ends.
  std::shared_ptr<Channel<Outgoing>> outgoing = std::make_shared<Channel<Outgoing>>();
  // Requests waiting for their reply, by request number.
  AsyncLocked<std::map<std::uint32_t, ReplySlot<ServerMsgPtr>>> pending_requests;
  std::atomic<std::uint32_t> next_request_id{1};
  // True until the reader ends.
  std::atomic<bool> connected{true};
};

}  // namespace vel::client
