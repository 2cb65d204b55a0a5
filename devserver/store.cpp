#include "devserver/store.hpp"

#include <algorithm>

namespace vel::devserver {
namespace {

constexpr const char* kSchema[] = {
    "PRAGMA foreign_keys = ON",
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY, handle TEXT NOT NULL UNIQUE, created_ms INTEGER NOT NULL,"
    " subject TEXT UNIQUE, banned TEXT,"
    " ed25519 TEXT NOT NULL, curve25519 TEXT NOT NULL, wrap_key TEXT NOT NULL,"
    " wrap_sig TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " hash BLOB PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id),"
    " created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS one_time_keys ("
    " seq INTEGER PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id),"
    " key_id TEXT NOT NULL, key TEXT NOT NULL, signature TEXT NOT NULL,"
    " fallback INTEGER NOT NULL, UNIQUE (user, key_id))",
    "CREATE TABLE IF NOT EXISTS key_backups ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS push_endpoints ("
    " user INTEGER NOT NULL REFERENCES users(id), endpoint TEXT NOT NULL,"
    " p256dh TEXT NOT NULL, auth TEXT NOT NULL, muted_channels BLOB NOT NULL,"
    " muted_servers BLOB NOT NULL, key TEXT, PRIMARY KEY (user, endpoint))",
    "CREATE TABLE IF NOT EXISTS auth_codes ("
    " hash BLOB PRIMARY KEY, subject TEXT NOT NULL, redirect_uri TEXT NOT NULL,"
    " challenge TEXT NOT NULL, expires_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS servers ("
    " id INTEGER PRIMARY KEY, name TEXT NOT NULL, owner INTEGER NOT NULL REFERENCES users(id),"
    " created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS server_members ("
    " server INTEGER NOT NULL REFERENCES servers(id), user INTEGER NOT NULL REFERENCES users(id),"
    " joined_ms INTEGER NOT NULL, PRIMARY KEY (server, user))",
    "CREATE TABLE IF NOT EXISTS roles ("
    " id INTEGER PRIMARY KEY, server INTEGER NOT NULL REFERENCES servers(id),"
    " name TEXT NOT NULL, color INTEGER NOT NULL, permissions INTEGER NOT NULL,"
    " position INTEGER NOT NULL, is_default INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS member_roles ("
    " server INTEGER NOT NULL, user INTEGER NOT NULL, role INTEGER NOT NULL REFERENCES roles(id),"
    " PRIMARY KEY (server, user, role))",
    "CREATE TABLE IF NOT EXISTS channels ("
    " id INTEGER PRIMARY KEY, server INTEGER NOT NULL REFERENCES servers(id),"
    " name TEXT NOT NULL, kind INTEGER NOT NULL, everyone INTEGER NOT NULL,"
    " history_visible INTEGER NOT NULL, announcement INTEGER NOT NULL, forum INTEGER NOT NULL,"
    " voice INTEGER NOT NULL, topic TEXT NOT NULL, position INTEGER NOT NULL,"
    " epoch INTEGER NOT NULL, rotation_pending INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS channel_members ("
    " channel INTEGER NOT NULL REFERENCES channels(id), user INTEGER NOT NULL REFERENCES users(id),"
    " visible_from INTEGER NOT NULL, PRIMARY KEY (channel, user))",
    "CREATE TABLE IF NOT EXISTS channel_epochs ("
    " channel INTEGER NOT NULL, epoch INTEGER NOT NULL, creator INTEGER NOT NULL,"
    " PRIMARY KEY (channel, epoch))",
    "CREATE TABLE IF NOT EXISTS channel_keys ("
    " channel INTEGER NOT NULL, epoch INTEGER NOT NULL, recipient INTEGER NOT NULL,"
    " wrapper INTEGER NOT NULL, ephemeral BLOB NOT NULL, nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL, signature TEXT NOT NULL, PRIMARY KEY (channel, epoch, recipient))",
    "CREATE TABLE IF NOT EXISTS messages ("
    " id INTEGER PRIMARY KEY, channel INTEGER NOT NULL, sender INTEGER NOT NULL,"
    " epoch INTEGER NOT NULL, sent_at_ms INTEGER NOT NULL, nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL, signature TEXT NOT NULL, silent INTEGER NOT NULL,"
    " pinned INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS messages_by_channel ON messages (channel, id)",
    "CREATE TABLE IF NOT EXISTS invites ("
    " code TEXT PRIMARY KEY, server INTEGER NOT NULL REFERENCES servers(id),"
    " created_by INTEGER NOT NULL, uses INTEGER NOT NULL, max_uses INTEGER NOT NULL,"
    " expires_at_ms INTEGER, permanent INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dm_threads ("
    " id INTEGER PRIMARY KEY, a INTEGER NOT NULL, b INTEGER NOT NULL, epoch INTEGER,"
    " UNIQUE (a, b))",
    "CREATE TABLE IF NOT EXISTS dm_keys ("
    " thread INTEGER NOT NULL, epoch INTEGER NOT NULL, recipient INTEGER NOT NULL,"
    " wrapper INTEGER NOT NULL, ephemeral BLOB NOT NULL, nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL, signature TEXT NOT NULL, PRIMARY KEY (thread, epoch, recipient))",
    "CREATE TABLE IF NOT EXISTS dm_messages ("
    " id INTEGER PRIMARY KEY, thread INTEGER NOT NULL, sender INTEGER NOT NULL,"
    " epoch INTEGER NOT NULL, sent_at_ms INTEGER NOT NULL, nonce BLOB NOT NULL,"
    " ciphertext BLOB NOT NULL, signature TEXT NOT NULL, silent INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS dm_messages_by_thread ON dm_messages (thread, id)",
    "CREATE TABLE IF NOT EXISTS olm_messages ("
    " id INTEGER PRIMARY KEY, sender INTEGER NOT NULL, recipient INTEGER NOT NULL,"
    " msg_type INTEGER NOT NULL, body BLOB NOT NULL, sent_at_ms INTEGER NOT NULL)",
    // Profiles, presence, the social graph, moments, groups, files, media and
    // voice rooms. Channels and servers are referred to without a foreign key,
    // so that deleting one never waits on these tables.
    "CREATE TABLE IF NOT EXISTS profiles ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), username TEXT NOT NULL, avatar TEXT,"
    " bio TEXT NOT NULL, status TEXT NOT NULL, presence INTEGER NOT NULL,"
    " status_emoji TEXT NOT NULL, status_until_ms INTEGER, banner TEXT, accent INTEGER NOT NULL,"
    " activity_kind TEXT NOT NULL, activity TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS privacy ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), dms INTEGER NOT NULL,"
    " friend_requests INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS activities ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), kind INTEGER NOT NULL, name TEXT NOT NULL,"
    " detail TEXT NOT NULL, app TEXT NOT NULL, since_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS friends ("
    " a INTEGER NOT NULL REFERENCES users(id), b INTEGER NOT NULL REFERENCES users(id),"
    " since_ms INTEGER NOT NULL, PRIMARY KEY (a, b))",
    "CREATE TABLE IF NOT EXISTS friend_requests ("
    " sender INTEGER NOT NULL REFERENCES users(id),"
    " recipient INTEGER NOT NULL REFERENCES users(id),"
    " created_ms INTEGER NOT NULL, PRIMARY KEY (sender, recipient))",
    "CREATE TABLE IF NOT EXISTS blocks ("
    " blocker INTEGER NOT NULL REFERENCES users(id), blocked INTEGER NOT NULL REFERENCES users(id),"
    " created_ms INTEGER NOT NULL, PRIMARY KEY (blocker, blocked))",
    "CREATE TABLE IF NOT EXISTS moments ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), server INTEGER NOT NULL,"
    " channel INTEGER NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS group_servers (server INTEGER PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS blobs ("
    " id INTEGER PRIMARY KEY, owner INTEGER NOT NULL REFERENCES users(id),"
    " parts INTEGER NOT NULL, complete INTEGER NOT NULL, created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS blob_parts ("
    " blob INTEGER NOT NULL REFERENCES blobs(id), idx INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY (blob, idx))",
    "CREATE TABLE IF NOT EXISTS media ("
    " id INTEGER PRIMARY KEY, owner INTEGER NOT NULL REFERENCES users(id),"
    " content_type TEXT NOT NULL, data BLOB NOT NULL, created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS voice_members ("
    " user INTEGER PRIMARY KEY REFERENCES users(id), channel INTEGER NOT NULL,"
    " connection INTEGER NOT NULL, muted INTEGER NOT NULL, video INTEGER NOT NULL,"
    " seq INTEGER NOT NULL)",
    // Voice rooms and activities belong to live connections, and none outlive the server.
    "DELETE FROM voice_members",
    "DELETE FROM activities",
};

// Column lists shared by the row readers below.
#define VEL_USER_COLS "id, handle, ed25519, curve25519, wrap_key, wrap_sig, banned"
#define VEL_CHANNEL_COLS                                                                   \
  "id, server, name, kind, everyone, history_visible, announcement, forum, voice, topic, " \
  "epoch, rotation_pending"
#define VEL_KEY_COLS "channel, epoch, recipient, wrapper, ephemeral, nonce, ciphertext, signature"
#define VEL_MSG_COLS "id, sent_at_ms, channel, epoch, sender, nonce, ciphertext, signature"

UserRow read_user(const Statement& st) {
  UserRow u;
  u.id = st.int64(0);
  u.handle = st.text(1);
  u.identity = {st.text(2), st.text(3), st.text(4), st.text(5)};
  u.banned = st.opt_text(6);
  return u;
}

ChannelRow read_channel(const Statement& st) {
  ChannelRow c;
  c.id = st.int64(0);
  c.server = st.int64(1);
  c.name = st.text(2);
  c.kind = st.int64(3) == 1 ? wire::ChannelKind::Divider : wire::ChannelKind::Text;
  c.everyone = st.boolean(4);
  c.history_visible = st.boolean(5);
  c.announcement = st.boolean(6);
  c.forum = st.boolean(7);
  c.voice = st.boolean(8);
  c.topic = st.text(9);
  c.epoch = static_cast<std::int32_t>(st.int64(10));
  c.rotation_pending = st.boolean(11);
  return c;
}

// Wrapped keys of threads are stored without their channel: it is the negated thread.
wire::WrappedKey read_key(const Statement& st) {
  wire::WrappedKey k;
  k.channel = st.int64(0);
  k.epoch = static_cast<std::int32_t>(st.int64(1));
  k.recipient = st.int64(2);
  k.wrapper = st.int64(3);
  k.ephemeral = st.blob(4);
  k.nonce = st.blob(5);
  k.ciphertext = st.blob(6);
  k.signature = st.text(7);
  return k;
}

// id, sent_at_ms, then the ciphertext's channel, epoch, sender, nonce, ciphertext, signature.
wire::StoredMessage read_stored(const Statement& st) {
  wire::StoredMessage m;
  m.id = st.int64(0);
  m.sent_at_ms = st.int64(1);
  m.msg.channel = st.int64(2);
  m.msg.epoch = static_cast<std::int32_t>(st.int64(3));
  m.msg.sender = st.int64(4);
  m.msg.nonce = st.blob(5);
  m.msg.ciphertext = st.blob(6);
  m.msg.signature = st.text(7);
  return m;
}

template <class T, class F>
std::vector<T> collect(Statement& st, F read) {
  std::vector<T> out;
  while (st.step())
    out.push_back(read(st));
  return out;
}

}  // namespace

