// Received records to UI records: decrypted channel messages, history and
// pins, the leaderboard level, every wire record and the pass-through events.
// Each wire record is filled with a distinct value per field, so a field
// copied into the wrong place shows.
#include "core/session/convert.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::session {
namespace {

namespace ev = client::event;
using client::ClientEvent;

// ------------------------------------------------------ channel messages

TEST(ConvertMessage, ChannelMessageVariants) {
  // An empty `expected` means the event yields no UI message at all, which is a different result
  // from a message whose text is missing.
  struct Case {
    const char* label;
    ClientEvent event;
    std::optional<UiMessage> expected;
  };
  // The second and third rows hold apart two states that are easily merged: an empty string is a
  // readable message with nothing in it, while `nullopt` marks one that could not be read. Code
  // that tests for an empty string instead of a missing one would break one of these rows.
  const std::vector<Case> cases = {
      {"decrypted", ev::ChannelMessage{11, 22, 33, "hello", 44},
       UiMessage{11, 22, 33, "hello", 44}},
      {"decrypted, empty text is still text", ev::ChannelMessage{1, 2, 3, "", 4},
       UiMessage{1, 2, 3, std::string{}, 4}},
      {"unreadable: no text, time 0", ev::ChannelMessageUnreadable{11, 22, 33},
       UiMessage{11, 22, 33, std::nullopt, 0}},
      {"a direct message gives none", ev::Dm{5, 6, "x", 7, 8}, std::nullopt},
      {"a push gives none", ev::PinsChanged{22}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both sides are optionals, so an expected `nullopt` matches only an empty result, not a
    // message with default fields.
    EXPECT_EQ(to_ui_message(c.event), c.expected);
  }
}

// The floor is exclusive: a message is kept only when its id is greater. With floor 10, id 9 and
// id 10 are dropped and 11, 12 and 13 stay in page order. The unreadable message 12 passes the
// same id check and keeps its place without text.
TEST(ConvertMessage, HistoryKeepsOrderDropsFloorAndNonMessages) {
  const std::vector<ClientEvent> page = {
      ev::ChannelMessage{9, 1, 5, "below", 90},
      ev::ChannelMessage{10, 1, 5, "at floor", 100},
      ev::ChannelMessage{11, 1, 5, "a", 110},
      ev::ChannelMessageUnreadable{12, 1, 6},
      ev::FriendsChanged{},
      ev::ChannelMessage{13, 1, 5, "b", 130},
  };
  EXPECT_EQ(history_messages(page, 10),
            (std::vector<UiMessage>{
                {11, 1, 5, "a", 110}, {12, 1, 6, std::nullopt, 0}, {13, 1, 5, "b", 130}}));
  // Floor 0 lets each positive id through, so five of the six events remain. The one still missing
  // is `FriendsChanged`, which shows that its removal has nothing to do with the floor.
  EXPECT_EQ(history_messages(page, 0).size(), 5u);
}

// The same page goes through both functions so that the difference can only come from the floor.
// At floor 4, id 3 lies below and id 4 exactly on it, so the history is empty, and `Banned` is no
// message in either case.
TEST(ConvertMessage, FloorAppliesToHistoryNotToPins) {
  const std::vector<ClientEvent> page = {
      ev::ChannelMessage{3, 1, 5, "x", 30},
      ev::ChannelMessageUnreadable{4, 1, 5},
      ev::Banned{"r"},
  };
  EXPECT_TRUE(history_messages(page, 4).empty());
  // `pin_messages` takes no floor, so both messages come back, including the unreadable one with
  // time 0. Only the event that is not a message is left out.
  EXPECT_EQ(pin_messages(page),
            (std::vector<UiMessage>{{3, 1, 5, "x", 30}, {4, 1, 5, std::nullopt, 0}}));
}

// ------------------------------------------------------------ the level

// The level as the rule states it, step by step.
std::uint32_t reference_level(std::int64_t xp) {
  std::uint32_t level = 0;
  // Amounts below 100, negative ones included, do not enter the loop and give level 0.
  std::int64_t remaining = xp;
  std::int64_t cost = 100;
  while (remaining >= cost) {
    ++level;
    remaining -= cost;
    // The level is widened to 64 bits before it is squared. The levels reached here exceed one
    // million, where 5 * l * l is already above 5,000,000,000,000 and would wrap in 32 bits.
    const std::int64_t l = level;
    // This is the price of the next level, worked out from the level just reached. Level 1 gives 5
    // + 50 + 100 = 155, so level 2 needs 100 + 155 = 255 points in total. Level 2 gives 20 + 100 +
    // 100 = 220, so level 3 needs 475.
    cost = 5 * l * l + 50 * l + 100;
  }
  return level;
}

TEST(ConvertLevel, Examples) {
  struct Case {
    std::int64_t xp;
    std::uint32_t level;
  };
  // Each of the first three thresholds, 100, 255 and 475, appears with the amount one below it, so
  // an off-by-one error in either direction fails. The smallest 64-bit value checks that a
  // negative amount gives level 0 rather than overflowing on the way.
  const std::vector<Case> cases = {
      {std::numeric_limits<std::int64_t>::min(), 0},
      {-1, 0},
      {0, 0},
      {99, 0},
      {100, 1},
      {254, 1},
      {255, 2},
      {474, 2},
      {475, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xp);
    EXPECT_EQ(xp_level(c.xp), c.level);
    // The reference is held to the same literal numbers, so that a later comparison with
    // `reference_level` rests on a rule that was itself checked.
    EXPECT_EQ(reference_level(c.xp), c.level);
  }
}

TEST(ConvertLevel, EveryThresholdAndTheLargestAmountMatchTheStepwiseRule) {
  // Walk the thresholds the stepwise rule produces up to INT64_MAX and check
  // both sides of each.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t threshold = 0;  // points needed for `level`
  std::uint32_t level = 0;
  std::int64_t cost = 100;
  // The comparison subtracts rather than testing `threshold + cost <= kMax`, because that sum
  // could overflow a signed integer, which is undefined behaviour. Passing the check guarantees
  // that the addition below fits.
  while (cost <= kMax - threshold) {
    threshold += cost;
    ++level;
    const std::int64_t l = level;
    cost = 5 * l * l + 50 * l + 100;
    // One point less than the threshold must still give the previous level. `ASSERT_EQ` ends the
    // test at the first mismatch; with more than a million rounds, a non-fatal check could flood
    // the output.
    ASSERT_EQ(xp_level(threshold - 1), level - 1) << threshold;
    ASSERT_EQ(xp_level(threshold), level) << threshold;
  }
  // The loop stops when the next threshold would lie beyond `kMax`, so the largest amount belongs
  // to the last level reached.
  EXPECT_EQ(xp_level(kMax), level);
  EXPECT_EQ(xp_level(kMax), reference_level(kMax));
  // This guards the test itself: if the loop ended early, the checks inside it would pass while
  // covering very little.
  EXPECT_GT(level, 1'000'000u);
}

// ----------------------------------------------------------------- enums

TEST(ConvertEnum, CarriedOverByIndex) {
  // Each pair is compared by name, so a conversion that carries the index over fails here as soon
  // as the enumerators of one side are reordered without the other. `Status` and `Presence` need
  // their own rows because their last values differ: `Offline` in one, `Invisible` in the other.
  EXPECT_EQ(to_ui_status(wire::Status::Online), UiStatus::Online);
  EXPECT_EQ(to_ui_status(wire::Status::Idle), UiStatus::Idle);
  EXPECT_EQ(to_ui_status(wire::Status::DoNotDisturb), UiStatus::DoNotDisturb);
  EXPECT_EQ(to_ui_status(wire::Status::Offline), UiStatus::Offline);
  EXPECT_EQ(to_ui(wire::FriendState::Friends), UiFriendState::Friends);
  EXPECT_EQ(to_ui(wire::FriendState::Incoming), UiFriendState::Incoming);
  EXPECT_EQ(to_ui(wire::FriendState::Outgoing), UiFriendState::Outgoing);
  EXPECT_EQ(to_ui(wire::Presence::Online), UiPresence::Online);
  EXPECT_EQ(to_ui(wire::Presence::Idle), UiPresence::Idle);
  EXPECT_EQ(to_ui(wire::Presence::DoNotDisturb), UiPresence::DoNotDisturb);
  EXPECT_EQ(to_ui(wire::Presence::Invisible), UiPresence::Invisible);
  EXPECT_EQ(to_ui(wire::ChannelKind::Text), UiChannelKind::Text);
  EXPECT_EQ(to_ui(wire::ChannelKind::Divider), UiChannelKind::Divider);
}

// ---------------------------------------------------------------- records

TEST(ConvertRecord, ActivityKindTexts) {
  struct Case {
    wire::ActivityKind kind;
    const char* text;
  };
  // The temporary vector lives until the loop ends, because the range-based `for` binds it to a
  // reference directly.
  for (const auto& c : std::vector<Case>{{wire::ActivityKind::Playing, "playing"},
                                         {wire::ActivityKind::Listening, "listening"},
                                         {wire::ActivityKind::Watching, "watching"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_ui_activity(wire::Activity{c.kind, "name", "detail", "app", 77}),
              (UiActivity{c.text, "name", "detail", "app", 77}));
  }
  // The numbers beside the activities run 5, then 3, so a conversion that sorted by them would
  // fail. Each number must also stay with its own activity.
  const std::vector<std::pair<std::int64_t, wire::Activity>> pairs = {
      {5, {wire::ActivityKind::Watching, "n", "d", "a", 1}},
      {3, {wire::ActivityKind::Playing, "m", "e", "b", 2}}};
  EXPECT_EQ(to_ui_list(pairs), (std::vector<UiUserActivity>{{5, {"watching", "n", "d", "a", 1}},
                                                            {3, {"playing", "m", "e", "b", 2}}}));
}

TEST(ConvertRecord, RecordsWithDroppedOrComputedFields) {
  // The level is not part of the wire record. It is computed from the points: 255 is exactly the
  // second threshold, which gives 2.
  EXPECT_EQ(to_ui(wire::XpEntry{1, "h", 255}), (UiXpEntry{1, "h", 255, 2}));
  // The second wire field, 2 here, has no place in the UI record. The next check leaves that field
  // empty and expects the same shape, so its absence must not disturb the fields after it.
  EXPECT_EQ(to_ui(wire::AuditEntry{1, 2, "actor", "action", "target", "detail", 3}),
            (UiAuditEntry{1, "actor", "action", "target", "detail", 3}));
  EXPECT_EQ(to_ui(wire::AuditEntry{1, std::nullopt, "system", "a", "t", "d", 3}),
            (UiAuditEntry{1, "system", "a", "t", "d", 3}));
  // The dropped value sits in the middle: 2 disappears and 3 moves up to follow the reason.
  // Copying by position would put 2 there.
  EXPECT_EQ(to_ui(wire::BanInfo{1, "handle", "reason", 2, 3}), (UiBan{1, "handle", "reason", 3}));
  EXPECT_EQ(to_ui(wire::WebhookInfo{1, 2, "name", 3}), (UiWebhook{1, 2, "name"}));
  // A cached message does not hold its channel, so the caller passes it in. The 9 must land
  // between the message id 1 and the sender 2.
  EXPECT_EQ(to_ui(wire::CachedMessage{1, 2, "t", 3}, 9), (UiMessage{1, 9, 2, "t", 3}));
  EXPECT_EQ(to_ui(wire::DmEntry{true, "t", 3, 4}), (UiDm{true, "t", 3}));
}

// The mirrors that the API layer used to copy by hand: a bit set with its
// top bit set keeps all 64 bits in the UI's signed value, and the nested
// lists of the overview convert element by element.
TEST(ConvertRecord, MirroredApiRecords) {
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  // Setting bit 63 together with the value 5 gives, read as a signed two's complement number, the
  // smallest 64-bit value plus 5. A conversion that clamped or went through a narrower type would
  // lose either the top bit or the low ones.
  EXPECT_EQ(to_ui(wire::ChannelOverride{3, kTopBit | 5, 6}),
            (UiChannelOverride{3, std::numeric_limits<std::int64_t>::min() + 5, 6}));
  EXPECT_EQ(to_ui(wire::Privacy{wire::Audience::Nobody, wire::Audience::ServerMembers}),
            (UiPrivacy{UiAudience::Nobody, UiAudience::ServerMembers}));
  // The missing value between two present strings must stay missing and not turn into an empty
  // string.
  EXPECT_EQ(to_ui(wire::LinkPreview{"u", "t", std::nullopt, "s", wire::Bytes{1, 2}}),
            (UiLinkPreview{"u", "t", std::nullopt, "s", std::vector<std::uint8_t>{1, 2}}));

  wire::AdminOverview overview{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, {}, {}};
  // Two nodes with opposite flags and different numbers show that the conversion visits each
  // element and keeps the order, not just that it copies the first.
  overview.nodes = {{"a", "1.0", 11, 12, true, 13, 14}, {"b", "1.1", 15, 16, false, 17, 18}};
  overview.hours = {{19, 20, 21, 22}};
  const UiAdminOverview expected{
      1,
      2,
      3,
      4,
      5,
      6,
      7,
      8,
      9,
      10,
      {{"a", "1.0", 11, 12, true, 13, 14}, {"b", "1.1", 15, 16, false, 17, 18}},
      {{19, 20, 21, 22}}};
  EXPECT_EQ(to_ui(overview), expected);
}

TEST(ConvertRecord, FieldForFieldRecords) {
  EXPECT_EQ(to_ui(wire::FriendInfo{1, "h", wire::FriendState::Outgoing, wire::Status::Idle}),
            (UiFriend{1, "h", UiFriendState::Outgoing, UiStatus::Idle}));
  EXPECT_EQ(to_ui(wire::InviteInfo{"code", 1, 2, 3, 4, true}),
            (UiInvite{"code", 1, 2, 3, 4, true}));
  // The second invite checks that a missing optional stays missing while real zeros stand right
  // next to it; the two must not be confused.
  EXPECT_EQ(to_ui(wire::InviteInfo{"c", 0, 0, std::nullopt, 4, false}),
            (UiInvite{"c", 0, 0, std::nullopt, 4, false}));
  EXPECT_EQ(to_ui(wire::BlockedUser{1, "h"}), (UiBlocked{1, "h"}));
  EXPECT_EQ(to_ui(wire::MomentsInfo{1, "h", 2, 3, 4}), (UiMoments{1, "h", 2, 3, 4}));
  EXPECT_EQ(to_ui(wire::DirectoryEntry{1, "name", "icon", "desc", 2, true}),
            (UiDirectoryEntry{1, "name", "icon", "desc", 2, true}));
  EXPECT_EQ(to_ui(wire::EmojiInfo{1, "name", "media", true}), (UiEmoji{1, "name", "media", true}));
  EXPECT_EQ(to_ui(wire::IceServer{{"stun:a", "turn:b"}, "user", "secret"}),
            (UiIceServer{{"stun:a", "turn:b"}, "user", "secret"}));
  // Neighbouring flags differ, so exchanging two adjacent ones changes the result and fails the
  // comparison.
  EXPECT_EQ(to_ui(wire::AdminUser{1, "handle", "name", 2, true, false, true, false, 3, 4, "spam"}),
            (UiAdminUser{1, "handle", "name", 2, true, false, true, false, 3, 4, "spam"}));
  EXPECT_EQ(to_ui(wire::AdminServer{1, "name", "owner", 2, 3, true, 4}),
            (UiAdminServer{1, "name", "owner", 2, 3, true, 4}));
  EXPECT_EQ(to_ui(wire::AdminNode{"node", "1.2", 1, 2, true, 3, 4}),
            (UiAdminNode{"node", "1.2", 1, 2, true, 3, 4}));
  EXPECT_EQ(to_ui_voice_room(wire::VoiceRoom{5, {{1, true, false}, {2, false, true}}}),
            (UiVoiceRoom{5, {{1, true, false}, {2, false, true}}}));
}

TEST(ConvertRecord, MemberWithItsProfile) {
  const wire::Profile profile{"user",    "avatar", "bio",    "status", wire::Presence::DoNotDisturb,
                              "emoji",   1,        "banner", 0xABCDEF, "kind",
                              "activity"};
  const UiProfile ui_profile{"user",    "avatar", "bio",    "status", UiPresence::DoNotDisturb,
                             "emoji",   1,        "banner", 0xABCDEF, "kind",
                             "activity"};
  EXPECT_EQ(to_ui(profile), ui_profile);
  // The profile is nested in the member, so this relies on the profile conversion checked just
  // above. If only this check fails, the fault lies in the member's own fields.
  EXPECT_EQ(
      to_ui(wire::MemberInfo{2, "handle", profile, {7, 8}, wire::Status::Offline, true, false, 3}),
      (UiMember{2, "handle", ui_profile, {7, 8}, UiStatus::Offline, true, false, 3}));

  // The fields that may be absent are left out, while the plain strings are empty. The result must
  // keep that difference, so that the UI can tell "not set" from "set to nothing".
  const wire::Profile bare{"u", std::nullopt, "",           "", wire::Presence::Invisible,
                           "",  std::nullopt, std::nullopt, 0,  "",
                           ""};
  EXPECT_EQ(to_ui(bare), (UiProfile{"u", std::nullopt, "", "", UiPresence::Invisible, "",
                                    std::nullopt, std::nullopt, 0, "", ""}));
}

TEST(ConvertRecord, ServerWithRolesAndChannelsInOrder) {
  wire::ServerSummary server;
  server.id = 1;
  server.name = "name";
  server.owner = 2;
  server.icon = "icon";
  // All 64 bits are set. The UI field must be able to hold this value unsigned, since brace
  // initialisation of `expected` with the same literal would not compile for a signed 64-bit
  // field. The channel override, by contrast, uses a signed value.
  server.my_permissions = 0xFFFF'FFFF'FFFF'FFFFu;
  server.roles = {{10, "admin", 0x112233, 1, 2, false}, {11, "everyone", 0, 64, 0, true}};
  // The second channel has each flag opposite to the first, so a flag that was hard-wired or taken
  // from the wrong channel shows in one of the two.
  server.channels = {{20, "general", wire::ChannelKind::Text, true, false, "topic", true, false, 5,
                      false, true, false},
                     {21, "Voice", wire::ChannelKind::Divider, false, true, "", false, true, 0,
                      true, false, true}};
  server.public_ = true;
  server.description = "desc";
  server.my_timeout_until_ms = 3;
  server.group = true;

  const UiServer expected{
      1,
      "name",
      2,
      "icon",
      0xFFFF'FFFF'FFFF'FFFFu,
      {{10, "admin", 0x112233, 1, 2, false}, {11, "everyone", 0, 64, 0, true}},
      {{20, "general", UiChannelKind::Text, true, false, "topic", true, false, 5, false, true,
        false},
       {21, "Voice", UiChannelKind::Divider, false, true, "", false, true, 0, true, false, true}},
      true,
      "desc",
      3,
      true};
  EXPECT_EQ(to_ui(server), expected);

  // The same record is converted again with its lists and its timeout removed. The timeout must
  // come back as absent, not as 0, which would be a time.
  server.roles.clear();
  server.channels.clear();
  server.my_timeout_until_ms.reset();
  const UiServer bare = to_ui(server);
  EXPECT_TRUE(bare.roles.empty());
  EXPECT_TRUE(bare.channels.empty());
  EXPECT_FALSE(bare.my_timeout_until_ms);
}

TEST(ConvertRecord, ListsKeepTheSourceOrder) {
  // The ids run 3, 1, 2, so sorting in either direction or reversing the list would change the
  // result.
  const std::vector<wire::BlockedUser> blocked = {{3, "c"}, {1, "a"}, {2, "b"}};
  EXPECT_EQ(to_ui_list(blocked), (std::vector<UiBlocked>{{3, "c"}, {1, "a"}, {2, "b"}}));
  EXPECT_TRUE(to_ui_list(std::vector<wire::XpEntry>{}).empty());
}

// ----------------------------------------------------- pass-through events

TEST(ConvertEvent, PassThroughVariants) {
  // An empty `expected` marks events that `to_ui_event` does not pass on. `to_ui_message` covers a
  // different set: `ChannelMessage` gives a message there and nothing here, `PinsChanged` the
  // reverse, and `Dm` gives nothing from either, so a caller has to handle it separately.
  struct Case {
    const char* label;
    ClientEvent event;
    std::optional<UiEvent> expected;
  };
  const wire::Activity activity{wire::ActivityKind::Listening, "song", "artist", "player", 9};
  // Typing and activity appear twice, with and without their optional part, because the missing
  // part carries meaning: no channel means a direct conversation, and no activity means that it
  // ended. The last five rows must yield no event.
  const std::vector<Case> cases = {
      {"channel granted", ev::ChannelGranted{4}, ui::ChannelGranted{4}},
      {"presence", ev::Presence{5, wire::Status::DoNotDisturb},
       ui::Presence{5, UiStatus::DoNotDisturb}},
      {"profile changed", ev::ProfileChanged{6}, ui::ProfileChanged{6}},
      {"server changed", ev::ServerChanged{7}, ui::ServerChanged{7}},
      {"friends changed", ev::FriendsChanged{}, ui::FriendsChanged{}},
      {"message deleted", ev::MessageDeleted{8, 9}, ui::MessageDeleted{8, 9}},
      {"pins changed", ev::PinsChanged{10}, ui::PinsChanged{10}},
      {"typing in a channel", ev::Typing{11, 12}, ui::Typing{11, 12}},
      {"typing in a direct conversation", ev::Typing{11, std::nullopt},
       ui::Typing{11, std::nullopt}},
      {"call signal", ev::CallSignal{13, 14, "offer"}, ui::CallSignal{13, 14, "offer"}},
      {"voice room", ev::VoiceRoom{wire::VoiceRoom{15, {{16, false, true}}}},
       ui::VoiceRoom{UiVoiceRoom{15, {{16, false, true}}}}},
      {"activity", ev::Activity{17, activity},
       ui::Activity{17, UiActivity{"listening", "song", "artist", "player", 9}}},
      {"activity ended", ev::Activity{17, std::nullopt}, ui::Activity{17, std::nullopt}},
      {"banned", ev::Banned{"spam"}, ui::Banned{"spam"}},
      {"dm", ev::Dm{1, 2, "t", 3, 4}, std::nullopt},
      {"dm unreadable", ev::DmUnreadable{1, 2, 3, 4}, std::nullopt},
      {"dm undecryptable", ev::DmUndecryptable{1}, std::nullopt},
      {"channel message", ev::ChannelMessage{1, 2, 3, "t", 4}, std::nullopt},
      {"channel message unreadable", ev::ChannelMessageUnreadable{1, 2, 3}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_ui_event(c.event), c.expected);
  }
}

}  // namespace
}  // namespace vel::session
