#include "core/session/messenger_app.hpp"

#include <algorithm>
#include <span>
#include <variant>

#include "core/client/dm_events.hpp"
#include "core/client/request.hpp"
#include "core/client/signin_helpers.hpp"
#include "core/crypto/device.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/recovery.hpp"
#include "core/crypto/sealed.hpp"
#include "core/crypto/wipe.hpp"
#include "core/session/convert.hpp"
#include "core/session/push.hpp"
#include "core/session/queries.hpp"
#include "core/wire/frame.hpp"

namespace vel::session {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;
namespace ev = client::event;
using client::ClientError;
using ClientLock = MessengerApp::ClientLock;

namespace {

constexpr const char* kStorageKeyError = "storage key must be 32 bytes";
constexpr const char* kCorruptSession = "corrupt session file";
constexpr const char* kSigningIn = "signing in";
constexpr const char* kNoBackup = "this account has no backup";
constexpr const char* kBackupMismatch = "that recovery code doesn't match the backup";
constexpr const char* kBackupOutdated = "that backup is older than the account's current keys";

using StorageKey = crypto::SecretArray<32>;

// The storage key argument as a fixed array; the argument's bytes are wiped.
std::optional<StorageKey> take_storage_key(Bytes& bytes) {
  std::optional<StorageKey> key;
  if (bytes.size() == StorageKey::size())
    key.emplace(std::span<const std::uint8_t, 32>(bytes.data(), 32));
  crypto::wipe_bytes(bytes);
  return key;
}

// Uploads `keys` of the device; they count as published only once the
// server has accepted them, so after a failure the next upload lists them
// again.
Task<ClientResult<Done>> upload_keys(client::ClientState* state,
                                     std::vector<wire::OneTimeKey> keys) {
  wire::ClientMsg upload = cm::UploadOneTimeKeys{std::move(keys)};
  auto sent = co_await client::client_request_ok(state->connection.connection, std::move(upload));
  if (sent)
    state->device.mark_keys_published();
  co_return sent;
}

// Fresh one-time keys (and a new fallback key) of the device, uploaded with
// any earlier ones the server has not accepted yet.
Task<ClientResult<Done>> generate_and_upload_keys(client::ClientState* state) {
  auto sent = co_await upload_keys(state, state->device.generate_one_time_keys(kOneTimeKeyCount));
  co_return sent;
}

// Publishes new one-time keys of the session's device.
Task<ClientResult<Done>> publish_one_time_keys(std::shared_ptr<ClientLock> client) {
  auto guard = co_await client->lock();
  auto sent = co_await generate_and_upload_keys(&*guard);
  co_return sent;
}

// Uploads the keys an earlier upload failed to publish, when the device still
// holds the identity the server publishes for the account (keys of another
// identity would be handed out for it). Nothing to do answers Done.
Task<ClientResult<Done>> publish_pending_keys(client::ClientState* state) {
  if (!state->device.has_unpublished_keys())
    co_return Done{};
  auto current = co_await state->identity_is_current(state->device);
  if (!current)
    co_return std::move(current).error();
  if (!current.value())
    co_return Done{};
  auto sent = co_await upload_keys(state, state->device.unpublished_keys());
  co_return sent;
}

// ------------------------------------------------------------ the event pump

// The pump reaches the client state through a weak reference: the client
// state holds the connection whose pushes the pump reads, so a strong one
// would keep a released session's connection (and this pump) alive for ever.
// Once the session and every call on it are gone, the connection closes and
// the pump drains what is left, reports Disconnected and ends.
//
// Only the pump of the session's current connection reports Disconnected: a
// pump whose connection a reconnect replaced ends silently, since the session
// is connected again.
//
// A push whose handling throws (the random source failing during key work,
// an internal crypto failure, memory running out) is dropped like any other
// push that fails, and the pump goes on with the next one.
Task<void> event_pump(std::int64_t user_id, std::shared_ptr<EventSinkSlot> sink,
                      client::EventReceiver receiver, std::weak_ptr<ClientLock> weak_client,
                      std::shared_ptr<LockedStore> store, std::shared_ptr<PumpRegistry> pumps,
                      PumpRegistry::ConnectionId connection) {
  for (;;) {
    auto push = co_await receiver->next();
    if (!push) {
      bool current = true;
      if (const std::shared_ptr<ClientLock> state = weak_client.lock()) {
        auto guard = co_await state->lock();
        current = PumpRegistry::same(connection, guard->connection.connection.shared());
      }
      pumps->finish(connection, [&] {
        if (current)
          sink->emit(ui::Disconnected{});
        return false;
      });
      co_return;
    }
    const std::shared_ptr<ClientLock> state = weak_client.lock();
    if (!state)
      continue;
    std::optional<UiEvent> ui_event;
    try {
      {
        // The store takes the event's messages before the client lock goes,
        // so a save (which holds that lock) never holds a device that opened
        // a message without the store that keeps its text.
        auto guard = co_await state->lock();
        auto handled = co_await guard->handle_push(std::move(*push));
        push.reset();
        if (handled)
          ui_event = finish_client_event(std::move(*handled), user_id, *store);
      }
    } catch (const std::exception&) {
      client::detail::report_exception(std::current_exception());
      continue;
    }
    if (!ui_event)
      continue;
    const std::uint64_t generation = sink->generation();
    if (sink->emit(*ui_event))
      continue;
    // The stream is gone: stop reading without Disconnected, unless a new
    // sink came in the meantime (its events() call found this pump running
    // and started none).
    if (pumps->finish(connection, [&] { return sink->generation() != generation; }))
      co_return;
  }
}

// ------------------------------------------------------------------ sign-in

// A new connection signed in with Login; the reply of any kind.
struct LoginAttempt {
  client::ConnectionPair pair;
  client::ServerMsgPtr reply;
};

Task<ClientResult<LoginAttempt>> connect_and_log_in(std::string address, std::string token) {
  auto connected = co_await client::client_connect(std::move(address));
  if (!connected)
    co_return std::move(connected).error();
  client::ConnectionPair pair = std::move(connected).value();
  wire::ClientMsg login = cm::Login{std::move(token)};
  auto reply = co_await client::client_request(pair.connection, std::move(login));
  if (!reply)
    co_return std::move(reply).error();
  co_return LoginAttempt{std::move(pair), std::move(reply).value()};
}

// What restore opens of a blob before it goes to the network.
struct OpenedSession {
  crypto::CryptoDevice device;
  std::string token;
  LocalStore store;
  // A saved message cache that did not open or decode whole; `store` then
  // holds the records read before the damage.
  bool cache_lost = false;
};

vel::Result<OpenedSession> open_session_blob(const Bytes& blob, Bytes storage_key) {
  const std::optional<StorageKey> key = take_storage_key(storage_key);
  if (!key)
    return vel::Error{kStorageKeyError, {}};
  auto unpacked = unpack_session_blob(blob);
  if (!unpacked)
    return vel::Error{kCorruptSession, {}};
  auto device = crypto::open_device_pickle(unpacked->sealed_device, key->span());
  if (!device) {
    return unlock_error_context(device.error(), unpacked->sealed_device, unpacked->sealed_store,
                                key->span());
  }
  std::string token;
  if (unpacked->form == SessionBlobForm::Sealed) {
    auto opened = open_token(unpacked->token, key->span());
    if (!opened)
      return vel::Error{kCorruptSession, {}};
    token = std::move(*opened);
  } else {
    // Checked to be UTF-8 when the blob was unpacked.
    token.assign(unpacked->token.begin(), unpacked->token.end());
  }
  OpenedStore store = open_local_store(unpacked->sealed_store, key->span());
  return OpenedSession{std::move(device).value(), std::move(token), std::move(store.store),
                       !store.opened};
}

Task<vel::Result<MessengerApp::Ptr>> restore_body(std::string address, Bytes blob,
                                                  Bytes storage_key) {
  auto opened = open_session_blob(blob, std::move(storage_key));
  if (!opened)
    co_return std::move(opened).error();
  OpenedSession session = std::move(opened).value();

  auto attempt = co_await connect_and_log_in(std::move(address), session.token);
  if (!attempt)
    co_return vel::Error{kSigningIn, {attempt.error().text()}};
  const auto* in = std::get_if<sm::LoggedIn>(attempt->reply.get());
  if (in == nullptr)
    co_return vel::Error{kSigningIn, {ClientError::unexpected(*attempt->reply).text()}};

  // The blob holds no user id: the server's answer names the user.
  client::ClientState state(std::move(session.device), in->handle, std::move(attempt->pair),
                            in->user);
  // The host keeps this session on disk: messages are acknowledged once a
  // save of its holds them.
  state.hold_dm_acks = true;
  // Keys whose upload failed before the session was saved go out now; a
  // failure leaves them for the next connection.
  auto pending = co_await publish_pending_keys(&state);
  (void)pending;
  co_return MessengerApp::create(std::move(state), std::move(session.token), in->handle,
                                 std::move(session.store), session.cache_lost);
}

Task<ClientResult<MessengerApp::Ptr>> register_body(std::string address, std::string handle) {
  auto connected = co_await client::client_connect(std::move(address));
  if (!connected)
    co_return std::move(connected).error();
  client::ConnectionPair pair = std::move(connected).value();
  crypto::CryptoDevice device = crypto::new_crypto_device();
  wire::ClientMsg request = cm::Register{handle, device.public_identity()};
  auto reply =
      co_await client::client_request_as<sm::Registered>(pair.connection, std::move(request));
  if (!reply)
    co_return std::move(reply).error();
  sm::Registered registered = std::move(reply).value();

  // The account exists from here on and publishes this device's identity, so
  // the session is kept even when the upload of its keys fails: they stay
  // unpublished and go out at the next connection (keys_current reports the
  // failure meanwhile). Failing the call would lose the only device that
  // holds the account's keys.
  client::ClientState state(std::move(device), handle, std::move(pair), registered.user);
  MessengerApp::Ptr app =
      MessengerApp::create(std::move(state), std::move(registered.token), handle, LocalStore{});
  auto published = co_await publish_one_time_keys(app->client());
  (void)published;
  co_return app;
}

Task<ClientResult<MessengerApp::Ptr>> sign_in_ov_body(std::string address, std::string code,
                                                      std::string verifier, std::string redirect) {
  auto connected = co_await client::client_connect(std::move(address));
  if (!connected)
    co_return std::move(connected).error();
  client::ConnectionPair pair = std::move(connected).value();
  crypto::CryptoDevice device = crypto::new_crypto_device();
  wire::ClientMsg request = cm::SignInOv{std::move(code), std::move(verifier), std::move(redirect),
                                         device.public_identity(), true};
  auto reply =
      co_await client::client_request_as<sm::SignedIn>(pair.connection, std::move(request));
  if (!reply)
    co_return std::move(reply).error();
  sm::SignedIn signed_in = std::move(reply).value();

  client::ClientState state(std::move(device), signed_in.handle, std::move(pair), signed_in.user);
  MessengerApp::Ptr app = MessengerApp::create(std::move(state), std::move(signed_in.token),
                                               signed_in.handle, LocalStore{});
  // With the identity kept, the account goes on publishing the identity of
  // an earlier device; this one's keys stay unpublished. Otherwise, as at
  // registration, a failed upload keeps the session and its keys pending.
  if (!signed_in.identity_kept) {
    auto published = co_await publish_one_time_keys(app->client());
    (void)published;
  }
  co_return app;
}

Task<ClientResult<UiAuthConfig>> auth_config_body(std::string address) {
  auto reply = co_await client::connect_and_request(std::move(address));
  if (!reply)
    co_return std::move(reply).error();
  co_return UiAuthConfig{reply->client_id.has_value(), reply->dev_register};
}

Task<ClientResult<UiSignInRequest>> begin_sign_in_body(std::string address, std::string redirect) {
  auto reply = co_await client::connect_and_request(std::move(address));
  if (!reply)
    co_return std::move(reply).error();
  auto start = client::build_sign_in_url(reply.value(), redirect);
  if (!start)
    co_return std::move(start).error();
  client::SignInStart s = std::move(start).value();
  co_return UiSignInRequest{std::move(s.url), std::move(s.state), std::move(s.verifier)};
}

// ---------------------------------------------------------------- reconnect

// Signs in on a new connection with the client lock held throughout, and
// puts that connection in the client state. Hands back a copy for the slot.
Task<ClientResult<client::Connection>> reconnect_body(std::shared_ptr<ClientLock> client,
                                                      std::string address, std::string token) {
  auto guard = co_await client->lock();
  auto attempt = co_await connect_and_log_in(std::move(address), std::move(token));
  if (!attempt)
    co_return std::move(attempt).error();
  const auto* in = std::get_if<sm::LoggedIn>(attempt->reply.get());
  if (in == nullptr || in->user != guard->user_id)
    co_return ClientError::unexpected(*attempt->reply);
  client::Connection copy = attempt->pair.connection.clone();
  client::ConnectionPair old = std::exchange(guard->connection, std::move(attempt->pair));
  // Keys an earlier upload failed to publish go out on the new connection; a
  // failure leaves them for the next one.
  auto pending = co_await publish_pending_keys(&*guard);
  (void)pending;
  co_return copy;
}

// ------------------------------------------------------------ save

Task<vel::Result<Bytes>> save_body(std::shared_ptr<ClientLock> client,
                                   std::shared_ptr<LockedStore> store, std::string token,
                                   Bytes storage_key) {
  const std::optional<StorageKey> key = take_storage_key(storage_key);
  if (!key)
    co_return vel::Error{kStorageKeyError, {}};

  // The device and the store are taken together under the client lock, so
  // the blob is one picture of what the event pump has handled; the messages
  // it holds are the ones the host's confirmation (saved) acknowledges.
  std::optional<Bytes> sealed_device;
  std::optional<std::vector<Bytes>> store_pieces;
  {
    auto guard = co_await client->lock();
    auto sealed = crypto::seal_device_pickle(guard->device, key->span());
    if (!sealed)
      co_return sealed.error().to_error();
    sealed_device = std::move(sealed).value();
    auto encoded = store->with([](const LocalStore& s) { return encode_local_store_pieces(s); });
    if (!encoded)
      co_return std::move(encoded).error();
    store_pieces = std::move(encoded).value();
    guard->hold_dm_acks = true;
    guard->saving_dm_acks = guard->unsaved_dm_acks;
  }
  // Sealed outside the lock; sealing wipes the encoded pieces.
  const Bytes sealed_store = seal_store_pieces(*store_pieces, key->span());
  const Bytes sealed_token = seal_token(token, key->span());
  co_return pack_session_blob(sealed_token, *sealed_device, sealed_store);
}

// Acknowledges the pairwise messages the last save's blob holds. The ids are
// taken under the client lock and sent without it; each that the server
// accepted stops waiting, the others go with the next confirmed save.
Task<vel::Result<Done>> saved_body(std::shared_ptr<ClientLock> client) {
  std::vector<std::int64_t> ids;
  std::optional<client::Connection> connection;
  {
    auto guard = co_await client->lock();
    ids = std::exchange(guard->saving_dm_acks, {});
    if (ids.empty())
      co_return Done{};
    connection = guard->connection.connection.clone();
  }
  std::vector<std::int64_t> acked;
  for (const std::int64_t id : ids) {
    wire::ClientMsg request = cm::AckDm{id};
    auto sent = co_await client::client_request_ok(connection->clone(), std::move(request));
    if (sent)
      acked.push_back(id);
  }
  if (acked.empty())
    co_return Done{};
  auto guard = co_await client->lock();
  std::erase_if(guard->unsaved_dm_acks, [&](std::int64_t id) {
    return std::find(acked.begin(), acked.end(), id) != acked.end();
  });
  co_return Done{};
}

// ------------------------------------------------------------ keys and backup

Task<ClientResult<bool>> keys_current_body(std::shared_ptr<ClientLock> client) {
  auto guard = co_await client->lock();
  auto current = co_await guard->identity_is_current(guard->device);
  if (!current || !current.value())
    co_return current;
  // The identity is only usable by peers with keys to start sessions from:
  // keys still unpublished go out first, and a failure is the answer.
  auto published = co_await publish_pending_keys(&*guard);
  if (!published)
    co_return std::move(published).error();
  co_return true;
}

Task<ClientResult<bool>> has_backup_body(std::shared_ptr<ClientLock> client) {
  auto guard = co_await client->lock();
  wire::ClientMsg request = cm::GetKeyBackup{};
  auto reply = co_await client::client_request_as<sm::KeyBackup>(guard->connection.connection,
                                                                 std::move(request));
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->data.has_value();
}

// The key backup of the device under the backup key of `code`.
crypto::CoreResult<Bytes> seal_backup(const crypto::CryptoDevice& device, const std::string& code) {
  auto key = crypto::backup_key_from_recovery_code(code);
  if (!key)
    return key.error();
  return crypto::seal_backup_pickle(device, key->span());
}

Task<ClientResult<std::string>> create_backup_body(std::shared_ptr<ClientLock> client) {
  std::string code = crypto::generate_recovery_code();
  auto guard = co_await client->lock();
  auto sealed = seal_backup(guard->device, code);
  if (!sealed)
    co_return ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SetKeyBackup{std::move(sealed).value()};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  if (!sent)
    co_return std::move(sent).error();
  co_return code;
}

Task<ClientResult<Done>> delete_backup_body(std::shared_ptr<ClientLock> client) {
  auto guard = co_await client->lock();
  wire::ClientMsg request = cm::DeleteKeyBackup{};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// The device of the backup under the key of `code`; none when it does not open.
std::optional<crypto::CryptoDevice> open_backup(const Bytes& data, const crypto::BackupKey& key) {
  auto device = crypto::open_device_pickle(data, key.span());
  if (!device)
    return std::nullopt;
  return std::move(device).value();
}

Task<ClientResult<Done>> restore_keys_body(std::shared_ptr<ClientLock> client,
                                           std::string recovery_code) {
  auto guard = co_await client->lock();
  // A malformed code fails here, before anything is sent.
  auto key = crypto::backup_key_from_recovery_code(recovery_code);
  crypto::wipe_bytes(recovery_code);
  if (!key)
    co_return ClientError::core(key.error());
  wire::ClientMsg request = cm::GetKeyBackup{};
  auto reply = co_await client::client_request_as<sm::KeyBackup>(guard->connection.connection,
                                                                 std::move(request));
  if (!reply)
    co_return std::move(reply).error();
  if (!reply->data)
    co_return ClientError::server(kNoBackup);
  std::optional<crypto::CryptoDevice> restored = open_backup(*reply->data, key.value());
  if (!restored)
    co_return ClientError::server(kBackupMismatch);
  auto current = co_await guard->identity_is_current(*restored);
  if (!current)
    co_return std::move(current).error();
  if (!current.value())
    co_return ClientError::server(kBackupOutdated);
  // The restored device replaces the current one whole.
  guard->device = std::move(*restored);
  co_return Done{};
}

Task<ClientResult<Done>> reset_keys_body(std::shared_ptr<ClientLock> client) {
  auto guard = co_await client->lock();
  crypto::CryptoDevice fresh = crypto::new_crypto_device();
  wire::ClientMsg request = cm::ResetIdentity{fresh.public_identity()};
  auto reset = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  if (!reset)
    co_return std::move(reset).error();
  // The server publishes the new identity from here on, so the device that
  // holds its secret keys goes in place now: a failed upload below must not
  // leave the session with the old device and the new identity lost.
  // Keys whose upload fails stay unpublished and go out at the next
  // connection (or the next keys_current).
  guard->device = std::move(fresh);
  auto sent = co_await generate_and_upload_keys(&*guard);
  co_return sent;
}

}  // namespace

// ------------------------------------------------------------- parts

client::Connection ConnectionSlot::get() const {
  const std::lock_guard lock(mutex_);
  return connection_.clone();
}

client::Connection ConnectionSlot::replace(client::Connection connection) {
  const std::lock_guard lock(mutex_);
  return std::exchange(connection_, std::move(connection));
}

bool PumpRegistry::start(const ConnectionId& connection) {
  const std::lock_guard lock(mutex_);
  if (running_ && same(*running_, connection))
    return false;
  running_ = connection;
  return true;
}

MessengerApp::MessengerApp(Private, client::ClientState state, std::string token,
                           std::string handle, LocalStore store, bool cache_lost)
    : token_(std::move(token)),
      handle_(std::move(handle)),
      user_id_(state.user_id),
      slot_(std::make_shared<ConnectionSlot>(state.connection.connection.clone())),
      client_(std::make_shared<ClientLock>(std::move(state))),
      store_(std::make_shared<LockedStore>(std::move(store))),
      event_sink_(std::make_shared<EventSinkSlot>()),
      pumps_(std::make_shared<PumpRegistry>()),
      cache_lost_(cache_lost) {}

MessengerApp::Ptr MessengerApp::create(client::ClientState state, std::string token,
                                       std::string handle, LocalStore store, bool cache_lost) {
  return std::make_shared<MessengerApp>(Private{}, std::move(state), std::move(token),
                                        std::move(handle), std::move(store), cache_lost);
}

// ------------------------------------------------------ the event stream

Task<void> MessengerApp::events(std::shared_ptr<EventSink> sink) {
  return events_body(shared_from_this(), std::move(sink));
}

Task<void> MessengerApp::events_body(Ptr self, std::shared_ptr<EventSink> sink) {
  self->event_sink_->replace(std::move(sink));
  co_await events_start_body(self);
}

Task<void> MessengerApp::events_start() {
  return events_start_body(shared_from_this());
}

Task<void> MessengerApp::events_start_body(Ptr self) {
  client::EventReceiver receiver;
  PumpRegistry::ConnectionId connection;
  {
    auto guard = co_await self->client_->lock();
    connection = guard->connection.connection.shared();
    // A pump already reading this connection posts to the new sink as well.
    if (!self->pumps_->start(connection))
      co_return;
    receiver = client::take_events(guard->connection);
  }
  client::core_runtime().spawn(event_pump(self->user_id_, self->event_sink_, std::move(receiver),
                                          std::weak_ptr<ClientLock>(self->client_), self->store_,
                                          self->pumps_, std::move(connection)));
}

std::optional<UiEvent> finish_client_event(client::ClientEvent event, std::int64_t user_id,
                                           LockedStore& store) {
  if (std::holds_alternative<ev::ChannelMessage>(event) ||
      std::holds_alternative<ev::ChannelMessageUnreadable>(event)) {
    std::optional<UiMessage> message = to_ui_message(event);
    // Cached first, so that a query made on the event already sees it. The
    // event goes out whether the store kept the message or not.
    store.with([&](LocalStore& s) {
      cache_message(s, message->channel,
                    CachedMessage{message->id, message->from, message->text, message->sent_at_ms});
    });
    return ui::ChannelMessage{std::move(*message)};
  }
  if (const auto* deleted = std::get_if<ev::MessageDeleted>(&event)) {
    store.with([&](LocalStore& s) { remove_cached_message(s, deleted->channel, deleted->id); });
    return ui::MessageDeleted{deleted->channel, deleted->id};
  }
  if (auto* dm = std::get_if<ev::Dm>(&event)) {
    const std::int64_t at_ms = dm->at_ms ? *dm->at_ms : client::clock().wall_ms();
    const bool mine = dm->from == user_id;
    const bool inserted = store.with([&](LocalStore& s) {
      return add_dm(s, dm->peer, DmEntry{mine, dm->text, at_ms, dm->id});
    });
    if (!inserted)
      return std::nullopt;
    return ui::Dm{dm->peer, mine, std::move(dm->text), at_ms};
  }
  if (const auto* unreadable = std::get_if<ev::DmUnreadable>(&event)) {
    const bool mine = unreadable->from == user_id;
    std::string notice(client::KEYS_MISSING_DM_NOTICE);
    const bool inserted = store.with([&](LocalStore& s) {
      return add_dm(s, unreadable->peer, DmEntry{mine, notice, unreadable->at_ms, unreadable->id});
    });
    if (!inserted)
      return std::nullopt;
    return ui::Dm{unreadable->peer, mine, std::move(notice), unreadable->at_ms};
  }
  if (const auto* undecryptable = std::get_if<ev::DmUndecryptable>(&event)) {
    const std::int64_t now = client::clock().wall_ms();
    std::string notice(client::UNDECRYPTABLE_DM_NOTICE);
    // The notice has no id, so the store never refuses it.
    store.with([&](LocalStore& s) {
      add_dm(s, undecryptable->peer, DmEntry{false, notice, now, std::nullopt});
    });
    return ui::Dm{undecryptable->peer, false, std::move(notice), now};
  }
  return to_ui_event(event);
}

// ---------------------------------------------------- save and restore

Task<vel::Result<Bytes>> MessengerApp::save(Bytes storage_key) {
  return save_body(client_, store_, token_, std::move(storage_key));
}

Task<vel::Result<MessengerApp::Ptr>> MessengerApp::restore(std::string address, Bytes blob,
                                                           Bytes storage_key) {
  return restore_body(std::move(address), std::move(blob), std::move(storage_key));
}

Task<vel::Result<Done>> MessengerApp::saved() {
  return saved_body(client_);
}

// ------------------------------------------------------------- sign-in

Task<ClientResult<MessengerApp::Ptr>> MessengerApp::register_account(std::string address,
                                                                     std::string handle) {
  return register_body(std::move(address), std::move(handle));
}

Task<ClientResult<MessengerApp::Ptr>> MessengerApp::sign_in_ov(std::string address,
                                                               std::string code,
                                                               std::string verifier,
                                                               std::string redirect) {
  return sign_in_ov_body(std::move(address), std::move(code), std::move(verifier),
                         std::move(redirect));
}

Task<ClientResult<UiAuthConfig>> MessengerApp::auth_config(std::string address) {
  return auth_config_body(std::move(address));
}

Task<ClientResult<UiSignInRequest>> MessengerApp::begin_sign_in(std::string address,
                                                                std::string redirect) {
  return begin_sign_in_body(std::move(address), std::move(redirect));
}

// ----------------------------------------------------------- reconnect

Task<ClientResult<Done>> MessengerApp::reconnect(std::string address) {
  return reconnect_outer(shared_from_this(), std::move(address));
}

Task<ClientResult<Done>> MessengerApp::reconnect_outer(Ptr self, std::string address) {
  // One reconnect at a time, from the sign-in to the new pump: the client
  // state and the slot then always hold the same connection.
  auto serial = co_await self->reconnect_mutex_.lock();
  auto body = co_await reconnect_body(self->client_, std::move(address), self->token_);
  if (!body)
    co_return std::move(body).error();
  {
    // Released outside the slot's lock.
    client::Connection old = self->slot_->replace(std::move(body).value());
  }
  co_await events_start_body(self);
  co_return Done{};
}

// ---------------------------------------------------- keys and backup

Task<ClientResult<bool>> MessengerApp::keys_current() {
  return keys_current_body(client_);
}

Task<ClientResult<bool>> MessengerApp::has_backup() {
  return has_backup_body(client_);
}

Task<ClientResult<std::string>> MessengerApp::create_backup() {
  return create_backup_body(client_);
}

Task<ClientResult<Done>> MessengerApp::delete_backup() {
  return delete_backup_body(client_);
}

Task<ClientResult<Done>> MessengerApp::restore_keys(std::string recovery_code) {
  return restore_keys_body(client_, std::move(recovery_code));
}

Task<ClientResult<Done>> MessengerApp::reset_keys() {
  return reset_keys_body(client_);
}

// ----------------------------------------------------- push registration

// The registration calls work on a copy of the slot's connection and do not
// take the client lock.
Task<ClientResult<Done>> MessengerApp::send_on_current(Ptr self, wire::ClientMsg msg) {
  client::Connection connection = self->current_connection();
  auto sent = co_await client::client_request_ok(std::move(connection), std::move(msg));
  co_return sent;
}

Task<ClientResult<Done>> MessengerApp::register_push(std::string endpoint, std::string p256dh,
                                                     std::string auth,
                                                     std::vector<std::int64_t> muted_channels,
                                                     std::vector<std::int64_t> muted_servers) {
  return send_on_current(shared_from_this(),
                         register_push_msg(std::move(endpoint), std::move(p256dh), std::move(auth),
                                           std::move(muted_channels), std::move(muted_servers)));
}

Task<ClientResult<Done>> MessengerApp::register_push_topic(
    std::string endpoint, std::string key, std::vector<std::int64_t> muted_channels,
    std::vector<std::int64_t> muted_servers) {
  return send_on_current(
      shared_from_this(),
      register_push_topic_msg(std::move(endpoint), std::move(key), std::move(muted_channels),
                              std::move(muted_servers)));
}

Task<ClientResult<Done>> MessengerApp::unregister_push(std::string endpoint) {
  return send_on_current(shared_from_this(), unregister_push_msg(std::move(endpoint)));
}

// ------------------------------------------------- synchronous queries

std::vector<UiMessage> MessengerApp::cached_messages(std::int64_t channel) const {
  return store_->with([&](const LocalStore& s) { return session::cached_messages(s, channel); });
}

void MessengerApp::clear_channel(std::int64_t channel, std::int64_t up_to) const {
  store_->with([&](LocalStore& s) { session::clear_channel(s, channel, up_to); });
}

std::vector<UiDm> MessengerApp::dm_history(std::int64_t peer) const {
  return store_->with([&](const LocalStore& s) { return session::dm_history(s, peer); });
}

std::vector<UiDmThread> MessengerApp::dm_threads() const {
  return store_->with([](const LocalStore& s) { return session::dm_threads(s); });
}

void MessengerApp::open_dm(std::int64_t peer) const {
  store_->with([&](LocalStore& s) { session::open_dm(s, peer); });
}

void MessengerApp::prune_cached(std::int64_t channel, std::int64_t from_id,
                                const std::vector<std::int64_t>& keep) const {
  store_->with([&](LocalStore& s) { session::prune_cached(s, channel, from_id, keep); });
}

void MessengerApp::merge_cache(const MessengerApp& from) const {
  if (&from == this)
    return;
  const LocalStore copy = from.store_->with([](const LocalStore& s) { return s; });
  store_->with([&](LocalStore& s) { session::merge_store(s, copy); });
}

}  // namespace vel::session