Store::Store(const std::string& path) : db_(path) {
  create_schema();
}

void Store::create_schema() {
  for (const char* sql : kSchema)
    db_.sql(sql).run().exec();
  create_community_schema();
}

// ------------------------------------------------------------- accounts

std::optional<UserRow> Store::user(std::int64_t id) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

std::optional<UserRow> Store::user_by_handle(std::string_view handle) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE handle = ?1");
  st.run(handle);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

std::optional<UserRow> Store::user_by_subject(std::string_view subject) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE subject = ?1");
  st.run(subject);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

std::int64_t Store::create_user(std::string_view handle, const wire::PublicIdentity& identity,
                                std::optional<std::string_view> subject) {
  db_.sql(
         "INSERT INTO users (handle, created_ms, subject, ed25519, curve25519, wrap_key, wrap_sig)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(handle, now_ms(), subject, identity.ed25519, identity.curve25519, identity.wrap_key,
           identity.wrap_sig)
      .exec();
  return db_.last_insert_id();
}

void Store::set_identity(std::int64_t user, const wire::PublicIdentity& identity) {
  db_.sql(
         "UPDATE users SET ed25519 = ?2, curve25519 = ?3, wrap_key = ?4, wrap_sig = ?5"
         " WHERE id = ?1")
      .run(user, identity.ed25519, identity.curve25519, identity.wrap_key, identity.wrap_sig)
      .exec();
}

