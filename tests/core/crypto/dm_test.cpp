// Olm direct messages: session creation from a one-time key and from a
// pre-key message, the order of a peer's sessions, and the failures.
#include "core/crypto/dm.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/sealed.hpp"
#include "device_test_util.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::error_kind;
using test::error_text;

struct Peer {
  CryptoDevice device;
  wire::PublicIdentity id = device.public_identity();
  std::vector<wire::OneTimeKey> keys = device.generate_one_time_keys(5);

  wire::OneTimeKey claim() {
    wire::OneTimeKey k = keys.front();
    keys.erase(keys.begin());
    return k;
  }
  std::size_t sessions_with(const Peer& other) const {
    auto it = device.dm_sessions().find(other.id.curve25519);
    return it == device.dm_sessions().end() ? 0 : it->second.size();
  }
};

// Sends `body` from `a` to `b` and checks that it arrives.
void deliver(Peer& from, Peer& to, const std::string& body,
             std::optional<wire::OneTimeKey> otk = std::nullopt) {
  const auto ct = encrypt_dm(from.device, to.id, otk, body);
  ASSERT_TRUE(ct.ok()) << ct.error().text();
  const auto got = decrypt_dm(to.device, from.id, *ct);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, body);
}

TEST(DirectMessage, FirstMessageStartsSessionsOnBothSides) {
  Peer alice, bob;
  EXPECT_EQ(error_text(encrypt_dm(alice.device, bob.id, std::nullopt, "hi")),
            "no session with this user and no one-time key supplied");

  const std::size_t bob_otks = bob.device.account().one_time_key_count();
  const auto first = encrypt_dm(alice.device, bob.id, bob.claim(), "hi");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->msg_type, 0);
  // The body is the message's base64 text.
  EXPECT_TRUE(base64_decode(std::string(first->body.begin(), first->body.end())).has_value());
  EXPECT_TRUE(has_dm_session(alice.device, bob.id));
  EXPECT_EQ(decrypt_dm(bob.device, alice.id, *first).value(), "hi");
  EXPECT_EQ(bob.device.account().one_time_key_count(), bob_otks - 1);  // consumed
  EXPECT_EQ(alice.sessions_with(bob), 1u);
  EXPECT_EQ(bob.sessions_with(alice), 1u);

  // Until Bob answers, Alice keeps sending pre-key messages of the same session.
  const auto second = encrypt_dm(alice.device, bob.id, std::nullopt, "again");
  EXPECT_EQ(second->msg_type, 0);
  EXPECT_EQ(decrypt_dm(bob.device, alice.id, *second).value(), "again");
  EXPECT_EQ(bob.sessions_with(alice), 1u);

  const auto reply = encrypt_dm(bob.device, alice.id, std::nullopt, "");
  EXPECT_EQ(reply->msg_type, 1);
  EXPECT_EQ(decrypt_dm(alice.device, bob.id, *reply).value(), "");
  const auto third = encrypt_dm(alice.device, bob.id, std::nullopt, std::string(100'000, 'z'));
  EXPECT_EQ(third->msg_type, 1);
  EXPECT_EQ(decrypt_dm(bob.device, alice.id, *third).value(), std::string(100'000, 'z'));
  EXPECT_EQ(alice.sessions_with(bob), 1u);
}

TEST(DirectMessage, EncryptFaults) {
  Peer alice, bob;
  const wire::OneTimeKey otk = bob.claim();
  wire::OneTimeKey bad_sig = otk;
  bad_sig.signature = test::flip_signature_bit(otk.signature);
  wire::OneTimeKey bad_key = otk;
  bad_key.key = "AAAA";
  bad_key.signature = bob.device.sign(test::bytes_of(bad_key.key));
  wire::PublicIdentity bad_curve = bob.id;
  bad_curve.curve25519 = "#";
  const struct {
    const char* name;
    wire::PublicIdentity peer;
    std::optional<wire::OneTimeKey> otk;
    std::string want;
  } cases[] = {
      {"no session, no key", bob.id, std::nullopt,
       "no session with this user and no one-time key supplied"},
      {"key signed by someone else", bob.id, bad_sig, "bad signature"},
      {"key signed by another identity", alice.id, otk, "bad signature"},
      {"key not a Curve25519 key", bob.id, bad_key, "bad key: one-time key: 3 bytes, expected 32"},
      {"identity key unreadable", bad_curve, otk, "bad key: Curve25519 key: invalid base64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(encrypt_dm(alice.device, c.peer, c.otk, "x")), c.want) << c.name;
    EXPECT_TRUE(alice.device.dm_sessions().empty()) << c.name;
  }
}

TEST(DirectMessage, DecryptFaults) {
  Peer alice, bob, carol;
  const wire::OlmCiphertext pre_key = encrypt_dm(alice.device, bob.id, bob.claim(), "hi").value();
  ASSERT_TRUE(decrypt_dm(bob.device, alice.id, pre_key).ok());
  const wire::OlmCiphertext normal = encrypt_dm(bob.device, alice.id, std::nullopt, "yo").value();
  ASSERT_EQ(normal.msg_type, 1);
  // A pre-key message to Carol from Alice, for the identity checks.
  const wire::OlmCiphertext to_carol =
      encrypt_dm(alice.device, carol.id, carol.claim(), "c").value();

  auto with_body_char = [](wire::OlmCiphertext c, std::size_t from_end) {
    std::uint8_t& ch = c.body[c.body.size() - from_end];
    ch = ch == 'A' ? 'B' : 'A';
    return c;
  };
  const struct {
    const char* name;
    Peer* receiver;
    Peer* claimed_sender;
    wire::OlmCiphertext message;
    CoreErrorKind want;
  } cases[] = {
      {"message type 2", &alice, &bob, {2, normal.body}, CoreErrorKind::Decode},
      {"body not base64", &alice, &bob, {1, Bytes{'*', '*', '*'}}, CoreErrorKind::Decode},
      {"body empty", &alice, &bob, {1, {}}, CoreErrorKind::Decode},
      {"normal message without a session", &carol, &bob, normal, CoreErrorKind::Decrypt},
      {"altered MAC", &alice, &bob, with_body_char(normal, 2), CoreErrorKind::Decrypt},
      {"replayed pre-key message", &bob, &alice, pre_key, CoreErrorKind::Decrypt},
      {"pre-key message claimed by another sender", &carol, &bob, to_carol, CoreErrorKind::Decrypt},
      {"pre-key message for another device", &bob, &alice, to_carol, CoreErrorKind::Decrypt},
  };
  for (const auto& c : cases) {
    const std::size_t before = c.receiver->sessions_with(*c.claimed_sender);
    EXPECT_EQ(error_kind(decrypt_dm(c.receiver->device, c.claimed_sender->id, c.message)), c.want)
        << c.name;
    EXPECT_EQ(c.receiver->sessions_with(*c.claimed_sender), before) << c.name;
  }
  EXPECT_TRUE(carol.device.dm_sessions().empty());
  // The failures changed nothing: the real messages still arrive.
  EXPECT_EQ(decrypt_dm(alice.device, bob.id, normal).value(), "yo");
  EXPECT_EQ(decrypt_dm(carol.device, alice.id, to_carol).value(), "c");
}

TEST(DirectMessage, SessionThatDecryptsKeepsItsStateWhenThePayloadFails) {
  Peer alice, bob;
  deliver(alice, bob, "hi", bob.claim());
  deliver(bob, alice, "hello");
  // A message that is no padded payload, sent on the established session.
  OlmSession& session = alice.device.dm_sessions().at(bob.id.curve25519).front();
  const OlmMessage raw = session.encrypt(test::bytes_of("ab")).value();
  const std::string text = raw.to_base64();
  const wire::OlmCiphertext odd{static_cast<std::uint8_t>(raw.type),
                                Bytes(text.begin(), text.end())};
  EXPECT_EQ(error_kind(decrypt_dm(bob.device, alice.id, odd)), CoreErrorKind::Padding);
  EXPECT_EQ(error_kind(decrypt_dm(bob.device, alice.id, odd)), CoreErrorKind::Decrypt);  // used
  deliver(alice, bob, "after");
}

TEST(DirectMessage, RemovedSessionsNeedANewOneTimeKey) {
  Peer alice, bob;
  deliver(alice, bob, "hi", bob.claim());
  remove_dm_sessions(alice.device, bob.id);
  EXPECT_FALSE(has_dm_session(alice.device, bob.id));
  EXPECT_EQ(error_kind(encrypt_dm(alice.device, bob.id, std::nullopt, "x")),
            CoreErrorKind::NoSession);
  deliver(alice, bob, "fresh start", bob.claim());
  // Bob keeps the old session behind the new one.
  EXPECT_EQ(bob.sessions_with(alice), 2u);
  EXPECT_EQ(alice.sessions_with(bob), 1u);
  deliver(bob, alice, "reply on the new session");
}

TEST(DirectMessage, SessionThatDecryptsMovesToTheFront) {
  Peer alice, bob;
  deliver(alice, bob, "hi", bob.claim());  // session S1
  deliver(bob, alice, "hello");
  // Bob, saved now, knows only S1.
  CryptoDevice bob_with_s1 = test::reopen(bob.device);

  // Bob starts a second session S2; Alice now holds [S2, S1].
  remove_dm_sessions(bob.device, alice.id);
  deliver(bob, alice, "second session", alice.claim());
  ASSERT_EQ(alice.sessions_with(bob), 2u);

  // A message on S1 decrypts only with Alice's second session, which moves
  // to the front and encrypts her next message.
  const auto on_s1 = encrypt_dm(bob_with_s1, alice.id, std::nullopt, "old session");
  ASSERT_TRUE(on_s1.ok());
  EXPECT_EQ(decrypt_dm(alice.device, bob.id, *on_s1).value(), "old session");
  const auto answer = encrypt_dm(alice.device, bob.id, std::nullopt, "answer on S1");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(decrypt_dm(bob_with_s1, alice.id, *answer).value(), "answer on S1");
  EXPECT_EQ(alice.sessions_with(bob), 2u);
}

TEST(DirectMessage, AMessageThatOpenedIsRecognisedWhenItComesAgain) {
  Peer alice, bob;
  const auto first = encrypt_dm(alice.device, bob.id, bob.claim(), "pre-key");
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(dm_already_decrypted(bob.device, alice.id, *first));
  ASSERT_TRUE(decrypt_dm(bob.device, alice.id, *first).ok());
  deliver(bob, alice, "reply");
  const auto normal = encrypt_dm(alice.device, bob.id, std::nullopt, "normal");
  ASSERT_TRUE(normal.ok());
  ASSERT_TRUE(decrypt_dm(bob.device, alice.id, *normal).ok());

  for (const wire::OlmCiphertext* again : {&*first, &*normal}) {
    EXPECT_TRUE(dm_already_decrypted(bob.device, alice.id, *again));
    // Its message key is used up: only the digest tells it from a failure.
    EXPECT_EQ(error_kind(decrypt_dm(bob.device, alice.id, *again)), CoreErrorKind::Decrypt);
  }
  // Only a byte-for-byte repeat from the same peer matches; one that did not
  // open is not remembered.
  wire::OlmCiphertext altered = *normal;
  altered.body.back() ^= 1;
  EXPECT_FALSE(dm_already_decrypted(bob.device, alice.id, altered));
  EXPECT_FALSE(decrypt_dm(bob.device, alice.id, altered).ok());
  EXPECT_FALSE(dm_already_decrypted(bob.device, alice.id, altered));
  EXPECT_FALSE(dm_already_decrypted(bob.device, Peer{}.id, *normal));

  // The window keeps the latest messages only.
  for (std::size_t i = 0; i < kDmSeenWindow; ++i)
    deliver(alice, bob, "filler");
  EXPECT_EQ(bob.device.dm_seen().at(alice.id.curve25519).size(), kDmSeenWindow);
  EXPECT_FALSE(dm_already_decrypted(bob.device, alice.id, *normal));
}

TEST(DirectMessage, AFreshSessionSendsWhileEarlierOnesStillReceive) {
  Peer alice, bob;
  deliver(alice, bob, "hi", bob.claim());  // S1
  deliver(bob, alice, "hello");
  // Alice's messages on their way under S1 when she starts S2.
  const auto in_flight = encrypt_dm(alice.device, bob.id, std::nullopt, "sent under S1");
  ASSERT_TRUE(in_flight.ok());
  ASSERT_TRUE(start_dm_session(alice.device, bob.id, bob.claim()).ok());
  EXPECT_EQ(alice.sessions_with(bob), 2u);
  const auto on_s2 = encrypt_dm(alice.device, bob.id, std::nullopt, "fresh");
  ASSERT_TRUE(on_s2.ok());
  EXPECT_EQ(on_s2->msg_type, 0);  // a pre-key message: S2 is new
  EXPECT_EQ(decrypt_dm(bob.device, alice.id, *on_s2).value(), "fresh");
  EXPECT_EQ(decrypt_dm(bob.device, alice.id, *in_flight).value(), "sent under S1");
  // Bob answers on one of them; Alice opens it.
  deliver(bob, alice, "both open");

  // A bad key starts nothing.
  wire::OneTimeKey forged = bob.claim();
  forged.signature = alice.claim().signature;
  EXPECT_FALSE(start_dm_session(alice.device, bob.id, forged).ok());
  EXPECT_EQ(alice.sessions_with(bob), 2u);

  // At most kMaxDmSessionsPerPeer per peer: the least recently used goes.
  Peer carol;
  std::vector<wire::OneTimeKey> carol_keys = carol.device.generate_one_time_keys(8);
  for (std::size_t i = 0; i < kMaxDmSessionsPerPeer + 2; ++i)
    ASSERT_TRUE(start_dm_session(alice.device, carol.id, carol_keys[i]).ok());
  EXPECT_EQ(alice.sessions_with(carol), kMaxDmSessionsPerPeer);
}

}  // namespace
}  // namespace vel::crypto
