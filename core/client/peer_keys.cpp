// Peer identities and channel keys: fetching, verifying and recording the
// published identities of other users, and fetching, making and sharing the
// per-epoch channel keys. Every operation runs under the client lock held by
// its caller and sends its requests on the client state's connection.
#include <utility>

#include "core/client/client_state.hpp"
#include "core/client/content_helpers.hpp"
#include "core/client/request.hpp"
#include "core/client/state_internal.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/dm.hpp"
#include "core/crypto/wrap.hpp"

namespace vel::client {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

Task<ClientResult<wire::PublicIdentity>> ClientState::fetch_identity(std::int64_t user) {
  // The own identity is always this device's, whatever the server publishes.
  if (user == user_id)
    co_return device.public_identity();
  // A recorded identity is only ever replaced by remember_peer_identity.
  if (auto it = known_identities.find(user); it != known_identities.end())
    co_return it->second;
  wire::ClientMsg request = cm::GetIdentity{user};
  auto reply = co_await client_request_as<sm::Identity>(connection.connection, std::move(request));
  if (!reply.ok())
    co_return std::move(reply).error();
  // Recorded under the user asked for, not the one the reply names.
  co_return remember_peer_identity(user, std::move(reply.value().identity));
}

ClientResult<wire::PublicIdentity> ClientState::remember_peer_identity(
    std::int64_t user, wire::PublicIdentity identity) {
  // Only verified identities are recorded: the same identity, byte for byte,
  // needs no second verification (every ChannelInfo lists every member's).
  // Any change to it is verified again before it replaces the record.
  if (auto known = known_identities.find(user);
      known != known_identities.end() && known->second == identity)
    return identity;
  if (auto verified = crypto::verify_identity(identity); !verified.ok())
    return ClientError::core(verified.error());
  auto [it, inserted] = known_identities.try_emplace(user, identity);
  if (!inserted && it->second != identity) {
    // The peer's device changed: sessions with the old one are of no use.
    crypto::remove_dm_sessions(device, it->second);
    it->second = identity;
  }
  return identity;
}

Task<ClientResult<bool>> ClientState::identity_is_current(const crypto::CryptoDevice& candidate) {
  wire::ClientMsg request = cm::GetIdentity{user_id};
  auto reply = co_await client_request_as<sm::Identity>(connection.connection, std::move(request));
  if (!reply.ok())
    co_return std::move(reply).error();
  co_return reply.value().identity == candidate.public_identity();
}

Task<ClientResult<ChannelInfo>> ClientState::fetch_channel_info(std::int64_t channel) {
  wire::ClientMsg request = cm::ChannelInfo{channel};
  auto reply =
      co_await client_request_as<sm::ChannelInfo>(connection.connection, std::move(request));
  if (!reply.ok())
    co_return std::move(reply).error();
  for (const wire::Member& member : reply.value().members) {
    if (member.user == user_id)
      continue;
    // Members recorded before a failure stay recorded.
    auto remembered = remember_peer_identity(member.user, member.identity);
    if (!remembered.ok())
      co_return std::move(remembered).error();
  }
  co_return std::move(reply).value();
}

Task<ClientResult<Done>> ClientState::rotate_channel_key(std::int64_t channel) {
  auto info = co_await fetch_channel_info(channel);
  if (!info.ok())
    co_return std::move(info).error();
  if (detail::lists_other_own_identity(*this, info.value()))
    co_return ClientError::core(crypto::CoreError::bad_key(detail::kNotCurrentDevice));

  const std::int32_t epoch = detail::next_epoch(info.value().epoch);
  std::vector<wire::WrappedKey> keys;
  std::optional<crypto::CoreError> wrap_failure;
  device.create_channel_key(channel, epoch);
  try {
    auto wrapped =
        crypto::wrap_key_for_members(device, user_id, channel, epoch, info.value().members);
    if (wrapped.ok()) {
      keys = std::move(wrapped).value();
    } else {
      wrap_failure = wrapped.error();
    }
  } catch (...) {
    // A failed random source ends the call; the new key must not stay behind.
    device.remove_channel_key(channel, epoch);
    throw;
  }
  if (wrap_failure) {
    device.remove_channel_key(channel, epoch);
    co_return ClientError::core(*wrap_failure);
  }
  // Messages are built before the co_await: g++ 12 mishandles temporaries
  // with destructors inside a co_await expression.
  wire::ClientMsg upload = cm::UploadChannelKeys{channel, std::move(keys)};
  auto uploaded = co_await client_request_ok(connection.connection, std::move(upload));
  if (!uploaded.ok()) {
    // Nobody else holds the key: roll it back.
    device.remove_channel_key(channel, epoch);
    co_return std::move(uploaded).error();
  }
  co_return Done{};
}

Task<ClientResult<Done>> ClientState::fetch_channel_keys(std::int64_t channel) {
  auto reply = co_await client_request_as<sm::ChannelKeys>(connection.connection,
                                                           cm::FetchChannelKeys{channel});
  if (!reply.ok())
    co_return std::move(reply).error();
  for (const auto& [wrapped, sent_identity] : reply.value().keys) {
    // Only keys of the channel asked for: a member must not be able to plant
    // a key for another channel through this one.
    if (wrapped.channel != channel)
      continue;
    if (device.has_channel_key(wrapped.channel, wrapped.epoch))
      continue;
    wire::PublicIdentity wrapper;
    if (wrapped.wrapper == user_id) {
      wrapper = device.public_identity();
    } else {
      auto remembered = remember_peer_identity(wrapped.wrapper, sent_identity);
      if (!remembered.ok())
        co_return std::move(remembered).error();
      wrapper = std::move(remembered).value();
    }
    // Keys unwrapped before a failure stay stored.
    auto unwrapped = crypto::unwrap_channel_key(device, user_id, wrapped, wrapper.ed25519);
    if (!unwrapped.ok())
      co_return ClientError::core(unwrapped.error());
  }
  co_return Done{};
}

Task<ClientEvent> ClientState::decrypt_channel_messages(wire::StoredMessage message) {
  const wire::ChannelCiphertext& msg = message.msg;
  const event::ChannelMessageUnreadable unreadable{message.id, msg.channel, msg.sender};

  // Posts the server made for a webhook are neither encrypted nor signed.
  if (auto post = webhook_post_of(msg))
    co_return event::ChannelMessage{message.id, msg.channel, msg.sender, webhook_envelope(*post),
                                    message.sent_at_ms};

  if (!device.has_channel_key(msg.channel, msg.epoch)) {
    // A failure shows up as a failed decryption below.
    auto fetched = co_await fetch_channel_keys(msg.channel);
    (void)fetched;
  }
  auto sender = co_await fetch_identity(msg.sender);
  if (!sender.ok())
    co_return unreadable;
  auto body = crypto::decrypt_channel_message(device, msg, sender.value().ed25519);
  if (!body.ok())
    co_return unreadable;
  // A member's text must never pass for a webhook post.
  co_return event::ChannelMessage{message.id, msg.channel, msg.sender,
                                  neutralise_hook_marker(std::move(body).value()),
                                  message.sent_at_ms};
}

Task<ClientEvent> ClientState::decrypt_channel_messages(const wire::StoredMessageView& message,
                                                        ServerMsgPtr frame) {
  const wire::ChannelCiphertextView& msg = message.msg;
  // A message without a nonce (a webhook's post, or one that cannot be
  // opened) takes the owning path, which tells them apart.
  if (msg.nonce.size == 0) {
    auto event = co_await decrypt_channel_messages(message.owned());
    co_return event;
  }
  const event::ChannelMessageUnreadable unreadable{message.id, msg.channel, msg.sender};
  if (!device.has_channel_key(msg.channel, msg.epoch)) {
    // A failure shows up as a failed decryption below.
    auto fetched = co_await fetch_channel_keys(msg.channel);
    (void)fetched;
  }
  auto sender = co_await fetch_identity(msg.sender);
  if (!sender.ok())
    co_return unreadable;
  auto body = crypto::decrypt_channel_message(device, msg, sender.value().ed25519);
  if (!body.ok())
    co_return unreadable;
  (void)frame;  // kept until here: `message` lives in it
  // A member's text must never pass for a webhook post.
  co_return event::ChannelMessage{message.id, msg.channel, msg.sender,
                                  neutralise_hook_marker(std::move(body).value()),
                                  message.sent_at_ms};
}

}  // namespace vel::client
