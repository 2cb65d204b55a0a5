// The executors of the bridge functions of one area: every function of no other area: the core
// object's making, saving and keys, sign-in, push, detection and the pool.
#include "core/bridge/dispatch_calls.hpp"

namespace vel::bridge::dispatch_detail {

void fill_rest(EntryTables& tables) {
  fill_area<Area::Rest>(tables);
}

}  // namespace vel::bridge::dispatch_detail
