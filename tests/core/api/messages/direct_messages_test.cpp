// Direct messages between real sessions: sending into the local cache, the
// catch-up of what arrived while a device was away (in pages, once, with the
// user's own messages from another device), and clearing a conversation
// online and offline.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/client/dm_events.hpp"
#include "tests/core/api/messages/messages_fixture.hpp"

namespace vel::api::test {
namespace {

using DirectMessages = MessagesTest;

session::Bytes storage_key() {
  return session::Bytes(32, 0x42);
}

TEST_F(DirectMessages, MessagesMissedWhileAwayAreCaughtUpOnce) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  ok(run(send_dm(alice, bob->user_id(), "before")));
  ASSERT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>{alice->user_id()});

  // Bob's first device goes away; alice writes, and so does bob on a second
  // device restored from his saved session.
  auto blob = ok(run(bob->save(storage_key())));
  server_.drop_connections(bob->user_id());
  App bob_elsewhere = ok(run(session::MessengerApp::restore(ws(), blob, storage_key())));
  ok(run(send_dm(alice, bob->user_id(), "while")));
  ok(run(send_dm(alice, bob->user_id(), "you were")));
  ok(run(send_dm(bob_elsewhere, alice->user_id(), "from my phone")));
  ok(run(send_dm(alice, bob->user_id(), "away")));

  // Back: one entry per new message of alice's; his own is stored as his.
  const auto away_from = requests<cm::DmHistory>(bob->user_id()).size();
  ok(run(bob->reconnect(ws())));
  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>(3, alice->user_id()));
  const auto history = bob->dm_history(alice->user_id());
  ASSERT_EQ(history.size(), 5u);
  const std::vector<std::pair<bool, std::string>> expected = {{false, "before"},
                                                              {false, "while"},
                                                              {false, "you were"},
                                                              {true, "from my phone"},
                                                              {false, "away"}};
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].mine, expected[i].first) << i;
    EXPECT_EQ(history[i].text, expected[i].second) << i;
  }
  EXPECT_EQ(requests<cm::DmHistory>(bob->user_id()).size(), away_from + 1);

  // Nothing new: no page is asked for.
  EXPECT_TRUE(ok(run(sync_dms(bob))).empty());
  EXPECT_EQ(requests<cm::DmHistory>(bob->user_id()).size(), away_from + 1);

  // The sender keeps what it sent, as its own.
  const auto sent = alice->dm_history(bob->user_id());
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[0].mine && sent[1].mine && sent[2].mine && sent[3].mine);
  EXPECT_EQ(sent[3].text, "away");
}

TEST_F(DirectMessages, ALongBacklogComesInPagesAfterTheHighestIdSoFar) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  constexpr int kCount = 210;
  for (int i = 0; i < kCount; ++i)
    ok(run(send_dm(alice, bob->user_id(), "n" + std::to_string(i))));

  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>(kCount, alice->user_id()));
  const auto ids = cached_dm_ids(bob, alice->user_id());
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kCount));
  const auto pages = requests<cm::DmHistory>(bob->user_id());
  ASSERT_EQ(pages.size(), 3u);
  const std::int64_t afters[] = {0, ids[99], ids[199]};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].after, afters[i]) << i;
    EXPECT_EQ(pages[i].before, std::nullopt);
    EXPECT_EQ(pages[i].limit, kDmPageLimit);
  }
  EXPECT_EQ(bob->dm_history(alice->user_id()).back().text, "n209");
}

