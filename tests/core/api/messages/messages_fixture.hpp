// The message calls' tests: what the local cache holds of a conversation.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/api/channel_messages.hpp"
#include "core/api/direct_messages.hpp"
#include "core/session/local_store.hpp"
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

using session::UiDm;
using session::UiEvent;

class MessagesTest : public ApiTest {
 protected:
  // The ids of the direct messages cached for the peer, in cache order.
  static std::vector<std::int64_t> cached_dm_ids(const App& app, std::int64_t peer) {
    return app->local_store()->with([peer](session::LocalStore& s) {
      std::vector<std::int64_t> ids;
      const auto it = s.dms.find(peer);
      if (it != s.dms.end()) {
        for (const auto& entry : it->second)
          ids.push_back(entry.id.value_or(0));
      }
      return ids;
    });
  }
  static std::int64_t dm_floor(const App& app, std::int64_t peer) {
    return app->local_store()->with([peer](session::LocalStore& s) {
      const auto it = s.dm_floor.find(peer);
      return it == s.dm_floor.end() ? 0 : it->second;
    });
  }
};

}  // namespace vel::api::test
