// The community calls' tests: servers made through the calls themselves, and
// what the device holds of their channels' keys.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/channels.hpp"
#include "core/api/members.hpp"
#include "core/api/servers.hpp"
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

using session::UiChannel;
using session::UiRole;

// The epochs of the channel's keys that the device holds.
inline Task<std::vector<std::int32_t>> key_epochs(std::shared_ptr<MessengerApp::ClientLock> client,
                                                  std::int64_t channel) {
  auto guard = co_await client->lock();
  std::vector<std::int32_t> epochs;
  for (const auto& [key, value] : guard->device.channel_keys()) {
    if (key.first == channel)
      epochs.push_back(key.second);
  }
  co_return epochs;
}

class CommunityApi : public ApiTest {
 protected:
  // A new server of `owner`, made by the call, joined by `members`.
  std::int64_t guild(const App& owner, const std::vector<App>& members) {
    const std::int64_t server = ok(run(create_server(owner, "Guild")));
    const auto code = request<sm::Invite>(owner, cm::CreateInvite{server, false, 0, 0}).code;
    for (const App& member : members)
      request<sm::Joined>(member, cm::JoinInvite{code});
    return server;
  }

  // The server as `app` sees it in its server list.
  static UiServer listed(const App& app, std::int64_t server) {
    for (UiServer& s : ok(run(servers(app)))) {
      if (s.id == server)
        return s;
    }
    throw std::runtime_error("server " + std::to_string(server) + " not listed");
  }

  static std::vector<std::int64_t> channel_ids(const UiServer& server) {
    std::vector<std::int64_t> ids;
    for (const UiChannel& c : server.channels)
      ids.push_back(c.id);
    return ids;
  }

  static std::vector<std::int32_t> epochs(const App& app, std::int64_t channel) {
    return run(key_epochs(app->client(), channel));
  }
};

}  // namespace vel::api::test
