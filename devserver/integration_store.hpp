// What a server adds to its members: custom emojis and stickers, webhooks,
// bots, and XP with its ranking.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

struct WebhookRow {
  std::int64_t id = 0;
  std::int64_t server = 0;
  std::int64_t channel = 0;
  std::string name;
  std::optional<std::int64_t> created_by;
};

struct XpRow {
  std::int64_t xp = 0;
  std::int64_t last_award_ms = 0;
};

class IntegrationStore {
 public:
  explicit IntegrationStore(Database& db) : db_(db) {}

  std::vector<wire::EmojiInfo> emojis(std::int64_t server);
  std::optional<wire::EmojiInfo> emoji(std::int64_t server, std::int64_t id);
  bool emoji_name_taken(std::int64_t server, std::string_view name, bool sticker);
  std::int64_t emoji_count(std::int64_t server);
  std::int64_t add_emoji(std::int64_t server, std::string_view name, std::string_view media,
                         bool sticker, std::int64_t by, std::int64_t at_ms);
  void delete_emoji(std::int64_t id);
  std::int64_t add_webhook(std::int64_t server, std::int64_t channel, std::string_view name,
                           const Digest& token_hash, std::int64_t by, std::int64_t at_ms);
  std::optional<WebhookRow> webhook(std::int64_t id);
  // The webhook, when the token is its own.
  std::optional<WebhookRow> webhook_with_token(std::int64_t id, const Digest& token_hash);
  std::vector<wire::WebhookInfo> webhooks(std::int64_t server);
  void delete_webhook(std::int64_t id);
  // A bot is an account of one server; a removed bot's account stays, signed out for good.
  void add_bot(std::int64_t user, std::int64_t server, std::int64_t by, std::int64_t at_ms);
  std::optional<std::int64_t> bot_server(std::int64_t user);  // none for people and removed bots
  bool is_bot(std::int64_t user);                             // removed ones included
  bool is_removed_bot(std::int64_t user);
  void remove_bot(std::int64_t user);
  std::vector<std::int64_t> bots_of(std::int64_t server);
  std::optional<XpRow> xp(std::int64_t server, std::int64_t user);
  void add_xp(std::int64_t server, std::int64_t user, std::int64_t amount, std::int64_t at_ms);
  // Current members with XP, most first (ties by user id).
  std::vector<wire::XpEntry> xp_ranking(std::int64_t server, std::uint32_t limit);
  // The member's place in that ranking (from 1); none without XP.
  std::optional<std::uint32_t> xp_rank(std::int64_t server, std::int64_t user);

 private:
  Database& db_;
};

}  // namespace vel::devserver
