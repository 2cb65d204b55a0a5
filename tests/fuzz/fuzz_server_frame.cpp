// Feeds arbitrary bytes to the server frame decoder. Whatever decodes must
// print, re-encode and decode again to the same value.
#include <cstdint>
#include <cstdlib>

#include "core/wire/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::wire;
  auto frame = decode_server_frame({data, size});
  if (!frame) return 0;
  (void)to_diagnostic(*frame);
  auto bytes = encode_server_frame(*frame);
  if (!bytes) std::abort();
  auto again = decode_server_frame(*bytes);
  if (!again || !(*again == *frame)) std::abort();
  return 0;
}
