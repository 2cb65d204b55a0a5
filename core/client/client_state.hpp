// The client state of one session: the device, the connection the client
// operations use, the peer identities learned so far and the re-sync times.
// It lives behind the session's asynchronous client lock; every operation
// below runs while its caller holds that lock, across all of its requests.
//
// NOTE: the declarations below are the interface the rest of the core codes
// against.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/client/client_error.hpp"
#include "core/client/client_event.hpp"
#include "core/client/connection.hpp"
#include "core/client/runtime.hpp"
#include "core/crypto/device.hpp"
#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::client {

// The channel a direct-message thread's messages and keys live under: the
// thread id negated. Negation wraps for the one id without a positive
// counterpart instead of overflowing.
inline std::int64_t thread_channel(std::int64_t thread) {
  return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(thread));
}

// What opening a direct-message thread tells.
struct ThreadView {
  wire::PublicIdentity peer_identity;  // verified
  std::optional<std::int32_t> epoch;
  std::int64_t thread = 0;
  bool peer_has_key = false;
};

// The fields of a ChannelInfo reply.
using ChannelInfo = wire::server_msg::ChannelInfo;

struct ClientState {
  ClientState(crypto::CryptoDevice device, std::string handle, ConnectionPair connection,
              std::int64_t user_id)
      : device(std::move(device)),
        handle(std::move(handle)),
        connection(std::move(connection)),
        user_id(user_id) {}

  crypto::CryptoDevice device;
  std::string handle;
  ConnectionPair connection;
  std::map<std::int64_t, wire::PublicIdentity> known_identities;
  std::map<std::int64_t, SteadyTime> resync_times;
  std::int64_t user_id = 0;

  // Acknowledging a pairwise direct message lets the server delete it, so a
  // session whose host keeps it on disk (it was restored, or saved once)
  // acknowledges only what a save it has confirmed holds:
  //   hold_dm_acks     the session is kept on disk by its host
  //   unsaved_dm_acks  server ids of messages opened and kept, not yet
  //                    acknowledged, oldest first
  //   saving_dm_acks   those of them that the last save's blob holds
  // A session nobody saves acknowledges each message as it opens.
  bool hold_dm_acks = false;
  std::vector<std::int64_t> unsaved_dm_acks;
  std::vector<std::int64_t> saving_dm_acks;

  // ------------------------------------------ peer identities and channel keys

  Task<ClientResult<wire::PublicIdentity>> fetch_identity(std::int64_t user);
  // Verifies and records; drops the Olm sessions of a replaced, different identity.
  ClientResult<wire::PublicIdentity> remember_peer_identity(std::int64_t user,
                                                            wire::PublicIdentity identity);
  // Whether the server publishes `device`'s identity as the own user's.
  Task<ClientResult<bool>> identity_is_current(const crypto::CryptoDevice& device);
  Task<ClientResult<ChannelInfo>> fetch_channel_info(std::int64_t channel);
  Task<ClientResult<Done>> rotate_channel_key(std::int64_t channel);
  Task<ClientResult<Done>> fetch_channel_keys(std::int64_t channel);
  // ChannelMessage or ChannelMessageUnreadable; never fails.
  Task<ClientEvent> decrypt_channel_messages(wire::StoredMessage message);
  // The same for a message read as views of the frame `frame` keeps.
  Task<ClientEvent> decrypt_channel_messages(const wire::StoredMessageView& message,
                                             ServerMsgPtr frame);

  // ------------------------------------------------- direct-message threads

  Task<ClientResult<ThreadView>> open_dm_thread(std::int64_t user);
  // (thread id, epoch) under which to encrypt.
  Task<ClientResult<std::pair<std::int64_t, std::int32_t>>> ensure_dm_thread_key(std::int64_t user);
  // Dm or DmUnreadable; never fails.
  Task<ClientEvent> decrypt_stored_dm(wire::StoredDm message);
  // The same for a message read as views of the frame `frame` keeps.
  Task<ClientEvent> decrypt_stored_dm(const wire::StoredDmView& message, ServerMsgPtr frame);
  // The body of both (an owning StoredDm or its view).
  template <class StoredDm>
  Task<ClientEvent> open_stored_dm(const StoredDm& message);
  Task<ClientResult<std::vector<wire::DmThreadSummary>>> fetch_dm_threads();

  // ------------------------------------------------------- pushed events

  // The first stage of one push: its key and decryption work, reducing it to
  // at most one ClientEvent. Pushes of other kinds give none.
  Task<std::optional<ClientEvent>> handle_push(ServerMsgPtr push);
};

}  // namespace vel::client
