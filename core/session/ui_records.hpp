// The UI records that the core's calls answer with (besides those the event
// stream carries, in ui_event.hpp): plain values, fields in the order the
// bridge writes them. Most mirror one wire record field for field; a few
// drop a field of it or add one that the core computes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session/ui_event.hpp"

namespace vel::session {

// ------------------------------------------------------------------ enums
// Each lists the values of its wire counterpart in the same order, so a
// value converts by its index.

// Where a friend-list entry stands.
enum class UiFriendState : std::uint8_t { Friends, Incoming, Outgoing };
// The presence a user chooses for themself.
enum class UiPresence : std::uint8_t { Online, Idle, DoNotDisturb, Invisible };
// A text channel, or a heading that groups the channels under it.
enum class UiChannelKind : std::uint8_t { Text, Divider };

// ------------------------------------------------------ the local cache

// One cached direct message (the cache entry without its id).
struct UiDm {
  bool mine = false;
  std::string text;
  std::int64_t at_ms = 0;
  bool operator==(const UiDm&) const = default;
};

// One cached direct conversation with its newest message; empty text and
// time 0 when it holds none.
struct UiDmThread {
  std::int64_t peer = 0;
  std::string last_text;
  std::int64_t last_at_ms = 0;
  bool operator==(const UiDmThread&) const = default;
};

// One permission that the role editor offers.
struct UiPermission {
  std::int64_t bit = 0;
  std::string label;
  std::string description;
  bool operator==(const UiPermission&) const = default;
};

// ---------------------------------------------------------------- sign-in

// What sign-in a server offers.
struct UiAuthConfig {
  bool provider_sign_in = false;  // set up for sign-in through the identity provider
  bool dev_register = false;      // accepts accounts registered by name alone
  bool operator==(const UiAuthConfig&) const = default;
};

// The start of a sign-in through the identity provider.
struct UiSignInRequest {
  std::string url;
  std::string state;
  std::string verifier;
  bool operator==(const UiSignInRequest&) const = default;
};

// ------------------------------------------------------------- activities

struct UiUserActivity {
  std::int64_t user = 0;
  UiActivity activity;
  bool operator==(const UiUserActivity&) const = default;
};

// --------------------------------------------------------- servers, social

// One leaderboard row; level is computed from xp.
struct UiXpEntry {
  std::int64_t user = 0;
  std::string handle;
  std::int64_t xp = 0;
  std::uint32_t level = 0;
  bool operator==(const UiXpEntry&) const = default;
};

// One audit-log entry, without the actor's user id.
struct UiAuditEntry {
  std::int64_t id = 0;
  std::string actor_handle;
  std::string action;
  std::string target;
  std::string detail;
  std::int64_t at_ms = 0;
  bool operator==(const UiAuditEntry&) const = default;
};

// One ban, without who made it.
struct UiBan {
  std::int64_t user = 0;
  std::string handle;
  std::string reason;
  std::int64_t at_ms = 0;
  bool operator==(const UiBan&) const = default;
};

// One webhook, without who made it.
struct UiWebhook {
  std::int64_t id = 0;
  std::int64_t channel = 0;
  std::string name;
  bool operator==(const UiWebhook&) const = default;
};

struct UiFriend {
  std::int64_t user = 0;
  std::string handle;
  UiFriendState state = UiFriendState::Friends;
  UiStatus status = UiStatus::Online;
  bool operator==(const UiFriend&) const = default;
};

// max_uses 0 means no limit.
struct UiInvite {
  std::string code;
  std::uint32_t uses = 0;
  std::uint32_t max_uses = 0;
  std::optional<std::int64_t> expires_at_ms;
  std::int64_t created_by = 0;
  bool permanent = false;
  bool operator==(const UiInvite&) const = default;
};

// accent is 0xRRGGBB, 0 for none.
struct UiProfile {
  std::string username;
  std::optional<std::string> avatar;
  std::string bio;
  std::string status;
  UiPresence presence = UiPresence::Online;
  std::string status_emoji;
  std::optional<std::int64_t> status_until_ms;
  std::optional<std::string> banner;
  std::uint32_t accent = 0;
  std::string activity_kind;
  std::string activity;
  bool operator==(const UiProfile&) const = default;
};

struct UiMember {
  std::int64_t user = 0;
  std::string handle;
  UiProfile profile;
  std::vector<std::int64_t> roles;
  UiStatus status = UiStatus::Online;
  bool is_owner = false;
  bool bot = false;
  std::optional<std::int64_t> timeout_until_ms;
  bool operator==(const UiMember&) const = default;
};

// color is 0xRRGGBB, permissions a bit set.
struct UiRole {
  std::int64_t id = 0;
  std::string name;
  std::uint32_t color = 0;
  std::uint64_t permissions = 0;
  std::int32_t position = 0;
  bool is_default = false;
  bool operator==(const UiRole&) const = default;
};

struct UiChannel {
  std::int64_t id = 0;
  std::string name;
  UiChannelKind kind = UiChannelKind::Text;
  bool everyone = false;
  bool history_visible = false;
  std::string topic;
  bool announcement = false;
  bool forum = false;
  std::uint32_t slowmode = 0;  // seconds between posts, 0 when off
  bool can_send = true;
  bool can_manage = false;
  bool voice = false;
  bool operator==(const UiChannel&) const = default;
};

struct UiServer {
  std::int64_t id = 0;
  std::string name;
  std::int64_t owner = 0;
  std::string icon;
  std::uint64_t my_permissions = 0;
  std::vector<UiRole> roles;
  std::vector<UiChannel> channels;
  bool public_ = false;  // listed in the public directory
  std::string description;
  std::optional<std::int64_t> my_timeout_until_ms;
  bool group = false;  // a group chat rather than a community server
  bool operator==(const UiServer&) const = default;
};

struct UiBlocked {
  std::int64_t user = 0;
  std::string handle;
  bool operator==(const UiBlocked&) const = default;
};

struct UiMoments {
  std::int64_t user = 0;
  std::string handle;
  std::int64_t channel = 0;
  std::int64_t last_at_ms = 0;
  std::uint32_t count = 0;
  bool operator==(const UiMoments&) const = default;
};

struct UiDirectoryEntry {
  std::int64_t id = 0;
  std::string name;
  std::string icon;
  std::string description;
  std::uint32_t members = 0;
  bool joined = false;
  bool operator==(const UiDirectoryEntry&) const = default;
};

struct UiEmoji {
  std::int64_t id = 0;
  std::string name;
  std::string media;
  bool sticker = false;
  bool operator==(const UiEmoji&) const = default;
};

// User name and credential are empty when none.
struct UiIceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  bool operator==(const UiIceServer&) const = default;
};

// ------------------------------------------------------ site administration

// banned holds the ban's reason while the account is banned.
struct UiAdminUser {
  std::int64_t id = 0;
  std::string handle;
  std::string name;
  std::int64_t created_ms = 0;
  bool online = false;
  bool ov_linked = false;
  bool admin = false;
  bool bot = false;
  std::int64_t servers = 0;
  std::int64_t storage_bytes = 0;
  std::optional<std::string> banned;
  bool operator==(const UiAdminUser&) const = default;
};

// owner is the owner's handle.
struct UiAdminServer {
  std::int64_t id = 0;
  std::string name;
  std::string owner;
  std::int64_t members = 0;
  std::int64_t channels = 0;
  bool public_ = false;
  std::int64_t created_ms = 0;
  bool operator==(const UiAdminServer&) const = default;
};

struct UiAdminNode {
  std::string id;
  std::string version;
  std::int64_t connections = 0;
  std::int64_t online_users = 0;
  bool draining = false;
  std::int64_t last_seen_secs = 0;
  std::int64_t up_secs = 0;
  bool operator==(const UiAdminNode&) const = default;
};

}  // namespace vel::session
