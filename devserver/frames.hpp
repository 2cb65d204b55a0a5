// The bytes of the frames the server sends: an encoded server message and the
// ServerFrame around it. Needs nothing of the server but the wire layer, so
// that the request reader can be built (and fuzzed) on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/wire/server_msg.hpp"

namespace vel::devserver {

using Bytes = std::vector<std::uint8_t>;

// The canonical encoding of one server message; throws std::runtime_error
// when it does not encode.
Bytes encode_msg(const wire::ServerMsg& msg);

// The canonical ServerFrame around an encoded message: {"re": number or nil, "msg": message}.
Bytes frame_of(std::optional<std::uint32_t> re, const Bytes& msg);

// The bytes of one ServerFrame (the same as encode_server_frame makes).
Bytes encode_frame(std::optional<std::uint32_t> re, const wire::ServerMsg& msg);

}  // namespace vel::devserver
