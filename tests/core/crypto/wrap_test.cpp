// Channel key wrapping: the context, the record layout, wrapping faults, and
// the tamper table of the unwrapping side.
#include "core/crypto/wrap.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/random.hpp"
#include "device_test_util.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::error_text;
using test::unhex;

// Checks how a channel key is sealed for one recipient and opened again, down to the exact bytes
// that get signed. Two helpers carry the harder cases: forge builds a wrapped key by hand from the
// primitives, and resign signs a record's current fields again, so that a test can get past the
// signature and reach the checks behind it. The fault tables compare error texts, and through them
// also fix the order in which the checks run. The unwrapping tests look at the recipient's stored
// keys afterwards as well as at the result.
constexpr std::int64_t kAlice = 1;
constexpr std::int64_t kBob = 2;

TEST(KeyWrap, ContextGoldenBytes) {
  const X25519PublicKey wrap_key = [] {
    X25519PublicKey k{};
    k.fill(0x22);
    return k;
  }();
  const Bytes ephemeral(32, 0x11);
  // Integers are big-endian at fixed width: 8 bytes of channel, 4 of epoch, then 8 each for
  // recipient and wrapper. The wrapper -2 comes out in two's complement as fffffffffffffffe, so
  // negative ids have a defined encoding too.
  const std::string want = std::string("76657972612e6b6579777261702e31") + "0000000000000007" +
                           "00000001" + "0000000000000064" + "fffffffffffffffe" +
                           std::string(64, '1') + std::string(64, '2');
  const Bytes ctx = key_wrap_context(7, 1, 100, -2, ephemeral, wrap_key);
  // 15 bytes of prefix + 8 + 4 + 8 + 8 + 32 + 32 = 107. With a 16-byte ephemeral, as below, the
  // total drops by 16 to 91.
  EXPECT_EQ(ctx.size(), 107u);
  EXPECT_EQ(ctx, unhex(want));
  // The ephemeral part is whatever was received.
  EXPECT_EQ(key_wrap_context(7, 1, 100, -2, Bytes(16, 0x11), wrap_key).size(), 91u);
}

// Signs a wrapped key again over its (possibly changed) fields, as a forger
// holding the wrapper's device would.
void resign(wire::WrappedKey& w, const CryptoDevice& wrapper,
            const X25519PublicKey& recipient_wrap) {
  // The ids and the ephemeral come from the record, so a changed field is signed as it now stands.
  // The recipient's wrap key is not carried in the record and has to be passed in.
  Bytes data =
      key_wrap_context(w.channel, w.epoch, w.recipient, w.wrapper, w.ephemeral, recipient_wrap);
  // Nonce before ciphertext, the order the verifier rebuilds. In any other order the signature
  // would not match, and cases meant to reach decryption would stop at "bad signature".
  data.insert(data.end(), w.nonce.begin(), w.nonce.end());
  data.insert(data.end(), w.ciphertext.begin(), w.ciphertext.end());
  w.signature = wrapper.sign(data);
}

// A wrapped key built step by step from the construction (X25519, HKDF-SHA-256
// without salt over the context, XChaCha20-Poly1305 with the context as
// associated data) around any plaintext.
wire::WrappedKey forge(const CryptoDevice& wrapper, const X25519PublicKey& recipient_wrap,
                       ByteView plaintext) {
  const X25519KeyPair eph = x25519_generate();
  const X25519Secret shared = x25519_shared_secret(eph.secret, recipient_wrap).value();
  // The ids are fixed to channel 7, epoch 1, from Alice to Bob, so the result only fits tests that
  // unwrap under those values.
  const Bytes ctx = key_wrap_context(7, 1, kBob, kAlice, eph.public_key, recipient_wrap);
  // The context serves as the HKDF info here and as associated data in the encryption below, so
  // both the derived key and the authentication tag depend on every id and on both public keys.
  const SecretArray<32> key = hkdf_sha256<32>({}, shared.span(), ctx);
  std::array<std::uint8_t, 24> nonce{};
  random_fill(nonce);
  // The signature starts empty because it covers the other fields; resign fills it in once they
  // are all set.
  wire::WrappedKey w{7,
                     1,
                     kBob,
                     kAlice,
                     Bytes(eph.public_key.begin(), eph.public_key.end()),
                     Bytes(nonce.begin(), nonce.end()),
                     aead_encrypt(key, nonce, plaintext, ctx),
                     ""};
  resign(w, wrapper, recipient_wrap);
  return w;
}

