// Channel messages: messages of channels, of direct-message threads (under
// the negated thread id) and call signals, sealed with the channel key of one
// epoch and signed by the author's device.
//
// Context (32 bytes; the cipher's associated data and the start of the
// signed data): CHANNEL_LABEL (12) | channel (8) | epoch (4) | sender (8),
// numbers big-endian two's complement.
// Ciphertext: XChaCha20-Poly1305 under the epoch's key of the padded
// ChannelPayload, with a fresh 24-byte nonce.
// Signature: the author's Ed25519 signature over context | nonce | ciphertext.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/crypto/device.hpp"
#include "core/crypto/error.hpp"

namespace vel::wire {
struct ChannelCiphertextView;
}  // namespace vel::wire
#include "core/wire/records.hpp"

namespace vel::crypto {

// Writes `value` big-endian, as two's complement for a negative value, in
// sizeof(Int) bytes: the form of every number in the signed contexts.
template <class Int>
void append_big_endian(Bytes& out, Int value) {
  using U = std::make_unsigned_t<Int>;
  const auto u = static_cast<U>(value);
  for (std::size_t i = sizeof(U); i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

inline constexpr std::size_t kChannelContextBytes = 32;
using ChannelContext = std::array<std::uint8_t, kChannelContextBytes>;

// context | nonce | ciphertext: what the author of a channel message or a
// wrapped key signs.
Bytes signed_data(ByteView context, ByteView nonce, ByteView ciphertext);

ChannelContext channel_message_context(std::int64_t channel, std::int32_t epoch,
                                       std::int64_t sender);

// Seals `body` under the key of (channel, epoch) and signs it as `sender`.
// NoChannelKey when the device holds no such key; Encode when the payload
// cannot be written. Throws RandomSourceFailure.
CoreResult<wire::ChannelCiphertext> encrypt_channel_message(const CryptoDevice& device,
                                                            std::int64_t sender,
                                                            std::int64_t channel,
                                                            std::int32_t epoch,
                                                            const std::string& body);

// The body of a channel message whose claimed author has the Ed25519 key
// `sender_ed25519` (base64, from the author's verified identity). The
// signature is checked first, so a forged message reports BadSignature (or
// BadKey for an unusable key) even when no key is held; then NoChannelKey,
// Decrypt (a nonce other than 24 bytes, a failed authentication), the errors
// of the payload codec, and Decode. Never changes the device.
CoreResult<std::string> decrypt_channel_message(const CryptoDevice& device,
                                                const wire::ChannelCiphertext& message,
                                                std::string_view sender_ed25519);
// The same for a message read as a view of its frame.
CoreResult<std::string> decrypt_channel_message(const CryptoDevice& device,
                                                const wire::ChannelCiphertextView& message,
                                                std::string_view sender_ed25519);

}  // namespace vel::crypto
