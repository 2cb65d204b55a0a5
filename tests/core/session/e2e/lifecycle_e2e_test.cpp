// A session's life: saved and restored under the storage key, signed in
// again with its token, and reconnected after the server dropped it.

#include <algorithm>
#include <future>
#include <numeric>

#include "core/session/session_blob.hpp"
#include "tests/core/session/e2e/e2e_fixture.hpp"

namespace vel::session::e2e {
namespace {

using Lifecycle = SessionE2e;

Bytes key_of(std::uint8_t first, std::size_t size = 32) {
  Bytes key(size);
  std::iota(key.begin(), key.end(), first);
  return key;
}

bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST_F(Lifecycle, ASavedSessionRestoresWithItsKeyAndSignsInAgain) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  auto first = run(send_thread_dm(bob->client(), alice->user_id(), "before saving"));
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>());

  auto blob = run(alice->save(key_of(1)));
  ASSERT_TRUE(blob.ok()) << blob.error().text();
  // The token is in the blob only in its sealed form.
  EXPECT_FALSE(contains(*blob, alice->token()));

  auto restored = run(MessengerApp::restore(ws(), *blob, key_of(1)));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  App again = std::move(restored).value();
  EXPECT_EQ(again->user_id(), alice->user_id());
  EXPECT_EQ(again->handle(), "alice");
  EXPECT_EQ(again->token(), alice->token());
  EXPECT_TRUE(again->is_connected());
  EXPECT_TRUE(server_.wait_for_connections(alice->user_id(), 2, kWait));
  EXPECT_EQ(again->dm_history(bob->user_id()), alice->dm_history(bob->user_id()));

  // The same device: its identity is the published one, and it holds the
  // thread key, so the next message opens without new key work.
  auto current = run(again->keys_current());
  ASSERT_TRUE(current.ok()) << current.error().text();
  EXPECT_TRUE(*current);
  auto again_events = listen(again);
  auto second = run(send_thread_dm(bob->client(), alice->user_id(), "after restoring"));
  ASSERT_TRUE(second.ok()) << second.error().text();
  const auto dm = again_events->wait_for<ui::Dm>();
  ASSERT_TRUE(dm);
  EXPECT_EQ(*dm, (ui::Dm{bob->user_id(), false, "after restoring", second->sent_at_ms}));
}

TEST_F(Lifecycle, ADamagedMessageCacheRestoresEmptyAndTellsTheCaller) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  ASSERT_TRUE(run(send_thread_dm(bob->client(), alice->user_id(), "only here")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>());
  auto saved = run(alice->save(key_of(1)));
  ASSERT_TRUE(saved.ok()) << saved.error().text();

  auto intact = run(MessengerApp::restore(ws(), *saved, key_of(1)));
  ASSERT_TRUE(intact.ok()) << intact.error().text();
  EXPECT_FALSE((*intact)->cache_lost());
  EXPECT_EQ((*intact)->dm_history(bob->user_id()).size(), 1u);

  // One flipped bit in the sealed cache (the blob's last part): the session
  // restores with an empty cache, and says so.
  Bytes damaged = *saved;
  damaged.back() ^= 0x01;
  auto restored = run(MessengerApp::restore(ws(), damaged, key_of(1)));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_TRUE((*restored)->cache_lost());
  EXPECT_TRUE((*restored)->dm_history(bob->user_id()).empty());
  EXPECT_TRUE((*restored)->is_connected());

  // A session made otherwise has lost nothing.
  EXPECT_FALSE(alice->cache_lost());
}

TEST_F(Lifecycle, ADamagedLastPieceOfTheCacheKeepsTheMessagesBeforeIt) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  // More direct messages than one piece of the saved cache holds.
  constexpr std::size_t kSent = kStorePieceRecords + 4;
  for (std::size_t i = 0; i < kSent; ++i)
    ASSERT_TRUE(
        run(send_thread_dm(bob->client(), alice->user_id(), "dm " + std::to_string(i))).ok());
  ASSERT_TRUE(alice_events->wait([&](const std::vector<UiEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const UiEvent& e) {
             return std::holds_alternative<ui::Dm>(e);
           }) == static_cast<std::ptrdiff_t>(kSent);
  }));
  const auto history = alice->dm_history(bob->user_id());
  ASSERT_EQ(history.size(), kSent);
  auto saved = run(alice->save(key_of(1)));
  ASSERT_TRUE(saved.ok()) << saved.error().text();

  // One flipped bit in the sealed cache's last piece: the session restores
  // with every message of the pieces before it, and says the cache was hurt.
  Bytes damaged = *saved;
  damaged.back() ^= 0x01;
  auto restored = run(MessengerApp::restore(ws(), damaged, key_of(1)));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_TRUE((*restored)->cache_lost());
  const auto kept = (*restored)->dm_history(bob->user_id());
  ASSERT_EQ(kept.size(), kStorePieceRecords);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), history.begin()));
  EXPECT_TRUE((*restored)->is_connected());
}

