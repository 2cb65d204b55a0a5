// The calls for a server's invite codes and for the public directory of
// servers. A server has one permanent code and any number of limited ones
// (a use limit, an end time, or both); anyone holding a code joins with it,
// and a server listed in the directory can be joined without one. The server
// keeps all of this; each call sends one request and turns the one reply
// into a result. Nothing is cached and no server data is loaded on joining.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiDirectoryEntry;
using session::UiInvite;

// The server's permanent code; `fresh` asks the server for a new one.
Task<vel::Result<std::string>> create_invite(AppPtr app, std::int64_t server, bool fresh);
// A new limited code; 0 leaves that limit to the server.
Task<vel::Result<std::string>> create_limited_invite(AppPtr app, std::int64_t server,
                                                     std::uint32_t max_uses,
                                                     std::uint32_t expires_secs);
// The server's codes as the server lists them, the permanent one included
// when the server sends it.
Task<vel::Result<std::vector<UiInvite>>> invites(AppPtr app, std::int64_t server);
Task<vel::Result<Done>> delete_invite(AppPtr app, std::string code);

// Joins the server of the code: the id the server answers with. Sent under
// the client lock, on the client's own connection.
Task<vel::Result<std::int64_t>> join_invite(AppPtr app, std::string code);
// Joins a server listed in the directory: the id the server answers with.
Task<vel::Result<std::int64_t>> join_public(AppPtr app, std::int64_t server);

// Lists the server in the directory with a description, or takes it out.
Task<vel::Result<Done>> set_listing(AppPtr app, std::int64_t server, bool public_,
                                    std::string description);
// The listed servers that match the query, in the server's order.
Task<vel::Result<std::vector<UiDirectoryEntry>>> directory(AppPtr app, std::string query);

}  // namespace vel::api
