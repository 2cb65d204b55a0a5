// Our Olm sessions on their own: the bounds on chains, stored keys and gaps,
// states with longer lists than we keep, and malformed messages.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/olm/olm_account.hpp"
#include "core/wire/codec.hpp"
#include "tests/core/crypto/olm/olm_test_util.hpp"

namespace vel::crypto {
namespace {

// Copies by length, so an empty plaintext or one with zero bytes compares as it is.
std::string text_of(const SecretBytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Alice and Bob with a session each, both having heard from the other.
struct Pair {
  // The order matters: Bob publishes a key, Alice builds her session on it, and Bob's session can
  // only come from her first pre-key message. The accounts are ready by then, as member
  // initialisers run before this body.
  Pair() {
    bob_account.generate_one_time_keys(1);
    // Taken before the keys are marked as published, while the new key is still listed as
    // unpublished.
    const PublicKey32 otk = bob_account.unpublished_one_time_keys()[0].public_key;
    bob_account.mark_keys_as_published();
    alice.emplace(*alice_account.create_outbound_session(bob_account.curve25519_key(), otk));
    auto in = bob_account.create_inbound_session(alice_account.curve25519_key(),
                                                 *alice->encrypt(bytes_of("hi")));
    bob.emplace(std::move(in->session));
    // Once Alice has read a reply she stops sending pre-key messages, and her next message takes a
    // ratchet step. So the first from_alice() of a test yields normal messages on a chain that Bob
    // has not seen.
    EXPECT_EQ(text_of(*alice->decrypt(*bob->encrypt(bytes_of("hello")))), "hello");
  }

  // Alice's messages "0".."n-1" on one chain.
  std::vector<OlmMessage> from_alice(int n) {
    // Nothing is decrypted in between, so Alice takes no further ratchet step. The texts restart
    // at "0" on every call, but the chain index runs on until Bob replies.
    std::vector<OlmMessage> out;
    for (int i = 0; i < n; ++i)
      out.push_back(*alice->encrypt(bytes_of(std::to_string(i))));
    return out;
  }
  // Alice reading a reply with a new ratchet key is what moves her to a new chain. Bob sends such
  // a key only if he has read from a new chain of hers since his last reply, so call this after a
  // successful decrypt.
  void bob_replies() { ASSERT_TRUE(alice->decrypt(*bob->encrypt(bytes_of("reply"))).ok()); }

  OlmAccount alice_account = OlmAccount::create();
  OlmAccount bob_account = OlmAccount::create();
  std::optional<OlmSession> alice;
  std::optional<OlmSession> bob;
};

// A refusal here means Decrypt, not Decode: the message must parse and then fail on its key or
// MAC. The state copy taken first shows that no chain, index or stored key moved during the
// attempt.
void expect_refused(OlmSession& s, const OlmMessage& m) {
  const OlmSessionState before = s.state();
  auto r = s.decrypt(m);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), CoreErrorKind::Decrypt);
  EXPECT_EQ(s.state(), before);
}

// On success this moves the session on, so a message can be passed here once; the order of calls
// in a test is part of what it checks.
void expect_text(OlmSession& s, const OlmMessage& m, const std::string& text) {
  auto r = s.decrypt(m);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(text_of(*r), text);
}

// With G for the gap, each batch has indexes 0 to G+1. The last one is one step too far and is
// refused, the one before it is exactly G ahead and is accepted.
TEST(OlmSessionBounds, MessageGap) {
  Pair p;
  // A new chain: the first message may be at most the gap ahead.
  auto first = p.from_alice(static_cast<int>(kOlmMaxMessageGap) + 2);
  expect_refused(*p.bob, first.back());
  expect_text(*p.bob, first[kOlmMaxMessageGap], std::to_string(kOlmMaxMessageGap));
  // Bob's chain now stands at G+1, so the message refused a moment ago is simply the next one.
  expect_text(*p.bob, first.back(), std::to_string(kOlmMaxMessageGap + 1));
  // An existing chain: the same from where the chain stands.
  auto more = p.from_alice(static_cast<int>(kOlmMaxMessageGap) + 2);
  // Bob has not replied, so this batch continues the chain at index G+2, where Bob stands. Its
  // last message is again G+1 ahead of him, although its text is counted from "0".
  expect_refused(*p.bob, more.back());
  expect_text(*p.bob, more[kOlmMaxMessageGap], std::to_string(kOlmMaxMessageGap));
}

TEST(OlmSessionBounds, SkippedKeysPerChain) {
  Pair p;
  // With K for the bound, n is K+10. Reading the last message, index K+9, skips K+9 keys, nine
  // more than may be kept.
  const int n = static_cast<int>(kOlmMaxSkippedKeysPerChain) + 10;
  auto msgs = p.from_alice(n);
  expect_text(*p.bob, msgs.back(), std::to_string(n - 1));
  const auto& chain = p.bob->state().receiving_chains.inner.back();
  EXPECT_EQ(chain.skipped_message_keys.inner.size(), kOlmMaxSkippedKeysPerChain);
  // The nine oldest keys are dropped: n - 1 - K = 9, so indexes 9 to K+8 remain. Index 8 must be
  // refused and index 9 must still decrypt.
  const std::size_t oldest_kept = static_cast<std::size_t>(n) - 1 - kOlmMaxSkippedKeysPerChain;
  expect_refused(*p.bob, msgs[oldest_kept - 1]);
  expect_text(*p.bob, msgs[oldest_kept], std::to_string(oldest_kept));
  // The newest stored key, index K+8. Each key is removed on use, so two deliveries leave K - 2.
  expect_text(*p.bob, msgs[static_cast<std::size_t>(n) - 2], std::to_string(n - 2));
  EXPECT_EQ(p.bob->state().receiving_chains.inner.back().skipped_message_keys.inner.size(),
            kOlmMaxSkippedKeysPerChain - 2);
}

TEST(OlmSessionBounds, ReceivingChains) {
  Pair p;
  // Each round leaves one message of a new chain of Alice's undelivered.
  std::vector<OlmMessage> held;
  // With C for the bound, rounds 0 to C make C+1 chains, on top of the one "hi" came in on. Of
  // these C+2 chains the two oldest go, that of "hi" and that of round 0, so held[1] is on the
  // oldest chain still kept.
  for (std::size_t round = 0; round <= kOlmMaxReceivingChains; ++round) {
    auto two = p.from_alice(2);
    held.push_back(two[0]);
    expect_text(*p.bob, two[1], "1");
    // Without this reply Alice would stay on the same chain and the rounds would add skipped keys
    // instead of chains.
    p.bob_replies();
  }
  EXPECT_EQ(p.bob->state().receiving_chains.inner.size(), kOlmMaxReceivingChains);
  expect_refused(*p.bob, held[0]);  // its chain was the oldest and is gone
  expect_text(*p.bob, held[1], "0");
}

// States written elsewhere may keep more chains and keys than we do: they
// read back whole and the session works with them, trimming as it goes.
TEST(OlmSessionBounds, LongerListsReadBackAndStillWork) {
  Pair p;
  auto msgs = p.from_alice(3);
  expect_text(*p.bob, msgs[2], "2");
  OlmSessionState s = p.bob->state();
  auto& newest = s.receiving_chains.inner.back();
  // Bob holds two real keys here, for "0" and "1". Fillers go in at the front until there are five
  // more than the bound, so the real keys stay at the end of the list.
  while (newest.skipped_message_keys.inner.size() < kOlmMaxSkippedKeysPerChain + 5) {
    newest.skipped_message_keys.inner.insert(newest.skipped_message_keys.inner.begin(),
                                             OlmMessageKey{StoredKey32{}, 1000});
  }
  OlmReceivingChain spare = s.receiving_chains.inner.front();
  // The changed byte keeps the copies from matching the ratchet key of the real chain they are
  // taken from.
  spare.ratchet_key[0] ^= 0xff;
  while (s.receiving_chains.inner.size() < kOlmMaxReceivingChains + 2) {
    s.receiving_chains.inner.insert(s.receiving_chains.inner.begin(), spare);
  }
  auto bytes = wire::encode_as_arrays(s);
  ASSERT_TRUE(bytes.ok());
  auto back = wire::decode<OlmSessionState>(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(*back, s);

  // The key for "0" has to be found behind the fillers, in a list longer than a session of ours
  // would build.
  OlmSession restored(*back);
  expect_text(restored, msgs[0], "0");
  // A new chain pushes out the oldest down to the bound.
  p.bob = restored;
  // Bob must reply from the restored session for Alice to start a new chain. Her next message
  // makes it C+3 chains, C being the bound, and the three oldest are dropped.
  p.bob_replies();
  auto next = p.from_alice(1);
  expect_text(*p.bob, next[0], "0");
  EXPECT_EQ(p.bob->state().receiving_chains.inner.size(), kOlmMaxReceivingChains);
}

TEST(OlmSession, KeepsEncryptingWhileTheOtherSideIsSilent) {
  Pair p;
  // Alice reads but never answers, so Bob stays on one sending chain. His messages are normal from
  // the start, as he has already heard from her.
  for (int i = 0; i < 3; ++i) {
    auto m = p.bob->encrypt(bytes_of("x"));
    EXPECT_EQ(m->type, OlmMessageType::Normal);
    expect_text(*p.alice, *m, "x");
  }
  // Empty and block-sized plaintexts.
  for (std::size_t len : {0u, 15u, 16u, 17u, 1000u}) {
    const std::string text(len, 'q');
    expect_text(*p.alice, *p.bob->encrypt(bytes_of(text)), text);
  }
}

// ------------------------------------------------------------- malformed input

std::vector<std::uint8_t> h(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v)
    out.push_back(static_cast<std::uint8_t>(b));
  return out;
}
// Takes the left side by value, so a chain of + builds a new message and leaves the shared pieces
// below unchanged.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::uint8_t> repeat(int byte, std::size_t n) {
  return std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(byte));
}

