#include "core/api/leaderboard.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

LevelProgress level_for_xp(std::int64_t xp) {
  const std::int64_t points = xp < 0 ? 0 : xp;
  const std::uint32_t level = session::xp_level(points);
  // The level never exceeds 1,768,802 (reached by the largest int64), so its
  // cost stays far inside 64 bits, and the points that reach it are at most
  // `points`.
  const auto l = static_cast<std::int64_t>(level);
  return LevelProgress{level, points - session::xp_to_reach_level(level), (5 * l + 50) * l + 100};
}

Task<vel::Result<UiLeaderboard>> leaderboard(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::Leaderboard{server};
  auto reply = co_await ask<sm::Leaderboard>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  const LevelProgress mine = level_for_xp(reply->my_xp);
  co_return UiLeaderboard{session::to_ui_list(reply->entries),
                          reply->my_rank,
                          reply->my_xp,
                          mine.level,
                          mine.level_xp,
                          mine.level_cost};
}

}  // namespace vel::api
