// A server's experience ranking with every member's level and the caller's
// progress inside the current level. The server counts the points and ranks
// the members; the levels are worked out here, on one fixed curve (level L
// spans 5·L² + 50·L + 100 points).
#pragma once

#include <cstdint>

#include "core/api/call.hpp"
#include "core/api/records.hpp"

namespace vel::api {

// Where an amount of points stands on the level curve.
struct LevelProgress {
  std::uint32_t level = 0;
  std::int64_t level_xp = 0;    // points earned inside the level
  std::int64_t level_cost = 0;  // points the level spans
  bool operator==(const LevelProgress&) const = default;
};

// Negative points count as none. Exact over the whole int64 range.
LevelProgress level_for_xp(std::int64_t xp);

// The ranking in the server's order with each entry's level, the caller's
// rank as the server gives it, the caller's points as received (negative
// ones too) and the caller's level progress: level_cost is the value
// level_xp rises to before the next level begins.
Task<vel::Result<UiLeaderboard>> leaderboard(AppPtr app, std::int64_t server);

}  // namespace vel::api
