/*
 * Runs one double-ratchet session as symmetric encryption keyed by two chains, one for sending and
 * one for each ratchet key the peer has used. A session starts from three key exchanges, made
 * either as initiator with a sending chain or as responder with a receiving chain. Sending takes a
 * key from the active chain, or first steps the root key when the peer spoke last. Receiving picks
 * the chain by ratchet key, or steps the root key for a new one and puts the sending side back to
 * waiting. The helpers compute results on the side, and the session methods write them to the
 * shared state afterwards.
 */
#include "core/crypto/olm/olm_session.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::crypto {
namespace {

// The three info strings keep HKDF outputs for different purposes unrelated. Both peers must use
// the same bytes, or their keys diverge.
constexpr std::string_view kRootInfo = "OLM_ROOT";
constexpr std::string_view kRatchetInfo = "OLM_RATCHET";
constexpr std::string_view kKeysInfo = "OLM_KEYS";
constexpr std::array<std::uint8_t, 1> kMessageKeySeed = {0x01};
constexpr std::array<std::uint8_t, 1> kChainKeySeed = {0x02};

ByteView text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

StoredKey32 stored(const SecretArray<32>& s) {
  return StoredKey32(s.span());
}
StoredKey32 stored(std::span<const std::uint8_t, 32> s) {
  return StoredKey32(s);
}

// Gives the same key as the next field of step_chain, without the cost of a message key. It is
// used to run past messages whose keys would be dropped anyway.
StoredKey32 next_chain_key(const StoredKey32& chain) {
  return stored(hmac_sha256(chain.span(), kChainKeySeed));
}

// The message key of a chain key and the chain key after it. Both are MACs
// under the chain key, so its keyed state is made once for the two.
struct ChainStep {
  StoredKey32 message_key;
  StoredKey32 next;
};
ChainStep step_chain(const StoredKey32& chain) {
  HmacSha256Key keyed(chain.span());
  StoredKey32 message_key = stored(keyed.mac(kMessageKeySeed));
  // last_mac takes the keyed state as an rvalue, so it has to come after the message key has been
  // computed from that state.
  return {std::move(message_key), stored(std::move(keyed).last_mac(kChainKeySeed))};
}

// A root key and the first chain key of a new chain.
struct RootStep {
  StoredKey32 root;
  StoredKey32 chain;
};

// Bytes 0 to 31 become the root key and bytes 32 to 63 the chain key. Both the first key agreement
// and later ratchet steps use this layout, so the two peers must agree on it.
RootStep split(const SecretArray<64>& okm) {
  return {stored(okm.span().first<32>()), stored(okm.span().last<32>())};
}

// R_i | C_i,0 from the previous root key and a ratchet key exchange; nullopt
// when the exchange is not contributory.
std::optional<RootStep> advance_root(const StoredKey32& root, FixedView<32> our_ratchet_secret,
                                     const PublicKey32& their_ratchet_key) {
  auto dh = x25519_shared_secret(our_ratchet_secret, their_ratchet_key);
  if (!dh)
    return std::nullopt;
  // The previous root key is the salt, so the result depends on the earlier exchanges as well as
  // on this one.
  return split(hkdf_sha256<64>(root.span(), dh->span(), text_bytes(kRatchetInfo)));
}

// Known{3} becomes Known{4}, while an unknown count stays unknown because there is no number to
// add to.
OlmRatchetCount advance_count(const OlmRatchetCount& c) {
  if (const auto* k = std::get_if<OlmRatchetCountKnown>(&c))
    return OlmRatchetCountKnown{k->count + 1};
  return c;
}

// AES key | MAC key | IV of one message key.
struct CipherKeys {
  // The 80 bytes split as 0 to 31, 32 to 63 and 64 to 79. The accessors return views into this
  // array, so they must not outlive the object.
  SecretArray<80> okm;
  explicit CipherKeys(const StoredKey32& message_key)
      : okm(hkdf_sha256<80>({}, message_key.span(), text_bytes(kKeysInfo))) {}
  [[nodiscard]] FixedView<32> aes_key() const { return okm.span().first<32>(); }
  [[nodiscard]] FixedView<32> mac_key() const { return okm.span().subspan<32, 32>(); }
  [[nodiscard]] FixedView<16> iv() const { return okm.span().subspan<64, 16>(); }
};

// Checks the MAC and decrypts the body of a message with one message key.
std::optional<SecretBytes> open_with(const StoredKey32& message_key,
                                     const OlmNormalMessageView& m) {
  CipherKeys keys(message_key);
  // The MAC is checked before decryption, so padding is examined only on a body that has
  // authenticated.
  const SecretArray<32> mac = hmac_sha256(keys.mac_key(), m.authenticated);
  if (!constant_time_equal(mac.span().first(kOlmMacBytes), m.mac))
    return std::nullopt;
  auto plain = aes256_cbc_decrypt(keys.aes_key(), keys.iv(), m.ciphertext);
  if (!plain)
    return std::nullopt;
  // The plaintext has to be in its SecretBytes before the decryption buffer is overwritten with
  // zeros.
  SecretBytes out(*plain);
  sodium_memzero(plain->data(), plain->size());
  return out;
}

// Appends to a bounded list, dropping its oldest entries.
template <class T>
void push_bounded(std::vector<T>& list, T value, std::size_t bound) {
  // Trimming removes the whole excess, not just one entry: a restored list of 45 with a bound of
  // 40 grows to 46 and then loses its first 6.
  list.push_back(std::move(value));
  if (list.size() > bound)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - bound));
}

