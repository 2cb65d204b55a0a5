/*
 * Keeps profiles, privacy, activities, friendships, requests, blocks and moments in SQL tables,
 * all through one borrowed Database. Each method fetches the cached statement for its SQL, binds
 * its arguments with run(), then steps for rows or execs a write. Friendships are symmetric and
 * stored once per pair, while requests and blocks keep their direction. No method opens a
 * transaction, so a caller whose change spans several of them has to wrap the calls itself.
 */
#include "devserver/social_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// Returns nullopt when the user has no row, leaving any defaults to the caller. The column numbers
// below follow the order of the SELECT list, so a column inserted there shifts every index after
// it.
std::optional<wire::Profile> SocialStore::profile(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT username, avatar, bio, status, presence, status_emoji, status_until_ms, banner,"
      " accent, activity_kind, activity FROM profiles WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  wire::Profile p;
  p.username = st.text(0);
  // A NULL stays nullopt here, where text() would turn it into an empty string. The banner and
  // status_until_ms are read the same way.
  p.avatar = st.opt_text(1);
  p.bio = st.text(2);
  p.status = st.text(3);
  p.presence = enum_of(st.int64(4), wire::Presence::Invisible);
  p.status_emoji = st.text(5);
  p.status_until_ms = st.opt_int64(6);
  p.banner = st.opt_text(7);
  p.accent = static_cast<std::uint32_t>(st.int64(8));
  p.activity_kind = st.text(9);
  p.activity = st.text(10);
  // After step() returned a row the statement is still open, so it is reset here, and only once
  // the columns are copied, since a reset statement has no current row. The early return needs no
  // reset because step() does it when it finds no row.
  st.done();
  return p;
}

