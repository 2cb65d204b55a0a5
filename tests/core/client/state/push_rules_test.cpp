// The fixed contents of direct messages and the stateless rules of pushed
// events, and the pushes that need no work beyond passing their fields on.

#include <cstdint>
#include <limits>

#include "core/client/content_helpers.hpp"
#include "core/client/dm_events.hpp"
#include "core/client/push_events.hpp"
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {
namespace {

// Checks the fixed direct-message texts and the small rules of pushed events by calling them
// directly, mostly with tables of inputs placed on and just past each limit. The call-signal tests
// follow such a text through its stages: a decimal field, the split into time, recipient and body,
// then the time window. The last test goes through ClientState::handle_push instead, on a state
// without a connection, so the events it expects have to come from the push alone.
TEST(DmContents, AreTheFixedEnvelopes) {
  EXPECT_EQ(RESYNC_ENVELOPE, std::string_view("\x01ovc{\"t\":\"rs\"}", 14));
  EXPECT_TRUE(is_silent_content(RESYNC_ENVELOPE));
  EXPECT_EQ(UNDECRYPTABLE_DM_NOTICE.size(), 139u);
  EXPECT_EQ(UNDECRYPTABLE_DM_NOTICE,
            "\x01ovc{\"t\":\"sys\",\"b\":\"A message from them couldn't be decrypted on this "
            "device. The chat has repaired itself, so ask them to send it again.\"}");
  EXPECT_EQ(KEYS_MISSING_DM_NOTICE.size(), 136u);
  EXPECT_EQ(KEYS_MISSING_DM_NOTICE,
            "\x01ovc{\"t\":\"sys\",\"b\":\"This message was sent before this device had the keys, "
            "so it can't be opened here. Restore your backup to read it.\"}");
  EXPECT_FALSE(is_silent_content(UNDECRYPTABLE_DM_NOTICE));
}

// The magnitude of the smallest id, 9223372036854775808, does not fit a signed 64-bit integer, so
// plain negation would overflow; modulo 500 it gives 308. A plain remainder would also turn -1234
// into -234, a negative delay, where 234 is expected.
TEST(RotationDelay, IsTheUserIdsMagnitudeModulo500) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1234, 234}, {-1234, 234}, {500, 0}, {0, 0}, {499, 499}, {kMin, 308}, {kMax, 307}};
  for (const auto& [user, ms] : cases)
    EXPECT_EQ(rotation_delay(user).count(), ms) << user;
}

TEST(CallSignalText, DecimalFieldsAreStrict) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // One sign is allowed and leading zeros are harmless, but the whole text must be the number. A
  // value one past either end of the range is refused instead of wrapping round.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5a", std::nullopt},
      {"0x5", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parse_decimal_i64(text), value) << '"' << text << '"';
}

TEST(CallSignalText, SplitsAtTheFirstTwoLineFeeds) {
  // Line feeds after the second one belong to the body, including the last, so a body may span
  // several lines.
  EXPECT_EQ(parse_call_signal("100\n7\n{\"sdp\":\"a\nb\"}\n"),
            (CallSignalText{100, 7, "{\"sdp\":\"a\nb\"}\n"}));
  // The second line feed is required even when the body is empty: with it the body is "", without
  // it, as in "100\n7" below, there is no signal at all.
  EXPECT_EQ(parse_call_signal("100\n7\n"), (CallSignalText{100, 7, ""}));
  EXPECT_EQ(parse_call_signal("+100\n-7\nx"), (CallSignalText{100, -7, "x"}));
  EXPECT_EQ(parse_call_signal("100\n7"), std::nullopt);
  EXPECT_EQ(parse_call_signal("100 \n7\nx"), std::nullopt);
  // An empty recipient field is not read as 0; it makes the whole text invalid.
  EXPECT_EQ(parse_call_signal("100\n\nx"), std::nullopt);
}

TEST(CallSignalText, TheWindowIs90SecondsEitherWay) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t now, sent;
    bool inside;
  };
  // Both ends count as inside: 1,000,000 - 910,000 is exactly 90,000. The extreme pairs guard
  // against overflow: kMax - kMin is 2^64 - 1, which would wrap to -1 in 64 bits and look like a
  // signal sent a moment ago.
  const Case cases[] = {
      {1'000'000, 910'000, true},
      {1'000'000, 909'999, false},
      {1'000'000, 1'090'000, true},
      {1'000'000, 1'090'001, false},
      {0, kMin, false},
      {kMax, kMin, false},
      {kMin, kMax, false},
      {kMax, kMax - 90'000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(within_call_signal_window(c.now, c.sent), c.inside) << c.now << " " << c.sent;
}

TEST(Pushes, WithoutWorkPassTheirFieldsOn) {
  // Requests fail without a connection, so a push that needed one could not be answered properly
  // here.
  ClientState state = offline(1);
  const wire::VoiceRoom room{9, {{3, true, false}}};
  const wire::Activity activity{wire::ActivityKind::Listening, "song", "artist", "player", 42};
  // A missing optional field is passed on as missing: an activity that ended and a typing notice
  // without a channel still give an event, unlike the pushes that map to no event at all.
  const std::pair<wire::ServerMsg, std::optional<ClientEvent>> cases[] = {
      {sm::VoiceRoom{room}, event::VoiceRoom{room}},
      {sm::ActivityChanged{3, activity}, event::Activity{3, activity}},
      {sm::ActivityChanged{3, std::nullopt}, event::Activity{3, std::nullopt}},
      {sm::AccountBanned{"spam"}, event::Banned{"spam"}},
      {sm::FriendsChanged{}, event::FriendsChanged{}},
      {sm::PinsChanged{9}, event::PinsChanged{9}},
      {sm::MessageDeleted{9, 77}, event::MessageDeleted{9, 77}},
      {sm::Typing{3, 9}, event::Typing{3, 9}},
      {sm::Typing{3, std::nullopt}, event::Typing{3, std::nullopt}},
      {sm::PresenceChanged{3, wire::Status::DoNotDisturb},
       event::Presence{3, wire::Status::DoNotDisturb}},
      {sm::ProfileChanged{3}, event::ProfileChanged{3}},
      {sm::ServerChanged{4}, event::ServerChanged{4}},
      // Not a push the client acts on.
      {sm::Servers{}, std::nullopt},
      {sm::Ok{}, std::nullopt},
  };
  for (const auto& [push, expected] : cases) {
    SCOPED_TRACE(wire::variant_name(push));
    EXPECT_EQ(run(state.handle_push(std::make_shared<const wire::ServerMsg>(push))), expected);
  }
  // A null push is accepted and gives no event.
  EXPECT_EQ(run(state.handle_push(nullptr)), std::nullopt);
}

}  // namespace
}  // namespace vel::client::testing
