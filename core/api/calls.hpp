// Call signalling and voice rooms: signals sealed end to end and relayed by
// the server to one user, joining and leaving a voice room, the rooms of a
// server and the STUN/TURN servers that peer connections use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

// The signal plaintext: the send time in milliseconds since the Unix epoch,
// the recipient's id and the body, joined by line feeds. The receiving side
// reads it back with client::parse_call_signal.
std::string call_signal_plaintext(std::int64_t sent_ms, std::int64_t to, const std::string& body);

// Seals one signal for `to` and sends it, all under the client lock: with the
// key of the direct-message thread with `to` (set up when missing), or, with
// a room, with the current key of the room's channel (fetched once when
// missing). The send time is the client clock's. Wrong reply:
// "unexpected reply: …".
Task<vel::Result<Done>> send_call_signal(AppPtr app, std::int64_t to,
                                         std::optional<std::int64_t> room, std::string body);

// Enters a voice room with the microphone and camera state given.
Task<vel::Result<Done>> voice_join(AppPtr app, std::int64_t channel, bool muted, bool video);
// Leaves the voice room this user is in.
Task<vel::Result<Done>> voice_leave(AppPtr app);
// The voice rooms of a server with their members, in the server's order.
// Wrong reply: "unexpected reply …".
Task<vel::Result<std::vector<session::UiVoiceRoom>>> voice_rooms(AppPtr app, std::int64_t server);
// The STUN and TURN servers, in the server's order. Wrong reply:
// "unexpected reply …".
Task<vel::Result<std::vector<session::UiIceServer>>> ice_servers(AppPtr app);

}  // namespace vel::api
