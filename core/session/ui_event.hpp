// UiEvent and the UI records it carries: what the event stream posts to the
// UI, as plain values. The bridge encodes them; nothing here knows the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vel::session {

// In the order of the wire's Status.
enum class UiStatus : std::uint8_t { Online, Idle, DoNotDisturb, Offline };

struct UiMessage {
  std::int64_t id = 0;
  std::int64_t channel = 0;
  std::int64_t from = 0;
  std::optional<std::string> text;  // absent when not decrypted
  std::int64_t sent_at_ms = 0;
  bool operator==(const UiMessage&) const = default;
};

struct UiActivity {
  std::string kind;  // "playing", "listening" or "watching"
  std::string name;
  std::string detail;
  std::string app;
  std::int64_t since_ms = 0;
  bool operator==(const UiActivity&) const = default;
};

struct UiVoiceMember {
  std::int64_t user = 0;
  bool muted = false;
  bool video = false;
  bool operator==(const UiVoiceMember&) const = default;
};

struct UiVoiceRoom {
  std::int64_t channel = 0;
  std::vector<UiVoiceMember> members;
  bool operator==(const UiVoiceRoom&) const = default;
};

namespace ui {

struct Dm {
  std::int64_t peer = 0;
  bool mine = false;
  std::string text;
  std::int64_t at_ms = 0;
  bool operator==(const Dm&) const = default;
};
struct ChannelMessage {
  UiMessage message;
  bool operator==(const ChannelMessage&) const = default;
};
struct ChannelGranted {
  std::int64_t channel = 0;
  bool operator==(const ChannelGranted&) const = default;
};
struct Presence {
  std::int64_t user = 0;
  UiStatus status = UiStatus::Online;
  bool operator==(const Presence&) const = default;
};
struct ProfileChanged {
  std::int64_t user = 0;
  bool operator==(const ProfileChanged&) const = default;
};
struct ServerChanged {
  std::int64_t server = 0;
  bool operator==(const ServerChanged&) const = default;
};
struct FriendsChanged {
  bool operator==(const FriendsChanged&) const = default;
};
struct MessageDeleted {
  std::int64_t channel = 0;
  std::int64_t id = 0;
  bool operator==(const MessageDeleted&) const = default;
};
struct PinsChanged {
  std::int64_t channel = 0;
  bool operator==(const PinsChanged&) const = default;
};
struct Typing {
  std::int64_t user = 0;
  std::optional<std::int64_t> channel;  // absent for a direct conversation
  bool operator==(const Typing&) const = default;
};
struct CallSignal {
  std::int64_t from = 0;
  std::int64_t channel = 0;
  std::string body;
  bool operator==(const CallSignal&) const = default;
};
struct VoiceRoom {
  UiVoiceRoom room;
  bool operator==(const VoiceRoom&) const = default;
};
struct Activity {
  std::int64_t user = 0;
  std::optional<UiActivity> activity;
  bool operator==(const Activity&) const = default;
};
struct Banned {
  std::string reason;
  bool operator==(const Banned&) const = default;
};
struct Disconnected {
  bool operator==(const Disconnected&) const = default;
};

}  // namespace ui

// In this order: the index is the event's tag on the bridge (0 to 14).
using UiEvent = std::variant<ui::Dm, ui::ChannelMessage, ui::ChannelGranted, ui::Presence,
                             ui::ProfileChanged, ui::ServerChanged, ui::FriendsChanged,
                             ui::MessageDeleted, ui::PinsChanged, ui::Typing, ui::CallSignal,
                             ui::VoiceRoom, ui::Activity, ui::Banned, ui::Disconnected>;
static_assert(std::variant_size_v<UiEvent> == 15);

}  // namespace vel::session
