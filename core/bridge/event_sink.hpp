// The event stream's sink on the bridge: each event goes to the UI's stream
// port as one message (action 0, then the encoded UiEvent), and when the last
// holder lets the sink go, the stream is closed with the one-byte message 2.
#pragma once

#include <string_view>

#include "core/bridge/reply.hpp"
#include "core/session/event_sink.hpp"

namespace vel::bridge {

class BridgeEventSink final : public session::EventSink {
 public:
  explicit BridgeEventSink(ReplyPort port) : port_(port) {}
  ~BridgeEventSink() override;
  BridgeEventSink(const BridgeEventSink&) = delete;
  BridgeEventSink& operator=(const BridgeEventSink&) = delete;

  // False when the port refused the event (it is then dropped).
  bool post(const session::UiEvent& event) override;

  [[nodiscard]] ReplyPort port() const { return port_; }

 private:
  ReplyPort port_;
};

// The stream port that the UI writes in decimal: an optional sign and at
// least one digit, nothing else, within 64 bits. Throws CallPanic otherwise.
ReplyPort parse_sink_port(std::string_view text);

}  // namespace vel::bridge
