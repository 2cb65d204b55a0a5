/*
 * Turns random bytes into a typeable code, and a typed code into a key. Both directions meet in
 * the bare upper-case symbols: these, not the decoded bytes, feed the key derivation, so case and
 * separators don't change the key. No state is kept between calls.
 */
#include "core/crypto/recovery.hpp"

#include "core/crypto/labels.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"

namespace vel::crypto {
namespace {

constexpr std::size_t kCodeBytes = 15;  // 120 bits = 24 symbols of 5 bits
constexpr std::size_t kGroup = 4;

void wipe(std::string& s) {
  if (!s.empty())
    sodium_memzero(s.data(), s.size());
}

}  // namespace

std::string generate_recovery_code() {
  const auto bytes = random_secret<kCodeBytes>();
  std::string code;
  // 24 + 24 / 4 - 1 = 29 characters, so appending never reallocates and strands a partial code in
  // freed memory.
  code.reserve(kRecoveryCodeSymbols + kRecoveryCodeSymbols / kGroup - 1);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  for (const std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      if (symbols > 0 && symbols % kGroup == 0)
        code += '-';
      code += kRecoveryAlphabet[(acc >> bits) & 31];
      ++symbols;
    }
    // Drops the bits already emitted: byte one leaves 3, byte two makes 11, which yields two
    // symbols and leaves 1.
    acc &= (1U << bits) - 1;
  }
  return code;
}

std::string normalise_recovery_code(std::string_view typed) {
  std::string out;
  out.reserve(kRecoveryCodeSymbols);
  for (const char c : typed) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

CoreResult<BackupKey> backup_key_from_recovery_code(std::string_view typed) {
  std::string symbols = normalise_recovery_code(typed);
  // I, O, 0 and 1 survive normalisation and are refused here, not mapped to lookalikes.
  const bool valid = symbols.size() == kRecoveryCodeSymbols &&
                     symbols.find_first_not_of(kRecoveryAlphabet) == std::string::npos;
  if (!valid) {
    wipe(symbols);
    return CoreError::bad_key(std::string(kBadRecoveryCode));
  }
  BackupKey key = hkdf_sha256<32>(
      label_bytes(BACKUP_SALT_LABEL),
      ByteView(reinterpret_cast<const std::uint8_t*>(symbols.data()), symbols.size()),
      label_bytes(BACKUP_INFO_LABEL));
  wipe(symbols);
  return key;
}

}  // namespace vel::crypto
