/*
 * Keeps servers, their members, roles, settings and per-server profiles in SQL tables, with one
 * short statement or a small sequence of them behind each call. Reads bind their arguments, step
 * through the rows and copy the columns into plain structs; a missing row comes back as an empty
 * optional, false or default values, not as an error. Nothing here checks who is asking or opens a
 * transaction, so rights are for the caller to settle, and a caller that needs several writes to
 * stand or fall together must wrap them itself. Parent and child rows are tied by ids, which is
 * why deletions run from the children up.
 */
#include "devserver/server_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// Writes the server row alone: the owner gets no membership and no default role is made. A caller
// that wants those adds them with the returned id, as the group handler does, while a moments
// server goes without members. The id must be read before another insert on the same connection
// replaces it.
std::int64_t ServerStore::create_server(std::string_view name, std::int64_t owner) {
  db_.sql("INSERT INTO servers (name, owner, created_ms) VALUES (?1, ?2, ?3)")
      .run(name, owner, now_ms())
      .exec();
  return db_.last_insert_id();
}

std::optional<ServerRow> ServerStore::server(std::int64_t id) {
  auto& st = db_.sql("SELECT id, name, owner FROM servers WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  // The columns are read into the row before done() ends the use of the statement, and the other
  // single-row reads keep the same order.
  ServerRow s{st.int64(0), st.text(1), st.int64(2)};
  st.done();
  return s;
}

std::vector<ServerRow> ServerStore::servers_of(std::int64_t user) {
  // Only membership counts, so a server the user owns without being a member is not listed.
  // Servers joined in the same millisecond are ordered by id, which keeps the order stable between
  // calls.
  auto& st = db_.sql(
      "SELECT s.id, s.name, s.owner FROM servers s JOIN server_members m ON m.server = s.id"
      " WHERE m.user = ?1 ORDER BY m.joined_ms, s.id");
  st.run(user);
  return collect<ServerRow>(st, [](const Statement& r) {
    return ServerRow{r.int64(0), r.text(1), r.int64(2)};
  });
}

void ServerStore::add_server_member(std::int64_t server, std::int64_t user) {
  // OR IGNORE skips an insert that would clash with an existing row, so such a repeated join keeps
  // the earlier joined_ms and with it the member's place in the join order.
  db_.sql("INSERT OR IGNORE INTO server_members (server, user, joined_ms) VALUES (?1, ?2, ?3)")
      .run(server, user, now_ms())
      .exec();
}

bool ServerStore::is_server_member(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM server_members WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  const bool found = st.step();
  st.done();
  return found;
}

std::vector<std::int64_t> ServerStore::server_members(std::int64_t server) {
  auto& st = db_.sql("SELECT user FROM server_members WHERE server = ?1 ORDER BY user");
  st.run(server);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

std::int64_t ServerStore::create_role(std::int64_t server, std::string_view name,
                                      std::uint32_t color, std::uint64_t permissions,
                                      std::int32_t position, bool is_default) {
  db_.sql(
         "INSERT INTO roles (server, name, color, permissions, position, is_default)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, name, color, permissions, position, is_default)
      .exec();
  return db_.last_insert_id();
}

std::vector<wire::RoleInfo> ServerStore::roles(std::int64_t server) {
  auto& st = db_.sql(
      "SELECT id, name, color, permissions, position, is_default FROM roles WHERE server = ?1"
      " ORDER BY position, id");
  st.run(server);
  return collect<wire::RoleInfo>(st, [](const Statement& r) {
    // The database hands integers back as signed 64-bit values, so colour, permissions and
    // position are cast back to their own types. A permission set that uses the top bit is read as
    // a negative number, and the cast restores the same bits.
    return wire::RoleInfo{r.int64(0),
                          r.text(1),
                          static_cast<std::uint32_t>(r.int64(2)),
                          static_cast<std::uint64_t>(r.int64(3)),
                          static_cast<std::int32_t>(r.int64(4)),
                          r.boolean(5)};
  });
}

// Joins the bits of the matching roles with OR: a default role with bits 0001 and a held role with
// 0100 give 0101. Membership and ownership are not looked at, so a non-member still gets the
// default role's bits; the caller has to rule that case out first.
std::uint64_t ServerStore::role_permissions(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql(
      "SELECT permissions FROM roles WHERE server = ?1 AND (is_default = 1 OR id IN"
      " (SELECT role FROM member_roles WHERE server = ?1 AND user = ?2))");
  st.run(server, user);
  std::uint64_t bits = 0;
  while (st.step())
    bits |= static_cast<std::uint64_t>(st.int64(0));
  return bits;
}

void ServerStore::mark_group(std::int64_t server) {
  db_.sql("INSERT OR IGNORE INTO group_servers (server) VALUES (?1)").run(server).exec();
}

bool ServerStore::is_group(std::int64_t server) {
  auto& st = db_.sql("SELECT 1 FROM group_servers WHERE server = ?1");
  st.run(server);
  return any_row(st);
}

std::int64_t ServerStore::server_member_count(std::int64_t server) {
  auto& st = db_.sql("SELECT COUNT(*) FROM server_members WHERE server = ?1");
  st.run(server);
  // COUNT(*) without grouping yields one row even for an empty or unknown server, so the result of
  // step() needs no check and the count is then 0.
  st.step();
  const std::int64_t n = st.int64(0);
  st.done();
  return n;
}

ServerInfoRow ServerStore::server_info(std::int64_t server) {
  // The LEFT JOIN keeps a server that has no server_info row yet: its icon and description read as
  // empty, listed as false, and created_ms is still real. An unknown server gives a default row,
  // whose created_ms is 0.
  auto& st = db_.sql(
      "SELECT COALESCE(i.icon, ''), COALESCE(i.listed, 0), COALESCE(i.description, ''),"
      " s.created_ms FROM servers s LEFT JOIN server_info i ON i.server = s.id WHERE s.id = ?1");
  st.run(server);
  if (!st.step())
    return {};
  ServerInfoRow row{st.text(0), st.boolean(1), st.text(2), st.int64(3)};
  st.done();
  return row;
}

void ServerStore::set_server_name(std::int64_t server, std::string_view name) {
  db_.sql("UPDATE servers SET name = ?2 WHERE id = ?1").run(server, name).exec();
}

void ServerStore::set_server_icon(std::int64_t server, std::string_view icon) {
  // The first write for a server makes its settings row, unlisted and with an empty description.
  // Later writes change the icon alone, so the listing survives a new icon.
  db_.sql(
         "INSERT INTO server_info (server, icon, listed, description) VALUES (?1, ?2, 0, '')"
         " ON CONFLICT (server) DO UPDATE SET icon = excluded.icon")
      .run(server, icon)
      .exec();
}

void ServerStore::set_listing(std::int64_t server, bool listed, std::string_view description) {
  // The mirror of set_server_icon: a new row starts with an empty icon, and on an existing row the
  // icon is left as it was. Both listing fields are overwritten together, so a caller changing one
  // must pass the current value of the other.
  db_.sql(
         "INSERT INTO server_info (server, icon, listed, description) VALUES (?1, '', ?2, ?3)"
         " ON CONFLICT (server) DO UPDATE SET listed = excluded.listed,"
         " description = excluded.description")
      .run(server, listed, description)
      .exec();
}

void ServerStore::delete_server(std::int64_t server) {
  // Children first: several of these tables refer to channels, roles and
  // servers with foreign keys.
  db_.sql("DELETE FROM channel_keys WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql("DELETE FROM channel_epochs WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql("DELETE FROM messages WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql(
         "DELETE FROM channel_members WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql(
         "DELETE FROM channel_overrides WHERE channel IN"
         " (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql(
         "DELETE FROM channel_slowmode WHERE channel IN (SELECT id FROM channels WHERE server = "
         "?1)")
      .run(server)
      .exec();
  db_.sql("DELETE FROM webhooks WHERE server = ?1").run(server).exec();
  // The channels go only after the deletes above, which find their rows by looking up this
  // server's channels. Run earlier, this would leave those lookups empty and the messages, keys
  // and channel members behind.
  db_.sql("DELETE FROM channels WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM member_roles WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM roles WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM server_members WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM invites WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM server_bans WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM timeouts WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM audit_log WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM emojis WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM xp WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM server_profiles WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM server_info WHERE server = ?1").run(server).exec();
  db_.sql("DELETE FROM group_servers WHERE server = ?1").run(server).exec();
  // The server row is last, once the rows that name this server are gone.
  db_.sql("DELETE FROM servers WHERE id = ?1").run(server).exec();
}

void ServerStore::remove_server_member(std::int64_t server, std::int64_t user) {
  db_.sql("DELETE FROM member_roles WHERE server = ?1 AND user = ?2").run(server, user).exec();
  db_.sql("DELETE FROM server_members WHERE server = ?1 AND user = ?2").run(server, user).exec();
}

std::vector<std::int64_t> ServerStore::server_members_by_join(std::int64_t server) {
  // Members who joined in the same millisecond are told apart by rowid, so the order stays the
  // same from call to call.
  auto& st = db_.sql("SELECT user FROM server_members WHERE server = ?1 ORDER BY joined_ms, rowid");
  st.run(server);
  return ids(st);
}

std::optional<RoleRow> ServerStore::role(std::int64_t id) {
  auto& st = db_.sql(
      "SELECT server, id, name, color, permissions, position, is_default FROM roles WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  RoleRow row{st.int64(0),
              {st.int64(1), st.text(2), static_cast<std::uint32_t>(st.int64(3)),
               static_cast<std::uint64_t>(st.int64(4)), static_cast<std::int32_t>(st.int64(5)),
               st.boolean(6)}};
  st.done();
  return row;
}

std::optional<std::int64_t> ServerStore::default_role(std::int64_t server) {
  // Should a server have several default roles, the one with the lowest id is taken.
  auto& st = db_.sql("SELECT id FROM roles WHERE server = ?1 AND is_default = 1 ORDER BY id");
  st.run(server);
  if (!st.step())
    return std::nullopt;
  const std::int64_t id = st.int64(0);
  st.done();
  return id;
}

std::int32_t ServerStore::next_role_position(std::int64_t server) {
  // With no roles, or only a default role at position 0, the result is 1; with positions 0, 1 and
  // 4 it is 5. Gaps left by deleted roles are not filled.
  auto& st = db_.sql("SELECT COALESCE(MAX(position), 0) + 1 FROM roles WHERE server = ?1");
  st.run(server);
  return static_cast<std::int32_t>(scalar(st));
}

void ServerStore::update_role(std::int64_t id, std::string_view name, std::uint32_t color,
                              std::uint64_t permissions) {
  // The position and the default flag are not touched, so an edit can neither reorder a role nor
  // turn it into the default one.
  db_.sql("UPDATE roles SET name = ?2, color = ?3, permissions = ?4 WHERE id = ?1")
      .run(id, name, color, permissions)
      .exec();
}

void ServerStore::delete_role(std::int64_t id) {
  // Rows that refer to the role go before the role itself, the same children-first order as in
  // delete_server.
  db_.sql("DELETE FROM member_roles WHERE role = ?1").run(id).exec();
  db_.sql("DELETE FROM channel_overrides WHERE role = ?1").run(id).exec();
  db_.sql("DELETE FROM roles WHERE id = ?1").run(id).exec();
}

std::vector<std::int64_t> ServerStore::member_roles(std::int64_t server, std::int64_t user) {
  // Highest position first, the reverse of roles(), with the lower id first on a tie. Held roles
  // 7, 8 and 9 at positions 3, 1 and 3 come back as 7, 9, 8.
  auto& st = db_.sql(
      "SELECT r.id FROM member_roles m JOIN roles r ON r.id = m.role"
      " WHERE m.server = ?1 AND m.user = ?2 AND r.is_default = 0"
      " ORDER BY r.position DESC, r.id");
  st.run(server, user);
  return ids(st);
}

void ServerStore::set_member_roles(std::int64_t server, std::int64_t user,
                                   const std::vector<std::int64_t>& roles) {
  // The list replaces the old one entirely, so an empty list takes away the member's given roles.
  // The ids are stored as passed: that a role belongs to this server is for the caller to check.
  db_.sql("DELETE FROM member_roles WHERE server = ?1 AND user = ?2").run(server, user).exec();
  for (const std::int64_t role : roles) {
    db_.sql("INSERT OR IGNORE INTO member_roles (server, user, role) VALUES (?1, ?2, ?3)")
        .run(server, user, role)
        .exec();
  }
}

std::optional<wire::ProfileOverride> ServerStore::server_profile(std::int64_t server,
                                                                 std::int64_t user) {
  auto& st = db_.sql(
      "SELECT username, avatar, bio, status FROM server_profiles WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  if (!st.step())
    return std::nullopt;
  // Each field is optional on its own: one without a value means that this server overrides
  // nothing there. That differs from no row at all, which returns nullopt.
  wire::ProfileOverride p{st.opt_text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3)};
  st.done();
  return p;
}

void ServerStore::set_server_profile(std::int64_t server, std::int64_t user,
                                     const std::optional<wire::ProfileOverride>& p) {
  // No profile means the override is dropped as a whole.
  if (!p) {
    db_.sql("DELETE FROM server_profiles WHERE server = ?1 AND user = ?2").run(server, user).exec();
    return;
  }
  // Replaces the full row instead of merging: a field left unset in p loses the value it had
  // before. A caller changing one field must pass the others along.
  db_.sql(
         "INSERT OR REPLACE INTO server_profiles (server, user, username, avatar, bio, status)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, user, p->username, p->avatar, p->bio, p->status)
      .exec();
}

}  // namespace vel::devserver
