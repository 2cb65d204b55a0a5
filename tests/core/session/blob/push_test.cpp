/*
 * Checks that a push payload sealed under the push label opens from its hex form, and that push
 * registrations carry the right fields and wire bytes. The opening tests build payloads with the
 * real sealing code, then change the key, the text or the sealed bytes one at a time and expect no
 * value instead of an error. The registration tests build a message, compare its variant
 * alternative with the expected fields and, for registering, search the encoded bytes for
 * MessagePack fragments. All tests share one fixed key, its hex form and one sample text, which
 * are set up before any test runs.
 */
#include "core/session/push.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "core/wire/client_msg.hpp"
#include "core/wire/codec.hpp"

namespace vel::session {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the key with steps of 7, wrapping at 256 through the cast. From 0xa1 (161), byte 13 is 252
// and byte 14 is 259 - 256 = 3. Different bases give different keys.
std::array<std::uint8_t, 32> key_of(std::uint8_t base) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i)
    k[i] = static_cast<std::uint8_t>(base + 7 * i);
  return k;
}

const std::array<std::uint8_t, 32> kKey = key_of(0xa1);
// Must stay below kKey: globals in one source file are initialised from top to bottom, and this
// one reads the finished key.
const std::string kKeyHex = crypto::bytes_to_hex(kKey);
// The accented letter sits in an ordinary literal between two raw ones, because a raw literal
// would keep \xc3\xa9 as eight plain characters instead of two UTF-8 bytes.
const std::string kText = R"({"kind":"dm","from":"ana","body":"caf)"
                          "\xc3\xa9"
                          R"("})";

Bytes bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Gives the hex text that open_push takes as its message. The label is part of the sealing, so the
// same key and text under another label must not open as a push.
std::string sealed_hex(std::string_view label, const Bytes& plaintext,
                       const std::array<std::uint8_t, 32>& key = kKey) {
  return crypto::bytes_to_hex(crypto::seal_blob(key, crypto::label_bytes(label), plaintext));
}

