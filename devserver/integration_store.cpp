/*
 * Keeps a server's emojis, webhooks, bots and XP in the SQLite database behind db_, which is the
 * only state the methods share. Each method binds its arguments by position to one SQL statement,
 * then runs it to the end, steps to a single row, or hands it to a helper that collects the rows.
 * The methods apply no policy of their own: name clashes, emoji counts and the time since the last
 * award are answered by separate queries, and the inserts do not consult them. A caller therefore
 * asks first and writes afterwards.
 */
#include "devserver/integration_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

std::vector<wire::EmojiInfo> IntegrationStore::emojis(std::int64_t server) {
  auto& st = db_.sql("SELECT id, name, media, sticker FROM emojis WHERE server = ?1 ORDER BY id");
  st.run(server);
  return rows<wire::EmojiInfo>(st, [](const Statement& r) {
    // The column numbers follow the SELECT list, so the two change together.
    return wire::EmojiInfo{r.int64(0), r.text(1), r.text(2), r.boolean(3)};
  });
}

// Matching the server as well as the id means that an emoji of another server is reported as
// absent.
std::optional<wire::EmojiInfo> IntegrationStore::emoji(std::int64_t server, std::int64_t id) {
  auto& st = db_.sql("SELECT id, name, media, sticker FROM emojis WHERE server = ?1 AND id = ?2");
  st.run(server, id);
  if (!st.step())
    return std::nullopt;
  // The row is copied out before done() ends the statement; after that its columns are no longer
  // to be read.
  wire::EmojiInfo e{st.int64(0), st.text(1), st.text(2), st.boolean(3)};
  st.done();
  return e;
}

// Emojis and stickers have separate names: a sticker "wave" does not block an emoji "wave", but an
// emoji "Wave" does. NOCASE folds ASCII letters only, so names differing in the case of an
// accented letter count as different.
bool IntegrationStore::emoji_name_taken(std::int64_t server, std::string_view name, bool sticker) {
  auto& st = db_.sql(
      "SELECT 1 FROM emojis WHERE server = ?1 AND name = ?2 COLLATE NOCASE AND sticker = ?3");
  st.run(server, name, sticker);
  return any_row(st);
}

// Emojis and stickers are counted together.
std::int64_t IntegrationStore::emoji_count(std::int64_t server) {
  auto& st = db_.sql("SELECT COUNT(*) FROM emojis WHERE server = ?1");
  st.run(server);
  return scalar(st);
}

std::int64_t IntegrationStore::add_emoji(std::int64_t server, std::string_view name,
                                         std::string_view media, bool sticker, std::int64_t by,
                                         std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO emojis (server, name, media, sticker, created_by, created_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, name, media, sticker, by, at_ms)
      .exec();
  // The new id is that of the connection's latest insert, so no other insert may come between.
  return db_.last_insert_id();
}

// Goes by id alone, so the caller establishes the server beforehand, for instance through emoji().
// An unknown id deletes nothing.
void IntegrationStore::delete_emoji(std::int64_t id) {
  db_.sql("DELETE FROM emojis WHERE id = ?1").run(id).exec();
}

// Takes the token's digest only, so the token itself cannot be read back from this table.
std::int64_t IntegrationStore::add_webhook(std::int64_t server, std::int64_t channel,
                                           std::string_view name, const Digest& token_hash,
                                           std::int64_t by, std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO webhooks (server, channel, name, token_hash, created_by, created_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, channel, name, token_hash, by, at_ms)
      .exec();
  return db_.last_insert_id();
}

