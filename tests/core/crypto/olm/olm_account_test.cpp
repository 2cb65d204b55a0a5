// Olm accounts: identity keys and signatures, one-time and fallback keys and
// their publication, the stored state.
#include "core/crypto/olm/olm_account.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/encoding.hpp"
#include "core/wire/codec.hpp"
#include "tests/core/crypto/olm/olm_test_util.hpp"

namespace vel::crypto {
namespace {

TEST(OlmAccount, IdentityKeysAndSignatures) {
  OlmAccount a = OlmAccount::create();
  // 32 bytes are 256 bits, which at six bits per character take 43 characters; padding would make
  // it 44.
  EXPECT_EQ(a.ed25519_key_base64().size(), 43u);
  EXPECT_EQ(a.curve25519_key_base64().size(), 43u);
  // The public key is computed again from the stored secret, so the two halves of the identity
  // must belong together.
  EXPECT_EQ(a.curve25519_key(), x25519_public_key(a.state().diffie_hellman_key.span()));
  EXPECT_NE(a.ed25519_key_base64(), OlmAccount::create().ed25519_key_base64());

  const std::string msg = "the bytes of a key text";
  const Ed25519Signature sig = a.sign(bytes_of(msg));
  EXPECT_TRUE(ed25519_verify(a.ed25519_key(), bytes_of(msg), sig));
  // One added character is enough to make the signature invalid.
  EXPECT_FALSE(ed25519_verify(a.ed25519_key(), bytes_of(msg + "."), sig));
  EXPECT_EQ(base64_decode(a.sign_base64(bytes_of(msg))),
            std::vector<std::uint8_t>(sig.begin(), sig.end()));

  // The same identity kept as an expanded secret signs alike.
  const auto& seed = std::get<OlmSigningNormal>(a.state().signing_key).seed;
  // Works on a copy of the state, in which only the form of the signing secret changes; the other
  // keys stay the same.
  OlmAccountState expanded_state = a.state();
  expanded_state.signing_key =
      OlmSigningExpanded{StoredKey<64, KeyForm::Bin>(ed25519_expand_seed(seed.span()).span())};
  auto expanded = OlmAccount::from_state(expanded_state);
  ASSERT_TRUE(expanded.ok());
  EXPECT_EQ(expanded->ed25519_key(), a.ed25519_key());
  // Ed25519 signatures are deterministic, so the same secret in either form must give equal bytes
  // and not merely a signature that verifies.
  EXPECT_EQ(expanded->sign(bytes_of(msg)), sig);

  // An expanded secret whose scalar is zero cannot be an identity.
  expanded_state.signing_key = OlmSigningExpanded{};
  auto zero = OlmAccount::from_state(expanded_state);
  ASSERT_FALSE(zero.ok());
  // The same kind of error as for stored bytes that cannot be read.
  EXPECT_EQ(zero.error().kind(), CoreErrorKind::Decode);
}

TEST(OlmAccount, OneTimeAndFallbackKeysArePublishedOnce) {
  OlmAccount a = OlmAccount::create();
  EXPECT_TRUE(a.unpublished_one_time_keys().empty());
  EXPECT_FALSE(a.unpublished_fallback_key().has_value());

  a.generate_one_time_keys(50);
  a.generate_fallback_key();
  auto first = a.unpublished_one_time_keys();
  ASSERT_EQ(first.size(), 50u);
  std::set<PublicKey32> seen;
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Ids start at 0 and the list is ordered by id, so position and id agree in a new account.
    EXPECT_EQ(first[i].key_id, i);
    EXPECT_FALSE(first[i].fallback);
    EXPECT_EQ(first[i].public_key,
              x25519_public_key(a.state().one_time_keys.private_keys.at(i).span()));
    // Collects the first batch so that the second can be checked against it below.
    seen.insert(first[i].public_key);
  }
  auto fb = a.unpublished_fallback_key();
  ASSERT_TRUE(fb.has_value());
  EXPECT_TRUE(fb->fallback);

