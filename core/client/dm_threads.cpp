// Direct-message threads: a conversation encrypted like a channel under a
// thread key held in the channel-key table under the negated thread id.
// Whoever sends first makes the key and shares it with both users; the other
// side picks its copy up when it opens the thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/client/client_state.hpp"
#include "core/client/content_helpers.hpp"
#include "core/client/dm_events.hpp"
#include "core/client/request.hpp"
#include "core/client/state_internal.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/wrap.hpp"

namespace vel::client {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

Task<ClientResult<ThreadView>> ClientState::open_dm_thread(std::int64_t user) {
  wire::ClientMsg request = cm::DmOpen{user};
  auto reply = co_await client_request_as<sm::DmThread>(connection.connection, std::move(request));
  if (!reply.ok())
    co_return std::move(reply).error();
  sm::DmThread& thread = reply.value();
  // Recorded under the user asked for; the reply's peer field is not trusted.
  auto peer = remember_peer_identity(user, thread.peer_identity);
  if (!peer.ok())
    co_return std::move(peer).error();

  const std::int64_t channel = detail::thread_channel(thread.thread);
  const wire::PublicIdentity own = device.public_identity();
  for (const wire::WrappedKey& wrapped : thread.keys) {
    if (wrapped.channel != channel || device.has_channel_key(wrapped.channel, wrapped.epoch))
      continue;
    const wire::PublicIdentity& wrapper = wrapped.wrapper == user_id ? own : peer.value();
    // One key that does not open must not keep the others out.
    auto unwrapped = crypto::unwrap_channel_key(device, user_id, wrapped, wrapper.ed25519);
    (void)unwrapped;
  }
  co_return ThreadView{std::move(peer).value(), thread.epoch, thread.thread, thread.peer_has_key};
}

Task<ClientResult<std::pair<std::int64_t, std::int32_t>>> ClientState::ensure_dm_thread_key(
    std::int64_t user) {
  for (int attempt = 0; attempt < DM_KEYS_ATTEMPTS; ++attempt) {
    auto opened = co_await open_dm_thread(user);
    if (!opened.ok())
      co_return std::move(opened).error();
    const ThreadView& view = opened.value();
    const std::int64_t channel = detail::thread_channel(view.thread);

    std::int32_t epoch = 1;
    if (view.epoch) {
      if (view.peer_has_key && device.has_channel_key(channel, *view.epoch))
        co_return std::pair{view.thread, *view.epoch};
      // The peer or this device lacks the current key: start the next epoch.
      epoch = detail::next_epoch(*view.epoch);
    }

    device.create_channel_key(channel, epoch);
    std::vector<wire::WrappedKey> keys;
    try {
      auto own = crypto::wrap_channel_key(device, user_id, channel, epoch, user_id,
                                          device.public_identity());
      if (own.ok()) {
        auto theirs =
            crypto::wrap_channel_key(device, user_id, channel, epoch, user, view.peer_identity);
        if (theirs.ok()) {
          keys.push_back(std::move(own).value());
          keys.push_back(std::move(theirs).value());
        }
      }
    } catch (...) {
      device.remove_channel_key(channel, epoch);
      throw;
    }
    if (!keys.empty()) {
      // Built before the co_await (g++ 12 and temporaries in co_await).
      wire::ClientMsg upload = cm::DmUploadKeys{view.thread, std::move(keys)};
      auto uploaded = co_await client_request_ok(connection.connection, std::move(upload));
      if (uploaded.ok())
        co_return std::pair{view.thread, epoch};
    }
    // No key of a failed attempt stays behind; the next one opens afresh.
    device.remove_channel_key(channel, epoch);
  }
  co_return ClientError::server(std::string(kDmKeysSetupFailed));
}

Task<ClientEvent> ClientState::decrypt_stored_dm(wire::StoredDm message) {
  auto event = co_await open_stored_dm(message);
  co_return event;
}

Task<ClientEvent> ClientState::decrypt_stored_dm(const wire::StoredDmView& message,
                                                 ServerMsgPtr frame) {
  auto event = co_await open_stored_dm(message);
  (void)frame;  // kept until here: `message` lives in it
  co_return event;
}

template <class StoredDm>
Task<ClientEvent> ClientState::open_stored_dm(const StoredDm& message) {
  const std::int64_t peer = message.a == user_id ? message.b : message.a;
  const auto& msg = message.msg;
  const std::int64_t sender = msg.sender;
  const std::int64_t channel = detail::thread_channel(message.thread);
  const event::DmUnreadable unreadable{sender, peer, message.id, message.sent_at_ms};

  // A thread message is sealed for its own thread: one sealed for another
  // channel or conversation (whose signature would still verify) must not be
  // shown as part of this one.
  if (msg.channel != channel)
    co_return unreadable;

  if (!device.has_channel_key(channel, msg.epoch)) {
    auto opened = co_await open_dm_thread(peer);
    (void)opened;
  }

  std::optional<std::string> body;
  auto identity = co_await fetch_identity(sender);
  if (identity.ok()) {
    auto decrypted = crypto::decrypt_channel_message(device, msg, identity.value().ed25519);
    if (decrypted.ok())
      body = std::move(decrypted).value();
  }
  // The recorded identity may be stale: ask once more, bypassing the record.
  // Never for the own user, whose identity is always this device's.
  if (!body && sender != user_id) {
    wire::ClientMsg request = cm::GetIdentity{sender};
    auto fresh =
        co_await client_request_as<sm::Identity>(connection.connection, std::move(request));
    if (fresh.ok()) {
      auto remembered = remember_peer_identity(sender, std::move(fresh.value().identity));
      if (remembered.ok()) {
        auto decrypted = crypto::decrypt_channel_message(device, msg, remembered.value().ed25519);
        if (decrypted.ok())
          body = std::move(decrypted).value();
      }
    }
  }
  if (!body)
    co_return unreadable;
  co_return event::Dm{message.id, message.sent_at_ms, neutralise_hook_marker(std::move(*body)),
                      sender, peer};
}

Task<ClientResult<std::vector<wire::DmThreadSummary>>> ClientState::fetch_dm_threads() {
  wire::ClientMsg request = cm::DmThreads{};
  auto reply = co_await client_request_as<sm::DmThreads>(connection.connection, std::move(request));
  if (!reply.ok())
    co_return std::move(reply).error();
  co_return std::move(reply).value().threads;
}

}  // namespace vel::client
