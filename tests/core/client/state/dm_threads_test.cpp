// Direct-message threads: making and sharing a thread key, opening a thread,
// and reading its stored messages.

#include "core/client/dm_events.hpp"
#include "core/crypto/wrap.hpp"
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {
namespace {

using Threads = StateTest;

// The message `from` sends in the thread with `to`, sealed under `epoch`.
wire::ChannelCiphertext send_in_thread(Client& from, std::int64_t thread, std::int32_t epoch,
                                       const std::string& text) {
  // Thread keys are stored beside channel keys under the negated thread id, so the message is
  // sealed for -thread while the request names the plain thread.
  auto msg = seal(from, -thread, epoch, text);
  // The request waits for the server's answer, so the message has been accepted by the time the
  // caller looks for the push.
  from.request<sm::DmSent>(cm::SendDmV2{thread, msg, false});
  return msg;
}

TEST_F(Threads, TheFirstMessageMakesEpochOneSharedWithBothUsers) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");

  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok()) << key.error().text();
  const auto [thread, epoch] = key.value();
  EXPECT_EQ(epoch, 1);
  EXPECT_TRUE(alice.device().has_channel_key(-thread, 1));
  // Making the key and sharing it are one step for the caller: the upload has already gone out
  // when the call returns.
  const auto uploads = sent<cm::DmUploadKeys>(alice.id);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].thread, thread);
  ASSERT_EQ(uploads[0].keys.size(), 2u);
  EXPECT_EQ(uploads[0].keys[0].recipient, alice.id);  // own copy first
  EXPECT_EQ(uploads[0].keys[1].recipient, bob.id);
  for (const auto& k : uploads[0].keys) {
    EXPECT_EQ(k.channel, -thread);
    EXPECT_EQ(k.epoch, 1);
    EXPECT_EQ(k.wrapper, alice.id);
  }

  // Both hold epoch 1 now: nothing is made or sent beyond opening the thread.
  server_.clear_frames();
  auto again = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(again.ok());
  // The same thread and epoch come back, so calling this before each message doesn't advance the
  // epoch.
  EXPECT_EQ(again.value(), std::pair(thread, 1));
  EXPECT_EQ(kinds_sent(alice.id), std::vector<std::string>{"DmOpen"});

  // Bob's copy is picked up when his first message arrives.
  send_in_thread(alice, thread, 1, "hi bob");
  // Pushes are only collected in the log. Nothing is decrypted until the test passes one to
  // handle_push, so Bob has no thread key up to that point.
  auto push = bob.pushes->take<sm::DmMessage>();
  ASSERT_TRUE(push);
  // This refers into the push, which has to stay alive while the id and the time are used below.
  const auto& dm = std::get<sm::DmMessage>(*push).message;
  EXPECT_EQ(
      run(bob.state->handle_push(push)),
      std::optional<ClientEvent>(event::Dm{dm.id, dm.sent_at_ms, "hi bob", alice.id, alice.id}));
  EXPECT_TRUE(bob.device().has_channel_key(-thread, 1));
  // Alice's own copy of the push is her message in the conversation with Bob.
  auto own = alice.pushes->take<sm::DmMessage>();
  ASSERT_TRUE(own);
  // The event names the sender and then the other side of the conversation. For Bob both are
  // Alice, while here they are Alice and Bob.
  EXPECT_EQ(
      run(alice.state->handle_push(own)),
      std::optional<ClientEvent>(event::Dm{dm.id, dm.sent_at_ms, "hi bob", alice.id, bob.id}));

  auto threads = run(bob.state->fetch_dm_threads());
  ASSERT_TRUE(threads.ok());
  ASSERT_EQ(threads.value().size(), 1u);
  EXPECT_EQ(threads.value()[0].thread, thread);
  EXPECT_EQ(threads.value()[0].peer, alice.id);
}

TEST_F(Threads, APeerWithoutTheCurrentKeyGetsTheNextEpoch) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  auto first = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(first.ok());
  // Bob's new identity makes his copy of epoch 1 useless; the server drops it.
  bob.request<sm::Ok>(cm::ResetIdentity{crypto::CryptoDevice{}.public_identity()});

  // Opening the thread again shows that Bob no longer has the current key, so a new one is made
  // and wrapped for his new identity.
  auto next = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), std::pair(first.value().first, 2));
  // The old epoch stays on the device, as messages sealed under it can't be read with the new key.
  EXPECT_TRUE(alice.device().has_channel_key(-first.value().first, 1));
  EXPECT_TRUE(alice.device().has_channel_key(-first.value().first, 2));
}

