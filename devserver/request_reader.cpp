#include "devserver/request_reader.hpp"

#include <optional>
#include <string>

#include "core/wire/codec.hpp"
#include "devserver/frames.hpp"

namespace vel::devserver {
namespace detail {
// The number of a request frame, read on its own from a frame whose request
// could not be decoded, so that the refusal still answers that number.
struct FrameNumber {
  std::uint32_t id = 0;
};
}  // namespace detail
}  // namespace vel::devserver

namespace vel::wire {
VEL_WIRE_RECORD(devserver::detail::FrameNumber, "ClientFrame",
                req("id", &devserver::detail::FrameNumber::id));
}  // namespace vel::wire

namespace vel::devserver {

ReadRequest read_request(std::span<const std::uint8_t> bytes) {
  auto decoded = wire::DecodedRequest::over(bytes);
  if (decoded.ok())
    return ReadRequest{std::move(decoded).value(), {}};

  std::optional<std::uint32_t> re;
  if (const auto number = wire::decode<detail::FrameNumber>(bytes); number.ok())
    re = number->id;
  const std::string& why = decoded.error().text;
  const bool unknown =
      why.starts_with("unknown variant") && why.find("`Register`, `Login`") != std::string::npos;
  return ReadRequest{
      std::nullopt,
      encode_frame(re, wire::server_msg::Error{unknown ? "unknown request" : "malformed request"})};
}

}  // namespace vel::devserver
