// An Olm session: the double ratchet between two devices (Olm version 1).
//
//   3DH: S = DH(I_A, E_B) | DH(E_A, I_B) | DH(E_A, E_B)
//   R_0 | C_0,0 = HKDF(salt none, S, "OLM_ROOT", 64)
//   R_i | C_i,0 = HKDF(salt R_i-1, DH(T_i-1, T_i), "OLM_RATCHET", 64)
//   C_i,j+1 = HMAC(C_i,j, 0x02); M_i,j = HMAC(C_i,j, 0x01)
//   AES key | MAC key | IV = HKDF(salt none, M_i,j, "OLM_KEYS", 80)
//   body = AES-256-CBC (PKCS#7); MAC = HMAC-SHA-256(MAC key, message)[0..8]
//
// The session's whole state is its OlmSessionState record. A session that has
// not yet decrypted anything from its peer (no receiving chain) sends pre-key
// messages; afterwards it sends normal messages.
//
// Decryption works on copies of the parts it would change and commits them
// only when the message authenticates and decrypts, so a failed attempt leaves
// the session exactly as it was. MACs are compared in constant time. The
// number of receiving chains, the skipped message keys kept per chain and the
// gap a message may skip are bounded; states read from elsewhere may hold
// longer lists, which are kept and trimmed to the bounds as new entries come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crypto/error.hpp"
#include "core/crypto/olm/olm_message.hpp"
#include "core/crypto/olm/olm_state.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace vel::crypto {

// Receiving chains kept per session (the oldest goes first).
inline constexpr std::size_t kOlmMaxReceivingChains = 5;
// Message keys kept per receiving chain for messages that have not arrived
// (the oldest goes first).
inline constexpr std::size_t kOlmMaxSkippedKeysPerChain = 40;
// How far ahead of a chain a message's index may be.
inline constexpr std::uint64_t kOlmMaxMessageGap = 2000;

class OlmSession {
 public:
  // Wraps a stored state (a restored pickle or a freshly created session).
  explicit OlmSession(OlmSessionState state);

  [[nodiscard]] const OlmSessionState& state() const { return state_; }
  [[nodiscard]] const OlmSessionKeys& session_keys() const { return state_.session_keys; }

  // True once a message from the peer has been decrypted (the session then
  // sends normal messages).
  [[nodiscard]] bool has_received_message() const { return !state_.receiving_chains.inner.empty(); }

  // Whether a pre-key message belongs to this session: the same three keys.
  // X25519 ignores the top bit of a public key, so a base key that differs
  // only there makes the same session (and is not a new one).
  [[nodiscard]] bool matches(const OlmPreKeyMessageView& message) const;

  // Encrypts one message. Crypto when the peer's ratchet key gives no
  // contributory shared secret. Throws RandomSourceFailure when a new ratchet
  // key is needed and the random source fails (the session is then unchanged).
  CoreResult<OlmMessage> encrypt(std::span<const std::uint8_t> plaintext);

  // Decrypts one message: Decode for a malformed message, Decrypt when it does
  // not authenticate or cannot be decrypted by this session (a pre-key message
  // of another session, a used or dropped message key, a gap beyond the
  // bound). On any failure the session is unchanged.
  CoreResult<SecretBytes> decrypt(const OlmMessage& message);
  // The same for an already parsed normal message.
  CoreResult<SecretBytes> decrypt(const OlmNormalMessageView& message);

  bool operator==(const OlmSession& other) const { return state_ == other.state_; }

 private:
  void refresh_cached_keys();

  OlmSessionState state_;
  // The public key of our current ratchet key, while the sending ratchet is
  // active (derived from the state, kept to spare a scalar multiplication per
  // message).
  PublicKey32 our_ratchet_public_{};
};

// The session of the initiator (Alice), from her identity key pair, a fresh
// base key and ratchet key, the responder's identity key and one-time key.
// Crypto when a key exchange is not contributory.
CoreResult<OlmSession> olm_outbound_session(FixedView<32> our_identity_secret,
                                            const PublicKey32& our_identity_public,
                                            const PublicKey32& their_identity_key,
                                            const PublicKey32& their_one_time_key,
                                            X25519KeyPair base_key, X25519KeyPair ratchet_key);

// The session of the responder (Bob) from a parsed pre-key message, with his
// identity secret and the secret of the one-time (or fallback) key it names.
// The session is not yet checked against the message's embedded message.
// Decrypt when a key exchange is not contributory.
CoreResult<OlmSession> olm_inbound_session(FixedView<32> our_identity_secret,
                                           FixedView<32> our_one_time_secret,
                                           const OlmPreKeyMessageView& message);

}  // namespace vel::crypto
