// Wrapping a channel key for one recipient device.
//
// The wrapper draws an ephemeral X25519 key, agrees a secret with the
// recipient's published wrap key, derives a one-time wrapping key with
// HKDF-SHA-256 (no salt, the context as info), encrypts the raw 32-byte
// channel key with XChaCha20-Poly1305 (the context as associated data) and
// signs context | nonce | ciphertext with its Ed25519 identity.
//
// Context (75 bytes plus the ephemeral key): KEY_WRAP_LABEL (15) |
// channel (8) | epoch (4) | recipient (8) | wrapper (8) | ephemeral public
// key | the recipient device's wrap public key (32), numbers big-endian two's
// complement. Because it names the recipient's wrap key, a key wrapped for an
// earlier device of the same user no longer verifies.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/crypto/device.hpp"
#include "core/crypto/error.hpp"
#include "core/wire/records.hpp"

namespace vel::crypto {

inline constexpr std::size_t kWrappedKeyCiphertextBytes = 32 + kAeadTagBytes;

Bytes key_wrap_context(std::int64_t channel, std::int32_t epoch, std::int64_t recipient,
                       std::int64_t wrapper, ByteView ephemeral,
                       const X25519PublicKey& recipient_wrap_key);

// The key of (channel, epoch) wrapped by user `wrapper` (the own user) for
// user `recipient`, whose identity is checked first:
//   BadSignature / BadKey  the identity's wrap_sig does not verify
//   NoChannelKey           the device holds no key for (channel, epoch)
//   BadKey "wrap key"      the wrap key text is not 32 bytes of base64
//   BadKey "non-contributory wrap key"  the agreed secret is all zeros
// Throws RandomSourceFailure.
CoreResult<wire::WrappedKey> wrap_channel_key(const CryptoDevice& device, std::int64_t wrapper,
                                              std::int64_t channel, std::int32_t epoch,
                                              std::int64_t recipient,
                                              const wire::PublicIdentity& recipient_identity);

// wrap_channel_key for every member in list order (no filtering, the own user
// included when listed); the first failure is returned and no list.
CoreResult<std::vector<wire::WrappedKey>> wrap_key_for_members(
    const CryptoDevice& device, std::int64_t wrapper, std::int64_t channel, std::int32_t epoch,
    std::span<const wire::Member> members);

// Unwraps a key addressed to `own_user` and stores it under its (channel,
// epoch), replacing any key there. `wrapper_ed25519` is the wrapper's pinned
// Ed25519 key (base64).
//   BadKey "wrapped key is for someone else"  another recipient (checked
//                                             before the signature)
//   BadSignature / BadKey  the signature does not verify under the key
//   BadKey "ephemeral"     a signed record whose ephemeral key is not 32 bytes
//   Decrypt                a nonce other than 24 bytes, an ephemeral key
//                          that gives no contributory secret, a failed
//                          authentication, a plaintext other than 32 bytes
// A failure leaves the table unchanged.
CoreResult<Done> unwrap_channel_key(CryptoDevice& device, std::int64_t own_user,
                                    const wire::WrappedKey& wrapped,
                                    std::string_view wrapper_ed25519);

}  // namespace vel::crypto
