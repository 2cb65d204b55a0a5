// The device state, the channel and direct-message payloads and the Olm
// pickles: their exact bytes, and how the readers treat every accepted and
// refused form.
#include "core/crypto/device_state.hpp"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/olm/olm_account.hpp"

namespace vel::crypto {
namespace {

using wire::Bytes;

// Each blank-separated token is one byte in base 16, so "c4 20" gives 0xc4, 0x20 and an empty text
// gives no bytes. The cast keeps only the low eight bits, so a token must not exceed two digits.
// std::stoul throws on a token that does not start as a number.
Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte)
    out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Joins the parts in order. The list holds copies, so a caller may pass its own target as a part,
// as as_map does with out = cat({out, ...}).
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Consecutive values make a shifted or swapped byte visible. The sum wraps past 0xff, and a start
// of 0x70 runs to 0x8f, which crosses the 0x80 border where the integer encoding changes.
std::array<std::uint8_t, 32> counting_bytes(std::uint8_t first) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

StoredKey32 key_from(std::uint8_t first) {
  return StoredKey32(counting_bytes(first));
}

// A 32-byte value as the layout writes it: array16 of 32, then each byte as a
// positive fixint below 0x80 or as 0xcc and the byte.
Bytes int_array(std::uint8_t first) {
  Bytes out = {0xdc, 0x00, 0x20};
  for (std::uint8_t b : counting_bytes(first)) {
    // MessagePack reads a lone byte from 0x80 up as some other type, 0x90 for instance as an empty
    // array, so such a value needs the uint8 marker before it.
    if (b >= 0x80)
      out.push_back(0xcc);
    out.push_back(b);
  }
  return out;
}

// The header keeps the length in its low five bits, so the text must be at most 31 bytes: "Normal"
// gives 0xa6. At 32 bytes the bits would overlap and give 0xa0, the header of an empty string.
Bytes str(const std::string& s) {
  Bytes out = {static_cast<std::uint8_t>(0xa0 | s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Encodes with records as plain arrays, without field names. The result is dereferenced unchecked,
// so this is only for values that must encode.
template <class T>
Bytes arrays(const T& v) {
  return *wire::encode_as_arrays(v);
}

// Uses fixed secrets instead of OlmAccount::create(), whose keys differ on each call, so that the
// encoded bytes can be written down. fixed_account_bytes spells out the same state by hand; change
// both together.
OlmAccountState fixed_account() {
  std::array<std::uint8_t, 32> seed = counting_bytes(0x00);
  return OlmAccountState{
      OlmSigningNormal{StoredKey<32, KeyForm::Bin>(seed)}, key_from(0x80), {}, {}};
}

// Four fields under 0x94: the signing secret as a one-entry map from "Normal" to a 32-byte bin,
// the Diffie-Hellman key as an array of integers, the one-time keys (next id 0, two empty maps)
// and the fallback keys (0, two nils). The two secrets differ in form on purpose of their types:
// only the seed is declared with KeyForm::Bin.
Bytes fixed_account_bytes() {
  Bytes seed(32);
  for (std::size_t i = 0; i < 32; ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return cat({hex("94 81"), str("Normal"), hex("c4 20"), seed, int_array(0x80), hex("93 00 80 80"),
              hex("93 00 c0 c0")});
}

// ------------------------------------------------------------------ payloads

TEST(PayloadRecords, GoldenBytes) {
  // 0x91 opens a record of one field and 0xa2 a string of two bytes. The direct message below
  // holds the same record inside a one-entry map whose key is the variant name "Text".
  EXPECT_EQ(*encode_channel_payload("hi"), hex("91 a2 68 69"));
  EXPECT_EQ(*encode_channel_payload(""), hex("91 a0"));
  EXPECT_EQ(*encode_dm_payload("hi"), hex("81 a4 54 65 78 74 91 a2 68 69"));
  EXPECT_EQ(*encode_dm_payload(""), hex("81 a4 54 65 78 74 91 a0"));

  // The string header grows with the length. The rows take the last length that fits in the
  // one-byte form (0xa0 | 31 = 0xbf) and the first length of each wider form, at 32, 256 and
  // 65536.
  const struct {
    std::size_t length;
    Bytes header;
  } headers[] = {
      {31, hex("bf")}, {32, hex("d9 20")}, {256, hex("da 01 00")}, {65536, hex("db 00 01 00 00")}};
  for (const auto& h : headers) {
    const std::string body(h.length, 'x');
    Bytes want = cat({hex("91"), h.header, Bytes(body.begin(), body.end())});
    EXPECT_EQ(*encode_channel_payload(body), want) << h.length;
    EXPECT_EQ(*decode_channel_payload(want), body);
  }
}

// The encoder writes one form, but the reader takes several: array or map, a field by name or by
// index, text as string or bin. Bytes after the complete value are ignored, while a second element
// inside the array is an error, because there the header itself announces a field too many.
TEST(PayloadRecords, ReadingForms) {
  const struct {
    const char* bytes;
    std::string body;  // empty with an error
    std::string error;
  } channel[] = {
      {"91 a2 68 69 ff ff", "hi", ""},           // trailing bytes ignored
      {"81 a4 62 6f 64 79 a2 68 69", "hi", ""},  // map form
      {"82 a1 78 c0 00 c4 02 68 69", "hi", ""},  // unknown key skipped, index key, bin body
      {"92 a2 68 69 a0", "", "decoding error: array had incorrect length, expected 1"},
      {"90", "", "decoding error: invalid length 0, expected struct ChannelPayload with 1 element"},
      {"80", "", "decoding error: missing field `body`"},
      {"82 a4 62 6f 64 79 a0 a4 62 6f 64 79 a0", "", "decoding error: duplicate field `body`"},
      {"91 c4 01 ff", "", "decoding error: invalid value: byte array, expected a string"},
  };
  for (const auto& c : channel) {
    SCOPED_TRACE(c.bytes);
    auto r = decode_channel_payload(hex(c.bytes));
    if (c.error.empty()) {
      // ASSERT leaves the test body, so *r is not read when it holds an error. The rows after a
      // failing one are then not run either.
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.body);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), CoreErrorKind::Decode);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }

  // The outer map must hold exactly one entry, variant to record. The length errors quote the
  // count that was found: 0x82 gives "expected 2", and the empty map de 00 00 gives "expected 0".
  // The variant name is matched with its case, so "text" is unknown.
  const struct {
    const char* bytes;
    std::string error;  // empty when it reads as "hi"
  } dm[] = {
      {"81 a4 54 65 78 74 91 a2 68 69 00", ""},
      {"81 00 91 a2 68 69", ""},                 // variant by index
      {"81 c4 04 54 65 78 74 91 a2 68 69", ""},  // variant name as bin
      {"81 a4 54 65 78 74 81 a4 62 6f 64 79 a2 68 69", ""},
      {"81 a4 74 65 78 74 91 a2 68 69", "decoding error: unknown variant `text`, expected `Text`"},
      {"81 01 91 a2 68 69",
       "decoding error: invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {"82 a4 54 65 78 74 91 a2 68 69 a4 54 65 78 74 91 a2 68 69",
       "decoding error: array had incorrect length, expected 2"},
      {"de 00 00", "decoding error: array had incorrect length, expected 0"},
      {"81 a4 54 65 78 74 90",
       "decoding error: invalid length 0, expected struct variant DmPayload::Text with 1 element"},
  };
  for (const auto& c : dm) {
    SCOPED_TRACE(c.bytes);
    auto r = decode_dm_payload(hex(c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, "hi");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // A bare name, or anything that is not a map, is no DmPayload.
  for (const char* bad : {"a4 54 65 78 74", "00", "91 a2 68 69", "c0", ""}) {
    // The last text is empty, so hex returns no bytes and the reader meets the end of the input at
    // once.
    auto r = decode_dm_payload(hex(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind(), CoreErrorKind::Decode) << bad;
  }
}

// -------------------------------------------------------------- device state

TEST(DevicePickleLayout, GoldenBytes) {
  DevicePickle empty{fixed_account(), key_from(0x70), {}, {}};
  // Six fields under 0x96, in order: account, wrap secret, sessions (map), channel keys (array),
  // message digests (map), unpublished key ids (array).
  const Bytes want =
      cat({hex("96"), fixed_account_bytes(), int_array(0x70), hex("80 90"), hex("80 90")});
  auto bytes = encode_device_pickle(empty);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), want);
  EXPECT_EQ(*decode_device_pickle(want), empty);
  // A state written before the message digests and the unpublished key ids
  // ends after the channel keys, and reads with both empty.
  const Bytes older = cat({hex("94"), fixed_account_bytes(), int_array(0x70), hex("80 90")});
  EXPECT_EQ(*decode_device_pickle(older), empty);

  // A 32-byte value is 35 to 67 bytes: 0x7f stays one byte, 0x80 takes two.
  EXPECT_EQ(int_array(0x70).size(), 3u + 16 + 2 * 16);
  // The values 0x00 to 0x1f take one byte each, so 3 + 32 = 35. The values 0x80 to 0x9f take two,
  // so 3 + 64 = 67. The mix from 0x70 to 0x8f above gives 3 + 16 + 32 = 51.
  EXPECT_EQ(arrays(key_from(0x00)).size(), 35u);
  EXPECT_EQ(arrays(key_from(0x80)).size(), 67u);
  EXPECT_EQ(arrays(key_from(0x60)), int_array(0x60));

  // Channel-key entries: channel, epoch, key.
  const struct {
    // Each integer is written in its shortest form, and a non-negative one in an unsigned form
    // although the field is signed: 200 is cc c8, not an int16. -12 fits the single byte f4, -100
    // needs d0, and -40000 lies below the int16 range and so takes the four bytes of d2.
    std::int64_t channel;
    std::int32_t epoch;
    const char* head;
  } entries[] = {
      {7, 1, "93 07 01"},
      {-12, 0, "93 f4 00"},
      {200, 0, "93 cc c8 00"},
      {-100, 0, "93 d0 9c 00"},
      {-40000, 0, "93 d2 ff ff 63 c0 00"},
      {1000000000000, 0, "93 cf 00 00 00 e8 d4 a5 10 00 00"},
      {1, 2147483647, "93 01 ce 7f ff ff ff"},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(arrays(ChannelKeyEntry{e.channel, e.epoch, key_from(0x10)}),
              cat({hex(e.head), int_array(0x10)}))
        << e.channel;
  }

  DevicePickle full = empty;
  full.channel_keys.emplace_back(7, 1, key_from(0x10));
  // An empty session list still leaves its peer in the map: the entry is written as "peer" and
  // 0x90.
  full.dm_sessions["peer"] = {};
  // One digest of two bytes, which is written as c4 02 01 02 inside a list of one.
  full.dm_seen["peer"] = {{1, 2}};
  full.unpublished_one_time_keys = {3, 200};
  auto full_bytes = encode_device_pickle(full);
  // Sessions, channel keys, then digests as binary strings and key ids.
  const Bytes tail = cat({hex("81"), str("peer"), hex("90 91 93 07 01"), int_array(0x10), hex("81"),
                          str("peer"), hex("91 c4 02 01 02 92 03 cc c8")});
  // Must hold before the next check, which steps back tail.size() bytes from the end and would
  // otherwise start before the buffer. Only the tail is compared, as the account and wrap secret
  // in front are the ones already checked in the empty state.
  ASSERT_GE(full_bytes->size(), tail.size());
  EXPECT_EQ(Bytes(full_bytes->end() - static_cast<std::ptrdiff_t>(tail.size()), full_bytes->end()),
            tail);
}

TEST(DevicePickleLayout, ReadingForms) {
  // The expected value for every accepted spelling of this one state below.
  DevicePickle pickle{fixed_account(), key_from(0x70), {}, {}};
  pickle.channel_keys.emplace_back(7, 1, key_from(0x10));
  const Bytes account = fixed_account_bytes();
  const Bytes wrap = int_array(0x70);
  const Bytes keys = cat({hex("91 93 07 01"), int_array(0x10)});

  // Builds the state as a map with named fields, in an order unlike the array form, and with an
  // unknown key whose value is itself an array, so the reader has to skip a whole nested value.
  // The flags leave out a required field or repeat one.
  auto as_map = [&](bool with_wrap, bool account_twice) {
    // The entry count in the header must match what is appended below: three known fields, one
    // unknown, plus one per flag. as_map(true, false) gives 3 + 1 + 0 + 1 = 5, thus 0x85.
    Bytes out = {
        static_cast<std::uint8_t>(0x80 | (3 + (with_wrap ? 1 : 0) + (account_twice ? 1 : 0) + 1))};
    out = cat({out, str("channel_keys"), keys, str("account"), account, str("dm_sessions"),
               hex("80"), str("unknown"), hex("92 01 02")});
    if (with_wrap)
      out = cat({out, str("wrap_secret"), wrap});
    if (account_twice)
      out = cat({out, str("account"), account});
    return out;
  };
  EXPECT_EQ(*decode_device_pickle(as_map(true, false)), pickle);
  // 0x94 announces four fields, so c0 c0 lies behind the record and is ignored; it does not stand
  // for the two later fields.
  EXPECT_EQ(*decode_device_pickle(cat({hex("94"), account, wrap, hex("80"), keys, hex("c0 c0")})),
            pickle);

  // A wrap secret given as a bin value: its first 32 bytes are taken.
  Bytes bin_wrap = hex("c4 21");
  for (std::uint8_t b : counting_bytes(0x70))
    bin_wrap.push_back(b);
  // The 33rd byte announced by c4 21. The wrap secret drops it, whereas a signing seed of 33 bytes
  // is refused, as the Olm pickle tests show.
  bin_wrap.push_back(0xee);
  EXPECT_EQ(*decode_device_pickle(cat({hex("94"), account, bin_wrap, hex("80"), keys})), pickle);

  // The first integer is 256 and 31 ones follow. The count of 32 is right, so only the range of
  // the first element can cause the error.
  const Bytes wrap_256 = cat({hex("dc 00 20 cd 01 00"), Bytes(31, 1)});

  const struct {
    const char* what;
    Bytes bytes;
    // Empty where only the kind of the error is checked and not its text.
    std::string error;
  } bad[] = {
      {"no wrap_secret", as_map(false, false), "decoding error: missing field `wrap_secret`"},
      {"account twice", as_map(true, true), "decoding error: duplicate field `account`"},
      {"3 fields", cat({hex("93"), account, wrap, hex("80")}),
       "decoding error: invalid length 3, expected struct DevicePickle with 6 elements"},
      {"7 fields", cat({hex("97"), account, wrap, hex("80"), keys, hex("80 90 90")}),
       "decoding error: array had incorrect length, expected 6"},
      {"epoch 2^31",
       cat({hex("94"), account, wrap, hex("80 91 93 07 ce 80 00 00 00"), int_array(0x10)}),
       "decoding error: invalid value: integer `2147483648`, expected i32"},
      {"2-element entry", cat({hex("94"), account, wrap, hex("80 91 92 07 01")}),
       "decoding error: invalid length 2, expected a tuple of size 3"},
      {"byte 256", cat({hex("94"), account, wrap_256, hex("80 90")}),
       "decoding error: invalid value: integer `256`, expected u8"},
      {"31 integers", cat({hex("94"), account, hex("dc 00 1f"), Bytes(31, 1), hex("80 90")}),
       "decoding error: invalid length 31, expected an array of length 32"},
      {"short bin", cat({hex("94"), account, hex("c4 1f"), Bytes(31, 1), hex("80 90")}),
       "decoding error: invalid length 31, expected an array of length 32"},
      {"sessions as array", cat({hex("94"), account, wrap, hex("90 90")}), ""},
      {"keys as map", cat({hex("94"), account, wrap, hex("80 80")}), ""},
      {"non-empty bin as list", cat({hex("94"), account, wrap, hex("80 c4 01 00")}), ""},
      {"bin as record", hex("c4 04 00 00 00 00"), ""},
      {"truncated", cat({hex("94"), account, wrap, hex("80")}), ""},
      {"deep nesting", cat({hex("81 a1 78"), Bytes(1023, 0x91), hex("00")}),
       "decoding error: depth limit exceeded"},
  };
  // Four fields are accepted above as the older state, but three or seven are refused. The epoch
  // 2147483648 fits the uint32 on the wire yet is one above the largest i32, and it must be an
  // error rather than wrap to a negative epoch. The nesting row hides 1023 arrays under an unknown
  // key, 1024 levels with the map: the depth limit also applies to values that are only skipped.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    auto r = decode_device_pickle(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), CoreErrorKind::Decode);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // An empty bin stands for an empty list.
  auto empty_list = decode_device_pickle(cat({hex("94"), account, wrap, hex("80 c4 00")}));
  ASSERT_TRUE(empty_list.ok()) << empty_list.error().text();
  EXPECT_TRUE(empty_list->channel_keys.empty());
  // A peer key given as a bin of UTF-8 counts as the text; a later entry of
  // the same peer replaces the earlier one.
  auto peers =
      decode_device_pickle(cat({hex("94"), account, wrap, hex("82 a1 70 90 c4 01 70 90 90")}));
  ASSERT_TRUE(peers.ok()) << peers.error().text();
  EXPECT_EQ(peers->dm_sessions.size(), 1u);
}

// --------------------------------------------------------------- Olm pickles

OlmSessionState sample_session(const OlmDoubleRatchet& sending) {
  // The three session keys start at 1, 2 and 3, so that fields written in the wrong order change
  // the bytes.
  OlmSessionState s{
      OlmSessionKeys{counting_bytes(1), counting_bytes(2), counting_bytes(3)}, sending, {}, {}};
  // The secrets here start at 0xa0 and 0xc0. SecretsAreNeverPrinted searches for these starts in
  // decimal, so changing them means changing its search texts too.
  OlmReceivingChain chain{
      counting_bytes(4), OlmRemoteChainKey{key_from(0xa0), 7}, {}, OlmRatchetCountUnknown{}};
  chain.skipped_message_keys.inner.push_back(OlmMessageKey{key_from(0xc0), 3});
  s.receiving_chains.inner.push_back(chain);
  return s;
}

TEST(OlmPickleLayout, GoldenBytes) {
  EXPECT_EQ(arrays(OlmOneTimeKeys{5, {}, {}}), hex("93 05 80 80"));
  EXPECT_EQ(arrays(OlmFallbackKeys{2, std::nullopt, std::nullopt}), hex("93 02 c0 c0"));
  // A variant is a one-entry map from its name to its content. Unknown has no content and still
  // gets an entry, with nil as the value, while Known carries its count, 300 as cd 01 2c.
  EXPECT_EQ(arrays(OlmRatchetCount{OlmRatchetCountUnknown{}}),
            hex("81 a7 55 6e 6b 6e 6f 77 6e c0"));
  EXPECT_EQ(arrays(OlmRatchetCount{OlmRatchetCountKnown{300}}),
            cat({hex("81"), str("Known"), hex("cd 01 2c")}));
  EXPECT_EQ(arrays(OlmSessionConfig{}), hex("91 a2 56 31"));

  // Key 8 is added before key 1, but the expected bytes list 1 first: entries are written by
  // ascending id, whatever the order of insertion.
  OlmOneTimeKeys otk{9, {}, {}};
  otk.public_keys[8] = counting_bytes(0x20);
  otk.public_keys[1] = counting_bytes(0x40);
  otk.private_keys.insert_or_assign(1, key_from(0x50));
  otk.private_keys.insert_or_assign(8, key_from(0x60));
  EXPECT_EQ(arrays(otk), cat({hex("93 09 82 01"), int_array(0x40), hex("08"), int_array(0x20),
                              hex("82 01"), int_array(0x50), hex("08"), int_array(0x60)}));

  // The inner record is id 2, the key and the published flag (0xc3 is true). The closing 0xc0 is
  // the absent previous key.
  EXPECT_EQ(arrays(OlmFallbackKeys{3, OlmFallbackKey{2, key_from(0x10), true}, std::nullopt}),
            cat({hex("93 03 93 02"), int_array(0x10), hex("c3 c0")}));

  // Unlike the ratchet count, this variant has its tag as the first element of the same array as
  // its fields: tag plus three fields gives 0x94, and the active form with four fields gives 0x95.
  const Bytes inactive = arrays(OlmDoubleRatchet{OlmInactiveRatchet{
      OlmRemoteRootKey{key_from(0x10)}, counting_bytes(0x20), OlmRatchetCountKnown{1}}});
  EXPECT_EQ(inactive, cat({hex("94"), str("inactive"), hex("91"), int_array(0x10), int_array(0x20),
                           hex("81"), str("Known"), hex("01")}));
  // The absent first field is still written, as nil (0xc0), so the later fields keep their
  // positions.
  const Bytes active = arrays(OlmDoubleRatchet{OlmActiveRatchet{
      std::nullopt, OlmRatchetCountKnown{0}, OlmRatchet{key_from(0x10), key_from(0x20)},
      OlmChainKey{key_from(0x30), 4}}});
  EXPECT_EQ(active, cat({hex("95"), str("active"), hex("c0 81"), str("Known"), hex("00 92"),
                         int_array(0x10), int_array(0x20), hex("92"), int_array(0x30), hex("04")}));

  const OlmSessionState s = sample_session(OlmInactiveRatchet{});
  const Bytes whole = arrays(s);
  // Only the two ends are compared as bytes: four fields with the three session keys first, and
  // the config "V1" last. The round trip below covers what lies between.
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 4), hex("94 93 dc 00"));
  EXPECT_EQ(Bytes(whole.end() - 4, whole.end()), hex("91 a2 56 31"));
  EXPECT_EQ(*wire::decode<OlmSessionState>(whole), s);

  // The signing secret is a bin of 32 (seed) or 64 (expanded) bytes.
  EXPECT_EQ(arrays(OlmSigningSecret{OlmSigningExpanded{}}),
            cat({hex("81"), str("Expanded"), hex("c4 40"), Bytes(64, 0)}));
}

TEST(OlmPickleLayout, ReadingForms) {
  // A double-ratchet state as a named map, the tag under "type" anywhere.
  const OlmDoubleRatchet inactive{OlmInactiveRatchet{
      OlmRemoteRootKey{key_from(0x10)}, counting_bytes(0x20), OlmRatchetCountKnown{1}}};
  // The ratchet key comes before the tag, so the reader must cope with fields whose variant it
  // does not know yet. The root key is a named map as well.
  const Bytes map_form =
      cat({hex("84"), str("ratchet_key"), int_array(0x20), str("type"), str("inactive"),
           str("root_key"), hex("81"), str("key"), int_array(0x10), str("ratchet_count"), hex("81"),
           str("Known"), hex("01")});
  auto back = wire::decode<OlmDoubleRatchet>(map_form);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(*back, inactive);

  const struct {
    const char* what;
    Bytes bytes;
  } bad[] = {
      {"no tag", cat({hex("81"), str("ratchet_key"), int_array(0x20)})},
      {"unknown tag", cat({hex("94"), str("dormant"), hex("91"), int_array(0x10), int_array(0x20),
                           hex("81"), str("Known"), hex("01")})},
      {"empty array", hex("90")},
      {"fields short", cat({hex("92"), str("inactive"), hex("91"), int_array(0x10)})},
      {"not a record", hex("a8 69 6e 61 63 74 69 76 65")},
  };
  // The "dormant" row has the shape of a valid inactive ratchet, which leaves the tag as its only
  // error. The last row is the bare string "inactive" without a record around it.
  for (const auto& c : bad)
    EXPECT_FALSE(wire::decode<OlmDoubleRatchet>(c.bytes).ok()) << c.what;

  // Keys of the wrong length, other versions and signing secrets fail.
  EXPECT_FALSE(
      wire::decode<OlmSigningSecret>(cat({hex("81"), str("Normal"), hex("c4 1f"), Bytes(31, 0)}))
          .ok());
  EXPECT_FALSE(
      wire::decode<OlmSigningSecret>(cat({hex("81"), str("Normal"), hex("c4 21"), Bytes(33, 0)}))
          .ok());
  // The version text "V2" is refused. The next line reads "V1" from the map form, where the field
  // is named version.
  EXPECT_FALSE(wire::decode<OlmSessionConfig>(hex("91 a2 56 32")).ok());
  EXPECT_TRUE(wire::decode<OlmSessionConfig>(hex("81 a7 76 65 72 73 69 6f 6e a2 56 31")).ok());
}

TEST(OlmPickleLayout, SecretsAreNeverPrinted) {
  OlmAccount a = OlmAccount::create();
  a.generate_one_time_keys(1);
  a.generate_fallback_key();
  DevicePickle p{a.state(), key_from(0x70), {}, {}};
  p.channel_keys.emplace_back(7, 1, key_from(0xe0));
  p.dm_sessions["peer"].push_back(sample_session(OlmInactiveRatchet{}));
  const std::string text = wire::to_diagnostic(p) + wire::to_diagnostic(a.state()) +
                           wire::to_diagnostic(p.dm_sessions["peer"][0]);
  // Shows that secrets were reached and replaced; without it an empty text would pass the search
  // below.
  EXPECT_NE(text.find("<redacted>"), std::string::npos);
  // The first two bytes, in decimal, of the counting keys placed above: 0x70 is the wrap secret,
  // 0xa0 the remote chain key, 0xc0 the skipped message key and 0xe0 the channel key.
  for (const char* secret : {"112, 113", "160, 161", "192, 193", "224, 225"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

}  // namespace
}  // namespace vel::crypto
