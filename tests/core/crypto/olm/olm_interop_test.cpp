// Our Olm against Debian's libolm, both ways: session set-up from one-time
// and fallback keys, pre-key and normal messages, ratchet steps, out-of-order
// delivery across chains, tampered messages, sessions restored from their
// stored state in the middle of a conversation.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/device_state.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/olm/olm_account.hpp"
#include "tests/core/crypto/olm/libolm_oracle.hpp"

namespace vel::crypto {
namespace {

struct Wire {
  std::uint8_t type = 0;
  std::string body;  // base64
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const SecretBytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// One end of a conversation: ours or libolm's.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::string identity_key() = 0;
  // A fresh key of the given kind, published for others to start a session.
  virtual std::string publish_key(bool fallback) = 0;
  virtual void start_session(const std::string& their_identity, const std::string& their_key) = 0;
  virtual Wire encrypt(const std::string& text) = 0;
  // Decrypts with the session, or starts one from a pre-key message.
  virtual std::optional<std::string> decrypt(const std::string& their_identity, const Wire& m) = 0;
};

class OurPeer : public Peer {
 public:
  std::string identity_key() override { return account.curve25519_key_base64(); }
  std::string publish_key(bool fallback) override {
    std::optional<OlmPublishedKey> k;
    if (fallback) {
      account.generate_fallback_key();
      k = account.unpublished_fallback_key();
    } else {
      account.generate_one_time_keys(1);
      k = account.unpublished_one_time_keys().back();
    }
    account.mark_keys_as_published();
    return base64_encode(k->public_key);
  }
  void start_session(const std::string& their_identity, const std::string& their_key) override {
    session.emplace(*account.create_outbound_session(oracle::key_from_base64(their_identity),
                                                     oracle::key_from_base64(their_key)));
  }
  Wire encrypt(const std::string& text) override {
    auto m = session->encrypt(bytes_of(text));
    return {static_cast<std::uint8_t>(m->type), m->to_base64()};
  }
  std::optional<std::string> decrypt(const std::string& their_identity, const Wire& w) override {
    auto m = OlmMessage::from_base64(w.type, w.body);
    if (!m)
      return std::nullopt;
    if (!session) {
      auto in = account.create_inbound_session(oracle::key_from_base64(their_identity), *m);
      if (!in)
        return std::nullopt;
      session.emplace(std::move(in->session));
      return text_of(in->plaintext);
    }
    auto p = session->decrypt(*m);
    if (!p)
      return std::nullopt;
    return text_of(*p);
  }

  OlmAccount account = OlmAccount::create();
  std::optional<OlmSession> session;
};

class LibolmPeer : public Peer {
 public:
  std::string identity_key() override { return account.curve25519(); }
  std::string publish_key(bool fallback) override {
    return fallback ? account.generate_fallback_key() : account.generate_one_time_keys(1).back();
  }
  void start_session(const std::string& their_identity, const std::string& their_key) override {
    session = oracle::Session::outbound(account, their_identity, their_key);
  }
  Wire encrypt(const std::string& text) override {
    auto m = session->encrypt(text);
    return {static_cast<std::uint8_t>(m.type), m.body};
  }
  std::optional<std::string> decrypt(const std::string& their_identity, const Wire& w) override {
    if (!session) {
      session = oracle::Session::inbound(account, their_identity, w.body);
      if (!session)
        return std::nullopt;
    }
    return session->decrypt({w.type, w.body});
  }

