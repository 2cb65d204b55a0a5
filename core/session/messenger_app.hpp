// MessengerApp: the core object of one signed-in session.
//
//   token        the session token, presented again with Login
//   handle       the signed-in user's handle
//   client       the client state (device, connection, peer identities)
//                behind the asynchronous, first-come-first-served client lock
//   connection   the connection slot that calls take their connection from,
//                behind a plain lock
//   local store  the local message cache, behind a plain lock
//   event sink   where the event pumps post UI events, behind a plain lock
//   user id      the signed-in user
//
// The shared parts are reference-counted: event pumps and calls in progress
// hold them too, and each lives as long as its last holder. The plain locks
// are held only for one copy, replacement or store operation, never across a
// wait, and never two at once.
//
// A session is made by restore, register_account or sign_in_ov, each on a
// connection of its own that is signed in before the object exists. None of
// them starts an event pump: the UI calls events() afterwards. The core never
// reconnects by itself.
//
// The asynchronous calls return tasks for the core runtime. A session object
// is always owned by a shared_ptr; a task keeps the object alive until it
// ends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/client/client_error.hpp"
#include "core/client/client_event.hpp"
#include "core/client/client_state.hpp"
#include "core/client/connection.hpp"
#include "core/client/runtime.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/local_store.hpp"
#include "core/session/session_blob.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"
#include "core/wire/client_msg.hpp"
#include "core/wire/result.hpp"

namespace vel::session {

using client::ClientResult;
using client::Done;
using client::Task;

// The local store behind its plain lock.
class LockedStore {
 public:
  LockedStore() = default;
  explicit LockedStore(LocalStore store) : store_(std::move(store)) {}

  // Runs `work` on the store with the lock held and returns its result. The
  // work must not wait, and must not hand out references into the store.
  template <class Work>
  auto with(Work&& work) {
    const std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(store_);
  }

 private:
  std::mutex mutex_;
  LocalStore store_;
};

// The connection slot: one Connection handle behind a plain lock.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(client::Connection connection) : connection_(std::move(connection)) {}

  // A copy of the handle in the slot.
  [[nodiscard]] client::Connection get() const;
  // Puts a new handle in the slot and hands back the one it held, so that
  // the caller releases it outside the lock.
  client::Connection replace(client::Connection connection);

 private:
  mutable std::mutex mutex_;
  client::Connection connection_;
};

// Which connection of a session has a running event pump, shared by the
// session and its pumps. It keeps a second pump from starting on a
// connection whose receiver a running pump already holds (that pump posts to
// whatever sink the slot holds, so a new sink needs no new pump).
class PumpRegistry {
 public:
  using ConnectionId = std::weak_ptr<client::Connection::Shared>;

  // Marks a pump as running on `connection`; false when one already runs
  // there.
  bool start(const ConnectionId& connection);
  // Runs `keep` under the registry's lock and, unless it returns true,
  // unmarks the pump of `connection`; returns whether the pump was unmarked.
  // A start() on the same connection therefore comes either before `keep`
  // (and starts nothing) or after the pump has ended.
  template <class Fn>
  bool finish(const ConnectionId& connection, Fn&& keep) {
    const std::lock_guard lock(mutex_);
    if (std::forward<Fn>(keep)())
      return false;
    if (running_ && same(*running_, connection))
      running_.reset();
    return true;
  }
  // Whether two ids name the same connection (also after it is gone).
  static bool same(const ConnectionId& a, const ConnectionId& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }

 private:
  std::mutex mutex_;
  std::optional<ConnectionId> running_;
};

// The number of one-time keys published by a new or reset device.
inline constexpr std::size_t kOneTimeKeyCount = 50;

class MessengerApp : public std::enable_shared_from_this<MessengerApp> {
  struct Private {};

 public:
  using ClientLock = client::AsyncLocked<client::ClientState>;
  using Ptr = std::shared_ptr<MessengerApp>;

  // A session around a signed-in client state (its connection, device,
  // handle and user id), the session token, the handle and the local store.
  // Cannot fail.
  // `cache_lost` is set by restore when the saved message cache did not open
  // or decode whole; the session then starts with what could be read of it
  // (the records before the damage), or an empty one.
  static Ptr create(client::ClientState state, std::string token, std::string handle,
                    LocalStore store, bool cache_lost = false);

  MessengerApp(Private, client::ClientState state, std::string token, std::string handle,
               LocalStore store, bool cache_lost);
  MessengerApp(const MessengerApp&) = delete;
  MessengerApp& operator=(const MessengerApp&) = delete;

