// Two users end to end: direct messages in both forms, channel messages
// under a rotated key, typing and deletion, each reaching the other user's
// event stream in order and landing in the local cache before the event.

#include <algorithm>

#include "core/client/dm_events.hpp"
#include "tests/core/session/e2e/e2e_fixture.hpp"

namespace vel::session::e2e {
namespace {

using Messaging = SessionE2e;

TEST_F(Messaging, DirectAndChannelMessagesReachTheOtherUserInOrder) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  auto bob_events = listen(bob);

  // A thread message reaches both parties: the peer as theirs, the sender as mine.
  auto sent = run(send_thread_dm(alice->client(), bob->user_id(), "hi bob"));
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  const auto at_bob = bob_events->wait_for<ui::Dm>();
  ASSERT_TRUE(at_bob);
  EXPECT_EQ(*at_bob, (ui::Dm{alice->user_id(), false, "hi bob", sent->sent_at_ms}));
  const auto at_alice = alice_events->wait_for<ui::Dm>();
  ASSERT_TRUE(at_alice);
  EXPECT_EQ(*at_alice, (ui::Dm{bob->user_id(), true, "hi bob", sent->sent_at_ms}));
  EXPECT_EQ(bob->dm_history(alice->user_id()),
            (std::vector<UiDm>{{false, "hi bob", sent->sent_at_ms}}));
  EXPECT_EQ(bob->dm_threads(),
            (std::vector<UiDmThread>{{alice->user_id(), "hi bob", sent->sent_at_ms}}));

  // A pairwise message has no server time: it is stamped when it is handled.
  auto olm = run(send_olm_dm(bob->client(), alice->user_id(), "psst"));
  ASSERT_TRUE(olm.ok()) << olm.error().text();
  const auto psst =
      alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "psst"; });
  ASSERT_TRUE(psst);
  EXPECT_EQ(psst->peer, bob->user_id());
  EXPECT_FALSE(psst->mine);
  EXPECT_GT(psst->at_ms, 0);
  EXPECT_EQ(alice->dm_history(bob->user_id()).back(), (UiDm{false, "psst", psst->at_ms}));

  // A channel whose key alice rotates after bob joined.
  const Community c = make_community(alice, {bob});
  auto rotated = run(rotate_key(alice->client(), c.channel));
  ASSERT_TRUE(rotated.ok()) << rotated.error().text();
  auto posted = run(send_channel(alice->client(), c.channel, "hello channel"));
  ASSERT_TRUE(posted.ok()) << posted.error().text();
  const auto message = bob_events->wait_for<ui::ChannelMessage>();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message.channel, c.channel);
  EXPECT_EQ(message->message.from, alice->user_id());
  EXPECT_EQ(message->message.text, "hello channel");
  EXPECT_GT(message->message.sent_at_ms, 0);
  EXPECT_EQ(bob->cached_messages(c.channel), std::vector<UiMessage>{message->message});

  // Typing, then the deletion of the message.
  request<sm::Ok>(alice, cm::Typing{c.channel, std::nullopt});
  request<sm::Ok>(alice, cm::DeleteMessage{message->message.id});
  ASSERT_TRUE(bob_events->wait_for<ui::MessageDeleted>());
  EXPECT_TRUE(bob->cached_messages(c.channel).empty());

  // The channel's events came in the order the server pushed them.
  std::vector<UiEvent> in_channel;
  for (const UiEvent& e : bob_events->events()) {
    if (std::holds_alternative<ui::ChannelMessage>(e) || std::holds_alternative<ui::Typing>(e) ||
        std::holds_alternative<ui::MessageDeleted>(e))
      in_channel.push_back(e);
  }
  EXPECT_EQ(in_channel, (std::vector<UiEvent>{
                            ui::ChannelMessage{message->message},
                            ui::Typing{alice->user_id(), c.channel},
                            ui::MessageDeleted{c.channel, message->message.id},
                        }));
  // The sender's own copy came back to alice too.
  EXPECT_TRUE(alice_events->wait_for<ui::MessageDeleted>());
  EXPECT_TRUE(alice->cached_messages(c.channel).empty());
  EXPECT_TRUE(bob_events->all_of<ui::Disconnected>().empty());
}