  // Publishing empties both unpublished lists but drops no secret: the count of 100 at the end
  // includes this first batch.
  a.mark_keys_as_published();
  EXPECT_TRUE(a.unpublished_one_time_keys().empty());
  EXPECT_FALSE(a.unpublished_fallback_key().has_value());
  EXPECT_TRUE(a.state().fallback_keys.fallback_key->published);

  a.generate_one_time_keys(50);
  a.generate_fallback_key();
  auto second = a.unpublished_one_time_keys();
  ASSERT_EQ(second.size(), 50u);
  // The id counter runs on after publication, so the second batch covers 50 to 99 and no id is
  // used twice.
  EXPECT_EQ(second.front().key_id, 50u);
  // insert returns false in second for a key already in the set, so this finds repeats within the
  // new batch and against the old one.
  for (const auto& k : second)
    EXPECT_TRUE(seen.insert(k.public_key).second);
  EXPECT_NE(a.unpublished_fallback_key()->public_key, fb->public_key);
  // The previous fallback key is kept, with its publication.
  ASSERT_TRUE(a.state().fallback_keys.previous_fallback_key.has_value());
  EXPECT_EQ(a.state().fallback_keys.previous_fallback_key->key_id, fb->key_id);
  EXPECT_TRUE(a.state().fallback_keys.previous_fallback_key->published);
  EXPECT_EQ(a.one_time_key_count(), 100u);
}

TEST(OlmAccount, HoldsABoundedNumberOfOneTimeKeys) {
  OlmAccount a = OlmAccount::create();
  // Three more than the account holds: the ids 0, 1 and 2 fall out, and 3 becomes the lowest.
  a.generate_one_time_keys(kOlmMaxOneTimeKeys + 3);
  EXPECT_EQ(a.one_time_key_count(), kOlmMaxOneTimeKeys);
  // Public and private halves are dropped together, so both maps keep the same size.
  EXPECT_EQ(a.state().one_time_keys.public_keys.size(), kOlmMaxOneTimeKeys);
  EXPECT_EQ(a.state().one_time_keys.private_keys.begin()->first, 3u);  // the oldest went first
  EXPECT_EQ(a.unpublished_one_time_keys().size(), kOlmMaxOneTimeKeys);
  // The counter includes the dropped keys, so their ids are not given out again.
  EXPECT_EQ(a.state().one_time_keys.next_key_id, kOlmMaxOneTimeKeys + 3);
}

TEST(OlmAccount, StoredStateRestoresTheSameAccount) {
  OlmAccount a = OlmAccount::create();
  a.generate_one_time_keys(3);
  a.generate_fallback_key();
  auto bytes = wire::encode_as_arrays(a.state());
  ASSERT_TRUE(bytes.ok());
  auto state = wire::decode<OlmAccountState>(*bytes);
  ASSERT_TRUE(state.ok()) << state.error().text;
  auto b = OlmAccount::from_state(*state);
  ASSERT_TRUE(b.ok());
  // The three one-time keys were never marked as published in a, while b lists none as
  // unpublished; the two still compare equal, so equality does not depend on that list.
  EXPECT_EQ(*b, a);
  EXPECT_EQ(b->ed25519_key(), a.ed25519_key());
  EXPECT_EQ(b->curve25519_key(), a.curve25519_key());
  // Keys are published before a state is saved; a restored account holds
  // none unpublished except a fallback key whose flag says so.
  EXPECT_TRUE(b->unpublished_one_time_keys().empty());
  EXPECT_TRUE(b->unpublished_fallback_key().has_value());
}

// The id is taken as eight big-endian bytes in base64 without padding: 64 bits need 11 characters.
// For 1 the last character holds the bits 0001 and two zero bits, which is 4, thus "E". The third
// id has eight different bytes and so fixes their order.
TEST(OlmAccount, KeyIdText) {
  EXPECT_EQ(olm_key_id_base64(0), "AAAAAAAAAAA");
  EXPECT_EQ(olm_key_id_base64(1), "AAAAAAAAAAE");
  EXPECT_EQ(olm_key_id_base64(0x0102030405060708ULL), "AQIDBAUGBwg");
}

}  // namespace
}  // namespace vel::crypto
