/*
 * Runs the SQL behind accounts, tokens, keys, backups, push endpoints and sign-in codes, one small
 * method per query. Reads bind their values with run, step to a row, copy the columns out and then
 * call done; a missing row becomes nullopt. Writes chain run and exec. Tokens and codes come in as
 * digests, so their clear text isn't seen here. Limits and permissions are left to the callers,
 * and operations made of two statements depend on the order in which they run.
 */
#include "devserver/account_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// The columns come from VEL_USER_COLS, which must stay in step with what read_user expects; the
// three user lookups differ only in their WHERE clause.
std::optional<UserRow> AccountStore::user(std::int64_t id) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

std::optional<UserRow> AccountStore::user_by_handle(std::string_view handle) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE handle = ?1");
  st.run(handle);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

// Accounts created without a subject hold NULL there, which equals no value in SQL, so they are
// never matched.
std::optional<UserRow> AccountStore::user_by_subject(std::string_view subject) {
  auto& st = db_.sql("SELECT " VEL_USER_COLS " FROM users WHERE subject = ?1");
  st.run(subject);
  if (!st.step())
    return std::nullopt;
  UserRow u = read_user(st);
  st.done();
  return u;
}

std::int64_t AccountStore::create_user(std::string_view handle,
                                       const wire::PublicIdentity& identity,
                                       std::optional<std::string_view> subject) {
  db_.sql(
         "INSERT INTO users (handle, created_ms, subject, ed25519, curve25519, wrap_key, wrap_sig)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(handle, now_ms(), subject, identity.ed25519, identity.curve25519, identity.wrap_key,
           identity.wrap_sig)
      .exec();
  // Must be read straight after the insert, as another insert on this connection would change it.
  return db_.last_insert_id();
}

// All four parts change in one statement, so a reader can't find new keys beside an old signature.
// Keys stored for the old identity are untouched; the caller clears them.
void AccountStore::set_identity(std::int64_t user, const wire::PublicIdentity& identity) {
  db_.sql(
         "UPDATE users SET ed25519 = ?2, curve25519 = ?3, wrap_key = ?4, wrap_sig = ?5"
         " WHERE id = ?1")
      .run(user, identity.ed25519, identity.curve25519, identity.wrap_key, identity.wrap_sig)
      .exec();
}

// Without a reason the column becomes NULL, which lifts the ban. An empty reason is stored as text
// and still bans.
void AccountStore::set_banned(std::int64_t user, std::optional<std::string_view> reason) {
  db_.sql("UPDATE users SET banned = ?2 WHERE id = ?1").run(user, reason).exec();
}

// Adds a row without removing earlier ones, so a user can hold several tokens at once.
void AccountStore::add_token(const Digest& hash, std::int64_t user) {
  db_.sql("INSERT INTO tokens (hash, user, created_ms) VALUES (?1, ?2, ?3)")
      .run(hash, user, now_ms())
      .exec();
}

std::optional<std::int64_t> AccountStore::user_by_token(const Digest& hash) {
  auto& st = db_.sql("SELECT user FROM tokens WHERE hash = ?1");
  st.run(hash);
  if (!st.step())
    return std::nullopt;
  const std::int64_t user = st.int64(0);
  st.done();
  return user;
}