TEST_F(DirectMessages, APageThatDoesNotMovePastTheCursorEndsTheCatchUp) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  ok(run(send_dm(alice, bob->user_id(), "one")));
  ok(run(sync_dms(bob)));
  const std::int64_t known = cached_dm_ids(bob, alice->user_id()).back();
  ok(run(send_dm(alice, bob->user_id(), "two")));

  // A server that ignores the lower bound answers the old message again.
  const wire::StoredDm stale{
      known,          1, alice->user_id(),
      bob->user_id(), 1, wire::ChannelCiphertext{-1, 1, alice->user_id(), {1}, {2}, "sig"}};
  for (int i = 0; i < 3; ++i)
    server_.script<cm::DmHistory>(devserver::Script::answer(sm::DmHistory{1, {stale}}),
                                  bob->user_id());
  const auto before = requests<cm::DmHistory>(bob->user_id()).size();
  EXPECT_TRUE(ok(run(sync_dms(bob))).empty());
  EXPECT_EQ(requests<cm::DmHistory>(bob->user_id()).size(), before + 1);
  EXPECT_EQ(bob->dm_history(alice->user_id()).size(), 1u);
  server_.clear_scripts();

  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>{alice->user_id()});
  EXPECT_EQ(bob->dm_history(alice->user_id()).back().text, "two");
}

TEST_F(DirectMessages, SendingAndClearingKeepTheCacheAndItsFloor) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);

  // The pushed copy of alice's own message and the call's own entry are one,
  // whichever is stored first. A push behind the copy shows it was handled.
  auto alice_events = listen(alice);
  ok(run(send_dm(alice, bob->user_id(), "one")));
  server_.push(alice->user_id(), sm::FriendsChanged{});
  ASSERT_TRUE(alice_events->wait_for<ui::FriendsChanged>());
  EXPECT_EQ(alice->dm_history(bob->user_id()).size(), 1u);

  // A conversation without messages becomes known to a catch-up as empty.
  App carol = register_user("carol");
  ASSERT_TRUE(carol);
  request<sm::DmThread>(carol, cm::DmOpen{bob->user_id()});
  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>{alice->user_id()});
  EXPECT_TRUE(bob->local_store()->with(
      [&](session::LocalStore& s) { return s.dms.contains(carol->user_id()); }));

  // Clearing goes past the thread's newest message, fetched or not.
  ok(run(send_dm(alice, bob->user_id(), "two")));
  const auto asked = requests<cm::DmHistory>(bob->user_id()).size();
  ok(run(clear_dm(bob, alice->user_id())));
  EXPECT_TRUE(bob->dm_history(alice->user_id()).empty());
  const std::int64_t newest = cached_dm_ids(alice, bob->user_id()).back();
  EXPECT_EQ(dm_floor(bob, alice->user_id()), newest);
  EXPECT_TRUE(ok(run(sync_dms(bob))).empty());
  EXPECT_EQ(requests<cm::DmHistory>(bob->user_id()).size(), asked);

  // Offline, the floor rises past what the device holds.
  ok(run(send_dm(alice, bob->user_id(), "three")));
  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>{alice->user_id()});
  const std::int64_t held = cached_dm_ids(bob, alice->user_id()).back();
  server_.drop_connections(bob->user_id());
  ok(run(send_dm(alice, bob->user_id(), "four")));
  EXPECT_EQ(error_text(run(clear_dm(bob, alice->user_id()))), "(success)");
  EXPECT_EQ(dm_floor(bob, alice->user_id()), held);
  EXPECT_TRUE(bob->dm_history(alice->user_id()).empty());

  // Back online, only what came after the cleared point arrives.
  ok(run(bob->reconnect(ws())));
  EXPECT_EQ(ok(run(sync_dms(bob))), std::vector<std::int64_t>{alice->user_id()});
  ASSERT_EQ(bob->dm_history(alice->user_id()).size(), 1u);
  EXPECT_EQ(bob->dm_history(alice->user_id()).front().text, "four");
}

TEST_F(DirectMessages, ACatchUpWithNoThreadsAsksOnce) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  EXPECT_TRUE(ok(run(sync_dms(alice))).empty());
  EXPECT_EQ(requests<cm::DmThreads>(alice->user_id()).size(), 1u);
  EXPECT_TRUE(requests<cm::DmHistory>(alice->user_id()).empty());
}

}  // namespace
}  // namespace vel::api::test
