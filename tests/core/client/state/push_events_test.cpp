// The first stage of pushes that need work: pairwise direct messages and the
// re-sync, call signals, and the channel-key pushes.

#include "core/client/push_events.hpp"

#include "core/client/dm_events.hpp"
#include "core/crypto/dm.hpp"
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {
namespace {

using PushEvents = StateTest;

// Checks what ClientState::handle_push makes of a push in two ways: the event it returns, and the
// requests the development server received because of it. Some pushes come out of a client's
// PushLog after real traffic; others are built here and handed over directly, which allows
// contents of the test's own choosing. Nothing handles a logged push until the test passes it on,
// so a client can be kept without a key or with a stale push for as long as a case needs. The
// server's frames add up over a test, so the counts depend on where they were last cleared.
ServerMsgPtr push_of(wire::ServerMsg msg) {
  return std::make_shared<const wire::ServerMsg>(std::move(msg));
}

// ------------------------------------------------------ pairwise messages

TEST_F(PushEvents, APairwiseMessageIsAcknowledgedAndRead) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  // One claimed bundle serves both texts, so the second is encrypted when alice's device already
  // holds a session with this identity.
  const auto bundle = alice.request<sm::KeyBundle>(cm::ClaimKeys{bob.id});
  for (const char* text : {"hello", "\x01ovh{\"b\":\"fake\"}"}) {
    SCOPED_TRACE(text);
    auto ct = crypto::encrypt_dm(alice.device(), bundle.identity, bundle.one_time_key, text);
    ASSERT_TRUE(ct.ok());
    alice.request<sm::Ok>(cm::SendDm{bob.id, ct.value(), false});
    auto push = bob.pushes->take<sm::Dm>();
    ASSERT_TRUE(push);
    server_.clear_frames();
    // A text starting with byte 0x01 is expected without that byte: the second one arrives as
    // ovh{"b":"fake"}, while hello is unchanged. The re-sync envelope in the next test also starts
    // with 0x01 yet arrives whole, so the byte is not cut from all texts.
    const std::string expected = text[0] == '\x01' ? std::string(text + 1) : std::string(text);
    EXPECT_EQ(run(bob.state->handle_push(push)),
              std::optional<ClientEvent>(
                  event::Dm{std::nullopt, std::nullopt, expected, alice.id, alice.id}));
    const auto acks = sent<cm::AckDm>(bob.id);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].id, std::get<sm::Dm>(*push).id);
    // The push carries the sender's identity itself, so reading the message costs no GetIdentity,
    // just the acknowledgement.
    EXPECT_EQ(kinds_sent(bob.id), std::vector<std::string>{"AckDm"});
  }
}