  oracle::Account account;
  std::unique_ptr<oracle::Session> session;
};

using PeerFactory = std::function<std::unique_ptr<Peer>()>;
const PeerFactory kOurs = [] {
  return std::make_unique<OurPeer>();
};
const PeerFactory kLibolm = [] {
  return std::make_unique<LibolmPeer>();
};

struct Pairing {
  const char* name;
  PeerFactory a;  // starts the session
  PeerFactory b;
};
const Pairing kPairings[] = {
    {"ours to libolm", kOurs, kLibolm},
    {"libolm to ours", kLibolm, kOurs},
    {"ours to ours", kOurs, kOurs},
};

// One batch of the script: `count` messages from one side, of which those at
// `deliver` arrive now, in that order; the rest are held back until a flush
// (a step with count 0), which delivers them newest first.
struct Step {
  char from;
  int count;
  std::vector<int> deliver;
};

const std::vector<Step> kScript = {
    {'A', 3, {2, 0, 1}},  // pre-key messages out of order: the session starts from the last one
    {'B', 2, {1, 0}},    {'A', 1, {0}},    {'B', 4, {3, 1, 0, 2}}, {'A', 1, {0}},
    {'B', 1, {0}},       {'A', 1, {0}},    {'B', 1, {0}},          {'A', 1, {0}},
    {'B', 1, {0}},       {'A', 5, {4}},                   // four held back on this chain
    {'B', 1, {0}},       {'A', 2, {1, 0}}, {'A', 0, {}},  // the held messages of the older chain
                                                          // arrive now
    {'B', 3, {0, 1, 2}}, {'A', 1, {0}},
};

class Conversation {
 public:
  Conversation(Peer& a, Peer& b) : a_(a), b_(b), a_id_(a.identity_key()), b_id_(b.identity_key()) {}

  void run(const std::vector<Step>& script) {
    int n = 0;
    for (const Step& s : script) {
      Peer& from = s.from == 'A' ? a_ : b_;
      Peer& to = s.from == 'A' ? b_ : a_;
      const std::string& from_id = s.from == 'A' ? a_id_ : b_id_;
      auto& held = held_[s.from];
      if (s.count == 0) {
        while (!held.empty()) {
          deliver(to, from_id, held.back());
          held.pop_back();
        }
        continue;
      }
      std::vector<std::pair<Wire, std::string>> batch;
      for (int i = 0; i < s.count; ++i) {
        std::string text = "message " + std::to_string(n++) + " from " + s.from;
        Wire w = from.encrypt(text);
        // A side sends pre-key messages until it has heard from the other.
        EXPECT_EQ(w.type, heard_[s.from] ? 1 : 0) << text;
        batch.emplace_back(std::move(w), std::move(text));
      }
      std::vector<bool> sent_now(batch.size());
      for (int i : s.deliver) {
        deliver(to, from_id, batch[static_cast<std::size_t>(i)]);
        sent_now[static_cast<std::size_t>(i)] = true;
      }
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!sent_now[i])
          held.push_back(batch[i]);
      }
      if (!s.deliver.empty())
        heard_[s.from == 'A' ? 'B' : 'A'] = true;
    }
  }

 private:
  void deliver(Peer& to, const std::string& from_id, const std::pair<Wire, std::string>& m) {
    auto got = to.decrypt(from_id, m.first);
    ASSERT_TRUE(got.has_value()) << m.second;
    EXPECT_EQ(*got, m.second);
  }

  Peer& a_;
  Peer& b_;
  std::string a_id_, b_id_;
  std::map<char, std::vector<std::pair<Wire, std::string>>> held_;
  std::map<char, bool> heard_;
};

TEST(OlmInterop, ConversationsInEveryPairingAndKeyKind) {
  for (const Pairing& p : kPairings) {
    for (bool fallback : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (fallback ? ", fallback key" : ", one-time key"));
      auto a = p.a();
      auto b = p.b();
      a->start_session(b->identity_key(), b->publish_key(fallback));
      Conversation(*a, *b).run(kScript);
    }
  }
}

// ---------------------------------------------------------------- set-up fixtures

// Our device (Bob) and libolm's (Alice), with a session started by Alice.
struct LibolmToOurs {
  LibolmToOurs() {
    bob.generate_one_time_keys(3);
    keys = bob.unpublished_one_time_keys();
    bob.mark_keys_as_published();
    alice_session = oracle::Session::outbound(alice, bob.curve25519_key_base64(),
                                              base64_encode(keys[0].public_key));
  }
  PublicKey32 alice_key() { return oracle::key_from_base64(alice.curve25519()); }
  OlmMessage from_alice(const std::string& text) {
    auto m = alice_session->encrypt(text);
    return *OlmMessage::from_base64(static_cast<std::uint8_t>(m.type), m.body);
  }
  std::optional<std::string> to_alice(OlmSession& s, const std::string& text) {
    auto m = s.encrypt(bytes_of(text));
    return alice_session->decrypt({static_cast<std::size_t>(m->type), m->to_base64()});
  }
  // Bob's session from Alice's first message.
  OlmSession establish() {
    auto in = bob.create_inbound_session(alice_key(), from_alice("hello"));
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(text_of(in->plaintext), "hello");
    return std::move(in->session);
  }

