// The app lock's PIN hash: SHA-256(salt | PIN), then 200,000 rounds of
// h = SHA-256(h | salt), as 64 lower-case hex digits. The algorithm is fixed:
// stored hashes depend on it.
#pragma once

#include <string>
#include <string_view>

namespace vel::crypto {

inline constexpr int kPinHashRounds = 200'000;

// The hash of `pin` (its UTF-8 bytes) with the salt given as hex text. A salt
// text that is not valid hex (odd length, a non-hex character) counts as the
// empty salt. Never fails; takes tens of milliseconds, so callers run it off
// latency-sensitive threads.
std::string hash_pin(std::string_view pin, std::string_view salt_hex);

// Compares a fresh hash text with a stored one in constant time.
bool pin_hash_matches(std::string_view computed, std::string_view stored);

}  // namespace vel::crypto
