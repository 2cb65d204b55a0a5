// Reading one received WebSocket message as a request frame: the server's
// first contact with what a client sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/wire/hot_frame.hpp"

namespace vel::devserver {

// A received message read as a request: the decoded request, or the Error
// frame that refuses the message instead.
struct ReadRequest {
  // The decoded request, none when the message is refused. A channel message
  // is read as views over the message's bytes: it holds only while they do.
  std::optional<wire::DecodedRequest> request;
  // The refusal when `request` is none: an Error frame answered under the
  // message's number when that much of it is readable, saying "unknown
  // request" for a name that is no request at all and "malformed request"
  // for anything else. Neither repeats what was sent.
  std::vector<std::uint8_t> refusal;
};

// Never throws for any input.
ReadRequest read_request(std::span<const std::uint8_t> bytes);

}  // namespace vel::devserver
