/*
 * Builds the fixed message text for each error kind, adding the carried detail, or the channel and
 * epoch, where the kind has them.
 */
#include "core/crypto/error.hpp"

namespace vel::crypto {

std::string CoreError::text() const {
  // There is no default case, so a compiler can warn when a new kind is added without a text.
  switch (kind_) {
    case CoreErrorKind::Decompress:
      return "decompression failed";
    case CoreErrorKind::TooLarge:
      return "message too large";
    case CoreErrorKind::Padding:
      return "malformed padding";
    case CoreErrorKind::Encode:
      return "encoding error: " + detail_;
    case CoreErrorKind::Decode:
      return "decoding error: " + detail_;
    case CoreErrorKind::BadSignature:
      return "bad signature";
    case CoreErrorKind::BadKey:
      return "bad key: " + detail_;
    case CoreErrorKind::Decrypt:
      return "decryption failed";
    case CoreErrorKind::NoSession:
      return "no session with this user and no one-time key supplied";
    case CoreErrorKind::NoChannelKey:
      // For channel -7 and epoch 2 this reads "no key for channel -7 epoch 2".
      return "no key for channel " + std::to_string(channel_) + " epoch " + std::to_string(epoch_);
    case CoreErrorKind::InvalidProfile:
      return "invalid profile: " + detail_;
    case CoreErrorKind::Crypto:
      return "crypto error: " + detail_;
  }
  // Reached only if kind_ holds a value outside the enum.
  return "crypto error: unknown";
}

}  // namespace vel::crypto