void Store::set_banned(std::int64_t user, std::optional<std::string_view> reason) {
  db_.sql("UPDATE users SET banned = ?2 WHERE id = ?1").run(user, reason).exec();
}

void Store::add_token(const Digest& hash, std::int64_t user) {
  db_.sql("INSERT INTO tokens (hash, user, created_ms) VALUES (?1, ?2, ?3)")
      .run(hash, user, now_ms())
      .exec();
}

std::optional<std::int64_t> Store::user_by_token(const Digest& hash) {
  auto& st = db_.sql("SELECT user FROM tokens WHERE hash = ?1");
  st.run(hash);
  if (!st.step())
    return std::nullopt;
  const std::int64_t user = st.int64(0);
  st.done();
  return user;
}

// ------------------------------------------------------------------ keys

void Store::add_one_time_key(std::int64_t user, const wire::OneTimeKey& key) {
  if (key.fallback) {
    db_.sql("DELETE FROM one_time_keys WHERE user = ?1 AND fallback = 1").run(user).exec();
  }
  db_.sql(
         "INSERT OR REPLACE INTO one_time_keys (user, key_id, key, signature, fallback)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(user, key.id, key.key, key.signature, key.fallback)
      .exec();
}

std::int64_t Store::one_time_key_count(std::int64_t user) {
  auto& st = db_.sql("SELECT COUNT(*) FROM one_time_keys WHERE user = ?1 AND fallback = 0");
  st.run(user);
  st.step();
  const std::int64_t n = st.int64(0);
  st.done();
  return n;
}

std::optional<wire::OneTimeKey> Store::claim_one_time_key(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT seq, key_id, key, signature, fallback FROM one_time_keys WHERE user = ?1"
      " ORDER BY fallback ASC, seq ASC LIMIT 1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t seq = st.int64(0);
  wire::OneTimeKey key{st.text(1), st.text(2), st.text(3), st.boolean(4)};
  st.done();
  if (!key.fallback)
    db_.sql("DELETE FROM one_time_keys WHERE seq = ?1").run(seq).exec();
  return key;
}

void Store::delete_one_time_keys(std::int64_t user) {
  db_.sql("DELETE FROM one_time_keys WHERE user = ?1").run(user).exec();
}

void Store::set_backup(std::int64_t user, const Bytes& data) {
  db_.sql("INSERT OR REPLACE INTO key_backups (user, data) VALUES (?1, ?2)").run(user, data).exec();
}

std::optional<Bytes> Store::backup(std::int64_t user) {
  auto& st = db_.sql("SELECT data FROM key_backups WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  Bytes data = st.blob(0);
  st.done();
  return data;
}

void Store::delete_backup(std::int64_t user) {
  db_.sql("DELETE FROM key_backups WHERE user = ?1").run(user).exec();
}

void Store::put_push(std::int64_t user, const std::string& endpoint, const std::string& p256dh,
                     const std::string& auth, const Bytes& muted_channels,
                     const Bytes& muted_servers, const std::optional<std::string>& key) {
  db_.sql(
         "INSERT OR REPLACE INTO push_endpoints"
         " (user, endpoint, p256dh, auth, muted_channels, muted_servers, key)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(user, endpoint, p256dh, auth, muted_channels, muted_servers, key)
      .exec();
}

void Store::delete_push(std::int64_t user, const std::string& endpoint) {
  db_.sql("DELETE FROM push_endpoints WHERE user = ?1 AND endpoint = ?2")
      .run(user, endpoint)
      .exec();
}

std::int64_t Store::push_count(std::int64_t user) {
  auto& st = db_.sql("SELECT COUNT(*) FROM push_endpoints WHERE user = ?1");
  st.run(user);
  st.step();
  const std::int64_t n = st.int64(0);
  st.done();
  return n;
}

void Store::add_auth_code(const Digest& hash, const AuthCodeRow& row) {
  // Expired codes are swept whenever a new one is issued.
  db_.sql("DELETE FROM auth_codes WHERE expires_ms < ?1").run(now_ms()).exec();
  db_.sql(
         "INSERT INTO auth_codes (hash, subject, redirect_uri, challenge, expires_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(hash, row.subject, row.redirect_uri, row.challenge, row.expires_ms)
      .exec();
}

std::optional<AuthCodeRow> Store::take_auth_code(const Digest& hash) {
  auto& st = db_.sql(
      "SELECT subject, redirect_uri, challenge, expires_ms FROM auth_codes WHERE hash = ?1");
  st.run(hash);
  if (!st.step())
    return std::nullopt;
  AuthCodeRow row{st.text(0), st.text(1), st.text(2), st.int64(3)};
  st.done();
  db_.sql("DELETE FROM auth_codes WHERE hash = ?1").run(hash).exec();
  return row;
}

// --------------------------------------------------------------- servers

std::int64_t Store::create_server(std::string_view name, std::int64_t owner) {
  db_.sql("INSERT INTO servers (name, owner, created_ms) VALUES (?1, ?2, ?3)")
      .run(name, owner, now_ms())
      .exec();
  return db_.last_insert_id();
}

std::optional<ServerRow> Store::server(std::int64_t id) {
  auto& st = db_.sql("SELECT id, name, owner FROM servers WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  ServerRow s{st.int64(0), st.text(1), st.int64(2)};
  st.done();
  return s;
}

std::vector<ServerRow> Store::servers_of(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT s.id, s.name, s.owner FROM servers s JOIN server_members m ON m.server = s.id"
      " WHERE m.user = ?1 ORDER BY m.joined_ms, s.id");
  st.run(user);
  return collect<ServerRow>(st, [](const Statement& r) {
    return ServerRow{r.int64(0), r.text(1), r.int64(2)};
  });
}

void Store::add_server_member(std::int64_t server, std::int64_t user) {
  db_.sql("INSERT OR IGNORE INTO server_members (server, user, joined_ms) VALUES (?1, ?2, ?3)")
      .run(server, user, now_ms())
      .exec();
}

bool Store::is_server_member(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql("SELECT 1 FROM server_members WHERE server = ?1 AND user = ?2");
  st.run(server, user);
  const bool found = st.step();
  st.done();
  return found;
}

std::vector<std::int64_t> Store::server_members(std::int64_t server) {
  auto& st = db_.sql("SELECT user FROM server_members WHERE server = ?1 ORDER BY user");
  st.run(server);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

std::int64_t Store::create_role(std::int64_t server, std::string_view name, std::uint32_t color,
                                std::uint64_t permissions, std::int32_t position, bool is_default) {
  db_.sql(
         "INSERT INTO roles (server, name, color, permissions, position, is_default)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .run(server, name, color, permissions, position, is_default)
      .exec();
  return db_.last_insert_id();
}

std::vector<wire::RoleInfo> Store::roles(std::int64_t server) {
  auto& st = db_.sql(
      "SELECT id, name, color, permissions, position, is_default FROM roles WHERE server = ?1"
      " ORDER BY position, id");
  st.run(server);
  return collect<wire::RoleInfo>(st, [](const Statement& r) {
    return wire::RoleInfo{r.int64(0),
                          r.text(1),
                          static_cast<std::uint32_t>(r.int64(2)),
                          static_cast<std::uint64_t>(r.int64(3)),
                          static_cast<std::int32_t>(r.int64(4)),
                          r.boolean(5)};
  });
}

std::uint64_t Store::role_permissions(std::int64_t server, std::int64_t user) {
  auto& st = db_.sql(
      "SELECT permissions FROM roles WHERE server = ?1 AND (is_default = 1 OR id IN"
      " (SELECT role FROM member_roles WHERE server = ?1 AND user = ?2))");
  st.run(server, user);
  std::uint64_t bits = 0;
  while (st.step())
    bits |= static_cast<std::uint64_t>(st.int64(0));
  return bits;
}

// -------------------------------------------------------------- channels

std::int64_t Store::create_channel(const ChannelRow& c) {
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
  return db_.last_insert_id();
}

std::optional<ChannelRow> Store::channel(std::int64_t id) {
  auto& st = db_.sql("SELECT " VEL_CHANNEL_COLS " FROM channels WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  ChannelRow c = read_channel(st);
  st.done();
  return c;
}

std::vector<ChannelRow> Store::channels_of(std::int64_t server) {
  auto& st =
      db_.sql("SELECT " VEL_CHANNEL_COLS " FROM channels WHERE server = ?1 ORDER BY position, id");
  st.run(server);
  return collect<ChannelRow>(st, read_channel);
}

void Store::add_channel_member(std::int64_t channel, std::int64_t user, std::int32_t visible_from) {
  db_.sql("INSERT OR IGNORE INTO channel_members (channel, user, visible_from) VALUES (?1, ?2, ?3)")
      .run(channel, user, visible_from)
      .exec();
}

std::optional<std::int32_t> Store::channel_visible_from(std::int64_t channel, std::int64_t user) {
  auto& st = db_.sql("SELECT visible_from FROM channel_members WHERE channel = ?1 AND user = ?2");
  st.run(channel, user);
  if (!st.step())
    return std::nullopt;
  const auto v = static_cast<std::int32_t>(st.int64(0));
  st.done();
  return v;
}

std::vector<ChannelMemberRow> Store::channel_members(std::int64_t channel) {
  auto& st =
      db_.sql("SELECT user, visible_from FROM channel_members WHERE channel = ?1 ORDER BY user");
  st.run(channel);
  return collect<ChannelMemberRow>(st, [](const Statement& r) {
    return ChannelMemberRow{r.int64(0), static_cast<std::int32_t>(r.int64(1))};
  });
}

std::vector<std::int64_t> Store::channels_of_member(std::int64_t user) {
  auto& st = db_.sql("SELECT channel FROM channel_members WHERE user = ?1 ORDER BY channel");
  st.run(user);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

void Store::set_channel_epoch(std::int64_t channel, std::int32_t epoch, std::int64_t creator) {
  db_.sql("UPDATE channels SET epoch = ?2, rotation_pending = 0 WHERE id = ?1")
      .run(channel, epoch)
      .exec();
  db_.sql("INSERT OR REPLACE INTO channel_epochs (channel, epoch, creator) VALUES (?1, ?2, ?3)")
      .run(channel, epoch, creator)
      .exec();
}

void Store::set_rotation_pending(std::int64_t channel, bool pending) {
  db_.sql("UPDATE channels SET rotation_pending = ?2 WHERE id = ?1").run(channel, pending).exec();
}

std::optional<std::int64_t> Store::epoch_creator(std::int64_t channel, std::int32_t epoch) {
  auto& st = db_.sql("SELECT creator FROM channel_epochs WHERE channel = ?1 AND epoch = ?2");
  st.run(channel, epoch);
  if (!st.step())
    return std::nullopt;
  const std::int64_t creator = st.int64(0);
  st.done();
  return creator;
}

bool Store::has_channel_key(std::int64_t channel, std::int32_t epoch, std::int64_t recipient) {
  auto& st =
      db_.sql("SELECT 1 FROM channel_keys WHERE channel = ?1 AND epoch = ?2 AND recipient = ?3");
  st.run(channel, epoch, recipient);
  const bool found = st.step();
  st.done();
  return found;
}

bool Store::put_channel_key(const wire::WrappedKey& k) {
  db_.sql("INSERT OR IGNORE INTO channel_keys (" VEL_KEY_COLS
          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(k.channel, k.epoch, k.recipient, k.wrapper, k.ephemeral, k.nonce, k.ciphertext,
           k.signature)
      .exec();
  return db_.changes() > 0;
}

std::vector<wire::WrappedKey> Store::channel_keys_for(std::int64_t channel,
                                                      std::int64_t recipient) {
  auto& st = db_.sql("SELECT " VEL_KEY_COLS
                     " FROM channel_keys WHERE channel = ?1 AND recipient = ?2 ORDER BY epoch");
  st.run(channel, recipient);
  return collect<wire::WrappedKey>(st, read_key);
}

std::vector<std::int64_t> Store::key_holders(std::int64_t channel, std::int32_t from,
                                             std::int32_t to, std::int64_t except) {
  auto& st = db_.sql(
      "SELECT DISTINCT k.recipient FROM channel_keys k JOIN channel_members m"
      " ON m.channel = k.channel AND m.user = k.recipient"
      " WHERE k.channel = ?1 AND k.epoch BETWEEN ?2 AND ?3 AND k.recipient != ?4"
      " ORDER BY k.recipient");
  st.run(channel, from, to, except);
  return collect<std::int64_t>(st, [](const Statement& r) { return r.int64(0); });
}

std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> Store::missing_shares(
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

void Store::delete_keys_of_recipient(std::int64_t user) {
  db_.sql("DELETE FROM channel_keys WHERE recipient = ?1").run(user).exec();
}

// -------------------------------------------------------------- messages

std::int64_t Store::add_message(const wire::ChannelCiphertext& m, std::int64_t sent_at_ms,
                                bool silent) {
  db_.sql(
         "INSERT INTO messages (channel, sender, epoch, sent_at_ms, nonce, ciphertext,"
         " signature, silent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(m.channel, m.sender, m.epoch, sent_at_ms, m.nonce, m.ciphertext, m.signature, silent)
      .exec();
  return db_.last_insert_id();
}

std::optional<MessageRow> Store::message(std::int64_t id) {
  auto& st = db_.sql("SELECT " VEL_MSG_COLS ", pinned FROM messages WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  const wire::StoredMessage m = read_stored(st);
  MessageRow row{m.id, m.sent_at_ms, m.msg, st.boolean(8)};
  st.done();
  return row;
}

std::vector<wire::StoredMessage> Store::history(std::int64_t channel,
                                                std::optional<std::int64_t> before,
                                                std::uint32_t limit, std::int32_t min_epoch) {
  auto& st = db_.sql("SELECT " VEL_MSG_COLS
                     " FROM messages WHERE channel = ?1 AND id < ?2"
                     " AND epoch >= ?3 ORDER BY id DESC LIMIT ?4");
  st.run(channel, before.value_or(kNoUpperId), min_epoch, limit);
  auto out = collect<wire::StoredMessage>(st, read_stored);
  std::reverse(out.begin(), out.end());
  return out;
}

void Store::set_pinned(std::int64_t id, bool pinned) {
  db_.sql("UPDATE messages SET pinned = ?2 WHERE id = ?1").run(id, pinned).exec();
}

std::vector<wire::StoredMessage> Store::pinned(std::int64_t channel, std::int32_t min_epoch) {
  auto& st = db_.sql("SELECT " VEL_MSG_COLS
                     " FROM messages WHERE channel = ?1 AND pinned = 1 AND epoch >= ?2"
                     " ORDER BY id");
  st.run(channel, min_epoch);
  return collect<wire::StoredMessage>(st, read_stored);
}

void Store::delete_message(std::int64_t id) {
  db_.sql("DELETE FROM messages WHERE id = ?1").run(id).exec();
}

// --------------------------------------------------------------- invites

namespace {
InviteRow read_invite(const Statement& r) {
  return InviteRow{r.text(0),
                   r.int64(1),
                   r.int64(2),
                   static_cast<std::uint32_t>(r.int64(3)),
                   static_cast<std::uint32_t>(r.int64(4)),
                   r.opt_int64(5),
                   r.boolean(6)};
}
}  // namespace

std::optional<InviteRow> Store::invite(std::string_view code) {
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

std::optional<InviteRow> Store::permanent_invite(std::int64_t server) {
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

void Store::add_invite(const InviteRow& r) {
  db_.sql(
         "INSERT INTO invites (code, server, created_by, uses, max_uses, expires_at_ms,"
         " permanent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(r.code, r.server, r.created_by, r.uses, r.max_uses, r.expires_at_ms, r.permanent)
      .exec();
}

void Store::delete_invite(std::string_view code) {
  db_.sql("DELETE FROM invites WHERE code = ?1").run(code).exec();
}

void Store::count_invite_use(std::string_view code) {
  db_.sql("UPDATE invites SET uses = uses + 1 WHERE code = ?1").run(code).exec();
}

// --------------------------------------------------------- direct threads

namespace {
ThreadRow read_thread(const Statement& r) {
  ThreadRow t{r.int64(0), r.int64(1), r.int64(2), std::nullopt};
  if (!r.is_null(3))
    t.epoch = static_cast<std::int32_t>(r.int64(3));
  return t;
}
}  // namespace

std::optional<ThreadRow> Store::thread(std::int64_t id) {
  auto& st = db_.sql("SELECT id, a, b, epoch FROM dm_threads WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  ThreadRow t = read_thread(st);
  st.done();
  return t;
}

ThreadRow Store::open_thread(std::int64_t x, std::int64_t y) {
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

std::vector<ThreadRow> Store::threads_of(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT t.id, t.a, t.b, t.epoch FROM dm_threads t WHERE t.a = ?1 OR t.b = ?1"
      " ORDER BY COALESCE((SELECT MAX(id) FROM dm_messages WHERE thread = t.id), 0) DESC,"
      " t.id DESC");
  st.run(user);
  return collect<ThreadRow>(st, read_thread);
}

void Store::set_thread_epoch(std::int64_t thread, std::int32_t epoch) {
  db_.sql("UPDATE dm_threads SET epoch = ?2 WHERE id = ?1").run(thread, epoch).exec();
}

bool Store::put_thread_key(std::int64_t thread, const wire::WrappedKey& k) {
  db_.sql(
         "INSERT OR IGNORE INTO dm_keys (thread, epoch, recipient, wrapper, ephemeral, nonce,"
         " ciphertext, signature) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(thread, k.epoch, k.recipient, k.wrapper, k.ephemeral, k.nonce, k.ciphertext, k.signature)
      .exec();
  return db_.changes() > 0;
}

bool Store::has_thread_key(std::int64_t thread, std::int32_t epoch, std::int64_t recipient) {
  auto& st = db_.sql("SELECT 1 FROM dm_keys WHERE thread = ?1 AND epoch = ?2 AND recipient = ?3");
  st.run(thread, epoch, recipient);
  const bool found = st.step();
  st.done();
  return found;
}

std::vector<wire::WrappedKey> Store::thread_keys_for(std::int64_t thread, std::int64_t recipient) {
  auto& st = db_.sql(
      "SELECT -thread, epoch, recipient, wrapper, ephemeral, nonce, ciphertext, signature"
      " FROM dm_keys WHERE thread = ?1 AND recipient = ?2 ORDER BY epoch");
  st.run(thread, recipient);
  return collect<wire::WrappedKey>(st, read_key);
}

void Store::delete_thread_keys_of_recipient(std::int64_t user) {
  db_.sql("DELETE FROM dm_keys WHERE recipient = ?1").run(user).exec();
}

std::int64_t Store::add_thread_message(std::int64_t thread, const wire::ChannelCiphertext& m,
                                       std::int64_t sent_at_ms, bool silent) {
  db_.sql(
         "INSERT INTO dm_messages (thread, sender, epoch, sent_at_ms, nonce, ciphertext,"
         " signature, silent) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .run(thread, m.sender, m.epoch, sent_at_ms, m.nonce, m.ciphertext, m.signature, silent)
      .exec();
  return db_.last_insert_id();
}

std::vector<wire::StoredDm> Store::thread_history(const ThreadRow& t,
                                                  std::optional<std::int64_t> before,
                                                  std::optional<std::int64_t> after,
                                                  std::uint32_t limit) {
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
    std::reverse(out.begin(), out.end());
  }
  return out;
}

std::pair<std::int64_t, std::int64_t> Store::thread_last(std::int64_t thread) {
  auto& st =
      db_.sql("SELECT id, sent_at_ms FROM dm_messages WHERE thread = ?1 ORDER BY id DESC LIMIT 1");
  st.run(thread);
  if (!st.step())
    return {0, 0};
  std::pair<std::int64_t, std::int64_t> last{st.int64(0), st.int64(1)};
  st.done();
  return last;
}

std::int64_t Store::add_olm(std::int64_t sender, std::int64_t recipient,
                            const wire::OlmCiphertext& ct, std::int64_t sent_at_ms) {
  db_.sql(
         "INSERT INTO olm_messages (sender, recipient, msg_type, body, sent_at_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(sender, recipient, static_cast<std::int64_t>(ct.msg_type), ct.body, sent_at_ms)
      .exec();
  return db_.last_insert_id();
}

std::vector<OlmRow> Store::pending_olm(std::int64_t recipient) {
  auto& st = db_.sql(
      "SELECT id, sender, msg_type, body FROM olm_messages WHERE recipient = ?1 ORDER BY id");
  st.run(recipient);
  return collect<OlmRow>(st, [](const Statement& r) {
    return OlmRow{r.int64(0), r.int64(1),
                  wire::OlmCiphertext{static_cast<std::uint8_t>(r.int64(2)), r.blob(3)}};
  });
}

bool Store::ack_olm(std::int64_t id, std::int64_t recipient) {
  db_.sql("DELETE FROM olm_messages WHERE id = ?1 AND recipient = ?2").run(id, recipient).exec();
  return db_.changes() > 0;
}

}  // namespace vel::devserver
