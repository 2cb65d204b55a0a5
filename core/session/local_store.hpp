// The local message cache of one session: the decrypted channel and direct
// messages this device has seen, and per conversation the floor (the highest
// id the user cleared here). Every operation is called with the store's lock
// held and none fails.
//
// NOTE: the declarations below are the interface the rest of the core codes
// against.
#pragma once

#include <cstdint>
#include <vector>

#include "core/session/ui_event.hpp"
#include "core/wire/records.hpp"

namespace vel::session {

using LocalStore = wire::LocalStore;
using wire::CachedMessage;
using wire::DmEntry;

inline constexpr std::size_t kChannelCacheLimit = 300;
inline constexpr std::size_t kDmCacheLimit = 5000;

void cache_message(LocalStore& store, std::int64_t channel, CachedMessage message);
void cache_messages(LocalStore& store, std::int64_t channel,
                    const std::vector<UiMessage>& messages);
void remove_cached_message(LocalStore& store, std::int64_t channel, std::int64_t id);
void clear_channel(LocalStore& store, std::int64_t channel, std::int64_t up_to);
// True when the entry was inserted.
bool add_dm(LocalStore& store, std::int64_t peer, DmEntry entry);
std::int64_t last_dm_id(const LocalStore& store, std::int64_t peer);
void clear_dms(LocalStore& store, std::int64_t peer, std::int64_t up_to);
// The channel's floor; 0 when none.
std::int64_t channel_floor(const LocalStore& store, std::int64_t channel);
// Puts into `into` what `from` holds and `into` lacks: each floor is the
// higher of the two (and clears what lies below it), a direct message is
// added unless one with its id, or one without an id that is equal in every
// field, is there already, and a channel message unless its id is there
// (a copy with text replaces one without). The limits hold afterwards.
void merge_store(LocalStore& into, const LocalStore& from);

}  // namespace vel::session