  OlmAccount bob = OlmAccount::create();
  std::vector<OlmPublishedKey> keys;
  oracle::Account alice;
  std::unique_ptr<oracle::Session> alice_session;
};

OlmMessage altered(const OlmMessage& m, std::size_t at_from_end) {
  OlmMessage t = m;
  t.bytes[t.bytes.size() - 1 - at_from_end] ^= 0x01;
  return t;
}

TEST(OlmInterop, TamperedMessagesAreRefusedAndLeaveTheSessionUnchanged) {
  LibolmToOurs t;
  OlmSession bob = t.establish();
  ASSERT_EQ(t.to_alice(bob, "ack"), "ack");

  // Each message is tried with its MAC and with its body altered first; the
  // session must refuse both and stay as it was, then take the genuine one.
  auto check = [&](const OlmMessage& genuine, const std::string& text) {
    SCOPED_TRACE(text);
    ASSERT_EQ(genuine.type, OlmMessageType::Normal);
    const std::size_t mac_byte = 2;
    const std::size_t body_byte = kOlmMacBytes + 3;
    for (std::size_t at : {mac_byte, body_byte}) {
      const OlmSessionState before = bob.state();
      auto r = bob.decrypt(altered(genuine, at));
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), CoreErrorKind::Decrypt);
      EXPECT_EQ(bob.state(), before);
    }
    auto ok = bob.decrypt(genuine);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(text_of(*ok), text);
    // A replay finds no key any more.
    EXPECT_EQ(bob.decrypt(genuine).error().kind(), CoreErrorKind::Decrypt);
  };
  check(t.from_alice("new chain"), "new chain");  // Alice's ratchet step after Bob's reply
  check(t.from_alice("same chain"), "same chain");
  const OlmMessage held = t.from_alice("held back");
  check(t.from_alice("after it"), "after it");
  check(held, "held back");  // from a stored skipped key
}

TEST(OlmInterop, TamperedPreKeyMessageKeepsTheOneTimeKey) {
  LibolmToOurs t;
  const OlmMessage genuine = t.from_alice("first");
  ASSERT_EQ(genuine.type, OlmMessageType::PreKey);
  const OlmAccountState before = t.bob.state();
  auto r = t.bob.create_inbound_session(t.alice_key(), altered(genuine, 0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), CoreErrorKind::Decrypt);
  EXPECT_EQ(t.bob.state(), before);

  auto ok = t.bob.create_inbound_session(t.alice_key(), genuine);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(text_of(ok->plaintext), "first");
  EXPECT_EQ(t.bob.one_time_key_count(), 2u);  // now it is used up
}

TEST(OlmInterop, InboundSessionChecks) {
  LibolmToOurs t;
  const OlmMessage first = t.from_alice("first");

  // The sender's published key must be the one in the message.
  oracle::Account mallory;
  auto wrong = t.bob.create_inbound_session(oracle::key_from_base64(mallory.curve25519()), first);
  EXPECT_EQ(wrong.error().kind(), CoreErrorKind::Decrypt);

  auto in = t.bob.create_inbound_session(t.alice_key(), first);
  ASSERT_TRUE(in.ok());
  std::vector<OlmSession> sessions{std::move(in->session)};

  // The same pre-key message again: no second session, whether or not the
  // one-time key is still there.
  EXPECT_EQ(t.bob.create_inbound_session(t.alice_key(), first, sessions).error().kind(),
            CoreErrorKind::Decrypt);
  EXPECT_EQ(t.bob.create_inbound_session(t.alice_key(), first).error().kind(),
            CoreErrorKind::Decrypt);
  // A later pre-key message of the same session belongs to the held session.
  const OlmMessage second = t.from_alice("second");
  EXPECT_EQ(t.bob.create_inbound_session(t.alice_key(), second, sessions).error().kind(),
            CoreErrorKind::Decrypt);
  EXPECT_EQ(text_of(*sessions[0].decrypt(second)), "second");

  // A normal message is no start of a session.
  OlmMessage normal{OlmMessageType::Normal, first.bytes};
  EXPECT_EQ(t.bob.create_inbound_session(t.alice_key(), normal).error().kind(),
            CoreErrorKind::Decode);
}

