#include "core/api/direct_messages.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/client/content_helpers.hpp"
#include "core/client/dm_events.hpp"
#include "core/crypto/channel.hpp"
#include "core/session/local_store.hpp"

namespace vel::api {

namespace {

using ClientLock = MessengerApp::ClientLock;
using session::DmEntry;
using session::LocalStore;

// The body of send_dm: the thread's key, the sealed text and the server's
// record of the stored message, all under one hold of the client lock.
Task<vel::Result<sm::DmSent>> seal_and_send(std::shared_ptr<ClientLock> client_lock,
                                            std::int64_t peer, std::string text) {
  auto client = co_await client_lock->lock();
  auto key = co_await client->ensure_dm_thread_key(peer);
  if (!key)
    co_return call_error(key.error());
  const std::int64_t thread = key->first;
  auto sealed = crypto::encrypt_channel_message(client->device, client->user_id,
                                                client::thread_channel(thread), key->second, text);
  if (!sealed)
    co_return call_error(client::ClientError::core(sealed.error()));
  wire::ClientMsg request =
      cm::SendDmV2{thread, std::move(sealed).value(), client::is_silent_content(text)};
  auto sent =
      co_await ask<sm::DmSent>(client->connection.connection, std::move(request), ReplyForm::C);
  co_return sent;
}

// The threads of this user as the server lists them.
Task<vel::Result<std::vector<wire::DmThreadSummary>>> list_threads(
    std::shared_ptr<ClientLock> client_lock) {
  auto client = co_await client_lock->lock();
  auto threads = co_await client->fetch_dm_threads();
  if (!threads)
    co_return call_error(threads.error());
  co_return std::move(threads).value();
}

// One fetched direct message: its id, time and author, and what decrypting it gave.
struct FetchedDm {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  std::int64_t author = 0;
  client::ClientEvent event;
};

// One page of the thread with `peer` after `cursor`: the thread is opened
// (checking the peer's identity and taking in its keys), the page fetched and
// every message decrypted, under one hold of the client lock.
Task<vel::Result<std::vector<FetchedDm>>> fetch_page(std::shared_ptr<ClientLock> client_lock,
                                                     std::int64_t peer, std::int64_t cursor) {
  auto client = co_await client_lock->lock();
  auto thread = co_await client->open_dm_thread(peer);
  if (!thread)
    co_return call_error(thread.error());
  wire::ClientMsg request = cm::DmHistory{thread->thread, std::nullopt, cursor, kDmPageLimit};
  auto received =
      co_await client::client_request(client->connection.connection, std::move(request));
  if (!received.ok())
    co_return call_error(received.error());
  // The page is read in its frame, without a copy of its messages.
  const client::ServerMsgPtr frame = std::move(received).value();
  if (const auto* view = frame.hot_as<wire::DmHistoryView>()) {
    std::vector<FetchedDm> page;
    page.reserve(view->messages.size);
    for (const wire::StoredDmView& message : view->messages) {
      auto event = co_await client->decrypt_stored_dm(message, frame);
      page.push_back(
          FetchedDm{message.id, message.sent_at_ms, message.msg.sender, std::move(event)});
    }
    co_return page;
  }
  const auto* reply = std::get_if<sm::DmHistory>(frame.get());
  if (reply == nullptr)
    co_return wrong_reply(ReplyForm::C, *frame);
  std::vector<FetchedDm> page;
  page.reserve(reply->messages.size());
  for (const wire::StoredDm& message : reply->messages) {
    const std::int64_t id = message.id;
    const std::int64_t sent_at_ms = message.sent_at_ms;
    const std::int64_t author = message.msg.sender;
    auto event = co_await client->decrypt_stored_dm(message);
    page.push_back(FetchedDm{id, sent_at_ms, author, std::move(event)});
  }
  co_return page;
}

// The cache entry of a fetched message; one that could not be opened keeps
// its place as the keys-missing notice.
DmEntry entry_of(FetchedDm fetched, std::int64_t user_id) {
  DmEntry entry{fetched.author == user_id, std::string(client::KEYS_MISSING_DM_NOTICE),
                fetched.sent_at_ms, fetched.id};
  if (auto* dm = std::get_if<client::event::Dm>(&fetched.event))
    entry.text = std::move(dm->text);
  return entry;
}

}  // namespace

Task<vel::Result<Done>> send_dm(AppPtr app, std::int64_t peer, std::string text) {
  auto sent = co_await seal_and_send(app->client(), peer, text);
  if (!sent)
    co_return std::move(sent).error();
  // Refused when the pushed copy is already cached: one entry either way.
  DmEntry entry{true, std::move(text), sent->sent_at_ms, sent->id};
  app->local_store()->with(
      [peer, &entry](LocalStore& s) { return session::add_dm(s, peer, std::move(entry)); });
  co_return Done{};
}

Task<vel::Result<std::vector<std::int64_t>>> sync_dms(AppPtr app) {
  const std::shared_ptr<ClientLock> client = app->client();
  const std::shared_ptr<session::LockedStore> store = app->local_store();
  const std::int64_t user_id = app->user_id();

  auto threads = co_await list_threads(client);
  if (!threads)
    co_return std::move(threads).error();

  std::vector<std::int64_t> fresh;
  for (const wire::DmThreadSummary& summary : threads.value()) {
    const std::int64_t peer = summary.peer;
    // A conversation the device has never seen becomes known here, even
    // before it has a message.
    std::int64_t cursor = store->with([peer](LocalStore& s) {
      if (!s.dm_floor.contains(peer) && !s.dms.contains(peer))
        s.dms[peer];
      return session::last_dm_id(s, peer);
    });
    while (cursor < summary.last_id) {
      auto page = co_await fetch_page(client, peer, cursor);
      if (!page)
        co_return std::move(page).error();
      if (page->empty())
        break;
      const std::int64_t asked_after = cursor;
      for (FetchedDm& fetched : page.value()) {
        cursor = std::max(cursor, fetched.id);
        DmEntry entry = entry_of(std::move(fetched), user_id);
        const bool from_peer = !entry.mine;
        const bool stored = store->with(
            [peer, &entry](LocalStore& s) { return session::add_dm(s, peer, std::move(entry)); });
        if (stored && from_peer)
          fresh.push_back(peer);
      }
      // A server that ignores the lower bound would answer the same page forever.
      if (cursor == asked_after)
        break;
    }
  }
  co_return fresh;
}

Task<vel::Result<Done>> clear_dm(AppPtr app, std::int64_t peer) {
  std::int64_t up_to = 0;
  try {
    auto threads = co_await list_threads(app->client());
    if (threads) {
      const auto& list = threads.value();
      const auto it =
          std::find_if(list.begin(), list.end(),
                       [peer](const wire::DmThreadSummary& t) { return t.peer == peer; });
      if (it != list.end())
        up_to = it->last_id;
    }
  } catch (const std::exception&) {
    // Clearing never fails: without the server's answer the floor rises past
    // what the device holds.
  }
  app->local_store()->with([peer, up_to](LocalStore& s) { session::clear_dms(s, peer, up_to); });
  co_return Done{};
}

}  // namespace vel::api
