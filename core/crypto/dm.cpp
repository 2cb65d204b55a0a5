/*
 * Encrypts and decrypts direct messages over the Olm sessions held in the device. Sending encodes,
 * pads and encrypts with the peer's front session, starting one from a claimed one-time key if the
 * peer has none. Receiving tries the peer's sessions in order, falls back to a new inbound session
 * for a pre-key message, then records the message's digest and unpacks the payload. Both
 * directions change the device's session lists.
 */
#include "core/crypto/dm.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto/device_state.hpp"
#include "core/crypto/olm/olm_message.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/wipe.hpp"

namespace vel::crypto {
namespace {

// Folds an engine error of another kind into Crypto, keeping its full text as the detail: BadKey
// with detail "x" becomes "crypto error: bad key: x".
CoreError as_crypto_error(CoreError e) {
  if (e.kind() == CoreErrorKind::Crypto)
    return e;
  return CoreError::crypto(e.text());
}

// Treats an empty list like a missing peer, so a caller that gets a pointer may use front()
// without a check. The pointer refers into the device's own table and dies with that peer's entry.
std::vector<OlmSession>* sessions_of(CryptoDevice& device, std::string_view peer_key) {
  auto it = device.dm_sessions().find(peer_key);
  if (it == device.dm_sessions().end() || it->second.empty())
    return nullptr;
  return &it->second;
}

// Puts a session in front of the peer's list and drops the least recently
// used ones beyond the bound.
OlmSession& put_in_front(std::vector<OlmSession>& list, OlmSession session) {
  // The newcomer goes in before trimming, so it is never the one dropped: with A B C D held,
  // adding E gives E A B C D, and D goes.
  list.insert(list.begin(), std::move(session));
  if (list.size() > kMaxDmSessionsPerPeer)
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kMaxDmSessionsPerPeer), list.end());
  return list.front();
}

// The digest that recognises a message: SHA-256 over its type and its text.
Bytes message_digest(const wire::OlmCiphertext& message) {
  // A local copy gives the view one byte to point at. Hashing the type too makes the same text
  // under another type a different message.
  const std::uint8_t type = message.msg_type;
  const Sha256Digest d = sha256({ByteView(&type, 1), ByteView(message.body)});
  return {d.begin(), d.end()};
}

// Appends the digest and trims from the old end: a 65th entry pushes out the first. Called only
// once a message has decrypted, so failed ones take no room in the window.
void remember_decrypted(CryptoDevice& device, std::string_view peer_key,
                        const wire::OlmCiphertext& message) {
  auto it = device.dm_seen().find(peer_key);
  if (it == device.dm_seen().end())
    it = device.dm_seen().emplace(std::string(peer_key), std::vector<Bytes>{}).first;
  std::vector<Bytes>& seen = it->second;
  seen.push_back(message_digest(message));
  if (seen.size() > kDmSeenWindow)
    seen.erase(seen.begin(), seen.end() - static_cast<std::ptrdiff_t>(kDmSeenWindow));
}

}  // namespace

CoreResult<Done> start_dm_session(CryptoDevice& device, const wire::PublicIdentity& peer,
                                  const wire::OneTimeKey& one_time_key) {
  // The signature covers the key's text, not its decoded bytes, so it is checked on the text as
  // received and before that key is used for anything.
  if (auto v = verify_signature(peer.ed25519, text_bytes(one_time_key.key), one_time_key.signature);
      !v) {
    return std::move(v).error();
  }
  CoreResult<PublicKey32> identity_key = decode_public_key(peer.curve25519, "Curve25519 key");
  if (!identity_key)
    return std::move(identity_key).error();
  CoreResult<PublicKey32> otk = decode_public_key(one_time_key.key, "one-time key");
  if (!otk)
    return std::move(otk).error();
  CoreResult<OlmSession> created = device.account().create_outbound_session(*identity_key, *otk);
  if (!created)
    return as_crypto_error(std::move(created).error());
  // operator[] creates the peer's entry only now, after every step that can fail, so a refused key
  // leaves no empty list behind.
  put_in_front(device.dm_sessions()[peer.curve25519], std::move(created).value());
  return Done{};
}

bool dm_already_decrypted(const CryptoDevice& device, const wire::PublicIdentity& sender,
                          const wire::OlmCiphertext& message) {
  auto it = device.dm_seen().find(sender.curve25519);
  if (it == device.dm_seen().end())
    return false;
  const Bytes digest = message_digest(message);
  return std::any_of(it->second.begin(), it->second.end(), [&](const Bytes& d) {
    // The length test must come first: sodium_memcmp reads the same number of bytes from both
    // sides, and a digest restored from a stored state could have another length.
    return d.size() == digest.size() && sodium_memcmp(d.data(), digest.data(), d.size()) == 0;
  });
}

