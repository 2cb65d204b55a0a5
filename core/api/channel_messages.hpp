// The calls that carry channel messages: sending a sealed text, loading a
// page of history into the local cache, the pinned messages, pinning,
// deleting and the typing notice.
//
// send_channel, history and pins need the key store: each holds the client
// lock from its first request to its last. pin, delete_message and typing
// send one unit request on the session's current connection.
//
// history reads the channel's floor (the id up to which the user cleared the
// channel here) before it asks the server, and never returns or caches a
// message at or below it; the page it returns is then kept in the channel's
// cached list. delete_message removes the message from that list once the
// server has deleted it. A failed call leaves the cache as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_event.hpp"

namespace vel::api {

using session::UiMessage;

// Seals the text under the channel's current key epoch and sends it. A
// rotation the server asks for is done first (its failure is passed over:
// the message then goes out under the epoch the server still reports); a key
// this device lacks is fetched. Content envelopes of the control kinds go out
// as silent.
Task<vel::Result<Done>> send_channel(AppPtr app, std::int64_t channel, std::string text);

// At most `limit` messages older than `before` (the newest when absent), in
// the server's order; a message that cannot be decrypted comes back without
// text. With `before` at or below the floor + 1 nothing can be newer than the
// floor and older than `before`: the answer is empty and no request is sent.
Task<vel::Result<std::vector<UiMessage>>> history(AppPtr app, std::int64_t channel,
                                                  std::optional<std::int64_t> before,
                                                  std::uint32_t limit);

// The channel's pinned messages, decrypted, in the server's order; never cached.
Task<vel::Result<std::vector<UiMessage>>> pins(AppPtr app, std::int64_t channel);

// Pins (on) or unpins a message.
Task<vel::Result<Done>> pin(AppPtr app, std::int64_t channel, std::int64_t id, bool on);

// Deletes a message, then drops it from the channel's cached list.
Task<vel::Result<Done>> delete_message(AppPtr app, std::int64_t channel, std::int64_t id);

// Tells a channel, or one user, that this user is typing; either, both or
// neither may be given, and the request goes out as given.
Task<vel::Result<Done>> typing(AppPtr app, std::optional<std::int64_t> channel,
                               std::optional<std::int64_t> to);

// Whether a history page older than `before` can only hold messages at or
// below `floor` (before <= floor + 1), without overflow at the limits.
constexpr bool history_is_cleared(std::int64_t before, std::int64_t floor) {
  return before <= floor || before - 1 <= floor;
}

}  // namespace vel::api
