/*
 * Frames a message by writing the two map keys itself and appending the already encoded message
 * unchanged, so a push to many users is encoded once.
 */
#include "devserver/frames.hpp"

#include <stdexcept>
#include <utility>

#include "core/wire/codec.hpp"
#include "core/wire/writer.hpp"

namespace vel::devserver {

Bytes encode_msg(const wire::ServerMsg& msg) {
  auto bytes = wire::encode(msg);
  if (!bytes.ok())
    throw std::runtime_error(bytes.error().message);
  return std::move(bytes).value();
}

Bytes frame_of(std::optional<std::uint32_t> re, const Bytes& msg) {
  Bytes out;
  {
    wire::Writer w(out);
    w.map_header(2);
    w.text("re");
    if (re) {
      w.uint(*re);
    } else {
      w.nil();
    }
    w.text("msg");
  }
  // These bytes become the value of "msg", so they must be exactly one encoded value.
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

Bytes encode_frame(std::optional<std::uint32_t> re, const wire::ServerMsg& msg) {
  return frame_of(re, encode_msg(msg));
}

}  // namespace vel::devserver
