// The executors of the bridge functions of one area: friends, blocks, privacy, profiles, presence,
// activity, moments and groups.
#include "core/bridge/dispatch_calls.hpp"

namespace vel::bridge::dispatch_detail {

void fill_social(EntryTables& tables) {
  fill_area<Area::Social>(tables);
}

}  // namespace vel::bridge::dispatch_detail
