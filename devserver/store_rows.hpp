// The rows the development server's stores read and write, shared by the
// area stores and the request handlers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/wire/records.hpp"
#include "devserver/sqlite.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

struct UserRow {
  std::int64_t id = 0;
  std::string handle;
  wire::PublicIdentity identity;
  std::optional<std::string> banned;  // the ban's reason while the account is banned
};

struct AuthCodeRow {
  std::string subject;
  std::string redirect_uri;
  std::string challenge;
  std::int64_t expires_ms = 0;
};

struct ServerRow {
  std::int64_t id = 0;
  std::string name;
  std::int64_t owner = 0;
};

struct ChannelRow {
  std::int64_t id = 0;
  std::int64_t server = 0;
  std::string name;
  wire::ChannelKind kind = wire::ChannelKind::Text;
  bool everyone = false;
  bool history_visible = false;
  bool announcement = false;
  bool forum = false;
  bool voice = false;
  std::string topic;
  std::int32_t epoch = 0;  // 0 while the channel has no key
  bool rotation_pending = false;
};

struct ChannelMemberRow {
  std::int64_t user = 0;
  std::int32_t visible_from = 0;
};

struct MessageRow {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  wire::ChannelCiphertext msg;
  bool pinned = false;
};

struct InviteRow {
  std::string code;
  std::int64_t server = 0;
  std::int64_t created_by = 0;
  std::uint32_t uses = 0;
  std::uint32_t max_uses = 0;
  std::optional<std::int64_t> expires_at_ms;
  bool permanent = false;
};

// The bound of a page that starts at the newest row: greater than every id.
// Pages bind a real bound (never "no bound" as NULL), so that SQLite can seek
// the (owner, id) index to the page instead of walking every row above it.
inline constexpr std::int64_t kNoUpperId = std::numeric_limits<std::int64_t>::max();

struct ThreadRow {
  std::int64_t id = 0;
  std::int64_t a = 0;  // the lower user id
  std::int64_t b = 0;
  std::optional<std::int32_t> epoch;
};

struct OlmRow {
  std::int64_t id = 0;
  std::int64_t sender = 0;
  wire::OlmCiphertext ct;
};

}  // namespace vel::devserver
