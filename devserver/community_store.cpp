/*
 * Keeps invites, bans, time-outs and the audit log in database tables and answers the directory
 * search. Each method prepares a statement through the shared Database, binds its values with
 * run(), then executes it or reads its rows. Nothing here checks rights or reads the clock:
 * callers decide who may act and pass times in as milliseconds. Single-row lookups copy their
 * values out before calling done(), while list queries build their results through rows().
 */
#include "devserver/community_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// Expired and used-up invites are returned as well; the caller has to judge them.
std::optional<InviteRow> CommunityStore::invite(std::string_view code) {
  auto& st = db_.sql(
      "SELECT code, server, created_by, uses, max_uses, expires_at_ms, permanent FROM invites"
      " WHERE code = ?1");
  st.run(code);
  if (!st.step())
    return std::nullopt;
  InviteRow row = read_invite(st);
  st.done();
  return row;
}

// Reads only the first match, so it relies on callers deleting the old permanent code before
// adding another.
std::optional<InviteRow> CommunityStore::permanent_invite(std::int64_t server) {
  auto& st = db_.sql(
      "SELECT code, server, created_by, uses, max_uses, expires_at_ms, permanent FROM invites"
      " WHERE server = ?1 AND permanent = 1");
  st.run(server);
  if (!st.step())
    return std::nullopt;
  InviteRow row = read_invite(st);
  st.done();
  return row;
}

void CommunityStore::add_invite(const InviteRow& r) {
  db_.sql(
         "INSERT INTO invites (code, server, created_by, uses, max_uses, expires_at_ms,"
         " permanent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(r.code, r.server, r.created_by, r.uses, r.max_uses, r.expires_at_ms, r.permanent)
      .exec();
}

void CommunityStore::delete_invite(std::string_view code) {
  db_.sql("DELETE FROM invites WHERE code = ?1").run(code).exec();
}

// The addition happens inside the database, so no count read earlier can overwrite a newer one.
// The use limit is not checked here.
void CommunityStore::count_invite_use(std::string_view code) {
  db_.sql("UPDATE invites SET uses = uses + 1 WHERE code = ?1").run(code).exec();
}

bool CommunityStore::is_banned_from(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM server_bans WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  return any_row(st);
}

void CommunityStore::add_server_ban(std::int64_t server, std::int64_t user, std::string_view reason,
                                    std::int64_t by, std::int64_t at_ms) {
  // OR REPLACE lets a new ban take the place of a row it conflicts with under the table's unique
  // keys, where a plain INSERT would fail.
  db_.sql(
         "INSERT OR REPLACE INTO server_bans (server, user, reason, banned_by, at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(server, user, reason, by, at_ms)
      .exec();
}

bool CommunityStore::remove_server_ban(std::int64_t server, std::int64_t user) {
  db_.sql("DELETE FROM server_bans WHERE server = ?1 AND user = ?2").run(server, user).exec();
  // changes() reports on the latest modifying statement, so no other write may come between it and
  // the DELETE.
  return db_.changes() > 0;
}

std::vector<wire::BanInfo> CommunityStore::server_bans(std::int64_t server) {
  // The left join keeps bans whose account no longer exists, with an empty handle. Bans made in
  // the same millisecond are ordered by rowid.
  auto& st = db_.sql(
      "SELECT b.user, COALESCE(u.handle, ''), b.reason, b.banned_by, b.at_ms FROM server_bans b"
      " LEFT JOIN users u ON u.id = b.user WHERE b.server = ?1 ORDER BY b.at_ms DESC, b.rowid "
      "DESC");
  st.run(server);
  return rows<wire::BanInfo>(st, [](const Statement& r) {
    return wire::BanInfo{r.int64(0), r.text(1), r.text(2), r.opt_int64(3), r.int64(4)};
  });
}

// Returns the stored end even when it has passed; comparing it with the current time is up to the
// caller.
std::optional<std::int64_t> CommunityStore::timeout_until(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT until_ms FROM timeouts WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t until = st.int64(0);
  st.done();
  return until;
}

void CommunityStore::set_timeout(std::int64_t server, std::int64_t user,
                                 std::optional<std::int64_t> until_ms) {
  // No end time means no time-out, which is stored as the absence of a row.
  if (!until_ms) {
    db_.sql("DELETE FROM timeouts WHERE server = ?1 AND user = ?2").run(server, user).exec();
    return;
  }
  db_.sql("INSERT OR REPLACE INTO timeouts (server, user, until_ms) VALUES (?1, ?2, ?3)")
      .run(server, user, *until_ms)
      .exec();
}

void CommunityStore::add_audit(std::int64_t server, std::int64_t actor, std::string_view action,
                               std::string_view target, std::string_view detail,
                               std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO audit_log (server, actor, action, target, detail, at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, actor, action, target, detail, at_ms)
      .exec();
}

std::vector<wire::AuditEntry> CommunityStore::audit_page(std::int64_t server,
                                                         std::optional<std::int64_t> before,
                                                         std::uint32_t limit) {
  // The actor's handle is looked up on reading, so it shows the current name, unlike the target,
  // which is stored as text. `before` is exclusive: if a page ends at id 71, passing 71 continues
  // with the next lower id of this server.
  auto& st = db_.sql(
      "SELECT a.id, a.actor, COALESCE(u.handle, ''), a.action, a.target, a.detail, a.at_ms"
      " FROM audit_log a LEFT JOIN users u ON u.id = a.actor"
      " WHERE a.server = ?1 AND a.id < ?2 ORDER BY a.id DESC LIMIT ?3");
  // Without `before`, the bound is kNoUpperId, so one query serves both the first page and later
  // ones.
  st.run(server, before.value_or(kNoUpperId), limit);
  return rows<wire::AuditEntry>(st, [](const Statement& r) {
    return wire::AuditEntry{r.int64(0), r.opt_int64(1), r.text(2), r.text(3),
                            r.text(4),  r.text(5),      r.int64(6)};
  });
}

std::vector<wire::InviteInfo> CommunityStore::live_invites(std::int64_t server,
                                                           std::int64_t now_ms) {
  // These conditions mirror the checks made when joining by invite and must change with them. A
  // null expiry never ends and max_uses 0 never runs out; with max_uses 5, the fifth use drops the
  // invite from the list. Permanent codes come first, the rest follow by rowid.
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

std::vector<wire::DirectoryEntry> CommunityStore::directory(std::string_view query,
                                                            std::int64_t viewer,
                                                            std::uint32_t limit) {
  const std::string pattern = like_contains(query);
  // The inner join leaves out servers without a server_info row, and the two NOT IN conditions
  // drop groups and moments servers even if marked as listed. The member count `n` is computed per
  // server and drives the order, with ties settled by id so that the cut at the limit is stable.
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
    // The last column tells whether `viewer` is already a member.
    return wire::DirectoryEntry{
        r.int64(0),  r.text(1), r.text(2), r.text(3), static_cast<std::uint32_t>(r.int64(4)),
        r.boolean(5)};
  });
}

}  // namespace vel::devserver
