// Channel messages between real sessions: sending under the channel's key
// (and its pending rotation), pages of history into the local cache and their
// floor, pins, deletion and typing.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/api/messages/messages_fixture.hpp"

namespace vel::api::test {
namespace {

using ChannelMessages = MessagesTest;
using Limits = std::numeric_limits<std::int64_t>;

// The channel messages among the events, in order.
std::vector<UiMessage> in_channel(const std::vector<UiEvent>& events, std::int64_t channel) {
  std::vector<UiMessage> out;
  for (const UiEvent& event : events) {
    const auto* message = std::get_if<ui::ChannelMessage>(&event);
    if (message != nullptr && message->message.channel == channel)
      out.push_back(message->message);
  }
  return out;
}

// Waits until the sink has received `count` messages in the channel; they, in order.
std::vector<UiMessage> wait_for_messages(CollectingSink& sink, std::int64_t channel,
                                         std::size_t count) {
  sink.wait([&](const std::vector<UiEvent>& events) {
    return in_channel(events, channel).size() >= count;
  });
  return in_channel(sink.events(), channel);
}

TEST_F(ChannelMessages, AConversationWithHistoryPagesPinsAndDeletion) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  const Room r = room(alice, {bob});

  // Bob writes five messages; alice's stream shows each, decrypted. Bob has
  // no event stream, so only his calls change his cache.
  for (int i = 1; i <= 5; ++i)
    ok(run(send_channel(bob, r.channel, "m" + std::to_string(i))));
  const std::vector<UiMessage> all = wait_for_messages(*alice_events, r.channel, 5);
  ASSERT_EQ(all.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i].from, bob->user_id());
    EXPECT_EQ(all[i].text, "m" + std::to_string(i + 1));
  }
  EXPECT_TRUE(bob->cached_messages(r.channel).empty());

  // Two pages, newest first, each in the server's (ascending) order and cached.
  const auto newest = ok(run(history(bob, r.channel, std::nullopt, 3)));
  EXPECT_EQ(newest, (std::vector<UiMessage>{all[2], all[3], all[4]}));
  EXPECT_EQ(bob->cached_messages(r.channel), newest);
  const auto older = ok(run(history(bob, r.channel, newest.front().id, 3)));
  EXPECT_EQ(older, (std::vector<UiMessage>{all[0], all[1]}));
  EXPECT_EQ(bob->cached_messages(r.channel), all);
  EXPECT_EQ(requests<cm::History>(bob->user_id()),
            (std::vector<cm::History>{{r.channel, std::nullopt, 3}, {r.channel, all[2].id, 3}}));

  // Pins: the owner pins and unpins; bob reads the list decrypted.
  ok(run(pin(alice, r.channel, all[1].id, true)));
  EXPECT_EQ(ok(run(pins(bob, r.channel))), std::vector<UiMessage>{all[1]});
  ok(run(pin(alice, r.channel, all[1].id, false)));
  EXPECT_TRUE(ok(run(pins(bob, r.channel))).empty());

  // Deleting drops the message from the caller's own cache; alice's stream
  // hears of it. A refused deletion leaves the cache as it was.
  ok(run(delete_message(bob, r.channel, all[3].id)));
  const std::vector<UiMessage> kept{all[0], all[1], all[2], all[4]};
  EXPECT_EQ(bob->cached_messages(r.channel), kept);
  EXPECT_TRUE(alice_events->wait_for<ui::MessageDeleted>(
      [&](const ui::MessageDeleted& d) { return d.id == all[3].id; }));
  EXPECT_EQ(error_text(run(delete_message(bob, r.channel, all[3].id))), "server: no such message");
  EXPECT_EQ(bob->cached_messages(r.channel), kept);

  // A message that is not cached is deleted with nothing to change locally.
  ok(run(send_channel(bob, r.channel, "m6")));
  const auto six = wait_for_messages(*alice_events, r.channel, 6);
  ASSERT_EQ(six.size(), 6u);
  ok(run(delete_message(bob, r.channel, six.back().id)));
  EXPECT_EQ(bob->cached_messages(r.channel), kept);

  // Typing reaches the channel; with neither field it still goes out.
  ok(run(typing(bob, r.channel, std::nullopt)));
  EXPECT_TRUE(alice_events->wait_for<ui::Typing>(
      [&](const ui::Typing& t) { return t.user == bob->user_id() && t.channel == r.channel; }));
  ok(run(typing(bob, std::nullopt, std::nullopt)));
  EXPECT_EQ(requests<cm::Typing>(bob->user_id()).back(), (cm::Typing{std::nullopt, std::nullopt}));
}

