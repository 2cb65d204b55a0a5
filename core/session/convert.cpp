#include "core/session/convert.hpp"

#include <cstddef>
#include <limits>
#include <type_traits>

namespace vel::session {

namespace {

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

// ------------------------------------------------ computed conversions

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

// ------------------------------------------------------ derived mirrors

// Every mirror of the definition's list is instantiated here, so a mirror
// whose fields do not match fails the build even before anything uses it.
#define VEL_CONVERT_INSTANTIATE(ui_type, wire_type) \
  template ui_type to_ui<wire::wire_type>(const wire::wire_type&);
VEL_BRIDGE_MIRRORS(VEL_CONVERT_INSTANTIATE)
#undef VEL_CONVERT_INSTANTIATE

// ----------------------------------------------------- pass-through events

std::optional<UiEvent> to_ui_event(const client::ClientEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<UiEvent> {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (convert_detail::Mirrored<E>)
          return UiEvent{to_ui(e)};
        else if constexpr (std::is_same_v<E, client::event::CallSignal>)
          return ui::CallSignal{e.from, e.channel, e.body};
        else
          return std::nullopt;  // direct and channel messages: the event pump caches and posts them
      },
      event);
}

}  // namespace vel::session
