// Feeds arbitrary bytes to the local store decoder, as a damaged or hostile
// saved session would. Whatever decodes must re-encode and decode the same.
#include <cstdint>
#include <cstdlib>

#include "core/wire/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::wire;
  auto store = decode_local_store({data, size});
  if (!store) return 0;
  (void)to_diagnostic(*store);
  auto bytes = encode_local_store(*store);
  if (!bytes) std::abort();
  auto again = decode_local_store(*bytes);
  if (!again || !(*again == *store)) std::abort();
  return 0;
}
