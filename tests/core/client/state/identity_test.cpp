// Peer identities: where they come from, when they are asked for again, and
// what a refused or changed identity does to the record and the sessions.

#include "core/crypto/device.hpp"
#include "core/crypto/dm.hpp"
#include "tests/core/client/state/fixture.hpp"

namespace vel::client::testing {
namespace {

using Identities = StateTest;

TEST_F(Identities, OwnIdentityIsTheDevicesAndIsCurrentOnlyForThePublishedDevice) {
  Client alice = sign_up("alice");
  Client other = second_device(alice);
  // The second device publishes its identity as the account's.
  other.request<sm::Ok>(cm::ResetIdentity{other.device().public_identity()});

  server_.clear_frames();
  auto own = run(alice.state->fetch_identity(alice.id));
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own.value(), alice.device().public_identity());
  EXPECT_TRUE(kinds_sent(alice.id).empty()) << "no request for the own identity";

  auto first = run(alice.state->identity_is_current(alice.device()));
  auto second = run(alice.state->identity_is_current(other.device()));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_FALSE(first.value());
  EXPECT_TRUE(second.value());
}

TEST_F(Identities, APeerIsAskedForOnceAndItsRecordIsNotRefreshed) {
  Client alice = sign_up("alice");
  Client bob = sign_up("bob");
  const auto bob_first = bob.device().public_identity();

  auto got = run(alice.state->fetch_identity(bob.id));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), bob_first);
  EXPECT_EQ(alice.state->known_identities.at(bob.id), bob_first);

  // Bob moves to a new device; the record is kept and nothing is asked again.
  crypto::CryptoDevice bob_new;
  bob.request<sm::Ok>(cm::ResetIdentity{bob_new.public_identity()});
  auto again = run(alice.state->fetch_identity(bob.id));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), bob_first);
  EXPECT_EQ(sent<cm::GetIdentity>(alice.id).size(), 1u);
}

TEST_F(Identities, AnIdentityThatDoesNotVerifyIsRefusedAndTheEarlierRecordKept) {
  ClientState state = offline(1);
  crypto::CryptoDevice peer;
  const auto good = peer.public_identity();
  ASSERT_TRUE(state.remember_peer_identity(7, good).ok());

  auto forged = good;
  forged.wrap_key = crypto::CryptoDevice{}.public_identity().wrap_key;
  // Refused every time it comes: a failed verification is never remembered
  // as good, and the good record does not vouch for a changed identity.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = state.remember_peer_identity(7, forged);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "bad signature");
    EXPECT_EQ(refused.error().kind(), ClientError::Kind::Core);
    EXPECT_EQ(state.known_identities.at(7), good);

    EXPECT_FALSE(state.remember_peer_identity(8, forged).ok());
    EXPECT_EQ(state.known_identities.count(8), 0u);
  }
  // The recorded identity itself is still accepted as it is.
  EXPECT_TRUE(state.remember_peer_identity(7, good).ok());
}

TEST_F(Identities, AChangedIdentityDropsTheOlmSessionsOfTheEarlierOne) {
  crypto::CryptoDevice peer;
  const auto identity = peer.public_identity();
  // The same account keys with another wrap key: differs, yet verifies.
  auto rewrapped = identity;
  rewrapped.wrap_key = crypto::CryptoDevice{}.public_identity().wrap_key;
  rewrapped.wrap_sig = peer.sign(crypto::text_bytes(rewrapped.wrap_key));
  const auto other_device = crypto::CryptoDevice{}.public_identity();

  struct Case {
    const char* name;
    wire::PublicIdentity next;
    bool sessions_kept;
  };
  const Case cases[] = {
      {"identical", identity, true},
      {"other wrap key only", rewrapped, false},
      {"another device", other_device, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientState state = offline(1);
    ASSERT_TRUE(state.remember_peer_identity(7, identity).ok());
    const auto keys = peer.generate_one_time_keys(1);
    ASSERT_TRUE(crypto::encrypt_dm(state.device, identity, keys.front(), "hi").ok());
    ASSERT_TRUE(crypto::has_dm_session(state.device, identity));

    auto again = state.remember_peer_identity(7, c.next);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), c.next);
    EXPECT_EQ(state.known_identities.at(7), c.next);
    EXPECT_EQ(crypto::has_dm_session(state.device, identity), c.sessions_kept);
  }
}

TEST_F(Identities, ChannelInfoWithAMemberThatDoesNotVerifyFailsAsAWhole) {
  Client alice = sign_up("alice");
  const auto carol = crypto::CryptoDevice{}.public_identity();
  auto dave = crypto::CryptoDevice{}.public_identity();
  dave.wrap_sig = carol.wrap_sig;
  server_.script<cm::ChannelInfo>(
      devserver::Script::answer(sm::ChannelInfo{
          55, 5, "general", 3, false, true, {{alice.id, dave, 1}, {30, carol, 1}, {40, dave, 1}}}),
      alice.id);

  auto info = run(alice.state->fetch_channel_info(55));
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().text(), "bad signature");
  // Members listed before the bad one stay recorded; the own entry is never checked.
  EXPECT_EQ(alice.state->known_identities.at(30), carol);
  EXPECT_EQ(alice.state->known_identities.count(40), 0u);
  EXPECT_EQ(alice.state->known_identities.count(alice.id), 0u);
}

}  // namespace
}  // namespace vel::client::testing
