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
struct ChannelGranted {
  std::int64_t channel = 0;
  bool operator==(const ChannelGranted&) const = default;
};
struct Presence {
  std::int64_t user = 0;
  wire::Status status = wire::Status::Online;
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
// channel is absent for a direct conversation.
struct Typing {
  std::int64_t user = 0;
  std::optional<std::int64_t> channel;
  bool operator==(const Typing&) const = default;
};
struct CallSignal {
  std::int64_t from = 0;
  std::int64_t channel = 0;
  std::string body;
  bool operator==(const CallSignal&) const = default;
};
struct VoiceRoom {
  wire::VoiceRoom room;
  bool operator==(const VoiceRoom&) const = default;
};
struct Activity {
  std::int64_t user = 0;
  std::optional<wire::Activity> activity;
  bool operator==(const Activity&) const = default;
};
struct Banned {
  std::string reason;
  bool operator==(const Banned&) const = default;
};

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
