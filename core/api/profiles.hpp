// The calls for profiles, presence and activity: reading a user's profile
// (outside any server, or within one), writing the user's own, reading
// other users' presence and current activity, and publishing the user's own
// activity. Each sends one request on the session's current connection;
// nothing is kept in the core.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiActivity;
using session::UiProfile;
using session::UiUserActivity;

// The user's profile outside any server (none), or within `server`. The
// reply's own user and server are not compared with the request.
Task<vel::Result<UiProfile>> profile(AppPtr app, std::int64_t user,
                                     std::optional<std::int64_t> server);

// Replaces the user's profile with this one, field by field, unchecked.
Task<vel::Result<Done>> set_profile(AppPtr app, UiProfile profile);

// The presence of users as the server shows them to this user, in the
// server's order: users it has no entry for are missing.
Task<vel::Result<std::vector<UiUserStatus>>> statuses(AppPtr app, std::vector<std::int64_t> users);

// The current activities of users, in the server's order.
Task<vel::Result<std::vector<UiUserActivity>>> activities(AppPtr app,
                                                          std::vector<std::int64_t> users);

// Publishes the user's activity (kind mapped, texts trimmed and cut as the
// detector does), or clears it with none.
Task<vel::Result<Done>> set_activity(AppPtr app, std::optional<UiActivity> activity);

}  // namespace vel::api
