/*
 * Keeps channels and what hangs on them in SQL: members, wrapped keys by epoch, overrides and slow
 * mode. Reads bind their values with run, step to a row and copy its columns out before done,
 * while writes end in exec. Epochs tie the tables together: a member's visible_from is compared
 * with the epoch of a key to tell what they may read. Rights and key rules are not checked here
 * but by the request handler before it calls.
 */
#include "devserver/channel_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// Returns the new channel's id. The id, epoch and rotation_pending in the given row are ignored: a
// channel is always inserted with epoch 0 and no rotation pending.
std::int64_t ChannelStore::create_channel(const ChannelRow& c) {
  // Puts the channel last. In an empty server MAX is NULL, so -1 + 1 gives 0; positions 0, 1 and 4
  // give 5, leaving gaps alone.
  auto& pos = db_.sql("SELECT COALESCE(MAX(position), -1) + 1 FROM channels WHERE server = ?1");
  pos.run(c.server);
  pos.step();
  const std::int64_t position = pos.int64(0);
  pos.done();
  db_.sql(
         "INSERT INTO channels (server, name, kind, everyone, history_visible, announcement,"
         " forum, voice, topic, position, epoch, rotation_pending)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 0)")
      .run(c.server, c.name, c.kind == wire::ChannelKind::Divider ? 1 : 0, c.everyone,
           c.history_visible, c.announcement, c.forum, c.voice, c.topic, position)
      .exec();
  // Has to be read before another insert on this connection replaces it.
  return db_.last_insert_id();
}

