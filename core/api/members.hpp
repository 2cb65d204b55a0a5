// The calls on the roles of a server and on its members, and on the members
// of a channel that is not open to everyone in its server. The server keeps
// all of it; these calls cache nothing and touch no keys. Each sends its
// requests on the session's current connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiMember;

// Permission sets cross the bridge as signed integers and go to the server
// as the unsigned integers with the same 64 bits.
Task<vel::Result<std::int64_t>> create_role(AppPtr app, std::int64_t server, std::string name,
                                            std::uint32_t color, std::int64_t permissions);
Task<vel::Result<Done>> update_role(AppPtr app, std::int64_t role, std::string name,
                                    std::uint32_t color, std::int64_t permissions);
Task<vel::Result<Done>> delete_role(AppPtr app, std::int64_t role);

// The roles go out as given, duplicates and order kept.
Task<vel::Result<Done>> set_member_roles(AppPtr app, std::int64_t server, std::int64_t user,
                                         std::vector<std::int64_t> roles);

// The server's members with their profiles, roles and presence, in the
// server's order.
Task<vel::Result<std::vector<UiMember>>> members(AppPtr app, std::int64_t server);

// Adds the user with this handle to the channel: the user lookup first (its
// failure is the call's, and then nothing is granted), then the grant.
Task<vel::Result<Done>> add_member(AppPtr app, std::int64_t channel, std::string handle);
Task<vel::Result<Done>> add_member_id(AppPtr app, std::int64_t channel, std::int64_t user);
Task<vel::Result<Done>> remove_member(AppPtr app, std::int64_t channel, std::int64_t user);

// The grant shared by add_member and add_member_id, on the connection that
// is current when it starts (after a reconnect, the new one). Runs where its
// caller runs; the caller's task frame holds the session.
Task<vel::Result<Done>> add_member_call(AppPtr app, std::int64_t channel, std::int64_t user);

}  // namespace vel::api