// The changes that decrypting one message makes to a receiving chain, worked
// out without touching the chain.
struct ChainUpdate {
  SecretBytes plaintext;
  // A position in the chain's skipped list, valid only until that list changes.
  std::optional<std::size_t> used_skipped;    // a stored key that was used up
  std::optional<OlmRemoteChainKey> advanced;  // the chain key after the message
  std::vector<OlmMessageKey> skipped;         // keys of the messages passed over
};

// An index behind the chain can be opened only with a stored key; an index at or ahead of it
// derives keys forward from a copy. The caller must pass a successful result to apply, otherwise
// the used key stays available.
std::optional<ChainUpdate> decrypt_on_chain(const OlmReceivingChain& chain,
                                            const OlmNormalMessageView& m) {
  const std::uint64_t at = chain.hkdf_ratchet.index;
  if (m.chain_index < at) {
    const auto& keys = chain.skipped_message_keys.inner;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].index != m.chain_index)
        continue;
      // A key that fails does not end the search, so a further entry with the same index would
      // still be tried.
      if (auto plain = open_with(keys[i].key, m)) {
        return ChainUpdate{std::move(*plain), i, std::nullopt, {}};
      }
    }
    return std::nullopt;
  }
  // The index is not below the chain's here, so the subtraction cannot wrap. The limit also caps
  // how many HMAC steps an unauthenticated index can cause.
  if (m.chain_index - at > kOlmMaxMessageGap)
    return std::nullopt;

  ChainUpdate u;
  StoredKey32 key = chain.hkdf_ratchet.key;
  // Only the newest keys of a gap could be kept; older ones are not derived.
  const std::uint64_t keep_from = m.chain_index - at > kOlmMaxSkippedKeysPerChain
                                      ? m.chain_index - kOlmMaxSkippedKeysPerChain
                                      : at;
  // With the chain at 10 and a message at 100, the gap of 90 gives keep_from 60: indexes 10 to 59
  // only move the chain key, 60 to 99 yield 40 stored keys, and the step after the loop opens
  // message 100.
  for (std::uint64_t i = at; i < m.chain_index; ++i) {
    if (i < keep_from) {
      key = next_chain_key(key);
      continue;
    }
    ChainStep step = step_chain(key);
    u.skipped.push_back(OlmMessageKey{std::move(step.message_key), i});
    key = std::move(step.next);
  }
  ChainStep step = step_chain(key);
  auto plain = open_with(step.message_key, m);
  if (!plain)
    return std::nullopt;
  u.plaintext = std::move(*plain);
  // Moving past the message's index means a repeat of it takes the stored-key path, where no key
  // was saved for it.
  u.advanced = OlmRemoteChainKey{std::move(step.next), m.chain_index + 1};
  return u;
}

// The erase comes before the pushes because the position refers to the list as it was when the
// update was computed. New keys arrive in rising index order, which keeps the list oldest first.
SecretBytes apply(OlmReceivingChain& chain, ChainUpdate u) {
  auto& keys = chain.skipped_message_keys.inner;
  if (u.used_skipped)
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(*u.used_skipped));
  if (u.advanced)
    chain.hkdf_ratchet = std::move(*u.advanced);
  for (auto& k : u.skipped)
    push_bounded(keys, std::move(k), kOlmMaxSkippedKeysPerChain);
  return std::move(u.plaintext);
}

OlmSessionState new_state(const OlmSessionKeys& keys, OlmDoubleRatchet sending) {
  return OlmSessionState{keys, std::move(sending), {}, OlmSessionConfig{OlmVersion::V1}};
}

}  // namespace

bool OlmSession::matches(const OlmPreKeyMessageView& message) const {
  const OlmSessionKeys& ours = state_.session_keys;
  const OlmSessionKeys& theirs = message.session_keys;
  PublicKey32 a = ours.base_key;
  PublicKey32 b = theirs.base_key;
  // The key is little-endian, so its top bit sits in the last byte: 0x85 and 0x05 both compare as
  // 0x05. Only copies are masked, and the other two keys are compared in full.
  a.back() &= 0x7f;
  b.back() &= 0x7f;
  return ours.identity_key == theirs.identity_key && ours.one_time_key == theirs.one_time_key &&
         a == b;
}

