// One WebSocket connection to the server, served by a writer task (queued
// requests, a Ping every 20 seconds) and a reader task (replies to their
// waiting requests, everything else to the event channel).
//
// A Connection is a small handle; copies share one connection and each copy
// counts as one sender on the outgoing queue: when the last copy goes, the
// writer sends a Close and ends. A connection is never reopened.
//
// NOTE: the declarations below are the interface the rest of the core codes
// against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/client/client_error.hpp"
#include "core/client/runtime.hpp"
#include "core/wire/client_msg.hpp"

namespace vel::client {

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
// the runtime it runs on. Fails with the Connection kind of ClientError.
Task<ClientResult<ConnectionPair>> client_connect(std::string address);

// Takes the event receiver out of the pair, leaving one whose channel has
// already ended, so that a second taker sees the end at once.
EventReceiver take_events(ConnectionPair& pair);

// Trust anchors for wss in tests (PEM); empty puts the built-in set back.
void set_trust_anchors_for_testing(std::string pem);

}  // namespace vel::client
