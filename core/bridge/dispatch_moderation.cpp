// The executors of the bridge functions of one area: moderation, invites, the directory, emojis,
// webhooks, bots, the leaderboard and site administration.
#include "core/bridge/dispatch_calls.hpp"

namespace vel::bridge::dispatch_detail {

void fill_moderation(EntryTables& tables) {
  fill_area<Area::Moderation>(tables);
}

}  // namespace vel::bridge::dispatch_detail
