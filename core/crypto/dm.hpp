// Olm direct messages: pairwise sessions with each peer device, kept in the
// device per peer Curve25519 identity key, most recently used first.
//
// The front session of a peer encrypts. An incoming message is tried on the
// peer's sessions in order; the one that decrypts it moves to the front. A
// pre-key message that none of them decrypts starts a new session, which
// consumes the account's matching one-time key.
//
// A peer keeps at most kMaxDmSessionsPerPeer sessions (the least recently
// used goes first), so a fresh session for sending leaves the earlier ones to
// open messages already on their way under them.
//
// The digest of every message that decrypted is kept per peer, the latest
// kDmSeenWindow of them, so that the same message delivered again is
// recognised (dm_already_decrypted) instead of failing: its message key is
// used up. The digest covers the whole ciphertext, which the Olm message's
// MAC authenticates, so only a byte-for-byte repeat of a message that opened
// matches.
//
// Plaintext: the padded DmPayload. On the wire, OlmCiphertext carries the
// message type (0 pre-key, 1 normal) and the message's base64 text as bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/crypto/device.hpp"
#include "core/crypto/error.hpp"
#include "core/wire/records.hpp"

namespace vel::crypto {

inline constexpr std::size_t kMaxDmSessionsPerPeer = 4;
inline constexpr std::size_t kDmSeenWindow = 64;

// Encrypts `body` for the peer with its front session, or, when there is none,
// with a new outbound session from `one_time_key` (claimed from the server),
// which must be signed by the peer's Ed25519 key:
//   NoSession      no session and no one-time key
//   BadSignature / BadKey  the one-time key's signature does not verify
//   BadKey         the peer's identity key or the one-time key is not 32
//                  bytes of base64
//   Crypto         the Olm engine refuses (a non-contributory key)
// Throws RandomSourceFailure.
CoreResult<wire::OlmCiphertext> encrypt_dm(CryptoDevice& device, const wire::PublicIdentity& peer,
                                           const std::optional<wire::OneTimeKey>& one_time_key,
                                           const std::string& body);

// The body of a message from `sender` (an identity the caller has verified
// and pinned):
//   Decode   a type other than 0 or 1, or a body that is not an Olm message
//   Decrypt  no session decrypts a normal message; a pre-key message that
//            starts no session (its identity key is not the sender's, its
//            one-time key is unknown or used, it replays an existing
//            session, it does not authenticate)
//   BadKey   the sender's Curve25519 key text is unreadable
//   then the errors of the payload codec, and Decode for the payload.
// A session that decrypted the message keeps its new state and its place at
// the front even when the payload then fails.
CoreResult<std::string> decrypt_dm(CryptoDevice& device, const wire::PublicIdentity& sender,
                                   const wire::OlmCiphertext& message);

// Starts a fresh outbound session with the peer from a claimed one-time key
// (signed by the peer's Ed25519 key) and puts it in front, so that it
// encrypts from now on; the peer's earlier sessions stay behind it for
// receiving. The errors of encrypt_dm's new-session path. Throws
// RandomSourceFailure.
CoreResult<Done> start_dm_session(CryptoDevice& device, const wire::PublicIdentity& peer,
                                  const wire::OneTimeKey& one_time_key);

// Whether `message` from `sender` is one that already decrypted on this
// device (within the window of recent messages).
bool dm_already_decrypted(const CryptoDevice& device, const wire::PublicIdentity& sender,
                          const wire::OlmCiphertext& message);

// Whether the device holds a session with the peer's Curve25519 key.
bool has_dm_session(const CryptoDevice& device, const wire::PublicIdentity& peer);

// Drops every session with the peer's Curve25519 key, and the digests of the
// messages they decrypted.
void remove_dm_sessions(CryptoDevice& device, const wire::PublicIdentity& peer);

}  // namespace vel::crypto
