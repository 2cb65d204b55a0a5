// Two users end to end: direct messages in both forms, channel messages
// under a rotated key, typing and deletion, each reaching the other user's
// event stream in order and landing in the local cache before the event.

#include <algorithm>

#include "core/client/dm_events.hpp"
#include "tests/core/session/e2e/e2e_fixture.hpp"

namespace vel::session::e2e {
namespace {

using Messaging = SessionE2e;

TEST_F(Messaging, DirectAndChannelMessagesReachTheOtherUserInOrder) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  auto bob_events = listen(bob);

  // A thread message reaches both parties: the peer as theirs, the sender as mine.
  auto sent = run(send_thread_dm(alice->client(), bob->user_id(), "hi bob"));
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  const auto at_bob = bob_events->wait_for<ui::Dm>();
  ASSERT_TRUE(at_bob);
  EXPECT_EQ(*at_bob, (ui::Dm{alice->user_id(), false, "hi bob", sent->sent_at_ms}));
  const auto at_alice = alice_events->wait_for<ui::Dm>();
  ASSERT_TRUE(at_alice);
  EXPECT_EQ(*at_alice, (ui::Dm{bob->user_id(), true, "hi bob", sent->sent_at_ms}));
  EXPECT_EQ(bob->dm_history(alice->user_id()),
            (std::vector<UiDm>{{false, "hi bob", sent->sent_at_ms}}));
  EXPECT_EQ(bob->dm_threads(),
            (std::vector<UiDmThread>{{alice->user_id(), "hi bob", sent->sent_at_ms}}));

  // A pairwise message has no server time: it is stamped when it is handled.
  auto olm = run(send_olm_dm(bob->client(), alice->user_id(), "psst"));
  ASSERT_TRUE(olm.ok()) << olm.error().text();
  const auto psst =
      alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "psst"; });
  ASSERT_TRUE(psst);
  EXPECT_EQ(psst->peer, bob->user_id());
  EXPECT_FALSE(psst->mine);
  EXPECT_GT(psst->at_ms, 0);
  EXPECT_EQ(alice->dm_history(bob->user_id()).back(), (UiDm{false, "psst", psst->at_ms}));

  // A channel whose key alice rotates after bob joined.
  const Community c = make_community(alice, {bob});
  auto rotated = run(rotate_key(alice->client(), c.channel));
  ASSERT_TRUE(rotated.ok()) << rotated.error().text();
  auto posted = run(send_channel(alice->client(), c.channel, "hello channel"));
  ASSERT_TRUE(posted.ok()) << posted.error().text();
  const auto message = bob_events->wait_for<ui::ChannelMessage>();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message.channel, c.channel);
  EXPECT_EQ(message->message.from, alice->user_id());
  EXPECT_EQ(message->message.text, "hello channel");
  EXPECT_GT(message->message.sent_at_ms, 0);
  EXPECT_EQ(bob->cached_messages(c.channel), std::vector<UiMessage>{message->message});

  // Typing, then the deletion of the message.
  request<sm::Ok>(alice, cm::Typing{c.channel, std::nullopt});
  request<sm::Ok>(alice, cm::DeleteMessage{message->message.id});
  ASSERT_TRUE(bob_events->wait_for<ui::MessageDeleted>());
  EXPECT_TRUE(bob->cached_messages(c.channel).empty());

  // The channel's events came in the order the server pushed them.
  std::vector<UiEvent> in_channel;
  for (const UiEvent& e : bob_events->events()) {
    if (std::holds_alternative<ui::ChannelMessage>(e) || std::holds_alternative<ui::Typing>(e) ||
        std::holds_alternative<ui::MessageDeleted>(e))
      in_channel.push_back(e);
  }
  EXPECT_EQ(in_channel, (std::vector<UiEvent>{
                            ui::ChannelMessage{message->message},
                            ui::Typing{alice->user_id(), c.channel},
                            ui::MessageDeleted{c.channel, message->message.id},
                        }));
  // The sender's own copy came back to alice too.
  EXPECT_TRUE(alice_events->wait_for<ui::MessageDeleted>());
  EXPECT_TRUE(alice->cached_messages(c.channel).empty());
  EXPECT_TRUE(bob_events->all_of<ui::Disconnected>().empty());
}

