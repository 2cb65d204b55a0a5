// Recovery codes: generation, normalisation, refusal and the backup key.
#include "core/crypto/recovery.hpp"

#include <set>

#include <gtest/gtest.h>

#include "core/crypto/random.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::to_vec;
using test::unhex;

// Gives the code for 15 chosen bytes by swapping the random source during one call. The vector is
// static because the override captures nothing and can reach only objects with static lifetime; it
// is refilled on each call.
std::string code_from_bytes(const char* hex15) {
  static std::vector<std::uint8_t> bytes;
  bytes = unhex(hex15);
  // A request for any other size fails instead of being partly filled. This pins the generator to
  // drawing 15 bytes at once: 120 bits, or 24 symbols of 5 bits.
  const auto previous = set_random_source_override_for_testing([](std::span<std::uint8_t> out) {
    if (out.size() != bytes.size())
      return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
  });
  std::string code = generate_recovery_code();
  set_random_source_override_for_testing(previous);
  return code;
}

TEST(RecoveryCode, SymbolsFollowBase32BitOrder) {
  // Symbol values 0..23 in order, then all zeros and all ones.
  EXPECT_EQ(code_from_bytes("00443214c74254b635cf84653a56d7"), "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ");
  EXPECT_EQ(code_from_bytes("000000000000000000000000000000"), "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA");
  EXPECT_EQ(code_from_bytes("ffffffffffffffffffffffffffffff"), "9999-9999-9999-9999-9999-9999");
  // Values 24..31 are the digits 2..9: 11000 11001 ... 11111 then zeros.
  EXPECT_EQ(code_from_bytes("c675be77df00000000000000000000"), "2345-6789-AAAA-AAAA-AAAA-AAAA");
}

TEST(RecoveryCode, GeneratedCodesHaveTheFormAndDeriveKeys) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string code = generate_recovery_code();
    // 24 symbols and 5 dashes make 29 characters, with the dashes at positions 4, 9, 14, 19 and
    // 24.
    ASSERT_EQ(code.size(), 29U) << code;
    for (std::size_t pos = 0; pos < code.size(); ++pos) {
      if (pos % 5 == 4) {
        EXPECT_EQ(code[pos], '-') << code;
      } else {
        EXPECT_NE(kRecoveryAlphabet.find(code[pos]), std::string_view::npos) << code;
      }
    }
    EXPECT_TRUE(backup_key_from_recovery_code(code).ok()) << code;
    seen.insert(code);
  }
  EXPECT_EQ(seen.size(), 20U);
}

// The keys are pinned because a change to the salt, the info or the normalisation would derive
// other keys from codes that are already written down.
TEST(RecoveryCode, BackupKeyGoldenValues) {
  // HKDF-SHA-256(salt "veyra.bk.salt.1", the 24 symbols, info "veyra.bk.key.1").
  const std::pair<const char*, const char*> cases[] = {
      {"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ",
       "f3d5fb182908c5c6e12c02f83974e22b4442dbd40148ec8b2dad3682fcb0cec3"},
      {"9999-9999-9999-9999-9999-9999",
       "bc1fc9d8ca599142788eb458c5ff28172043e693ed134e14b5b95280fe056fd2"},
  };
  for (const auto& [code, key] : cases) {
    const auto k = backup_key_from_recovery_code(code);
    ASSERT_TRUE(k.ok()) << code;
    EXPECT_EQ(to_vec(k->span()), unhex(key)) << code;
  }
}

TEST(RecoveryCode, NormalisationKeepsTheSameKey) {
  const std::string code = "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ";
  const auto want = to_vec(backup_key_from_recovery_code(code).value().span());
  for (const char* typed : {
           "abcd-efgh-jklm-npqr-stuv-wxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ",
           "ABCD EFGH JKLM NPQR STUV WXYZ", "  abcd.efgh/jklm_npqr:stuv,wxyz!\n",
           "AbCd-EfGh-JkLm-NpQr-StUv-WxYz",
           "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ\xc3\xa9",  // a non-ASCII letter is dropped
       }) {
    const auto k = backup_key_from_recovery_code(typed);
    ASSERT_TRUE(k.ok()) << typed;
    EXPECT_EQ(to_vec(k->span()), want) << typed;
  }
  // Normalising keeps the 1 although it is no symbol; refusing it is left to
  // backup_key_from_recovery_code. The three bytes of a full-width A are dropped.
  EXPECT_EQ(normalise_recovery_code(" ab-1\xef\xbc\xa1z "), "AB1Z");
}

TEST(RecoveryCode, RefusedCodes) {
  // The full-width A stands in a literal of its own because a hex escape takes in every hex digit
  // that follows, and B, C and D would be read as part of it.
  const char* refused[] = {
      "0BCD-EFGH-JKLM-NPQR-STUV-WXYZ",   // 0 is not a symbol
      "1BCD-EFGH-JKLM-NPQR-STUV-WXYZ",   // nor 1
      "IBCD-EFGH-JKLM-NPQR-STUV-WXYZ",   // nor I
      "OBCD-EFGH-JKLM-NPQR-STUV-WXYZ",   // nor O
      "obcd-efgh-jklm-npqr-stuv-wxyz",   // o becomes O
      "ABCD-EFGH-JKLM-NPQR-STUV-WXY",    // 23 symbols
      "ABCD-EFGH-JKLM-NPQR-STUV-WXYZA",  // 25 symbols
      "\xef\xbc\xa1"
      "BCD-EFGH-JKLM-NPQR-STUV-WXYZ",  // full-width A: dropped, 23 left
      "",
  };
  for (const char* code : refused) {
    const auto k = backup_key_from_recovery_code(code);
    ASSERT_FALSE(k.ok()) << code;
    EXPECT_EQ(k.error().text(),
              "bad key: that recovery code isn't right: it has 24 letters and numbers")
        << code;
  }
}

}  // namespace
}  // namespace vel::crypto