TEST_F(Messaging, UnopenableDirectMessagesBecomeNoticesAndRepeatsAreDropped) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto bob_events = listen(bob);
  const auto alice_identity = request<sm::Identity>(bob, cm::GetIdentity{alice->user_id()});

  // A pairwise message that does not decrypt: the notice, stamped now.
  ASSERT_EQ(server_.push(bob->user_id(), sm::Dm{9001, alice->user_id(), alice_identity.identity,
                                                wire::OlmCiphertext{1, {'n', 'o', 'p', 'e'}}}),
            1u);
  const auto undecryptable = bob_events->wait_for<ui::Dm>();
  ASSERT_TRUE(undecryptable);
  EXPECT_EQ(undecryptable->peer, alice->user_id());
  EXPECT_FALSE(undecryptable->mine);
  EXPECT_EQ(undecryptable->text, client::UNDECRYPTABLE_DM_NOTICE);
  EXPECT_GT(undecryptable->at_ms, 0);

  // A thread message under a key this device never had: the other notice,
  // with the message's own time. The same message again is dropped.
  const wire::StoredDm stored{
      777,
      4242,
      alice->user_id(),
      bob->user_id(),
      1234,
      wire::ChannelCiphertext{-4242, 42, alice->user_id(), {1, 2, 3}, {4, 5, 6}, "sig"}};
  server_.push(bob->user_id(), sm::DmMessage{stored});
  server_.push(bob->user_id(), sm::DmMessage{stored});
  server_.push(bob->user_id(), sm::FriendsChanged{});
  ASSERT_TRUE(bob_events->wait_for<ui::FriendsChanged>());

  const auto dms = bob_events->all_of<ui::Dm>();
  ASSERT_EQ(dms.size(), 2u);
  EXPECT_EQ(dms[1],
            (ui::Dm{alice->user_id(), false, std::string(client::KEYS_MISSING_DM_NOTICE), 1234}));
  // Oldest first in the cache.
  EXPECT_EQ(bob->dm_history(alice->user_id()),
            (std::vector<UiDm>{
                {false, std::string(client::KEYS_MISSING_DM_NOTICE), 1234},
                {false, std::string(client::UNDECRYPTABLE_DM_NOTICE), undecryptable->at_ms}}));
}

// What the user sees of a pairwise conversation: the texts from `peer`, in order.
std::vector<std::string> texts_from(const CollectingSink& sink, std::int64_t peer) {
  std::vector<std::string> out;
  for (const ui::Dm& d : sink.all_of<ui::Dm>()) {
    if (d.peer == peer && !d.mine)
      out.push_back(d.text);
  }
  return out;
}

// The ciphertexts of the pairwise messages `from` sent, in order.
std::vector<wire::OlmCiphertext> olm_sent(const devserver::TestServer& server, std::int64_t from) {
  std::vector<wire::OlmCiphertext> out;
  for (const devserver::ReceivedFrame& f : server.frames()) {
    const wire::ClientMsg msg = f.msg();
    if (const auto* dm = std::get_if<cm::SendDm>(&msg); dm != nullptr && f.user == from)
      out.push_back(dm->ct);
  }
  return out;
}

// A forged message and the repeat of one that already opened, within one
// minute: the forged one is the only notice, the repeat is ignored, and the
// peer's later messages open whether they were sent under the earlier
// session or under the fresh one the re-sync started.
TEST_F(Messaging, AForgedAndARepeatedPairwiseMessageCostNoLaterMessage) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  auto bob_events = listen(bob);  // bob's side of the re-sync
  const std::int64_t from = bob->user_id();

  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), "one")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "one"; }));
  const auto sent = olm_sent(server_, from);
  ASSERT_EQ(sent.size(), 1u);
  const auto bob_identity = request<sm::Identity>(alice, cm::GetIdentity{from}).identity;

  server_.push(alice->user_id(), sm::Dm{90001, from, bob_identity, {1, {'n', 'o', 'p', 'e'}}});
  server_.push(alice->user_id(), sm::Dm{90002, from, bob_identity, sent[0]});
  for (const char* text : {"two", "three", "four", "five"})
    ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), text)).ok()) << text;
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "five"; }));

  const std::string notice(client::UNDECRYPTABLE_DM_NOTICE);
  EXPECT_EQ(texts_from(*alice_events, from),
            (std::vector<std::string>{"one", notice, "two", "three", "four", "five"}));
  // Both repeats were acknowledged, so the server does not hand them over again.
  std::size_t acks = 0;
  for (const devserver::ReceivedFrame& f : server_.frames()) {
    const wire::ClientMsg msg = f.msg();
    if (const auto* ack = std::get_if<cm::AckDm>(&msg); ack != nullptr && ack->id >= 90001)
      ++acks;
  }
  EXPECT_EQ(acks, 2u);
}

