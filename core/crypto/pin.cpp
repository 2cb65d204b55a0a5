/*
 * Stretches a PIN and its salt into hex text by repeated hashing, and compares a computed text
 * with a stored one.
 */
#include "core/crypto/pin.hpp"

#include "core/crypto/encoding.hpp"
#include "core/crypto/primitives.hpp"

namespace vel::crypto {

std::string hash_pin(std::string_view pin, std::string_view salt_hex) {
  // A salt text that does not decode counts as no salt at all.
  const Bytes salt = hex_decode(salt_hex).value_or(Bytes{});
  const ByteView pin_bytes(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size());

  Sha256 sha;
  Sha256Digest h = sha.update(salt).update(pin_bytes).finish();
  // finish() resets the hasher, so each round starts fresh on the same context instead of
  // allocating another.
  for (int i = 0; i < kPinHashRounds; ++i) {
    h = sha.update(h).update(salt).finish();
  }
  return bytes_to_hex(h);
}

bool pin_hash_matches(std::string_view computed, std::string_view stored) {
  // The texts are compared undecoded, so upper-case A to F in a stored hash would not match.
  return constant_time_equal(
      ByteView(reinterpret_cast<const std::uint8_t*>(computed.data()), computed.size()),
      ByteView(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
}

}  // namespace vel::crypto