TEST_F(ChannelMessages, SendingRotatesAPendingKeyFirstAndMarksControlContentSilent) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  App carol = register_user("carol");
  ASSERT_TRUE(alice && bob && carol);
  // Without visible history a newcomer makes the key due for replacement.
  const Room r = room(alice, {bob}, /*history_visible=*/false);
  join(r, carol);

  // The rotation fails: the message still goes out, under the epoch the
  // server reports, and the rotation stays pending.
  server_.script<cm::UploadChannelKeys>(devserver::Script::error("not now"));
  ok(run(send_channel(alice, r.channel, "before the new key")));
  ASSERT_EQ(requests<cm::SendChannel>(alice->user_id()).size(), 1u);
  EXPECT_EQ(requests<cm::SendChannel>(alice->user_id()).back().msg.epoch, 1);

  // Now the rotation goes through first and the message is sealed under it,
  // readable by the newcomer.
  ok(run(send_channel(alice, r.channel, "with the new key")));
  EXPECT_EQ(requests<cm::SendChannel>(alice->user_id()).back().msg.epoch, 2);
  EXPECT_EQ(requests<cm::UploadChannelKeys>(alice->user_id()).back().keys.front().epoch, 2);
  const auto seen = ok(run(history(carol, r.channel, std::nullopt, 50)));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().text, "with the new key");
  EXPECT_EQ(seen.back().from, alice->user_id());

  // Control envelopes (a pin notice) go out silent; text and other kinds do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\x01ovc{\"t\":\"pin\",\"id\":7}", true},
      {"\x01ovc{\"t\":\"x\",\"e\":\"+\"}", true},
      {"\x01ovc{\"t\":\"img\",\"b\":\"\"}", false},
      {"plain words", false},
  };
  for (const auto& [text, silent] : cases) {
    ok(run(send_channel(bob, r.channel, text)));
    EXPECT_EQ(requests<cm::SendChannel>(bob->user_id()).back().silent, silent) << text;
  }
}

TEST_F(ChannelMessages, HistoryKeepsAboveTheChannelsFloor) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {bob});
  for (const char* text : {"one", "two", "three"})
    ok(run(send_channel(alice, r.channel, text)));
  const auto all = ok(run(history(alice, r.channel, std::nullopt, 50)));
  ASSERT_EQ(all.size(), 3u);

  // Bob cleared the channel up to "two".
  bob->clear_channel(r.channel, all[1].id);
  const auto asked = [&] {
    return requests<cm::History>(bob->user_id()).size();
  };

  // Nothing can lie above the floor and below floor + 1: no request.
  EXPECT_TRUE(ok(run(history(bob, r.channel, all[1].id + 1, 50))).empty());
  EXPECT_TRUE(ok(run(history(bob, r.channel, all[0].id, 50))).empty());
  EXPECT_EQ(asked(), 0u);

  // The server's page is cut at the floor, and so is the cache.
  EXPECT_EQ(ok(run(history(bob, r.channel, std::nullopt, 50))), std::vector<UiMessage>{all[2]});
  EXPECT_EQ(ok(run(history(bob, r.channel, all[2].id + 1, 50))), std::vector<UiMessage>{all[2]});
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(bob->cached_messages(r.channel), std::vector<UiMessage>{all[2]});

  // At the limits of the id range.
  bob->clear_channel(r.channel, Limits::max());
  EXPECT_TRUE(ok(run(history(bob, r.channel, Limits::max(), 50))).empty());
  EXPECT_TRUE(ok(run(history(alice, r.channel, Limits::min(), 50))).empty());
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(requests<cm::History>(alice->user_id()).size(), 1u);
  EXPECT_TRUE(ok(run(history(bob, r.channel, std::nullopt, 50))).empty());
  EXPECT_TRUE(bob->cached_messages(r.channel).empty());
}

TEST(HistoryFloor, ACallIsNeededOnlyAboveTheFloorPlusOne) {
  struct Case {
    std::int64_t before, floor;
    bool cleared;
  };
  const Case cases[] = {
      {5, 4, true},
      {6, 4, false},
      {1, 0, true},
      {2, 0, false},
      {Limits::min(), 0, true},
      {Limits::min(), Limits::min(), true},
      {Limits::min() + 1, Limits::min(), true},
      {Limits::min() + 2, Limits::min(), false},
      {Limits::max(), Limits::max(), true},
      {Limits::max(), Limits::max() - 1, true},
      {Limits::max(), Limits::max() - 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(history_is_cleared(c.before, c.floor), c.cleared) << c.before << " over " << c.floor;
}

TEST_F(ChannelMessages, UnreadableCopiesComeWithoutTextAndNeverHideCachedText) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {bob});
  ok(run(send_channel(alice, r.channel, "readable")));
  const auto first = ok(run(history(bob, r.channel, std::nullopt, 50)));
  ASSERT_EQ(first.size(), 1u);
  const UiMessage readable = first.front();

  // A page holding a broken copy of the cached message and a broken new one.
  const auto broken = [&](std::int64_t id) {
    return wire::StoredMessage{
        id, 1234,
        wire::ChannelCiphertext{r.channel, 1, alice->user_id(), {1, 2, 3}, {4, 5, 6}, "sig"}};
  };
  const std::int64_t fresh = readable.id + 1000;
  server_.script<cm::History>(
      devserver::Script::answer(sm::History{{broken(readable.id), broken(fresh)}}));
  const auto page = ok(run(history(bob, r.channel, std::nullopt, 50)));
  EXPECT_EQ(page,
            (std::vector<UiMessage>{{readable.id, r.channel, alice->user_id(), std::nullopt, 0},
                                    {fresh, r.channel, alice->user_id(), std::nullopt, 0}}));
  EXPECT_EQ(
      bob->cached_messages(r.channel),
      (std::vector<UiMessage>{readable, {fresh, r.channel, alice->user_id(), std::nullopt, 0}}));
}

}  // namespace
}  // namespace vel::api::test
