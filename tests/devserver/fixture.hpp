// Shared pieces of the development server's tests: a server per test, users
// signed up over the wire, a server with one keyed channel, and records with
// recognisable contents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devserver/server.hpp"
#include "tests/devserver/test_client.hpp"

namespace vel::devserver::testing {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

inline wire::PublicIdentity identity(const std::string& tag) {
  return {"ed-" + tag, "curve-" + tag, "wrap-" + tag, "sig-" + tag};
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A channel key "wrapped" for a recipient; the server only stores and forwards it.
inline wire::WrappedKey wrapped(std::int64_t channel, std::int32_t epoch, std::int64_t recipient,
                                std::int64_t wrapper) {
  const std::string tag =
      std::to_string(channel) + "/" + std::to_string(epoch) + "/" + std::to_string(recipient);
  return {channel,
          epoch,
          recipient,
          wrapper,
          bytes_of("eph " + tag),
          bytes_of("nonce " + tag),
          bytes_of("key " + tag),
          "sig " + tag};
}

inline wire::ChannelCiphertext sealed(std::int64_t channel, std::int32_t epoch, std::int64_t sender,
                                      const std::string& text) {
  return {channel, epoch, sender, bytes_of("n"), bytes_of(text), "sig"};
}

struct User {
  std::int64_t id = 0;
  std::string handle;
  std::string token;
  std::unique_ptr<WsClient> ws;
};

// A server (community) with one text channel whose first key epoch is set up.
struct Community {
  std::int64_t server = 0;
  std::int64_t channel = 0;
};

class DevserverTest : public ::testing::Test {
 protected:
  explicit DevserverTest(ServerOptions options = {}) : server_(std::move(options)) {}

  std::unique_ptr<WsClient> connect() { return WsClient::connect(server_.port()); }

  User sign_up(const std::string& handle) {
    User u;
    u.handle = handle;
    u.ws = connect();
    const auto reg = u.ws->request_as<sm::Registered>(cm::Register{handle, identity(handle)});
    u.id = reg.user;
    u.token = reg.token;
    return u;
  }

  // A new connection signed in with the user's token.
  std::unique_ptr<WsClient> log_in(const User& u) {
    auto ws = connect();
    ws->request_as<sm::LoggedIn>(cm::Login{u.token});
    return ws;
  }

  Community make_community(User& owner, bool history_visible = true) {
    Community c;
    c.server = owner.ws->request_as<sm::ServerCreated>(cm::CreateServer{"Guild"}).server;
    c.channel = owner.ws
                    ->request_as<sm::ChannelCreated>(
                        cm::CreateChannel{c.server, "general", history_visible,
                                          wire::ChannelKind::Text, true, false, false, false})
                    .channel;
    // The creator makes and shares the first key, as the client does.
    owner.ws->request_as<sm::Ok>(
        cm::UploadChannelKeys{c.channel, {wrapped(c.channel, 1, owner.id, owner.id)}});
    return c;
  }

  void join(User& who, const Community& c, User& inviter) {
    const auto code =
        inviter.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code;
    who.ws->request_as<sm::Joined>(cm::JoinInvite{code});
  }

  TestServer server_;
};

}  // namespace vel::devserver::testing
