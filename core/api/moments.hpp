// The calls for moments and group conversations. Moments are posted and read
// as ordinary channel messages in each user's moments channel; these calls
// only list whose moments there are and name the user's own channel. A group
// is a server of its own: create_group answers its server id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiMoments;

// The users with moments this user may see, in the server's order (the
// user's own entry included when the server sends one).
Task<vel::Result<std::vector<UiMoments>>> moments(AppPtr app);

// The channel the user posts moments in; the server makes it on first use.
Task<vel::Result<std::int64_t>> my_moments_channel(AppPtr app);

// A new group with these members (sent as given: the creator is not added
// by the core); answers the group's server id.
Task<vel::Result<std::int64_t>> create_group(AppPtr app, std::string name,
                                             std::vector<std::int64_t> members);

Task<vel::Result<Done>> add_to_group(AppPtr app, std::int64_t server, std::int64_t user);

}  // namespace vel::api
