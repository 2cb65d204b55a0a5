// Channel messages: the signed context, the sealed layout, and the tamper
// table of the format.
#include "core/crypto/channel.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/device_state.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"
#include "device_test_util.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::error_kind;
using test::error_text;
using test::unhex;

// Each expected value is a 12-byte prefix, then channel, epoch and sender as big-endian two's
// complement integers of 8, 4 and 8 bytes, 32 bytes in all. Thus -17 ends in ef, and
// 0x0102030405060708 keeps its digits in written order, which would expose swapped bytes. The
// context is both signed and used as associated data, so any change here makes messages already
// sealed unreadable.
TEST(ChannelMessage, ContextGoldenBytes) {
  const struct {
    std::int64_t channel;
    std::int32_t epoch;
    std::int64_t sender;
    const char* hex;
  } cases[] = {
      {5, 2, 7,
       "76657972612e6368616e2e31"
       "0000000000000005"
       "00000002"
       "0000000000000007"},
      {-1, -1, -17,
       "76657972612e6368616e2e31"
       "ffffffffffffffff"
       "ffffffff"
       "ffffffffffffffef"},
      {0x0102030405060708, 0x7fffffff, INT64_MIN,
       "76657972612e6368616e2e31"
       "0102030405060708"
       "7fffffff"
       "8000000000000000"},
  };
  for (const auto& c : cases) {
    const ChannelContext ctx = channel_message_context(c.channel, c.epoch, c.sender);
    EXPECT_EQ(test::to_vec(ctx), unhex(c.hex)) << c.channel;
  }
}

// Two devices that hold the same key for channel 5, epoch 2. The reader is told nothing of the
// author's identity, so tests pass author_key() to the decrypt call themselves.
struct Pair {
  CryptoDevice author;
  CryptoDevice reader;
  Pair() {
    // Creating the key also stores it in the author's table, so only the reader needs a copy set
    // by hand.
    const ChannelKey key = author.create_channel_key(5, 2);
    reader.set_channel_key(5, 2, key.clone());
  }
  std::string author_key() const { return author.public_identity().ed25519; }
};

TEST(ChannelMessage, SealedLayout) {
  Pair p;
  const auto ct = encrypt_channel_message(p.author, 7, 5, 2, "hi");
  ASSERT_TRUE(ct.ok());
  EXPECT_EQ(ct->channel, 5);
  EXPECT_EQ(ct->epoch, 2);
  EXPECT_EQ(ct->sender, 7);
  ASSERT_EQ(ct->nonce.size(), 24u);
  EXPECT_EQ(ct->ciphertext.size(), 256u + 16u);  // the smallest bucket and the tag

  // Signed: context | nonce | ciphertext, under the author's identity key.
  const ChannelContext ctx = channel_message_context(5, 2, 7);
  Bytes signed_data(ctx.begin(), ctx.end());
  signed_data.insert(signed_data.end(), ct->nonce.begin(), ct->nonce.end());
  signed_data.insert(signed_data.end(), ct->ciphertext.begin(), ct->ciphertext.end());
  // The signed bytes are put together here by hand, which pins the order of the three parts
  // independently of the encrypting code.
  EXPECT_TRUE(verify_signature(p.author_key(), signed_data, ct->signature).ok());

  // Sealed under the epoch key with the context as associated data, around
  // the padded ChannelPayload (91 a2 68 69 for "hi").
  const auto padded =
      aead_decrypt(*p.author.channel_key(5, 2), test::fixed<24>(ct->nonce), ct->ciphertext, ctx);
  ASSERT_TRUE(padded.has_value());
  // The last two bytes, 68 69, are the letters of "hi". Unpadding comes before decompression, the
  // reverse of how the message was built.
  EXPECT_EQ(unpad_and_decompress(*padded).value(), unhex("91a26869"));

  // The same text sealed twice must get different nonces, since both use the same epoch key and a
  // repeated nonce would break the cipher's secrecy.
  EXPECT_NE(encrypt_channel_message(p.author, 7, 5, 2, "hi")->nonce, ct->nonce);
}

