// Feeds arbitrary bytes to the reading of a saved session, as restore opens
// it under the storage key: the blob's three forms, the sealed token, the
// sealed device state (with the error context of one that does not open) and
// the sealed message cache. A blob of the sealed form must pack back to the
// same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/crypto/device.hpp"
#include "core/session/session_blob.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::session;
  const std::span<const std::uint8_t> blob(data, size);
  auto unpacked = unpack_session_blob(blob);
  if (!unpacked)
    return 0;
  if (unpacked->form == SessionBlobForm::Sealed) {
    const Bytes packed =
        pack_session_blob(unpacked->token, unpacked->sealed_device, unpacked->sealed_store);
    if (!std::equal(packed.begin(), packed.end(), blob.begin(), blob.end()))
      std::abort();
    (void)open_token(unpacked->token, vel::fuzz::kStorageKey);
  }
  auto device = vel::crypto::open_device_pickle(unpacked->sealed_device, vel::fuzz::kStorageKey);
  if (!device) {
    (void)unlock_error_context(device.error(), unpacked->sealed_device, unpacked->sealed_store,
                               vel::fuzz::kStorageKey);
  }
  (void)open_local_store(unpacked->sealed_store, vel::fuzz::kStorageKey);
  return 0;
}
