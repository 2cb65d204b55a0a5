/*
 * Seals channel messages by encrypting and then signing, and opens them by verifying and then
 * decrypting. Both directions rebuild the same context from channel, epoch and sender and give it
 * to the cipher and the signature alike, so a message relabelled with another of these values
 * fails to open. The two public decrypt overloads reduce an owned message or a frame view to one
 * set of fields and share decrypt_fields. Channel keys come from the CryptoDevice, which stays
 * unchanged.
 */
#include "core/crypto/channel.hpp"

#include <algorithm>
#include <utility>

#include "core/crypto/device_state.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/wipe.hpp"
#include "core/wire/hot_frame.hpp"

namespace vel::crypto {
namespace {}  // namespace

// The parts are joined without length marks. For a channel message the boundaries are fixed by the
// 32-byte context and the 24-byte nonce, so decrypt_fields refuses a nonce of another size.
Bytes signed_data(ByteView context, ByteView nonce, ByteView ciphertext) {
  Bytes out;
  out.reserve(context.size() + nonce.size() + ciphertext.size());
  out.insert(out.end(), context.begin(), context.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  return out;
}

// The parts must add up to exactly 12 + 8 + 4 + 8 = 32 bytes, because the copy into the array has
// no bound of its own. A thread id of 2 is passed as channel -2 and written as seven FF bytes and
// FE.
ChannelContext channel_message_context(std::int64_t channel, std::int32_t epoch,
                                       std::int64_t sender) {
  Bytes b;
  b.reserve(kChannelContextBytes);
  const ByteView label = label_bytes(CHANNEL_LABEL);
  b.insert(b.end(), label.begin(), label.end());
  append_big_endian(b, channel);
  append_big_endian(b, epoch);
  append_big_endian(b, sender);
  ChannelContext out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

CoreResult<wire::ChannelCiphertext> encrypt_channel_message(const CryptoDevice& device,
                                                            std::int64_t sender,
                                                            std::int64_t channel,
                                                            std::int32_t epoch,
                                                            const std::string& body) {
  const ChannelKey* key = device.channel_key(channel, epoch);
  if (key == nullptr)
    return CoreError::no_channel_key(channel, epoch);
  const ChannelContext context = channel_message_context(channel, epoch, sender);
  // One epoch key seals many messages, and XChaCha20-Poly1305 loses its protection if a nonce
  // repeats under the same key, so each call draws a new one.
  std::array<std::uint8_t, kAeadNonceBytes> nonce{};
  random_fill(nonce);

  CoreResult<Bytes> encoded = encode_channel_payload(body);
  if (!encoded)
    return std::move(encoded).error();
  // The guard follows the error check because the buffer exists only on success. Being declared
  // after the buffer, it is destroyed first and wipes memory that is still alive.
  const WipeOnExit wipe_encoded(*encoded);
  Bytes padded = compress_and_pad(*encoded);
  const WipeOnExit wipe_padded(padded);

  wire::ChannelCiphertext out;
  out.channel = channel;
  out.epoch = epoch;
  out.sender = sender;
  out.ciphertext = aead_encrypt(*key, nonce, padded, context);
  out.nonce.assign(nonce.begin(), nonce.end());
  // Signing comes last because the signature covers the nonce and ciphertext as they will be sent.
  out.signature = device.sign(signed_data(context, out.nonce, out.ciphertext));
  return out;
}

namespace {

// The fields of a channel message, owned or viewed in its frame.
struct SealedFields {
  std::int64_t channel;
  std::int32_t epoch;
  std::int64_t sender;
  ByteView nonce;
  ByteView ciphertext;
  std::string_view signature;
};

CoreResult<std::string> decrypt_fields(const CryptoDevice& device, const SealedFields& message,
                                       std::string_view sender_ed25519) {
  const ChannelContext context =
      channel_message_context(message.channel, message.epoch, message.sender);
  CoreResult<Done> verified = verify_signature(
      sender_ed25519, signed_data(context, message.nonce, message.ciphertext), message.signature);
  if (!verified)
    return std::move(verified).error();

  const ChannelKey* key = device.channel_key(message.channel, message.epoch);
  if (key == nullptr)
    return CoreError::no_channel_key(message.channel, message.epoch);
  // This must precede the fixed-size view below, which takes 24 bytes from the pointer whatever
  // the real length is.
  if (message.nonce.size() != kAeadNonceBytes)
    return CoreError::decrypt();

  std::optional<Bytes> padded =
      aead_decrypt(*key, FixedView<kAeadNonceBytes>(message.nonce.data(), kAeadNonceBytes),
                   message.ciphertext, context);
  const WipeOnExit wipe_padded(padded);
  if (!padded)
    return CoreError::decrypt();
  CoreResult<Bytes> payload = unpad_and_decompress(*padded);
  if (!payload)
    return std::move(payload).error();
  const WipeOnExit wipe_payload(*payload);
  // The result owns its string and is built before the guards run, so wiping the buffers leaves
  // the returned body intact.
  return decode_channel_payload(*payload);
}

}  // namespace

CoreResult<std::string> decrypt_channel_message(const CryptoDevice& device,
                                                const wire::ChannelCiphertext& message,
                                                std::string_view sender_ed25519) {
  return decrypt_fields(device,
                        SealedFields{message.channel, message.epoch, message.sender,
                                     ByteView(message.nonce.data(), message.nonce.size()),
                                     message.ciphertext, std::string_view(message.signature)},
                        sender_ed25519);
}

CoreResult<std::string> decrypt_channel_message(const CryptoDevice& device,
                                                const wire::ChannelCiphertextView& message,
                                                std::string_view sender_ed25519) {
  return decrypt_fields(
      device,
      SealedFields{message.channel, message.epoch, message.sender, message.nonce.bytes(),
                   message.ciphertext.bytes(), message.signature.text()},
      sender_ed25519);
}

}  // namespace vel::crypto
