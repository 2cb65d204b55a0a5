// The store side of the queries that answer at once on the UI's thread: what
// they read from and change in the local message cache, and the fixed
// permission list. The caller holds the store's lock around each call (the
// session takes it together with its shared hold on the core object).
//
// Clearing a channel from the UI is the store's own `clear_channel`
// (local_store.hpp): the floor becomes the largest of the given id, the
// highest cached id and the old floor, and the cached messages are removed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/session/local_store.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::session {

// The cached messages of a channel, ascending by id; empty for a channel
// without a list.
std::vector<UiMessage> cached_messages(const LocalStore& store, std::int64_t channel);

// The cached direct messages with a peer, oldest first; empty for a peer
// without a list.
std::vector<UiDm> dm_history(const LocalStore& store, std::int64_t peer);

// One entry per cached conversation (opened but empty ones included, cleared
// ones not), newest last message first; conversations of the same time in
// ascending peer order, empty ones last.
std::vector<UiDmThread> dm_threads(const LocalStore& store);

// Makes the conversation with a peer exist in the cache (empty when new);
// no change when it exists already. Creates no floor.
void open_dm(LocalStore& store, std::int64_t peer);

// Drops from a channel's list every message whose id is at or above
// `from_id` and is not in `keep`: after a page of history loaded from the
// server, the messages the server no longer has. Floors do not change; a
// channel without a list is left alone.
void prune_cached(LocalStore& store, std::int64_t channel, std::int64_t from_id,
                  const std::vector<std::int64_t>& keep);

// The permissions the role editor offers, one per bit from 1 to 2048.
std::vector<UiPermission> permission_list();

}  // namespace vel::session
