// The calls for the user's social graph as the server keeps it: the friends
// list and friend requests, blocks, the two privacy settings and the lookup
// of a user by handle. Each sends one request on the session's current
// connection and turns the one reply into a UI record; nothing is cached.
//
// add_friend sends a request or accepts the other user's pending one;
// remove_friend ends a friendship, declines a request or withdraws one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiBlocked;
using session::UiFriend;

// The friends list with pending requests both ways, in the server's order.
Task<vel::Result<std::vector<UiFriend>>> friends(AppPtr app);
Task<vel::Result<Done>> add_friend(AppPtr app, std::int64_t user);
Task<vel::Result<Done>> remove_friend(AppPtr app, std::int64_t user);

Task<vel::Result<Done>> block(AppPtr app, std::int64_t user);
Task<vel::Result<Done>> unblock(AppPtr app, std::int64_t user);
// The blocked users, in the server's order.
Task<vel::Result<std::vector<UiBlocked>>> blocks(AppPtr app);

Task<vel::Result<UiPrivacy>> privacy(AppPtr app);
// Stores both settings; the result is what the server answers with.
Task<vel::Result<UiPrivacy>> set_privacy(AppPtr app, UiAudience dms, UiAudience friend_requests);

// The id of the user with this handle. The handle goes to the server exactly
// as given (the server decides what it forgives); a handle of nobody fails
// with the server's own error.
Task<vel::Result<std::int64_t>> find_user(AppPtr app, std::string handle);

// The user lookup shared by find_user and the community calls that add a
// member by handle: sends FindUser on the session's current connection.
// Runs where its caller runs; the caller's task frame holds the session.
Task<vel::Result<std::int64_t>> find_user_call(AppPtr app, std::string handle);

}  // namespace vel::api
