// Channels: the first key a new channel gets from its creator, the settings
// and overrides of a channel, ordering and deletion.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/api/channel_messages.hpp"
#include "tests/core/api/community/community_fixture.hpp"

namespace vel::api::test {
namespace {

using session::UiChannelKind;
using Channels = CommunityApi;

// What the creator's device sends for a channel that gets a key, in this order. It is compared
// with the whole of kinds_from(), so a missing, extra or reordered request fails the test.
const std::vector<std::string> kCreateAndKey = {"CreateChannel", "ChannelInfo",
                                                "UploadChannelKeys"};

TEST_F(Channels, ANewChannelThatCarriesMessagesLeavesTheCallWithItsFirstKey) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t server = guild(alice, {bob});

  // Each row holds its call as a function, because the call must run inside the loop, after the
  // recorded frames are cleared. The rows differ in the message expected on the wire and in
  // whether a key follows it.
  struct Case {
    const char* what;
    std::function<vel::Result<std::int64_t>()> create;
    cm::CreateChannel sent;
    std::vector<std::string> requests;
    bool keyed;
  };
  // A divider sends the creation alone and ends with no key. A voice channel goes out with the
  // kind Text and is told apart by the last flag, so it is keyed just as a text channel is.
  const std::vector<Case> cases = {
      {"text channel",
       [&] {
         return run(create_channel(alice, server, "general", false, UiChannelKind::Text, true,
                                   false, true));
       },
       {server, "general", false, wire::ChannelKind::Text, true, false, true, false},
       kCreateAndKey,
       true},
      {"divider",
       [&] {
         return run(create_channel(alice, server, "Topics", true, UiChannelKind::Divider, true,
                                   false, false));
       },
       {server, "Topics", true, wire::ChannelKind::Divider, true, false, false, false},
       {"CreateChannel"},
       false},
      {"voice channel",
       [&] { return run(create_voice_channel(alice, server, "lounge")); },
       {server, "lounge", true, wire::ChannelKind::Text, true, false, false, true},
       kCreateAndKey,
       true},
  };
  for (const Case& c : cases) {
    // Registration, the guild and the rows before this one sent requests too. Without clearing
    // them, the exact comparisons below would see more than this row's own.
    server_.clear_frames();
    const std::int64_t channel = ok(c.create());
    EXPECT_EQ(requests<cm::CreateChannel>(), (std::vector<cm::CreateChannel>{c.sent})) << c.what;
    EXPECT_EQ(kinds_from(alice->user_id()), c.requests) << c.what;
    if (c.keyed) {
      // This must stop the test on a wrong count, as the next line reads element 0.
      ASSERT_EQ(requests<cm::UploadChannelKeys>().size(), 1U) << c.what;
      EXPECT_EQ(requests<cm::UploadChannelKeys>()[0].channel, channel) << c.what;
    }
    // The first key has epoch 1, so a keyed row leaves exactly {1} on the creator's device and the
    // divider leaves an empty list.
    EXPECT_EQ(epochs(alice, channel),
              c.keyed ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{})
        << c.what;
    // A new channel is listed last, which is also why channels[0] after the loop is still
    // "general" from the first row.
    EXPECT_EQ(channel_ids(listed(alice, server)).back(), channel) << c.what;
  }

  // The key was shared: a member writes under it and the creator reads it.
  const std::int64_t general = listed(alice, server).channels[0].id;
  // Bob joined in guild(), before the channel was made, so the creator's upload had to include
  // him. He never asks for a key here; the send succeeds only if that sharing worked.
  ok(run(send_channel(bob, general, "first!")));
  const std::vector<UiMessage> page = ok(run(history(alice, general, std::nullopt, 10)));
  ASSERT_EQ(page.size(), 1U);
  EXPECT_EQ(page[0].text, "first!");
}

TEST_F(Channels, AFailedKeyUploadReturnsNoIdAndLeavesNoKeyOrTrace) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  const std::int64_t server = guild(alice, {});

  // The scripted error answers one upload only: the second creation below uploads its key normally
  // without the script being taken back.
  server_.script<cm::UploadChannelKeys>(devserver::Script::error("keys refused"));
  EXPECT_EQ(error_text(run(create_channel(alice, server, "general", true, UiChannelKind::Text, true,
                                          false, false))),
            "server: keys refused");
  // The server made the channel; this device holds no key for it.
  const std::vector<std::int64_t> made = channel_ids(listed(alice, server));
  // The channel outlives the failed call, since the creation was answered before the upload was
  // refused. The count must hold before made[0] is read.
  ASSERT_EQ(made.size(), 1U);
  EXPECT_TRUE(epochs(alice, made[0]).empty());

  // Trying again is a new channel, keyed this time.
  const std::int64_t again = ok(
      run(create_channel(alice, server, "general", true, UiChannelKind::Text, true, false, false)));
  EXPECT_NE(again, made[0]);
  // Two creations show that the retry does not look for the keyless channel and finish it; it
  // makes another with the same name.
  EXPECT_EQ(requests<cm::CreateChannel>(alice->user_id()).size(), 2U);
  EXPECT_EQ(epochs(alice, again), std::vector<std::int32_t>{1});
}

