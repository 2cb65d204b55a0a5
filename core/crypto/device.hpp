// The device: everything secret that one installation holds for one account.
//
//   account       the Olm account (Ed25519 signing identity, Curve25519
//                 identity key, one-time keys and fallback key)
//   wrap_secret   an X25519 secret used only to receive wrapped channel keys
//   dm_sessions   peer Curve25519 identity key (base64 text, exactly as the
//                 peer's PublicIdentity carries it) -> the Olm sessions with
//                 that peer, most recently used first
//   channel_keys  (channel, epoch) -> 32-byte channel key; a direct-message
//                 thread is held under its negated thread id
//   dm_seen       peer Curve25519 identity key -> digests of the latest
//                 messages from that peer that decrypted, oldest first
//
// The device is saved as a DevicePickle sealed under DEVICE_LABEL; the key
// backup is the same sealed record with no sessions. Every secret the device
// holds wipes itself when it goes away.
//
// A device is not safe for concurrent use: its owner keeps it behind one lock.
// Functions that draw randomness throw RandomSourceFailure when the operating
// system's generator fails; nothing else throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto/device_state.hpp"
#include "core/crypto/error.hpp"
#include "core/crypto/olm/olm_account.hpp"
#include "core/crypto/olm/olm_session.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/wire/records.hpp"

namespace vel::crypto {

using ChannelKey = SecretArray<32>;
// (channel, epoch).
using ChannelEpoch = std::pair<std::int64_t, std::int32_t>;
using ChannelKeyTable = std::map<ChannelEpoch, ChannelKey>;
// Peer Curve25519 key text -> sessions, the front one encrypts.
using DmSessionTable = std::map<std::string, std::vector<OlmSession>, std::less<>>;
// Peer Curve25519 key text -> message digests, oldest first.
using DmSeenTable = std::map<std::string, std::vector<Bytes>, std::less<>>;

class CryptoDevice {
 public:
  // A fresh device: a new Olm account without one-time keys, a new wrap
  // secret, no sessions and no channel keys. Throws RandomSourceFailure.
  CryptoDevice();

  // The device described by a stored state. Decode when the account's signing
  // key is unusable. A (channel, epoch) given twice keeps the later key.
  static CoreResult<CryptoDevice> from_device_pickle(const DevicePickle& pickle);

  // The stored state of the device; without sessions (nor the digests of the
  // messages they decrypted) when `with_sessions` is false (the key backup).
  // Holds copies of every key: drop it soon.
  [[nodiscard]] DevicePickle to_device_pickle(bool with_sessions = true) const;

  CryptoDevice(CryptoDevice&&) = default;
  CryptoDevice& operator=(CryptoDevice&&) = default;
  CryptoDevice(const CryptoDevice&) = delete;
  CryptoDevice& operator=(const CryptoDevice&) = delete;

  // ------------------------------------------------------------ identity

  // The published form: identity keys, the wrap key and the account's
  // signature over the wrap key's text. The same record on every call.
  [[nodiscard]] wire::PublicIdentity public_identity() const;

  // The account's Ed25519 signature over `message`, as base64 text.
  [[nodiscard]] std::string sign(ByteView message) const;

  // The X25519 public key of the wrap secret.
  [[nodiscard]] const X25519PublicKey& wrap_public_key() const { return wrap_public_; }
  [[nodiscard]] const SecretArray<32>& wrap_secret() const { return wrap_secret_; }

  [[nodiscard]] OlmAccount& account() { return account_; }
  [[nodiscard]] const OlmAccount& account() const { return account_; }

  // Generates `count` one-time keys and a new fallback key, and returns every
  // key not yet published (as unpublished_keys). The keys stay unpublished
  // until mark_keys_published, so after a failed upload the next list holds
  // them again. Throws RandomSourceFailure (the account is then unchanged).
  std::vector<wire::OneTimeKey> generate_one_time_keys(std::size_t count);
  // Every key not yet published: one-time keys in the account's order, then
  // the current fallback key if it is unpublished, each signed over its key
  // text.
  [[nodiscard]] std::vector<wire::OneTimeKey> unpublished_keys() const;
  [[nodiscard]] bool has_unpublished_keys() const;
  // Records that the server accepted every key unpublished_keys lists.
  void mark_keys_published();