TEST_F(Threads, ThreeFailedUploadsGiveUpAndLeaveNoKey) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  // One scripted error is needed for each attempt. With one fewer, the last upload would succeed.
  // The list of requests below is written out for three attempts and has to follow the constant.
  for (int i = 0; i < DM_KEYS_ATTEMPTS; ++i)
    server_.script<cm::DmUploadKeys>(devserver::Script::error("busy"), alice.id);
  server_.clear_frames();

  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().kind(), ClientError::Kind::Server);
  // The caller gets one general message and not the "busy" of the single attempts.
  EXPECT_EQ(key.error().text(), "server: couldn't set up this conversation's keys, try again");
  // Each attempt opens the thread again before uploading, so it works with the server's present
  // epoch and identity and not with those of the failed try.
  EXPECT_EQ(kinds_sent(alice.id),
            (std::vector<std::string>{"DmOpen", "DmUploadKeys", "DmOpen", "DmUploadKeys", "DmOpen",
                                      "DmUploadKeys"}));
  // No attempt may leave its key behind, or the device would hold a key that Bob never received.
  EXPECT_TRUE(alice.device().channel_keys().empty());
}

TEST_F(Threads, AFailedOpenEndsAtOnce) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  // A failed open isn't repeated, unlike a failed upload, and the server's own text reaches the
  // caller.
  server_.script<cm::DmOpen>(devserver::Script::error("no such user"), alice.id);
  server_.clear_frames();

  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().text(), "server: no such user");
  EXPECT_EQ(kinds_sent(alice.id), std::vector<std::string>{"DmOpen"});
}

TEST_F(Threads, OpeningStoresTheThreadsKeysAndSkipsOthers) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  // This call creates the thread on the server and gives Alice epoch 1. Bob hasn't opened it yet,
  // so his device starts without a key for it.
  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok());
  const std::int64_t thread = key.value().first;
  const auto bob_id = bob.device().public_identity();
  const auto wrap = [&](std::int64_t channel, std::int32_t epoch) {
    // Epochs that Alice doesn't hold yet are created on her device first, since only an existing
    // key can be wrapped.
    if (!alice.device().has_channel_key(channel, epoch))
      alice.device().create_channel_key(channel, epoch);
    auto w = crypto::wrap_channel_key(alice.device(), alice.id, channel, epoch, bob.id, bob_id);
    EXPECT_TRUE(w.ok());
    return w.ok() ? std::move(w).value() : wire::WrappedKey{};
  };
  auto broken = wrap(-thread, 2);
  broken.signature = "broken";
  // The reply offers a key of a neighbouring thread, a key with a broken signature and a good one.
  // The good one is last, so it is stored only if the other two are skipped without ending the
  // loop.
  server_.script<cm::DmOpen>(
      devserver::Script::answer(sm::DmThread{thread,
                                             alice.id,
                                             alice.device().public_identity(),
                                             3,
                                             {wrap(-thread - 1, 1), broken, wrap(-thread, 3)},
                                             true}),
      bob.id);

  auto view = run(bob.state->open_dm_thread(alice.id));
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view.value().thread, thread);
  // The view repeats the epoch the server named, and of the thread's two keys in the reply only
  // that of epoch 3 could be stored.
  EXPECT_EQ(view.value().epoch, 3);
  EXPECT_TRUE(view.value().peer_has_key);
  EXPECT_EQ(view.value().peer_identity, alice.device().public_identity());
  EXPECT_FALSE(bob.device().has_channel_key(-thread - 1, 1));
  EXPECT_FALSE(bob.device().has_channel_key(-thread, 2));
  EXPECT_TRUE(bob.device().has_channel_key(-thread, 3));
}

