#include "core/wire/frame.hpp"

namespace vel::wire {

VEL_WIRE_DEFINE_RECORD_CODEC(ClientFrame);
VEL_WIRE_DEFINE_RECORD_CODEC(ServerFrame);

namespace {

// A frame written once into room that becomes the frame's own.
template <class Frame>
Result<FrameBytes, Error> encode_frame(const Frame& frame) {
  try {
    Writer w(Writer::ForFrame{});
    write_value(w, frame);
    return w.take();
  } catch (const EncodeError& e) {
    return Error{"encoding error: " + e.message, {}};
  } catch (const std::bad_alloc&) {
    return Error{"encoding error: out of memory", {}};
  }
}

}  // namespace

void serialize_client_frame(const ClientFrame& frame, Writer& w) {
  write_value(w, frame);
}

Result<FrameBytes, Error> encode_client_frame(const ClientFrame& frame) {
  return encode_frame(frame);
}

Result<ServerFrame, DecodeError> decode_server_frame(std::span<const std::uint8_t> message) {
  return decode_bounded<ServerFrame>(message, kServerFrameExpansion);
}

void serialize_local_store(const LocalStore& store, Writer& w) {
  write_value(w, store);
}

Result<Bytes, Error> encode_local_store(const LocalStore& store) {
  return encode(store);
}

Result<LocalStore, DecodeError> decode_local_store(std::span<const std::uint8_t> bytes) {
  return decode<LocalStore>(bytes);
}

Result<ClientFrame, DecodeError> decode_client_frame(std::span<const std::uint8_t> message) {
  return decode<ClientFrame>(message);
}

Result<FrameBytes, Error> encode_server_frame(const ServerFrame& frame) {
  return encode_frame(frame);
}

}  // namespace vel::wire