TEST(OlmInterop, FallbackKeysServeSeveralSessionsAndSurviveOneRotation) {
  OlmAccount bob = OlmAccount::create();
  bob.generate_fallback_key();
  const std::string fallback = base64_encode(bob.unpublished_fallback_key()->public_key);
  bob.mark_keys_as_published();

  auto session_from = [&](const std::string& key) {
    oracle::Account alice;
    auto s = oracle::Session::outbound(alice, bob.curve25519_key_base64(), key);
    auto m = s->encrypt("hi");
    return bob.create_inbound_session(
        oracle::key_from_base64(alice.curve25519()),
        *OlmMessage::from_base64(static_cast<std::uint8_t>(m.type), m.body));
  };
  EXPECT_TRUE(session_from(fallback).ok());
  EXPECT_TRUE(session_from(fallback).ok());  // not consumed
  bob.generate_fallback_key();
  EXPECT_TRUE(session_from(fallback).ok());  // the previous one still serves
  bob.generate_fallback_key();
  EXPECT_EQ(session_from(fallback).error().kind(), CoreErrorKind::Decrypt);
}

// A session written into the device state and read back, in the middle of a
// conversation (a chain pending on each side, a stored skipped key), carries
// on with libolm in both directions.
TEST(OlmInterop, SessionRestoredFromStoredStateContinues) {
  LibolmToOurs t;
  OlmSession bob = t.establish();
  const OlmMessage skipped = t.from_alice("late");
  const OlmMessage next = t.from_alice("next");
  ASSERT_EQ(text_of(*bob.decrypt(next)), "next");
  ASSERT_EQ(t.to_alice(bob, "one"), "one");
  ASSERT_EQ(t.to_alice(bob, "two"), "two");

  DevicePickle pickle;
  pickle.account = t.bob.state();
  pickle.dm_sessions[t.alice.curve25519()].push_back(bob.state());
  auto bytes = encode_device_pickle(pickle);
  ASSERT_TRUE(bytes.ok());
  auto back = decode_device_pickle(bytes->span());
  ASSERT_TRUE(back.ok()) << back.error().text();
  ASSERT_EQ(*back, pickle);

  OlmSession restored(back->dm_sessions.at(t.alice.curve25519())[0]);
  EXPECT_EQ(text_of(*restored.decrypt(skipped)), "late");
  EXPECT_EQ(t.to_alice(restored, "three"), "three");
  EXPECT_EQ(text_of(*restored.decrypt(t.from_alice("after"))), "after");
  EXPECT_EQ(t.to_alice(restored, "four"), "four");

  // The restored account still accepts a session on its remaining keys.
  auto account = OlmAccount::from_state(back->account);
  ASSERT_TRUE(account.ok());
  oracle::Account carol;
  auto carol_session = oracle::Session::outbound(carol, account->curve25519_key_base64(),
                                                 base64_encode(t.keys[1].public_key));
  auto m = carol_session->encrypt("from carol");
  auto in = account->create_inbound_session(oracle::key_from_base64(carol.curve25519()),
                                            *OlmMessage::from_base64(0, m.body));
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(text_of(in->plaintext), "from carol");
}

TEST(OlmInterop, SignaturesVerifyWithLibolm) {
  OlmAccount a = OlmAccount::create();
  const std::string text = "wrap key text";
  const std::string sig = a.sign_base64(bytes_of(text));
  EXPECT_TRUE(oracle::ed25519_verify(a.ed25519_key_base64(), text, sig));
  EXPECT_FALSE(oracle::ed25519_verify(a.ed25519_key_base64(), "other text", sig));
}

}  // namespace
}  // namespace vel::crypto