OlmSession::OlmSession(OlmSessionState state) : state_(std::move(state)) {
  refresh_cached_keys();
}

// An inactive ratchet has no key of ours, so the cached value is left alone; encrypt does not read
// it in that state and sets it when it activates a ratchet.
void OlmSession::refresh_cached_keys() {
  if (const auto* a = std::get_if<OlmActiveRatchet>(&state_.sending_ratchet)) {
    our_ratchet_public_ = x25519_public_key(a->active_ratchet.ratchet_key.span());
  }
}

CoreResult<OlmMessage> OlmSession::encrypt(std::span<const std::uint8_t> plaintext) {
  // A session waiting for our next message starts a new chain first: a fresh
  // ratchet key against the peer's latest one.
  std::optional<OlmActiveRatchet> activated;
  if (const auto* in = std::get_if<OlmInactiveRatchet>(&state_.sending_ratchet)) {
    X25519KeyPair ratchet = x25519_generate();
    auto step = advance_root(in->root_key.key, ratchet.secret, in->ratchet_key);
    if (!step)
      return CoreError::crypto("the peer's ratchet key gives no shared secret");
    // The new chain is held outside the state until the message is built, so a failure before the
    // commit leaves the session waiting as before.
    activated = OlmActiveRatchet{in->ratchet_key, advance_count(in->ratchet_count),
                                 OlmRatchet{std::move(step->root), stored(ratchet.secret)},
                                 OlmChainKey{std::move(step->chain), 0}};
  }
  const OlmActiveRatchet& active =
      activated ? *activated : std::get<OlmActiveRatchet>(state_.sending_ratchet);
  const PublicKey32 ratchet_public =
      activated ? x25519_public_key(activated->active_ratchet.ratchet_key.span())
                : our_ratchet_public_;

  const OlmChainKey& chain = active.symmetric_key_ratchet;
  ChainStep step = step_chain(chain.key);
  CipherKeys keys(step.message_key);
  const Bytes ciphertext = aes256_cbc_encrypt(keys.aes_key(), keys.iv(), plaintext);
  std::vector<std::uint8_t> body =
      encode_olm_normal_message_body(ratchet_public, chain.index, ciphertext);
  // The MAC covers the encoded body without the MAC itself, so it is computed before its leading
  // bytes are appended.
  const SecretArray<32> mac = hmac_sha256(keys.mac_key(), body);
  body.insert(body.end(), mac.begin(), mac.begin() + kOlmMacBytes);

  // Commit: the chain moves on by one key.
  OlmChainKey next{std::move(step.next), chain.index + 1};
  // The next chain key is complete before this point because chain may refer to the very object
  // that is overwritten here.
  if (activated) {
    activated->symmetric_key_ratchet = std::move(next);
    state_.sending_ratchet = std::move(*activated);
    our_ratchet_public_ = ratchet_public;
  } else {
    std::get<OlmActiveRatchet>(state_.sending_ratchet).symmetric_key_ratchet = std::move(next);
  }

  // The pre-key form repeats the session's public keys around the body, so the peer can build the
  // session from whichever of these messages arrives first.
  if (!has_received_message()) {
    return OlmMessage{OlmMessageType::PreKey,
                      encode_olm_pre_key_message(state_.session_keys, body)};
  }
  return OlmMessage{OlmMessageType::Normal, std::move(body)};
}

CoreResult<SecretBytes> OlmSession::decrypt(const OlmMessage& message) {
  if (message.type == OlmMessageType::PreKey) {
    auto p = parse_olm_pre_key_message(message.bytes);
    if (!p)
      return std::move(p).error();
    if (!matches(*p))
      return CoreError::decrypt();
    return decrypt(p->inner);
  }
  auto n = parse_olm_normal_message(message.bytes);
  if (!n)
    return std::move(n).error();
  return decrypt(*n);
}

