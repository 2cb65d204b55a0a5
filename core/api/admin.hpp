// The site administrator's calls: whether the signed-in user may use the
// admin panel, the service's overview, account and server searches, and
// account bans. All of them send one request (Admin, carrying the
// operation) and expect one reply (Admin, carrying the answer); each call
// checks and converts the answer itself. Nothing is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/session/ui_records.hpp"
#include "core/wire/records.hpp"

namespace vel::api {

using session::UiAdminServer;
using session::UiAdminUser;

// The request shared by the six calls: sends Admin{req} on the session's
// current connection and gives the answer whatever its kind; a reply other
// than Admin fails with "unexpected reply " and its debug text. Runs where
// its caller runs; the caller's task frame holds the session.
Task<vel::Result<wire::AdminReply>> admin_call(AppPtr app, wire::AdminRequest req);

// True when the server answers the check with any administration answer;
// every failure (refusal, no connection, a reply of another kind) is false.
// Never fails.
Task<vel::Result<bool>> admin_check(AppPtr app);

// An answer of another administration kind than the call's fails with
// exactly "unexpected reply".
Task<vel::Result<UiAdminOverview>> admin_overview(AppPtr app);
// One page of the accounts that match the query, from `offset` on.
Task<vel::Result<std::vector<UiAdminUser>>> admin_users(AppPtr app, std::string query,
                                                        std::uint32_t offset);
Task<vel::Result<std::vector<UiAdminServer>>> admin_servers(AppPtr app, std::string query);

// Any administration answer counts as done.
Task<vel::Result<Done>> admin_ban(AppPtr app, std::int64_t user, std::string reason);
Task<vel::Result<Done>> admin_unban(AppPtr app, std::int64_t user);

}  // namespace vel::api
