// The bodies of the client state tests' fixture, compiled once for every
// test that uses it.
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {

// Both parameters are taken by value because the task runs detached: it owns the receiver and a
// share of the log after the function that spawned it has returned.
Task<void> collect_pushes(EventReceiver events, std::shared_ptr<PushLog> log) {
  for (;;) {
    auto next = co_await events->next();
    if (!next)
      break;
    log->add(std::move(*next));
  }
  // The end is marked only after the last push is in the log. The destructor of Client waits for
  // this mark.
  log->end();
}

Client::~Client() {
  // A client that was moved from, or returned empty after a failure, has no state and so no
  // connection to wait for.
  if (!state)
    return;
  // The state owns the connection, so it has to go first. Waiting while it is still held would
  // wait for an end that nothing brings about.
  state.reset();
  EXPECT_TRUE(pushes->wait_ended()) << handle << "'s connection did not end";
}

Client StateTest::sign_up(const std::string& handle) {
  crypto::CryptoDevice device;
  ConnectionPair pair = connect();
  // The account must exist before one-time keys can be stored for it, so both requests go over the
  // same connection in this order.
  auto reg = run(client_request_as<sm::Registered>(pair.connection,
                                                   cm::Register{handle, device.public_identity()}));
  if (!reg.ok()) {
    // gtest's fatal assertions need a function returning void, so the failure is recorded and an
    // empty client returned, which the destructor accepts.
    ADD_FAILURE() << "register " << handle << ": " << reg.error().text();
    return {};
  }
  auto keys = run(
      client_request_ok(pair.connection, cm::UploadOneTimeKeys{device.generate_one_time_keys(5)}));
  EXPECT_TRUE(keys.ok());
  // The device is moved in only now, because its identity and one-time keys are what was just
  // registered.
  return make_client(std::move(device), handle, reg.value().user, reg.value().token,
                     std::move(pair));
}

Client StateTest::second_device(const Client& of) {
  ConnectionPair pair = connect();
  auto login = run(client_request_as<sm::LoggedIn>(pair.connection, cm::Login{of.token}));
  EXPECT_TRUE(login.ok());
  // The fresh device's identity is not sent to the server. A test that wants it to become the
  // current one has to send ResetIdentity itself.
  return make_client(crypto::CryptoDevice{}, of.handle, of.id, of.token, std::move(pair));
}

StateTest::Community StateTest::community(Client& owner, bool history_visible) {
  Community c;
  c.server = owner.request<sm::ServerCreated>(cm::CreateServer{"Guild"}).server;
  // The channel is created inside the server from the step before, so the two requests can't be
  // swapped.
  c.channel = owner
                  .request<sm::ChannelCreated>(
                      cm::CreateChannel{c.server, "general", history_visible,
                                        wire::ChannelKind::Text, true, false, false, false})
                  .channel;
  return c;
}

void StateTest::join(Client& who, const Community& c, Client& inviter) {
  // Each join uses a new invite, so several users can join without sharing a code.
  const auto code = inviter.request<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code;
  who.request<sm::Joined>(cm::JoinInvite{code});
}

std::vector<std::string> StateTest::kinds_sent(std::int64_t user) const {
  std::vector<std::string> out;
  for (const auto& f : server_.frames()) {
    // Frames are matched by user and not by connection, so two devices of one account appear in
    // one list, in the order the server recorded them.
    if (f.user == user)
      out.emplace_back(wire::variant_name(f.msg()));
  }
  return out;
}

ConnectionPair StateTest::connect() {
  auto pair = run(client_connect(server_.ws_url()));
  if (!pair.ok()) {
    ADD_FAILURE() << "connect: " << pair.error().text();
    return {};
  }
  return std::move(pair).value();
}

Client StateTest::make_client(crypto::CryptoDevice device, const std::string& handle,
                              std::int64_t id, const std::string& token, ConnectionPair pair) {
  Client c;
  c.id = id;
  c.handle = handle;
  c.token = token;
  // The events are taken out before the pair is moved into the state on the next line. The task
  // shares the log through its pointer, so the log stays the same one when the client is moved to
  // the caller.
  core_runtime().spawn(collect_pushes(take_events(pair), c.pushes));
  c.state = std::make_unique<ClientState>(std::move(device), handle, std::move(pair), id);
  return c;
}

wire::ChannelCiphertext seal(Client& from, std::int64_t channel, std::int32_t epoch,
                             const std::string& body) {
  auto ct = crypto::encrypt_channel_message(from.device(), from.id, channel, epoch, body);
  if (!ct.ok()) {
    // The caller gets a blank message after the failure is recorded, so a test goes on and may
    // report further mismatches that follow from this one.
    ADD_FAILURE() << "seal: " << ct.error().text();
    return {};
  }
  return std::move(ct).value();
}

void copy_key(const crypto::CryptoDevice& from, crypto::CryptoDevice& to, std::int64_t channel,
              std::int32_t epoch) {
  const crypto::ChannelKey* key = from.channel_key(channel, epoch);
  // This returns only from the helper, so the calling test continues without the key.
  ASSERT_NE(key, nullptr);
  // The clone gives the target device a key of its own, and the source keeps the one it has.
  to.set_channel_key(channel, epoch, key->clone());
}

}  // namespace vel::client::testing
