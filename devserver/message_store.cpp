/*
 * Stores channel messages, direct threads with their wrapped keys, and pairwise messages that
 * await acknowledgement. Message ids returned by the add calls double as sort order and paging
 * bounds, so pages are cut by id and not by time. A thread has one row per pair of users, lower id
 * first, and its messages and keys are read back with the negated thread id as their channel. Who
 * may read or write is decided by the caller, which also supplies the lowest visible epoch for
 * channel reads.
 */
#include "devserver/message_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// Takes views, so the bytes are bound from the caller's buffer, which must stay alive during the
// call. The returned id is the new row's.
std::int64_t MessageStore::add_message(const wire::ChannelCiphertextView& m,
                                       std::int64_t sent_at_ms, bool silent) {
  db_.sql(
         "INSERT INTO messages (channel, sender, epoch, sent_at_ms, nonce, ciphertext,"
         " signature, silent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(m.channel, m.sender, m.epoch, sent_at_ms, m.nonce.bytes(), m.ciphertext.bytes(),
           m.signature.text(), silent)
      .exec();
  return db_.last_insert_id();
}

std::optional<MessageRow> MessageStore::message(std::int64_t id) {
  // The shared column list fills columns 0 to 7, the ones read_stored takes, so pinned is column
  // 8. A change to that list moves this index.
  auto& st = db_.sql("SELECT " VEL_MSG_COLS ", pinned FROM messages WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  const wire::StoredMessage m = read_stored(st);
  MessageRow row{m.id, m.sent_at_ms, m.msg, st.boolean(8)};
  st.done();
  return row;
}

// Reads downwards from before so that LIMIT keeps the newest rows, then reverses them. With ids 1
// to 10, before 8 and limit 3, the query gives 7, 6, 5 and the result is 5, 6, 7.
std::vector<wire::StoredMessage> MessageStore::history(std::int64_t channel,
                                                       std::optional<std::int64_t> before,
                                                       std::uint32_t limit,
                                                       std::int32_t min_epoch) {
  auto& st = db_.sql("SELECT " VEL_MSG_COLS
                     " FROM messages WHERE channel = ?1 AND id < ?2"
                     " AND epoch >= ?3 ORDER BY id DESC LIMIT ?4");
  st.run(channel, before.value_or(kNoUpperId), min_epoch, limit);
  auto out = collect<wire::StoredMessage>(st, read_stored);
  std::reverse(out.begin(), out.end());
  return out;
}

// An unknown id changes nothing and raises no error; the Pin handler looks the message up first.
void MessageStore::set_pinned(std::int64_t id, bool pinned) {
  db_.sql("UPDATE messages SET pinned = ?2 WHERE id = ?1").run(id, pinned).exec();
}

// Returns the pins oldest first and without a page limit, leaving out those sealed before
// min_epoch.
std::vector<wire::StoredMessage> MessageStore::pinned(std::int64_t channel,
                                                      std::int32_t min_epoch) {
  auto& st = db_.sql("SELECT " VEL_MSG_COLS
                     " FROM messages WHERE channel = ?1 AND pinned = 1 AND epoch >= ?2"
                     " ORDER BY id");
  st.run(channel, min_epoch);
  return collect<wire::StoredMessage>(st, read_stored);
}

void MessageStore::delete_message(std::int64_t id) {
  db_.sql("DELETE FROM messages WHERE id = ?1").run(id).exec();
}

std::optional<ThreadRow> MessageStore::thread(std::int64_t id) {
  auto& st = db_.sql("SELECT id, a, b, epoch FROM dm_threads WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  ThreadRow t = read_thread(st);
  st.done();
  return t;
}

// Sorting the pair makes (9, 4) and (4, 9) the same row, a = 4 and b = 9. The insert does nothing
// if that row exists, so the id is read with a SELECT: the last insert id would be wrong for an
// existing thread.
ThreadRow MessageStore::open_thread(std::int64_t x, std::int64_t y) {
  const std::int64_t a = std::min(x, y);
  const std::int64_t b = std::max(x, y);
  db_.sql("INSERT OR IGNORE INTO dm_threads (a, b) VALUES (?1, ?2)").run(a, b).exec();
  auto& st = db_.sql("SELECT id, a, b, epoch FROM dm_threads WHERE a = ?1 AND b = ?2");
  st.run(a, b);
  if (!st.step())
    throw DbError("a direct thread vanished");
  ThreadRow t = read_thread(st);
  st.done();
  return t;
}

// Sorts by the newest message id in each thread. Threads without messages count as 0 and come
// last, the latest opened first among them.
std::vector<ThreadRow> MessageStore::threads_of(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT t.id, t.a, t.b, t.epoch FROM dm_threads t WHERE t.a = ?1 OR t.b = ?1"
      " ORDER BY COALESCE((SELECT MAX(id) FROM dm_messages WHERE thread = t.id), 0) DESC,"
      " t.id DESC");
  st.run(user);
  return collect<ThreadRow>(st, read_thread);
}

// Writes the epoch as given, without checking that it grows; DmUploadKeys works out the next one.
void MessageStore::set_thread_epoch(std::int64_t thread, std::int32_t epoch) {
  db_.sql("UPDATE dm_threads SET epoch = ?2 WHERE id = ?1").run(thread, epoch).exec();
}

// A key that clashes with a stored one is dropped and the stored one stays. The result is true
// only if a row was added, so changes() has to be read before another statement runs.
bool MessageStore::put_thread_key(std::int64_t thread, const wire::WrappedKey& k) {
  db_.sql(
         "INSERT OR IGNORE INTO dm_keys (thread, epoch, recipient, wrapper, ephemeral, nonce,"
         " ciphertext, signature) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(thread, k.epoch, k.recipient, k.wrapper, k.ephemeral, k.nonce, k.ciphertext, k.signature)
      .exec();
  return db_.changes() > 0;
}

bool MessageStore::has_thread_key(std::int64_t thread, std::int32_t epoch, std::int64_t recipient) {
  auto& st = db_.sql("SELECT 1 FROM dm_keys WHERE thread = ?1 AND epoch = ?2 AND recipient = ?3");
  st.run(thread, epoch, recipient);
  const bool found = st.step();
  st.done();
  return found;
}

// Sorted from the oldest epoch up. The negated thread id lands in the key's channel field,
// matching what DmUploadKeys demands of incoming keys.
std::vector<wire::WrappedKey> MessageStore::thread_keys_for(std::int64_t thread,
                                                            std::int64_t recipient) {
  auto& st = db_.sql(
      "SELECT -thread, epoch, recipient, wrapper, ephemeral, nonce, ciphertext, signature"
      " FROM dm_keys WHERE thread = ?1 AND recipient = ?2 ORDER BY epoch");
  st.run(thread, recipient);
  return collect<wire::WrappedKey>(st, read_key);
}

// Removes the keys wrapped for this user in all threads, but not those the user wrapped for
// others. Thread epochs stay, so has_thread_key then gives false for the user at the current
// epoch.
void MessageStore::delete_thread_keys_of_recipient(std::int64_t user) {
  db_.sql("DELETE FROM dm_keys WHERE recipient = ?1").run(user).exec();
}

// Stores the thread id and ignores the message's own channel, which is rebuilt by negation on
// reading. The caller must have checked that the two agree.
std::int64_t MessageStore::add_thread_message(std::int64_t thread, const wire::ChannelCiphertext& m,
                                              std::int64_t sent_at_ms, bool silent) {
  db_.sql(
         "INSERT INTO dm_messages (thread, sender, epoch, sent_at_ms, nonce, ciphertext,"
         " signature, silent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(thread, m.sender, m.epoch, sent_at_ms, m.nonce, m.ciphertext, m.signature, silent)
      .exec();
  return db_.last_insert_id();
}

// Pages in either direction and returns both oldest first. With ids 1 to 10 and limit 2, after 3
// gives 4, 5, while before 9 alone gives 7, 8.
std::vector<wire::StoredDm> MessageStore::thread_history(const ThreadRow& t,
                                                         std::optional<std::int64_t> before,
                                                         std::optional<std::int64_t> after,
                                                         std::uint32_t limit) {
  // Reuses read_stored, so both queries below must list their columns in the order it expects. The
  // thread's users come from t, not from the rows.
  auto to_dm = [&t](const Statement& r) {
    const wire::StoredMessage m = read_stored(r);
    return wire::StoredDm{m.id, t.id, t.a, t.b, m.sent_at_ms, m.msg};
  };
  std::vector<wire::StoredDm> out;
  if (after) {
    auto& st = db_.sql(
        "SELECT id, sent_at_ms, -thread, epoch, sender, nonce, ciphertext, signature"
        " FROM dm_messages WHERE thread = ?1 AND id > ?2 AND id < ?3"
        " ORDER BY id ASC LIMIT ?4");
    st.run(t.id, *after, before.value_or(kNoUpperId), limit);
    out = collect<wire::StoredDm>(st, to_dm);
  } else {
    auto& st = db_.sql(
        "SELECT id, sent_at_ms, -thread, epoch, sender, nonce, ciphertext, signature"
        " FROM dm_messages WHERE thread = ?1 AND id < ?2"
        " ORDER BY id DESC LIMIT ?3");
    st.run(t.id, before.value_or(kNoUpperId), limit);
    out = collect<wire::StoredDm>(st, to_dm);
    // Only this branch reads newest first, so only it needs turning round.
    std::reverse(out.begin(), out.end());
  }
  return out;
}

std::pair<std::int64_t, std::int64_t> MessageStore::thread_last(std::int64_t thread) {
  auto& st =
      db_.sql("SELECT id, sent_at_ms FROM dm_messages WHERE thread = ?1 ORDER BY id DESC LIMIT 1");
  st.run(thread);
  if (!st.step())
    return {0, 0};
  std::pair<std::int64_t, std::int64_t> last{st.int64(0), st.int64(1)};
  st.done();
  return last;
}

std::int64_t MessageStore::add_olm(std::int64_t sender, std::int64_t recipient,
                                   const wire::OlmCiphertext& ct, std::int64_t sent_at_ms) {
  db_.sql(
         "INSERT INTO olm_messages (sender, recipient, msg_type, body, sent_at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(sender, recipient, static_cast<std::int64_t>(ct.msg_type), ct.body, sent_at_ms)
      .exec();
  return db_.last_insert_id();
}

// Reading removes nothing: a message is returned again on later calls until ack_olm deletes it.
std::vector<OlmRow> MessageStore::pending_olm(std::int64_t recipient) {
  auto& st = db_.sql(
      "SELECT id, sender, msg_type, body FROM olm_messages WHERE recipient = ?1 ORDER BY id");
  st.run(recipient);
  return collect<OlmRow>(st, [](const Statement& r) {
    return OlmRow{r.int64(0), r.int64(1),
                  wire::OlmCiphertext{static_cast<std::uint8_t>(r.int64(2)), r.blob(3)}};
  });
}

// The recipient is part of the condition, so acknowledging another user's message deletes nothing.
// A repeated call gives false.
bool MessageStore::ack_olm(std::int64_t id, std::int64_t recipient) {
  db_.sql("DELETE FROM olm_messages WHERE id = ?1 AND recipient = ?2").run(id, recipient).exec();
  return db_.changes() > 0;
}

// Sorts the pair as open_thread does, or a thread would be found from one side only. A null epoch
// stays empty, meaning no keys have been set up, and isn't turned into 0.
std::optional<ThreadRow> MessageStore::find_thread(std::int64_t x, std::int64_t y) {
  auto& st = db_.sql("SELECT id, a, b, epoch FROM dm_threads WHERE a = ?1 AND b = ?2");
  st.run(std::min(x, y), std::max(x, y));
  if (!st.step())
    return std::nullopt;
  ThreadRow t{st.int64(0), st.int64(1), st.int64(2), std::nullopt};
  if (!st.is_null(3))
    t.epoch = static_cast<std::int32_t>(st.int64(3));
  st.done();
  return t;
}

std::optional<std::int64_t> MessageStore::last_post_ms(std::int64_t channel, std::int64_t user) {
  auto& st = db_.sql(
      "SELECT MAX(sent_at_ms) FROM messages WHERE channel = ?1 AND sender = ?2 AND silent = 0");
  st.run(channel, user);
  // MAX without GROUP BY yields one row even if no message matches, so the result of step isn't
  // tested. The value is then null and comes back as nullopt, which slow mode takes as a first
  // post.
  st.step();
  const std::optional<std::int64_t> at = st.opt_int64(0);
  st.done();
  return at;
}

}  // namespace vel::devserver