TEST(OlmMessages, MalformedMessagesAreDecodeErrors) {
  // Each field is a tag byte, field number times 8 plus kind, then its value. 0x0A is field 1 of
  // kind 2, a string, and 0x20 its length of 32.
  const auto key = h({0x0A, 0x20}) + repeat(7, 32);
  const auto index = h({0x10, 0x05});
  const auto body = h({0x22, 0x10}) + repeat(9, 16);
  const auto mac = repeat(0, kOlmMacBytes);
  const auto v3 = h({0x03});

  // Each row breaks one thing. The MAC is cut off before the fields are read, so a varint ending
  // in 0x80 just before it is truncated. Nine 0xff bytes carry 63 bits, so 0x02 in the tenth byte
  // sets bit 64, one too many; the 11-byte varint is worth zero but too long.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } normal[] = {
      {"empty", {}},
      {"version only", v3},
      {"shorter than a MAC", v3 + repeat(0, 7)},
      {"version 2", h({0x02}) + key + index + body + mac},
      {"version 4", h({0x04}) + key + index + body + mac},
      {"no ratchet key", v3 + index + body + mac},
      {"no chain index", v3 + key + body + mac},
      {"no ciphertext", v3 + key + index + mac},
      {"ratchet key of 31 bytes", v3 + h({0x0A, 0x1F}) + repeat(7, 31) + index + body + mac},
      {"ratchet key of 33 bytes", v3 + h({0x0A, 0x21}) + repeat(7, 33) + index + body + mac},
      {"string runs past the end", v3 + h({0x0A, 0x40}) + repeat(7, 32) + mac},
      {"truncated varint", v3 + key + h({0x10, 0x80}) + mac},
      {"varint over 64 bits", v3 + key + h({0x10}) + repeat(0xff, 9) + h({0x02}) + body + mac},
      {"varint of 11 bytes", v3 + key + h({0x10}) + repeat(0x80, 10) + h({0x00}) + body + mac},
      {"length varint truncated", v3 + h({0x0A, 0xff}) + mac},
      {"tag varint truncated", v3 + key + index + body + h({0x80}) + mac},
      {"field kind 1", v3 + key + index + body + h({0x09}) + repeat(0, 8) + mac},
      {"field kind 5", v3 + h({0x0D, 1, 2, 3, 4}) + key + index + body + mac},
  };
  Pair p;
  for (const auto& c : normal) {
    SCOPED_TRACE(c.what);
    auto m = OlmMessage::from_bytes(OlmMessageType::Normal, c.bytes);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), CoreErrorKind::Decode);
    EXPECT_TRUE(m.error().text().starts_with("decoding error: Olm message: ")) << m.error().text();
    const OlmSessionState before = p.bob->state();
    // Building the message directly skips from_bytes, so decrypt has to do its own parsing and
    // report Decode before the session is touched.
    EXPECT_EQ(p.bob->decrypt(OlmMessage{OlmMessageType::Normal, c.bytes}).error().kind(),
              CoreErrorKind::Decode);
    EXPECT_EQ(p.bob->state(), before);
  }
  // Well-formed with unknown fields of known kinds: parsed, then refused by the MAC.
  const auto extra = v3 + h({0x18, 0x2a, 0x2a, 0x02, 0x01, 0x02}) + key + index + body + mac;
  ASSERT_TRUE(OlmMessage::from_bytes(OlmMessageType::Normal, extra).ok());
  expect_refused(*p.bob, OlmMessage{OlmMessageType::Normal, extra});

  const auto inner = v3 + key + index + body + mac;
  const auto otk = h({0x0A, 0x20}) + repeat(1, 32);
  const auto base = h({0x12, 0x20}) + repeat(2, 32);
  const auto ident = h({0x1A, 0x20}) + repeat(3, 32);
  // The length is written as one byte, which works only below 128: inner is 55 bytes plus the MAC.
  // Longer pieces would need a two-byte varint here.
  const auto msg = h({0x22, static_cast<int>(inner.size())}) + inner;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } pre_key[] = {
      {"empty", {}},
      {"version 2", h({0x02}) + otk + base + ident + msg},
      {"no one-time key", v3 + base + ident + msg},
      {"no base key", v3 + otk + ident + msg},
      {"no identity key", v3 + otk + base + msg},
      {"no message", v3 + otk + base + ident},
      {"identity key of 33 bytes", v3 + otk + base + h({0x1A, 0x21}) + repeat(3, 33) + msg},
      {"malformed embedded message", v3 + otk + base + ident + h({0x22, 0x03, 0x03, 0x0A, 0x20})},
      {"embedded message past the end", v3 + otk + base + ident + h({0x22, 0x7f}) + inner},
  };
  // The embedded message is parsed along with the outer one, so its faults are also Decode errors,
  // and the account must stay equal to its earlier state.
  for (const auto& c : pre_key) {
    SCOPED_TRACE(c.what);
    auto m = OlmMessage::from_bytes(OlmMessageType::PreKey, c.bytes);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), CoreErrorKind::Decode);
    const OlmAccountState before = p.bob_account.state();
    EXPECT_EQ(p.bob_account
                  .create_inbound_session(p.alice_account.curve25519_key(),
                                          OlmMessage{OlmMessageType::PreKey, c.bytes})
                  .error()
                  .kind(),
              CoreErrorKind::Decode);
    EXPECT_EQ(p.bob_account.state(), before);
  }
  // The complete message parses, so each refusal above comes from the one piece that was left out
  // or changed.
  ASSERT_TRUE(OlmMessage::from_bytes(OlmMessageType::PreKey, v3 + otk + base + ident + msg).ok());

  // The text form: the type must be 0 or 1, the body base64.
  const std::string good = OlmMessage{OlmMessageType::Normal, inner}.to_base64();
  EXPECT_TRUE(OlmMessage::from_base64(1, good).ok());
  // A single "A" holds 6 bits, less than a byte. Dropping the first character shifts all bits by
  // six, so the first byte reads 0xC2 instead of version 0x03.
  for (auto [type, text] : std::vector<std::pair<std::uint8_t, std::string>>{
           {2, good}, {255, good}, {1, good + "!"}, {1, "A"}, {1, ""}, {1, good.substr(1)}}) {
    auto r = OlmMessage::from_base64(type, text);
    ASSERT_FALSE(r.ok()) << int(type) << " " << text;
    EXPECT_EQ(r.error().kind(), CoreErrorKind::Decode);
  }
}

