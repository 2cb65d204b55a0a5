// The bridge codec and the layouts derived from the bridge definition, as
// byte tables from the documented examples.
#include "core/bridge/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/layout.hpp"
#include "tests/core/bridge/bytes.hpp"

namespace vel::bridge {
namespace {

using namespace testing;
namespace L = layout;
namespace s = records;

// Checks the bridge's byte format from both ends. Encoding cases run a value through a
// BridgeWriter by way of its layout type and compare the result with bytes built by hand; decoding
// cases feed hand-built bytes to a BridgeReader and expect a value or a CallPanic. Numbers are
// little-endian, texts and lists start with a 32-bit count, and an optional starts with one flag
// byte. Fields follow one another without names or padding, so changing their order or width
// changes these tables.
template <class T>
ByteVec encoded(const typename L::Wire<T>::cpp& value) {
  BridgeWriter w;
  L::encode<T>(w, value);
  return w.to_vector();
}

// Events have an encoder of their own, which writes a 32-bit number for the kind of event before
// the fields.
ByteVec encoded_event(const s::UiEvent& event) {
  BridgeWriter w;
  L::encode_ui_event(w, event);
  return w.to_vector();
}

TEST(BridgeCodec, ValuesHaveTheDocumentedBytes) {
  EXPECT_EQ(encoded<L::Str>(""), (ByteVec{0, 0, 0, 0}));
  EXPECT_EQ(encoded<L::List<L::I64>>({}), (ByteVec{0, 0, 0, 0}));
  EXPECT_EQ(encoded<L::Opt<L::I64>>(std::nullopt), (ByteVec{0}));
  EXPECT_EQ(encoded<L::Opt<L::I64>>(7), cat({{1}, le64(7)}));
  EXPECT_EQ(encoded<L::Bool>(true), (ByteVec{1}));
  EXPECT_EQ(encoded<L::Bool>(false), (ByteVec{0}));
  EXPECT_EQ(encoded<L::Str>("abc"), (ByteVec{3, 0, 0, 0, 0x61, 0x62, 0x63}));
  // Two's complement makes -1 eight bytes of 0xFF.
  EXPECT_EQ(encoded<L::I64>(-1), ByteVec(8, 0xFF));
  EXPECT_EQ(encoded<L::U32>(1), (ByteVec{1, 0, 0, 0}));
  EXPECT_EQ(encoded<L::List<L::I64>>({1, -2}), cat({le32(2), le64(1), le64(-2)}));
  // Raw bytes have the same shape as a text but needn't be UTF-8: 0xFF passes here, while
  // read_string refuses it below.
  EXPECT_EQ(encoded<L::Bytes>({0xFF, 0x00}), (ByteVec{2, 0, 0, 0, 0xFF, 0x00}));
}

TEST(BridgeCodec, ReaderTakesAnyNonZeroByteAsTrueOrPresent) {
  for (const std::uint8_t b : {1, 2, 0xFF}) {
    const ByteVec bool_bytes{b};
    BridgeReader r1(bool_bytes);
    EXPECT_TRUE(r1.read_bool());
    const ByteVec opt_bytes = cat({{b}, le64(42)});
    BridgeReader r2(opt_bytes);
    EXPECT_EQ(L::decode<L::Opt<L::I64>>(r2), 42);
  }
}

TEST(BridgeCodec, MalformedInputFailsAsAPanic) {
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* expected;
  };
  // Each row breaks one step of read_string: the 4-byte count, its sign, the bytes it promises, or
  // their encoding. In the last row the count of 2 is met, but 0xE2 opens a three-byte sequence
  // that ends after one.
  const std::vector<Case> cases = {
      {"three bytes where an i32 is due", {1, 2, 3}, "end of data"},
      {"a text cut short", cat({le32(5), {'a', 'b'}}), "end of data"},
      {"a count of -1", le32(-1), "negative length -1"},
      {"a count the bytes cannot hold", cat({le32(0x7FFFFFFF), {'a'}}), "end of data"},
      {"a lone 0xFF byte", cat({le32(1), {0xFF}}), "invalid utf-8"},
      {"an unfinished sequence", cat({le32(2), {'a', 0xE2}}), "incomplete utf-8"},
  };
  for (const auto& c : cases) {
    BridgeReader r(c.bytes);
    try {
      (void)r.read_string();
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const CallPanic& e) {
      // Only a part of the message is matched, so the panic may say more around it.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // A short read leaves nothing half-read behind: the position is the end.
  const ByteVec three{1, 2, 3};
  BridgeReader r(three);
  EXPECT_THROW((void)r.read_i32(), CallPanic);
  // An i32 needs four bytes and three are there; the position still moves to 3, so a later read
  // can't pick up the remains.
  EXPECT_EQ(r.position(), 3U);
}

TEST(BridgeCodec, AListCountAboveTheDataFailsWithoutReservingIt) {
  // The count claims 2147483647 elements of eight bytes, about 16 GiB, with one element present. A
  // failed allocation would throw something other than CallPanic and so fail the test.
  const ByteVec bytes = cat({le32(0x7FFFFFFF), le64(1)});
  BridgeReader r(bytes);
  EXPECT_THROW((void)L::decode<L::List<L::I64>>(r), CallPanic);
}

TEST(BridgeCodec, LengthsAboveTheI32LimitFailInsteadOfTruncating) {
  BridgeWriter w;
  EXPECT_NO_THROW(w.write_count(kMaxCodecLength));
  EXPECT_THROW(w.write_count(kMaxCodecLength + 1), CallPanic);
  // Cut to 32 bits, 2^32 would become 0 and pass for an empty value. Only the count is written, so
  // no data of that size is needed.
  EXPECT_THROW(w.write_count(std::size_t{1} << 32), CallPanic);
}

TEST(BridgeCodec, EnumIndexesOutOfRangeFailWithTheEnumsName) {
  struct Case {
    std::int32_t index;
    const char* expected;
  };
  for (const auto& c : {Case{4, "Invalid variant for UiPresence: 4"},
                        Case{-1, "Invalid variant for UiPresence: -1"}}) {
    // For -1 these are four bytes of 0xFF; the message must show -1, so the index is read as
    // signed.
    const ByteVec bytes = le32(c.index);
    BridgeReader r(bytes);
    try {
      (void)L::decode<s::UiPresence>(r);
      ADD_FAILURE() << c.index << " decoded";
    } catch (const CallPanic& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // The limit belongs to each enum: 3 is valid for UiAudience, whereas 2 is already too high for
  // UiChannelKind.
  const ByteVec three = le32(3);
  BridgeReader ok(three);
  EXPECT_EQ(L::decode<s::UiAudience>(ok), s::UiAudience::Nobody);
  const ByteVec two = le32(2);
  BridgeReader bad(two);
  EXPECT_THROW((void)L::decode<s::UiChannelKind>(bad), CallPanic);
}

// ---------------------------------------------------------------- records

TEST(BridgeLayout, RecordsHaveTheDocumentedBytes) {
  s::UiServer server;
  server.id = 1;
  server.name = "s";
  server.owner = 2;
  server.icon = "";
  // All 64 bits are set, so the expected bytes can be written as le64(-1): the same bit pattern in
  // a signed type.
  server.my_permissions = 0xFFFF'FFFF'FFFF'FFFFULL;
  server.public_ = true;
  server.description = "d";
  server.group = true;
  // No roles, no channels: two counts of 0; the absent time-out is one 00.
  EXPECT_EQ(encoded<s::UiServer>(server), cat({le64(1),
                                               str("s"),
                                               le64(2),
                                               str(""),
                                               le64(-1),
                                               le32(0),
                                               le32(0),
                                               {1},
                                               str("d"),
                                               {0},
                                               {1}}));

  s::UiMessage undecrypted{9, 3, 4, std::nullopt, 0};
  EXPECT_EQ(encoded<s::UiMessage>(undecrypted), cat({le64(9), le64(3), le64(4), {0}, le64(0)}));

  s::UiLinkPreview preview;
  preview.url = "u";
  preview.title = "t";
  EXPECT_EQ(encoded<s::UiLinkPreview>(preview), cat({str("u"), {1}, str("t"), {0}, {0}, {0}}));

  s::UiLeaderboard board;
  board.my_xp = 250;
  board.level = 2;
  board.level_xp = 0;
  board.level_cost = 175;
  EXPECT_EQ(encoded<s::UiLeaderboard>(board),
            cat({le32(0), {0}, le64(250), le32(2), le64(0), le64(175)}));

  EXPECT_EQ(encoded<s::UiDmThread>(s::UiDmThread{5, "", 0}), cat({le64(5), str(""), le64(0)}));

  // Same field types, same bytes: only the call's result type tells them apart.
  EXPECT_EQ(encoded<s::UiBlocked>(s::UiBlocked{7, "x"}),
            encoded<s::UiNewWebhook>(s::UiNewWebhook{7, "x"}));
  EXPECT_EQ(encoded<s::UiPermission>(s::UiPermission{8, "a", "b"}),
            encoded<s::UiNewBot>(s::UiNewBot{8, "a", "b"}));

  s::UiRole role{4, "mod", 0x00FF00, 0x8000'0000'0000'0001ULL, -1, false};
  // le64 takes a signed value, so the number with its top bit set is cast; its eight bytes stay 01
  // 00 00 00 00 00 00 80.
  EXPECT_EQ(encoded<s::UiRole>(role),
            cat({le64(4),
                 str("mod"),
                 le32(0x00FF00),
                 le64(static_cast<std::int64_t>(0x8000'0000'0000'0001ULL)),
                 le32(-1),
                 {0}}));

  s::UiMember member;
  member.user = 1;
  member.handle = "h";
  member.profile.username = "n";
  member.profile.presence = s::UiPresence::Invisible;
  member.roles = {3};
  member.status = s::UiStatus::Offline;
  member.timeout_until_ms = 10;
  // The nested profile has no count or marker of its own, so a field added to UiProfile also
  // shifts everything after it here. The time-out, which is present, is the flag 1 and then 10.
  EXPECT_EQ(encoded<s::UiMember>(member), cat({le64(1),
                                               str("h"),
                                               // the profile inline
                                               str("n"),
                                               {0},
                                               str(""),
                                               str(""),
                                               le32(3),
                                               str(""),
                                               {0},
                                               {0},
                                               le32(0),
                                               str(""),
                                               str(""),
                                               // roles, status, is_owner, bot, timeout
                                               le32(1),
                                               le64(3),
                                               le32(3),
                                               {0},
                                               {0},
                                               {1},
                                               le64(10)}));
}

TEST(BridgeLayout, ProfileTravelsBothWaysByteForByte) {
  s::UiProfile profile;
  profile.username = "Ann";
  profile.avatar = "media:1";
  profile.bio = "hi\n";
  profile.status = "away";
  profile.presence = s::UiPresence::DoNotDisturb;
  // A text's count is in bytes, not characters: this one sign is three bytes of UTF-8.
  profile.status_emoji = "☕";
  profile.status_until_ms = 1'700'000'000'000;
  profile.accent = 0xABCDEF;
  profile.activity_kind = "playing";
  profile.activity = "Chess";
  const ByteVec bytes = encoded<s::UiProfile>(profile);
  BridgeReader r(bytes);
  EXPECT_EQ(L::decode<s::UiProfile>(r), profile);
  // Nothing may be left over, or whatever follows a profile in a call would be read from the wrong
  // place.
  EXPECT_EQ(r.remaining(), 0U);
}

TEST(BridgeLayout, ProfileOverrideAbsentOrEmpty) {
  // set_server_profile's second argument: absent is 00; present with four
  // absent values is 01 00 00 00 00.
  EXPECT_EQ(encoded<L::Opt<s::UiProfileOverride>>(std::nullopt), (ByteVec{0}));
  EXPECT_EQ(encoded<L::Opt<s::UiProfileOverride>>(s::UiProfileOverride{}),
            (ByteVec{1, 0, 0, 0, 0}));
}

// ----------------------------------------------------------------- events

TEST(BridgeLayout, EventsHaveTheDocumentedBytes) {
  // An event without fields is its number alone: 6 in four bytes.
  EXPECT_EQ(encoded_event(s::ui::FriendsChanged{}), (ByteVec{6, 0, 0, 0}));
  EXPECT_EQ(encoded_event(s::ui::Disconnected{}), (ByteVec{0x0E, 0, 0, 0}));
  EXPECT_EQ(encoded_event(s::ui::UploadProgress{7, 524'328, 1'048'656}),
            cat({le32(15), le64(7), le64(524'328), le64(1'048'656)}));
  EXPECT_EQ(encoded_event(s::ui::Typing{77, std::nullopt}), cat({le32(9), le64(77), {0}}));
  EXPECT_EQ(encoded_event(s::ui::Typing{77, 5}), cat({le32(9), le64(77), {1}, le64(5)}));
  EXPECT_EQ(encoded_event(s::ui::Activity{77, std::nullopt}), cat({le32(12), le64(77), {0}}));
  EXPECT_EQ(encoded_event(s::ui::Activity{77, s::UiActivity{"playing", "g", "d", "a", 3}}),
            cat({le32(12), le64(77), {1}, str("playing"), str("g"), str("d"), str("a"), le64(3)}));
  EXPECT_EQ(encoded_event(s::ui::VoiceRoom{s::UiVoiceRoom{42, {}}}),
            cat({le32(11), le64(42), le32(0)}));
  // Each entry of the room adds ten bytes after the count: a number of eight and two flags.
  EXPECT_EQ(encoded_event(s::ui::VoiceRoom{s::UiVoiceRoom{42, {{1, true, false}}}}),
            cat({le32(11), le64(42), le32(1), le64(1), {1}, {0}}));
  // Both 3s are four bytes wide but differ in meaning: the first numbers the event, the last is
  // the index of Offline.
  EXPECT_EQ(encoded_event(s::ui::Presence{5, s::UiStatus::Offline}),
            cat({le32(3), le64(5), le32(3)}));
  EXPECT_EQ(encoded_event(s::ui::Dm{5, true, "hey", 99}),
            cat({le32(0), le64(5), {1}, str("hey"), le64(99)}));
  // The message's fields come straight after the event number, just as they do when a UiMessage is
  // encoded alone.
  EXPECT_EQ(encoded_event(s::ui::ChannelMessage{s::UiMessage{1, 2, 3, "t", 4}}),
            cat({le32(1), le64(1), le64(2), le64(3), {1}, str("t"), le64(4)}));
  EXPECT_EQ(encoded_event(s::ui::MessageDeleted{2, 1}), cat({le32(7), le64(2), le64(1)}));
  EXPECT_EQ(encoded_event(s::ui::CallSignal{3, 4, "{}"}),
            cat({le32(10), le64(3), le64(4), str("{}")}));
  EXPECT_EQ(encoded_event(s::ui::Banned{"spam"}), cat({le32(13), str("spam")}));
}

}  // namespace
}  // namespace vel::bridge