  // ------------------------------------------------------- channel keys

  [[nodiscard]] bool has_channel_key(std::int64_t channel, std::int32_t epoch) const;
  // The key of (channel, epoch), or nullptr.
  [[nodiscard]] const ChannelKey* channel_key(std::int64_t channel, std::int32_t epoch) const;
  // Draws a new key, stores it under (channel, epoch), replacing any key
  // there, and returns a copy. Throws RandomSourceFailure.
  ChannelKey create_channel_key(std::int64_t channel, std::int32_t epoch);
  // Stores `key` under (channel, epoch), replacing any key there.
  void set_channel_key(std::int64_t channel, std::int32_t epoch, ChannelKey key);
  void remove_channel_key(std::int64_t channel, std::int32_t epoch);
  [[nodiscard]] const ChannelKeyTable& channel_keys() const { return channel_keys_; }

  // ------------------------------------------------------------ sessions

  [[nodiscard]] DmSessionTable& dm_sessions() { return dm_sessions_; }
  [[nodiscard]] const DmSessionTable& dm_sessions() const { return dm_sessions_; }
  [[nodiscard]] DmSeenTable& dm_seen() { return dm_seen_; }
  [[nodiscard]] const DmSeenTable& dm_seen() const { return dm_seen_; }

 private:
  CryptoDevice(OlmAccount account, SecretArray<32> wrap_secret);

  OlmAccount account_;
  SecretArray<32> wrap_secret_;
  X25519PublicKey wrap_public_{};  // derived from wrap_secret_
  DmSessionTable dm_sessions_;
  DmSeenTable dm_seen_;
  ChannelKeyTable channel_keys_;
};

// A fresh device (the same as CryptoDevice()). Throws RandomSourceFailure.
CryptoDevice new_crypto_device();

// Checks an Ed25519 signature given as texts: BadSignature when the signature
// text is not 64 bytes of base64; BadKey (with the reader's description) when
// the key text is not a usable Ed25519 public key; BadSignature when the
// signature does not verify over `message`.
CoreResult<Done> verify_signature(std::string_view signer_ed25519, ByteView message,
                                  std::string_view signature);

// Proves that an identity's wrap key belongs to the holder of its Ed25519
// key: verify_signature over the bytes of the wrap_key text. Whether the
// Ed25519 key is the expected one for its user is the caller's question.
CoreResult<Done> verify_identity(const wire::PublicIdentity& identity);

// The device state sealed under `key` with DEVICE_LABEL (nonce | ciphertext
// of the padded DevicePickle). Encode when the state cannot be written.
// Throws RandomSourceFailure.
CoreResult<Bytes> seal_device_pickle(const CryptoDevice& device, FixedView<32> key);

// The device of a sealed state: Decrypt for a short or altered state, a wrong
// key or another label; Padding, Decompress, TooLarge from the payload codec;
// Decode when the payload is not a device state. Nothing is half-restored.
CoreResult<CryptoDevice> open_device_pickle(ByteView sealed, FixedView<32> key);

// The key backup: the device state without any Olm session (the account,
// the wrap secret, every channel key), sealed like seal_device_pickle. The
// device is not changed. Throws RandomSourceFailure.
CoreResult<Bytes> seal_backup_pickle(const CryptoDevice& device, FixedView<32> backup_key);

// ---------------------------------------------------------------------------
// Key texts shared by the message formats.

// Reads a 32-byte public key from its base64 text; BadKey naming `what` and
// the fault otherwise.
CoreResult<PublicKey32> decode_public_key(std::string_view text, std::string_view what);

// The bytes of a text, for signing and verifying key texts.
inline ByteView text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vel::crypto