void AccountStore::add_one_time_key(std::int64_t user, const wire::OneTimeKey& key) {
  // The old fallback key goes first, whatever its id, so that a user has at most one.
  if (key.fallback) {
    db_.sql("DELETE FROM one_time_keys WHERE user = ?1 AND fallback = 1").run(user).exec();
  }
  db_.sql(
         "INSERT OR REPLACE INTO one_time_keys (user, key_id, key, signature, fallback)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(user, key.id, key.key, key.signature, key.fallback)
      .exec();
}

// Leaves the fallback key out, since it isn't used up by claims and shouldn't take a place in the
// limit.
std::int64_t AccountStore::one_time_key_count(std::int64_t user) {
  auto& st = db_.sql("SELECT COUNT(*) FROM one_time_keys WHERE user = ?1 AND fallback = 0");
  st.run(user);
  st.step();
  const std::int64_t n = st.int64(0);
  st.done();
  return n;
}

// Sorting by fallback first puts one-time keys ahead whatever their age. With a fallback at seq 7
// and one-time keys at 9 and 12, claims return 9, then 12, then 7 each time after that.
std::optional<wire::OneTimeKey> AccountStore::claim_one_time_key(std::int64_t user) {
  auto& st = db_.sql(
      "SELECT seq, key_id, key, signature, fallback FROM one_time_keys WHERE user = ?1"
      " ORDER BY fallback ASC, seq ASC LIMIT 1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const std::int64_t seq = st.int64(0);
  // The row is copied out before done, because the key is returned after its row may have been
  // deleted.
  wire::OneTimeKey key{st.text(1), st.text(2), st.text(3), st.boolean(4)};
  st.done();
  if (!key.fallback)
    db_.sql("DELETE FROM one_time_keys WHERE seq = ?1").run(seq).exec();
  return key;
}

// Removes the fallback key as well, so nothing can be claimed until the user uploads new keys.
void AccountStore::delete_one_time_keys(std::int64_t user) {
  db_.sql("DELETE FROM one_time_keys WHERE user = ?1").run(user).exec();
}

void AccountStore::set_backup(std::int64_t user, const Bytes& data) {
  db_.sql("INSERT OR REPLACE INTO key_backups (user, data) VALUES (?1, ?2)").run(user, data).exec();
}

// Nullopt means no backup was stored, which differs from a stored backup with no bytes. Sign-in
// relies on this to report whether one exists.
std::optional<Bytes> AccountStore::backup(std::int64_t user) {
  auto& st = db_.sql("SELECT data FROM key_backups WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  Bytes data = st.blob(0);
  st.done();
  return data;
}

void AccountStore::delete_backup(std::int64_t user) {
  db_.sql("DELETE FROM key_backups WHERE user = ?1").run(user).exec();
}

void AccountStore::put_push(std::int64_t user, const std::string& endpoint,
                            const std::string& p256dh, const std::string& auth,
                            const Bytes& muted_channels, const Bytes& muted_servers,
                            const std::optional<std::string>& key) {
  // Registering the same endpoint again overwrites its keys and muted lists together. The optional
  // key is stored as NULL when absent.
  db_.sql(
         "INSERT OR REPLACE INTO push_endpoints"
         " (user, endpoint, p256dh, auth, muted_channels, muted_servers, key)"
         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .run(user, endpoint, p256dh, auth, muted_channels, muted_servers, key)
      .exec();
}

// Matches on the user too, so a caller can't remove an endpoint held by someone else. Removing an
// unknown endpoint does nothing.
void AccountStore::delete_push(std::int64_t user, const std::string& endpoint) {
  db_.sql("DELETE FROM push_endpoints WHERE user = ?1 AND endpoint = ?2")
      .run(user, endpoint)
      .exec();
}

std::int64_t AccountStore::push_count(std::int64_t user) {
  auto& st = db_.sql("SELECT COUNT(*) FROM push_endpoints WHERE user = ?1");
  st.run(user);
  // The result of step isn't tested because COUNT gives one row even when nothing matches.
  st.step();
  const std::int64_t n = st.int64(0);
  st.done();
  return n;
}

void AccountStore::add_auth_code(const Digest& hash, const AuthCodeRow& row) {
  // Expired codes are swept whenever a new one is issued.
  db_.sql("DELETE FROM auth_codes WHERE expires_ms < ?1").run(now_ms()).exec();
  db_.sql(
         "INSERT INTO auth_codes (hash, subject, redirect_uri, challenge, expires_ms)"
         " VALUES (?1, ?2, ?3, ?4, ?5)")
      .run(hash, row.subject, row.redirect_uri, row.challenge, row.expires_ms)
      .exec();
}

// Returns the row even if it has expired; the caller must compare expires_ms. The code is deleted
// either way.
std::optional<AuthCodeRow> AccountStore::take_auth_code(const Digest& hash) {
  auto& st = db_.sql(
      "SELECT subject, redirect_uri, challenge, expires_ms FROM auth_codes WHERE hash = ?1");
  st.run(hash);
  if (!st.step())
    return std::nullopt;
  // Copied before the delete below, which removes the only stored record of what the code was
  // issued for.
  AuthCodeRow row{st.text(0), st.text(1), st.text(2), st.int64(3)};
  st.done();
  db_.sql("DELETE FROM auth_codes WHERE hash = ?1").run(hash).exec();
  return row;
}

// Removes all of the user's tokens at once, so later logins with any of them find no user.
void AccountStore::delete_tokens(std::int64_t user) {
  db_.sql("DELETE FROM tokens WHERE user = ?1").run(user).exec();
}

}  // namespace vel::devserver