TEST(ChannelMessage, RoundTripBetweenDevices) {
  Pair p;
  // The bodies cover empty text, plain ASCII, multi-byte UTF-8 and a long run. The run of 300,000
  // equal characters compresses to very little, so it tests expansion on decrypt rather than a
  // large padding bucket.
  const std::string bodies[] = {"", "hi", "gr\xc3\xbc\xc3\x9f dich \xf0\x9f\x91\x8b",
                                std::string(300'000, 'x')};
  for (const std::string& body : bodies) {
    const auto ct = encrypt_channel_message(p.author, 7, 5, 2, body);
    ASSERT_TRUE(ct.ok());
    const auto got = decrypt_channel_message(p.reader, *ct, p.author_key());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, body);
  }
}

// A fresh device has an empty key table, and encrypting does not fill it: the call fails instead
// of making a key. Negative channels and epoch 0 are ordinary values that reach the message
// unchanged.
TEST(ChannelMessage, MissingKeyNamesChannelAndEpoch) {
  const CryptoDevice device;
  EXPECT_EQ(error_text(encrypt_channel_message(device, 1, 5, 2, "x")),
            "no key for channel 5 epoch 2");
  EXPECT_EQ(error_text(encrypt_channel_message(device, 1, -9, 0, "x")),
            "no key for channel -9 epoch 0");
}

// A message made by hand from a padded plaintext, signed by `author`.
wire::ChannelCiphertext forge(const CryptoDevice& author, const ChannelKey& key,
                              std::int64_t channel, std::int32_t epoch, std::int64_t sender,
                              ByteView padded) {
  // The plaintext is sealed as given, with no compression or padding added. Callers can therefore
  // supply malformed contents under a valid seal and signature, so that decryption fails only at
  // the later unpadding, decompression or decoding steps.
  const ChannelContext ctx = channel_message_context(channel, epoch, sender);
  std::array<std::uint8_t, 24> nonce{};
  random_fill(nonce);
  // The signature starts empty because it covers the ciphertext, which exists only once this
  // object is built.
  wire::ChannelCiphertext c{channel,
                            epoch,
                            sender,
                            Bytes(nonce.begin(), nonce.end()),
                            aead_encrypt(key, nonce, padded, ctx),
                            ""};
  // This order must match the one checked in SealedLayout. With another order, every forged case
  // would stop at BadSignature before reaching the step it is meant to test.
  Bytes data(ctx.begin(), ctx.end());
  data.insert(data.end(), c.nonce.begin(), c.nonce.end());
  data.insert(data.end(), c.ciphertext.begin(), c.ciphertext.end());
  c.signature = author.sign(data);
  return c;
}

// Signs a changed message again, as a forger holding the author's device would.
void resign(wire::ChannelCiphertext& c, const CryptoDevice& author) {
  // The context is rebuilt from the message's current fields, so a changed epoch is signed as
  // changed. The ciphertext is not sealed again and stays bound to its old context and nonce.
  const ChannelContext ctx = channel_message_context(c.channel, c.epoch, c.sender);
  Bytes data(ctx.begin(), ctx.end());
  data.insert(data.end(), c.nonce.begin(), c.nonce.end());
  data.insert(data.end(), c.ciphertext.begin(), c.ciphertext.end());
  c.signature = author.sign(data);
}

// The cases follow the order of the checks in decryption: sender key and signature, key lookup,
// opening the seal, padding, decompression, decoding. Each expects the error of the first check it
// fails, so moving a check in the implementation shows up here.
TEST(ChannelMessage, TamperTable) {
  Pair p;
  const wire::ChannelCiphertext good = encrypt_channel_message(p.author, 7, 5, 2, "hello").value();
  // This is a well-formed key of an unrelated device, so it gives BadSignature, whereas the
  // unreadable "AAAA" gives BadKey.
  const std::string other_key = CryptoDevice().public_identity().ed25519;
  // This refers to the entry in the author's own table, so no case may replace or remove that
  // entry. The mutations change only the reader's table.
  const ChannelKey& key = *p.author.channel_key(5, 2);
  using Mutate = std::function<void(wire::ChannelCiphertext&, std::string & sender_key,
                                    CryptoDevice & reader)>;
  const struct {
    const char* name;
    Mutate mutate;
    CoreErrorKind want;
  } cases[] = {
      {"ciphertext bit", [](auto& c, auto&, auto&) { test::flip_bit(c.ciphertext, 40); },
       CoreErrorKind::BadSignature},
      {"tag bit",
       [](auto& c, auto&, auto&) { test::flip_bit(c.ciphertext, c.ciphertext.size() - 1); },
       CoreErrorKind::BadSignature},
      {"nonce bit", [](auto& c, auto&, auto&) { test::flip_bit(c.nonce, 0, 5); },
       CoreErrorKind::BadSignature},
      {"signature bit",
       [](auto& c, auto&, auto&) { c.signature = test::flip_signature_bit(c.signature); },
       CoreErrorKind::BadSignature},
      {"signature not base64", [](auto& c, auto&, auto&) { c.signature = "*"; },
       CoreErrorKind::BadSignature},
      {"other sender", [](auto& c, auto&, auto&) { c.sender = 8; }, CoreErrorKind::BadSignature},
      {"other channel", [](auto& c, auto&, auto&) { c.channel = -5; }, CoreErrorKind::BadSignature},
      // No key is held for epoch 3: the signature is still checked first.
      {"other epoch", [](auto& c, auto&, auto&) { c.epoch = 3; }, CoreErrorKind::BadSignature},
      {"wrong sender identity", [&](auto&, auto& k, auto&) { k = other_key; },
       CoreErrorKind::BadSignature},
      {"sender key not a key", [](auto&, auto& k, auto&) { k = "AAAA"; }, CoreErrorKind::BadKey},
      // From here on the forger holds the author's device and signs again.
      {"epoch not held",
       [&](auto& c, auto&, auto&) {
         // With a fresh signature the message passes the signature check, and the lookup fails
         // because the reader holds only epoch 2. The unsigned change to epoch 3 above stops
         // earlier.
         c.epoch = 9;
         resign(c, p.author);
       },
       CoreErrorKind::NoChannelKey},
      {"wrong key held",
       [](auto&, auto&, CryptoDevice& reader) { reader.create_channel_key(5, 2); },
       CoreErrorKind::Decrypt},
      {"nonce of 23 bytes",
       [&](auto& c, auto&, auto&) {
         // The shortened nonce is signed correctly, so it is the length, 23 instead of 24, that
         // has to be refused.
         c.nonce.pop_back();
         resign(c, p.author);
       },
       CoreErrorKind::Decrypt},
      {"resigned ciphertext bit",
       [&](auto& c, auto&, auto&) {
         // Signing again hides the change from the signature check, leaving the authentication tag
         // to catch it.
         test::flip_bit(c.ciphertext, 3);
         resign(c, p.author);
       },
       CoreErrorKind::Decrypt},
      {"ciphertext shorter than the tag",
       [&](auto& c, auto&, auto&) {
         // Ten bytes cannot hold even the 16-byte tag, so this must fail cleanly rather than yield
         // a negative plaintext length.
         c.ciphertext.resize(10);
         resign(c, p.author);
       },
       CoreErrorKind::Decrypt},
      {"empty ciphertext",
       [&](auto& c, auto&, auto&) {
         c.ciphertext.clear();
         resign(c, p.author);
       },
       CoreErrorKind::Decrypt},
      {"padded payload of 3 bytes",
       [&](auto& c, auto&, auto&) { c = forge(p.author, key, 5, 2, 7, unhex("000000")); },
       CoreErrorKind::Padding},
      {"not a zstd frame",
       [&](auto& c, auto&, auto&) {
         // The padding is valid but wraps raw text, so unpadding succeeds and the decompressor is
         // the one to refuse it.
         c = forge(p.author, key, 5, 2, 7, pad_payload(test::bytes_of("no frame")));
       },
       CoreErrorKind::Decompress},
      {"not a ChannelPayload",
       [&](auto& c, auto&, auto&) {
         // Padding and compression are both valid here. The content starts with 92 where a real
         // payload starts with 91, so only decoding fails.
         c = forge(p.author, key, 5, 2, 7, compress_and_pad(unhex("92a0a0")));
       },
       CoreErrorKind::Decode},
  };
  for (const auto& c : cases) {
    // Message, sender key and reader are made anew for each case, because a mutation may change
    // any of them and must not affect the next case.
    wire::ChannelCiphertext msg = good;
    std::string sender_key = p.author_key();
    CryptoDevice reader;
    reader.set_channel_key(5, 2, key.clone());
    c.mutate(msg, sender_key, reader);
    EXPECT_EQ(error_kind(decrypt_channel_message(reader, msg, sender_key)), c.want) << c.name;
  }
  // The forger's own check: a correctly forged message does decrypt.
  const auto forged = forge(p.author, key, 5, 2, 7, compress_and_pad(unhex("91a26869")));
  // The payload is the one from SealedLayout, so the forged cases above differ from this accepted
  // message only in their padded contents.
  EXPECT_EQ(decrypt_channel_message(p.reader, forged, p.author_key()).value(), "hi");
}

}  // namespace
}  // namespace vel::crypto
