// Feeds arbitrary bytes to the development server's reading of a received
// WebSocket message. A request that reads must be what the whole reader
// reads, and must print, re-encode and read back the same; a refused one
// must be answered by a readable Error frame.
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "devserver/request_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::wire;
  auto read = vel::devserver::read_request({data, size});
  if (!read.request) {
    auto refusal = decode_server_frame(read.refusal);
    if (!refusal || !std::holds_alternative<server_msg::Error>(refusal->msg))
      std::abort();
    return 0;
  }
  const ClientFrame frame = read.request->to_client_frame();
  auto whole = decode_client_frame({data, size});
  if (!whole || !(*whole == frame) || read.request->kind() != variant_name(frame.msg))
    std::abort();
  (void)to_diagnostic(frame);
  auto bytes = encode_client_frame(frame);
  if (!bytes)
    std::abort();
  auto again = decode_client_frame(*bytes);
  if (!again || !(*again == frame))
    std::abort();
  return 0;
}
