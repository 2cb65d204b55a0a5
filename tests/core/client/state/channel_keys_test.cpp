// Channel keys on the client side: rotating and sharing a new epoch,
// fetching the keys others wrapped, and reading stored channel messages.

#include "core/crypto/wrap.hpp"
#include "core/wire/writer.hpp"
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {
namespace {

using ChannelKeys = StateTest;

TEST_F(ChannelKeys, RotationMakesTheNextEpochAndSharesItWithEveryMember) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice);
  join(bob, c, alice);

  // The new epoch is one more than the server's count for the channel, which starts at 0, so two
  // rotations give 1 and then 2.
  for (const std::int32_t epoch : {1, 2}) {
    SCOPED_TRACE(epoch);
    // Without this the second round would also find the upload of the first and the size check
    // would fail.
    server_.clear_frames();
    auto rotated = run(alice.state->rotate_channel_key(c.channel));
    ASSERT_TRUE(rotated.ok()) << rotated.error().text();
    EXPECT_TRUE(alice.device().has_channel_key(c.channel, epoch));

    const auto uploads = sent<cm::UploadChannelKeys>(alice.id);
    ASSERT_EQ(uploads.size(), 1u);
    // One key per member travels in a single message, so no member can be left out by a failure
    // between two uploads.
    ASSERT_EQ(uploads[0].keys.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(uploads[0].keys[i].channel, c.channel);
      EXPECT_EQ(uploads[0].keys[i].epoch, epoch);
      EXPECT_EQ(uploads[0].keys[i].wrapper, alice.id);
    }
    // Member order, the own user included.
    EXPECT_EQ(uploads[0].keys[0].recipient, alice.id);
    EXPECT_EQ(uploads[0].keys[1].recipient, bob.id);
  }
  // The server's own count has moved too, which is what the next rotation builds on.
  EXPECT_EQ(alice.request<sm::ChannelInfo>(cm::ChannelInfo{c.channel}).epoch, 2);

  // Bob picks both epochs up and reads what Alice seals under each.
  ASSERT_TRUE(run(bob.state->fetch_channel_keys(c.channel)).ok());
  for (const std::int32_t epoch : {1, 2}) {
    // The message ids are 11 and 12. Reading the older epoch after the newer key has arrived shows
    // that a fetch keeps both.
    auto read = run(bob.state->decrypt_channel_messages(
        stored(10 + epoch, seal(alice, c.channel, epoch, "epoch " + std::to_string(epoch)))));
    EXPECT_EQ(read, ClientEvent(event::ChannelMessage{10 + epoch, c.channel, alice.id,
                                                      "epoch " + std::to_string(epoch), 1234}));
  }
}

TEST_F(ChannelKeys, ARefusedUploadLeavesNoNewKey) {
  Client alice = sign_up("alice");
  const Community c = community(alice);
  // The scripted error takes the place of the server's answer to Alice's upload.
  server_.script<cm::UploadChannelKeys>(devserver::Script::error("no room for keys"), alice.id);

  auto rotated = run(alice.state->rotate_channel_key(c.channel));
  ASSERT_FALSE(rotated.ok());
  EXPECT_EQ(rotated.error().text(), "server: no room for keys");
  // A key kept after the refusal would be one that no other member can get, while the server still
  // counts epoch 0.
  EXPECT_FALSE(alice.device().has_channel_key(c.channel, 1));
  EXPECT_EQ(alice.request<sm::ChannelInfo>(cm::ChannelInfo{c.channel}).epoch, 0);
}

