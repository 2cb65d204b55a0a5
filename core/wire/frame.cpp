#include "core/wire/frame.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <variant>

namespace vel::wire {

VEL_WIRE_DEFINE_RECORD_CODEC(ClientFrame);
VEL_WIRE_DEFINE_RECORD_CODEC(ServerFrame);

namespace {

// A message with data whose record is of bounded size.
template <class A>
concept BoundedAlternative =
    !UnitVariant<A> && !NewtypeVariant<A> && detail::BoundedMember<A>::value;

// A frame (a request id or the reply's `re`, then the message) whose message
// is of bounded size: room of that bound, allocated once, the frame written
// into it through a bare pointer, handed over without a copy.
template <class Frame, class A>
FrameBytes put_frame(const Frame& frame, const A& alt) {
  static_assert(field_count_v<Frame> == 2);
  static constexpr auto head = detail::tagged_head<Schema<A>::name>();
  using Msg = detail::FieldKey<Frame, 1>;
  const std::size_t bound =
      1 + detail::FieldKey<Frame, 0>::size + 9 + Msg::size + head.size + detail::bound_of(alt);
  std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[bound]);  // not zero-filled
  std::uint8_t* p = room.get();
  *p++ = 0x82;
  p = detail::put_field<false, Frame, 0>(p, frame);
  std::memcpy(p, Msg::bytes.data(), Msg::size);
  p += Msg::size;
  std::memcpy(p, head.bytes.data(), head.size);
  p += head.size;
  p = detail::put_member<false>(p, alt);
  return FrameBytes(std::move(room), static_cast<std::size_t>(p - room.get()));
}

// A frame written once into room that becomes the frame's own.
template <class Frame>
Result<FrameBytes, Error> encode_frame(const Frame& frame) {
  try {
    return std::visit(
        [&]<class A>(const A& alt) -> FrameBytes {
          if constexpr (BoundedAlternative<A>) {
            return put_frame(frame, alt);
          } else {
            Writer w(Writer::ForFrame{});
            write_value(w, frame);
            return w.take();
          }
        },
        frame.msg);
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
