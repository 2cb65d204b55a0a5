// The calls on the channels of a server: creating text channels, dividers
// and voice channels, changing, ordering and deleting them, and reading and
// setting a channel's settings and its per-role permission overrides.
//
// A channel that carries messages leaves its creating call with its first
// key made on this device and shared with its members: create_channel (for
// a text channel) and create_voice_channel hold the client lock across the
// creation and the key rotation. channel_settings holds it across its one
// request, which records the members' published identities. The other calls
// send one request on the session's current connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiChannelKind;

// The new channel's id. A text channel gets its first key; when making or
// sharing it fails, the call fails with that error (the server keeps the
// channel, this device no key for it). A divider gets no key.
Task<vel::Result<std::int64_t>> create_channel(AppPtr app, std::int64_t server, std::string name,
                                               bool history_visible, UiChannelKind kind,
                                               bool everyone, bool announcement, bool forum);
// A voice room open to everyone, with visible history; keyed as a text channel.
Task<vel::Result<std::int64_t>> create_voice_channel(AppPtr app, std::int64_t server,
                                                     std::string name);

// An absent name or topic stays as it is.
Task<vel::Result<Done>> update_channel(AppPtr app, std::int64_t channel,
                                       std::optional<std::string> name,
                                       std::optional<std::string> topic);
Task<vel::Result<Done>> delete_channel(AppPtr app, std::int64_t channel);
// `order` goes out as given: the server decides what it accepts.
Task<vel::Result<Done>> reorder_channels(AppPtr app, std::int64_t server,
                                         std::vector<std::int64_t> order);
Task<vel::Result<Done>> set_history_visible(AppPtr app, std::int64_t channel, bool visible);
Task<vel::Result<Done>> set_slow_mode(AppPtr app, std::int64_t channel, std::uint32_t seconds);

// The channel's name, history flag and member ids in the server's order.
Task<vel::Result<UiChannelSettings>> channel_settings(AppPtr app, std::int64_t channel);

// The channel's overrides in the server's order; the bit sets cross as the
// signed integers with the same 64 bits.
Task<vel::Result<std::vector<UiChannelOverride>>> channel_overrides(AppPtr app,
                                                                    std::int64_t channel);
Task<vel::Result<Done>> set_channel_override(AppPtr app, std::int64_t channel, std::int64_t role,
                                             std::int64_t allow, std::int64_t deny);

}  // namespace vel::api
