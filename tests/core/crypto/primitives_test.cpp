// The primitives against their published test vectors, and the expanded-key
// Ed25519 signer against libsodium's seed signer.
#include "core/crypto/primitives.hpp"

#include <sodium.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "core/crypto/random.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::bytes_of;
using test::fixed;
using test::to_vec;
using test::unhex;

// The call takes salt before ikm, while the table lists ikm before salt. All these fields are hex
// strings, so a swapped pair would still compile and show up only as a wrong output.
TEST(Hkdf, Rfc5869Sha256Cases) {
  struct Case {
    const char* name;
    std::string ikm, salt, info, okm;
  };
  // Both ends are included and each byte gives two digits, so range(0xf0, 0xf9) yields f0f1 up to
  // f9, ten bytes in twenty digits. The bounds must stay within 0 to 255, since i >> 4 indexes the
  // sixteen digits of d.
  auto range = [](int from, int to) {
    std::string s;
    static const char* d = "0123456789abcdef";
    for (int i = from; i <= to; ++i) {
      s += d[i >> 4];
      s += d[i & 15];
    }
    return s;
  };
  // Twenty-two times 0b is 44 hex digits, the 22-byte input key that cases 1 and 3 share.
  std::string b22;
  for (int i = 0; i < 22; ++i)
    b22 += "0b";
  const Case cases[] = {
      {"case 1", b22, range(0x00, 0x0c), range(0xf0, 0xf9),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"case 2", range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
       "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"case 3 (no salt, no info)", b22, "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    const auto want = unhex(c.okm);
    // The requested length is the size of the output buffer, so the buffer is sized from the
    // expected bytes. Case 1 asks for 42 bytes, which is one full 32-byte hash block and 10 bytes
    // of the second.
    std::vector<std::uint8_t> out(want.size());
    hkdf_sha256(out, unhex(c.salt), unhex(c.ikm), unhex(c.info));
    EXPECT_EQ(out, want) << c.name;
  }
  // The fixed-size form gives the same bytes as the prefix of the long form.
  const auto okm = hkdf_sha256<32>(unhex(range(0x00, 0x0c)), unhex(b22), unhex(range(0xf0, 0xf9)));
  // HKDF does not mix the requested length into its blocks, so the 32-byte output must equal the
  // first 32 of the 42 bytes of case 1, which has the same salt, key and info.
  const auto full = unhex(cases[0].okm);
  EXPECT_EQ(to_vec(okm.span()), std::vector(full.begin(), full.begin() + 32));
}

// Output lengths around the block boundaries, with and without salt, against
// OpenSSL's own HKDF.
TEST(Hkdf, MatchesAnIndependentHkdfAtEveryBlockBoundary) {
  // A null library context selects OpenSSL's default one. The fetched algorithm serves the
  // contexts made in both loops and is released after them.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  ASSERT_NE(kdf, nullptr);
  const auto ikm = test::pseudo_random(48, 7);
  const auto info = to_vec(bytes_of("OLM_KEYS"));
  // No salt, one shorter than the 64-byte HMAC block and one longer. The salt is the HMAC key of
  // the extract step, so the 100-byte one is hashed down first.
  for (const std::size_t salt_len : {0, 32, 100}) {
    const auto salt = test::pseudo_random(salt_len, 9);
    // A hash block is 32 bytes, so 31, 32 and 33 straddle the first boundary and 80 ends inside
    // the third block. 255 * 32 = 8160 is the longest output HKDF allows, because its block
    // counter is a single byte that starts at 1.
    for (const std::size_t n : {1, 31, 32, 33, 64, 80, 255 * 32}) {
      EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
      ASSERT_NE(ctx, nullptr);
      char digest[] = "SHA256";
      // For SHA-256, a missing salt means 32 zero bytes. OpenSSL is given those bytes explicitly
      // while hkdf_sha256 gets the empty vector, so the rows with salt_len 0 check that the two
      // agree.
      std::vector<std::uint8_t> zero_salt(32, 0);
      std::vector<std::uint8_t> s = salt.empty() ? zero_salt : salt;
      // The OSSL_PARAM constructors take non-const pointers and store them without copying the
      // data, so key and info go in through writable locals that must live until EVP_KDF_derive
      // has returned.
      std::vector<std::uint8_t> k = ikm;
      std::vector<std::uint8_t> i = info;
      const OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, s.data(), s.size()),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, k.data(), k.size()),
          OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, i.data(), i.size()),
          OSSL_PARAM_construct_end()};
      std::vector<std::uint8_t> want(n);
      ASSERT_EQ(EVP_KDF_derive(ctx, want.data(), want.size(), params), 1);
      EVP_KDF_CTX_free(ctx);

      std::vector<std::uint8_t> out(n);
      hkdf_sha256(out, salt, ikm, info);
      EXPECT_EQ(out, want) << salt_len << "/" << n;
    }
  }
  EVP_KDF_free(kdf);
  // 8161 bytes would need a 256th block, which the one-byte counter cannot number, so the call has
  // to throw instead of giving short or repeating output.
  std::vector<std::uint8_t> too_long(255 * 32 + 1);
  EXPECT_THROW(hkdf_sha256(too_long, {}, ikm, info), InternalCryptoFailure);
}