CoreResult<wire::OlmCiphertext> encrypt_dm(CryptoDevice& device, const wire::PublicIdentity& peer,
                                           const std::optional<wire::OneTimeKey>& one_time_key,
                                           const std::string& body) {
  // The payload is built before any session is touched, so an encoding failure neither advances a
  // session nor uses the one-time key.
  CoreResult<Bytes> encoded = encode_dm_payload(body);
  if (!encoded)
    return std::move(encoded).error();
  const WipeOnExit wipe_encoded(*encoded);
  Bytes padded = compress_and_pad(*encoded);
  const WipeOnExit wipe_padded(padded);

  OlmSession* session = nullptr;
  if (std::vector<OlmSession>* list = sessions_of(device, peer.curve25519)) {
    // An existing session wins; a one-time key passed along with it is then ignored.
    session = &list->front();
  } else if (one_time_key) {
    if (auto started = start_dm_session(device, peer, *one_time_key); !started)
      return std::move(started).error();
    // start_dm_session has just put the new session in front, so the entry exists and is not
    // empty.
    session = &device.dm_sessions()[peer.curve25519].front();
  } else {
    return CoreError::no_session();
  }

  CoreResult<OlmMessage> sent = session->encrypt(padded);
  if (!sent)
    return as_crypto_error(std::move(sent).error());
  const std::string text = sent->to_base64();
  wire::OlmCiphertext out;
  out.msg_type = static_cast<std::uint8_t>(sent->type);
  out.body.assign(text.begin(), text.end());
  return out;
}

CoreResult<std::string> decrypt_dm(CryptoDevice& device, const wire::PublicIdentity& sender,
                                   const wire::OlmCiphertext& message) {
  const std::string_view text(reinterpret_cast<const char*>(message.body.data()),
                              message.body.size());
  CoreResult<OlmMessage> parsed = OlmMessage::from_base64(message.msg_type, text);
  if (!parsed)
    return std::move(parsed).error();
  const OlmMessage& olm = *parsed;

  std::optional<SecretBytes> plaintext;
  if (std::vector<OlmSession>* list = sessions_of(device, sender.curve25519)) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      CoreResult<SecretBytes> p = it->decrypt(olm);
      // A failure here only means that this session is not the right one, so its error is dropped
      // and the next is tried.
      if (!p)
        continue;
      plaintext = std::move(p).value();
      // Moves the matching session to the front and keeps the order of the rest: A B C with a
      // match at C becomes C A B. Replies then use the session the peer last used.
      std::rotate(list->begin(), it, it + 1);
      break;
    }
  }

  if (!plaintext) {
    // Only a pre-key message carries what is needed to start a session.
    if (olm.type != OlmMessageType::PreKey)
      return CoreError::decrypt();
    CoreResult<PublicKey32> identity_key = decode_public_key(sender.curve25519, "Curve25519 key");
    if (!identity_key)
      return std::move(identity_key).error();
    // May create an empty list for a new peer, which the failure branch below erases again. The
    // existing sessions are passed on to the account along with the message.
    std::vector<OlmSession>& list = device.dm_sessions()[sender.curve25519];
    CoreResult<OlmInboundSession> inbound =
        device.account().create_inbound_session(*identity_key, olm, list);
    if (!inbound) {
      if (list.empty())
        device.dm_sessions().erase(sender.curve25519);
      return CoreError::decrypt();
    }
    put_in_front(list, std::move(inbound->session));
    plaintext = std::move(inbound->plaintext);
  }
  // The session's message key is used up: a second delivery cannot decrypt.
  remember_decrypted(device, sender.curve25519, message);

  // The digest is already stored at this point, so a message whose payload is malformed still
  // counts as decrypted when it is delivered again.
  CoreResult<Bytes> payload = unpad_and_decompress(plaintext->span());
  if (!payload)
    return std::move(payload).error();
  const WipeOnExit wipe_payload(*payload);
  return decode_dm_payload(*payload);
}

bool has_dm_session(const CryptoDevice& device, const wire::PublicIdentity& peer) {
  auto it = device.dm_sessions().find(peer.curve25519);
  return it != device.dm_sessions().end() && !it->second.empty();
}

// The two tables are cleared independently, as either may lack the peer. Afterwards a repeat of an
// old message is no longer recognised by dm_already_decrypted.
void remove_dm_sessions(CryptoDevice& device, const wire::PublicIdentity& peer) {
  auto it = device.dm_sessions().find(peer.curve25519);
  if (it != device.dm_sessions().end())
    device.dm_sessions().erase(it);
  if (auto seen = device.dm_seen().find(peer.curve25519); seen != device.dm_seen().end())
    device.dm_seen().erase(seen);
}

}  // namespace vel::crypto
