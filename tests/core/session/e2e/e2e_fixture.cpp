// The bodies of the session tests' fixture, compiled once for every test
// that uses it.
#include "tests/core/session/e2e/e2e_fixture.hpp"

#include <utility>

namespace vel::session::e2e {

// Gives the session tests a sink that records events and coroutines that send messages by hand. A
// posted event is either stored or counted as refused under one mutex, and both outcomes wake the
// waiting functions, which share one condition variable. The sending coroutines take the client
// lock first and stop at the first failed step, returning its error. The fixture methods block on
// the core runtime, so a session is registered before a sink is attached to it or a community is
// built with it.
bool CollectingSink::post(const UiEvent& event) {
  const std::lock_guard lock(mutex_);
  if (refuse_) {
    ++refused_;
    changed_.notify_all();
    return false;
  }
  events_.push_back(event);
  changed_.notify_all();
  return true;
}

// Applies to later posts only: stored events and the count of refusals stay. No waiter is woken,
// because neither wait condition reads this flag.
void CollectingSink::refuse(bool on) {
  const std::lock_guard lock(mutex_);
  refuse_ = on;
}

// The copy is made under the lock, so a caller can walk it while other threads keep posting.
std::vector<UiEvent> CollectingSink::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

// The condition is tested before the first sleep, so events that came earlier count too. It runs
// with mutex_ held and must not call back into the sink, as std::mutex is not recursive. On
// timeout the result is that of a last test.
bool CollectingSink::wait(const std::function<bool(const std::vector<UiEvent>&)>& done,
                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

// The count runs from the sink's construction and is never reset, so earlier refusals count
// towards it.
bool CollectingSink::wait_refused(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return refused_ >= count; });
}

// Rotates the channel's key (wrapping the new one for every member).
Task<ClientResult<client::Done>> rotate_key(std::shared_ptr<ClientLock> client,
                                            std::int64_t channel) {
  // The guard lives until the coroutine ends, so the client stays locked while the request is
  // awaited.
  auto guard = co_await client->lock();
  auto rotated = co_await guard->rotate_channel_key(channel);
  co_return rotated;
}

// Seals `text` with the newest key this device holds for the channel and sends it.
Task<ClientResult<client::Done>> send_channel(std::shared_ptr<ClientLock> client,
                                              std::int64_t channel, std::string text) {
  auto guard = co_await client->lock();
  std::optional<std::int32_t> epoch;
  // Keys are looked up by (channel, epoch) and the last match wins, which is the newest epoch as
  // long as iteration goes in ascending order.
  for (const auto& [key, value] : guard->device.channel_keys()) {
    if (key.first == channel)
      epoch = key.second;
  }
  if (!epoch)
    co_return client::ClientError::connection("test: no channel key");
  auto sealed =
      crypto::encrypt_channel_message(guard->device, guard->user_id, channel, *epoch, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendChannel{std::move(sealed).value(), false};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// A direct message in the thread with `peer`, sealed under the thread's key.
Task<ClientResult<sm::DmSent>> send_thread_dm(std::shared_ptr<ClientLock> client, std::int64_t peer,
                                              std::string text) {
  auto guard = co_await client->lock();
  auto key = co_await guard->ensure_dm_thread_key(peer);
  if (!key)
    co_return std::move(key).error();
  const auto [thread, epoch] = key.value();
  // The negated thread id takes the channel's place in the seal: thread 5 is sealed as channel -5,
  // while the request below carries 5.
  auto sealed =
      crypto::encrypt_channel_message(guard->device, guard->user_id, -thread, epoch, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendDmV2{thread, std::move(sealed).value(), false};
  auto sent = co_await client::client_request_as<sm::DmSent>(guard->connection.connection,
                                                             std::move(request));
  co_return sent;
}

// A pairwise (Olm) direct message to `peer`, on a session made from a
// claimed one-time key.
Task<ClientResult<client::Done>> send_olm_dm(std::shared_ptr<ClientLock> client, std::int64_t peer,
                                             std::string text) {
  auto guard = co_await client->lock();
  wire::ClientMsg claim = cm::ClaimKeys{peer};
  auto bundle = co_await client::client_request_as<sm::KeyBundle>(guard->connection.connection,
                                                                  std::move(claim));
  if (!bundle)
    co_return std::move(bundle).error();
  // The claimed identity has to be accepted before anything is sealed to it; an error here means
  // no message is sent.
  auto identity = guard->remember_peer_identity(peer, bundle->identity);
  if (!identity)
    co_return std::move(identity).error();
  auto sealed = crypto::encrypt_dm(guard->device, identity.value(), bundle->one_time_key, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendDm{peer, std::move(sealed).value(), false};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// ---------------------------------------------------------------------------

App SessionE2e::register_user(const std::string& handle) {
  auto app = run(MessengerApp::register_account(ws(), handle));
  if (!app.ok()) {
    // ASSERT macros need a void function, so the failure is recorded here and callers must check
    // for null before using the session.
    ADD_FAILURE() << "register " << handle << ": " << app.error().text();
    return nullptr;
  }
  return std::move(app).value();
}

std::shared_ptr<CollectingSink> SessionE2e::listen(const App& app) {
  auto sink = std::make_shared<CollectingSink>();
  // Waits for the task to finish, so a test attaches its sink before it triggers the events it
  // expects.
  run(app->events(sink));
  return sink;
}

SessionE2e::Community SessionE2e::make_community(const App& owner,
                                                 const std::vector<App>& members) {
  Community c;
  // Each step needs the id or code from the reply before it; request throws on an error, which
  // ends the setup there.
  c.server = request<sm::ServerCreated>(owner, cm::CreateServer{"Guild"}).server;
  c.channel = request<sm::ChannelCreated>(
                  owner, cm::CreateChannel{c.server, "general", true, wire::ChannelKind::Text, true,
                                           false, false, false})
                  .channel;
  const auto code = request<sm::Invite>(owner, cm::CreateInvite{c.server, false, 0, 0}).code;
  for (const App& member : members)
    request<sm::Joined>(member, cm::JoinInvite{code});
  return c;
}

}  // namespace vel::session::e2e