TEST_F(ChannelKeys, ADeviceThatIsNotTheAccountsCurrentOneNeitherMakesNorSharesKeys) {
  Client alice = sign_up("alice");
  const Community c = community(alice);
  // The laptop is logged in to Alice's account with a fresh device identity, but the server still
  // lists the identity of her first device.
  Client laptop = second_device(alice);

  server_.clear_frames();
  auto rotated = run(laptop.state->rotate_channel_key(c.channel));
  ASSERT_FALSE(rotated.ok());
  EXPECT_EQ(rotated.error().text(), "bad key: this device doesn't hold the account's current keys");
  // The laptop asks about the channel and stops there: the refusal comes from its own check,
  // before a key is uploaded. Frames are counted by account, so the list would also show anything
  // her first device sent.
  EXPECT_EQ(kinds_sent(alice.id), std::vector<std::string>{"ChannelInfo"});
  EXPECT_FALSE(laptop.device().has_channel_key(c.channel, 1));

  // The current device still rotates.
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
}

TEST_F(ChannelKeys, FetchingStoresOnlyKeysOfThatChannelForThisUser) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  Client carol = sign_up("carol");
  const Community c = community(alice);
  join(bob, c, alice);
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
  ASSERT_TRUE(run(bob.state->fetch_channel_keys(c.channel)).ok());
  // The held epoch is real and not scripted, so the broken copy below can be skipped only because
  // the key is there already.
  ASSERT_TRUE(bob.device().has_channel_key(c.channel, 1));

  const auto alice_id = alice.device().public_identity();
  const auto bob_id = bob.device().public_identity();
  const auto wrap = [](Client& by, std::int64_t channel, std::int32_t epoch, std::int64_t to,
                       const wire::PublicIdentity& identity) {
    // A key must exist on the wrapping device before it can be wrapped. One made earlier is used
    // as it is, so the copy of epoch 1 carries the same key that Bob holds.
    if (!by.device().has_channel_key(channel, epoch))
      by.device().create_channel_key(channel, epoch);
    auto w = crypto::wrap_channel_key(by.device(), by.id, channel, epoch, to, identity);
    EXPECT_TRUE(w.ok());
    // A blank key lets the lambda return after the failure has been recorded.
    return w.ok() ? std::move(w).value() : wire::WrappedKey{};
  };
  const std::int64_t elsewhere = c.channel + 1000;
  // Epoch 1 is held already: a broken copy of it is skipped unchecked.
  auto held = wrap(alice, c.channel, 1, bob.id, bob_id);
  held.signature = "broken";
  sm::ChannelKeys reply;
  // The order of the entries is part of the test. They are handled one after the other, and the
  // one for Carol, epoch 3, ends the fetch: epoch 2 before it is stored and epoch 4 after it is
  // not.
  reply.keys = {
      {held, alice_id},
      {wrap(alice, elsewhere, 1, bob.id, bob_id), alice_id},
      // Wrapped by Bob himself: opened with his own identity, not the one sent along.
      {wrap(bob, c.channel, 5, bob.id, bob_id), carol.device().public_identity()},
      {wrap(alice, c.channel, 2, bob.id, bob_id), alice_id},
      {wrap(alice, c.channel, 3, carol.id, carol.device().public_identity()), alice_id},
      {wrap(alice, c.channel, 4, bob.id, bob_id), alice_id},
  };
  // Wrapping for himself created epoch 5 on Bob's device. It is removed so that finding it
  // afterwards proves that the fetch opened the wrapped copy.
  bob.device().remove_channel_key(c.channel, 5);
  server_.script<cm::FetchChannelKeys>(devserver::Script::answer(reply), bob.id);

  auto fetched = run(bob.state->fetch_channel_keys(c.channel));
  ASSERT_FALSE(fetched.ok());
  // The key of the other channel came earlier in the reply and caused no error, so a foreign
  // channel is passed over while a foreign recipient fails the whole call.
  EXPECT_EQ(fetched.error().text(), "bad key: wrapped key is for someone else");
  EXPECT_FALSE(bob.device().has_channel_key(elsewhere, 1));
  EXPECT_TRUE(bob.device().has_channel_key(c.channel, 5));
  EXPECT_TRUE(bob.device().has_channel_key(c.channel, 2));
  EXPECT_FALSE(bob.device().has_channel_key(c.channel, 4));
  // The identity sent along with a key is not remembered just because it was in the reply.
  EXPECT_EQ(bob.state->known_identities.count(carol.id), 0u);
}

