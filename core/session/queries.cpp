#include "core/session/queries.hpp"

#include <algorithm>

#include "core/session/convert.hpp"
#include "core/wire/permissions.hpp"

namespace vel::session {

std::vector<UiMessage> cached_messages(const LocalStore& store, std::int64_t channel) {
  const auto it = store.channels.find(channel);
  if (it == store.channels.end())
    return {};
  return map_list(it->second,
                  [channel](const CachedMessage& message) { return to_ui(message, channel); });
}

std::vector<UiDm> dm_history(const LocalStore& store, std::int64_t peer) {
  const auto it = store.dms.find(peer);
  if (it == store.dms.end())
    return {};
  return to_ui_list(it->second);
}

std::vector<UiDmThread> dm_threads(const LocalStore& store) {
  std::vector<UiDmThread> threads;
  threads.reserve(store.dms.size());
  // The map is ordered by peer, so the stable sort below keeps ascending
  // peers among conversations of the same time.
  for (const auto& [peer, entries] : store.dms) {
    if (entries.empty())
      threads.push_back(UiDmThread{peer, {}, 0});
    else
      threads.push_back(UiDmThread{peer, entries.back().text, entries.back().at_ms});
  }
  std::stable_sort(threads.begin(), threads.end(), [](const UiDmThread& a, const UiDmThread& b) {
    return a.last_at_ms > b.last_at_ms;
  });
  return threads;
}

void open_dm(LocalStore& store, std::int64_t peer) {
  store.dms.try_emplace(peer);
}

void prune_cached(LocalStore& store, std::int64_t channel, std::int64_t from_id,
                  const std::vector<std::int64_t>& keep) {
  const auto it = store.channels.find(channel);
  if (it == store.channels.end())
    return;
  // The keep list comes from the UI and may be long: look ids up in a sorted
  // copy rather than scanning it once per cached message.
  std::vector<std::int64_t> kept = keep;
  std::sort(kept.begin(), kept.end());
  std::erase_if(it->second, [&](const CachedMessage& message) {
    return message.id >= from_id && !std::binary_search(kept.begin(), kept.end(), message.id);
  });
}

std::vector<UiPermission> permission_list() {
  std::vector<UiPermission> out;
  out.reserve(wire::kPermissions.size());
  for (const wire::PermissionInfo& p : wire::kPermissions)
    out.push_back(
        {static_cast<std::int64_t>(p.bit), std::string(p.label), std::string(p.description)});
  return out;
}

}  // namespace vel::session