TEST(KeyWrap, WrapAndUnwrapBetweenDevices) {
  CryptoDevice alice;
  CryptoDevice bob;
  const ChannelKey key = alice.create_channel_key(7, 1);
  const std::string alice_ed = alice.public_identity().ed25519;

  // Only Bob's public identity goes in, so wrapping needs nothing secret from the recipient.
  const auto w = wrap_channel_key(alice, kAlice, 7, 1, kBob, bob.public_identity());
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(w->channel, 7);
  EXPECT_EQ(w->epoch, 1);
  EXPECT_EQ(w->recipient, kBob);
  EXPECT_EQ(w->wrapper, kAlice);
  EXPECT_EQ(w->ephemeral.size(), 32u);
  EXPECT_EQ(w->nonce.size(), 24u);
  EXPECT_EQ(w->ciphertext.size(), kWrappedKeyCiphertextBytes);
  // 32 bytes of channel key plus the 16-byte Poly1305 tag.
  EXPECT_EQ(kWrappedKeyCiphertextBytes, 48u);
  // Signed: context (naming Bob's wrap key) | nonce | ciphertext.
  Bytes data = key_wrap_context(7, 1, kBob, kAlice, w->ephemeral, bob.wrap_public_key());
  data.insert(data.end(), w->nonce.begin(), w->nonce.end());
  data.insert(data.end(), w->ciphertext.begin(), w->ciphertext.end());
  EXPECT_TRUE(verify_signature(alice_ed, data, w->signature).ok());

  for (int i = 0; i < 2; ++i) {  // unwrapping twice leaves the same key
    // The second pass finds a key already stored for channel 7 epoch 1 and must still succeed; the
    // count after the loop shows that no second entry was added.
    ASSERT_TRUE(unwrap_channel_key(bob, kBob, *w, alice_ed).ok());
    ASSERT_NE(bob.channel_key(7, 1), nullptr);
    EXPECT_EQ(test::to_vec(bob.channel_key(7, 1)->span()), test::to_vec(key.span()));
  }
  EXPECT_EQ(bob.channel_keys().size(), 1u);

  // The construction, rebuilt by hand, unwraps too.
  const Bytes other_key(32, 0x5c);
  // Bob already holds Alice's key for this channel and epoch. A validly signed record with a
  // different key replaces it, which the next check confirms.
  ASSERT_TRUE(
      unwrap_channel_key(bob, kBob, forge(alice, bob.wrap_public_key(), other_key), alice_ed).ok());
  EXPECT_EQ(test::to_vec(bob.channel_key(7, 1)->span()), other_key);
}

// An identity of `owner` whose wrap key text is `wrap_key`, correctly signed.
wire::PublicIdentity with_wrap_key(const CryptoDevice& owner, const std::string& wrap_key) {
  wire::PublicIdentity id = owner.public_identity();
  id.wrap_key = wrap_key;
  // The signature covers the base64 text, not the decoded bytes. It therefore holds even for text
  // that does not decode, and the wrap faults that use this helper come from the key itself, not
  // from the signature.
  id.wrap_sig = owner.sign(test::bytes_of(wrap_key));
  return id;
}