// Replaces the whole row, not single fields. To change one field, a caller reads the profile,
// edits it and passes everything back; a field left at its default overwrites the stored value.
void SocialStore::set_profile(std::int64_t user, const wire::Profile& p) {
  db_.sql(
         "INSERT OR REPLACE INTO profiles (user, username, avatar, bio, status, presence,"
         " status_emoji, status_until_ms, banner, accent, activity_kind, activity)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
      .run(user, p.username, p.avatar, p.bio, p.status, static_cast<std::int64_t>(p.presence),
           p.status_emoji, p.status_until_ms, p.banner, p.accent, p.activity_kind, p.activity)
      .exec();
}

std::optional<wire::Privacy> SocialStore::privacy(std::int64_t user) {
  auto& st = db_.sql("SELECT dms, friend_requests FROM privacy WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const wire::Privacy p{enum_of(st.int64(0), wire::Audience::Nobody),
                        enum_of(st.int64(1), wire::Audience::Nobody)};
  st.done();
  return p;
}

void SocialStore::set_privacy(std::int64_t user, const wire::Privacy& p) {
  db_.sql("INSERT OR REPLACE INTO privacy (user, dms, friend_requests) VALUES (?1, ?2, ?3)")
      .run(user, static_cast<std::int64_t>(p.dms), static_cast<std::int64_t>(p.friend_requests))
      .exec();
}

std::optional<wire::Activity> SocialStore::activity(std::int64_t user) {
  auto& st = db_.sql("SELECT kind, name, detail, app, since_ms FROM activities WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  wire::Activity a{enum_of(st.int64(0), wire::ActivityKind::Watching), st.text(1), st.text(2),
                   st.text(3), st.int64(4)};
  st.done();
  return a;
}

// With no activity the row is deleted, so activity() then returns nullopt. Clearing when there is
// no row deletes nothing and is no error.
void SocialStore::set_activity(std::int64_t user, const std::optional<wire::Activity>& a) {
  if (!a) {
    db_.sql("DELETE FROM activities WHERE user = ?1").run(user).exec();
    return;
  }
  db_.sql(
         "INSERT OR REPLACE INTO activities (user, kind, name, detail, app, since_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(user, static_cast<std::int64_t>(a->kind), a->name, a->detail, a->app, a->since_ms)
      .exec();
}

// A friendship is one row with the lower user id first.
std::vector<FriendRow> SocialStore::friend_list(std::int64_t user) {
  // The user may stand in either column of a friendship, hence two branches for friends. The
  // constants 0, 1 and 2 become the state and the first sort key. For user 7, the friendship (3,
  // 7) gives user 3 with state 0, and a request from 9 to 7 gives user 9 with state 1. UNION ALL
  // merges nothing, so a friend with a request still pending would be listed twice.
  auto& st = db_.sql(
      "SELECT x.u, users.handle, x.state FROM ("
      " SELECT b AS u, 0 AS state FROM friends WHERE a = ?1"
      " UNION ALL SELECT a, 0 FROM friends WHERE b = ?1"
      " UNION ALL SELECT sender, 1 FROM friend_requests WHERE recipient = ?1"
      " UNION ALL SELECT recipient, 2 FROM friend_requests WHERE sender = ?1"
      ") x JOIN users ON users.id = x.u ORDER BY x.state, users.handle");
  st.run(user);
  return rows<FriendRow>(st, [](const Statement& r) {
    return FriendRow{r.int64(0), r.text(1), enum_of(r.int64(2), wire::FriendState::Outgoing)};
  });
}

std::vector<std::int64_t> SocialStore::friends_of(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT b FROM friends WHERE a = ?1 UNION SELECT a FROM friends WHERE b = ?1 ORDER BY 1");
  st.run(user);
  return ids(st);
}

// Argument order doesn't matter: (9, 4) and (4, 9) both look up a = 4, b = 9. Every write of a
// friendship has to sort the ids the same way, or this lookup misses the row.
bool SocialStore::are_friends(std::int64_t x, std::int64_t y) {
  auto& st = db_.sql("SELECT 1 FROM friends WHERE a = ?1 AND b = ?2");
  st.run(std::min(x, y), std::max(x, y));
  return any_row(st);
}

// An insert that conflicts with an existing row is dropped, so the earlier since_ms stays. Pending
// requests between the two are left alone and have to be removed separately.
void SocialStore::add_friends(std::int64_t x, std::int64_t y, std::int64_t at_ms) {
  db_.sql("INSERT OR IGNORE INTO friends (a, b, since_ms) VALUES (?1, ?2, ?3)")
      .run(std::min(x, y), std::max(x, y), at_ms)
      .exec();
}

bool SocialStore::remove_friends(std::int64_t x, std::int64_t y) {
  db_.sql("DELETE FROM friends WHERE a = ?1 AND b = ?2").run(std::min(x, y), std::max(x, y)).exec();
  // The count belongs to the connection's latest write, so it must be read before any other
  // statement writes. Zero means there was no such friendship.
  return db_.changes() > 0;
}

// Looks in one direction only; a request from `to` to `from` is not found.
bool SocialStore::has_friend_request(std::int64_t from, std::int64_t to) {
  auto& st = db_.sql("SELECT 1 FROM friend_requests WHERE sender = ?1 AND recipient = ?2");
  st.run(from, to);
  return any_row(st);
}

void SocialStore::add_friend_request(std::int64_t from, std::int64_t to, std::int64_t at_ms) {
  db_.sql(
         "INSERT OR IGNORE INTO friend_requests (sender, recipient, created_ms)"
         " VALUES (?1, ?2, ?3)")
      .run(from, to, at_ms)
      .exec();
}

bool SocialStore::remove_friend_request(std::int64_t from, std::int64_t to) {
  db_.sql("DELETE FROM friend_requests WHERE sender = ?1 AND recipient = ?2").run(from, to).exec();
  return db_.changes() > 0;
}

bool SocialStore::share_server(std::int64_t x, std::int64_t y) {
  auto& st = db_.sql(
      "SELECT 1 FROM server_members p JOIN server_members q ON q.server = p.server"
      " WHERE p.user = ?1 AND q.user = ?2 LIMIT 1");
  st.run(x, y);
  return any_row(st);
}

// Builds both friend sets and looks for one id in common. With friendships (2, 5) and (5, 8),
// users 2 and 8 each have the set {5}, so the answer is true. Being friends with each other isn't
// enough: then x's set holds y and y's set holds x, which don't match.
bool SocialStore::share_friend(std::int64_t x, std::int64_t y) {
  auto& st = db_.sql(
      "WITH fx AS (SELECT b AS f FROM friends WHERE a = ?1"
      "  UNION SELECT a FROM friends WHERE b = ?1),"
      " fy AS (SELECT b AS f FROM friends WHERE a = ?2 UNION SELECT a FROM friends WHERE b = ?2)"
      " SELECT 1 FROM fx JOIN fy ON fx.f = fy.f LIMIT 1");
  st.run(x, y);
  return any_row(st);
}

std::vector<std::int64_t> SocialStore::contacts_of(std::int64_t user) {
  // UNION drops duplicates, so someone who is both a friend and a fellow member appears once. The
  // server self-join also yields the user, which u != ?1 removes. A direct thread stores its two
  // peers in a and b, and the CASE picks the other one: for user 7, thread (3, 7) gives 3. The
  // block test covers both directions and applies to every source.
  auto& st = db_.sql(
      "SELECT u FROM ("
      " SELECT b AS u FROM friends WHERE a = ?1"
      " UNION SELECT a FROM friends WHERE b = ?1"
      " UNION SELECT recipient FROM friend_requests WHERE sender = ?1"
      " UNION SELECT sender FROM friend_requests WHERE recipient = ?1"
      " UNION SELECT q.user FROM server_members p JOIN server_members q ON q.server = p.server"
      "  WHERE p.user = ?1"
      " UNION SELECT CASE WHEN a = ?1 THEN b ELSE a END FROM dm_threads WHERE a = ?1 OR b = ?1"
      ") WHERE u != ?1 AND NOT EXISTS (SELECT 1 FROM blocks"
      "  WHERE (blocker = ?1 AND blocked = u) OR (blocker = u AND blocked = ?1))"
      " ORDER BY u");
  st.run(user);
  return ids(st);
}

// One direction only; a caller that cares about blocks either way has to ask twice with the ids
// swapped.
bool SocialStore::is_blocked(std::int64_t blocker, std::int64_t blocked) {
  auto& st = db_.sql("SELECT 1 FROM blocks WHERE blocker = ?1 AND blocked = ?2");
  st.run(blocker, blocked);
  return any_row(st);
}

// A repeated block that conflicts with the stored row is ignored: the result is false and the
// first created_ms, which orders blocks_of(), is kept.
bool SocialStore::add_block(std::int64_t blocker, std::int64_t blocked, std::int64_t at_ms) {
  db_.sql("INSERT OR IGNORE INTO blocks (blocker, blocked, created_ms) VALUES (?1, ?2, ?3)")
      .run(blocker, blocked, at_ms)
      .exec();
  return db_.changes() > 0;
}

bool SocialStore::remove_block(std::int64_t blocker, std::int64_t blocked) {
  db_.sql("DELETE FROM blocks WHERE blocker = ?1 AND blocked = ?2").run(blocker, blocked).exec();
  return db_.changes() > 0;
}

std::vector<wire::BlockedUser> SocialStore::blocks_of(std::int64_t blocker) {
  auto& st = db_.sql(
      "SELECT users.id, users.handle FROM blocks JOIN users ON users.id = blocks.blocked"
      " WHERE blocks.blocker = ?1 ORDER BY blocks.created_ms, users.id");
  st.run(blocker);
  return rows<wire::BlockedUser>(st, [](const Statement& r) {
    return wire::BlockedUser{r.int64(0), r.text(1)};
  });
}

std::optional<MomentsRow> SocialStore::moments_of(std::int64_t user) {
  auto& st = db_.sql("SELECT server, channel FROM moments WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const MomentsRow row{st.int64(0), st.int64(1)};
  st.done();
  return row;
}

void SocialStore::add_moments(std::int64_t user, const MomentsRow& row) {
  // A plain INSERT, unlike the OR IGNORE writes above, so a constraint conflict surfaces as a
  // DbError instead of being passed over.
  db_.sql("INSERT INTO moments (user, server, channel) VALUES (?1, ?2, ?3)")
      .run(user, row.server, row.channel)
      .exec();
}

bool SocialStore::is_moments_server(std::int64_t server) {
  auto& st = db_.sql("SELECT 1 FROM moments WHERE server = ?1");
  st.run(server);
  return any_row(st);
}

// Only the owner's own posts count: what friends write into the channel
// (reactions, replies) is not a moment, nor is silent content.
std::vector<wire::MomentsInfo> SocialStore::moments_visible_to(std::int64_t viewer,
                                                               std::int64_t after_ms) {
  // The inner joins do the filtering: a viewer who is not a channel member gets no row, and
  // neither does an owner without a qualifying post. Each remaining owner gives one row with the
  // time of the latest post and the number of posts. With after_ms = 100 and posts at 100, 150 and
  // 180, the row carries 180 and a count of 2.
  auto& st = db_.sql(
      "SELECT m.user, u.handle, m.channel, MAX(g.sent_at_ms), COUNT(g.id) FROM moments m"
      " JOIN channel_members cm ON cm.channel = m.channel AND cm.user = ?1"
      " JOIN users u ON u.id = m.user"
      " JOIN messages g ON g.channel = m.channel AND g.sender = m.user AND g.silent = 0"
      "  AND g.sent_at_ms > ?2"
      " GROUP BY m.user, u.handle, m.channel ORDER BY MAX(g.sent_at_ms) DESC, m.user");
  st.run(viewer, after_ms);
  return rows<wire::MomentsInfo>(st, [](const Statement& r) {
    return wire::MomentsInfo{r.int64(0), r.text(1), r.int64(2), r.int64(3),
                             static_cast<std::uint32_t>(r.int64(4))};
  });
}

// Deletes by channel whoever the sender is, so friends' replies and silent messages go too. The
// bound is inclusive while moments_visible_to() uses a strict one: given the same time, a post
// sent exactly then is both hidden and deleted.
void SocialStore::delete_moments_until(std::int64_t until_ms) {
  db_.sql(
         "DELETE FROM messages WHERE sent_at_ms <= ?1 AND channel IN (SELECT channel FROM moments)")
      .run(until_ms)
      .exec();
}

}  // namespace vel::devserver
