// The store side of the synchronous queries: reading the cache for the UI,
// opening a conversation, pruning, clearing, and the permission list.
#include "core/session/queries.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::session {
namespace {

constexpr std::int64_t kChannel = 3;

std::vector<std::int64_t> ids(const std::vector<UiMessage>& messages) {
  std::vector<std::int64_t> out;
  for (const auto& m : messages)
    out.push_back(m.id);
  return out;
}

// The messages go through `cache_message`, so the list obeys the cache's own order and floor
// rules. The time is ten times the id, which lets a mix-up of the two show.
LocalStore store_with_ids(const std::vector<std::int64_t>& cached) {
  LocalStore store;
  for (auto id : cached)
    cache_message(store, kChannel, CachedMessage{id, 1, "m", id * 10});
  return store;
}

TEST(Queries, CachedMessagesCarryTheChannelAskedFor) {
  // Cached messages do not hold a channel, so the query fills in the one it was asked for. They
  // are cached with the higher id first and must come back ascending.
  LocalStore store;
  cache_message(store, kChannel, CachedMessage{9, 4, std::nullopt, 90});
  cache_message(store, kChannel, CachedMessage{2, 5, "two", 20});
  EXPECT_EQ(
      cached_messages(store, kChannel),
      (std::vector<UiMessage>{{2, kChannel, 5, "two", 20}, {9, kChannel, 4, std::nullopt, 90}}));
}

TEST(Queries, CachedMessagesOfUnknownOrClearedChannelAreEmpty) {
  LocalStore store = store_with_ids({1, 2});
  // An unknown channel gives an empty result rather than an error, so callers need not check
  // whether a list exists.
  EXPECT_TRUE(cached_messages(store, 999).empty());
  clear_channel(store, kChannel, 0);
  EXPECT_TRUE(cached_messages(store, kChannel).empty());
  EXPECT_EQ(channel_floor(store, kChannel), 2) << "floor raised to the highest cached id";
}

TEST(Queries, DmHistoryDropsTheIdAndKeepsTheOrder) {
  LocalStore store;
  add_dm(store, 8, DmEntry{true, "later", 200, 5});
  add_dm(store, 8, DmEntry{false, "earlier", 100, std::nullopt});
  EXPECT_EQ(dm_history(store, 8),
            (std::vector<UiDm>{{false, "earlier", 100}, {true, "later", 200}}));
  EXPECT_TRUE(dm_history(store, 9).empty());
}

TEST(Queries, DmThreadsNewestFirstTiesByPeerEmptyLast) {
  // Each thread shows its latest entry, so peer 10 appears with "ten" at 700. Newer threads come
  // first. Peers 20 and 30 share time 500 and are ordered by peer, although 30 was added earlier.
  // Conversations without entries have time 0 and end up last, again by peer. Peer 40 has a floor
  // but no list, so it does not appear.
  LocalStore store;
  add_dm(store, 30, DmEntry{false, "thirty", 500, 1});
  add_dm(store, 10, DmEntry{false, "ten-old", 100, 1});
  add_dm(store, 10, DmEntry{true, "ten", 700, 2});
  add_dm(store, 20, DmEntry{false, "twenty", 500, 1});  // same time as 30
  add_dm(store, 40, DmEntry{false, "forty", 900, 1});
  clear_dms(store, 40, 0);  // cleared: only a floor remains
  open_dm(store, 5);
  open_dm(store, 50);

  EXPECT_EQ(
      dm_threads(store),
      (std::vector<UiDmThread>{
          {10, "ten", 700}, {20, "twenty", 500}, {30, "thirty", 500}, {5, "", 0}, {50, "", 0}}));
}

TEST(Queries, OpenDmAddsAnEmptyConversationOnce) {
  LocalStore store;
  add_dm(store, 1, DmEntry{false, "hello", 10, 1});
  open_dm(store, 2);
  // The copy is taken after the first call, so comparing whole stores shows that neither later
  // call changed a list or a floor.
  const LocalStore after_first = store;
  open_dm(store, 2);
  open_dm(store, 1);  // existing conversation: unchanged
  EXPECT_EQ(store, after_first);
  EXPECT_TRUE(store.dm_floor.empty());
  EXPECT_EQ(dm_threads(store), (std::vector<UiDmThread>{{1, "hello", 10}, {2, "", 0}}));
}

TEST(Queries, PruneCached) {
  // `from` is the first id that may be removed, and `keep` names the ids from there on that stay.
  // Lower ids are left alone whatever `keep` says.
  struct Case {
    const char* label;
    std::vector<std::int64_t> cached;
    std::int64_t from;
    std::vector<std::int64_t> keep;
    std::vector<std::int64_t> expected;
  };
  // In the first row 90 lies below 100 and stays without being listed, 100 and 105 are kept by
  // name, and 101 and 110 go. The keep ids come in no particular order there and in the last row,
  // so the code must not rely on them being sorted. Ids in `keep` that are not cached are not
  // added.
  const std::vector<Case> cases = {
      {"messages the server no longer has vanish",
       {90, 100, 101, 105, 110},
       100,
       {105, 100},
       {90, 100, 105}},
      {"from id above every cached id", {90, 100}, 500, {}, {90, 100}},
      {"empty keep list drops all from the id on", {1, 2, 3}, 2, {}, {1}},
      {"keep ids not cached change nothing", {1, 2, 3}, 1, {3, 7, 1}, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LocalStore store = store_with_ids(c.cached);
    // This unusual floor makes any write to it visible: pruning must leave it alone, unlike
    // clearing, so that removed ids are not shut out for good.
    store.channel_floor[kChannel] = -1;
    prune_cached(store, kChannel, c.from, c.keep);
    EXPECT_EQ(ids(cached_messages(store, kChannel)), c.expected);
    EXPECT_EQ(store.channel_floor.at(kChannel), -1);
  }
}

TEST(Queries, PruneOfAChannelWithoutListChangesNothing) {
  LocalStore store;
  prune_cached(store, kChannel, 0, {});
  // Comparing the whole store also catches an empty list or a floor created by merely looking up
  // the channel.
  EXPECT_EQ(store, LocalStore{});
}

TEST(Queries, PermissionList) {
  // Each value is a single bit, doubling from 1 to 2048, so permissions can be combined in one
  // number. The comparison covers order and wording as well, so a changed text has to be changed
  // here too.
  const std::vector<UiPermission> expected = {
      {1, "Administrator", "Every permission, and can't be limited"},
      {2, "Manage server", "Change the server's name and icon"},
      {4, "Manage channels", "Create, edit and delete channels and dividers"},
      {8, "Manage roles", "Create roles and give them to people"},
      {16, "Create invites", "Invite people to the server"},
      {32, "Kick members", "Remove people from the server"},
      {64, "Send messages", "Post in channels"},
      {128, "Manage messages", "Delete other people's messages, pin messages, skip slow mode"},
      {256, "Ban members", "Remove people and stop them coming back"},
      {512, "Time out members", "Stop people posting for a while"},
      {1024, "View audit log", "See who changed what on the server"},
      {2048, "Manage bots and webhooks", "Add and remove bots and webhooks"},
  };
  EXPECT_EQ(permission_list(), expected);
}

}  // namespace
}  // namespace vel::session