TEST(KeyWrap, WrapFaults) {
  CryptoDevice alice;
  alice.create_channel_key(7, 1);
  const CryptoDevice bob;
  wire::PublicIdentity bad_sig = bob.public_identity();
  bad_sig.wrap_sig = test::flip_signature_bit(bad_sig.wrap_sig);
  // The bad signature paired with epoch 9, for which Alice has no key, has two faults at once.
  // Expecting "bad signature" there shows that the recipient's identity is checked before the
  // channel key is looked up.
  const struct {
    const char* name;
    wire::PublicIdentity recipient;
    std::int32_t epoch;
    std::string want;
  } cases[] = {
      {"bad wrap_sig", bad_sig, 1, "bad signature"},
      {"bad wrap_sig, no channel key", bad_sig, 9, "bad signature"},
      {"no channel key", bob.public_identity(), 9, "no key for channel 7 epoch 9"},
      {"wrap key of 31 bytes", with_wrap_key(bob, base64_encode(Bytes(31, 9))), 1,
       "bad key: wrap key"},
      {"wrap key not base64", with_wrap_key(bob, "%%%"), 1, "bad key: wrap key"},
      {"all-zero wrap key", with_wrap_key(bob, base64_encode(Bytes(32, 0))), 1,
       "bad key: non-contributory wrap key"},
      // A point of order 8 gives an all-zero shared secret as well.
      {"low-order wrap key",
       with_wrap_key(bob, base64_encode(unhex(
                              "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"))),
       1, "bad key: non-contributory wrap key"},
  };
  for (const auto& c : cases) {
    // Alice holds a key for epoch 1 only, so the epoch column alone decides whether the lookup can
    // succeed.
    EXPECT_EQ(error_text(wrap_channel_key(alice, kAlice, 7, c.epoch, kBob, c.recipient)), c.want)
        << c.name;
  }
}

TEST(KeyWrap, WrapForMembers) {
  CryptoDevice alice;
  alice.create_channel_key(7, 1);
  const CryptoDevice bob;
  const CryptoDevice carol;
  wire::PublicIdentity bad = bob.public_identity();
  bad.wrap_sig = test::flip_signature_bit(bad.wrap_sig);

  // Contains the caller, Bob twice, and a third member whose last field differs, so that leaving
  // any of them out would change the size checked below.
  const wire::Member members[] = {{kAlice, alice.public_identity(), 0},
                                  {kBob, bob.public_identity(), 0},
                                  {3, carol.public_identity(), 1},
                                  {kBob, bob.public_identity(), 0}};
  const auto all = wrap_key_for_members(alice, kAlice, 7, 1, members);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 4u);  // not filtered, not deduplicated, the own user included
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ((*all)[i].recipient, members[i].user);

  // The bad entry sits between two good ones. The call fails as a whole and does not return the
  // members that could be wrapped.
  const wire::Member with_bad[] = {members[0], {kBob, bad, 0}, members[2]};
  EXPECT_EQ(error_text(wrap_key_for_members(alice, kAlice, 7, 1, with_bad)), "bad signature");
}

