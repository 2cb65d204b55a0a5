// Olm messages: the byte layout of normal and pre-key messages and their text
// form.
//
// Normal message:  0x03 | fields | MAC (8 bytes, truncated HMAC-SHA-256 of
//                  everything before it)
//   0x0A ratchet key (32 bytes), 0x10 chain index (varint), 0x22 ciphertext
// Pre-key message: 0x03 | fields (no MAC of its own)
//   0x0A one-time key, 0x12 base key, 0x1A identity key (32 bytes each),
//   0x22 the embedded normal message
// A field is a varint tag whose low three bits give the value's kind (0: a
// varint, 2: a length-prefixed byte string), then the value. Unknown fields
// of those two kinds are skipped; a field given twice keeps its last value.
// Varints are little-endian groups of 7 bits, the high bit set on every byte
// but the last.
//
// The text form of a message is its bytes in unpadded standard base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/olm/olm_state.hpp"

namespace vel::crypto {

inline constexpr std::uint8_t kOlmProtocolVersion = 3;
inline constexpr std::size_t kOlmMacBytes = 8;

enum class OlmMessageType : std::uint8_t { PreKey = 0, Normal = 1 };

// One Olm message as it travels: its type and its bytes.
struct OlmMessage {
  OlmMessageType type = OlmMessageType::Normal;
  std::vector<std::uint8_t> bytes;

  // The text form (unpadded standard base64 of the bytes).
  [[nodiscard]] std::string to_base64() const;

  // Reads a message from its type number (0 pre-key, 1 normal) and its text,
  // and checks that its bytes are a well-formed message of that type. Any
  // fault gives Decode with a description.
  static CoreResult<OlmMessage> from_base64(std::uint8_t type, std::string_view text);
  // The same from bytes.
  static CoreResult<OlmMessage> from_bytes(OlmMessageType type, std::vector<std::uint8_t> bytes);

  bool operator==(const OlmMessage&) const = default;
};

// The fields of a normal message, pointing into its bytes.
struct OlmNormalMessageView {
  PublicKey32 ratchet_key{};
  std::uint64_t chain_index = 0;
  std::span<const std::uint8_t> ciphertext;
  std::span<const std::uint8_t> authenticated;  // version and fields: what the MAC covers
  std::span<const std::uint8_t> mac;            // kOlmMacBytes long
};

// The fields of a pre-key message, pointing into its bytes.
struct OlmPreKeyMessageView {
  OlmSessionKeys session_keys;            // identity key, base key and one-time key as sent
  std::span<const std::uint8_t> message;  // the embedded normal message
  OlmNormalMessageView inner;
};

// Parsing: Decode with a description of the first fault (too short, wrong
// version, a truncated or overlong varint, a field past the end, a missing
// field, a key of the wrong length, an unsupported field kind).
CoreResult<OlmNormalMessageView> parse_olm_normal_message(std::span<const std::uint8_t> bytes);
CoreResult<OlmPreKeyMessageView> parse_olm_pre_key_message(std::span<const std::uint8_t> bytes);

// Writing. `ciphertext` is the AES-CBC output; the MAC is appended by the
// caller over the bytes returned by encode_olm_normal_message_body.
std::vector<std::uint8_t> encode_olm_normal_message_body(const PublicKey32& ratchet_key,
                                                         std::uint64_t chain_index,
                                                         std::span<const std::uint8_t> ciphertext);
std::vector<std::uint8_t> encode_olm_pre_key_message(const OlmSessionKeys& keys,
                                                     std::span<const std::uint8_t> message);

}  // namespace vel::crypto