CoreResult<SecretBytes> OlmSession::decrypt(const OlmNormalMessageView& m) {
  auto& chains = state_.receiving_chains.inner;
  // A known ratchet key settles which chain applies. A failure there ends the attempt instead of
  // stepping the root key, and success leaves the sending ratchet untouched.
  for (auto& chain : chains) {
    if (chain.ratchet_key != m.ratchet_key)
      continue;
    auto u = decrypt_on_chain(chain, m);
    if (!u)
      return CoreError::decrypt();
    return apply(chain, std::move(*u));
  }

  // A new ratchet key from the peer: a new receiving chain off our current
  // ratchet key. The peer only moves on after a message of ours, so a session
  // without a sending chain of its own refuses it.
  const auto* active = std::get_if<OlmActiveRatchet>(&state_.sending_ratchet);
  // A new chain starts at index 0, so the message's index is itself the gap; testing it here
  // avoids a key exchange for a message that would be refused.
  if (active == nullptr || m.chain_index > kOlmMaxMessageGap)
    return CoreError::decrypt();
  auto step = advance_root(active->active_ratchet.root_key,
                           active->active_ratchet.ratchet_key.span(), m.ratchet_key);
  if (!step)
    return CoreError::decrypt();
  const OlmRatchetCount count = advance_count(active->ratchet_count);
  OlmReceivingChain chain{m.ratchet_key, OlmRemoteChainKey{std::move(step->chain), 0}, {}, count};
  auto u = decrypt_on_chain(chain, m);
  if (!u)
    return CoreError::decrypt();

  SecretBytes plaintext = apply(chain, std::move(*u));
  // active points into the variant replaced here, so everything needed from it was read earlier.
  // Our next encrypt will answer with a fresh ratchet key against this one.
  state_.sending_ratchet =
      OlmInactiveRatchet{OlmRemoteRootKey{std::move(step->root)}, m.ratchet_key, count};
  // When the bound is exceeded, the oldest chain goes together with its stored message keys.
  push_bounded(chains, std::move(chain), kOlmMaxReceivingChains);
  return plaintext;
}

CoreResult<OlmSession> olm_outbound_session(FixedView<32> our_identity_secret,
                                            const PublicKey32& our_identity_public,
                                            const PublicKey32& their_identity_key,
                                            const PublicKey32& their_one_time_key,
                                            X25519KeyPair base_key, X25519KeyPair ratchet_key) {
  // The order of the three secrets is part of the derivation and must match olm_inbound_session,
  // which computes the same values from the other side.
  auto dh1 = x25519_shared_secret(our_identity_secret, their_one_time_key);
  auto dh2 = x25519_shared_secret(base_key.secret, their_identity_key);
  auto dh3 = x25519_shared_secret(base_key.secret, their_one_time_key);
  if (!dh1 || !dh2 || !dh3)
    return CoreError::crypto("the peer's keys give no shared secret");
  SecretArray<96> shared;
  std::copy(dh1->begin(), dh1->end(), shared.begin());
  std::copy(dh2->begin(), dh2->end(), shared.begin() + 32);
  std::copy(dh3->begin(), dh3->end(), shared.begin() + 64);
  RootStep root = split(hkdf_sha256<64>({}, shared.span(), text_bytes(kRootInfo)));

  OlmSessionKeys keys{our_identity_public, base_key.public_key, their_one_time_key};
  // The initiator can send at once: its chain starts at index 0, and there is no parent key
  // because the peer has not yet shown a ratchet key.
  OlmActiveRatchet sending{std::nullopt, OlmRatchetCountKnown{0},
                           OlmRatchet{std::move(root.root), stored(ratchet_key.secret)},
                           OlmChainKey{std::move(root.chain), 0}};
  return OlmSession(new_state(keys, std::move(sending)));
}

CoreResult<OlmSession> olm_inbound_session(FixedView<32> our_identity_secret,
                                           FixedView<32> our_one_time_secret,
                                           const OlmPreKeyMessageView& message) {
  const OlmSessionKeys& keys = message.session_keys;
  // Our one-time secret with the peer's identity key equals the initiator's first exchange, and
  // the next two lines mirror its second and third.
  auto dh1 = x25519_shared_secret(our_one_time_secret, keys.identity_key);
  auto dh2 = x25519_shared_secret(our_identity_secret, keys.base_key);
  auto dh3 = x25519_shared_secret(our_one_time_secret, keys.base_key);
  if (!dh1 || !dh2 || !dh3)
    return CoreError::decrypt();
  SecretArray<96> shared;
  std::copy(dh1->begin(), dh1->end(), shared.begin());
  std::copy(dh2->begin(), dh2->end(), shared.begin() + 32);
  std::copy(dh3->begin(), dh3->end(), shared.begin() + 64);
  RootStep root = split(hkdf_sha256<64>({}, shared.span(), text_bytes(kRootInfo)));

  const PublicKey32& their_ratchet = message.inner.ratchet_key;
  // The responder starts out waiting, so its first encrypt generates a ratchet key and raises the
  // count from 0 to 1.
  OlmSessionState state =
      new_state(keys, OlmInactiveRatchet{OlmRemoteRootKey{std::move(root.root)}, their_ratchet,
                                         OlmRatchetCountKnown{0}});
  // This chain key equals the initiator's first sending chain key, so the embedded message can be
  // opened through decrypt. Having a receiving chain from the start also makes this side send
  // normal messages.
  state.receiving_chains.inner.push_back(OlmReceivingChain{
      their_ratchet, OlmRemoteChainKey{std::move(root.chain), 0}, {}, OlmRatchetCountKnown{0}});
  return OlmSession(std::move(state));
}

}  // namespace vel::crypto
