// The executors of the bridge functions of one area: servers, channels, roles and members.
#include "core/bridge/dispatch_calls.hpp"

namespace vel::bridge::dispatch_detail {

void fill_community(EntryTables& tables) {
  fill_area<Area::Community>(tables);
}

}  // namespace vel::bridge::dispatch_detail
