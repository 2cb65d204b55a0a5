#include "core/session/convert.hpp"

#include <cstddef>
#include <limits>
#include <type_traits>

namespace vel::session {

namespace {

// UI enums carry wire enums over by index; both sides must list the same
// values in the same order.
template <class Ui, class Wire>
constexpr Ui by_index(Wire value) {
  return static_cast<Ui>(static_cast<std::underlying_type_t<Wire>>(value));
}

template <class Wire>
constexpr std::size_t wire_count = wire::EnumSchema<Wire>::variants.size();

static_assert(wire_count<wire::Status> == 4 &&
              static_cast<int>(UiStatus::Online) == static_cast<int>(wire::Status::Online) &&
              static_cast<int>(UiStatus::Idle) == static_cast<int>(wire::Status::Idle) &&
              static_cast<int>(UiStatus::DoNotDisturb) ==
                  static_cast<int>(wire::Status::DoNotDisturb) &&
              static_cast<int>(UiStatus::Offline) == static_cast<int>(wire::Status::Offline));
static_assert(
    wire_count<wire::FriendState> == 3 &&
    static_cast<int>(UiFriendState::Friends) == static_cast<int>(wire::FriendState::Friends) &&
    static_cast<int>(UiFriendState::Incoming) == static_cast<int>(wire::FriendState::Incoming) &&
    static_cast<int>(UiFriendState::Outgoing) == static_cast<int>(wire::FriendState::Outgoing));
static_assert(wire_count<wire::Presence> == 4 &&
              static_cast<int>(UiPresence::Online) == static_cast<int>(wire::Presence::Online) &&
              static_cast<int>(UiPresence::Idle) == static_cast<int>(wire::Presence::Idle) &&
              static_cast<int>(UiPresence::DoNotDisturb) ==
                  static_cast<int>(wire::Presence::DoNotDisturb) &&
              static_cast<int>(UiPresence::Invisible) ==
                  static_cast<int>(wire::Presence::Invisible));
static_assert(wire_count<wire::ChannelKind> == 2 &&
              static_cast<int>(UiChannelKind::Text) == static_cast<int>(wire::ChannelKind::Text) &&
              static_cast<int>(UiChannelKind::Divider) ==
                  static_cast<int>(wire::ChannelKind::Divider));

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Points needed to go from level 0 to `level`: the sum of
// 5·L² + 50·L + 100 over L = 0 .. level-1, which is
//   5·(n-1)·n·(2n-1)/6 + 25·n·(n-1) + 100·n.
// Exact in 64 unsigned bits for every level up to kLevelCeiling.
constexpr std::uint64_t xp_to_reach(std::uint64_t n) {
  if (n == 0)
    return 0;
  const std::uint64_t pairs = (n - 1) * n / 2;            // (n-1)·n is even
  const std::uint64_t squares = pairs * (2 * n - 1) / 3;  // sum of L² for L < n
  return 5 * squares + 50 * pairs + 100 * n;
}

// A level that no 64-bit signed amount reaches: the points it needs exceed
// INT64_MAX, while every intermediate above still fits in 64 unsigned bits.
constexpr std::uint64_t kLevelCeiling = std::uint64_t{1} << 21;
static_assert(xp_to_reach(kLevelCeiling) >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
static_assert(xp_to_reach(kLevelCeiling) > xp_to_reach(kLevelCeiling - 1));
static_assert(xp_to_reach(1) == 100 && xp_to_reach(2) == 255 && xp_to_reach(3) == 475);

}  // namespace

// ------------------------------------------------------ channel messages

std::optional<UiMessage> to_ui_message(const client::ClientEvent& event) {
  if (const auto* m = std::get_if<client::event::ChannelMessage>(&event))
    return UiMessage{m->id, m->channel, m->from, m->text, m->sent_at_ms};
  if (const auto* m = std::get_if<client::event::ChannelMessageUnreadable>(&event))
    return UiMessage{m->id, m->channel, m->from, std::nullopt, 0};
  return std::nullopt;
}

std::vector<UiMessage> history_messages(const std::vector<client::ClientEvent>& events,
                                        std::int64_t floor) {
  std::vector<UiMessage> out;
  out.reserve(events.size());
  for (const auto& event : events) {
    auto message = to_ui_message(event);
    if (message && message->id > floor)
      out.push_back(std::move(*message));
  }
  return out;
}

std::vector<UiMessage> pin_messages(const std::vector<client::ClientEvent>& events) {
  std::vector<UiMessage> out;
  out.reserve(events.size());
  for (const auto& event : events) {
    auto message = to_ui_message(event);
    if (message)
      out.push_back(std::move(*message));
  }
  return out;
}

// ------------------------------------------------------ the local cache

UiMessage to_ui(const wire::CachedMessage& message, std::int64_t channel) {
  return UiMessage{message.id, channel, message.from, message.text, message.sent_at_ms};
}

UiDm to_ui(const wire::DmEntry& entry) {
  return UiDm{entry.mine, entry.text, entry.at_ms};
}

// ------------------------------------------------------------------ enums

UiStatus to_ui_status(wire::Status status) {
  return by_index<UiStatus>(status);
}
UiStatus to_ui(wire::Status status) {
  return to_ui_status(status);
}
UiFriendState to_ui(wire::FriendState state) {
  return by_index<UiFriendState>(state);
}
UiPresence to_ui(wire::Presence presence) {
  return by_index<UiPresence>(presence);
}
UiChannelKind to_ui(wire::ChannelKind kind) {
  return by_index<UiChannelKind>(kind);
}

// ---------------------------------------------------------------- records

UiActivity to_ui_activity(const wire::Activity& activity) {
  const char* kind = "";
  switch (activity.kind) {
    case wire::ActivityKind::Playing:
      kind = "playing";
      break;
    case wire::ActivityKind::Listening:
      kind = "listening";
      break;
    case wire::ActivityKind::Watching:
      kind = "watching";
      break;
  }
  return UiActivity{kind, activity.name, activity.detail, activity.app, activity.since_ms};
}
UiActivity to_ui(const wire::Activity& activity) {
  return to_ui_activity(activity);
}

UiUserActivity to_ui(const std::pair<std::int64_t, wire::Activity>& user_activity) {
  return UiUserActivity{user_activity.first, to_ui_activity(user_activity.second)};
}

UiVoiceMember to_ui(const wire::VoiceMember& member) {
  return UiVoiceMember{member.user, member.muted, member.video};
}
UiVoiceRoom to_ui_voice_room(const wire::VoiceRoom& room) {
  return UiVoiceRoom{room.channel, to_ui_list(room.members)};
}
UiVoiceRoom to_ui(const wire::VoiceRoom& room) {
  return to_ui_voice_room(room);
}

std::uint32_t xp_level(std::int64_t xp) {
  if (xp <= 0)
    return 0;
  const auto points = static_cast<std::uint64_t>(xp);
  // The largest level whose cost is covered: xp_to_reach rises strictly, is
  // at most `points` at lo and above it at hi.
  std::uint64_t lo = 0;
  std::uint64_t hi = kLevelCeiling;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (xp_to_reach(mid) <= points)
      lo = mid;
    else
      hi = mid;
  }
  return static_cast<std::uint32_t>(lo);
}

std::int64_t xp_to_reach_level(std::uint32_t level) {
  return static_cast<std::int64_t>(xp_to_reach(level));
}

UiXpEntry to_ui(const wire::XpEntry& entry) {
  return UiXpEntry{entry.user, entry.handle, entry.xp, xp_level(entry.xp)};
}

UiAuditEntry to_ui(const wire::AuditEntry& entry) {
  return UiAuditEntry{entry.id,     entry.actor_handle, entry.action,
                      entry.target, entry.detail,       entry.at_ms};
}

UiBan to_ui(const wire::BanInfo& ban) {
  return UiBan{ban.user, ban.handle, ban.reason, ban.at_ms};
}

UiWebhook to_ui(const wire::WebhookInfo& webhook) {
  return UiWebhook{webhook.id, webhook.channel, webhook.name};
}

UiFriend to_ui(const wire::FriendInfo& friend_info) {
  return UiFriend{friend_info.user, friend_info.handle, to_ui(friend_info.state),
                  to_ui(friend_info.status)};
}

UiInvite to_ui(const wire::InviteInfo& invite) {
  return UiInvite{invite.code,          invite.uses,       invite.max_uses,
                  invite.expires_at_ms, invite.created_by, invite.permanent};
}

UiProfile to_ui(const wire::Profile& profile) {
  return UiProfile{profile.username,        profile.avatar,          profile.bio,
                   profile.status,          to_ui(profile.presence), profile.status_emoji,
                   profile.status_until_ms, profile.banner,          profile.accent,
                   profile.activity_kind,   profile.activity};
}

UiMember to_ui(const wire::MemberInfo& member) {
  return UiMember{member.user,  member.handle,          to_ui(member.profile),
                  member.roles, to_ui(member.status),   member.is_owner,
                  member.bot,   member.timeout_until_ms};
}

UiRole to_ui(const wire::RoleInfo& role) {
  return UiRole{role.id, role.name, role.color, role.permissions, role.position, role.is_default};
}

UiChannel to_ui(const wire::ChannelSummary& channel) {
  return UiChannel{channel.id,
                   channel.name,
                   to_ui(channel.kind),
                   channel.everyone,
                   channel.history_visible,
                   channel.topic,
                   channel.announcement,
                   channel.forum,
                   channel.slowmode,
                   channel.can_send,
                   channel.can_manage,
                   channel.voice};
}

UiServer to_ui(const wire::ServerSummary& server) {
  return UiServer{server.id,
                  server.name,
                  server.owner,
                  server.icon,
                  server.my_permissions,
                  to_ui_list(server.roles),
                  to_ui_list(server.channels),
                  server.public_,
                  server.description,
                  server.my_timeout_until_ms,
                  server.group};
}

UiBlocked to_ui(const wire::BlockedUser& blocked) {
  return UiBlocked{blocked.user, blocked.handle};
}

UiMoments to_ui(const wire::MomentsInfo& moments) {
  return UiMoments{moments.user, moments.handle, moments.channel, moments.last_at_ms,
                   moments.count};
}

UiDirectoryEntry to_ui(const wire::DirectoryEntry& entry) {
  return UiDirectoryEntry{entry.id,          entry.name,    entry.icon,
                          entry.description, entry.members, entry.joined};
}

UiEmoji to_ui(const wire::EmojiInfo& emoji) {
  return UiEmoji{emoji.id, emoji.name, emoji.media, emoji.sticker};
}

UiIceServer to_ui(const wire::IceServer& server) {
  return UiIceServer{server.urls, server.username, server.credential};
}

UiAdminUser to_ui(const wire::AdminUser& user) {
  return UiAdminUser{user.id,      user.handle,        user.name,  user.created_ms,
                     user.online,  user.ov_linked,     user.admin, user.bot,
                     user.servers, user.storage_bytes, user.banned};
}

UiAdminServer to_ui(const wire::AdminServer& server) {
  return UiAdminServer{server.id,       server.name,    server.owner,     server.members,
                       server.channels, server.public_, server.created_ms};
}

UiAdminNode to_ui(const wire::AdminNode& node) {
  return UiAdminNode{node.id,       node.version,        node.connections, node.online_users,
                     node.draining, node.last_seen_secs, node.up_secs};
}

// ----------------------------------------------------- pass-through events

std::optional<UiEvent> to_ui_event(const client::ClientEvent& event) {
  namespace ev = client::event;
  return std::visit(
      Overloaded{
          [](const ev::ChannelGranted& e) -> std::optional<UiEvent> {
            return ui::ChannelGranted{e.channel};
          },
          [](const ev::Presence& e) -> std::optional<UiEvent> {
            return ui::Presence{e.user, to_ui_status(e.status)};
          },
          [](const ev::ProfileChanged& e) -> std::optional<UiEvent> {
            return ui::ProfileChanged{e.user};
          },
          [](const ev::ServerChanged& e) -> std::optional<UiEvent> {
            return ui::ServerChanged{e.server};
          },
          [](const ev::FriendsChanged&) -> std::optional<UiEvent> { return ui::FriendsChanged{}; },
          [](const ev::MessageDeleted& e) -> std::optional<UiEvent> {
            return ui::MessageDeleted{e.channel, e.id};
          },
          [](const ev::PinsChanged& e) -> std::optional<UiEvent> {
            return ui::PinsChanged{e.channel};
          },
          [](const ev::Typing& e) -> std::optional<UiEvent> {
            return ui::Typing{e.user, e.channel};
          },
          [](const ev::CallSignal& e) -> std::optional<UiEvent> {
            return ui::CallSignal{e.from, e.channel, e.body};
          },
          [](const ev::VoiceRoom& e) -> std::optional<UiEvent> {
            return ui::VoiceRoom{to_ui_voice_room(e.room)};
          },
          [](const ev::Activity& e) -> std::optional<UiEvent> {
            std::optional<UiActivity> activity;
            if (e.activity)
              activity = to_ui_activity(*e.activity);
            return ui::Activity{e.user, std::move(activity)};
          },
          [](const ev::Banned& e) -> std::optional<UiEvent> { return ui::Banned{e.reason}; },
          // Direct and channel messages: the event pump caches and posts them.
          [](const ev::Dm&) -> std::optional<UiEvent> { return std::nullopt; },
          [](const ev::DmUnreadable&) -> std::optional<UiEvent> { return std::nullopt; },
          [](const ev::DmUndecryptable&) -> std::optional<UiEvent> { return std::nullopt; },
          [](const ev::ChannelMessage&) -> std::optional<UiEvent> { return std::nullopt; },
          [](const ev::ChannelMessageUnreadable&) -> std::optional<UiEvent> {
            return std::nullopt;
          },
      },
      event);
}

}  // namespace vel::session