TEST_F(Channels, NameTopicOrderHistorySlowModeOverridesAndDeletion) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  const std::int64_t server = guild(alice, {});
  const std::int64_t first =
      ok(run(create_channel(alice, server, "one", true, UiChannelKind::Text, true, false, false)));
  const std::int64_t second =
      ok(run(create_channel(alice, server, "two", true, UiChannelKind::Text, true, false, false)));

  ok(run(update_channel(alice, first, "news", "daily")));
  // Absent fields go out as absent and change nothing on the server: the name and topic read back
  // further down are still "news" and "daily".
  ok(run(update_channel(alice, first, std::nullopt, std::nullopt)));
  EXPECT_EQ(requests<cm::UpdateChannel>(),
            (std::vector<cm::UpdateChannel>{{first, "news", "daily"},
                                            {first, std::nullopt, std::nullopt}}));

  // The core neither drops the repeated id nor holds back the empty list; both go out as given.
  // The listing below then shows second before first, so the repeat did no harm and the empty list
  // left the order alone.
  ok(run(reorder_channels(alice, server, {second, first, second})));
  ok(run(reorder_channels(alice, server, {})));
  EXPECT_EQ(requests<cm::ReorderChannels>(),
            (std::vector<cm::ReorderChannels>{{server, {second, first, second}}, {server, {}}}));

  ok(run(set_history_visible(alice, first, false)));
  ok(run(set_slow_mode(alice, first, 60)));
  // The core passes the largest value on; the server refuses it.
  EXPECT_EQ(error_text(run(set_slow_mode(alice, first, std::numeric_limits<std::uint32_t>::max()))),
            "server: slow mode is at most 6 hours");
  // 4294967295 is the largest 32-bit value, so nothing was clamped on the way out. The refusal
  // leaves the earlier setting in place, which is why slowmode is still 60 below.
  EXPECT_EQ(requests<cm::SetSlowMode>().back().seconds, 4294967295U);

  UiServer s = listed(alice, server);
  // After the reordering, index 1 is the channel made first, the one that all the changes above
  // were applied to.
  EXPECT_EQ(channel_ids(s), (std::vector<std::int64_t>{second, first}));
  EXPECT_EQ(s.channels[1].name, "news");
  EXPECT_EQ(s.channels[1].topic, "daily");
  EXPECT_FALSE(s.channels[1].history_visible);
  EXPECT_EQ(s.channels[1].slowmode, 60U);
  EXPECT_EQ(ok(run(channel_settings(alice, first))),
            (UiChannelSettings{"news", false, {alice->user_id()}}));

  // Overrides: the bit sets cross as signed integers with the same 64 bits.
  const std::int64_t everyone = s.roles[0].id;
  EXPECT_TRUE(ok(run(channel_overrides(alice, first))).empty());
  ok(run(set_channel_override(alice, first, everyone, 0, 64)));
  EXPECT_EQ(ok(run(channel_overrides(alice, first))),
            (std::vector<UiChannelOverride>{{everyone, 0, 64}}));
  // The smallest signed value has only bit 63 set. Joined with 64, which is bit 6, it becomes
  // 0x8000000000000040 when read as unsigned, and -1 becomes 64 set bits, or ~0.
  const std::int64_t top_bit = std::numeric_limits<std::int64_t>::min();
  // The result is dropped on purpose: only the request matters here, whether or not the server
  // accepts such bits.
  static_cast<void>(run(set_channel_override(alice, first, everyone, top_bit | 64, -1)));
  EXPECT_EQ(requests<cm::SetChannelOverride>().back(),
            (cm::SetChannelOverride{first, everyone, 0x8000000000000040ULL, ~0ULL}));
  // The way back is checked with a scripted reply, so it does not depend on what the server
  // stored. The reply names another channel, first + 100, and its overrides are still returned, so
  // the id in it is not compared with the one asked for.
  server_.script<cm::ChannelOverrides>(devserver::Script::answer(
      sm::ChannelOverrides{first + 100, {{everyone, 0x8000000000000040ULL, ~0ULL}, {7, 1, 2}}}));
  EXPECT_EQ(ok(run(channel_overrides(alice, first))),
            (std::vector<UiChannelOverride>{{everyone, top_bit | 64, -1}, {7, 1, 2}}));

  ok(run(delete_channel(alice, second)));
  EXPECT_EQ(channel_ids(listed(alice, server)), (std::vector<std::int64_t>{first}));
}

TEST_F(Channels, SettingsListTheMembersAsTheServerDoes) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t server = guild(alice, {bob});
  const std::int64_t channel = ok(
      run(create_channel(alice, server, "general", true, UiChannelKind::Text, true, false, false)));

  const std::int64_t a = alice->user_id();
  const std::int64_t b = bob->user_id();
  // Bob, who is not the owner, makes this call and gets the full list, himself included.
  EXPECT_EQ(ok(run(channel_settings(bob, channel))), (UiChannelSettings{"general", true, {a, b}}));

  // Order, repeats and the user itself stay; the flag is history_visible,
  // not rotation_pending beside it.
  sm::ChannelInfo info = request<sm::ChannelInfo>(alice, cm::ChannelInfo{channel});
  ASSERT_EQ(info.members.size(), 2U);
  info.members = {info.members[1], info.members[0], info.members[1]};
  info.history_visible = false;
  info.rotation_pending = true;
  server_.script<cm::ChannelInfo>(devserver::Script::answer(info));
  EXPECT_EQ(ok(run(channel_settings(alice, channel))),
            (UiChannelSettings{"general", false, {b, a, b}}));
  // An empty member list is a valid answer and comes back empty, not as an error and not with the
  // caller added.
  info.members.clear();
  server_.script<cm::ChannelInfo>(devserver::Script::answer(info));
  EXPECT_EQ(ok(run(channel_settings(alice, channel))), (UiChannelSettings{"general", false, {}}));
}

}  // namespace
}  // namespace vel::api::test
