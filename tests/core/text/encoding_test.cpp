// Base64 (both alphabets) and hex text.
#include "core/text/encoding.hpp"

#include <cctype>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vel::text {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> to_vec(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// Hex test vectors, written by hand: a fault throws.
std::vector<std::uint8_t> unhex(std::string_view hex) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  if (hex.size() % 2 != 0)
    throw std::invalid_argument("odd hex in test vector");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto hi = kDigits.find(hex[i]);
    const auto lo = kDigits.find(hex[i + 1]);
    if (hi == std::string_view::npos || lo == std::string_view::npos)
      throw std::invalid_argument("bad hex in test vector");
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

TEST(Base64, Rfc4648VectorsWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), text);
    EXPECT_EQ(base64_decode(text), to_vec(bytes_of(plain))) << text;
    EXPECT_EQ(base64url_encode(bytes_of(plain)), text);
  }
}

TEST(Base64, TheTwoAlphabetsDifferInTheirLastSymbols) {
  const auto bytes = unhex("fbff");  // 111110 111111 1111(00)
  EXPECT_EQ(base64_encode(bytes), "+/8");
  EXPECT_EQ(base64url_encode(bytes), "-_8");
  EXPECT_EQ(base64_decode("+/8"), bytes);
  EXPECT_EQ(base64url_decode("-_8"), bytes);
  EXPECT_FALSE(base64_decode("-_8"));
  EXPECT_FALSE(base64url_decode("+/8"));
  // A 32-byte key takes 43 characters.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(32, 0)).size(), 43U);
}

TEST(Base64, ReadingRules) {
  struct Case {
    const char* text;
    std::optional<const char*> bytes_hex;  // nullopt: refused
  };
  // Both alphabets read under the same rules; these cases use no symbol
  // where the alphabets differ.
  const Case cases[] = {
      // Exact padding is accepted as the same bytes.
      {"Zg==", "66"},
      {"Zm8=", "666f"},
      {"Zm9vYg==", "666f6f62"},
      // Padding that is missing a symbol, excess or misplaced.
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zm9v====", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Z=g=", std::nullopt},
      {"====", std::nullopt},
      // A lone symbol in the last group cannot encode a byte.
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},
      // Unused low bits must be zero (Zh would be a second text for "f").
      {"Zh", std::nullopt},
      {"Zm9", std::nullopt},
      // Characters outside the alphabet.
      {"Zm 9v", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm9\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    for (const auto& got : {base64_decode(c.text), base64url_decode(c.text)}) {
      if (c.bytes_hex) {
        EXPECT_EQ(got, unhex(*c.bytes_hex)) << c.text;
      } else {
        EXPECT_FALSE(got.has_value()) << c.text;
      }
    }
  }
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  EXPECT_EQ(bytes_to_hex(unhex("0aff")), "0aff");
  EXPECT_EQ(bytes_to_hex({}), "");
  EXPECT_EQ(hex_decode("0a1B"), unhex("0a1b"));
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_decode("ABCDEF"), unhex("abcdef"));
  for (const char* bad : {"0a1", "0x1b", "0 ", " 0", "g0", "\xc3\xa9", "0a1b2"}) {
    EXPECT_FALSE(hex_decode(bad).has_value()) << bad;
  }
}

TEST(Hex, DigitValueOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int expected = -1;
    if (b < 128 && std::isxdigit(b))
      expected = std::isdigit(b) ? b - '0' : std::tolower(b) - 'a' + 10;
    EXPECT_EQ(hex_digit_value(c), expected) << b;
  }
}

}  // namespace
}  // namespace vel::text
