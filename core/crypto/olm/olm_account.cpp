/*
 * Keeps an Olm account's key material and uses it to sign, to publish keys and to start sessions.
 * Key generation adds keys to the state and leaves them unpublished; the caller reads the
 * unpublished ones, uploads them, then marks them as published. An inbound pre-key message is
 * matched to a held one-time or fallback key by its public half, and that key's secret builds the
 * session. One-time keys live in two maps under the same id, with `unpublished_` listing some of
 * those ids, so removing a key has to touch all three.
 */
#include "core/crypto/olm/olm_account.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/crypto/encoding.hpp"
#include "core/crypto/random.hpp"

namespace vel::crypto {
namespace {

StoredKey32 stored(const SecretArray<32>& s) {
  return StoredKey32(s.span());
}

// The Curve25519 secret of a fallback key whose public key is `public_key`.
const OlmFallbackKey* find_fallback(const OlmFallbackKeys& keys, const PublicKey32& public_key) {
  for (const auto* k : {&keys.fallback_key, &keys.previous_fallback_key}) {
    // Fallback keys are stored without their public half, so it is derived here for each
    // comparison. The returned pointer leads into `keys` and lasts only until those keys are
    // replaced.
    if (*k && x25519_public_key((*k)->key.span()) == public_key)
      return &**k;
  }
  return nullptr;
}

}  // namespace

std::string olm_key_id_base64(std::uint64_t key_id) {
  std::array<std::uint8_t, 8> be{};
  // Id 1 becomes seven zero bytes and then 01, which reads AAAAAAAAAAE as text.
  for (std::size_t i = 0; i < be.size(); ++i)
    be[7 - i] = static_cast<std::uint8_t>(key_id >> (8 * i));
  return base64_encode(be);
}

OlmAccount OlmAccount::create() {
  const SecretArray<32> seed = random_secret<32>();
  const SecretArray<32> identity = random_secret<32>();
  OlmAccountState state{
      OlmSigningNormal{StoredKey<32, KeyForm::Bin>(seed.span())}, stored(identity), {}, {}};
  auto account = from_state(std::move(state));
  // A fresh seed always makes a usable key.
  return std::move(account).value();
}

CoreResult<OlmAccount> OlmAccount::from_state(OlmAccountState state) {
  std::optional<Ed25519ExpandedKey> signing;
  // The stored secret comes in two forms: a seed, which is expanded first, or an already expanded
  // key, which is used as it is.
  if (const auto* n = std::get_if<OlmSigningNormal>(&state.signing_key)) {
    const SecretArray<64> e = ed25519_expand_seed(n->seed.span());
    signing = Ed25519ExpandedKey::from_expanded(e);
  } else {
    signing = Ed25519ExpandedKey::from_expanded(
        std::get<OlmSigningExpanded>(state.signing_key).expanded.span());
  }
  if (!signing)
    return CoreError::decode("Olm account: unusable Ed25519 secret key");
  OlmAccount a(std::move(state), std::move(*signing));
  // Reads the secret through the account, because `state` has been moved from by now.
  a.curve25519_public_ = x25519_public_key(a.state_.diffie_hellman_key.span());
  return a;
}

std::string OlmAccount::ed25519_key_base64() const {
  return base64_encode(signing_.public_key());
}
std::string OlmAccount::curve25519_key_base64() const {
  return base64_encode(curve25519_public_);
}

Ed25519Signature OlmAccount::sign(ByteView message) const {
  return ed25519_sign(signing_, message);
}

std::string OlmAccount::sign_base64(ByteView message) const {
  return base64_encode(sign(message));
}

void OlmAccount::generate_one_time_keys(std::size_t count) {
  // Draw everything first, so that a failing random source changes nothing.
  std::vector<X25519KeyPair> fresh;
  fresh.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    fresh.push_back(x25519_generate());

  auto& otk = state_.one_time_keys;
  for (auto& k : fresh) {
    // Ids are handed out in rising order, so appending them keeps `unpublished_` ascending.
    const std::uint64_t id = otk.next_key_id++;
    otk.public_keys[id] = k.public_key;
    otk.private_keys.insert_or_assign(id, stored(k.secret));
    unpublished_.push_back(id);
  }
  drop_oldest_one_time_keys();
}

// Removes the lowest ids until 5,000 keys remain: with 4,990 held, generating 20 more drops ten. A
// dropped key also leaves `unpublished_`, whether or not it was ever uploaded, and a pre-key
// message that names it can no longer be opened.
void OlmAccount::drop_oldest_one_time_keys() {
  auto& otk = state_.one_time_keys;
  while (otk.private_keys.size() > kOlmMaxOneTimeKeys) {
    // The id is copied first, since erasing the entry invalidates the reference to it.
    const std::uint64_t oldest = otk.private_keys.begin()->first;
    otk.private_keys.erase(otk.private_keys.begin());
    otk.public_keys.erase(oldest);
    std::erase(unpublished_, oldest);
  }
}

void OlmAccount::generate_fallback_key() {
  // Drawn before anything moves, so a throw leaves both fallback keys in place.
  const SecretArray<32> secret = random_secret<32>();
  auto& fb = state_.fallback_keys;
  // Only two generations are kept. If key 4 is current and key 3 previous, this call makes 4 the
  // previous key and discards 3.
  fb.previous_fallback_key = std::move(fb.fallback_key);
  fb.fallback_key = OlmFallbackKey{fb.key_id++, stored(secret), false};
}

std::vector<OlmPublishedKey> OlmAccount::unpublished_one_time_keys() const {
  std::vector<OlmPublishedKey> out;
  out.reserve(unpublished_.size());
  for (std::uint64_t id : unpublished_) {
    auto it = state_.one_time_keys.public_keys.find(id);
    if (it != state_.one_time_keys.public_keys.end())
      out.push_back({id, it->second, false});
  }
  return out;
}

std::optional<OlmPublishedKey> OlmAccount::unpublished_fallback_key() const {
  const auto& fb = state_.fallback_keys.fallback_key;
  if (!fb || fb->published)
    return std::nullopt;
  return OlmPublishedKey{fb->key_id, x25519_public_key(fb->key.span()), true};
}

// Marks whatever is held now, not a particular list. Generate no keys between reading the
// unpublished ones and this call, or the new keys count as published without having been sent.
void OlmAccount::mark_keys_as_published() {
  unpublished_.clear();
  if (auto& fb = state_.fallback_keys.fallback_key)
    fb->published = true;
}

void OlmAccount::set_unpublished_ids(const std::vector<std::uint64_t>& ids) {
  unpublished_.clear();
  for (const std::uint64_t id : ids) {
    if (state_.one_time_keys.public_keys.contains(id))
      unpublished_.push_back(id);
  }
  // Restores the ascending order without duplicates: stored ids 7, 5, 7, 9 become 5, 7 when key 9
  // is not held.
  std::sort(unpublished_.begin(), unpublished_.end());
  unpublished_.erase(std::unique(unpublished_.begin(), unpublished_.end()), unpublished_.end());
}

CoreResult<OlmSession> OlmAccount::create_outbound_session(
    const PublicKey32& their_identity_key, const PublicKey32& their_one_time_key) const {
  X25519KeyPair base = x25519_generate();
  X25519KeyPair ratchet = x25519_generate();
  return olm_outbound_session(state_.diffie_hellman_key.span(), curve25519_public_,
                              their_identity_key, their_one_time_key, std::move(base),
                              std::move(ratchet));
}

CoreResult<OlmInboundSession> OlmAccount::create_inbound_session(
    const PublicKey32& their_identity_key, const OlmMessage& pre_key_message,
    std::span<const OlmSession> existing) {
  if (pre_key_message.type != OlmMessageType::PreKey) {
    return CoreError::decode("Olm message: not a pre-key message");
  }
  auto parsed = parse_olm_pre_key_message(pre_key_message.bytes);
  if (!parsed)
    return std::move(parsed).error();
  const OlmPreKeyMessageView& m = *parsed;

  if (!constant_time_equal(m.session_keys.identity_key, their_identity_key))
    return CoreError::decrypt();
  // A used one-time key is gone after its first message, but a fallback key stays, so for fallback
  // keys this check is what stops a repeated message from creating a second session.
  for (const auto& s : existing) {
    if (s.matches(m))
      return CoreError::decrypt();
  }

  // The one-time key the message names: a one-time key still held, or the
  // current or previous fallback key.
  const auto& otk = state_.one_time_keys;
  std::optional<std::uint64_t> one_time_id;
  for (const auto& [id, pub] : otk.public_keys) {
    // Requires the private half too, so the `at` lookup below cannot throw.
    if (pub == m.session_keys.one_time_key && otk.private_keys.contains(id)) {
      one_time_id = id;
      break;
    }
  }
  // Points into the account's state, so the key must not be erased until the session has been
  // built from it.
  const StoredKey32* secret = nullptr;
  if (one_time_id) {
    secret = &otk.private_keys.at(*one_time_id);
  } else if (const OlmFallbackKey* fb =
                 find_fallback(state_.fallback_keys, m.session_keys.one_time_key)) {
    secret = &fb->key;
  } else {
    return CoreError::decrypt();
  }

  auto session = olm_inbound_session(state_.diffie_hellman_key.span(), secret->span(), m);
  if (!session)
    return std::move(session).error();
  auto plaintext = session->decrypt(m.inner);
  if (!plaintext)
    return std::move(plaintext).error();

  // Reached only after the message has decrypted; erasing earlier would let a bad message use up
  // the key. With a fallback key `one_time_id` is empty and nothing is removed.
  if (one_time_id) {
    state_.one_time_keys.private_keys.erase(*one_time_id);
    state_.one_time_keys.public_keys.erase(*one_time_id);
    std::erase(unpublished_, *one_time_id);
  }
  return OlmInboundSession{std::move(session).value(), std::move(plaintext).value()};
}

}  // namespace vel::crypto