TEST(X25519, Rfc7748Vectors) {
  struct Case {
    const char *scalar, *u, *out;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  // The scalars are stored unclamped, so a match also shows that clamping happens inside: in the
  // first one the low byte a5 becomes a0 and the top byte c4 becomes 44. The second u has its
  // highest bit set (last byte 93), which X25519 has to ignore.
  for (const Case& c : cases) {
    const auto scalar = unhex(c.scalar);
    const auto u = unhex(c.u);
    const auto shared = x25519_shared_secret(fixed<32>(scalar), fixed<32>(u));
    ASSERT_TRUE(shared.has_value()) << c.scalar;
    EXPECT_EQ(to_vec(shared->span()), unhex(c.out));
  }

  // Section 6.1: both key pairs and the agreed secret.
  const auto alice = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  // Alice goes through the key pair form and Bob through the bare public key function, so both
  // ways of deriving a public key are held against the RFC.
  const auto alice_kp = x25519_keypair_from_secret(X25519Secret(fixed<32>(alice)));
  const auto bob_pub = x25519_public_key(fixed<32>(bob));
  EXPECT_EQ(to_vec(alice_kp.public_key),
            unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(to_vec(bob_pub),
            unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  // Each side combines its own secret with the other's public key. The order of the two
  // multiplications does not matter, so k1 and k2 must be the same 32 bytes.
  const auto k1 = x25519_shared_secret(alice_kp.secret, bob_pub);
  const auto k2 = x25519_shared_secret(fixed<32>(bob), alice_kp.public_key);
  ASSERT_TRUE(k1 && k2);
  const auto want = unhex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(to_vec(k1->span()), want);
  EXPECT_EQ(to_vec(k2->span()), want);
}

// A clamped scalar is a multiple of 8, so a peer point whose order divides 8 leads to the all-zero
// result whatever the secret is. Accepting one would let the peer fix the shared secret, hence the
// empty optional.
TEST(X25519, RefusesNonContributoryPeerKeys) {
  const auto secret = random_secret<32>();
  const char* low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  for (const char* hex : low_order) {
    const auto pub = unhex(hex);
    EXPECT_FALSE(x25519_shared_secret(secret, fixed<32>(pub)).has_value()) << hex;
  }
  // The same secret works with an ordinary peer key, so the refusals above are due to the peer
  // values and not to the secret.
  const auto peer = x25519_generate();
  EXPECT_TRUE(x25519_shared_secret(secret, peer.public_key).has_value());
}

// The fields other than name are hex: 32 bytes for seed and public key, 64 for the signature, and
// a message that may be empty.
struct Ed25519Vector {
  const char *name, *seed, *pub, *msg, *sig;
};

// The last message is the SHA-512 digest of "abc", the same 64 bytes that the Hashes test below
// expects for that text.
const Ed25519Vector kRfc8032[] = {
    {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
     "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
     "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
     "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
     "a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c6"
     "6431e0303dca179c138ac17ad9bef1177331a704"},
};

// Ed25519 signing is deterministic, so signatures can be compared byte for byte and not merely
// verified. Each vector runs through the seed key pair, the raw expanded key and the prepared
// Ed25519ExpandedKey, and the three must agree.
TEST(Ed25519, Rfc8032VectorsFromSeedAndFromExpandedKey) {
  for (const auto& v : kRfc8032) {
    const auto seed = unhex(v.seed);
    const auto msg = unhex(v.msg);
    const auto want_sig = unhex(v.sig);
    const auto kp = ed25519_keypair_from_seed(fixed<32>(seed));
    EXPECT_EQ(to_vec(kp.public_key()), unhex(v.pub)) << v.name;
    EXPECT_EQ(to_vec(kp.seed()), seed) << v.name;
    EXPECT_EQ(to_vec(ed25519_sign(kp, msg)), want_sig) << v.name;
    EXPECT_TRUE(ed25519_verify(kp.public_key(), msg, fixed<64>(want_sig))) << v.name;
    EXPECT_TRUE(ed25519_public_key_is_valid(kp.public_key())) << v.name;

    // The expanded key is the SHA-512 digest of the seed with its first half clamped: 32 bytes of
    // scalar, then 32 bytes that are hashed into the signing nonce. The seed cannot be computed
    // back from it.
    const auto expanded = ed25519_expand_seed(fixed<32>(seed));
    const auto pub = ed25519_public_key_from_expanded(expanded);
    ASSERT_TRUE(pub.has_value()) << v.name;
    EXPECT_EQ(to_vec(*pub), unhex(v.pub)) << v.name;
    EXPECT_EQ(to_vec(ed25519_sign_expanded(expanded, msg)), want_sig) << v.name;
    // from_expanded gets no public key from the caller and works it out from the scalar, so the
    // two cannot disagree when the key signs.
    const auto key = Ed25519ExpandedKey::from_expanded(expanded);
    ASSERT_TRUE(key.has_value()) << v.name;
    EXPECT_EQ(to_vec(key->public_key()), unhex(v.pub)) << v.name;
    EXPECT_EQ(to_vec(ed25519_sign(*key, msg)), want_sig) << v.name;
  }
}

TEST(Ed25519, ExpandedKeySignaturesEqualSeedSignatures) {
  for (int i = 0; i < 32; ++i) {
    const auto seed = random_secret<32>();
    const auto kp = ed25519_keypair_from_seed(seed);
    const auto expanded = ed25519_expand_seed(seed);
    // Message lengths run from 0 to 31 * 37 = 1147 bytes, so the empty message and messages longer
    // than SHA-512's 128-byte block both occur.
    const auto msg = random_bytes(static_cast<std::size_t>(i) * 37);
    // The left side is an optional. An empty one compares unequal to a plain key, so this line
    // also fails if the expanded key is refused.
    EXPECT_EQ(ed25519_public_key_from_expanded(expanded), kp.public_key());
    const auto sig = ed25519_sign_expanded(expanded, msg);
    EXPECT_EQ(sig, ed25519_sign(kp, msg));
    EXPECT_TRUE(ed25519_verify(kp.public_key(), msg, sig));
    // The prepared key, and a copy of it, sign the same bytes.
    const auto key = Ed25519ExpandedKey::from_expanded(expanded);
    ASSERT_TRUE(key.has_value());
    const Ed25519ExpandedKey copy = *key;
    EXPECT_EQ(key->public_key(), kp.public_key());
    EXPECT_EQ(ed25519_sign(*key, msg), sig);
    EXPECT_EQ(ed25519_sign(copy, msg), sig);
  }
}

TEST(Ed25519, ExpandedKeyPublicKeyComesFromTheScalar) {
  // The scalar of an expanded key reduced mod L gives the same public key and
  // signatures: only the scalar's value counts, not its stored bytes.
  const auto seed = random_secret<32>();
  auto expanded = ed25519_expand_seed(seed);
  const auto want = ed25519_public_key_from_expanded(expanded);

  // Add the group order L to the scalar: same value mod L, other bytes.
  const auto order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // The clone leaves expanded untouched for the comparisons below. Only bytes 0 to 31 are changed:
  // bytes 32 to 63 feed the signing nonce, so touching them would change the signature even though
  // the public key stayed the same.
  SecretArray<64> shifted = expanded.clone();
  unsigned carry = 0;
  // The scalar is little-endian, so the carry moves towards higher indexes. With a low scalar byte
  // of f8, f8 + ed = 1e5: e5 is stored and 1 is carried into the next byte.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned s = shifted[i] + order[i] + carry;
    shifted[i] = static_cast<std::uint8_t>(s);
    carry = s >> 8;
  }
  ASSERT_EQ(carry, 0U);  // a clamped scalar is below 2^255, L + it below 2^256
  EXPECT_EQ(ed25519_public_key_from_expanded(shifted), want);
  const auto msg = bytes_of("same key, other bytes");
  // The nonce depends on the untouched second half and the message, and the last step of signing
  // is done mod L, so the added L drops out of the signature.
  EXPECT_EQ(ed25519_sign_expanded(shifted, msg), ed25519_sign_expanded(expanded, msg));
  const auto shifted_key = Ed25519ExpandedKey::from_expanded(shifted);
  ASSERT_TRUE(shifted_key.has_value());
  EXPECT_EQ(shifted_key->public_key(), want);
  EXPECT_EQ(ed25519_sign(*shifted_key, msg), ed25519_sign_expanded(expanded, msg));

  // A scalar of zero cannot sign.
  SecretArray<64> zero;
  // Zero times the base point is the identity, which is no usable public key. Both functions
  // report this with an empty optional, so callers have to check before they sign.
  EXPECT_FALSE(ed25519_public_key_from_expanded(zero).has_value());
  EXPECT_FALSE(Ed25519ExpandedKey::from_expanded(zero).has_value());
}

TEST(Ed25519, PublicKeyCheckRemembersOnlyUsableKeys) {
  // A usable key plus a point of order 8: on the curve, canonical, not of
  // small order, yet outside the main subgroup, so only the subgroup test
  // refuses it.
  const auto usable = ed25519_generate().public_key();
  const auto order_8 = unhex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
  Ed25519PublicKey mixed{};
  // libsodium's addition returns 0 on success and refuses inputs that are not on the curve. The
  // assertion after it confirms, without the function under test, that the sum really is a point
  // the check must refuse.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), usable.data(), order_8.data()), 0);
  ASSERT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    bool usable;
  };
  const Case cases[] = {
      {"usable", to_vec(usable), true},
      {"mixed order", to_vec(mixed), false},
      {"identity", unhex("0100000000000000000000000000000000000000000000000000000000000000"),
       false},
      {"order 8", order_8, false},
      {"not on the curve",
       unhex("0200000000000000000000000000000000000000000000000000000000000000"), false},
  };
  // Asked again and again, in turns: the answer never changes, and a refused
  // key never passes on a later call.
  for (int round = 0; round < 3; ++round) {
    // From the second round on, the usable key is asked right after a refused one, so an answer
    // stored for one key and given for another would show here.
    for (const Case& c : cases)
      EXPECT_EQ(ed25519_public_key_is_valid(fixed<32>(c.key)), c.usable) << c.name << " " << round;
  }
}

TEST(Ed25519, VerificationRejectsAlteredInputs) {
  const auto kp = ed25519_generate();
  const auto msg = bytes_of("signed text");
  const auto sig = ed25519_sign(kp, msg);
  ASSERT_TRUE(ed25519_verify(kp.public_key(), msg, sig));

  auto bad_sig = sig;
  // Byte 10 lies in the first 32 bytes of the signature, the encoded nonce point. One flipped bit
  // there is enough for a refusal.
  bad_sig[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(kp.public_key(), msg, bad_sig));
  // The change is made in a copy, because the unaltered msg is needed again for the check under
  // another key.
  auto bad_msg = to_vec(msg);
  bad_msg[0] ^= 1;
  EXPECT_FALSE(ed25519_verify(kp.public_key(), bad_msg, sig));
  const auto other = ed25519_generate();
  EXPECT_FALSE(ed25519_verify(other.public_key(), msg, sig));

  // Not points of the main subgroup: the identity, and a y with no x.
  const auto identity = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  const auto not_on_curve =
      unhex("0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(ed25519_public_key_is_valid(fixed<32>(identity)));
  EXPECT_FALSE(ed25519_public_key_is_valid(fixed<32>(not_on_curve)));
}

TEST(XChaCha20Poly1305, DraftVectorA31AndRejections) {
  const auto key = unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = unhex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const auto ad = unhex("50515253c0c1c2c3c4c5c6c7");
  const auto pt = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.");
  // The last 16 bytes are the Poly1305 tag, appended to 114 bytes of ciphertext, so the output is
  // 130 bytes for 114 bytes of text.
  const auto want = unhex(
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f"
      "4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f"
      "76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
      "c0875924c1c7987947deafd8780acf49");
  EXPECT_EQ(aead_encrypt(fixed<32>(key), fixed<24>(nonce), pt, ad), want);
  const auto opened = aead_decrypt(fixed<32>(key), fixed<24>(nonce), want, ad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, to_vec(pt));

  // Each altered input differs from a valid one by a single bit, so the refusals show that
  // associated data, key and tag all take part in the authentication.
  auto bad_ad = ad;
  bad_ad[0] ^= 1;
  auto bad_key = key;
  bad_key[31] ^= 0x80;
  auto bad_ct = want;
  bad_ct.back() ^= 1;
  EXPECT_FALSE(aead_decrypt(fixed<32>(key), fixed<24>(nonce), want, bad_ad));
  EXPECT_FALSE(aead_decrypt(fixed<32>(bad_key), fixed<24>(nonce), want, ad));
  EXPECT_FALSE(aead_decrypt(fixed<32>(key), fixed<24>(nonce), bad_ct, ad));
  // Fifteen bytes cannot hold even the tag. The length has to be checked before the tag is split
  // off, since 15 - 16 would wrap around in an unsigned size.
  EXPECT_FALSE(aead_decrypt(fixed<32>(key), fixed<24>(nonce), std::span(want).first(15), ad));

  // An empty plaintext is just the tag, and opens to nothing.
  const auto tag_only = aead_encrypt(fixed<32>(key), fixed<24>(nonce), {}, {});
  ASSERT_EQ(tag_only.size(), 16U);
  const auto empty = aead_decrypt(fixed<32>(key), fixed<24>(nonce), tag_only, {});
  // An empty result and a refused one are different outcomes: the optional holds a value here, and
  // that value has no bytes. Callers must test the optional, not the size.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // In place: the vector, then lengths around the cipher's 64-byte blocks.
  Bytes buffer = to_vec(pt);
  // The in-place form expects the plaintext followed by 16 spare bytes, which it overwrites with
  // the tag. It takes the plaintext length as the buffer size minus 16, here 130 - 16 = 114.
  buffer.resize(buffer.size() + 16);
  aead_encrypt_in_place(fixed<32>(key), fixed<24>(nonce), buffer, ad);
  EXPECT_EQ(buffer, want);
  for (const std::size_t n : {0, 1, 63, 64, 65, 1000}) {
    // n is both the length and the seed. m is kept unchanged as input for the two-buffer call,
    // because in_place no longer holds the plaintext after encryption.
    const Bytes m = test::pseudo_random(n, n);
    Bytes in_place = m;
    in_place.resize(n + 16);
    aead_encrypt_in_place(fixed<32>(key), fixed<24>(nonce), in_place, ad);
    EXPECT_EQ(in_place, aead_encrypt(fixed<32>(key), fixed<24>(nonce), m, ad)) << n;
  }
  // One byte less than the tag needs, so the call throws. The n = 0 round above shows that 16
  // bytes are just enough.
  Bytes no_room(15);
  EXPECT_THROW(aead_encrypt_in_place(fixed<32>(key), fixed<24>(nonce), no_room, ad),
               InternalCryptoFailure);
}

TEST(Hashes, KnownDigestsAndIncrementalForm) {
  EXPECT_EQ(to_vec(sha256(bytes_of("abc"))),
            unhex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(to_vec(sha256(bytes_of(""))),
            unhex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  // This message has 56 bytes. With the padding byte and the 8-byte length it no longer fits one
  // 64-byte block, so the padding spills into a second.
  EXPECT_EQ(to_vec(sha256(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            unhex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  EXPECT_EQ(to_vec(sha512(bytes_of("abc"))),
            unhex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274f"
                  "c1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
  // The list form hashes its parts as one message with no separators, and an empty part adds
  // nothing. Parts "a", "bc" and "ab", "c" therefore give the same digest, so a caller that must
  // tell them apart has to encode the boundaries itself.
  EXPECT_EQ(sha256({bytes_of("a"), bytes_of(""), bytes_of("bc")}), sha256(bytes_of("abc")));
  EXPECT_EQ(sha512({bytes_of("ab"), bytes_of("c")}), sha512(bytes_of("abc")));
  Sha256 inc;
  EXPECT_EQ(inc.update(bytes_of("ab")).update(bytes_of("c")).finish(), sha256(bytes_of("abc")));
  // finish() resets: the object hashes a new message afterwards.
  EXPECT_EQ(inc.update(bytes_of("abc")).finish(), sha256(bytes_of("abc")));
}

TEST(HmacSha256, Rfc4231Cases) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key, data;
    const char* mac;
  };
  // Bytes 01 to 19 in hex, the 25-byte key of case 4.
  std::vector<std::uint8_t> key4(25);
  for (std::size_t i = 0; i < key4.size(); ++i)
    key4[i] = static_cast<std::uint8_t>(i + 1);
  const std::vector<std::uint8_t> long_key(131, 0xaa);  // longer than a block: hashed first
  // The string_view leaves out the literal's terminating zero, which would otherwise be hashed too
  // and change the MAC.
  const auto text = [](std::string_view s) {
    return to_vec(bytes_of(s));
  };
  const Case cases[] = {
      {"case 1", std::vector<std::uint8_t>(20, 0x0b), text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", text("Jefe"), text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", key4, std::vector<std::uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 6", long_key, text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", long_key,
       text("This is a test using a larger than block-size key and a larger than block-size "
            "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    const auto want = unhex(c.mac);
    EXPECT_EQ(to_vec(hmac_sha256(c.key, c.data).span()), want) << c.name;
    // A prepared key gives the same MAC on every use, and its last use too.
    HmacSha256Key key(c.key);
    EXPECT_EQ(to_vec(key.mac(c.data).span()), want) << c.name;
    EXPECT_EQ(to_vec(key.mac(c.data).span()), want) << c.name;
    EXPECT_EQ(to_vec(std::move(key).last_mac(c.data).span()), want) << c.name;
  }
}

// The keyed states against libsodium's independent HMAC around the block
// size, where key padding and key hashing change over, and with the data
// given in parts.
TEST(HmacSha256, PreparedKeysMatchAnIndependentHmac) {
  // The test calls libsodium directly below, and the library has to be initialised before its
  // other functions are used.
  ensure_sodium();
  // HMAC pads keys of up to 64 bytes with zeros and hashes longer ones to 32 bytes first, so 64
  // and 65 take different paths.
  for (const std::size_t key_len : {0, 1, 31, 32, 63, 64, 65, 128, 200}) {
    const auto key_bytes = test::pseudo_random(key_len, key_len + 1);
    // One const key serves seven data lengths with two MACs each. If mac() disturbed the prepared
    // state, results would go wrong from the second call on.
    const HmacSha256Key key(key_bytes);
    // The inner hash has already taken one 64-byte block of key, so 55 and 119 are the longest
    // lengths whose padding still fits the current block, and 56 is the first that spills over.
    for (const std::size_t data_len : {0, 1, 55, 56, 64, 119, 300}) {
      const auto data = test::pseudo_random(data_len, 1000 + data_len);
      // libsodium declares its pointers never null, even for no bytes.
      static const std::uint8_t kNothing = 0;
      crypto_auth_hmacsha256_state st;
      crypto_auth_hmacsha256_init(&st, key_bytes.empty() ? &kNothing : key_bytes.data(),
                                  key_bytes.size());
      crypto_auth_hmacsha256_update(&st, data.empty() ? &kNothing : data.data(), data.size());
      std::vector<std::uint8_t> want(32);
      crypto_auth_hmacsha256_final(&st, want.data());

      const ByteView all(data);
      // The cut is at a third: 300 bytes split into 100 and 200, 1 byte into 0 and 1. With the
      // empty part in the middle, the pieces must still give the MAC of the whole.
      const std::size_t cut = data_len / 3;
      EXPECT_EQ(to_vec(key.mac(all).span()), want) << key_len << "/" << data_len;
      EXPECT_EQ(to_vec(key.mac({all.first(cut), {}, all.subspan(cut)}).span()), want)
          << key_len << "/" << data_len;
      EXPECT_EQ(to_vec(hmac_sha256(key_bytes, data).span()), want) << key_len << "/" << data_len;
    }
  }
}

TEST(HmacSha256, SpentOrMovedKeyRefusesUse) {
  HmacSha256Key key(bytes_of("key"));
  // The move carries the prepared state over and leaves key without one. Using key must then
  // throw, because a MAC made from an emptied state would look valid and be wrong.
  HmacSha256Key moved = std::move(key);
  EXPECT_THROW((void)key.mac(bytes_of("x")),
               InternalCryptoFailure);  // NOLINT(bugprone-use-after-move)
  const auto first = moved.mac(bytes_of("x"));
  // last_mac gives the same bytes as mac() and differs in what it leaves behind: afterwards both
  // calls on moved have to throw.
  EXPECT_EQ(to_vec(std::move(moved).last_mac(bytes_of("x")).span()), to_vec(first.span()));
  EXPECT_THROW((void)moved.mac(bytes_of("x")),
               InternalCryptoFailure);  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW((void)std::move(moved).last_mac(bytes_of("x")), InternalCryptoFailure);
}

TEST(Aes256Cbc, Sp80038aF25WithPkcs7Padding) {
  const auto key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const auto iv = unhex("000102030405060708090a0b0c0d0e0f");
  const auto pt = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const auto ct = unhex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
  // The 64 plaintext bytes already end on a block boundary, yet PKCS#7 adds a block. Without it,
  // decryption could not tell whether the last bytes are data or padding.
  const auto out = aes256_cbc_encrypt(fixed<32>(key), fixed<16>(iv), pt);
  // The four vector blocks, then one whole block of padding (16 x 0x10).
  ASSERT_EQ(out.size(), 80U);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 64), ct);
  const auto back = aes256_cbc_decrypt(fixed<32>(key), fixed<16>(iv), out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, pt);

  // Padding sizes: 0..16 plaintext bytes always give whole blocks.
  for (std::size_t n = 0; n <= 17; ++n) {
    const auto m = random_bytes(n);
    const auto c = aes256_cbc_encrypt(fixed<32>(key), fixed<16>(iv), m);
    // Padding takes 1 to 16 bytes, so the size rounds up past n: 15 gives 16, while 16 and 17 both
    // give 32.
    EXPECT_EQ(c.size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(aes256_cbc_decrypt(fixed<32>(key), fixed<16>(iv), c), m) << n;
  }
  // Refused: empty, not whole blocks, bad padding (the vector's blocks carry none).
  EXPECT_FALSE(aes256_cbc_decrypt(fixed<32>(key), fixed<16>(iv), {}));
  EXPECT_FALSE(aes256_cbc_decrypt(fixed<32>(key), fixed<16>(iv), std::span(out).first(79)));
  // The last plaintext byte here is 10 in hex, which claims 16 bytes of padding, but the byte
  // before it is 37. A check of the last byte alone would accept this and return 48 bytes.
  EXPECT_FALSE(aes256_cbc_decrypt(fixed<32>(key), fixed<16>(iv), ct));
}

TEST(ConstantTimeEqual, ComparesContentAndSize) {
  EXPECT_TRUE(constant_time_equal(bytes_of(""), bytes_of("")));
  EXPECT_TRUE(constant_time_equal(bytes_of("abc"), bytes_of("abc")));
  // A difference in the last byte alone must be found, and a prefix must not equal the longer
  // text, so the sizes count as well as the bytes.
  EXPECT_FALSE(constant_time_equal(bytes_of("abc"), bytes_of("abd")));
  EXPECT_FALSE(constant_time_equal(bytes_of("abc"), bytes_of("ab")));
}

TEST(RandomSource, FillsAndFailsWithoutStoppingTheProcess) {
  EXPECT_TRUE(random_bytes(0).empty());
  const auto a = random_bytes(1000);  // above getrandom's 256-byte atomic size
  const auto b = random_bytes(1000);
  EXPECT_EQ(a.size(), 1000U);
  // Two honest draws are equal only if 8000 random bits repeat, so a failure here means the source
  // is giving fixed bytes.
  EXPECT_NE(a, b);

  // Returning false tells random_fill that the source failed. The setter hands back the source
  // that was in place, so that it can be restored.
  const auto previous = set_random_source_override_for_testing([](std::span<std::uint8_t> out) {
    for (auto& x : out)
      x = 0xAA;  // partly written, then the source fails
    return false;
  });
  // The buffer starts as ones, which neither the override nor a wipe would write, so zeros
  // afterwards show that random_fill cleared it.
  std::vector<std::uint8_t> buf(8, 1);
  try {
    random_fill(buf);
    ADD_FAILURE() << "random_fill did not throw";
  } catch (const RandomSourceFailure& e) {
    EXPECT_STREQ(e.what(), "OS random number generator failed");
  }
  EXPECT_EQ(buf, std::vector<std::uint8_t>(8, 0));  // no half-random bytes left behind
  // Key generation passes the failure on as an exception, so no key made from failed bytes reaches
  // the caller.
  EXPECT_THROW(x25519_generate(), RandomSourceFailure);
  // Without this, whatever draws random bytes afterwards would get the failing source.
  set_random_source_override_for_testing(previous);
  EXPECT_EQ(random_bytes(4).size(), 4U);
}

TEST(Secrets, MoveLeavesNothingBehindAndCloneCopies) {
  SecretArray<4> a(fixed<4>(std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Moving plain bytes merely copies them, so the source has to be cleared explicitly or the
  // secret would stay in two places.
  SecretArray<4> b = std::move(a);
  EXPECT_EQ(to_vec(a.span()),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(to_vec(b.span()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(to_vec(b.clone().span()), to_vec(b.span()));

  SecretBytes s(bytes_of("secret"));
  SecretBytes t = std::move(s);
  EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(to_vec(t.span()), to_vec(bytes_of("secret")));
  // The new value is shorter than the old one and filled with zeros. The assignment must replace
  // the length as well, with none of the six old bytes showing.
  t = SecretBytes(3);
  EXPECT_EQ(to_vec(t.span()), (std::vector<std::uint8_t>{0, 0, 0}));
}

}  // namespace
}  // namespace vel::crypto
