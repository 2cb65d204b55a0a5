// Community moderation: bans, time-outs, the audit log, invites, and the
// public directory.
//
// Searches take the user's text as a bound parameter inside a LIKE pattern
// whose wildcards are escaped, so a query matches its characters literally.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

class CommunityStore {
 public:
  explicit CommunityStore(Database& db) : db_(db) {}

  // Invites.
  std::optional<InviteRow> invite(std::string_view code);
  std::optional<InviteRow> permanent_invite(std::int64_t server);
  void add_invite(const InviteRow& row);
  void delete_invite(std::string_view code);
  void count_invite_use(std::string_view code);
  bool is_banned_from(std::int64_t server, std::int64_t user);
  void add_server_ban(std::int64_t server, std::int64_t user, std::string_view reason,
                      std::int64_t by, std::int64_t at_ms);
  bool remove_server_ban(std::int64_t server, std::int64_t user);
  // Newest first.
  std::vector<wire::BanInfo> server_bans(std::int64_t server);
  std::optional<std::int64_t> timeout_until(std::int64_t server, std::int64_t user);
  void set_timeout(std::int64_t server, std::int64_t user, std::optional<std::int64_t> until_ms);
  void add_audit(std::int64_t server, std::int64_t actor, std::string_view action,
                 std::string_view target, std::string_view detail, std::int64_t at_ms);
  // Newest first, ids below `before` when given.
  std::vector<wire::AuditEntry> audit_page(std::int64_t server, std::optional<std::int64_t> before,
                                           std::uint32_t limit);
  // Codes that still work at `now_ms`: not expired and not used up.
  std::vector<wire::InviteInfo> live_invites(std::int64_t server, std::int64_t now_ms);
  // Listed communities whose name or description contains `query` (ASCII
  // letters in either case), most members first.
  std::vector<wire::DirectoryEntry> directory(std::string_view query, std::int64_t viewer,
                                              std::uint32_t limit);

 private:
  Database& db_;
};

}  // namespace vel::devserver
