// The local message cache: floors, duplicates, order and limits of channel
// lists and direct-message lists.
#include "core/session/local_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::session {
namespace {

constexpr std::int64_t kChannel = 7;
constexpr std::int64_t kPeer = 42;

// The defaults are part of the expectations further down: a message made without sender and time
// has sender 1 and time 1000, which is how a test recognises that the cached copy survived.
CachedMessage msg(std::int64_t id, std::optional<std::string> text = "hi", std::int64_t from = 1,
                  std::int64_t sent_at_ms = 1000) {
  return CachedMessage{id, from, std::move(text), sent_at_ms};
}

std::vector<std::int64_t> ids(const LocalStore& store, std::int64_t channel) {
  std::vector<std::int64_t> out;
  // `at` throws when the channel has no list, so a missing list fails the test instead of passing
  // for an empty one. Tests that expect no list use `contains`.
  for (const auto& m : store.channels.at(channel))
    out.push_back(m.id);
  return out;
}

// The id comes first here but last in `DmEntry`. It is optional because an entry may have none,
// and such entries follow different rules for floors and duplicates.
DmEntry dm(std::optional<std::int64_t> id, std::int64_t at_ms, std::string text = "t",
           bool mine = false) {
  return DmEntry{mine, std::move(text), at_ms, id};
}

std::vector<std::string> dm_texts(const LocalStore& store, std::int64_t peer) {
  std::vector<std::string> out;
  for (const auto& e : store.dms.at(peer))
    out.push_back(e.text);
  return out;
}

// --------------------------------------------------------- channel lists

TEST(LocalStoreChannel, FloorRefusesMessagesAtOrBelowIt) {
  LocalStore store;
  // The floor itself is refused too: 50 and 3 are dropped, and 51 is the first id accepted.
  store.channel_floor[kChannel] = 50;
  cache_message(store, kChannel, msg(50));
  cache_message(store, kChannel, msg(3));
  EXPECT_FALSE(store.channels.contains(kChannel)) << "a refused message creates no list";
  cache_message(store, kChannel, msg(51));
  EXPECT_EQ(ids(store, kChannel), (std::vector<std::int64_t>{51}));
  // Accepting a message above the floor does not move it; only clearing or merging raises it in
  // these tests.
  EXPECT_EQ(store.channel_floor.at(kChannel), 50);
}

TEST(LocalStoreChannel, SameIdKeepsTextAndOtherwiseReplacesWhole) {
  struct Case {
    const char* label;
    std::optional<std::string> cached_text;
    CachedMessage incoming;
    CachedMessage expected;
  };
  // The deciding question is whether the incoming copy has text. If it has, it replaces the cached
  // message whole, sender and time included. If it has none, the cached message stays untouched,
  // even when that one has no text either. Fields are not mixed between the two copies.
  const std::vector<Case> cases = {
      {"text, then a copy without text: cached one stays", "old", msg(5, std::nullopt, 9, 99),
       msg(5, "old", 1, 1000)},
      {"text, then new text: replaced whole", "old", msg(5, "new", 9, 99), msg(5, "new", 9, 99)},
      {"no text, then text: replaced whole", std::nullopt, msg(5, "new", 9, 99),
       msg(5, "new", 9, 99)},
      {"no text, then no text: cached one stays", std::nullopt, msg(5, std::nullopt, 9, 99),
       msg(5, std::nullopt, 1, 1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LocalStore store;
    // Ids 4 and 6 surround the message under test, so it must remain at index 1. An implementation
    // that appended the new copy would leave four entries and fail the size check.
    cache_message(store, kChannel, msg(4));
    cache_message(store, kChannel, msg(5, c.cached_text));
    cache_message(store, kChannel, msg(6));
    cache_message(store, kChannel, c.incoming);
    // This has to be fatal, because indexing a shorter list on the next line would be undefined
    // behaviour.
    ASSERT_EQ(store.channels.at(kChannel).size(), 3u);
    EXPECT_EQ(store.channels.at(kChannel)[1], c.expected);
  }
}

TEST(LocalStoreChannel, OutOfOrderMessagesComeBackAscending) {
  LocalStore store;
  for (std::int64_t id : {30, 10, 20, 5, 25})
    cache_message(store, kChannel, msg(id));
  EXPECT_EQ(ids(store, kChannel), (std::vector<std::int64_t>{5, 10, 20, 25, 30}));
}

TEST(LocalStoreChannel, LimitKeepsTheHighestIds) {
  LocalStore store;
  // Ids 1000 down to 700: 301 messages, cached newest first.
  for (std::int64_t id = 1000; id >= 700; --id)
    cache_message(store, kChannel, msg(id));
  const auto& list = store.channels.at(kChannel);
  // Of the 301 ids, only the lowest, 700, has been pushed out, so the list runs from 701 to 1000.
  // Caching newest first matters: dropping the message that arrived first would lose 1000 instead.
  ASSERT_EQ(list.size(), kChannelCacheLimit);
  EXPECT_EQ(list.front().id, 701);
  EXPECT_EQ(list.back().id, 1000);

  // This is a copy on purpose. `list` is a reference into the store and would change along with
  // it, which would make the comparison below meaningless.
  const auto before = list;
  cache_message(store, kChannel, msg(5));  // lower than all of a full list
  EXPECT_EQ(store.channels.at(kChannel), before);

  // A higher id still enters a full list and pushes out the lowest, 701, so the front moves to
  // 702.
  cache_message(store, kChannel, msg(1001));
  EXPECT_EQ(store.channels.at(kChannel).size(), kChannelCacheLimit);
  EXPECT_EQ(store.channels.at(kChannel).front().id, 702);
  EXPECT_EQ(store.channels.at(kChannel).back().id, 1001);
}

TEST(LocalStoreChannel, BatchFollowsTheSameRulesOnce) {
  LocalStore store;
  store.channel_floor[kChannel] = 10;
  cache_message(store, kChannel, msg(12, "cached", 3, 300));

  // With floor 10 and 12 already cached, the page goes in as follows: 14 is added, 9 is refused,
  // 12 keeps its cached text, 13 is added without text and then replaced by its readable copy, and
  // 11 is placed in front. The result is 11, 12, 13, 14.
  const std::vector<UiMessage> page = {
      {14, 999, 4, "fourteen", 1400},      // channel field ignored
      {9, kChannel, 4, "below", 900},      // below the floor
      {12, kChannel, 4, std::nullopt, 0},  // unreadable copy of a readable one
      {13, kChannel, 4, std::nullopt, 0},
      {13, kChannel, 5, "thirteen", 1300},  // readable copy within the same page
      {11, kChannel, 4, "eleven", 1100},
  };
  cache_messages(store, kChannel, page);
  EXPECT_FALSE(store.channels.contains(999));
  // Sender and time show which copy won: 12 keeps sender 3 and time 300 from the cache, and 13 has
  // sender 5 from the second copy on the page.
  EXPECT_EQ(
      store.channels.at(kChannel),
      (std::vector<CachedMessage>{msg(11, "eleven", 4, 1100), msg(12, "cached", 3, 300),
                                  msg(13, "thirteen", 5, 1300), msg(14, "fourteen", 4, 1400)}));
}

TEST(LocalStoreChannel, BatchLargerThanTheLimitKeepsTheHighest) {
  LocalStore store;
  std::vector<UiMessage> page;
  // The ids run from 450 down to 1. Trimming must go by id and not by position in the page, so the
  // highest 300 remain, 151 to 450.
  for (std::int64_t id = 1; id <= 450; ++id)
    page.push_back({451 - id, kChannel, 1, "x", id});
  cache_messages(store, kChannel, page);
  const auto& list = store.channels.at(kChannel);
  ASSERT_EQ(list.size(), kChannelCacheLimit);
  EXPECT_EQ(list.front().id, 151);
  EXPECT_EQ(list.back().id, 450);
}

TEST(LocalStoreChannel, BatchWithNothingToCacheCreatesNoList) {
  LocalStore store;
  store.channel_floor[kChannel] = 100;
  cache_messages(store, kChannel, {});
  // One id lies exactly on the floor and one below it, so nothing is left to store. The list must
  // be created only once something is accepted, not before the page is filtered.
  cache_messages(store, kChannel, {{100, kChannel, 1, "x", 0}, {7, kChannel, 1, "y", 0}});
  EXPECT_TRUE(store.channels.empty());
}

TEST(LocalStoreChannel, RemoveCachedMessage) {
  LocalStore store;
  remove_cached_message(store, kChannel, 1);
  EXPECT_TRUE(store.channels.empty()) << "no list is created";

  cache_message(store, kChannel, msg(1));
  cache_message(store, kChannel, msg(2));
  remove_cached_message(store, kChannel, 3);
  EXPECT_EQ(ids(store, kChannel), (std::vector<std::int64_t>{1, 2}));
  remove_cached_message(store, kChannel, 1);
  remove_cached_message(store, kChannel, 2);
  ASSERT_TRUE(store.channels.contains(kChannel)) << "the emptied list stays";
  EXPECT_TRUE(store.channels.at(kChannel).empty());
  // Removing one message sets no floor, unlike `clear_channel`, which records one so that old
  // messages stay out.
  EXPECT_FALSE(store.channel_floor.contains(kChannel));
}

TEST(LocalStoreChannel, ClearRaisesTheFloorAndRemovesTheList) {
  LocalStore store;
  store.channel_floor[kChannel] = 12;
  cache_message(store, kChannel, msg(40));
  cache_message(store, kChannel, msg(57));
  // The up-to id 0 adds nothing here, so the new floor is the larger of the old floor 12 and the
  // highest cached id 57.
  clear_channel(store, kChannel, 0);
  EXPECT_EQ(store.channel_floor.at(kChannel), 57);
  EXPECT_EQ(channel_floor(store, kChannel), 57);
  EXPECT_FALSE(store.channels.contains(kChannel));

  // Without the raised floor, a late copy of message 57 would bring the cleared list back.
  cache_message(store, kChannel, msg(57));
  EXPECT_FALSE(store.channels.contains(kChannel));
  cache_message(store, kChannel, msg(58));
  EXPECT_EQ(ids(store, kChannel), (std::vector<std::int64_t>{58}));
}

TEST(LocalStoreChannel, ClearFloorIsTheLargestAndNeverGoesDown) {
  struct Case {
    const char* label;
    std::optional<std::int64_t> old_floor;
    std::vector<std::int64_t> cached;
    std::int64_t up_to;
    std::int64_t expected;
  };
  // The new floor is the largest of three values: the old floor, the highest cached id and the
  // up-to id. In the third row these are 80, 85 and 30, which gives 85. A missing floor or list
  // takes no part.
  const std::vector<Case> cases = {
      {"no list, no floor: the up-to id", std::nullopt, {}, 30, 30},
      {"up-to id above the cached ids", std::nullopt, {5, 9}, 30, 30},
      {"old floor above both", 80, {85}, 30, 85},
      {"old floor above up-to id, no list", 80, {}, 30, 80},
      {"nothing at all: 0", std::nullopt, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LocalStore store;
    // The floor is set before the messages are cached, so the cached ids must lie above it, as 85
    // does above 80.
    if (c.old_floor)
      store.channel_floor[kChannel] = *c.old_floor;
    for (auto id : c.cached)
      cache_message(store, kChannel, msg(id));
    clear_channel(store, kChannel, c.up_to);
    EXPECT_EQ(channel_floor(store, kChannel), c.expected);
    EXPECT_FALSE(store.channels.contains(kChannel));
  }
}

TEST(LocalStoreChannel, FloorOfAnUnknownChannelIsZero) {
  // A channel without an entry reads as 0, the same as one whose floor is 0. Tests that need to
  // tell the two apart look into the map itself.
  EXPECT_EQ(channel_floor(LocalStore{}, 123), 0);
}

// ------------------------------------------------------ direct messages

TEST(LocalStoreDm, FloorAndDuplicateIds) {
  LocalStore store;
  store.dm_floor[kPeer] = 20;
  EXPECT_FALSE(add_dm(store, kPeer, dm(20, 1)));
  EXPECT_FALSE(add_dm(store, kPeer, dm(3, 1)));
  EXPECT_FALSE(store.dms.contains(kPeer)) << "a refused entry creates no list";
  EXPECT_TRUE(add_dm(store, kPeer, dm(21, 1, "first")));
  // A known id is refused and the first entry stays, even though text and time differ. Channel
  // messages behave otherwise: there a new copy with text replaces the old one.
  EXPECT_FALSE(add_dm(store, kPeer, dm(21, 2, "again")));
  EXPECT_EQ(dm_texts(store, kPeer), (std::vector<std::string>{"first"}));
}

TEST(LocalStoreDm, EntriesWithoutIdAreAlwaysInserted) {
  LocalStore store;
  // Entries without an id have nothing to compare with the floor or with other ids, so even this
  // high floor does not stop them, and two equal ones are both kept.
  store.dm_floor[kPeer] = 1000;
  EXPECT_TRUE(add_dm(store, kPeer, dm(std::nullopt, 5, "same")));
  EXPECT_TRUE(add_dm(store, kPeer, dm(std::nullopt, 5, "same")));
  EXPECT_EQ(store.dms.at(kPeer).size(), 2u);
}

TEST(LocalStoreDm, InsertedByTimeWithArrivalOrderForEqualTimes) {
  // A new entry goes after those with an earlier or equal time. The order grows as a, b; then a,
  // c, b; then d in front; then e after b; and f at 150 lands between c and b.
  LocalStore store;
  add_dm(store, kPeer, dm(1, 100, "a"));
  add_dm(store, kPeer, dm(2, 200, "b"));
  add_dm(store, kPeer, dm(3, 100, "c"));             // after "a", same time
  add_dm(store, kPeer, dm(4, 50, "d"));              // earlier than all: first
  add_dm(store, kPeer, dm(std::nullopt, 200, "e"));  // after "b"
  add_dm(store, kPeer, dm(5, 150, "f"));
  EXPECT_EQ(dm_texts(store, kPeer), (std::vector<std::string>{"d", "a", "c", "f", "b", "e"}));
}

TEST(LocalStoreDm, LimitDropsTheOldest) {
  LocalStore store;
  for (std::int64_t i = 1; i <= static_cast<std::int64_t>(kDmCacheLimit); ++i)
    ASSERT_TRUE(add_dm(store, kPeer, dm(i, 1000 + i)));
  const auto full = store.dms.at(kPeer);

  // Older than all of a full list: inserted and removed again, still true.
  EXPECT_TRUE(add_dm(store, kPeer, dm(999999, 0, "old")));
  EXPECT_EQ(store.dms.at(kPeer), full);

  EXPECT_TRUE(add_dm(store, kPeer, dm(std::nullopt, 999999, "new")));
  const auto& list = store.dms.at(kPeer);
  ASSERT_EQ(list.size(), kDmCacheLimit);
  // The entry with id 1 had the earliest time and was pushed out, so id 2 is now in front.
  EXPECT_EQ(list.front().id, 2);
  EXPECT_EQ(list.back().text, "new");
}

TEST(LocalStoreDm, LastIdAndClear) {
  LocalStore store;
  EXPECT_EQ(last_dm_id(store, kPeer), 0);

  // The newest entry has id 7, but the answer is 25: the largest id counts, not that of the last
  // entry. Entries without an id are passed over.
  add_dm(store, kPeer, dm(25, 1));
  add_dm(store, kPeer, dm(std::nullopt, 2));
  add_dm(store, kPeer, dm(7, 3));
  EXPECT_EQ(last_dm_id(store, kPeer), 25);

  clear_dms(store, kPeer, 10);
  EXPECT_FALSE(store.dms.contains(kPeer));
  // The floor becomes the larger of the up-to id 10 and the highest stored id 25. With the list
  // gone, `last_dm_id` takes its answer from this floor, so the last id does not fall back after
  // clearing.
  EXPECT_EQ(store.dm_floor.at(kPeer), 25);
  EXPECT_EQ(last_dm_id(store, kPeer), 25);

  // Cleared ids stay refused; entries without id still arrive.
  EXPECT_FALSE(add_dm(store, kPeer, dm(25, 4)));
  EXPECT_TRUE(add_dm(store, kPeer, dm(std::nullopt, 4)));
  EXPECT_EQ(last_dm_id(store, kPeer), 25);

  // Clearing again with a lower up-to id keeps the floor.
  clear_dms(store, kPeer, 3);
  EXPECT_EQ(store.dm_floor.at(kPeer), 25);
  clear_dms(store, kPeer, 40);
  EXPECT_EQ(last_dm_id(store, kPeer), 40);
}

TEST(LocalStoreDm, LastIdIsNeverNegative) {
  LocalStore store;
  // Neither a negative id nor a negative floor may lower the result, so 0 is the smallest value
  // returned.
  add_dm(store, kPeer, dm(-8, 1));
  add_dm(store, kPeer, dm(std::nullopt, 2));
  EXPECT_EQ(last_dm_id(store, kPeer), 0);
  store.dm_floor[kPeer] = -3;
  EXPECT_EQ(last_dm_id(store, kPeer), 0);
}

TEST(LocalStoreDm, ClearOfAnUnknownPeerSetsOnlyTheFloor) {
  LocalStore store;
  clear_dms(store, kPeer, 12);
  // Clearing records the floor without creating an empty conversation for a peer that had none.
  EXPECT_TRUE(store.dms.empty());
  EXPECT_EQ(store.dm_floor.at(kPeer), 12);
}

// ------------------------------------------------------------------ merge

// A previous copy of the cache (`into`) takes what a newer, partly read
// one (`from`) holds.
TEST(LocalStoreMerge, DirectMessagesAreAddedOnceInTimeOrder) {
  // Entry 1 is recognised by its id, and "notice" by being equal to an entry already held. "other"
  // has the same time but different text, so it is added after "notice"; 3 goes in at time 12 and
  // 4 at the end. Plain `add_dm` would insert "notice" a second time, so merging needs its own
  // check for entries without an id.
  LocalStore into;
  add_dm(into, kPeer, dm(1, 10, "a"));
  add_dm(into, kPeer, dm(std::nullopt, 15, "notice"));
  add_dm(into, kPeer, dm(2, 20, "b"));
  LocalStore from;
  add_dm(from, kPeer, dm(1, 10, "a"));
  add_dm(from, kPeer, dm(std::nullopt, 15, "notice"));  // the same id-less entry
  add_dm(from, kPeer, dm(std::nullopt, 15, "other"));   // a different one at that time
  add_dm(from, kPeer, dm(3, 12, "c"));
  add_dm(from, kPeer, dm(4, 30, "d"));
  // The index operator creates an empty list for this peer. Merging must carry it over although it
  // holds no entries.
  from.dms[99];  // a conversation opened only there
  merge_store(into, from);
  EXPECT_EQ(dm_texts(into, kPeer),
            (std::vector<std::string>{"a", "c", "notice", "other", "b", "d"}));
  EXPECT_TRUE(into.dms.contains(99));
  // Merging again changes nothing.
  const LocalStore once = into;
  merge_store(into, from);
  EXPECT_EQ(into, once);
}

TEST(LocalStoreMerge, AHigherFloorClearsWhatLiesBelowIt) {
  LocalStore into;
  add_dm(into, kPeer, dm(1, 10, "old"));
  add_dm(into, kPeer, dm(std::nullopt, 11, "old notice"));
  cache_message(into, kChannel, msg(5));
  cache_message(into, kChannel, msg(9));
  // Channels and peers have separate maps, so peer 7 has nothing to do with `kChannel`, which is
  // also 7.
  into.dm_floor[7] = 50;
  LocalStore from;
  // On an empty store this leaves just the floor 6. In the merge it removes entry 1 from the
  // previous copy and also "old notice", which has no id to compare; the entry with id 8 lies
  // above the floor and stays.
  clear_dms(from, kPeer, 6);
  add_dm(from, kPeer, dm(8, 40, "new"));
  clear_channel(from, kChannel, 6);
  from.dm_floor[7] = 20;  // lower than the previous copy's: the higher stays
  // Both ids pass the floor of 20 in their own store, but the merged floor is 50, so 30 and 45 are
  // dropped. The entry without an id goes too, as it comes from the side with the lower floor.
  add_dm(from, 7, dm(30, 1, "above"));
  add_dm(from, 7, dm(45, 2, "below the kept floor"));
  add_dm(from, 7, dm(std::nullopt, 3, "older than the clear"));
  merge_store(into, from);
  EXPECT_EQ(dm_texts(into, kPeer), std::vector<std::string>{"new"});
  EXPECT_EQ(into.dm_floor.at(kPeer), 6);
  EXPECT_EQ(ids(into, kChannel), std::vector<std::int64_t>{9});
  EXPECT_EQ(into.channel_floor.at(kChannel), 6);
  EXPECT_EQ(into.dm_floor.at(7), 50);
  // The conversation itself remains, with an empty list, although none of its entries survived.
  EXPECT_TRUE(into.dms.at(7).empty());
}

TEST(LocalStoreMerge, ChannelMessagesByIdWithinTheLimit) {
  LocalStore into;
  cache_message(into, kChannel, msg(2));
  cache_message(into, kChannel, msg(400));
  LocalStore from;
  // These are 300 ids, 10 to 309. Together with 2 and 400 that makes 302, so the two lowest, 2 and
  // 10, fall out and 11 is in front.
  for (std::int64_t id = 10; id < 10 + static_cast<std::int64_t>(kChannelCacheLimit); ++id)
    cache_message(from, kChannel, msg(id));
  merge_store(into, from);
  const auto& list = into.channels.at(kChannel);
  ASSERT_EQ(list.size(), kChannelCacheLimit);
  EXPECT_EQ(list.front().id, 11);  // the highest ids stay
  EXPECT_EQ(list.back().id, 400);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
  // A copy with text replaces one without, never the other way.
  LocalStore two;
  cache_message(two, kChannel, msg(2, std::nullopt));
  cache_message(two, kChannel, msg(4, "kept"));
  LocalStore newer;
  cache_message(newer, kChannel, msg(2, "readable"));
  cache_message(newer, kChannel, msg(4, std::nullopt));
  merge_store(two, newer);
  EXPECT_EQ(two.channels.at(kChannel),
            (std::vector<CachedMessage>{msg(2, "readable"), msg(4, "kept")}));
}

TEST(LocalStoreMerge, DirectMessagesKeepTheLimit) {
  LocalStore into;
  LocalStore from;
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(kDmCacheLimit); ++id)
    add_dm(into, kPeer, dm(id, id));
  for (std::int64_t id = 1; id <= 10; ++id)
    add_dm(from, kPeer,
           dm(static_cast<std::int64_t>(kDmCacheLimit) + id,
              static_cast<std::int64_t>(kDmCacheLimit) + id));
  merge_store(into, from);
  const auto& list = into.dms.at(kPeer);
  ASSERT_EQ(list.size(), kDmCacheLimit);
  EXPECT_EQ(list.front().id, 11);
  EXPECT_EQ(list.back().id, static_cast<std::int64_t>(kDmCacheLimit) + 10);
}

}  // namespace
}  // namespace vel::session