std::optional<ChannelRow> ChannelStore::channel(std::int64_t id) {
  auto& st = db_.sql("SELECT " VEL_CHANNEL_COLS " FROM channels WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  ChannelRow c = read_channel(st);
  st.done();
  return c;
}

std::vector<ChannelRow> ChannelStore::channels_of(std::int64_t server) {
  // The id breaks ties, so channels with equal positions still come in a fixed order.
  auto& st =
      db_.sql("SELECT " VEL_CHANNEL_COLS " FROM channels WHERE server = ?1 ORDER BY position, id");
  st.run(server);
  return collect<ChannelRow>(st, read_channel);
}

void ChannelStore::add_channel_member(std::int64_t channel, std::int64_t user,
                                      std::int32_t visible_from) {
  // Adding someone who is already a member changes nothing: a visible_from of 1 stays 1 even if 5
  // is passed. This relies on the table allowing one row per channel and user.
  db_.sql("INSERT OR IGNORE INTO channel_members (channel, user, visible_from) VALUES (?1, ?2, ?3)")
      .run(channel, user, visible_from)
      .exec();
}

// Doubles as the membership test: an empty result means the user isn't in the channel.
std::optional<std::int32_t> ChannelStore::channel_visible_from(std::int64_t channel,
                                                               std::int64_t user) {
  auto& st = db_.sql("SELECT visible_from FROM channel_members WHERE channel = ?1 AND user = ?2");
  st.run(channel, user);
  if (!st.step())
    return std::nullopt;
  const auto v = static_cast<std::int32_t>(st.int64(0));
  st.done();
  return v;
}

std::vector<ChannelMemberRow> ChannelStore::channel_members(std::int64_t channel) {
  auto& st =
      db_.sql("SELECT user, visible_from FROM channel_members WHERE channel = ?1 ORDER BY user");
  st.run(channel);
  return collect<ChannelMemberRow>(st, [](const Statement& r) {
    return ChannelMemberRow{r.int64(0), static_cast<std::int32_t>(r.int64(1))};
  });
}

std::vector<std::int64_t> ChannelStore::channels_of_member(std::int64_t user) {
  auto& st = db_.sql("SELECT channel FROM channel_members WHERE user = ?1 ORDER BY channel");
  st.run(user);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

// Making an epoch current also ends the pending rotation, in the same UPDATE. The creator is kept
// apart in channel_epochs, where epoch_creator finds it when that user shares the key.
void ChannelStore::set_channel_epoch(std::int64_t channel, std::int32_t epoch,
                                     std::int64_t creator) {
  db_.sql("UPDATE channels SET epoch = ?2, rotation_pending = 0 WHERE id = ?1")
      .run(channel, epoch)
      .exec();
  db_.sql("INSERT OR REPLACE INTO channel_epochs (channel, epoch, creator) VALUES (?1, ?2, ?3)")
      .run(channel, epoch, creator)
      .exec();
}

void ChannelStore::set_rotation_pending(std::int64_t channel, bool pending) {
  db_.sql("UPDATE channels SET rotation_pending = ?2 WHERE id = ?1").run(channel, pending).exec();
}

// Empty when the epoch was never recorded; compared with a user id, that is simply unequal, so the
// sharing check fails.
std::optional<std::int64_t> ChannelStore::epoch_creator(std::int64_t channel, std::int32_t epoch) {
  auto& st = db_.sql("SELECT creator FROM channel_epochs WHERE channel = ?1 AND epoch = ?2");
  st.run(channel, epoch);
  if (!st.step())
    return std::nullopt;
  const std::int64_t creator = st.int64(0);
  st.done();
  return creator;
}

bool ChannelStore::has_channel_key(std::int64_t channel, std::int32_t epoch,
                                   std::int64_t recipient) {
  auto& st =
      db_.sql("SELECT 1 FROM channel_keys WHERE channel = ?1 AND epoch = ?2 AND recipient = ?3");
  st.run(channel, epoch, recipient);
  const bool found = st.step();
  st.done();
  return found;
}

// The first key stored for a recipient and epoch stays, and a later one can't replace it, provided
// the table is unique over channel, epoch and recipient. The result tells whether a row was added,
// which decides who is notified.
bool ChannelStore::put_channel_key(const wire::WrappedKey& k) {
  db_.sql("INSERT OR IGNORE INTO channel_keys (" VEL_KEY_COLS
          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(k.channel, k.epoch, k.recipient, k.wrapper, k.ephemeral, k.nonce, k.ciphertext,
           k.signature)
      .exec();
  // Reports on the latest write, so no other statement may come between the insert and this call.
  return db_.changes() > 0;
}

std::vector<wire::WrappedKey> ChannelStore::channel_keys_for(std::int64_t channel,
                                                             std::int64_t recipient) {
  auto& st = db_.sql("SELECT " VEL_KEY_COLS
                     " FROM channel_keys WHERE channel = ?1 AND recipient = ?2 ORDER BY epoch");
  st.run(channel, recipient);
  return collect<wire::WrappedKey>(st, read_key);
}

// Current members with at least one key in the range, both ends included. The join matters because
// remove_channel_member leaves key rows behind, and DISTINCT lists a holder of epochs 1 to 3 once.
std::vector<std::int64_t> ChannelStore::key_holders(std::int64_t channel, std::int32_t from,
                                                    std::int32_t to, std::int64_t except) {
  auto& st = db_.sql(
      "SELECT DISTINCT k.recipient FROM channel_keys k JOIN channel_members m"
      " ON m.channel = k.channel AND m.user = k.recipient"
      " WHERE k.channel = ?1 AND k.epoch BETWEEN ?2 AND ?3 AND k.recipient != ?4"
      " ORDER BY k.recipient");
  st.run(channel, from, to, except);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

// Lists as (channel, user, epoch) the keys this holder has that fellow members may read but lack.
// If the holder has epochs 1, 2 and 3 and another member has visible_from 2 and a key for 3, the
// result is epoch 2 for that member. The join on the holder's own membership leaves out channels
// they are no longer in.
std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> ChannelStore::missing_shares(
    std::int64_t holder) {
  auto& st = db_.sql(
      "SELECT m.channel, m.user, k.epoch FROM channel_members m"
      " JOIN channel_members me ON me.channel = m.channel AND me.user = ?1"
      " JOIN channel_keys k ON k.channel = m.channel AND k.recipient = ?1"
      "  AND k.epoch >= m.visible_from"
      " WHERE m.user != ?1 AND NOT EXISTS (SELECT 1 FROM channel_keys o"
      "  WHERE o.channel = m.channel AND o.epoch = k.epoch AND o.recipient = m.user)"
      " ORDER BY m.channel, m.user, k.epoch");
  st.run(holder);
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> out;
  while (st.step()) {
    out.emplace_back(st.int64(0), st.int64(1), static_cast<std::int32_t>(st.int64(2)));
  }
  return out;
}

// Covers all channels. Memberships, epoch creators and the keys this user wrapped for others stay,
// so missing_shares then offers the deleted epochs to other holders for sharing again.
void ChannelStore::delete_keys_of_recipient(std::int64_t user) {
  db_.sql("DELETE FROM channel_keys WHERE recipient = ?1").run(user).exec();
}

// Takes away the membership alone. The user's key rows stay, so queries about current members have
// to join channel_members.
void ChannelStore::remove_channel_member(std::int64_t channel, std::int64_t user) {
  db_.sql("DELETE FROM channel_members WHERE channel = ?1 AND user = ?2").run(channel, user).exec();
}

void ChannelStore::update_channel(std::int64_t channel, const std::optional<std::string>& name,
                                  const std::optional<std::string>& topic) {
  // An absent value is bound as NULL and COALESCE keeps the old column. An empty topic isn't NULL,
  // so it does overwrite.
  db_.sql(
         "UPDATE channels SET name = COALESCE(?2, name), topic = COALESCE(?3, topic)"
         " WHERE id = ?1")
      .run(channel, name, topic)
      .exec();
}

void ChannelStore::set_history_visible(std::int64_t channel, bool visible) {
  db_.sql("UPDATE channels SET history_visible = ?2 WHERE id = ?1").run(channel, visible).exec();
}

void ChannelStore::set_channel_position(std::int64_t channel, std::int64_t position) {
  db_.sql("UPDATE channels SET position = ?2 WHERE id = ?1").run(channel, position).exec();
}

// Clears the dependent rows first and the channel last, so no step leaves rows pointing at a
// channel that is gone. A new table keyed by channel needs its own line here. Voice members aren't
// touched: the handler empties the room beforehand.
void ChannelStore::delete_channel(std::int64_t channel) {
  db_.sql("DELETE FROM channel_keys WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_epochs WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM messages WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_members WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_overrides WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channel_slowmode WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM webhooks WHERE channel = ?1").run(channel).exec();
  db_.sql("DELETE FROM channels WHERE id = ?1").run(channel).exec();
}

std::uint32_t ChannelStore::slowmode(std::int64_t channel) {
  auto& st = db_.sql("SELECT seconds FROM channel_slowmode WHERE channel = ?1");
  st.run(channel);
  return static_cast<std::uint32_t>(scalar(st));
}

void ChannelStore::set_slowmode(std::int64_t channel, std::uint32_t seconds) {
  // Slow mode that is off is stored as no row at all.
  if (seconds == 0) {
    db_.sql("DELETE FROM channel_slowmode WHERE channel = ?1").run(channel).exec();
    return;
  }
  db_.sql("INSERT OR REPLACE INTO channel_slowmode (channel, seconds) VALUES (?1, ?2)")
      .run(channel, seconds)
      .exec();
}

std::vector<wire::ChannelOverride> ChannelStore::channel_overrides(std::int64_t channel) {
  auto& st =
      db_.sql("SELECT role, allow, deny FROM channel_overrides WHERE channel = ?1 ORDER BY role");
  st.run(channel);
  // SQLite integers are signed 64-bit, so the masks are cast back to unsigned, which restores the
  // same bits even if the top one is set.
  return rows<wire::ChannelOverride>(st, [](const Statement& r) {
    return wire::ChannelOverride{r.int64(0), static_cast<std::uint64_t>(r.int64(1)),
                                 static_cast<std::uint64_t>(r.int64(2))};
  });
}

void ChannelStore::set_channel_override(std::int64_t channel, std::int64_t role,
                                        std::uint64_t allow, std::uint64_t deny) {
  // An override with neither mask set has no effect, so its row is deleted; the handler likewise
  // takes a missing row as 0 and 0.
  if (allow == 0 && deny == 0) {
    db_.sql("DELETE FROM channel_overrides WHERE channel = ?1 AND role = ?2")
        .run(channel, role)
        .exec();
    return;
  }
  // Replaces both masks together, so callers must pass the full new state and not just the bits
  // that change.
  db_.sql(
         "INSERT OR REPLACE INTO channel_overrides (channel, role, allow, deny)"
         " VALUES (?1, ?2, ?3, ?4)")
      .run(channel, role, allow, deny)
      .exec();
}

}  // namespace vel::devserver
