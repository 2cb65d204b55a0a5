#include "core/session/local_store.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vel::session {

namespace {

std::int64_t floor_of(const std::map<std::int64_t, std::int64_t>& floors, std::int64_t key) {
  const auto it = floors.find(key);
  return it == floors.end() ? 0 : it->second;
}

bool by_id(const CachedMessage& a, const CachedMessage& b) {
  return a.id < b.id;
}

// Keeps a channel list within its limit: only the highest ids.
void trim_channel(std::vector<CachedMessage>& list) {
  if (list.size() > kChannelCacheLimit)
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - kChannelCacheLimit));
}

// Keeps a channel list in its order and within its limit: ascending by id
// (stable, so the order of equal ids, should a restored list hold any, is
// kept) and only the highest ids once it grows past the limit.
void settle_channel(std::vector<CachedMessage>& list) {
  if (list.size() >= 2)
    std::stable_sort(list.begin(), list.end(), by_id);
  trim_channel(list);
}

// Puts one message of a batch into a channel list: a message already cached
// under its id is replaced whole by one with text, and kept when the new one
// has none (a copy that could not be decrypted never hides a readable one).
// `positions` maps the ids in the list to their first position, so a large
// batch costs no quadratic scan.
void place_message(std::vector<CachedMessage>& list,
                   std::unordered_map<std::int64_t, std::size_t>& positions,
                   CachedMessage message) {
  const auto found = positions.find(message.id);
  if (found != positions.end()) {
    if (message.text)
      list[found->second] = std::move(message);
    return;
  }
  positions.emplace(message.id, list.size());
  list.push_back(std::move(message));
}

std::unordered_map<std::int64_t, std::size_t> index_ids(const std::vector<CachedMessage>& list) {
  std::unordered_map<std::int64_t, std::size_t> positions;
  positions.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    positions.emplace(list[i].id, i);  // keeps the first position of an id
  return positions;
}

// The largest id among the entries that have one; 0 when none has.
std::int64_t highest_dm_id(const std::vector<DmEntry>& list) {
  bool any = false;
  std::int64_t highest = 0;
  for (const auto& entry : list) {
    if (entry.id && (!any || *entry.id > highest)) {
      highest = *entry.id;
      any = true;
    }
  }
  return highest;
}

}  // namespace

void cache_message(LocalStore& store, std::int64_t channel, CachedMessage message) {
  if (message.id <= channel_floor(store, channel))
    return;
  auto& list = store.channels[channel];
  // The usual case, a pushed message newer than every cached one, goes at the
  // end of a list already in order without sorting it again.
  if (list.empty() ||
      (list.back().id < message.id && std::is_sorted(list.begin(), list.end(), by_id))) {
    list.push_back(std::move(message));
    trim_channel(list);
    return;
  }
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const CachedMessage& m) { return m.id == message.id; });
  if (same == list.end())
    list.push_back(std::move(message));
  else if (message.text)  // a copy without text never hides a readable one
    *same = std::move(message);
  settle_channel(list);
}

void cache_messages(LocalStore& store, std::int64_t channel,
                    const std::vector<UiMessage>& messages) {
  const std::int64_t floor = channel_floor(store, channel);
  std::vector<CachedMessage>* list = nullptr;
  std::unordered_map<std::int64_t, std::size_t> positions;
  for (const auto& message : messages) {
    if (message.id <= floor)
      continue;
    if (list == nullptr) {
      list = &store.channels[channel];
      positions = index_ids(*list);
    }
    place_message(*list, positions,
                  CachedMessage{message.id, message.from, message.text, message.sent_at_ms});
  }
  if (list != nullptr)
    settle_channel(*list);
}

void remove_cached_message(LocalStore& store, std::int64_t channel, std::int64_t id) {
  const auto it = store.channels.find(channel);
  if (it == store.channels.end())
    return;
  std::erase_if(it->second, [id](const CachedMessage& m) { return m.id == id; });
}

void clear_channel(LocalStore& store, std::int64_t channel, std::int64_t up_to) {
  std::int64_t highest = 0;
  const auto it = store.channels.find(channel);
  if (it != store.channels.end() && !it->second.empty()) {
    highest =
        std::max_element(it->second.begin(), it->second.end(),
                         [](const CachedMessage& a, const CachedMessage& b) { return a.id < b.id; })
            ->id;
  }
  store.channel_floor[channel] = std::max({up_to, highest, floor_of(store.channel_floor, channel)});
  if (it != store.channels.end())
    store.channels.erase(it);
}

