// Moderation, invites, emojis, webhooks, bots, the leaderboard and site
// administration, bound to their functions one line each (see bodies_api.hpp).
#pragma once

#include "core/bridge/bodies.hpp"

namespace vel::bridge {

}  // namespace vel::bridge
