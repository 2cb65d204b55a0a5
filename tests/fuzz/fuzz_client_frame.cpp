// Feeds arbitrary bytes to the development server's reading of a received
// WebSocket message. A request that reads must print, re-encode and read back
// the same; a refused one must be answered by a readable Error frame.
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "devserver/request_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::wire;
  auto read = vel::devserver::read_request({data, size});
  if (!read.frame) {
    auto refusal = decode_server_frame(read.refusal);
    if (!refusal || !std::holds_alternative<server_msg::Error>(refusal->msg))
      std::abort();
    return 0;
  }
  (void)to_diagnostic(*read.frame);
  auto bytes = encode_client_frame(*read.frame);
  if (!bytes)
    std::abort();
  auto again = decode_client_frame(*bytes);
  if (!again || !(*again == *read.frame))
    std::abort();
  return 0;
}