// A message that opened but whose acknowledgement was lost comes again at the
// next sign-in, on the same session after a reconnect and on a session
// restored from a state saved after it opened: it is not shown again, no
// notice appears, and the conversation goes on.
TEST_F(Messaging, AMessageHandedOverAgainAtTheNextSignInIsIgnored) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  const std::int64_t from = bob->user_id();
  const Bytes storage_key(32, 7);

  server_.script<cm::AckDm>(devserver::Script::error("try later"), alice->user_id());
  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), "once")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "once"; }));
  auto blob = run(alice->save(storage_key));
  ASSERT_TRUE(blob.ok()) << blob.error().text();

  // The same session, signed in again.
  server_.script<cm::AckDm>(devserver::Script::error("try later"), alice->user_id());
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(alice_events->wait_for<ui::Disconnected>());
  ASSERT_TRUE(run(alice->reconnect(ws())).ok());
  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), "after reconnect")).ok());
  ASSERT_TRUE(
      alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "after reconnect"; }));
  EXPECT_EQ(texts_from(*alice_events, from), (std::vector<std::string>{"once", "after reconnect"}));

  // The saved state, restored: "once" is still unacknowledged, and handed
  // over again at this sign-in too, where it is ignored. "after reconnect"
  // came after that save and no confirmed save holds it, so the server still
  // has it and it opens again.
  alice.reset();
  auto restored = run(MessengerApp::restore(ws(), *blob, storage_key));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  App again = std::move(restored).value();
  auto again_events = listen(again);
  ASSERT_TRUE(run(send_olm_dm(bob->client(), again->user_id(), "after restore")).ok());
  ASSERT_TRUE(
      again_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "after restore"; }));
  EXPECT_EQ(texts_from(*again_events, from),
            (std::vector<std::string>{"after reconnect", "after restore"}));
}

// The acknowledgements `user` sent for pairwise messages, by server id.
std::vector<std::int64_t> acks_of(const devserver::TestServer& server, std::int64_t user) {
  std::vector<std::int64_t> out;
  for (const devserver::ReceivedFrame& f : server.frames()) {
    const wire::ClientMsg msg = f.msg();
    if (const auto* ack = std::get_if<cm::AckDm>(&msg); ack != nullptr && f.user == user)
      out.push_back(ack->id);
  }
  return out;
}

// On a session its host keeps on disk, a pairwise message is acknowledged
// (and so deleted by the server) only once the host confirms a save that
// holds it. A crash before that loses nothing: the session restored from the
// file on disk is handed the message again, and it opens there.
TEST_F(Messaging, APairwiseMessageIsAcknowledgedOnlyOnceASavedSessionHoldsIt) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t from = bob->user_id();
  const Bytes storage_key(32, 9);
  auto on_disk = run(alice->save(storage_key));
  ASSERT_TRUE(on_disk.ok()) << on_disk.error().text();
  ASSERT_TRUE(run(alice->saved()).ok());
  auto alice_events = listen(alice);

  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), "kept")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "kept"; }));
  // A save that never reached the disk (its write failed): not confirmed.
  ASSERT_TRUE(run(alice->save(storage_key)).ok());
  // Handled and shown, but not acknowledged: the server still holds it.
  EXPECT_TRUE(acks_of(server_, alice->user_id()).empty());

  // The program dies here. The file on disk is the first save.
  alice.reset();
  auto restored = run(MessengerApp::restore(ws(), *on_disk, storage_key));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  App again = std::move(restored).value();
  auto again_events = listen(again);
  ASSERT_TRUE(again_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "kept"; }));
  EXPECT_EQ(again->dm_history(from).size(), 1u);
  EXPECT_TRUE(acks_of(server_, again->user_id()).empty());

  // A save that reached the disk, confirmed: now the message is acknowledged.
  auto held = run(again->save(storage_key));
  ASSERT_TRUE(held.ok()) << held.error().text();
  ASSERT_TRUE(run(again->saved()).ok());
  const std::vector<std::int64_t> acks = acks_of(server_, again->user_id());
  ASSERT_EQ(acks.size(), 1u);

  // Restored from that file, the message is in the cache and the server has
  // nothing to hand over again.
  again.reset();
  auto last = run(MessengerApp::restore(ws(), *held, storage_key));
  ASSERT_TRUE(last.ok()) << last.error().text();
  App after = std::move(last).value();
  auto after_events = listen(after);
  ASSERT_TRUE(run(send_olm_dm(bob->client(), after->user_id(), "later")).ok());
  ASSERT_TRUE(after_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "later"; }));
  EXPECT_EQ(texts_from(*after_events, from), (std::vector<std::string>{"later"}));
  const std::vector<UiDm> history = after->dm_history(from);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history.front().text, "kept");
  EXPECT_EQ(acks_of(server_, after->user_id()).size(), 1u);
}

