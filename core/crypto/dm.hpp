// Olm direct messages: pairwise sessions with each peer device, kept in the
// device per peer Curve25519 identity key, most recently used first.
//
// The front session of a peer encrypts. An incoming message is tried on the
// peer's sessions in order; the one that decrypts it moves to the front. A
// pre-key message that none of them decrypts starts a new session, which
// consumes the account's matching one-time key.
//
// Plaintext: the padded DmPayload. On the wire, OlmCiphertext carries the
// message type (0 pre-key, 1 normal) and the message's base64 text as bytes.
#pragma once

#include <optional>
#include <string>

#include "core/crypto/device.hpp"
#include "core/crypto/error.hpp"
#include "core/wire/records.hpp"

namespace vel::crypto {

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

// Whether the device holds a session with the peer's Curve25519 key.
bool has_dm_session(const CryptoDevice& device, const wire::PublicIdentity& peer);

// Drops every session with the peer's Curve25519 key.
void remove_dm_sessions(CryptoDevice& device, const wire::PublicIdentity& peer);

}  // namespace vel::crypto
