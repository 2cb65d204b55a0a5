// Recovery codes and the backup key derived from them.
//
// A code is 24 symbols of a 32-symbol alphabet (A-Z without I and O, then
// 2-9), written as six groups of four joined by "-": 120 random bits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/crypto/error.hpp"
#include "core/crypto/secret.hpp"

namespace vel::crypto {

inline constexpr std::string_view kRecoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kRecoveryCodeSymbols = 24;
inline constexpr std::string_view kBadRecoveryCode =
    "that recovery code isn't right: it has 24 letters and numbers";

using BackupKey = SecretArray<32>;

// A new code: 15 random bytes read as base32 (RFC 4648 bit order) with the
// alphabet above. Throws RandomSourceFailure.
std::string generate_recovery_code();

// Keeps the ASCII letters and digits of `typed`, upper-cased, in order; drops
// everything else (hyphens, spaces, punctuation, non-ASCII).
std::string normalise_recovery_code(std::string_view typed);

// The backup key of a code as typed: HKDF-SHA-256 with salt
// BACKUP_SALT_LABEL, the 24 normalised symbols as input keying material, info
// BACKUP_INFO_LABEL. BadKey (kBadRecoveryCode) unless the normalised text is
// 24 symbols of the alphabet.
CoreResult<BackupKey> backup_key_from_recovery_code(std::string_view typed);

}  // namespace vel::crypto
