// The PIN hash: golden values (stored hashes depend on them) and the salt
// reading rules.
#include "core/crypto/pin.hpp"

#include <gtest/gtest.h>

namespace vel::crypto {
namespace {

constexpr const char* kSalt = "00112233445566778899aabbccddeeff";
constexpr const char* kEmptySaltHash =
    "b86861ef05ee63ae242237a5fa7784f5e0d01cf3c18ee04e1d9b7f47f05a191b";

TEST(PinHash, GoldenValues) {
  // h = SHA-256(salt | PIN), then 200,000 times h = SHA-256(h | salt).
  const struct {
    const char *pin, *salt, *hash;
  } cases[] = {
      {"1234", kSalt, "0a786991060ec985e1c0ef496f3620af79db85628b38354b118871010e1dddcf"},
      {"", kSalt, "edf046df26277dbe34ce30ffba5f1132d6cab50953ce8792bd59f1869b033948"},
      {"1234", "", kEmptySaltHash},
      {"1234", "00", "b3f63889e10049af9a7fe1cf8809dc3bc31f2d26f6b26c023708c430f34668aa"},
      {"p\xc3\xa4ssw\xc3\xb6rd", "0a1b",
       "1b3251b6d41eb39d57d8176ec939a32188303b64b7ca6cf7a1c79bc33a5ac6b7"},
  };
  for (const auto& c : cases) {
    const std::string h = hash_pin(c.pin, c.salt);
    EXPECT_EQ(h, c.hash) << c.pin << " / " << c.salt;
  }
}

TEST(PinHash, SaltReadingRules) {
  // Salts that do not decode count as the empty salt.
  for (const char* bad : {"0", "001", "zz", "00 11", "0x00"}) {
    EXPECT_EQ(hash_pin("1234", bad), kEmptySaltHash) << bad;
  }
  EXPECT_EQ(hash_pin("1234", "00112233445566778899AABBCCDDEEFF"), hash_pin("1234", kSalt));
  EXPECT_NE(hash_pin("1234", "00"), kEmptySaltHash);
}

TEST(PinHash, ComparisonIsExact) {
  const std::string h = hash_pin("1234", kSalt);
  EXPECT_TRUE(pin_hash_matches(h, h));
  EXPECT_FALSE(pin_hash_matches(h, hash_pin("1235", kSalt)));
  EXPECT_FALSE(pin_hash_matches(h, h.substr(0, 63)));
  EXPECT_FALSE(pin_hash_matches(h, ""));
}

}  // namespace
}  // namespace vel::crypto
