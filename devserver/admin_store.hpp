// The site administration's figures: counts, hourly activity, accounts and
// servers. Moments servers are never counted.
//
// Searches take the user's text as a bound parameter inside a LIKE pattern
// whose wildcards are escaped, so a query matches its characters literally.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

struct SiteCounts {
  std::int64_t users = 0;
  std::int64_t new_users = 0;  // made at or after the given time
  std::int64_t banned = 0;
  std::int64_t servers = 0;  // communities and groups
  std::int64_t channel_messages = 0;
  std::int64_t dm_messages = 0;
  std::int64_t storage_bytes = 0;
  std::int64_t database_bytes = 0;
  std::int64_t in_voice = 0;
};

struct AccountRow {
  std::int64_t id = 0;
  std::string handle;
  std::string name;  // the profile's display name, empty when there is none
  std::int64_t created_ms = 0;
  bool linked = false;  // made through the identity provider
  bool bot = false;
  std::int64_t servers = 0;
  std::int64_t storage_bytes = 0;
  std::optional<std::string> banned;
};

class AdminStore {
 public:
  explicit AdminStore(Database& db) : db_(db) {}

  SiteCounts site_counts(std::int64_t new_since_ms);
  // Channel and direct messages sent in [from_ms, to_ms), and accounts made in [signups_from,
  // signups_to).
  wire::AdminHour hour_counts(std::int64_t from_ms, std::int64_t to_ms, std::int64_t signups_from,
                              std::int64_t signups_to);
  // Accounts whose handle or display name contains `query`, by id, from the
  // first id above `after` (0 for the first page): a page starts after the
  // last account of the one before, so accounts made or removed meanwhile
  // shift nothing.
  std::vector<AccountRow> accounts(std::string_view query, std::int64_t after, std::uint32_t limit);
  // Servers and groups whose name contains `query`, by id.
  std::vector<wire::AdminServer> admin_servers(std::string_view query, std::uint32_t limit);

 private:
  Database& db_;
};

}  // namespace vel::devserver
