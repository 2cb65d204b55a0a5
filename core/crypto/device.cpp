/*
 * Keeps a device's secrets and moves them into and out of sealed storage. A CryptoDevice joins an
 * Olm account, a wrap key pair, direct-message sessions and channel keys found by channel and
 * epoch. To store it, its contents are copied into a DevicePickle, encoded and sealed under a
 * 32-byte key; opening reverses those steps and builds a new device. Public keys leave as base64
 * text and are signed as that text, which verify_identity relies on. One-time keys are generated,
 * listed for upload and then marked as published, in that order.
 */
#include "core/crypto/device.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/wipe.hpp"

namespace vel::crypto {
namespace {

// The sealed blob of a device state (seal_blob zeros its padded copy).
Bytes seal_state(FixedView<32> key, ByteView state) {
  return seal_blob(key, label_bytes(DEVICE_LABEL), state);
}

// Opens a sealed device state; the plaintext comes back in a buffer that
// wipes itself, and the plain copy open_blob returned is zeroed.
CoreResult<SecretBytes> open_state(FixedView<32> key, ByteView sealed) {
  // The label must be the one seal_state used, or the blob won't open.
  CoreResult<Bytes> state = open_blob(key, label_bytes(DEVICE_LABEL), sealed);
  if (!state)
    return std::move(state).error();
  const WipeOnExit wipe_state(*state);
  return SecretBytes(*state);
}

CoreResult<Bytes> seal_pickle(const CryptoDevice& device, FixedView<32> key, bool with_sessions) {
  // The lambda ends the pickle's life as soon as it is encoded, so its copies of the keys and
  // sessions are gone before sealing starts.
  CoreResult<SecretBytes> encoded = [&] {
    const DevicePickle pickle = device.to_device_pickle(with_sessions);
    return encode_device_pickle(pickle);
  }();
  if (!encoded)
    return std::move(encoded).error();
  return seal_state(key, encoded->span());
}

}  // namespace

CryptoDevice::CryptoDevice() : CryptoDevice(OlmAccount::create(), random_secret<32>()) {}

// The public key is computed from the member, since the parameter has been moved from by then.
// This needs wrap_secret_ to be declared before wrap_public_ in the class, as members are
// initialized in declaration order.
CryptoDevice::CryptoDevice(OlmAccount account, SecretArray<32> wrap_secret)
    : account_(std::move(account)),
      wrap_secret_(std::move(wrap_secret)),
      wrap_public_(x25519_public_key(wrap_secret_)) {}

CryptoDevice new_crypto_device() {
  return CryptoDevice();
}

// The account is restored first because it is the one part that can be refused here. The public
// wrap key isn't read from the pickle; the constructor derives it again from the secret.
CoreResult<CryptoDevice> CryptoDevice::from_device_pickle(const DevicePickle& pickle) {
  CoreResult<OlmAccount> account = OlmAccount::from_state(pickle.account);
  if (!account)
    return std::move(account).error();
  CryptoDevice device(std::move(account).value(), SecretArray<32>(pickle.wrap_secret.span()));
  for (const auto& [peer, states] : pickle.dm_sessions) {
    std::vector<OlmSession> sessions;
    sessions.reserve(states.size());
    for (const OlmSessionState& s : states)
      sessions.emplace_back(s);
    device.dm_sessions_.insert_or_assign(peer, std::move(sessions));
  }
  for (const auto& [peer, digests] : pickle.dm_seen)
    device.dm_seen_.insert_or_assign(peer, digests);
  // The unpublished ids travel beside the account state, so they need a call of their own;
  // has_unpublished_keys depends on them after a restart.
  device.account_.set_unpublished_ids(pickle.unpublished_one_time_keys);
  // If a channel and epoch appear twice, the later key replaces the earlier one.
  for (const auto& [channel, epoch, key] : pickle.channel_keys) {
    device.set_channel_key(channel, epoch, ChannelKey(key.span()));
  }
  return device;
}

// Without sessions, dm_sessions and dm_seen stay empty, while the account, the unpublished ids and
// the channel keys are still written. A device restored from such a pickle can read its channels
// but has to set up direct-message sessions anew.
DevicePickle CryptoDevice::to_device_pickle(bool with_sessions) const {
  DevicePickle p{account_.state(), StoredKey32(wrap_secret_.span()), {}, {}};
  if (with_sessions) {
    for (const auto& [peer, sessions] : dm_sessions_) {
      // Indexing creates the entry even for a peer whose session list is empty, so that peer
      // survives a round trip.
      std::vector<OlmSessionState>& out = p.dm_sessions[peer];
      out.reserve(sessions.size());
      for (const OlmSession& s : sessions)
        out.push_back(s.state());
    }
    for (const auto& [peer, digests] : dm_seen_)
      p.dm_seen.emplace(peer, digests);
  }
  p.unpublished_one_time_keys = account_.unpublished_ids();
  p.channel_keys.reserve(channel_keys_.size());
  for (const auto& [at, key] : channel_keys_) {
    p.channel_keys.emplace_back(at.first, at.second, StoredKey32(key.span()));
  }
  return p;
}

// Nothing is cached, so each call signs again. Ed25519 signatures are deterministic, so repeated
// calls give equal identities, and lists_other_own_identity can compare them whole.
wire::PublicIdentity CryptoDevice::public_identity() const {
  wire::PublicIdentity id;
  id.ed25519 = account_.ed25519_key_base64();
  id.curve25519 = account_.curve25519_key_base64();
  id.wrap_key = base64_encode(wrap_public_);
  // Signed over the text of the wrap key, not its raw bytes.
  id.wrap_sig = sign(text_bytes(id.wrap_key));
  return id;
}

std::string CryptoDevice::sign(ByteView message) const {
  return account_.sign_base64(message);
}

// The result can hold more than `count` keys, since it also lists earlier unpublished ones and the
// fallback key. With 2 left over, asking for 5 can return 8.
std::vector<wire::OneTimeKey> CryptoDevice::generate_one_time_keys(std::size_t count) {
  // Both generators leave the account unchanged when the random source fails;
  // a failure of the second leaves the new one-time keys unpublished, to be
  // listed by the next call.
  account_.generate_one_time_keys(count);
  account_.generate_fallback_key();
  return unpublished_keys();
}

// Listing marks nothing, so a failed upload can be retried with the same keys. Each signature
// covers the key's base64 text, as in public_identity.
std::vector<wire::OneTimeKey> CryptoDevice::unpublished_keys() const {
  std::vector<OlmPublishedKey> keys = account_.unpublished_one_time_keys();
  if (auto fallback = account_.unpublished_fallback_key())
    keys.push_back(*fallback);

  std::vector<wire::OneTimeKey> out;
  out.reserve(keys.size());
  for (const OlmPublishedKey& k : keys) {
    wire::OneTimeKey otk;
    otk.id = olm_key_id_base64(k.key_id);
    otk.key = base64_encode(k.public_key);
    otk.signature = sign(text_bytes(otk.key));
    otk.fallback = k.fallback;
    out.push_back(std::move(otk));
  }
  return out;
}

// The fallback key is tracked apart from the one-time key ids, so both must be asked.
bool CryptoDevice::has_unpublished_keys() const {
  return !account_.unpublished_ids().empty() || account_.unpublished_fallback_key().has_value();
}

// Call this after the listed keys have been uploaded. It takes no list, so a key generated since
// the listing would be marked without having been sent.
void CryptoDevice::mark_keys_published() {
  account_.mark_keys_as_published();
}

bool CryptoDevice::has_channel_key(std::int64_t channel, std::int32_t epoch) const {
  return channel_keys_.contains({channel, epoch});
}

// The pointer refers to the key inside the map and is null when there is none. Don't keep it
// across a call that sets or removes channel keys.
const ChannelKey* CryptoDevice::channel_key(std::int64_t channel, std::int32_t epoch) const {
  auto it = channel_keys_.find({channel, epoch});
  return it == channel_keys_.end() ? nullptr : &it->second;
}

// The device keeps one copy and the caller gets the other, so the clone must be made before the
// move. An existing key for the same channel and epoch is replaced, and messages sealed under it
// no longer open on this device.
ChannelKey CryptoDevice::create_channel_key(std::int64_t channel, std::int32_t epoch) {
  ChannelKey key = random_secret<32>();
  ChannelKey copy = key.clone();
  set_channel_key(channel, epoch, std::move(key));
  return copy;
}

void CryptoDevice::set_channel_key(std::int64_t channel, std::int32_t epoch, ChannelKey key) {
  channel_keys_.insert_or_assign({channel, epoch}, std::move(key));
}

// Removing an absent key does nothing. Afterwards, sealing or opening a message of that epoch
// reports no_channel_key.
void CryptoDevice::remove_channel_key(std::int64_t channel, std::int32_t epoch) {
  channel_keys_.erase({channel, epoch});
}

// The signature's form is checked before the key, so when both are malformed the result is
// bad_signature. The length checks must precede the fixed-size views, which trust the sizes they
// are given.
CoreResult<Done> verify_signature(std::string_view signer_ed25519, ByteView message,
                                  std::string_view signature) {
  std::optional<Bytes> sig = base64_decode(signature);
  if (!sig || sig->size() != kEd25519SignatureBytes)
    return CoreError::bad_signature();

  std::optional<Bytes> key = base64_decode(signer_ed25519);
  if (!key)
    return CoreError::bad_key("Ed25519 key: invalid base64");
  if (key->size() != kEd25519PublicKeyBytes) {
    return CoreError::bad_key("Ed25519 key: " + std::to_string(key->size()) +
                              " bytes, expected 32");
  }
  const FixedView<kEd25519PublicKeyBytes> public_key(key->data(), kEd25519PublicKeyBytes);
  // With a small-order key, one signature can fit many messages, so such a key is refused before
  // the signature is tried.
  if (!ed25519_public_key_is_valid(public_key))
    return CoreError::bad_key("Ed25519 key: not a point of the curve's main subgroup");

  if (!ed25519_verify(public_key, message, FixedView<kEd25519SignatureBytes>(sig->data(), 64)))
    return CoreError::bad_signature();
  return Done{};
}

// The wrap key is checked as the text received; the same bytes in another base64 spelling would
// not verify.
CoreResult<Done> verify_identity(const wire::PublicIdentity& identity) {
  return verify_signature(identity.ed25519, text_bytes(identity.wrap_key), identity.wrap_sig);
}

CoreResult<Bytes> seal_device_pickle(const CryptoDevice& device, FixedView<32> key) {
  return seal_pickle(device, key, true);
}

// Uses the same label and encoding as seal_device_pickle, so open_device_pickle opens both kinds.
CoreResult<Bytes> seal_backup_pickle(const CryptoDevice& device, FixedView<32> backup_key) {
  return seal_pickle(device, backup_key, false);
}

// Opening, decoding and rebuilding can each fail with their own error, and a device is returned
// only when all three succeed.
CoreResult<CryptoDevice> open_device_pickle(ByteView sealed, FixedView<32> key) {
  CoreResult<SecretBytes> state = open_state(key, sealed);
  if (!state)
    return std::move(state).error();
  CoreResult<DevicePickle> pickle = decode_device_pickle(state->span());
  if (!pickle)
    return std::move(pickle).error();
  return CryptoDevice::from_device_pickle(*pickle);
}

// `what` names the key in the error text: 31 decoded bytes give "<what>: 31 bytes, expected 32".
// The size check also keeps the copy below from reading past the decoded bytes.
CoreResult<PublicKey32> decode_public_key(std::string_view text, std::string_view what) {
  std::optional<Bytes> bytes = base64_decode(text);
  if (!bytes)
    return CoreError::bad_key(std::string(what) + ": invalid base64");
  if (bytes->size() != 32) {
    return CoreError::bad_key(std::string(what) + ": " + std::to_string(bytes->size()) +
                              " bytes, expected 32");
  }
  PublicKey32 key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

}  // namespace vel::crypto
