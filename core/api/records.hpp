// The UI records that the messaging, social, media, community and
// administration calls return, beside the session's (ui_event.hpp,
// ui_records.hpp). Plain values; the bridge encodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiAdminNode;
using session::UiStatus;
using session::UiXpEntry;

// Who may contact the user; in the order of the wire's Audience.
enum class UiAudience : std::uint8_t { Everyone, ServerMembers, Friends, Nobody };

// One hourly bucket of site statistics.
struct UiAdminHour {
  std::int64_t at_ms = 0;
  std::int64_t channel_messages = 0;
  std::int64_t dms = 0;
  std::int64_t signups = 0;
  bool operator==(const UiAdminHour&) const = default;
};

// Site statistics for the admin panel.
struct UiAdminOverview {
  std::int64_t users = 0;
  std::int64_t online = 0;
  std::int64_t new_users_week = 0;
  std::int64_t banned = 0;
  std::int64_t servers = 0;
  std::int64_t channel_messages = 0;
  std::int64_t dm_messages = 0;
  std::int64_t storage_bytes = 0;
  std::int64_t database_bytes = 0;
  std::int64_t voice_now = 0;
  std::vector<UiAdminNode> nodes;
  std::vector<UiAdminHour> hours;
  bool operator==(const UiAdminOverview&) const = default;
};

// One role override of a channel's permissions.
struct UiChannelOverride {
  std::int64_t role = 0;
  std::int64_t allow = 0;
  std::int64_t deny = 0;
  bool operator==(const UiChannelOverride&) const = default;
};

// A channel's settings for its editor.
struct UiChannelSettings {
  std::string name;
  bool history_visible = false;
  std::vector<std::int64_t> members;
  bool operator==(const UiChannelSettings&) const = default;
};

// A server's leaderboard with this user's rank and level.
struct UiLeaderboard {
  std::vector<UiXpEntry> entries;
  std::optional<std::uint32_t> my_rank;
  std::int64_t my_xp = 0;
  std::uint32_t level = 0;
  std::int64_t level_xp = 0;
  std::int64_t level_cost = 0;  // the points the current level spans
  bool operator==(const UiLeaderboard&) const = default;
};

// The preview of a web address.
struct UiLinkPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site;
  std::optional<std::vector<std::uint8_t>> image;
  bool operator==(const UiLinkPreview&) const = default;
};

// A bot just created, with the secret text it signs in with.
struct UiNewBot {
  std::int64_t user = 0;
  std::string handle;
  std::string token;
  bool operator==(const UiNewBot&) const = default;
};

// A webhook just created.
struct UiNewWebhook {
  std::int64_t id = 0;
  std::string token;
  bool operator==(const UiNewWebhook&) const = default;
};

// Who may contact this user.
struct UiPrivacy {
  UiAudience dms = UiAudience::Everyone;
  UiAudience friend_requests = UiAudience::Everyone;
  bool operator==(const UiPrivacy&) const = default;
};

// A user's profile on one server; absent values are not overridden.
struct UiProfileOverride {
  std::optional<std::string> username;
  std::optional<std::string> avatar;
  std::optional<std::string> bio;
  std::optional<std::string> status;
  bool operator==(const UiProfileOverride&) const = default;
};

// A file just uploaded: its reference and its key as text.
struct UiUpload {
  std::string reference;
  std::string key;
  bool operator==(const UiUpload&) const = default;
};

// One user's status.
struct UiUserStatus {
  std::int64_t user = 0;
  UiStatus status = UiStatus::Online;
  bool operator==(const UiUserStatus&) const = default;
};

}  // namespace vel::api
