// An Olm account: the device's Ed25519 signing identity, its Curve25519
// identity key, its one-time keys and its fallback keys.
//
// The account's state is its OlmAccountState record; the public keys are
// derived from it. Which one-time keys have not been published yet is kept
// beside the state (the device state stores it with the account): keys count
// as published only once the server has accepted them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/olm/olm_message.hpp"
#include "core/crypto/olm/olm_session.hpp"
#include "core/crypto/olm/olm_state.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace vel::crypto {

// One-time keys an account holds at most; generating more drops the oldest.
inline constexpr std::size_t kOlmMaxOneTimeKeys = 5000;

// A key of the account to publish: its id, its Curve25519 public key, and
// whether it is the fallback key.
struct OlmPublishedKey {
  std::uint64_t key_id = 0;
  PublicKey32 public_key{};
  bool fallback = false;
  bool operator==(const OlmPublishedKey&) const = default;
};

// The text form of a key id: unpadded base64 of its 8 bytes, big-endian.
std::string olm_key_id_base64(std::uint64_t key_id);

// A session made from an incoming pre-key message, with the message's plaintext.
struct OlmInboundSession {
  OlmSession session;
  SecretBytes plaintext;
};

class OlmAccount {
 public:
  // Fresh identity keys; no one-time keys and no fallback key yet. Throws
  // RandomSourceFailure.
  static OlmAccount create();

  // An account around a stored state. Decode when the signing secret is not a
  // usable Ed25519 key.
  static CoreResult<OlmAccount> from_state(OlmAccountState state);

  [[nodiscard]] const OlmAccountState& state() const { return state_; }

  [[nodiscard]] const Ed25519PublicKey& ed25519_key() const { return signing_.public_key(); }
  [[nodiscard]] const X25519PublicKey& curve25519_key() const { return curve25519_public_; }
  [[nodiscard]] std::string ed25519_key_base64() const;
  [[nodiscard]] std::string curve25519_key_base64() const;

  // The Ed25519 signature of `message` by the identity key.
  [[nodiscard]] Ed25519Signature sign(ByteView message) const;
  [[nodiscard]] std::string sign_base64(ByteView message) const;

  // Generates `count` one-time keys (unpublished). Throws RandomSourceFailure
  // (the account is then unchanged).
  void generate_one_time_keys(std::size_t count);
  // Makes a new fallback key (unpublished); the current one becomes the
  // previous one, which inbound sessions still accept. Throws
  // RandomSourceFailure (the account is then unchanged).
  void generate_fallback_key();

  // The one-time keys not yet published, in ascending id order.
  [[nodiscard]] std::vector<OlmPublishedKey> unpublished_one_time_keys() const;
  // The current fallback key, if it is not yet published.
  [[nodiscard]] std::optional<OlmPublishedKey> unpublished_fallback_key() const;
  // Marks every one-time key and the current fallback key as published.
  void mark_keys_as_published();
  // The ids of the one-time keys not yet published (ascending), as the device
  // state stores them.
  [[nodiscard]] const std::vector<std::uint64_t>& unpublished_ids() const { return unpublished_; }
  // Takes over the stored ids; ids of keys the account does not hold are
  // dropped.
  void set_unpublished_ids(const std::vector<std::uint64_t>& ids);

  [[nodiscard]] std::size_t one_time_key_count() const {
    return state_.one_time_keys.private_keys.size();
  }

  // A session to a peer from its identity key and one of its one-time (or
  // fallback) keys. Crypto when a key exchange is not contributory. Throws
  // RandomSourceFailure.
  [[nodiscard]] CoreResult<OlmSession> create_outbound_session(
      const PublicKey32& their_identity_key, const PublicKey32& their_one_time_key) const;

  // A session from a peer's pre-key message, together with the message's
  // plaintext. `their_identity_key` is the sender's published Curve25519 key;
  // `existing` are the sessions already held with that peer.
  //   Decode   the message is not a well-formed pre-key message
  //   Decrypt  the message's identity key is not `their_identity_key`; it
  //            names a one-time key the account does not hold (unknown or
  //            used); one of `existing` has the same session keys (a replay
  //            creates no second session); or it does not decrypt
  // Only a message that decrypts consumes its one-time key; a fallback key is
  // not consumed. On failure the account is unchanged.
  CoreResult<OlmInboundSession> create_inbound_session(const PublicKey32& their_identity_key,
                                                       const OlmMessage& pre_key_message,
                                                       std::span<const OlmSession> existing = {});

  bool operator==(const OlmAccount& other) const { return state_ == other.state_; }

 private:
  OlmAccount(OlmAccountState state, Ed25519ExpandedKey signing)
      : state_(std::move(state)), signing_(std::move(signing)) {}
  void drop_oldest_one_time_keys();

  OlmAccountState state_;
  // Derived from the state.
  Ed25519ExpandedKey signing_;
  X25519PublicKey curve25519_public_{};
  // Ids of one-time keys generated since the last publication (ascending).
  std::vector<std::uint64_t> unpublished_;
};

}  // namespace vel::crypto
