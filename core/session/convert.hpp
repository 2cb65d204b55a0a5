// Received values to UI values: the wire records the server sends, the
// records of the local message cache, the decrypted channel messages and the
// pushes, each turned into the value the UI receives. Lists keep the order of
// their source; none of these conversions fails.
//
// A UI value that mirrors a wire value (the bridge definition's mirror list,
// VEL_BRIDGE_MIRRORS) is converted by derivation: each UI field, in the
// definition's order, from the wire field of the same name in the wire
// schema (Schema<T>::fields), enums by index, lists and optionals element by
// element, nested records the same way. Only the conversions that compute
// something are written here by hand.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bridge/definition.hpp"
#include "core/client/client_event.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"
#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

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

// ------------------------------------------------ computed conversions

// kind becomes "playing", "listening" or "watching".
UiActivity to_ui_activity(const wire::Activity& activity);
UiActivity to_ui(const wire::Activity& activity);
// One [user id, activity] pair of an activities answer.
UiUserActivity to_ui(const std::pair<std::int64_t, wire::Activity>& user_activity);

// The level that an amount of experience points reaches: the first level
// costs 100 points and, after reaching level L, the next costs
// 5·L² + 50·L + 100. Zero or negative points are level 0.
std::uint32_t xp_level(std::int64_t xp);
// The points that reach `level` from none: the costs of the levels below it
// added up. Exact for every level that xp_level gives.
std::int64_t xp_to_reach_level(std::uint32_t level);

UiXpEntry to_ui(const wire::XpEntry& entry);  // level computed

// ------------------------------------------------------ derived mirrors

namespace convert_detail {

// The UI type that mirrors a wire type, by the definition's mirror list.
template <class W>
struct UiOf {};
#define VEL_CONVERT_MIRROR(ui_type, wire_type) \
  template <>                                  \
  struct UiOf<wire::wire_type> {               \
    using type = ui_type;                      \
  };
VEL_BRIDGE_MIRRORS(VEL_CONVERT_MIRROR)
#undef VEL_CONVERT_MIRROR

template <class W>
concept Mirrored = requires {
  typename UiOf<W>::type;
};

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// The wire name that a UI member stands for: the member's name without a
// trailing underscore (public_ stands for "public").
constexpr std::string_view wire_name(std::string_view member) {
  if (member.ends_with('_'))
    member.remove_suffix(1);
  return member;
}

// The position of the wire field named `name` in W's schema, or kNoField.
template <class W>
constexpr std::size_t wire_field(std::string_view name) {
  std::size_t found = kNoField;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((found = (found == kNoField && field.name == name) ? index : found, ++index), ...);
      },
      wire::Schema<W>::fields);
  return found;
}

// A UI enum and a wire enum with the same value names in the same order.
template <class U, class W>
constexpr bool same_values() {
  constexpr auto& wire_names = wire::EnumSchema<W>::variants;
  if (EnumValues<U>::count != wire_names.size())
    return false;
  for (std::size_t i = 0; i < wire_names.size(); ++i)
    if (EnumValues<U>::names[i] != wire_names[i])
      return false;
  return true;
}

template <class U, class W>
U convert(const W& value);

// U from W field by field: every field that the definition lists for U,
// from the wire field of its name.
template <class U, class W>
U mirror(const W& value) {
  U out{};
  constexpr auto& ui_fields = RecordFields<U>::fields;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto ui_field = std::get<I>(ui_fields);
          constexpr std::size_t from = wire_field<W>(wire_name(ui_field.name));
          static_assert(from != kNoField,
                        "a field of a mirrored UI value has no wire field of its name");
          constexpr auto wire_member = std::get<from>(wire::Schema<W>::fields).member;
          using Member = std::remove_cvref_t<decltype(out.*(ui_field.member))>;
          out.*(ui_field.member) = convert<Member>(value.*wire_member);
        }(),
        ...);
  }
  (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(ui_fields)>>>{});
  return out;
}

// One value of type W as a U: the same type copies; integers of one width
// convert (permission sets); enums go by index (their value names checked
// equal); lists and optionals element by element; a record through its
// computed conversion when there is one, else field by field.
template <class U, class W>
U convert(const W& value) {
  if constexpr (std::is_same_v<U, W>) {
    return value;
  } else if constexpr (std::is_integral_v<U> && std::is_integral_v<W>) {
    static_assert(sizeof(U) == sizeof(W) && !std::is_same_v<U, bool> && !std::is_same_v<W, bool>,
                  "a mirrored integer changes width");
    return static_cast<U>(value);
  } else if constexpr (std::is_enum_v<U> && std::is_enum_v<W>) {
    static_assert(same_values<U, W>(),
                  "a mirrored UI enum does not list the wire enum's values in its order");
    return static_cast<U>(static_cast<std::underlying_type_t<W>>(value));
  } else if constexpr (kIsVector<U> && kIsVector<W>) {
    U out;
    out.reserve(value.size());
    for (const auto& element : value)
      out.push_back(convert<typename U::value_type>(element));
    return out;
  } else if constexpr (kIsOptional<U> && kIsOptional<W>) {
    if (!value)
      return std::nullopt;
    return convert<typename U::value_type>(*value);
  } else if constexpr (requires {
                         { to_ui(value) } -> std::same_as<U>;
                       }) {
    return to_ui(value);  // computed (declared above)
  } else {
    return mirror<U>(value);
  }
}

}  // namespace convert_detail

// The UI value that mirrors a wire value.
template <convert_detail::Mirrored W>
typename convert_detail::UiOf<W>::type to_ui(const W& value) {
  return convert_detail::convert<typename convert_detail::UiOf<W>::type>(value);
}

inline UiStatus to_ui_status(wire::Status status) {
  return to_ui(status);
}
inline UiVoiceRoom to_ui_voice_room(const wire::VoiceRoom& room) {
  return to_ui(room);
}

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