TEST_F(Messaging, UnopenableDirectMessagesBecomeNoticesAndRepeatsAreDropped) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto bob_events = listen(bob);
  const auto alice_identity = request<sm::Identity>(bob, cm::GetIdentity{alice->user_id()});

  // A pairwise message that does not decrypt: the notice, stamped now.
  ASSERT_EQ(server_.push(bob->user_id(), sm::Dm{9001, alice->user_id(), alice_identity.identity,
                                                wire::OlmCiphertext{1, {'n', 'o', 'p', 'e'}}}),
            1u);
  const auto undecryptable = bob_events->wait_for<ui::Dm>();
  ASSERT_TRUE(undecryptable);
  EXPECT_EQ(undecryptable->peer, alice->user_id());
  EXPECT_FALSE(undecryptable->mine);
  EXPECT_EQ(undecryptable->text, client::UNDECRYPTABLE_DM_NOTICE);
  EXPECT_GT(undecryptable->at_ms, 0);

  // A thread message under a key this device never had: the other notice,
  // with the message's own time. The same message again is dropped.
  const wire::StoredDm stored{
      777,
      4242,
      alice->user_id(),
      bob->user_id(),
      1234,
      wire::ChannelCiphertext{-4242, 42, alice->user_id(), {1, 2, 3}, {4, 5, 6}, "sig"}};
  server_.push(bob->user_id(), sm::DmMessage{stored});
  server_.push(bob->user_id(), sm::DmMessage{stored});
  server_.push(bob->user_id(), sm::FriendsChanged{});
  ASSERT_TRUE(bob_events->wait_for<ui::FriendsChanged>());

  const auto dms = bob_events->all_of<ui::Dm>();
  ASSERT_EQ(dms.size(), 2u);
  EXPECT_EQ(dms[1],
            (ui::Dm{alice->user_id(), false, std::string(client::KEYS_MISSING_DM_NOTICE), 1234}));
  // Oldest first in the cache.
  EXPECT_EQ(bob->dm_history(alice->user_id()),
            (std::vector<UiDm>{
                {false, std::string(client::KEYS_MISSING_DM_NOTICE), 1234},
                {false, std::string(client::UNDECRYPTABLE_DM_NOTICE), undecryptable->at_ms}}));
}

TEST_F(Messaging, ASecondEventsCallMovesTheStreamToTheNewSink) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto first = listen(alice);
  auto second = listen(alice);

  // The pump already running on the connection posts into the new sink; no
  // second pump starts, and nothing tells the new stream it is disconnected.
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  const auto typing = second->wait_for<ui::Typing>();
  ASSERT_TRUE(typing);
  EXPECT_EQ(*typing, (ui::Typing{bob->user_id(), std::nullopt}));
  // Bounded look for a Disconnected that must not come.
  EXPECT_FALSE(second->wait_for<ui::Disconnected>([](const auto&) { return true; }, 300ms));
  EXPECT_TRUE(first->events().empty());
  EXPECT_TRUE(alice->is_connected());

  // The connection's end still reaches the new stream, once.
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(second->wait_for<ui::Disconnected>());
  EXPECT_EQ(second->all_of<ui::Disconnected>().size(), 1u);
}

TEST_F(Messaging, AClosedStreamEndsThePumpAfterTheStoreWasUpdated) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  alice_events->refuse(true);

  auto sent = run(send_thread_dm(bob->client(), alice->user_id(), "unseen"));
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  ASSERT_TRUE(alice_events->wait_refused(1));
  EXPECT_EQ(alice->dm_history(bob->user_id()),
            (std::vector<UiDm>{{false, "unseen", sent->sent_at_ms}}));
}

}  // namespace
}  // namespace vel::session::e2e