// Every truncation and every single-bit change of genuine messages fails with
// Decode or Decrypt and changes nothing.
TEST(OlmMessages, TruncatedAndAlteredMessagesChangeNothing) {
  Pair p;
  // This message opens a new chain for Bob, so a failed attempt must also leave no trace of the
  // ratchet step it would have caused.
  const OlmMessage normal = *p.alice->encrypt(bytes_of("a normal message"));
  ASSERT_EQ(normal.type, OlmMessageType::Normal);

  auto check_session = [&](const std::vector<std::uint8_t>& bytes) {
    const OlmSessionState before = p.bob->state();
    auto r = p.bob->decrypt(OlmMessage{OlmMessageType::Normal, bytes});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().kind() == CoreErrorKind::Decode ||
                r.error().kind() == CoreErrorKind::Decrypt);
    EXPECT_EQ(p.bob->state(), before);
  };
  for (std::size_t n = 0; n < normal.bytes.size(); ++n) {
    check_session(std::vector<std::uint8_t>(normal.bytes.begin(),
                                            normal.bytes.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  for (std::size_t bit = 0; bit < normal.bytes.size() * 8; ++bit) {
    auto b = normal.bytes;
    b[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check_session(b);
  }
  expect_text(*p.bob, normal, "a normal message");

  // A pre-key message to a fresh one-time key of Bob's.
  p.bob_account.generate_one_time_keys(1);
  const PublicKey32 otk = p.bob_account.unpublished_one_time_keys()[0].public_key;
  OlmSession carol = *p.alice_account.create_outbound_session(p.bob_account.curve25519_key(), otk);
  const OlmMessage pre = *carol.encrypt(bytes_of("a pre-key message"));
  ASSERT_EQ(pre.type, OlmMessageType::PreKey);
  auto check_account = [&](const std::vector<std::uint8_t>& bytes) {
    const OlmAccountState before = p.bob_account.state();
    auto r = p.bob_account.create_inbound_session(p.alice_account.curve25519_key(),
                                                  OlmMessage{OlmMessageType::PreKey, bytes});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().kind() == CoreErrorKind::Decode ||
                r.error().kind() == CoreErrorKind::Decrypt);
    EXPECT_EQ(p.bob_account.state(), before);
  };
  for (std::size_t n = 0; n < pre.bytes.size(); ++n) {
    check_account(std::vector<std::uint8_t>(pre.bytes.begin(),
                                            pre.bytes.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // X25519 ignores the top bit of a public key, so the base key (bytes 37 to
  // 68: after the version, the one-time key field and the base key's tag and
  // length) reads the same with its last bit flipped; that one bit is left out.
  const std::size_t base_key_top_bit = 68 * 8 + 7;
  // Only that one bit is skipped. The top bits of the one-time key, the identity key and the
  // embedded ratchet key are flipped too, and must be refused.
  for (std::size_t bit = 0; bit < pre.bytes.size() * 8; ++bit) {
    if (bit == base_key_top_bit)
      continue;
    auto b = pre.bytes;
    b[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check_account(b);
  }
  // Succeeds only if the one-time key outlived all the failed attempts.
  auto in = p.bob_account.create_inbound_session(p.alice_account.curve25519_key(), pre);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(text_of(in->plaintext), "a pre-key message");

  // That one bit makes the same session, not a second one: with a fallback
  // key, which stays after use, the altered copy of a message is refused
  // while the first session is held.
  p.bob_account.generate_fallback_key();
  OlmSession dave = *p.alice_account.create_outbound_session(
      p.bob_account.curve25519_key(), p.bob_account.unpublished_fallback_key()->public_key);
  const OlmMessage to_fallback = *dave.encrypt(bytes_of("to the fallback key"));
  auto first = p.bob_account.create_inbound_session(p.alice_account.curve25519_key(), to_fallback);
  ASSERT_TRUE(first.ok());
  OlmMessage flipped = to_fallback;
  // Byte 68, highest bit: the bytes differ, the key agreement does not. Comparing base keys byte
  // for byte would miss that the held session is the same one.
  flipped.bytes[base_key_top_bit / 8] ^= 0x80;
  const std::vector<OlmSession> held{first->session};
  EXPECT_EQ(p.bob_account.create_inbound_session(p.alice_account.curve25519_key(), flipped, held)
                .error()
                .kind(),
            CoreErrorKind::Decrypt);
  // The unaltered copy is refused as well. The fallback key is still there, so it is the held
  // session that stops a second one.
  EXPECT_EQ(
      p.bob_account.create_inbound_session(p.alice_account.curve25519_key(), to_fallback, held)
          .error()
          .kind(),
      CoreErrorKind::Decrypt);
}

}  // namespace
}  // namespace vel::crypto
