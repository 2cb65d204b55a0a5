// The calls on servers as a whole: the list of servers the user belongs to
// (with their roles and channels), creating, renaming, deleting and leaving
// a server, and the user's own profile inside one server. The server keeps
// all of it; these calls cache nothing and touch no keys.
//
// create_server holds the client lock while its request is out; the others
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

using session::UiServer;

// Every server the user belongs to, groups included, in the server's order.
Task<vel::Result<std::vector<UiServer>>> servers(AppPtr app);

// The new server's id. The core makes no channel and no key for it.
Task<vel::Result<std::int64_t>> create_server(AppPtr app, std::string name);

// An absent name or icon stays as it is; an empty text is sent as empty.
Task<vel::Result<Done>> update_server(AppPtr app, std::int64_t server,
                                      std::optional<std::string> name,
                                      std::optional<std::string> icon);
Task<vel::Result<Done>> delete_server(AppPtr app, std::int64_t server);
Task<vel::Result<Done>> leave_server(AppPtr app, std::int64_t server);

// Sets the user's profile inside the server, or clears it with none. An
// override whose fields are all absent is still sent as an override.
Task<vel::Result<Done>> set_server_profile(AppPtr app, std::int64_t server,
                                           std::optional<UiProfileOverride> profile);

}  // namespace vel::api
