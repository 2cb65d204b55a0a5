// Received records to UI records: the wire records the server sends, the
// records of the local message cache and the decrypted channel messages,
// each turned into the record the UI receives. Lists keep the order of their
// source; none of these conversions fails.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/client/client_event.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"
#include "core/wire/records.hpp"

namespace vel::session {

// ------------------------------------------------------ channel messages

// A decrypted channel message gives a message with its text; one that could
// not be decrypted gives its id, channel and sender with no text and send
// time 0. Every other event gives none.
std::optional<UiMessage> to_ui_message(const client::ClientEvent& event);

// A page of channel history: every event that gives a message, in order,
// except the messages at or below the channel's floor.
std::vector<UiMessage> history_messages(const std::vector<client::ClientEvent>& events,
                                        std::int64_t floor);
// Pinned messages: every event that gives a message, in order; no floor.
std::vector<UiMessage> pin_messages(const std::vector<client::ClientEvent>& events);

// ------------------------------------------------------ the local cache

// A cached channel message of the given channel.
UiMessage to_ui(const wire::CachedMessage& message, std::int64_t channel);
// A cached direct message; its id is not passed on.
UiDm to_ui(const wire::DmEntry& entry);

// ------------------------------------------------------------------ enums

UiStatus to_ui_status(wire::Status status);
UiStatus to_ui(wire::Status status);
UiFriendState to_ui(wire::FriendState state);
UiPresence to_ui(wire::Presence presence);
UiChannelKind to_ui(wire::ChannelKind kind);

// ---------------------------------------------------------------- records

// kind becomes "playing", "listening" or "watching".
UiActivity to_ui_activity(const wire::Activity& activity);
UiActivity to_ui(const wire::Activity& activity);
// One [user id, activity] pair of an activities answer.
UiUserActivity to_ui(const std::pair<std::int64_t, wire::Activity>& user_activity);

UiVoiceRoom to_ui_voice_room(const wire::VoiceRoom& room);
UiVoiceRoom to_ui(const wire::VoiceRoom& room);
UiVoiceMember to_ui(const wire::VoiceMember& member);

// The level that an amount of experience points reaches: the first level
// costs 100 points and, after reaching level L, the next costs
// 5·L² + 50·L + 100. Zero or negative points are level 0.
std::uint32_t xp_level(std::int64_t xp);
// The points that reach `level` from none: the costs of the levels below it
// added up. Exact for every level that xp_level gives.
std::int64_t xp_to_reach_level(std::uint32_t level);

UiXpEntry to_ui(const wire::XpEntry& entry);        // level computed
UiAuditEntry to_ui(const wire::AuditEntry& entry);  // actor's id dropped
UiBan to_ui(const wire::BanInfo& ban);              // who banned dropped
UiWebhook to_ui(const wire::WebhookInfo& webhook);  // created_by dropped
UiFriend to_ui(const wire::FriendInfo& friend_info);
UiInvite to_ui(const wire::InviteInfo& invite);
UiProfile to_ui(const wire::Profile& profile);
UiMember to_ui(const wire::MemberInfo& member);
UiRole to_ui(const wire::RoleInfo& role);
UiChannel to_ui(const wire::ChannelSummary& channel);
UiServer to_ui(const wire::ServerSummary& server);
UiBlocked to_ui(const wire::BlockedUser& blocked);
UiMoments to_ui(const wire::MomentsInfo& moments);
UiDirectoryEntry to_ui(const wire::DirectoryEntry& entry);
UiEmoji to_ui(const wire::EmojiInfo& emoji);
UiIceServer to_ui(const wire::IceServer& server);
UiAdminUser to_ui(const wire::AdminUser& user);
UiAdminServer to_ui(const wire::AdminServer& server);
UiAdminNode to_ui(const wire::AdminNode& node);

// ------------------------------------------------------------------ lists

// Every element through `convert`, in the source's order.
template <class T, class Convert>
auto map_list(const std::vector<T>& items, Convert convert) {
  std::vector<decltype(convert(items.front()))> out;
  out.reserve(items.size());
  for (const T& item : items)
    out.push_back(convert(item));
  return out;
}

// Every element through its `to_ui`, in the source's order.
template <class T>
auto to_ui_list(const std::vector<T>& items) {
  return map_list(items, [](const T& item) { return to_ui(item); });
}

// ----------------------------------------------------- pass-through events

// The UI event of a push that needs no further work after the client lock:
// presence, profile, server, friends, deleted message, pins, typing, call
// signal, voice room, activity, ban and channel grant. Direct and channel
// messages are handled by the event pump itself and give none here.
std::optional<UiEvent> to_ui_event(const client::ClientEvent& event);

}  // namespace vel::session
