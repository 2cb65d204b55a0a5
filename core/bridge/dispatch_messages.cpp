// The executors of the bridge functions of one area: messages and direct messages, the local cache,
// files, media, voice and calls.
#include "core/bridge/dispatch_calls.hpp"

namespace vel::bridge::dispatch_detail {

void fill_messages(EntryTables& tables) {
  fill_area<Area::Messages>(tables);
}

}  // namespace vel::bridge::dispatch_detail