// A pairwise message on the session the sender already has with `peer` (no
// key is claimed, so a long run stays below the server's claim limit).
Task<ClientResult<client::Done>> send_olm_on_session(std::shared_ptr<ClientLock> client,
                                                     std::int64_t peer, std::string text) {
  auto guard = co_await client->lock();
  const wire::PublicIdentity identity = guard->known_identities.at(peer);
  auto sealed = crypto::encrypt_dm(guard->device, identity, std::nullopt, text);
  if (!sealed)
    co_return client::ClientError::core(sealed.error());
  wire::ClientMsg request = cm::SendDm{peer, std::move(sealed).value(), false};
  auto sent = co_await client::client_request_ok(guard->connection.connection, std::move(request));
  co_return sent;
}

// After a reconnect the server hands over again every message no confirmed
// save holds yet, more of them from one peer than the device remembers
// having opened: none is opened again, shown again, taken for undecryptable
// or acknowledged before a save holds it.
TEST_F(Messaging, MessagesWaitingForASaveAreNotOpenedAgainAfterAReconnect) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t from = bob->user_id();
  const Bytes storage_key(32, 5);
  ASSERT_TRUE(run(alice->save(storage_key)).ok());
  ASSERT_TRUE(run(alice->saved()).ok());
  auto alice_events = listen(alice);

  std::vector<std::string> sent;
  sent.push_back("m0");
  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), sent.back())).ok());
  for (int i = 1; i < 70; ++i) {
    sent.push_back("m" + std::to_string(i));
    ASSERT_TRUE(run(send_olm_on_session(bob->client(), alice->user_id(), sent.back())).ok()) << i;
  }
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "m69"; }));
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(alice_events->wait_for<ui::Disconnected>());
  ASSERT_TRUE(run(alice->reconnect(ws())).ok());
  ASSERT_TRUE(run(send_olm_dm(bob->client(), alice->user_id(), "after")).ok());
  ASSERT_TRUE(alice_events->wait_for<ui::Dm>([](const ui::Dm& d) { return d.text == "after"; }));
  sent.push_back("after");
  EXPECT_EQ(texts_from(*alice_events, from), sent);
  EXPECT_EQ(alice->dm_history(from).size(), sent.size());
  EXPECT_TRUE(acks_of(server_, alice->user_id()).empty());

  ASSERT_TRUE(run(alice->save(storage_key)).ok());
  ASSERT_TRUE(run(alice->saved()).ok());
  EXPECT_EQ(acks_of(server_, alice->user_id()).size(), sent.size());
}

TEST_F(Messaging, ASecondEventsCallMovesTheStreamToTheNewSink) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto first = listen(alice);
  auto second = listen(alice);

  // The pump already running on the connection posts into the new sink; no
  // second pump starts, and nothing tells the new stream it is disconnected.
  request<sm::Ok>(bob, cm::Typing{std::nullopt, alice->user_id()});
  const auto typing = second->wait_for<ui::Typing>();
  ASSERT_TRUE(typing);
  EXPECT_EQ(*typing, (ui::Typing{bob->user_id(), std::nullopt}));
  // Bounded look for a Disconnected that must not come.
  EXPECT_FALSE(second->wait_for<ui::Disconnected>([](const auto&) { return true; }, 300ms));
  EXPECT_TRUE(first->events().empty());
  EXPECT_TRUE(alice->is_connected());

  // The connection's end still reaches the new stream, once.
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  ASSERT_TRUE(second->wait_for<ui::Disconnected>());
  EXPECT_EQ(second->all_of<ui::Disconnected>().size(), 1u);
}

TEST_F(Messaging, AClosedStreamEndsThePumpAfterTheStoreWasUpdated) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  auto alice_events = listen(alice);
  alice_events->refuse(true);

  auto sent = run(send_thread_dm(bob->client(), alice->user_id(), "unseen"));
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  ASSERT_TRUE(alice_events->wait_refused(1));
  EXPECT_EQ(alice->dm_history(bob->user_id()),
            (std::vector<UiDm>{{false, "unseen", sent->sent_at_ms}}));
}

}  // namespace
}  // namespace vel::session::e2e
