/*
 * Seals a channel key for one recipient device and opens such a record again. Both directions
 * build the same context bytes and feed them to the key derivation, the cipher and the signature,
 * so a record opens only if both sides agree on every field. Wrapping only reads the device;
 * unwrapping writes to it once, after the addressee, signature, sizes and authentication have been
 * checked in turn.
 */
#include "core/crypto/wrap.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "core/crypto/channel.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/wipe.hpp"

namespace vel::crypto {
namespace {

// Wrapping and unwrapping both derive through here; a change to the salt or the info makes records
// that are already wrapped impossible to open.
SecretArray<32> wrapping_key(const X25519Secret& shared, const Bytes& context) {
  return hkdf_sha256<32>({}, shared.span(), context);
}

}  // namespace

// Fields carry no length prefixes. Only the ephemeral key can vary in length, since unwrapping
// passes it in before its size is checked.
Bytes key_wrap_context(std::int64_t channel, std::int32_t epoch, std::int64_t recipient,
                       std::int64_t wrapper, ByteView ephemeral,
                       const X25519PublicKey& recipient_wrap_key) {
  // Starting from the label (rather than inserting into an empty, reserved
  // vector) also keeps g++ 12 free of a false -Wstringop-overflow.
  const ByteView label = label_bytes(KEY_WRAP_LABEL);
  Bytes b(label.begin(), label.end());
  // 28 is the four numbers, 8 + 4 + 8 + 8. With the 15-byte label and two 32-byte keys the context
  // is 107 bytes.
  b.reserve(label.size() + 28 + ephemeral.size() + recipient_wrap_key.size());
  append_big_endian(b, channel);
  append_big_endian(b, epoch);
  append_big_endian(b, recipient);
  append_big_endian(b, wrapper);
  b.insert(b.end(), ephemeral.begin(), ephemeral.end());
  b.insert(b.end(), recipient_wrap_key.begin(), recipient_wrap_key.end());
  return b;
}

CoreResult<wire::WrappedKey> wrap_channel_key(const CryptoDevice& device, std::int64_t wrapper,
                                              std::int64_t channel, std::int32_t epoch,
                                              std::int64_t recipient,
                                              const wire::PublicIdentity& recipient_identity) {
  // Comes first so that the channel key is never encrypted to a wrap key whose signature fails.
  if (auto v = verify_identity(recipient_identity); !v)
    return std::move(v).error();
  const ChannelKey* key = device.channel_key(channel, epoch);
  if (key == nullptr)
    return CoreError::no_channel_key(channel, epoch);
  std::optional<Bytes> wrap_key = base64_decode(recipient_identity.wrap_key);
  // The size test also guards the fixed-length copy below.
  if (!wrap_key || wrap_key->size() != kX25519Bytes)
    return CoreError::bad_key("wrap key");
  X25519PublicKey recipient_key{};
  std::memcpy(recipient_key.data(), wrap_key->data(), recipient_key.size());

  // The ephemeral secret and the shared secret wipe themselves on every path.
  const X25519KeyPair ephemeral = x25519_generate();
  std::optional<X25519Secret> shared = x25519_shared_secret(ephemeral.secret, recipient_key);
  if (!shared)
    return CoreError::bad_key("non-contributory wrap key");

  const Bytes context =
      key_wrap_context(channel, epoch, recipient, wrapper, ephemeral.public_key, recipient_key);
  const SecretArray<32> wrapping = wrapping_key(*shared, context);
  std::array<std::uint8_t, kAeadNonceBytes> nonce{};
  random_fill(nonce);

  wire::WrappedKey out;
  out.channel = channel;
  out.epoch = epoch;
  out.recipient = recipient;
  out.wrapper = wrapper;
  out.ephemeral.assign(ephemeral.public_key.begin(), ephemeral.public_key.end());
  out.nonce.assign(nonce.begin(), nonce.end());
  out.ciphertext = aead_encrypt(wrapping, nonce, key->span(), context);
  // The signature covers the context, so the channel, epoch and user numbers sent in plain fields
  // cannot be altered without failing verification.
  out.signature = device.sign(signed_data(context, out.nonce, out.ciphertext));
  return out;
}

CoreResult<std::vector<wire::WrappedKey>> wrap_key_for_members(
    const CryptoDevice& device, std::int64_t wrapper, std::int64_t channel, std::int32_t epoch,
    std::span<const wire::Member> members) {
  std::vector<wire::WrappedKey> out;
  out.reserve(members.size());
  // Each pass draws its own ephemeral key and nonce. An empty member list gives an empty result,
  // not an error.
  for (const wire::Member& m : members) {
    CoreResult<wire::WrappedKey> w =
        wrap_channel_key(device, wrapper, channel, epoch, m.user, m.identity);
    if (!w)
      return std::move(w).error();
    out.push_back(std::move(w).value());
  }
  return out;
}

CoreResult<Done> unwrap_channel_key(CryptoDevice& device, std::int64_t own_user,
                                    const wire::WrappedKey& wrapped,
                                    std::string_view wrapper_ed25519) {
  if (wrapped.recipient != own_user)
    return CoreError::bad_key("wrapped key is for someone else");
  // Built from the record's own fields but this device's wrap key, so a record made for another
  // wrap key already fails at the signature.
  const Bytes context =
      key_wrap_context(wrapped.channel, wrapped.epoch, wrapped.recipient, wrapped.wrapper,
                       wrapped.ephemeral, device.wrap_public_key());
  if (auto v =
          verify_signature(wrapper_ed25519, signed_data(context, wrapped.nonce, wrapped.ciphertext),
                           wrapped.signature);
      !v) {
    return std::move(v).error();
  }
  // The view made below spans exactly 32 bytes, so a shorter key must be turned away first.
  if (wrapped.ephemeral.size() != kX25519Bytes)
    return CoreError::bad_key("ephemeral");

  // A signed record whose ephemeral key is of low order gives an all-zero
  // secret, which would derive a wrapping key anyone can compute.
  std::optional<X25519Secret> shared = x25519_shared_secret(
      device.wrap_secret(), FixedView<kX25519Bytes>(wrapped.ephemeral.data(), kX25519Bytes));
  if (!shared)
    return CoreError::decrypt();
  const SecretArray<32> wrapping = wrapping_key(*shared, context);
  // As with the ephemeral key, the fixed-size nonce view needs this check before it.
  if (wrapped.nonce.size() != kAeadNonceBytes)
    return CoreError::decrypt();

  std::optional<Bytes> plain =
      aead_decrypt(wrapping, FixedView<kAeadNonceBytes>(wrapped.nonce.data(), kAeadNonceBytes),
                   wrapped.ciphertext, context);
  // Declared after `plain`, so it is destroyed first and zeros the bytes while the vector still
  // owns them.
  const WipeOnExit wipe_plain(plain);
  if (!plain || plain->size() != 32)
    return CoreError::decrypt();
  device.set_channel_key(wrapped.channel, wrapped.epoch,
                         ChannelKey(FixedView<32>(plain->data(), 32)));
  return Done{};
}

}  // namespace vel::crypto
