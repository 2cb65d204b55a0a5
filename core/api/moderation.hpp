// The calls that moderate a server's members and read its audit log: kick,
// ban with a reason, lift a ban, list the bans, time a member out, and read
// the log a page at a time. The server decides who may do what and records
// the actions; each call sends one request on the session's current
// connection and turns the one reply into a result. Nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiAuditEntry;
using session::UiBan;

Task<vel::Result<Done>> kick(AppPtr app, std::int64_t server, std::int64_t user);
Task<vel::Result<Done>> ban(AppPtr app, std::int64_t server, std::int64_t user, std::string reason);
Task<vel::Result<Done>> unban(AppPtr app, std::int64_t server, std::int64_t user);
// The server's bans, in the server's order; who banned is not passed on.
Task<vel::Result<std::vector<UiBan>>> bans(AppPtr app, std::int64_t server);
Task<vel::Result<Done>> timeout_member(AppPtr app, std::int64_t server, std::int64_t user,
                                       std::uint32_t seconds);
// One page of the audit log: the newest when `before` is none, else the page
// the server gives for that entry id. The entries come in the server's
// order; the acting user's id is not passed on.
Task<vel::Result<std::vector<UiAuditEntry>>> audit_log(AppPtr app, std::int64_t server,
                                                       std::optional<std::int64_t> before);

}  // namespace vel::api