// A webhook post as the server stores it: not sealed, the post in MessagePack.
wire::ChannelCiphertext webhook_record(std::int64_t channel, std::int64_t sender) {
  wire::Bytes post;
  {
    wire::Writer w(post);
    // The header announces three pairs, so exactly three keys, each followed by its value, have to
    // be written after it.
    w.map_header(3);
    w.text("hook");
    w.sint(5);
    w.text("name");
    w.text("CI");
    w.text("text");
    w.text("built \"main\"");
  }
  return {channel, 1, sender, {}, post, "webhook"};
}

TEST_F(ChannelKeys, StoredMessagesAreReadFetchingWhatIsMissing) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice);
  join(bob, c, alice);
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());

  auto tampered = seal(alice, c.channel, 1, "hello");
  // Flipping a single bit is enough: the message must come out as unreadable, not as altered text.
  tampered.ciphertext[0] ^= 1;
  auto other_sender = seal(alice, c.channel, 1, "hello");
  // The sender is changed after sealing, so the label no longer agrees with what Alice sealed. The
  // expected event names the claimed sender, Bob.
  other_sender.sender = bob.id;
  // An epoch only Alice's device knows: Bob's fetch brings nothing for it.
  alice.device().create_channel_key(c.channel, 9);
  const auto unshared = seal(alice, c.channel, 9, "x");
  const event::ChannelMessageUnreadable unreadable{20, c.channel, alice.id};

  struct Case {
    const char* name;
    wire::ChannelCiphertext msg;
    ClientEvent expected;
  };
  // All cases run on the same client, so their order matters. The first one fetches the key of
  // epoch 1, the following ones reuse it, and the last asks again for epoch 9, which makes the two
  // fetches counted below. A leading \x01 marks a webhook post in the output and is therefore
  // taken off a member's own text.
  const Case cases[] = {
      // Bob holds neither the key nor Alice's identity yet: both are fetched.
      {"readable", seal(alice, c.channel, 1, "hello"),
       event::ChannelMessage{20, c.channel, alice.id, "hello", 1234}},
      {"member text posing as a webhook post", seal(alice, c.channel, 1, "\x01ovh{\"b\":\"x\"}"),
       event::ChannelMessage{20, c.channel, alice.id, "ovh{\"b\":\"x\"}", 1234}},
      {"webhook post", webhook_record(c.channel, alice.id),
       event::ChannelMessage{20, c.channel, alice.id,
                             "\x01ovh{\"b\":\"built \\\"main\\\"\",\"id\":5,\"n\":\"CI\"}", 1234}},
      {"tampered", tampered, unreadable},
      {"claims another sender", other_sender,
       event::ChannelMessageUnreadable{20, c.channel, bob.id}},
      {"epoch this device cannot get", unshared, unreadable},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(run(bob.state->decrypt_channel_messages(stored(20, test.msg))), test.expected);
  }
  // Keys are fetched only for an epoch that is missing.
  EXPECT_EQ(sent<cm::FetchChannelKeys>(bob.id).size(), 2u);

  // A webhook post needs no key and no identity: a client without a
  // connection still reads it.
  ClientState fresh = offline(bob.id);
  // The result has the same text as in the table, so reading a webhook post doesn't depend on
  // anything the connected client had fetched.
  EXPECT_EQ(run(fresh.decrypt_channel_messages(stored(21, webhook_record(c.channel, alice.id)))),
            ClientEvent(event::ChannelMessage{
                21, c.channel, alice.id,
                "\x01ovh{\"b\":\"built \\\"main\\\"\",\"id\":5,\"n\":\"CI\"}", 1234}));
}

}  // namespace
}  // namespace vel::client::testing
