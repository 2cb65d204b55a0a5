/*
 * Answers the site administration's questions with read-only SQL over the shared database handle.
 * Each call stands alone: it runs its statements, copies the results into plain structs and keeps
 * nothing for the next call. Single figures go through scalar, while the two lists step through a
 * statement row by row and are bounded by a limit in the SQL. No right is checked here, so callers
 * have to do that first.
 */
#include "devserver/admin_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

SiteCounts AdminStore::site_counts(std::int64_t new_since_ms) {
  SiteCounts out;
  out.users = scalar(db_.sql("SELECT COUNT(*) FROM users").run());
  out.new_users =
      scalar(db_.sql("SELECT COUNT(*) FROM users WHERE created_ms >= ?1").run(new_since_ms));
  out.banned = scalar(db_.sql("SELECT COUNT(*) FROM users WHERE banned IS NOT NULL").run());
  // NOT IN matches no row once its subquery yields a NULL, so moments.server must not hold one.
  out.servers = scalar(
      db_.sql("SELECT COUNT(*) FROM servers WHERE id NOT IN (SELECT server FROM moments)").run());
  out.channel_messages = scalar(db_.sql("SELECT COUNT(*) FROM messages").run());
  out.dm_messages = scalar(db_.sql("SELECT COUNT(*) FROM dm_messages").run());
  // SUM over no rows is NULL, and NULL plus a number is NULL, so COALESCE keeps an empty table
  // from voiding the total: 300 bytes in blob_parts and no media give 300.
  out.storage_bytes =
      scalar(db_.sql("SELECT (SELECT COALESCE(SUM(LENGTH(data)), 0) FROM blob_parts)"
                     " + (SELECT COALESCE(SUM(LENGTH(data)), 0) FROM media)")
                 .run());
  // Counts the pages of the database, free ones included, so deleting rows needn't lower it: 1000
  // pages of 4096 bytes are 4096000.
  out.database_bytes = scalar(
      db_.sql("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()").run());
  out.in_voice = scalar(db_.sql("SELECT COUNT(*) FROM voice_members").run());
  return out;
}

wire::AdminHour AdminStore::hour_counts(std::int64_t from_ms, std::int64_t to_ms,
                                        std::int64_t signups_from, std::int64_t signups_to) {
  wire::AdminHour out;
  out.at_ms = from_ms;
  out.channel_messages =
      scalar(db_.sql("SELECT COUNT(*) FROM messages WHERE sent_at_ms >= ?1 AND sent_at_ms < ?2")
                 .run(from_ms, to_ms));
  out.dms =
      scalar(db_.sql("SELECT COUNT(*) FROM dm_messages WHERE sent_at_ms >= ?1 AND sent_at_ms < ?2")
                 .run(from_ms, to_ms));
  out.signups =
      scalar(db_.sql("SELECT COUNT(*) FROM users WHERE created_ms >= ?1 AND created_ms < ?2")
                 .run(signups_from, signups_to));
  return out;
}

std::vector<AccountRow> AdminStore::accounts(std::string_view query, std::int64_t after,
                                             std::uint32_t limit) {
  const std::string pattern = like_contains(query);
  // The LEFT JOIN keeps accounts without a profile; their NULL username matches nothing, so the
  // handle alone decides.
  auto& st = db_.sql(
      "SELECT u.id, u.handle, COALESCE(p.username, ''), u.created_ms, u.subject IS NOT NULL,"
      " EXISTS (SELECT 1 FROM bots b WHERE b.user = u.id),"
      " (SELECT COUNT(*) FROM server_members m WHERE m.user = u.id),"
      " (SELECT COALESCE(SUM(LENGTH(data)), 0) FROM media WHERE owner = u.id)"
      " + (SELECT COALESCE(SUM(LENGTH(bp.data)), 0) FROM blob_parts bp"
      "    JOIN blobs b ON b.id = bp.blob WHERE b.owner = u.id),"
      " u.banned"
      " FROM users u LEFT JOIN profiles p ON p.user = u.id"
      " WHERE u.id > ?3 AND (u.handle LIKE ?1 ESCAPE '\\' OR p.username LIKE ?1 ESCAPE '\\')"
      " ORDER BY u.id LIMIT ?2");
  // Bound by number, not by place in the text: ?1 is the pattern, ?2 the limit and ?3 the id to
  // start after.
  st.run(pattern, limit, after);
  std::vector<AccountRow> out;
  while (st.step()) {
    out.push_back(AccountRow{st.int64(0), st.text(1), st.text(2), st.int64(3), st.boolean(4),
                             st.boolean(5), st.int64(6), st.int64(7), st.opt_text(8)});
  }
  return out;
}

std::vector<wire::AdminServer> AdminStore::admin_servers(std::string_view query,
                                                         std::uint32_t limit) {
  const std::string pattern = like_contains(query);
  // An owner without a users row gives an empty handle, and a server without a server_info row
  // counts as not listed.
  auto& st = db_.sql(
      "SELECT s.id, s.name, COALESCE(u.handle, ''),"
      " (SELECT COUNT(*) FROM server_members m WHERE m.server = s.id),"
      " (SELECT COUNT(*) FROM channels c WHERE c.server = s.id),"
      " COALESCE(i.listed, 0), s.created_ms"
      " FROM servers s LEFT JOIN users u ON u.id = s.owner"
      " LEFT JOIN server_info i ON i.server = s.id"
      " WHERE s.id NOT IN (SELECT server FROM moments) AND s.name LIKE ?1 ESCAPE '\\'"
      " ORDER BY s.id LIMIT ?2");
  st.run(pattern, limit);
  std::vector<wire::AdminServer> out;
  while (st.step()) {
    out.push_back(wire::AdminServer{st.int64(0), st.text(1), st.text(2), st.int64(3), st.int64(4),
                                    st.boolean(5), st.int64(6)});
  }
  return out;
}

}  // namespace vel::devserver
