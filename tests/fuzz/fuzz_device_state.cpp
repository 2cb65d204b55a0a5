// Feeds arbitrary bytes to the device state reader, as a damaged saved
// session or key backup would give it once opened. A state that reads must
// write and read back the same; the device it makes must give its public
// identity and write its state again.
#include <cstdint>
#include <cstdlib>

#include "core/crypto/device.hpp"
#include "core/crypto/device_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::crypto;
  auto pickle = decode_device_pickle({data, size});
  if (!pickle)
    return 0;
  (void)vel::wire::to_diagnostic(*pickle);
  auto bytes = encode_device_pickle(*pickle);
  if (!bytes)
    std::abort();
  auto again = decode_device_pickle(bytes->span());
  if (!again || !(*again == *pickle))
    std::abort();

  auto device = CryptoDevice::from_device_pickle(*pickle);
  if (!device)
    return 0;
  (void)device->public_identity();
  for (const bool with_sessions : {true, false}) {
    if (!encode_device_pickle(device->to_device_pickle(with_sessions)))
      std::abort();
  }
  return 0;
}
