// Feeds arbitrary bytes to the payload readers that run on every opened
// ciphertext: the decompressor of padded payloads (selector 0, its output
// then read as both plaintext records, as decryption does), the channel
// message plaintext (1) and the direct-message plaintext (2). What reads
// must write and read back the same.
#include <cstdint>
#include <cstdlib>

#include "core/crypto/device_state.hpp"
#include "core/crypto/sealed.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::crypto;

// Recompressing is skipped for large outputs: it would slow every run down
// to no purpose (the compressor is not under test).
constexpr std::size_t kRoundTripLimit = 64 * 1024;

void channel_payload(std::span<const std::uint8_t> bytes) {
  auto body = decode_channel_payload(bytes);
  if (!body)
    return;
  auto encoded = encode_channel_payload(*body);
  if (!encoded)
    std::abort();
  auto again = decode_channel_payload(*encoded);
  if (!again || *again != *body)
    std::abort();
}

void dm_payload(std::span<const std::uint8_t> bytes) {
  auto body = decode_dm_payload(bytes);
  if (!body)
    return;
  auto encoded = encode_dm_payload(*body);
  if (!encoded)
    std::abort();
  auto again = decode_dm_payload(*encoded);
  if (!again || *again != *body)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = vel::fuzz::select(data, size);
  switch (selector % 3) {
    case 0: {
      auto payload = unpad_and_decompress(rest);
      if (!payload)
        return 0;
      if (payload->size() > kMaxPayloadBytes)
        std::abort();
      if (payload->size() <= kRoundTripLimit) {
        auto again = unpad_and_decompress(compress_and_pad(*payload));
        if (!again || *again != *payload)
          std::abort();
      }
      channel_payload(*payload);
      dm_payload(*payload);
      break;
    }
    case 1:
      channel_payload(rest);
      break;
    default:
      dm_payload(rest);
      break;
  }
  return 0;
}