  // ------------------------------------------------------------- parts

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] std::int64_t user_id() const { return user_id_; }
  [[nodiscard]] const std::string& handle() const { return handle_; }
  [[nodiscard]] const std::shared_ptr<ClientLock>& client() const { return client_; }
  [[nodiscard]] const std::shared_ptr<LockedStore>& local_store() const { return store_; }
  [[nodiscard]] const std::shared_ptr<EventSinkSlot>& event_sink() const { return event_sink_; }
  // True for a restored session whose saved message cache was damaged (it
  // did not open or decode) and was replaced by an empty one. The caller may
  // then try an earlier session file before it accepts the loss.
  [[nodiscard]] bool cache_lost() const { return cache_lost_; }

  // A copy of the connection in the slot. Waits only for the slot's lock; a
  // reconnect that replaces the slot later does not affect the copy.
  [[nodiscard]] client::Connection current_connection() const { return slot_->get(); }

  // ------------------------------------------------------ the event stream

  // Puts the sink in place of any earlier one (which is released) and starts
  // an event pump on the current connection unless one runs there already.
  // Always succeeds.
  Task<void> events(std::shared_ptr<EventSink> sink);
  // Starts an event pump on the receiver of the client state's current
  // connection; the pump posts to whatever sink the slot holds. Nothing
  // starts while a pump runs on that connection. A receiver that an ended
  // pump took gives a pump that reports Disconnected at once, since nobody
  // reads that connection's pushes any more.
  Task<void> events_start();

  // ---------------------------------------------------- save and restore

  // The sealed session blob under the 32-byte storage key. From the first
  // save on, the session acknowledges a pairwise direct message only once
  // its host confirms (saved) a blob that holds it.
  Task<vel::Result<Bytes>> save(Bytes storage_key);
  // The host has the blob of the latest save on disk: the pairwise messages
  // it holds are acknowledged, so the server may delete them. Never fails;
  // an acknowledgement that does not go through is sent again after the
  // next confirmed save (or the message comes again at the next sign-in).
  Task<vel::Result<Done>> saved();
  // A session from a saved blob, signed in again on a new connection.
  static Task<vel::Result<Ptr>> restore(std::string address, Bytes blob, Bytes storage_key);

  // ------------------------------------------------------------- sign-in

  // A new account under `handle` with a new device. Named for the bridge's
  // `register` (a keyword here). Once the server has made the account, a
  // failed upload of the device's one-time keys does not fail the call: the
  // keys stay unpublished until a later connection or keys_current publishes
  // them. The same holds for sign_in_ov when it publishes a new identity.
  static Task<ClientResult<Ptr>> register_account(std::string address, std::string handle);
  // Sign-in through the identity provider with its one-time code.
  static Task<ClientResult<Ptr>> sign_in_ov(std::string address, std::string code,
                                            std::string verifier, std::string redirect);
  // Which ways of signing in the server offers.
  static Task<ClientResult<UiAuthConfig>> auth_config(std::string address);
  // The identity provider's authorization address, state and verifier.
  static Task<ClientResult<UiSignInRequest>> begin_sign_in(std::string address,
                                                           std::string redirect);

  // ----------------------------------------------------------- reconnect

  // A new connection signed in with the session's token for the same user;
  // it replaces the old one in the client state and in the slot, and a new
  // event pump starts on it. Overlapping calls run one after the other.
  // One-time keys an earlier upload failed to publish go out on the new
  // connection (as at restore), while the device holds the published identity.
  Task<ClientResult<Done>> reconnect(std::string address);

  // ---------------------------------------------------- keys and backup

  // True when the server publishes this device's identity and holds its
  // one-time keys: keys still unpublished are uploaded first, and a failed
  // upload is the call's error.
  Task<ClientResult<bool>> keys_current();
  Task<ClientResult<bool>> has_backup();
  // The recovery code of the new backup.
  Task<ClientResult<std::string>> create_backup();
  Task<ClientResult<Done>> delete_backup();
  Task<ClientResult<Done>> restore_keys(std::string recovery_code);
  Task<ClientResult<Done>> reset_keys();

  // ----------------------------------------------------- push registration

  Task<ClientResult<Done>> register_push(std::string endpoint, std::string p256dh, std::string auth,
                                         std::vector<std::int64_t> muted_channels,
                                         std::vector<std::int64_t> muted_servers);
  Task<ClientResult<Done>> register_push_topic(std::string endpoint, std::string key,
                                               std::vector<std::int64_t> muted_channels,
                                               std::vector<std::int64_t> muted_servers);
  Task<ClientResult<Done>> unregister_push(std::string endpoint);

  // ------------------------------------------------- synchronous queries
  // Each takes the store's lock only around the store operation.

  [[nodiscard]] bool is_connected() const { return current_connection().is_connected(); }
  [[nodiscard]] std::vector<UiMessage> cached_messages(std::int64_t channel) const;
  void clear_channel(std::int64_t channel, std::int64_t up_to) const;
  [[nodiscard]] std::vector<UiDm> dm_history(std::int64_t peer) const;
  [[nodiscard]] std::vector<UiDmThread> dm_threads() const;
  void open_dm(std::int64_t peer) const;
  void prune_cached(std::int64_t channel, std::int64_t from_id,
                    const std::vector<std::int64_t>& keep) const;
  // Puts into this session's message cache what `from`'s holds and this one
  // lacks (merge_store); `from` is left as it was. Each store's lock is held
  // only around its own part, never both at once.
  void merge_cache(const MessengerApp& from) const;

 private:
  static Task<void> events_body(Ptr self, std::shared_ptr<EventSink> sink);
  static Task<void> events_start_body(Ptr self);
  static Task<ClientResult<Done>> send_on_current(Ptr self, wire::ClientMsg msg);
  static Task<ClientResult<Done>> reconnect_outer(Ptr self, std::string address);

  // In this order: the user id and the slot are copied out of the client
  // state before it moves behind its lock.
  const std::string token_;
  const std::string handle_;
  const std::int64_t user_id_;
  const std::shared_ptr<ConnectionSlot> slot_;
  const std::shared_ptr<ClientLock> client_;
  const std::shared_ptr<LockedStore> store_;
  const std::shared_ptr<EventSinkSlot> event_sink_;
  const std::shared_ptr<PumpRegistry> pumps_;
  const bool cache_lost_;
  // Serialises whole reconnects, so that the client state and the slot
  // always end up holding the same connection.
  client::AsyncMutex reconnect_mutex_;
};

// The second stage of one event, after the client lock was released: the
// local-store update (under the store's lock) and the UI event to post, or
// none when the store refused a direct message.
std::optional<UiEvent> finish_client_event(client::ClientEvent event, std::int64_t user_id,
                                           LockedStore& store);

}  // namespace vel::session
