// The store's part for communities: what a server shows about itself, roles
// and who holds them, channel order, slow mode and permission overrides,
// per-server profiles, bans, time-outs, the audit log, invite listings, the
// public directory, emojis, webhooks, bots and XP.
//
// Searches take the user's text as a bound parameter inside a LIKE pattern
// whose wildcards are escaped, so a query matches its characters literally.
#include <string>

#include "devserver/store.hpp"

namespace vel::devserver {
namespace {

// Several settings are stored as the absence of a row: no channel_slowmode row means no delay, no
// channel_overrides row means no change for that role, and no server_info row means unlisted with
// an empty icon and description. The composite primary keys allow one row per pair, which the
// upserts and INSERT OR REPLACE statements below depend on.
constexpr const char* kCommunitySchema[] = {
    "CREATE TABLE IF NOT EXISTS server_info ("
    " server INTEGER PRIMARY KEY, icon TEXT NOT NULL, listed INTEGER NOT NULL,"
    " description TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS channel_slowmode ("
    " channel INTEGER PRIMARY KEY, seconds INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS channel_overrides ("
    " channel INTEGER NOT NULL, role INTEGER NOT NULL, allow INTEGER NOT NULL,"
    " deny INTEGER NOT NULL, PRIMARY KEY (channel, role))",
    "CREATE TABLE IF NOT EXISTS server_profiles ("
    " server INTEGER NOT NULL, user INTEGER NOT NULL, username TEXT, avatar TEXT, bio TEXT,"
    " status TEXT, PRIMARY KEY (server, user))",
    "CREATE TABLE IF NOT EXISTS server_bans ("
    " server INTEGER NOT NULL, user INTEGER NOT NULL, reason TEXT NOT NULL, banned_by INTEGER,"
    " at_ms INTEGER NOT NULL, PRIMARY KEY (server, user))",
    "CREATE TABLE IF NOT EXISTS timeouts ("
    " server INTEGER NOT NULL, user INTEGER NOT NULL, until_ms INTEGER NOT NULL,"
    " PRIMARY KEY (server, user))",
    "CREATE TABLE IF NOT EXISTS audit_log ("
    " id INTEGER PRIMARY KEY, server INTEGER NOT NULL, actor INTEGER, action TEXT NOT NULL,"
    " target TEXT NOT NULL, detail TEXT NOT NULL, at_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS audit_by_server ON audit_log (server, id)",
    "CREATE TABLE IF NOT EXISTS emojis ("
    " id INTEGER PRIMARY KEY, server INTEGER NOT NULL, name TEXT NOT NULL, media TEXT NOT NULL,"
    " sticker INTEGER NOT NULL, created_by INTEGER NOT NULL, created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS webhooks ("
    " id INTEGER PRIMARY KEY, server INTEGER NOT NULL, channel INTEGER NOT NULL,"
    " name TEXT NOT NULL, token_hash BLOB NOT NULL, created_by INTEGER,"
    " created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS bots ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), server INTEGER NOT NULL,"
    " created_by INTEGER NOT NULL, created_ms INTEGER NOT NULL,"
    " removed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS xp ("
    " server INTEGER NOT NULL, user INTEGER NOT NULL, xp INTEGER NOT NULL,"
    " last_award_ms INTEGER NOT NULL, PRIMARY KEY (server, user))",
};

}  // namespace

// Wraps the text in % signs so that it matches anywhere in a column. For example, 50%_a becomes
// %50\%\_a%. An empty text gives %%, which matches any value that is not NULL. The query must add
// ESCAPE '\', because LIKE has no escape character by default.
std::string Store::like_contains(std::string_view text) {
  std::string out = "%";
  for (const char ch : text) {
    // The backslash has to be escaped as well: left alone, one typed by the user would act as the
    // escape for the character after it.
    if (ch == '%' || ch == '_' || ch == '\\')
      out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

// Can be run again on a database that already has these tables, as each statement skips what
// exists. The users table belongs to the core schema, which should be made first because bots
// refers to it.
void Store::create_community_schema() {
  for (const char* sql : kCommunitySchema)
    db_.sql(sql).run().exec();
}

// ---------------------------------------------------------------- servers

Store::ServerInfoRow Store::server_info(std::int64_t server) {
  // Starts from servers with a LEFT JOIN, so a server that never had an icon or listing set still
  // returns its creation time, with COALESCE filling in the other three columns.
  auto& st = db_.sql(
      "SELECT COALESCE(i.icon, ''), COALESCE(i.listed, 0), COALESCE(i.description, ''),"
      " s.created_ms FROM servers s LEFT JOIN server_info i ON i.server = s.id WHERE s.id = ?1");
  st.run(server);
  // An unknown server gives a value-initialised row and not an error, so a caller that must tell
  // the two apart has to check that the server exists.
  if (!st.step())
    return {};
  ServerInfoRow row{st.text(0), st.boolean(1), st.text(2), st.int64(3)};
  // The single-row readers here share this pattern: take the columns while the statement stands on
  // its row, then call done(). No column may be read after that, and when step() finds no row they
  // return without it.
  st.done();
  return row;
}

void Store::set_server_name(std::int64_t server, std::string_view name) {
  db_.sql("UPDATE servers SET name = ?2 WHERE id = ?1").run(server, name).exec();
}

// The first call for a server makes an unlisted row with an empty description. Later calls change
// the icon alone, so the listing survives; INSERT OR REPLACE would reset it.
void Store::set_server_icon(std::int64_t server, std::string_view icon) {
  db_.sql(
         "INSERT INTO server_info (server, icon, listed, description) VALUES (?1, ?2, 0, '')"
         " ON CONFLICT (server) DO UPDATE SET icon = excluded.icon")
      .run(server, icon)
      .exec();
}

// The counterpart of set_server_icon: it leaves an existing icon alone. The description is
// overwritten even when the server is being unlisted, so the caller must pass the old text to keep
// it.
void Store::set_listing(std::int64_t server, bool listed, std::string_view description) {
  db_.sql(
         "INSERT INTO server_info (server, icon, listed, description) VALUES (?1, '', ?2, ?3)"
         " ON CONFLICT (server) DO UPDATE SET listed = excluded.listed,"
         " description = excluded.description")
      .run(server, listed, description)
      .exec();
}

// Runs many statements without opening a transaction, so the caller's transaction is what keeps a
// failure halfway from leaving a partly deleted server.
void Store::delete_server(std::int64_t server) {
  // Children first: several of these tables refer to channels, roles and
  // servers with foreign keys.
  db_.sql("DELETE FROM channel_keys WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  db_.sql("DELETE FROM channel_epochs WHERE channel IN (SELECT id FROM channels WHERE server = ?1)")
      .run(server)
      .exec();
  // Messages, keys and epochs carry no server column and no foreign key to channels. They can be
  // found only through the channels rows, so deleting channels first would raise no error and
  // simply leave them behind.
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
  // From here on the channel subqueries above would match nothing, so a new table keyed by channel
  // needs its DELETE before this line.
  db_.sql("DELETE FROM channels WHERE server = ?1").run(server).exec();
  // member_roles refers to roles, so with foreign keys on, the roles of this server cannot go
  // while a member still holds one.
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
  // Must stay last: channels, roles, server_members and invites refer to this row, and the
  // database refuses the delete while one of them remains.
  db_.sql("DELETE FROM servers WHERE id = ?1").run(server).exec();
}

// Drops the roles together with the membership, so someone who joins again does not get the old
// roles back. XP, time-out and per-server profile rows stay and apply again after a return.
void Store::remove_server_member(std::int64_t server, std::int64_t user) {
  db_.sql("DELETE FROM member_roles WHERE server = ?1 AND user = ?2").run(server, user).exec();
  db_.sql("DELETE FROM server_members WHERE server = ?1 AND user = ?2").run(server, user).exec();
}

// Longest-standing member first. Members with the same joined_ms are put in rowid order, which
// keeps the result stable.
std::vector<std::int64_t> Store::server_members_by_join(std::int64_t server) {
  auto& st = db_.sql("SELECT user FROM server_members WHERE server = ?1 ORDER BY joined_ms, rowid");
  st.run(server);
  return ids(st);
}

// ------------------------------------------------------------------ roles

std::optional<Store::RoleRow> Store::role(std::int64_t id) {
  auto& st = db_.sql(
      "SELECT server, id, name, color, permissions, position, is_default FROM roles WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  // SQLite integers are signed 64-bit, so a permission mask with its top bit set is stored as a
  // negative number. The cast restores the bits: -1 reads back as a mask with all 64 bits set.
  RoleRow row{st.int64(0),
              {st.int64(1), st.text(2), static_cast<std::uint32_t>(st.int64(3)),
               static_cast<std::uint64_t>(st.int64(4)), static_cast<std::int32_t>(st.int64(5)),
               st.boolean(6)}};
  st.done();
  return row;
}

// Should a server have several default roles, the lowest id wins. One row is read and done() gives
// up the rest.
std::optional<std::int64_t> Store::default_role(std::int64_t server) {
  auto& st = db_.sql("SELECT id FROM roles WHERE server = ?1 AND is_default = 1 ORDER BY id");
  st.run(server);
  if (!st.step())
    return std::nullopt;
  const std::int64_t id = st.int64(0);
  st.done();
  return id;
}

// Goes one above the highest position and does not refill gaps: positions 0, 1 and 4 give 5, and a
// server without roles gives 1.
std::int32_t Store::next_role_position(std::int64_t server) {
  auto& st = db_.sql("SELECT COALESCE(MAX(position), 0) + 1 FROM roles WHERE server = ?1");
  st.run(server);
  return static_cast<std::int32_t>(scalar(st));
}

// Replaces all three values together, so the caller passes the current ones for those that should
// not change. Position and the default flag are left alone.
void Store::update_role(std::int64_t id, std::string_view name, std::uint32_t color,
                        std::uint64_t permissions) {
  db_.sql("UPDATE roles SET name = ?2, color = ?3, permissions = ?4 WHERE id = ?1")
      .run(id, name, color, permissions)
      .exec();
}

// Holders go first because member_roles has a foreign key to roles. Overrides have none and would
// stay unnoticed; as SQLite can assign a deleted highest id again, a later role could then pick up
// the old role's overrides.
void Store::delete_role(std::int64_t id) {
  db_.sql("DELETE FROM member_roles WHERE role = ?1").run(id).exec();
  db_.sql("DELETE FROM channel_overrides WHERE role = ?1").run(id).exec();
  db_.sql("DELETE FROM roles WHERE id = ?1").run(id).exec();
}

// Leaves out the default role and puts the highest position first, then the lower id. Roles 5, 6
// and 4 at positions 3, 1 and 3 come back as 4, 5, 6.
std::vector<std::int64_t> Store::member_roles(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql(
      "SELECT r.id FROM member_roles m JOIN roles r ON r.id = m.role"
      " WHERE m.server = ?1 AND m.user = ?2 AND r.is_default = 0"
      " ORDER BY r.position DESC, r.id");
  st.run(server, user);
  return ids(st);
}

// Replaces the whole set, so an empty list takes away each role the member had. The caller must
// make sure that the roles belong to this server, as the table does not tie the two together.
void Store::set_member_roles(std::int64_t server, std::int64_t user,
                             const std::vector<std::int64_t>& roles) {
  db_.sql("DELETE FROM member_roles WHERE server = ?1 AND user = ?2").run(server, user).exec();
  for (const std::int64_t role : roles) {
    // OR IGNORE skips a role listed twice, which would break the primary key. It does not cover
    // foreign keys, so an id that is not in roles still fails.
    db_.sql("INSERT OR IGNORE INTO member_roles (server, user, role) VALUES (?1, ?2, ?3)")
        .run(server, user, role)
        .exec();
  }
}

// --------------------------------------------------------------- channels

void Store::update_channel(std::int64_t channel, const std::optional<std::string>& name,
                           const std::optional<std::string>& topic) {
  // An absent value has to arrive as NULL, for which COALESCE keeps the current column. An empty
  // string is not NULL, so passing one as the topic clears it.
  db_.sql(
         "UPDATE channels SET name = COALESCE(?2, name), topic = COALESCE(?3, topic)"
         " WHERE id = ?1")
      .run(channel, name, topic)
      .exec();
}

// Changes the flag alone; the visible_from already stored for each channel member stays as it was.
void Store::set_history_visible(std::int64_t channel, bool visible) {
  db_.sql("UPDATE channels SET history_visible = ?2 WHERE id = ?1").run(channel, visible).exec();
}

// Does not move the other channels, so a reorder has to set each channel that shifts, and two
// channels may share a position in between.
void Store::set_channel_position(std::int64_t channel, std::int64_t position) {
  db_.sql("UPDATE channels SET position = ?2 WHERE id = ?1").run(channel, position).exec();
}

// Clears the rows keyed by this channel before the channel itself. The foreign key in
// channel_members enforces that order for its rows; the remaining tables have none, so a DELETE
// left out here would leave stray rows without an error.
void Store::delete_channel(std::int64_t channel) {
  db_.sql("DELETE FROM channel_keys WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_epochs WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM messages WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_members WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_overrides WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_slowmode WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM webhooks WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channels WHERE id = ?1").run(channel).exec();
}

// set_slowmode keeps no row for zero, so this relies on scalar() giving 0 when the query finds
// nothing.
std::uint32_t Store::slowmode(std::int64_t channel) {
  auto& st = db_.sql("SELECT seconds FROM channel_slowmode WHERE channel = ?1");
  st.run(channel);
  return static_cast<std::uint32_t>(scalar(st));
}

void Store::set_slowmode(std::int64_t channel, std::uint32_t seconds) {
  // Zero is stored as no row, which removes an earlier delay and keeps the table down to channels
  // where slow mode is on.
  if (seconds == 0) {
    db_.sql("DELETE FROM channel_slowmode WHERE channel = ?1").run(channel).exec();
    return;
  }
  db_.sql("INSERT OR REPLACE INTO channel_slowmode (channel, seconds) VALUES (?1, ?2)")
      .run(channel, seconds)
      .exec();
}

// The masks are cast back from SQLite's signed integers, as in role(). Ordering by role id keeps
// the list the same from one call to the next.
std::vector<wire::ChannelOverride> Store::channel_overrides(std::int64_t channel) {
  auto& st =
      db_.sql("SELECT role, allow, deny FROM channel_overrides WHERE channel = ?1 ORDER BY role");
  st.run(channel);
  return rows<wire::ChannelOverride>(st, [](const Statement& r) {
    return wire::ChannelOverride{r.int64(0), static_cast<std::uint64_t>(r.int64(1)),
                                 static_cast<std::uint64_t>(r.int64(2))};
  });
}

void Store::set_channel_override(std::int64_t channel, std::int64_t role, std::uint64_t allow,
                                 std::uint64_t deny) {
  // With both masks empty the override changes nothing, so its row is removed. An override with
  // allow 0 and deny 4 still has an effect and is kept.
  if (allow == 0 && deny == 0) {
    db_.sql("DELETE FROM channel_overrides WHERE channel = ?1 AND role = ?2")
        .run(channel, role)
        .exec();
    return;
  }
  db_.sql(
         "INSERT OR REPLACE INTO channel_overrides (channel, role, allow, deny)"
         " VALUES (?1, ?2, ?3, ?4)")
      .run(channel, role, allow, deny)
      .exec();
}

std::optional<std::int64_t> Store::last_post_ms(std::int64_t channel, std::int64_t user) {
  // MAX without GROUP BY returns one row even when no message matches, and its value is then NULL.
  // That is why the result of step() is not tested below and the column is read as optional.
  // Silent messages do not count as a post.
  auto& st = db_.sql(
      "SELECT MAX(sent_at_ms) FROM messages WHERE channel = ?1 AND sender = ?2 AND silent = 0");
  st.run(channel, user);
  st.step();
  const std::optional<std::int64_t> at = st.opt_int64(0);
  st.done();
  return at;
}

// ------------------------------------------------------ per-server profiles

std::optional<wire::ProfileOverride> Store::server_profile(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql(
      "SELECT username, avatar, bio, status FROM server_profiles WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  // No row means no profile for this server. A row can still have NULL fields, which come back as
  // empty optionals, so callers must handle absence at both levels.
  if (!st.step())
    return std::nullopt;
  wire::ProfileOverride p{st.opt_text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3)};
  st.done();
  return p;
}

// An empty p removes the override. Otherwise the whole row is replaced, so a field left empty in p
// becomes NULL and does not keep its former value, unlike in update_channel.
void Store::set_server_profile(std::int64_t server, std::int64_t user,
                               const std::optional<wire::ProfileOverride>& p) {
  if (!p) {
    db_.sql("DELETE FROM server_profiles WHERE server = ?1 AND user = ?2").run(server, user).exec();
    return;
  }
  db_.sql(
         "INSERT OR REPLACE INTO server_profiles (server, user, username, avatar, bio, status)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, user, p->username, p->avatar, p->bio, p->status)
      .exec();
}

// ------------------------------------------------------- bans and time-outs

bool Store::is_banned_from(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM server_bans WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  return any_row(st);
}

// Banning someone again replaces the earlier reason, moderator and time instead of failing on the
// primary key. Membership is not touched; that is the work of remove_server_member.
void Store::add_server_ban(std::int64_t server, std::int64_t user, std::string_view reason,
                           std::int64_t by, std::int64_t at_ms) {
  db_.sql(
         "INSERT OR REPLACE INTO server_bans (server, user, reason, banned_by, at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(server, user, reason, by, at_ms)
      .exec();
}

// changes() reports on the latest statement, so it must be read before another write runs on this
// connection. False means there was no ban to lift.
bool Store::remove_server_ban(std::int64_t server, std::int64_t user) {
  db_.sql("DELETE FROM server_bans WHERE server = ?1 AND user = ?2").run(server, user).exec();
  return db_.changes() > 0;
}

std::vector<wire::BanInfo> Store::server_bans(std::int64_t server) {
  // The LEFT JOIN keeps a ban in the list even if its user has no row in users, with an empty
  // handle. Newest bans come first, with rowid settling equal times.
  auto& st = db_.sql(
      "SELECT b.user, COALESCE(u.handle, ''), b.reason, b.banned_by, b.at_ms FROM server_bans b"
      " LEFT JOIN users u ON u.id = b.user WHERE b.server = ?1 ORDER BY b.at_ms DESC, b.rowid "
      "DESC");
  st.run(server);
  return rows<wire::BanInfo>(st, [](const Statement& r) {
    return wire::BanInfo{r.int64(0), r.text(1), r.text(2), r.opt_int64(3), r.int64(4)};
  });
}

// Returns the stored end time even if it has passed, since no clock is consulted here. The caller
// must compare it with the current time.
std::optional<std::int64_t> Store::timeout_until(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT until_ms FROM timeouts WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t until = st.int64(0);
  st.done();
  return until;
}

// An empty value lifts the time-out. A new end time overwrites the old one, even when it is
// earlier.
void Store::set_timeout(std::int64_t server, std::int64_t user,
                        std::optional<std::int64_t> until_ms) {
  if (!until_ms) {
    db_.sql("DELETE FROM timeouts WHERE server = ?1 AND user = ?2").run(server, user).exec();
    return;
  }
  db_.sql("INSERT OR REPLACE INTO timeouts (server, user, until_ms) VALUES (?1, ?2, ?3)")
      .run(server, user, *until_ms)
      .exec();
}

// -------------------------------------------------------------- audit log

void Store::add_audit(std::int64_t server, std::int64_t actor, std::string_view action,
                      std::string_view target, std::string_view detail, std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO audit_log (server, actor, action, target, detail, at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, actor, action, target, detail, at_ms)
      .exec();
}

// Pages backwards by id, with before exclusive. With entries 1 to 5 and a limit of 2, the first
// page is 5, 4; passing 4 gives 3, 2, and passing 2 gives 1. Entries added between calls do not
// shift later pages, as they would with an offset.
std::vector<wire::AuditEntry> Store::audit_page(std::int64_t server,
                                                std::optional<std::int64_t> before,
                                                std::uint32_t limit) {
  auto& st = db_.sql(
      "SELECT a.id, a.actor, COALESCE(u.handle, ''), a.action, a.target, a.detail, a.at_ms"
      " FROM audit_log a LEFT JOIN users u ON u.id = a.actor"
      " WHERE a.server = ?1 AND a.id < ?2 ORDER BY a.id DESC LIMIT ?3");
  // Without a cursor, kNoUpperId takes its place, so it must be greater than any id in use.
  st.run(server, before.value_or(kNoUpperId), limit);
  return rows<wire::AuditEntry>(st, [](const Statement& r) {
    return wire::AuditEntry{r.int64(0), r.opt_int64(1), r.text(2), r.text(3),
                            r.text(4),  r.text(5),      r.int64(6)};
  });
}

// ------------------------------------------------- invites and directory

std::vector<wire::InviteInfo> Store::live_invites(std::int64_t server, std::int64_t now_ms) {
  // An invite is live until its expiry, not at it: one that expires exactly at now_ms is left out.
  // NULL needs its own test because comparing it is never true. A max_uses of 0 means no limit;
  // with a limit of 3, an invite used twice is listed and one used three times is not.
  auto& st = db_.sql(
      "SELECT code, uses, max_uses, expires_at_ms, created_by, permanent FROM invites"
      " WHERE server = ?1 AND (expires_at_ms IS NULL OR expires_at_ms > ?2)"
      " AND (max_uses = 0 OR uses < max_uses) ORDER BY permanent DESC, rowid");
  st.run(server, now_ms);
  return rows<wire::InviteInfo>(st, [](const Statement& r) {
    return wire::InviteInfo{r.text(0),
                            static_cast<std::uint32_t>(r.int64(1)),
                            static_cast<std::uint32_t>(r.int64(2)),
                            r.opt_int64(3),
                            r.int64(4),
                            r.boolean(5)};
  });
}

std::vector<wire::DirectoryEntry> Store::directory(std::string_view query, std::int64_t viewer,
                                                   std::uint32_t limit) {
  const std::string pattern = like_contains(query);
  // The inner join drops servers without a server_info row. Group and moments servers are excluded
  // even if listed. NOT IN matches nothing once its subquery yields a NULL, so both server columns
  // must stay non-null. The pattern is bound once and used for name and description, the EXISTS
  // column tells whether the viewer has joined, and larger servers come first, then lower ids. An
  // empty query lists up to the limit.
  auto& st = db_.sql(
      "SELECT s.id, s.name, i.icon, i.description,"
      " (SELECT COUNT(*) FROM server_members m WHERE m.server = s.id) AS n,"
      " EXISTS (SELECT 1 FROM server_members m WHERE m.server = s.id AND m.user = ?2)"
      " FROM servers s JOIN server_info i ON i.server = s.id"
      " WHERE i.listed = 1 AND s.id NOT IN (SELECT server FROM group_servers)"
      " AND s.id NOT IN (SELECT server FROM moments)"
      " AND (s.name LIKE ?1 ESCAPE '\\' OR i.description LIKE ?1 ESCAPE '\\')"
      " ORDER BY n DESC, s.id LIMIT ?3");
  st.run(pattern, viewer, limit);
  return rows<wire::DirectoryEntry>(st, [](const Statement& r) {
    return wire::DirectoryEntry{
        r.int64(0),  r.text(1), r.text(2), r.text(3), static_cast<std::uint32_t>(r.int64(4)),
        r.boolean(5)};
  });
}

// ----------------------------------------------------------------- emojis

std::vector<wire::EmojiInfo> Store::emojis(std::int64_t server) {
  auto& st = db_.sql("SELECT id, name, media, sticker FROM emojis WHERE server = ?1 ORDER BY id");
  st.run(server);
  return rows<wire::EmojiInfo>(st, [](const Statement& r) {
    return wire::EmojiInfo{r.int64(0), r.text(1), r.text(2), r.boolean(3)};
  });
}

// The server is part of the lookup, so the id of another server's emoji gives nothing.
std::optional<wire::EmojiInfo> Store::emoji(std::int64_t server, std::int64_t id) {
  auto& st = db_.sql("SELECT id, name, media, sticker FROM emojis WHERE server = ?1 AND id = ?2");
  st.run(server, id);
  if (!st.step())
    return std::nullopt;
  wire::EmojiInfo e{st.int64(0), st.text(1), st.text(2), st.boolean(3)};
  st.done();
  return e;
}

// NOCASE folds ASCII letters, so Party clashes with party. An emoji and a sticker may share a
// name. The table has no unique constraint for this, so the check must come before add_emoji, in
// the same transaction.
bool Store::emoji_name_taken(std::int64_t server, std::string_view name, bool sticker) {
  auto& st = db_.sql(
      "SELECT 1 FROM emojis WHERE server = ?1 AND name = ?2 COLLATE NOCASE AND sticker = ?3");
  st.run(server, name, sticker);
  return any_row(st);
}

// Counts emojis and stickers together, as both live in this table.
std::int64_t Store::emoji_count(std::int64_t server) {
  auto& st = db_.sql("SELECT COUNT(*) FROM emojis WHERE server = ?1");
  st.run(server);
  return scalar(st);
}

std::int64_t Store::add_emoji(std::int64_t server, std::string_view name, std::string_view media,
                              bool sticker, std::int64_t by, std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO emojis (server, name, media, sticker, created_by, created_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, name, media, sticker, by, at_ms)
      .exec();
  // The id belongs to the latest insert on this connection, so nothing else may be inserted before
  // it is read.
  return db_.last_insert_id();
}

void Store::delete_emoji(std::int64_t id) {
  db_.sql("DELETE FROM emojis WHERE id = ?1").run(id).exec();
}

// --------------------------------------------------------------- webhooks

namespace {
// Reads columns by number, so a query that uses it must select id, server, channel, name and
// created_by in that order. The token hash is not among them.
Store::WebhookRow read_webhook(const Statement& r) {
  return Store::WebhookRow{r.int64(0), r.int64(1), r.int64(2), r.text(3), r.opt_int64(4)};
}
}  // namespace

// Takes the digest of the token, so the token itself cannot be read back from the table later and
// the caller has to hand it out at creation.
std::int64_t Store::add_webhook(std::int64_t server, std::int64_t channel, std::string_view name,
                                const Digest& token_hash, std::int64_t by, std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO webhooks (server, channel, name, token_hash, created_by, created_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, channel, name, token_hash, by, at_ms)
      .exec();
  return db_.last_insert_id();
}

std::optional<Store::WebhookRow> Store::webhook(std::int64_t id) {
  auto& st = db_.sql("SELECT id, server, channel, name, created_by FROM webhooks WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  WebhookRow row = read_webhook(st);
  st.done();
  return row;
}

// The caller hashes the presented token first. An unknown id and a wrong token both give an empty
// result, so the answer does not tell them apart.
std::optional<Store::WebhookRow> Store::webhook_with_token(std::int64_t id,
                                                           const Digest& token_hash) {
  auto& st = db_.sql(
      "SELECT id, server, channel, name, created_by FROM webhooks"
      " WHERE id = ?1 AND token_hash = ?2");
  st.run(id, token_hash);
  if (!st.step())
    return std::nullopt;
  WebhookRow row = read_webhook(st);
  st.done();
  return row;
}

std::vector<wire::WebhookInfo> Store::webhooks(std::int64_t server) {
  auto& st =
      db_.sql("SELECT id, channel, name, created_by FROM webhooks WHERE server = ?1 ORDER BY id");
  st.run(server);
  return rows<wire::WebhookInfo>(st, [](const Statement& r) {
    return wire::WebhookInfo{r.int64(0), r.int64(1), r.text(2), r.opt_int64(3)};
  });
}

void Store::delete_webhook(std::int64_t id) {
  db_.sql("DELETE FROM webhooks WHERE id = ?1").run(id).exec();
}

// ------------------------------------------------------------------- bots

void Store::add_bot(std::int64_t user, std::int64_t server, std::int64_t by, std::int64_t at_ms) {
  // Leaves removed at its default of 0. The user is the primary key, so adding the same user again
  // fails, even after remove_bot.
  db_.sql("INSERT INTO bots (user, server, created_by, created_ms) VALUES (?1, ?2, ?3, ?4)")
      .run(user, server, by, at_ms)
      .exec();
}

std::optional<std::int64_t> Store::bot_server(std::int64_t user) {
  auto& st = db_.sql("SELECT server FROM bots WHERE user = ?1 AND removed = 0");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t server = st.int64(0);
  st.done();
  return server;
}

// Stays true for a removed bot, unlike bot_server, which finds active bots only.
bool Store::is_bot(std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM bots WHERE user = ?1");
  st.run(user);
  return any_row(st);
}

bool Store::is_removed_bot(std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM bots WHERE user = ?1 AND removed = 1");
  st.run(user);
  return any_row(st);
}

// Marks the row instead of deleting it, so the account is still known as a bot and is_removed_bot
// can answer. Its tokens are not affected; delete_tokens ends those.
void Store::remove_bot(std::int64_t user) {
  db_.sql("UPDATE bots SET removed = 1 WHERE user = ?1").run(user).exec();
}

std::vector<std::int64_t> Store::bots_of(std::int64_t server) {
  auto& st = db_.sql("SELECT user FROM bots WHERE server = ?1 AND removed = 0 ORDER BY user");
  st.run(server);
  return ids(st);
}

// Removes each token of the user, so all of their sessions end together.
void Store::delete_tokens(std::int64_t user) {
  db_.sql("DELETE FROM tokens WHERE user = ?1").run(user).exec();
}

// --------------------------------------------------------------------- XP

std::optional<Store::XpRow> Store::xp(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT xp, last_award_ms FROM xp WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  if (!st.step())
    return std::nullopt;
  const XpRow row{st.int64(0), st.int64(1)};
  st.done();
  return row;
}

// On conflict, the bare xp is the stored total and excluded.xp is the new amount: 40 stored plus
// 15 awarded gives 55. The award time is overwritten in the same statement, so total and time stay
// in step.
void Store::add_xp(std::int64_t server, std::int64_t user, std::int64_t amount,
                   std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO xp (server, user, xp, last_award_ms) VALUES (?1, ?2, ?3, ?4)"
         " ON CONFLICT (server, user) DO UPDATE SET xp = xp + excluded.xp,"
         " last_award_ms = excluded.last_award_ms")
      .run(server, user, amount, at_ms)
      .exec();
}

// The join with server_members hides people who have left, though their XP stays stored. Equal
// totals are ordered by lower user id, an order xp_rank has to share for the two to agree.
std::vector<wire::XpEntry> Store::xp_ranking(std::int64_t server, std::uint32_t limit) {
  auto& st = db_.sql(
      "SELECT x.user, u.handle, x.xp FROM xp x"
      " JOIN server_members m ON m.server = x.server AND m.user = x.user"
      " JOIN users u ON u.id = x.user"
      " WHERE x.server = ?1 AND x.xp > 0 ORDER BY x.xp DESC, x.user LIMIT ?2");
  st.run(server, limit);
  return rows<wire::XpEntry>(st, [](const Statement& r) {
    return wire::XpEntry{r.int64(0), r.text(1), r.int64(2)};
  });
}

std::optional<std::uint32_t> Store::xp_rank(std::int64_t server, std::int64_t user) {
  // Someone without a row, or with a total of zero or less, has no rank, which matches the xp > 0
  // filter in xp_ranking.
  const auto mine = xp(server, user);
  if (!mine || mine->xp <= 0)
    return std::nullopt;
  // Counts the members placed ahead and adds one. For user 7 with 50 XP, among members with 80
  // (user 2), 50 (user 3), 50 (user 9) and 20 (user 4), users 2 and 3 are ahead, so the rank is 3.
  auto& st = db_.sql(
      "SELECT COUNT(*) FROM xp x JOIN server_members m ON m.server = x.server AND m.user = x.user"
      " WHERE x.server = ?1 AND (x.xp > ?2 OR (x.xp = ?2 AND x.user < ?3))");
  st.run(server, mine->xp, user);
  return static_cast<std::uint32_t>(scalar(st) + 1);
}

}  // namespace vel::devserver