// Finding a row here says nothing about the token; the row carries its server for the caller to
// compare.
std::optional<WebhookRow> IntegrationStore::webhook(std::int64_t id) {
  auto& st = db_.sql("SELECT id, server, channel, name, created_by FROM webhooks WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  WebhookRow row = read_webhook(st);
  st.done();
  return row;
}

// A wrong token and an unknown id give the same empty result. The columns match those of webhook()
// because read_webhook reads both.
std::optional<WebhookRow> IntegrationStore::webhook_with_token(std::int64_t id,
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

std::vector<wire::WebhookInfo> IntegrationStore::webhooks(std::int64_t server) {
  auto& st =
      db_.sql("SELECT id, channel, name, created_by FROM webhooks WHERE server = ?1 ORDER BY id");
  st.run(server);
  return rows<wire::WebhookInfo>(st, [](const Statement& r) {
    // The creator may be NULL, hence the optional read.
    return wire::WebhookInfo{r.int64(0), r.int64(1), r.text(2), r.opt_int64(3)};
  });
}

void IntegrationStore::delete_webhook(std::int64_t id) {
  db_.sql("DELETE FROM webhooks WHERE id = ?1").run(id).exec();
}

void IntegrationStore::add_bot(std::int64_t user, std::int64_t server, std::int64_t by,
                               std::int64_t at_ms) {
  db_.sql("INSERT INTO bots (user, server, created_by, created_ms) VALUES (?1, ?2, ?3, ?4)")
      .run(user, server, by, at_ms)
      .exec();
}

std::optional<std::int64_t> IntegrationStore::bot_server(std::int64_t user) {
  auto& st = db_.sql("SELECT server FROM bots WHERE user = ?1 AND removed = 0");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t server = st.int64(0);
  st.done();
  return server;
}

bool IntegrationStore::is_bot(std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM bots WHERE user = ?1");
  st.run(user);
  return any_row(st);
}

bool IntegrationStore::is_removed_bot(std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM bots WHERE user = ?1 AND removed = 1");
  st.run(user);
  return any_row(st);
}

// Marks the row instead of deleting it: bot_server() and bots_of() stop finding the bot, while
// is_bot() and is_removed_bot() still recognise the account. Repeating it changes nothing.
void IntegrationStore::remove_bot(std::int64_t user) {
  db_.sql("UPDATE bots SET removed = 1 WHERE user = ?1").run(user).exec();
}

std::vector<std::int64_t> IntegrationStore::bots_of(std::int64_t server) {
  auto& st = db_.sql("SELECT user FROM bots WHERE server = ?1 AND removed = 0 ORDER BY user");
  st.run(server);
  return ids(st);
}

std::optional<XpRow> IntegrationStore::xp(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT xp, last_award_ms FROM xp WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  if (!st.step())
    return std::nullopt;
  const XpRow row{st.int64(0), st.int64(1)};
  st.done();
  return row;
}

// Creates the row on the first award and adds to it afterwards, which needs a unique key on server
// and user. In the update, plain xp is the stored total and excluded.xp the new amount: 40 stored
// and 15 awarded leave 55, with the award time replaced.
void IntegrationStore::add_xp(std::int64_t server, std::int64_t user, std::int64_t amount,
                              std::int64_t at_ms) {
  db_.sql(
         "INSERT INTO xp (server, user, xp, last_award_ms) VALUES (?1, ?2, ?3, ?4)"
         " ON CONFLICT (server, user) DO UPDATE SET xp = xp + excluded.xp,"
         " last_award_ms = excluded.last_award_ms")
      .run(server, user, amount, at_ms)
      .exec();
}

std::vector<wire::XpEntry> IntegrationStore::xp_ranking(std::int64_t server, std::uint32_t limit) {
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

// The rank is one more than the number of members ahead. With users 3 and 7 at 50 XP and user 9 at
// 80, user 7 has two ahead and ranks third. The comparison must mirror the ORDER BY in
// xp_ranking(), or the two would disagree on ties.
std::optional<std::uint32_t> IntegrationStore::xp_rank(std::int64_t server, std::int64_t user) {
  const auto mine = xp(server, user);
  if (!mine || mine->xp <= 0)
    return std::nullopt;
  auto& st = db_.sql(
      "SELECT COUNT(*) FROM xp x JOIN server_members m ON m.server = x.server AND m.user = x.user"
      " WHERE x.server = ?1 AND (x.xp > ?2 OR (x.xp = ?2 AND x.user < ?3))");
  st.run(server, mine->xp, user);
  return static_cast<std::uint32_t>(scalar(st) + 1);
}

}  // namespace vel::devserver