TEST(KeyWrap, UnwrapTamperTable) {
  CryptoDevice alice;
  alice.create_channel_key(7, 1);
  CryptoDevice bob;
  // Bob makes his own key for the same channel and epoch as the one being unwrapped, so a failing
  // call that stored its key anyway would show up as a changed value.
  const ChannelKey held = bob.create_channel_key(7, 1);  // must survive every failure
  const X25519PublicKey bob_wrap = bob.wrap_public_key();
  const std::string alice_ed = alice.public_identity().ed25519;
  const wire::WrappedKey good =
      wrap_channel_key(alice, kAlice, 7, 1, kBob, bob.public_identity()).value();
  const CryptoDevice earlier_bob;  // Bob's device before a reset of keys
  // Properly signed by Alice, but the signed context names the earlier device's wrap key. Bob
  // rebuilds the context with his current one, so the signature does not match.
  const auto for_earlier =
      wrap_channel_key(alice, kAlice, 7, 1, kBob, earlier_bob.public_identity()).value();

  using Mutate =
      std::function<void(wire::WrappedKey&, std::int64_t & own, std::string & wrapper_ed)>;
  // Changes a record and signs it again, so that the case gets beyond the signature check: a
  // 16-byte ephemeral, for example, then fails as "bad key: ephemeral".
  auto resigned = [&](std::function<void(wire::WrappedKey&)> change) -> Mutate {
    // The change is captured by value because the parameter is gone once the outer lambda returns.
    // The other captures refer to locals of the test, which outlive the table.
    return [&, change](auto& w, auto&, auto&) {
      change(w);
      resign(w, alice, bob_wrap);
    };
  };
  const struct {
    const char* name;
    // May change the record, the id Bob claims as his own and the key text expected of the
    // wrapper, which are all the inputs of the call apart from Bob's device.
    Mutate mutate;
    std::string want;
  } cases[] = {
      {"someone else's", [](auto&, auto& own, auto&) { own = 3; },
       "bad key: wrapped key is for someone else"},
      {"someone else's, unsigned",
       [](auto& w, auto& own, auto&) {
         // Two faults at once: the recipient mismatch is reported although the signature is empty,
         // so that comparison comes before verification.
         own = 3;
         w.signature = "";
       },
       "bad key: wrapped key is for someone else"},
      {"nonce bit", [](auto& w, auto&, auto&) { test::flip_bit(w.nonce, 1); }, "bad signature"},
      {"ciphertext bit", [](auto& w, auto&, auto&) { test::flip_bit(w.ciphertext, 47); },
       "bad signature"},
      {"ephemeral bit", [](auto& w, auto&, auto&) { test::flip_bit(w.ephemeral, 0, 6); },
       "bad signature"},
      {"signature bit",
       [](auto& w, auto&, auto&) { w.signature = test::flip_signature_bit(w.signature); },
       "bad signature"},
      {"other channel", [](auto& w, auto&, auto&) { w.channel = -7; }, "bad signature"},
      {"other epoch", [](auto& w, auto&, auto&) { w.epoch = 2; }, "bad signature"},
      {"other wrapper", [](auto& w, auto&, auto&) { w.wrapper = 3; }, "bad signature"},
      {"other recipient, claimed by them",
       [](auto& w, auto& own, auto&) {
         // Changing both ids gets past the recipient comparison. The signature still catches it,
         // because the recipient is part of the signed context.
         w.recipient = 3;
         own = 3;
       },
       "bad signature"},
      {"wrong wrapper identity",
       [](auto&, auto&, auto& k) { k = CryptoDevice().public_identity().ed25519; },
       "bad signature"},
      {"wrapper key not a key", [](auto&, auto&, auto& k) { k = "AAAA"; },
       "bad key: Ed25519 key: 3 bytes, expected 32"},
      {"wrapped for an earlier wrap key", [&](auto& w, auto&, auto&) { w = for_earlier; },
       "bad signature"},
      {"ephemeral of 16 bytes", resigned([](auto& w) { w.ephemeral.resize(16); }),
       "bad key: ephemeral"},
      {"nonce of 12 bytes", resigned([](auto& w) { w.nonce.resize(12); }), "decryption failed"},
      {"resigned ciphertext bit", resigned([](auto& w) { test::flip_bit(w.ciphertext, 5); }),
       "decryption failed"},
      {"empty ciphertext", resigned([](auto& w) { w.ciphertext.clear(); }), "decryption failed"},
      {"all-zero ephemeral", resigned([](auto& w) { w.ephemeral.assign(32, 0); }),
       "decryption failed"},
      {"plaintext of 31 bytes",
       [&](auto& w, auto&, auto&) { w = forge(alice, bob_wrap, Bytes(31, 1)); },
       "decryption failed"},
      {"plaintext of 33 bytes",
       [&](auto& w, auto&, auto&) { w = forge(alice, bob_wrap, Bytes(33, 1)); },
       "decryption failed"},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh copies, so no change carries over into the next one.
    wire::WrappedKey w = good;
    std::int64_t own = kBob;
    std::string wrapper_ed = alice_ed;
    c.mutate(w, own, wrapper_ed);
    EXPECT_EQ(error_text(unwrap_channel_key(bob, own, w, wrapper_ed)), c.want) << c.name;
    EXPECT_EQ(test::to_vec(bob.channel_key(7, 1)->span()), test::to_vec(held.span())) << c.name;
    // The count catches what the comparison above cannot: a key stored under another epoch or
    // channel, as the cases with epoch 2 or channel -7 might leave behind.
    EXPECT_EQ(bob.channel_keys().size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace vel::crypto
