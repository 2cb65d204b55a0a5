// Inline byte strings and texts keep any length, behave as the vectors and
// strings they replace, and decode every length a sender may use.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/frame.hpp"

namespace vel::wire {
namespace {

using Small = SmallBytes<4>;

Bytes iota(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i + 1);
  return b;
}

// Copies, moves, growth and self-assignment across the inline limit keep
// exactly the elements and leave the source of a move empty.
TEST(SmallBuffer, KeepsEveryLengthThroughCopyMoveAndGrowth) {
  for (std::size_t n : {0u, 1u, 4u, 5u, 40u}) {
    SCOPED_TRACE(n);
    const Bytes want = iota(n);
    Small a(want);
    EXPECT_EQ(a, want);
    Small copy = a;
    EXPECT_EQ(copy, want);
    Small moved = std::move(copy);
    EXPECT_EQ(moved, want);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    Small target(iota(9));
    target = std::move(moved);
    EXPECT_EQ(target, want);
    target = target;  // NOLINT: self-assignment keeps the value
    EXPECT_EQ(target, want);

    // Assigning from its own elements (a prefix) keeps them.
    Small self(want);
    self.assign(self.data() + (n ? 1 : 0), n ? n - 1 : 0);
    EXPECT_EQ(self, Bytes(want.begin() + (n ? 1 : 0), want.end()));

    // Growth zero-fills and keeps the start, across the inline limit.
    Small grown(want);
    grown.resize(n + 6);
    Bytes padded = want;
    padded.resize(n + 6);
    EXPECT_EQ(grown, padded);
    grown.push_back(9);
    padded.push_back(9);
    EXPECT_EQ(grown, padded);
    EXPECT_EQ(grown.to_bytes(), padded);
  }
}

TEST(SmallBuffer, TextComparesWithStringsAndCStrings) {
  const SmallText<8> t = "webhook";
  EXPECT_EQ(t, "webhook");
  EXPECT_NE(t, "webhoo");
  EXPECT_EQ(t, std::string("webhook"));
  EXPECT_NE(t, std::string("webhook\0", 8));
  EXPECT_EQ(std::string_view(t), "webhook");
  const SmallText<8> long_text = std::string(30, 'x');
  EXPECT_EQ(long_text.str(), std::string(30, 'x'));
}

ChannelCiphertext ciphertext_of(std::size_t nonce, std::size_t signature) {
  return ChannelCiphertext{5, 1, 9, iota(nonce), iota(33), std::string(signature, 's')};
}

// A nonce or signature longer than the inline room decodes whole and writes
// the same bytes as the vector and string forms did.
TEST(SmallBuffer, RecordFieldsOfAnyLengthRoundTrip) {
  for (auto [nonce, signature] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {24, 86}, {25, 89}, {300, 1000}}) {
    SCOPED_TRACE(std::to_string(nonce) + "/" + std::to_string(signature));
    const ChannelCiphertext c = ciphertext_of(nonce, signature);
    const Bytes bytes = *encode(c);
    // The same record with the plain vector and string members.
    Bytes want;
    {
      Writer w(want);
      w.map_header(6);
      w.text("channel");
      w.sint(5);
      w.text("epoch");
      w.sint(1);
      w.text("sender");
      w.sint(9);
      w.text("nonce");
      w.bytes(iota(nonce));
      w.text("ciphertext");
      w.bytes(iota(33));
      w.text("signature");
      w.text(std::string(signature, 's'));
    }
    EXPECT_EQ(bytes, want);
    auto back = decode<ChannelCiphertext>(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c);
  }
}

}  // namespace
}  // namespace vel::wire
