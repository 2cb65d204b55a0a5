// Everything the development server keeps, in one SQLite database, read and
// written by one store per area: accounts and keys, servers (members and
// roles), channels (and their keys), messages and direct messages, social,
// media and voice rooms, community moderation, integrations (emojis,
// webhooks, bots, XP) and the site administration's figures. The stores only
// read and write; the rules (who may do what) live in the request handlers.
//
// Ciphertexts, wrapped keys and backups are stored exactly as the clients sent
// them. Session tokens and sign-in codes are stored as SHA-256 digests only.
#pragma once

#include <string>

#include "devserver/account_store.hpp"
#include "devserver/admin_store.hpp"
#include "devserver/channel_store.hpp"
#include "devserver/community_store.hpp"
#include "devserver/integration_store.hpp"
#include "devserver/media_store.hpp"
#include "devserver/message_store.hpp"
#include "devserver/server_store.hpp"
#include "devserver/social_store.hpp"
#include "devserver/sqlite.hpp"
#include "devserver/store_rows.hpp"

namespace vel::devserver {

// The database and the area stores that share it. One request is one
// transaction on db(), whichever areas it touches.
class Store {
 public:
  // ":memory:" or the path of a database file; makes the schema when missing.
  explicit Store(const std::string& path);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Database& db() { return db_; }

  AccountStore& accounts() { return accounts_; }
  ServerStore& servers() { return servers_; }
  ChannelStore& channels() { return channels_; }
  MessageStore& messages() { return messages_; }
  SocialStore& social() { return social_; }
  MediaStore& media() { return media_; }
  CommunityStore& community() { return community_; }
  IntegrationStore& integrations() { return integrations_; }
  AdminStore& admin() { return admin_; }

 private:
  Database db_;
  AccountStore accounts_{db_};
  ServerStore servers_{db_};
  ChannelStore channels_{db_};
  MessageStore messages_{db_};
  SocialStore social_{db_};
  MediaStore media_{db_};
  CommunityStore community_{db_};
  IntegrationStore integrations_{db_};
  AdminStore admin_{db_};
};

}  // namespace vel::devserver
