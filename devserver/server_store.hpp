// Servers: members, roles and who holds them, a server's settings and
// listing, groups, and the profiles members set inside a server.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

struct ServerInfoRow {
  std::string icon;  // a media reference, empty for none
  bool listed = false;
  std::string description;
  std::int64_t created_ms = 0;
};

struct RoleRow {
  std::int64_t server = 0;
  wire::RoleInfo info;
};

class ServerStore {
 public:
  explicit ServerStore(Database& db) : db_(db) {}

  // Servers, members and roles.
  std::int64_t create_server(std::string_view name, std::int64_t owner);
  std::optional<ServerRow> server(std::int64_t id);
  std::vector<ServerRow> servers_of(std::int64_t user);
  void add_server_member(std::int64_t server, std::int64_t user);
  bool is_server_member(std::int64_t server, std::int64_t user);
  std::vector<std::int64_t> server_members(std::int64_t server);
  std::int64_t create_role(std::int64_t server, std::string_view name, std::uint32_t color,
                           std::uint64_t permissions, std::int32_t position, bool is_default);
  std::vector<wire::RoleInfo> roles(std::int64_t server);
  // The bits of the default role and of every role the member holds.
  std::uint64_t role_permissions(std::int64_t server, std::int64_t user);
  void mark_group(std::int64_t server);
  bool is_group(std::int64_t server);
  std::int64_t server_member_count(std::int64_t server);
  ServerInfoRow server_info(std::int64_t server);
  void set_server_name(std::int64_t server, std::string_view name);
  void set_server_icon(std::int64_t server, std::string_view icon);
  void set_listing(std::int64_t server, bool listed, std::string_view description);
  // Removes the server with everything in it: channels, messages, keys,
  // roles, members, invites, bans, time-outs, its log, emojis, webhooks, XP.
  void delete_server(std::int64_t server);
  // Takes the user out of the server and its roles (its channels are the
  // handler's, which also rotates their keys).
  void remove_server_member(std::int64_t server, std::int64_t user);
  // Members in the order they joined.
  std::vector<std::int64_t> server_members_by_join(std::int64_t server);
  std::optional<RoleRow> role(std::int64_t id);
  std::optional<std::int64_t> default_role(std::int64_t server);
  // One above the highest role of the server.
  std::int32_t next_role_position(std::int64_t server);
  void update_role(std::int64_t id, std::string_view name, std::uint32_t color,
                   std::uint64_t permissions);
  // Also takes the role from its members and its overrides from the channels.
  void delete_role(std::int64_t id);
  // The roles the member was given (the default role is no such role), by position.
  std::vector<std::int64_t> member_roles(std::int64_t server, std::int64_t user);
  void set_member_roles(std::int64_t server, std::int64_t user,
                        const std::vector<std::int64_t>& roles);
  std::optional<wire::ProfileOverride> server_profile(std::int64_t server, std::int64_t user);
  void set_server_profile(std::int64_t server, std::int64_t user,
                          const std::optional<wire::ProfileOverride>& profile);

 private:
  Database& db_;
};

}  // namespace vel::devserver
