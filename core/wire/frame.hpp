// The wire layer's entry points: request frames out, server frames in, and the
// local message cache of the saved session. The reverse directions (reading
// requests, writing server frames) serve the development server and tests;
// they run on the same schemas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/wire/client_msg.hpp"
#include "core/wire/codec.hpp"
#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::wire {

// One request: its number (from 1; the reply carries it back in `re`) and the request.
struct ClientFrame {
  std::uint32_t id = 0;
  ClientMsg msg;
  bool operator==(const ClientFrame&) const = default;
};
VEL_WIRE_RECORD(ClientFrame, "ClientFrame", req("id", &ClientFrame::id),
                req("msg", &ClientFrame::msg));
VEL_WIRE_DECLARE_RECORD_CODEC(ClientFrame);

// One incoming frame: the number of the request it answers (none for a push) and the message.
struct ServerFrame {
  std::optional<std::uint32_t> re;
  ServerMsg msg;
  bool operator==(const ServerFrame&) const = default;
};
VEL_WIRE_RECORD(ServerFrame, "ServerFrame", opt("re", &ServerFrame::re),
                req("msg", &ServerFrame::msg));
VEL_WIRE_DECLARE_RECORD_CODEC(ServerFrame);

// Writes the two-entry map of a request frame.
void serialize_client_frame(const ClientFrame& frame, Writer& w);

// The bytes of one binary WebSocket message carrying the request, or the
// encoding error ("encoding error: " and the writer's message).
Result<FrameBytes, Error> encode_client_frame(const ClientFrame& frame);

// The most bytes of list elements and map entries that decoding a server
// frame may create per byte of the frame. A server writes every record as a
// map with every field named, so even a record of empty and default values
// costs its field names on the wire: no record reaches more than 5 bytes per
// byte in that form, and a list of ids of one byte each reaches 8. Compact
// forms (records as arrays) reach 18 to 38, which is how a frame of minimal
// records blows up; those are refused like a malformed frame. (A list of
// empty texts would reach 32; texts that mean something are longer.)
inline constexpr std::size_t kServerFrameExpansion = 16;

// Reads one server frame from the start of a received binary message. A
// frame whose lists and maps would take more than kServerFrameExpansion
// bytes per byte of the frame fails with "expansion limit exceeded".
Result<ServerFrame, DecodeError> decode_server_frame(std::span<const std::uint8_t> message);

// Appends the whole local message cache as a named map.
void serialize_local_store(const LocalStore& store, Writer& w);

// The cache's bytes for the sealed session, or the encoding error.
Result<Bytes, Error> encode_local_store(const LocalStore& store);

// Reads the cache back at restore.
Result<LocalStore, DecodeError> decode_local_store(std::span<const std::uint8_t> bytes);

// Server side: reads a request frame sent by a client.
Result<ClientFrame, DecodeError> decode_client_frame(std::span<const std::uint8_t> message);

// Server side: the bytes of one server frame.
Result<FrameBytes, Error> encode_server_frame(const ServerFrame& frame);

}  // namespace vel::wire