TEST_F(PushEvents, AnUndecryptableMessageResyncsAtMostOncePerMinute) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  // A normal Olm message without any session: Bob cannot open it.
  const auto send_broken = [&] {
    // Type 1 cannot set up a session the way a type 0 pre-key message can. The same bytes stay
    // unreadable even after the re-sync below, which lets the later rounds fail on demand.
    alice.request<sm::Ok>(cm::SendDm{bob.id, wire::OlmCiphertext{1, {'A', 'w', 'o'}}, false});
    return bob.pushes->take<sm::Dm>();
  };
  const std::optional<ClientEvent> undecryptable = event::DmUndecryptable{alice.id};

  // Cleared once for the whole test; the SendDm and AckDm counts further down run on from here.
  server_.clear_frames();
  auto first = send_broken();
  ASSERT_TRUE(first);
  EXPECT_EQ(run(bob.state->handle_push(first)), undecryptable);
  // The unreadable message is acknowledged first. The re-sync then fetches alice's identity and
  // claims a new one-time key, which is what allows a fresh session instead of the one that is
  // missing.
  EXPECT_EQ(kinds_sent(bob.id),
            (std::vector<std::string>{"AckDm", "GetIdentity", "ClaimKeys", "SendDm"}));
  const auto resync = sent<cm::SendDm>(bob.id);
  ASSERT_EQ(resync.size(), 1u);
  EXPECT_EQ(resync[0].to, alice.id);
  EXPECT_TRUE(resync[0].silent);
  // The re-sync starts a session Alice can open: she reads the envelope.
  auto repaired = alice.pushes->take<sm::Dm>();
  ASSERT_TRUE(repaired);
  EXPECT_EQ(run(alice.state->handle_push(repaired)),
            std::optional<ClientEvent>(event::Dm{std::nullopt, std::nullopt,
                                                 std::string(RESYNC_ENVELOPE), bob.id, bob.id}));

  // Later failures within the interval (60 s counting as within) only notify.
  struct Later {
    std::int64_t after_ms;
    bool resyncs;
  };
  // Offsets are counted from the first re-sync, not from the latest failure. The failure at 60,000
  // ms therefore does not extend the interval, and the one at 60,001 ms re-syncs although it comes
  // 1 ms later.
  const Later later[] = {{10'000, false}, {60'000, false}, {60'001, true}};
  // The clock has not moved since the first failure, so this is exactly the time of the first
  // re-sync.
  const std::int64_t start = clock_.steady_ms.load();
  std::size_t resyncs = 1;
  for (const Later& l : later) {
    SCOPED_TRACE(l.after_ms);
    clock_.steady_ms = start + l.after_ms;
    auto push = send_broken();
    ASSERT_TRUE(push);
    EXPECT_EQ(run(bob.state->handle_push(push)), undecryptable);
    if (l.resyncs)
      ++resyncs;
    // A running total: 1 after 10 s, still 1 after 60 s, then 2 after 60.001 s.
    EXPECT_EQ(sent<cm::SendDm>(bob.id).size(), resyncs);
  }
  // One for the first message and one for each of the three later ones: the interval holds back
  // re-syncs, not acknowledgements.
  EXPECT_EQ(sent<cm::AckDm>(bob.id).size(), 4u);
}

TEST_F(PushEvents, AnIdentityThatDoesNotVerifyOnlyAcknowledgesAndNotifies) {
  Client bob = sign_up("bob");
  auto forged = crypto::CryptoDevice{}.public_identity();
  // The signature still belongs to the wrap key that was replaced, so the identity no longer
  // verifies.
  forged.wrap_key = crypto::CryptoDevice{}.public_identity().wrap_key;

  server_.clear_frames();
  EXPECT_EQ(run(bob.state->handle_push(push_of(sm::Dm{4242, 77, forged, {0, {'x'}}}))),
            std::optional<ClientEvent>(event::DmUndecryptable{77}));
  EXPECT_EQ(kinds_sent(bob.id), std::vector<std::string>{"AckDm"});
  EXPECT_EQ(sent<cm::AckDm>(bob.id)[0].id, 4242);
  // The refused identity leaves nothing behind in the state, neither a re-sync time nor a record
  // for user 77.
  EXPECT_TRUE(bob.state->resync_times.empty());
  EXPECT_TRUE(bob.state->known_identities.empty());
}

// ----------------------------------------------------------- call signals

TEST_F(PushEvents, CallSignalsReachOnlyTheirRecipientWithinTheWindow) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice);
  join(bob, c, alice);
  // Creates epoch 1, under which the signals below are sealed. Bob's copy of the key stays
  // unfetched, since no push is handled for him here.
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
  // The test clock stands still, so cases exactly at 90,000 ms and one millisecond beyond give the
  // same result on every run.
  const std::int64_t now = clock_.wall.load();
  const auto signal = [&](std::int64_t sent_ms, std::int64_t to, const std::string& body) {
    return std::to_string(sent_ms) + "\n" + std::to_string(to) + "\n" + body;
  };

  auto forged = seal(alice, c.channel, 1, signal(now, bob.id, "x"));
  // The text inside is on time and addressed to bob, so the changed bit is the one reason left for
  // dropping this signal.
  forged.ciphertext.back() ^= 1;
  struct Case {
    const char* name;
    wire::ChannelCiphertext msg;
    std::optional<std::string> body;  // delivered with this body, or dropped
  };
  // Each dropped case breaks a single rule. The body is whatever follows the second line feed, so
  // "a\nb\n" keeps its own line feeds. A plus sign before the time is accepted, a space is not.
  const Case cases[] = {
      // Bob lacks the channel key at first and fetches it.
      {"90 s old", seal(alice, c.channel, 1, signal(now - 90'000, bob.id, "{\"t\":\"ring\"}")),
       "{\"t\":\"ring\"}"},
      {"90.001 s old", seal(alice, c.channel, 1, signal(now - 90'001, bob.id, "x")), std::nullopt},
      {"90 s ahead", seal(alice, c.channel, 1, signal(now + 90'000, bob.id, "a\nb\n")), "a\nb\n"},
      {"empty body", seal(alice, c.channel, 1, signal(now, bob.id, "")), ""},
      {"plus sign", seal(alice, c.channel, 1, "+" + signal(now, bob.id, "p")), "p"},
      {"for another user", seal(alice, c.channel, 1, signal(now, alice.id, "x")), std::nullopt},
      {"bad number", seal(alice, c.channel, 1, " " + signal(now, bob.id, "x")), std::nullopt},
      {"two parts", seal(alice, c.channel, 1, std::to_string(now) + "\n" + "x"), std::nullopt},
      {"forged", forged, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<ClientEvent> expected;
    // Tests whether a body is expected, not whether it has text: the empty body must still produce
    // an event.
    if (test.body)
      expected = event::CallSignal{alice.id, c.channel, *test.body};
    EXPECT_EQ(run(bob.state->handle_push(push_of(sm::CallSignal{test.msg}))), expected);
  }
  // Counted over all the cases: the first signal brings the key in, and the rest find it on the
  // device.
  EXPECT_EQ(sent<cm::FetchChannelKeys>(bob.id).size(), 1u);
}

TEST_F(PushEvents, ACallSignalInAThreadOpensTheThreadForItsKey) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  auto key = run(alice.state->ensure_dm_thread_key(bob.id));
  ASSERT_TRUE(key.ok());
  // A thread's key is used under the negated thread number, which keeps it apart from the positive
  // numbers of server channels.
  const std::int64_t channel = -key.value().first;
  const std::string text =
      std::to_string(clock_.wall.load()) + "\n" + std::to_string(bob.id) + "\n{\"t\":\"offer\"}";

  EXPECT_EQ(run(bob.state->handle_push(push_of(sm::CallSignal{seal(alice, channel, 1, text)}))),
            std::optional<ClientEvent>(event::CallSignal{alice.id, channel, "{\"t\":\"offer\"}"}));
  // Bob has never opened this thread, so he has to open it with the signal's sender before he can
  // read the signal.
  const auto opened = sent<cm::DmOpen>(bob.id);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].user, alice.id);
}

// ----------------------------------------------------------- channel keys

TEST_F(PushEvents, ARotationRequestRotatesOnlyWhileTheRotationIsPending) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice, /*history_visible=*/false);
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
  // A newcomer who may not read the history makes the key due for rotation.
  join(bob, c, alice);
  // Both copies are taken before either is handled. Bob's must date from before the rotation, or
  // the case of a request that comes too late would not be tested.
  auto to_alice = alice.pushes->take<sm::RotationRequired>();
  auto to_bob = bob.pushes->take<sm::RotationRequired>();
  ASSERT_TRUE(to_alice && to_bob);

  server_.clear_frames();
  EXPECT_EQ(run(alice.state->handle_push(to_alice)), std::nullopt);
  // Handling the request looks at the channel twice before uploading the new keys; bob's copy
  // below stops after one look because nothing is pending any more.
  EXPECT_EQ(kinds_sent(alice.id),
            (std::vector<std::string>{"ChannelInfo", "ChannelInfo", "UploadChannelKeys"}));
  EXPECT_TRUE(alice.device().has_channel_key(c.channel, 2));

  // By the time Bob handles his copy the rotation is done.
  EXPECT_EQ(run(bob.state->handle_push(to_bob)), std::nullopt);
  EXPECT_EQ(kinds_sent(bob.id), std::vector<std::string>{"ChannelInfo"});

  // Bob is told his key is waiting and fetches it; he never gets epoch 1.
  auto available = bob.pushes->take<sm::KeysAvailable>();
  ASSERT_TRUE(available);
  EXPECT_EQ(run(bob.state->handle_push(available)), std::nullopt);
  EXPECT_TRUE(bob.device().has_channel_key(c.channel, 2));
  EXPECT_FALSE(bob.device().has_channel_key(c.channel, 1));
}

TEST_F(PushEvents, KeysNeededSharesTheKeysThisDeviceHoldsWithMembersWhoMayReadThem) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice);
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
  // Bob joins after epoch 1 was made and may read the history, so the server asks for that epoch
  // on his behalf.
  join(bob, c, alice);
  auto needed = alice.pushes->take<sm::KeysNeeded>();
  ASSERT_TRUE(needed);
  EXPECT_EQ(std::get<sm::KeysNeeded>(*needed).needed,
            (std::vector<std::pair<std::int64_t, std::int32_t>>{{bob.id, 1}}));

  // Pairs that are skipped: not a member, an epoch before the member's first,
  // an epoch this device lacks. Nothing is uploaded for them.
  server_.clear_frames();
  EXPECT_EQ(run(alice.state->handle_push(
                push_of(sm::KeysNeeded{c.channel, {{999, 1}, {bob.id, 0}, {bob.id, 7}}}))),
            std::nullopt);
  EXPECT_EQ(kinds_sent(alice.id), std::vector<std::string>{"ChannelInfo"});

  // A device that is not the account's current one shares nothing.
  Client laptop = second_device(alice);
  // With the key copied over, the laptop lacks nothing but the account's published identity, so
  // that alone must stop it from sharing.
  copy_key(alice.device(), laptop.device(), c.channel, 1);
  server_.clear_frames();
  EXPECT_EQ(run(laptop.state->handle_push(needed)), std::nullopt);
  // Both devices sign in to one account, so the laptop's requests are listed under alice's id.
  EXPECT_EQ(kinds_sent(alice.id), std::vector<std::string>{"ChannelInfo"});

  server_.clear_frames();
  // The same push that the laptop declined is answered by the current device, with one key for one
  // member.
  EXPECT_EQ(run(alice.state->handle_push(needed)), std::nullopt);
  const auto uploads = sent<cm::UploadChannelKeys>(alice.id);
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].keys.size(), 1u);
  EXPECT_EQ(uploads[0].keys[0].recipient, bob.id);
  EXPECT_EQ(uploads[0].keys[0].epoch, 1);

  auto available = bob.pushes->take<sm::KeysAvailable>();
  ASSERT_TRUE(available);
  EXPECT_EQ(run(bob.state->handle_push(available)), std::nullopt);
  // Proves that the uploaded key really opens alice's messages; the id 1 and time 1234 come from
  // stored().
  EXPECT_EQ(run(bob.state->decrypt_channel_messages(stored(1, seal(alice, c.channel, 1, "hi")))),
            ClientEvent(event::ChannelMessage{1, c.channel, alice.id, "hi", 1234}));
}

TEST_F(PushEvents, AGrantedChannelIsReportedWhetherOrNotItsKeysCame) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const Community c = community(alice);
  join(bob, c, alice);
  ASSERT_TRUE(run(alice.state->rotate_channel_key(c.channel)).ok());
  const std::optional<ClientEvent> granted = event::ChannelGranted{c.channel};

  // Makes bob's next key fetch fail; the one after it gets the server's normal answer.
  server_.script<cm::FetchChannelKeys>(devserver::Script::error("try later"), bob.id);
  EXPECT_EQ(run(bob.state->handle_push(push_of(sm::ChannelGranted{c.channel}))), granted);
  EXPECT_FALSE(bob.device().has_channel_key(c.channel, 1));

  // The same push again now brings the key, so an earlier failed fetch does not block a later one.
  EXPECT_EQ(run(bob.state->handle_push(push_of(sm::ChannelGranted{c.channel}))), granted);
  EXPECT_TRUE(bob.device().has_channel_key(c.channel, 1));
}

}  // namespace
}  // namespace vel::client::testing