std::string upper(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Hex digits may be in either case in both the key and the message. White space is dropped around
// the message, Unicode kinds included, but the key gets no such trimming, as the next test shows.
TEST(OpenPush, OpensAPayloadSealedUnderThePushLabel) {
  const std::string payload = sealed_hex(crypto::PUSH_LABEL, bytes_of(kText));
  struct Case {
    const char* name;
    std::string key;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"lower case", kKeyHex, payload},
      {"key in upper case", upper(kKeyHex), payload},
      {"message in upper case", kKeyHex, upper(payload)},
      {"trailing newline", kKeyHex, payload + "\n"},
      {"white space around", kKeyHex, " \t\r\n" + payload + "\r\n "},
      // U+00A0, U+3000 and U+2029 are Unicode white space too.
      {"Unicode white space", kKeyHex, "\xc2\xa0\xe3\x80\x80" + payload + "\xe2\x80\xa9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_push(c.key, c.message), kText) << c.name;

  // An empty text seals and opens as well.
  EXPECT_EQ(open_push(kKeyHex, sealed_hex(crypto::PUSH_LABEL, {})), "");
}

TEST(OpenPush, AnythingWrongGivesNone) {
  const std::string payload = sealed_hex(crypto::PUSH_LABEL, bytes_of(kText));
  std::string flipped = payload;
  // Hex digit 60 belongs to byte 30, which lies past the 24-byte nonce and so in the encrypted
  // body. Choosing between '0' and '1' guarantees a changed digit that is still valid hex, so the
  // failure comes from decryption and not from parsing.
  flipped[60] = flipped[60] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string key;
    std::string message;
  };
  // Some rows sit right at a limit: 46 digits are 23 bytes, one short of a nonce, and substr(1)
  // leaves an odd number of digits. The row ending in 0xc0 0xaf decrypts properly but is an
  // overlong sequence, which UTF-8 forbids.
  const std::vector<Case> cases = {
      {"key with a trailing space", kKeyHex + " ", payload},
      {"key with a trailing newline", kKeyHex + "\n", payload},
      {"key with a leading space", " " + kKeyHex, payload},
      {"key of 62 digits", kKeyHex.substr(0, 62), payload},
      {"key of 66 digits", kKeyHex + "00", payload},
      {"key of 63 digits", kKeyHex.substr(0, 63), payload},
      {"key not hex", "zz" + kKeyHex.substr(2), payload},
      {"empty key", "", payload},
      {"wrong key", crypto::bytes_to_hex(key_of(0x01)), payload},
      {"empty message", kKeyHex, ""},
      {"white space only", kKeyHex, " \n"},
      {"odd hex", kKeyHex, payload.substr(1)},
      {"space inside", kKeyHex, payload.substr(0, 10) + " " + payload.substr(10)},
      {"0x prefix", kKeyHex, "0x" + payload},
      {"not UTF-8", kKeyHex, "\xff" + payload},
      {"damaged", kKeyHex, flipped},
      {"cut short", kKeyHex, payload.substr(0, payload.size() - 2)},
      {"shorter than a nonce", kKeyHex, payload.substr(0, 46)},
      {"sealed as a local store", kKeyHex, sealed_hex(crypto::LOCAL_STORE_LABEL, bytes_of(kText))},
      {"plaintext not UTF-8", kKeyHex, sealed_hex(crypto::PUSH_LABEL, {'o', 'k', 0xc0, 0xaf})},
      // Sealed without the payload codec's framing: opens, but does not unpad.
      {"unpadded plaintext", kKeyHex, crypto::bytes_to_hex([] {
         // Builds nonce plus ciphertext by hand with the right key and label, so authentication
         // succeeds and the missing padding is what makes the open fail.
         const auto nonce = Bytes(24, 7);
         Bytes sealed = nonce;
         const Bytes body =
             crypto::aead_encrypt(kKey, std::span<const std::uint8_t, 24>(nonce.data(), 24),
                                  bytes_of("plain"), crypto::label_bytes(crypto::PUSH_LABEL));
         sealed.insert(sealed.end(), body.begin(), body.end());
         return sealed;
       }())},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_push(c.key, c.message), std::nullopt) << c.name;
}

// ------------------------------------------------------------ registration

std::string encoded(const wire::ClientMsg& msg) {
  auto bytes = wire::encode(msg);
  // EXPECT is used because ASSERT can't return from a function with a result. A failed encode
  // yields an empty string, so the callers' searches then fail too instead of reading a missing
  // value.
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The endpoint keeps its surrounding spaces, and the muted channels keep their order, their
// negative id and the repeated 5: nothing is trimmed, sorted or merged.
TEST(PushMessages, WebPushSubscription) {
  const wire::ClientMsg msg =
      register_push_msg(" https://push.example/abc ", "BP256dh", "auth-1", {5, -3, 5}, {});
  const auto* r = std::get_if<wire::client_msg::RegisterPush>(&msg);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r,
            (wire::client_msg::RegisterPush{
                " https://push.example/abc ", "BP256dh", "auth-1", {5, -3, 5}, {}, std::nullopt}));
  // On the wire: key written as nil, empty lists as empty arrays.
  const std::string wire_bytes = encoded(msg);
  // In MessagePack 0xa3 opens a 3-byte string and 0xc0 is nil, so this finds the name "key"
  // directly followed by nil.
  EXPECT_NE(wire_bytes.find("\xa3key\xc0"), std::string::npos);
  EXPECT_NE(wire_bytes.find(std::string("\xadmuted_servers\x90", 15)), std::string::npos);
  // 0xae opens the 14-letter name and 0x93 an array of three. The byte 0xfd is -3 as a one-byte
  // negative integer.
  EXPECT_NE(wire_bytes.find("\xaemuted_channels\x93\x05\xfd\x05"), std::string::npos);
}

TEST(PushMessages, RelayTopic) {
  const wire::ClientMsg msg =
      register_push_topic_msg("https://relay.example/t/xyz", kKeyHex, {}, {1, 2});
  const auto* r = std::get_if<wire::client_msg::RegisterPush>(&msg);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r, (wire::client_msg::RegisterPush{
                    "https://relay.example/t/xyz", "", "", {}, {1, 2}, kKeyHex}));
  // p256dh and auth are empty texts, not nil; the key is a text.
  const std::string wire_bytes = encoded(msg);
  // The literal is split before "auth" because 'a' is a hex digit and would otherwise be read as
  // part of the \xa4 escape. Each 0xa0 is an empty string.
  EXPECT_NE(wire_bytes.find(std::string("\xa6p256dh\xa0\xa4"
                                        "auth\xa0")),
            std::string::npos);
  // The key's 64 digits are too long for a one-byte string header, which ends at 31, so 0xd9 is
  // followed by the length 0x40. The explicit size 6 covers the header, "key" and those two bytes.
  EXPECT_NE(wire_bytes.find(std::string("\xa3key\xd9\x40", 6) + kKeyHex), std::string::npos);
  EXPECT_NE(wire_bytes.find(std::string("\xaemuted_channels\x90", 16)), std::string::npos);
}

TEST(PushMessages, Unregister) {
  const wire::ClientMsg msg = unregister_push_msg("https://relay.example/t/xyz");
  const auto* r = std::get_if<wire::client_msg::UnregisterPush>(&msg);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->endpoint, "https://relay.example/t/xyz");
}

}  // namespace
}  // namespace vel::session
