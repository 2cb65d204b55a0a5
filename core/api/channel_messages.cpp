/*
 * Sends, reads and manages the messages of a channel. Calls that seal or decrypt take the client
 * lock and keep it over their network waits, while pinning, deleting and typing only send a
 * request on the current connection. History also works with the local store: the channel's floor
 * is read before the request, applied to the decrypted page, and the resulting page is cached.
 * Pins are decrypted the same way but are neither checked against the floor nor cached here.
 */
#include "core/api/channel_messages.hpp"

#include <memory>
#include <utility>

#include "core/client/content_helpers.hpp"
#include "core/crypto/channel.hpp"
#include "core/session/convert.hpp"
#include "core/session/local_store.hpp"

namespace vel::api {

namespace {

using ClientLock = MessengerApp::ClientLock;
using session::LocalStore;

// Sends a request whose reply R carries stored messages (History, Pins) and
// decrypts each, in order, with the client lock held throughout, so keys and
// sender identities fetched for one message serve the next.
template <class R>
Task<vel::Result<std::vector<client::ClientEvent>>> decrypted_messages(
    std::shared_ptr<ClientLock> client_lock, wire::ClientMsg request) {
  auto client = co_await client_lock->lock();
  auto reply = co_await ask<R>(client->connection.connection, std::move(request), ReplyForm::C);
  if (!reply)
    co_return std::move(reply).error();
  std::vector<client::ClientEvent> events;
  events.reserve(reply->messages.size());
  for (wire::StoredMessage& message : reply->messages) {
    // Messages are awaited one at a time, which keeps the server's order and lets a later message
    // use what an earlier one fetched. The reply is owned here, so each message can be moved out.
    auto event = co_await client->decrypt_channel_messages(std::move(message));
    events.push_back(std::move(event));
  }
  co_return events;
}

// A page of a channel's history, read in its frame without a copy of its
// messages; decrypted as above.
Task<vel::Result<std::vector<client::ClientEvent>>> decrypted_history(
    std::shared_ptr<ClientLock> client_lock, wire::ClientMsg request) {
  auto client = co_await client_lock->lock();
  auto reply = co_await client::client_request(client->connection.connection, std::move(request));
  if (!reply.ok())
    co_return call_error(reply.error());
  // The views read below point into this frame, so it must outlive the loop; it is also handed to
  // each decryption together with its view.
  const client::ServerMsgPtr frame = std::move(reply).value();
  const wire::HistoryView* page = frame.hot_as<wire::HistoryView>();
  // A null page does not yet mean a wrong reply: the history may have been read whole into owning
  // values. Only when that form is absent too does the call fail.
  if (page == nullptr) {
    if (const auto* whole = std::get_if<sm::History>(frame.get())) {
      std::vector<client::ClientEvent> events;
      events.reserve(whole->messages.size());
      for (const wire::StoredMessage& message : whole->messages) {
        auto event = co_await client->decrypt_channel_messages(message);
        events.push_back(std::move(event));
      }
      co_return events;
    }
    co_return wrong_reply(ReplyForm::C, *frame);
  }
  std::vector<client::ClientEvent> events;
  events.reserve(page->messages.size);
  for (const wire::StoredMessageView& message : page->messages) {
    auto event = co_await client->decrypt_channel_messages(message, frame);
    events.push_back(std::move(event));
  }
  co_return events;
}

}  // namespace

Task<vel::Result<Done>> send_channel(AppPtr app, std::int64_t channel, std::string text) {
  // Held until the send has been answered, so no other holder of this lock can change the client
  // state between choosing the epoch, sealing and sending.
  auto client = co_await app->client()->lock();
  auto info = co_await client->fetch_channel_info(channel);
  if (!info)
    co_return call_error(info.error());
  std::int32_t epoch = info->epoch;
  if (info->rotation_pending) {
    // A failed rotation is passed over: the channel's current epoch, as the
    // server reports it after the attempt, still seals the message.
    auto rotated = co_await client->rotate_channel_key(channel);
    static_cast<void>(rotated);
    // The epoch is asked for again because a rotation may have changed it. If it was 3 and the
    // server now reports 4, the message is sealed under 4; if the attempt failed and it still
    // reports 3, under 3.
    auto after = co_await client->fetch_channel_info(channel);
    if (!after)
      co_return call_error(after.error());
    epoch = after->epoch;
  }
  // Checked after the rotation step, so the lookup uses the final epoch. The keys are fetched at
  // most once, and a failed fetch ends the call before anything is sealed.
  if (!client->device.has_channel_key(channel, epoch)) {
    auto fetched = co_await client->fetch_channel_keys(channel);
    if (!fetched)
      co_return call_error(fetched.error());
  }
  auto sealed =
      crypto::encrypt_channel_message(client->device, client->user_id, channel, epoch, text);
  if (!sealed)
    co_return call_error(client::ClientError::core(sealed.error()));
  // The silent flag is worked out from the plain text and sent beside the sealed message, since it
  // cannot be read from the ciphertext.
  wire::ClientMsg request =
      cm::SendChannel{std::move(sealed).value(), client::is_silent_content(text)};
  auto sent = co_await tell(client->connection.connection, std::move(request));
  co_return sent;
}

Task<vel::Result<std::vector<UiMessage>>> history(AppPtr app, std::int64_t channel,
                                                  std::optional<std::int64_t> before,
                                                  std::uint32_t limit) {
  const std::shared_ptr<session::LockedStore> store = app->local_store();
  const std::int64_t floor =
      store->with([channel](LocalStore& s) { return session::channel_floor(s, channel); });
  // A page that starts in the cleared part of the history is answered as empty at once, with no
  // request sent and the cache left alone. Without `before` the request is always made.
  if (before && history_is_cleared(*before, floor))
    co_return std::vector<UiMessage>{};

  wire::ClientMsg request = cm::History{channel, before, limit};
  auto events = co_await decrypted_history(app->client(), std::move(request));
  if (!events)
    co_return std::move(events).error();
  // Uses the floor read before the request, so a change to it during the network wait does not
  // affect this page.
  std::vector<UiMessage> page = session::history_messages(events.value(), floor);
  // The lambda borrows `page` by reference, so caching has to come before the page is returned.
  store->with([channel, &page](LocalStore& s) { session::cache_messages(s, channel, page); });
  co_return page;
}

Task<vel::Result<std::vector<UiMessage>>> pins(AppPtr app, std::int64_t channel) {
  wire::ClientMsg request = cm::Pins{channel};
  auto events = co_await decrypted_messages<sm::Pins>(app->client(), std::move(request));
  if (!events)
    co_return std::move(events).error();
  co_return session::pin_messages(events.value());
}

Task<vel::Result<Done>> pin(AppPtr app, std::int64_t channel, std::int64_t id, bool on) {
  wire::ClientMsg request = cm::Pin{channel, id, on};
  auto done = co_await tell(app, std::move(request));
  co_return done;
}

Task<vel::Result<Done>> delete_message(AppPtr app, std::int64_t channel, std::int64_t id) {
  // The request names the message by id alone; the channel is needed only to find the cached copy
  // below.
  wire::ClientMsg request = cm::DeleteMessage{id};
  auto done = co_await tell(app, std::move(request));
  // The cached copy is removed only after the server has confirmed the deletion, so a failed
  // request leaves the local history unchanged.
  if (done)
    app->local_store()->with(
        [channel, id](LocalStore& s) { session::remove_cached_message(s, channel, id); });
  co_return done;
}

Task<vel::Result<Done>> typing(AppPtr app, std::optional<std::int64_t> channel,
                               std::optional<std::int64_t> to) {
  wire::ClientMsg request = cm::Typing{channel, to};
  auto done = co_await tell(app, std::move(request));
  co_return done;
}

}  // namespace vel::api