TEST_F(Lifecycle, SaveAndRestoreFailWithTheirOwnTexts) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  auto saved = run(alice->save(key_of(1)));
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  const Bytes blob = *saved;
  const auto parts = unpack_session_blob(blob);
  ASSERT_TRUE(parts);
  ASSERT_FALSE(parts->sealed_store.empty());

  for (const std::size_t size : {31u, 33u, 0u}) {
    SCOPED_TRACE(size);
    const vel::Error key_error{"storage key must be 32 bytes", {}};
    EXPECT_EQ(run(alice->save(key_of(1, size))).error(), key_error);
    EXPECT_EQ(run(MessengerApp::restore(ws(), blob, key_of(1, size))).error(), key_error);
  }

  Bytes damaged_token = blob;
  damaged_token[8] ^= 0x01;  // the first byte of the sealed token
  const vel::Error corrupt{"corrupt session file", {}};
  for (const Bytes& bad : {Bytes{}, Bytes{'O', 'V', 'C'}, Bytes{'O', 'V', 'C', '3', 1, 0, 0},
                           Bytes(blob.begin(), blob.begin() + 20), damaged_token}) {
    SCOPED_TRACE(bad.size());
    EXPECT_EQ(run(MessengerApp::restore(ws(), bad, key_of(1))).error(), corrupt);
  }

  // Another key: the device state does not open, and the message cache
  // does not open either (a wrong key rather than a damaged state).
  const vel::Error wrong_key{"unlocking saved keys (key 32 bytes, keys " +
                                 std::to_string(parts->sealed_device.size()) +
                                 " bytes, message cache fails)",
                             {"decryption failed"}};
  EXPECT_EQ(run(MessengerApp::restore(ws(), blob, key_of(2))).error(), wrong_key);

  // The server refuses the token, and a server that is not there.
  server_.script<cm::Login>(devserver::Script::error("invalid token"));
  EXPECT_EQ(run(MessengerApp::restore(ws(), blob, key_of(1))).error(),
            (vel::Error{"signing in", {"server: invalid token"}}));
  server_.script<cm::Login>(devserver::Script::answer(sm::Ok{}));
  EXPECT_EQ(run(MessengerApp::restore(ws(), blob, key_of(1))).error(),
            (vel::Error{"signing in", {"unexpected reply: Ok"}}));
  const auto refused = run(MessengerApp::restore("ws://127.0.0.1:1/ws", blob, key_of(1)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "signing in");
  ASSERT_EQ(refused.error().causes.size(), 1u);
  EXPECT_EQ(refused.error().causes[0].rfind("connection: ", 0), 0u) << refused.error().causes[0];
}

TEST_F(Lifecycle, ReconnectKeepsTheCacheAndADroppedConnectionReportsOneDisconnect) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  const Community c = make_community(bob, {alice});
  ASSERT_TRUE(run(rotate_key(bob->client(), c.channel)).ok());
  ASSERT_TRUE(run(send_channel(bob->client(), c.channel, "kept")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::ChannelMessage>());
  const std::vector<UiMessage> cached = alice->cached_messages(c.channel);
  ASSERT_EQ(cached.size(), 1u);

  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(alice_events->wait_for<ui::Disconnected>());
  EXPECT_FALSE(alice->is_connected());
  EXPECT_EQ(run(alice->has_backup()).error().text(), "connection: disconnected");

  auto reconnected = run(alice->reconnect(ws()));
  ASSERT_TRUE(reconnected.ok()) << reconnected.error().text();
  EXPECT_TRUE(alice->is_connected());
  EXPECT_EQ(alice->cached_messages(c.channel), cached);
  EXPECT_TRUE(server_.wait_for_connections(alice->user_id(), 1, kWait));

  // A sign-in answered for another user leaves the session where it was and
  // starts no pump (which would report Disconnected on a taken receiver).
  server_.script<cm::Login>(devserver::Script::answer(sm::LoggedIn{bob->user_id(), "bob"}));
  const auto foreign = run(alice->reconnect(ws()));
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().text().rfind("unexpected reply: LoggedIn", 0), 0u)
      << foreign.error().text();
  EXPECT_TRUE(alice->is_connected());

  // The new pump serves the new connection, on the same sink.
  ASSERT_TRUE(run(send_channel(bob->client(), c.channel, "after")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::ChannelMessage>(
      [](const ui::ChannelMessage& m) { return m.message.text == "after"; }));
  EXPECT_EQ(alice->cached_messages(c.channel).size(), 2u);
  EXPECT_EQ(alice_events->all_of<ui::Disconnected>().size(), 1u);
  // Disconnected came after everything the old connection carried.
  const auto events = alice_events->events();
  const auto disconnected = std::find(events.begin(), events.end(), UiEvent{ui::Disconnected{}});
  ASSERT_NE(disconnected, events.end());
  EXPECT_NE(std::find_if(events.begin(), disconnected,
                         [](const UiEvent& e) {
                           const auto* m = std::get_if<ui::ChannelMessage>(&e);
                           return m != nullptr && m->message.text == "kept";
                         }),
            disconnected);
}

TEST_F(Lifecycle, AReleasedSessionClosesItsConnectionAndEndsItsPump) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  auto alice_events = listen(alice);
  const std::int64_t id = alice->user_id();
  ASSERT_EQ(server_.connection_count(id), 1u);

  alice.reset();
  EXPECT_TRUE(server_.wait_for_connections(id, 0, kWait));
  EXPECT_TRUE(alice_events->wait_for<ui::Disconnected>());
}

TEST_F(Lifecycle, OverlappingReconnectsLeaveOneConnectionInBothPlaces) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);

  auto one = alice->reconnect(ws());
  auto two = alice->reconnect(ws());
  // Both at once on the runtime; the second waits for the whole first.
  auto a = std::async(std::launch::async, [&] { return run(std::move(one)); });
  auto b = std::async(std::launch::async, [&] { return run(std::move(two)); });
  ASSERT_TRUE(a.get().ok());
  ASSERT_TRUE(b.get().ok());
  // The connections that lost their last handle close; one stays.
  EXPECT_TRUE(server_.wait_for_connections(alice->user_id(), 1, kWait));

  // Requests from the slot and pushes through the client state's pump go
  // over the same, open connection.
  EXPECT_TRUE(alice->is_connected());
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  ASSERT_TRUE(alice_events->wait_for<ui::Typing>());
  auto backup = run(alice->has_backup());
  ASSERT_TRUE(backup.ok()) << backup.error().text();
}

}  // namespace
}  // namespace vel::session::e2e