TEST_F(Threads, AStaleSenderIdentityIsAskedForOnceMore) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok());
  const std::int64_t thread = key.value().first;
  // After this Bob holds the thread key and remembers the identity of Alice's first device, which
  // is about to become outdated.
  ASSERT_TRUE(run(bob.state->open_dm_thread(alice.id)).ok());
  ASSERT_TRUE(bob.device().has_channel_key(-thread, 1));

  // Alice moves to a new device that carries the thread key over.
  Client phone = second_device(alice);
  // The account now points to the phone's identity, while Bob still has the old one.
  phone.request<sm::Ok>(cm::ResetIdentity{phone.device().public_identity()});
  // With the same key on the phone, Bob can't fail for want of a key. What fails at first is the
  // check against the identity he remembers.
  copy_key(alice.device(), phone.device(), -thread, 1);
  send_in_thread(phone, thread, 1, "from my phone");

  auto push = bob.pushes->take<sm::DmMessage>();
  ASSERT_TRUE(push);
  const auto& dm = std::get<sm::DmMessage>(*push).message;
  // The frames are cleared after the sending, so the list below holds only what Bob asks for while
  // handling the push.
  server_.clear_frames();
  EXPECT_EQ(run(bob.state->handle_push(push)),
            std::optional<ClientEvent>(
                event::Dm{dm.id, dm.sent_at_ms, "from my phone", alice.id, alice.id}));
  // A single question is enough, and the thread isn't opened again because its key is already
  // there.
  EXPECT_EQ(kinds_sent(bob.id), std::vector<std::string>{"GetIdentity"});
  // The new identity replaces the remembered one, so the next message from the phone can be
  // checked without asking.
  EXPECT_EQ(bob.state->known_identities.at(alice.id), phone.device().public_identity());
}

TEST_F(Threads, OwnMessagesFromAnUnverifiableDeviceStayUnreadable) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok());
  const std::int64_t thread = key.value().first;
  // Here the phone doesn't register its identity, so the account still belongs to the first
  // device.
  Client phone = second_device(alice);
  // The key is shared, so the message stays unreadable because of its sender's identity and not
  // because a key is missing.
  copy_key(alice.device(), phone.device(), -thread, 1);
  send_in_thread(phone, thread, 1, "not verifiable");

  // Both of Alice's connections get the message; the first device reads it.
  auto push = alice.pushes->take<sm::DmMessage>();
  ASSERT_TRUE(push);
  const auto& dm = std::get<sm::DmMessage>(*push).message;
  server_.clear_frames();
  EXPECT_EQ(run(alice.state->handle_push(push)), std::optional<ClientEvent>(event::DmUnreadable{
                                                     alice.id, bob.id, dm.id, dm.sent_at_ms}));
  // For her own messages Alice's device doesn't ask the server for another identity, unlike the
  // retry made for a peer's message.
  EXPECT_TRUE(kinds_sent(alice.id).empty());
}

TEST_F(Threads, AThreadMessageSealedForAnotherChannelIsNotShown) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok());
  const std::int64_t thread = key.value().first;
  ASSERT_TRUE(run(bob.state->open_dm_thread(alice.id)).ok());

  // Alice's genuine message of another conversation, relabelled as this one.
  alice.device().create_channel_key(-(thread + 1), 1);
  // Bob gets this key as well. Without it the message would be unreadable anyway and the test
  // would prove nothing about the label.
  copy_key(alice.device(), bob.device(), -(thread + 1), 1);
  // The record claims this thread, but its content was sealed for -(thread + 1). That mismatch
  // alone has to keep the text from being shown.
  const wire::StoredDm relabelled{
      50, thread, alice.id, bob.id, 777, seal(alice, -(thread + 1), 1, "meant for someone else")};
  EXPECT_EQ(run(bob.state->decrypt_stored_dm(relabelled)),
            ClientEvent(event::DmUnreadable{alice.id, alice.id, 50, 777}));

  // The counterpart is sealed for -thread and is read by the same call. Its leading \x01 is
  // removed, so a member's text can't pass for a webhook post here either.
  const wire::StoredDm genuine{51,     thread, alice.id,
                               bob.id, 778,    seal(alice, -thread, 1, "\x01ovh{}")};
  EXPECT_EQ(run(bob.state->decrypt_stored_dm(genuine)),
            ClientEvent(event::Dm{51, 778, "ovh{}", alice.id, alice.id}));
}

}  // namespace
}  // namespace vel::client::testing
