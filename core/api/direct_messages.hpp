// The calls of one-to-one conversations: sending a sealed text to a peer,
// catching up on every direct message that arrived since the last one this
// device knows, and clearing a conversation on this device.
//
// A conversation is a server-side thread between two users whose messages
// are sealed like channel messages under the thread id negated, with the
// thread's own key epochs. The conversation itself is read from the local
// cache (a list of entries and a floor per peer); these calls keep it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"

namespace vel::api {

// The most messages one catch-up request asks for.
inline constexpr std::uint32_t kDmPageLimit = 100;

// Sets up the thread's key when needed, seals the text and sends it; the
// sent message then goes into the peer's cached list as this user's (unless
// its pushed copy got there first).
Task<vel::Result<Done>> send_dm(AppPtr app, std::int64_t peer, std::string text);

// For every thread the server lists, fetches the messages newer than the
// last one known here (the highest cached id, or the floor) page by page and
// stores them; a message that cannot be opened is stored as the keys-missing
// notice. Answers one peer id per newly stored message written by someone
// else, in the order stored. A page that does not move past the last known
// id ends that thread's catch-up, so a server that ignores the lower bound
// cannot keep the call asking. The first error ends the call; what was stored
// before it stays stored.
Task<vel::Result<std::vector<std::int64_t>>> sync_dms(AppPtr app);

// Clears the conversation with the peer on this device: its cached list goes
// and its floor rises past the thread's newest message as the server reports
// it (past the cached messages when the server cannot be asked). Never fails.
Task<vel::Result<Done>> clear_dm(AppPtr app, std::int64_t peer);

}  // namespace vel::api