bool add_dm(LocalStore& store, std::int64_t peer, DmEntry entry) {
  if (entry.id && *entry.id <= floor_of(store.dm_floor, peer))
    return false;
  auto& list = store.dms[peer];
  if (entry.id && std::any_of(list.begin(), list.end(),
                              [&](const DmEntry& e) { return e.id && *e.id == *entry.id; }))
    return false;
  // Directly after the last entry that is not later than the new one, so
  // entries of the same time stay in arrival order.
  auto at = list.end();
  while (at != list.begin() && std::prev(at)->at_ms > entry.at_ms)
    --at;
  list.insert(at, std::move(entry));
  if (list.size() > kDmCacheLimit)
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - kDmCacheLimit));
  return true;
}

std::int64_t last_dm_id(const LocalStore& store, std::int64_t peer) {
  std::int64_t last = std::max<std::int64_t>(0, floor_of(store.dm_floor, peer));
  const auto it = store.dms.find(peer);
  if (it != store.dms.end())
    last = std::max(last, highest_dm_id(it->second));
  return last;
}

void clear_dms(LocalStore& store, std::int64_t peer, std::int64_t up_to) {
  std::int64_t highest = 0;
  const auto it = store.dms.find(peer);
  if (it != store.dms.end())
    highest = highest_dm_id(it->second);
  store.dm_floor[peer] = std::max({up_to, highest, floor_of(store.dm_floor, peer)});
  if (it != store.dms.end())
    store.dms.erase(it);
}

std::int64_t channel_floor(const LocalStore& store, std::int64_t channel) {
  return floor_of(store.channel_floor, channel);
}

namespace {

// Raises the floors of `into` to those of `from`; a floor that rises drops
// what lies at or below it, as a clear did on the side that set it. A direct
// conversation cleared there loses its entries without an id too: the clear
// removed the whole list, and they were older than it.
void merge_floors(LocalStore& into, const LocalStore& from) {
  for (const auto& [peer, floor] : from.dm_floor) {
    if (floor <= floor_of(into.dm_floor, peer))
      continue;
    into.dm_floor[peer] = floor;
    const auto it = into.dms.find(peer);
    if (it == into.dms.end())
      continue;
    std::erase_if(it->second, [floor](const DmEntry& e) { return !e.id || *e.id <= floor; });
    if (it->second.empty())
      into.dms.erase(it);
  }
  for (const auto& [channel, floor] : from.channel_floor) {
    if (floor <= floor_of(into.channel_floor, channel))
      continue;
    into.channel_floor[channel] = floor;
    const auto it = into.channels.find(channel);
    if (it == into.channels.end())
      continue;
    std::erase_if(it->second, [floor](const CachedMessage& m) { return m.id <= floor; });
    if (it->second.empty())
      into.channels.erase(it);
  }
}

// `with_unnumbered`: whether entries without an id are taken too; not from
// a side whose floor is the lower one, since a clear on the other side
// removed them.
void merge_dms(std::vector<DmEntry>& list, const std::vector<DmEntry>& more, std::int64_t floor,
               bool with_unnumbered) {
  std::unordered_set<std::int64_t> ids;
  for (const auto& e : list)
    if (e.id)
      ids.insert(*e.id);
  const std::size_t before = list.size();
  for (const auto& e : more) {
    if (e.id) {
      if (*e.id <= floor || !ids.insert(*e.id).second)
        continue;
    } else if (!with_unnumbered ||
               std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(before), e) !=
                   list.begin() + static_cast<std::ptrdiff_t>(before)) {
      continue;
    }
    list.push_back(e);
  }
  if (list.size() == before)
    return;
  // In time order; entries of the same time keep the order they had.
  std::stable_sort(list.begin(), list.end(),
                   [](const DmEntry& a, const DmEntry& b) { return a.at_ms < b.at_ms; });
  if (list.size() > kDmCacheLimit)
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - kDmCacheLimit));
}

}  // namespace

void merge_store(LocalStore& into, const LocalStore& from) {
  merge_floors(into, from);
  for (const auto& [peer, entries] : from.dms) {
    const std::int64_t floor = floor_of(into.dm_floor, peer);
    // An empty list is kept too: it is a conversation opened here.
    merge_dms(into.dms[peer], entries, floor, floor_of(from.dm_floor, peer) >= floor);
  }
  for (const auto& [channel, messages] : from.channels) {
    const std::int64_t floor = channel_floor(into, channel);
    auto& list = into.channels[channel];
    auto positions = index_ids(list);
    for (const auto& m : messages)
      if (m.id > floor)
        place_message(list, positions, m);
    settle_channel(list);
  }
}

}  // namespace vel::session
