// ClientEvent: what one push (or one stored message) becomes after the work
// done with the client state locked (key fetches, identity checks,
// decryption), carried to the work done after the lock is released (the
// local cache, the UI record, the posted UI event). Made, handed on once,
// dropped; never stored or sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::client {

namespace event {

// A readable direct message. id and at_ms are absent for a pairwise (Olm)
// message and present for a thread message; peer is the other party.
struct Dm {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> at_ms;
  std::string text;
  std::int64_t from = 0;
  std::int64_t peer = 0;
  bool operator==(const Dm&) const = default;
};
// A thread message whose key this device does not hold.
struct DmUnreadable {
  std::int64_t from = 0;
  std::int64_t peer = 0;
  std::int64_t id = 0;
  std::int64_t at_ms = 0;
  bool operator==(const DmUnreadable&) const = default;
};
// A pairwise message that could not be opened.
struct DmUndecryptable {
  std::int64_t peer = 0;
  bool operator==(const DmUndecryptable&) const = default;
};
struct ChannelMessage {
  std::int64_t id = 0;
  std::int64_t channel = 0;
  std::int64_t from = 0;
  std::string text;
  std::int64_t sent_at_ms = 0;
  bool operator==(const ChannelMessage&) const = default;
};
// Could not be decrypted; carries no text and no send time.
struct ChannelMessageUnreadable {
  std::int64_t id = 0;
  std::int64_t channel = 0;
  std::int64_t from = 0;
  bool operator==(const ChannelMessageUnreadable&) const = default;
};
// A call signal, opened with its channel's or thread's key.
struct CallSignal {
  std::int64_t from = 0;
  std::int64_t channel = 0;
  std::string body;
  bool operator==(const CallSignal&) const = default;
};

// The pushes that need no work under the lock travel as they were received:
// the wire's own messages, with no copy of their own.
using ChannelGranted = wire::server_msg::ChannelGranted;
using Presence = wire::server_msg::PresenceChanged;
using ProfileChanged = wire::server_msg::ProfileChanged;
using ServerChanged = wire::server_msg::ServerChanged;
using FriendsChanged = wire::server_msg::FriendsChanged;
using MessageDeleted = wire::server_msg::MessageDeleted;
using PinsChanged = wire::server_msg::PinsChanged;
using Typing = wire::server_msg::Typing;  // channel is absent for a direct conversation
using VoiceRoom = wire::server_msg::VoiceRoom;
using Activity = wire::server_msg::ActivityChanged;
using Banned = wire::server_msg::AccountBanned;

}  // namespace event

// In this order.
using ClientEvent =
    std::variant<event::Dm, event::DmUnreadable, event::DmUndecryptable, event::ChannelMessage,
                 event::ChannelMessageUnreadable, event::ChannelGranted, event::Presence,
                 event::ProfileChanged, event::ServerChanged, event::FriendsChanged,
                 event::MessageDeleted, event::PinsChanged, event::Typing, event::CallSignal,
                 event::VoiceRoom, event::Activity, event::Banned>;
static_assert(std::variant_size_v<ClientEvent> == 17);

}  // namespace vel::client
