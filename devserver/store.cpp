/*
 * Builds the database schema each time a Store is constructed, by running two lists of SQL
 * statements in order on the newly opened database. The first list switches foreign keys on,
 * creates the core tables and empties the two that describe live connections; the second adds the
 * community tables. Creation uses IF NOT EXISTS, so a new database gets the full schema and an
 * existing one keeps its tables and rows. No schema version is recorded, so editing a column here
 * has no effect on a table that already exists. Requests can use the tables once the constructor
 * has returned.
 */
#include "devserver/store.hpp"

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

// Apart from bots.user, these tables declare no foreign keys, so the database neither stops a
// server, channel or role from being deleted nor removes the rows that name it; the deleting code
// has to clear them itself. Columns without NOT NULL, such as banned_by, actor,
// webhooks.created_by and the four texts of server_profiles, can hold NULL and must be read as
// optional values. The index on (server, id) lets one server's audit entries be read in id order
// without a sort. The default on bots.removed lets an insert leave that column out and still make
// an active bot.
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

// The database is opened first and the area stores are then built on it, because members are
// initialised in declaration order and db_ is declared before them. All of that happens before
// this body runs, so on a new database the area stores are constructed while no table exists yet;
// their constructors must not depend on the schema. Moving db_ below the stores in the class would
// hand them a database that has not been constructed.
Store::Store(const std::string& path) : db_(path) {
  for (const char* sql : kSchema)
    db_.sql(sql).run().exec();
  // Runs second, so that users, which bots refers to, is already there and foreign keys are
  // already on for this connection. A new community table that refers to a core table can rely on
  // the same order.
  for (const char* sql : kCommunitySchema)
    db_.sql(sql).run().exec();
}

}  // namespace vel::devserver
