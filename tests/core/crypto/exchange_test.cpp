// Two devices talking over direct messages, a channel and a direct thread,
// each sealed and reopened between messages; and a key backup restored on a
// new device that reads the old channel messages.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/channel.hpp"
#include "core/crypto/device.hpp"
#include "core/crypto/dm.hpp"
#include "core/crypto/recovery.hpp"
#include "core/crypto/wrap.hpp"
#include "device_test_util.hpp"

namespace vel::crypto {
namespace {

using test::reopen;

constexpr std::int64_t kChannel = 42;
// A direct thread goes through the same calls as a channel, with a negative id in the channel
// parameter. In these tests the thread uses epoch 0 and the channel epochs 1 and 2.
constexpr std::int64_t kThread = -17;  // direct thread 17

// The order of the fields matters: identity and published are initialised by calls on device, so
// device has to be declared before them.
struct User {
  explicit User(std::int64_t user) : id(user) {}
  std::int64_t id;
  CryptoDevice device;
  wire::PublicIdentity identity = device.public_identity();
  // These are the public halves, handed out by the tests in place of a server. The device keeps
  // the matching secrets, so each entry is good for one new session.
  std::vector<wire::OneTimeKey> published = device.generate_one_time_keys(50);
};

// Makes a key for (channel, epoch) on `owner` and hands it to every member
// through wrapped keys, as rotating a key does.
void share_key(User& owner, std::int64_t channel, std::int32_t epoch, std::vector<User*> members) {
  owner.device.create_channel_key(channel, epoch);
  std::vector<wire::Member> list;
  // The list keeps the order of members, because the loop below pairs the wrapped key at index i
  // with the member at index i. The owner is itself a member in each call here, so unwrapping a
  // key it already holds must also succeed.
  for (User* m : members)
    list.push_back({m->id, m->identity, 0});
  const auto wrapped = wrap_key_for_members(owner.device, owner.id, channel, epoch, list);
  ASSERT_TRUE(wrapped.ok()) << wrapped.error().text();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // A failed ASSERT returns from share_key only, so the calling test runs on and fails again at
    // its first message.
    ASSERT_TRUE(verify_identity(owner.identity).ok());
    ASSERT_TRUE(unwrap_channel_key(members[i]->device, members[i]->id, (*wrapped)[i],
                                   owner.identity.ed25519)
                    .ok());
  }
}

// Every step encrypts, reopens both devices while the message is under way, decrypts, and reopens
// the receiver. A session or channel state that the pickle dropped or left at an older position
// would show up as a failed step.
TEST(Exchange, TwoDevicesTalkAcrossRestarts) {
  User alice(1);
  User bob(2);
  share_key(alice, kChannel, 1, {&alice, &bob});
  share_key(bob, kThread, 0, {&alice, &bob});

  enum class Via { Dm, Channel, Thread };
  // The order of the steps is part of the test: Alice sends two direct messages before Bob
  // answers, so the second still travels on a session he has not confirmed. An empty body is among
  // the thread messages.
  const struct {
    bool from_alice;
    Via via;
    const char* body;
  } script[] = {
      {true, Via::Channel, "hello channel"},
      {false, Via::Channel, "hi alice"},
      {true, Via::Dm, "first dm"},
      {true, Via::Dm, "second dm"},
      {false, Via::Dm, "dm reply"},
      {true, Via::Thread, "in the thread"},
      {false, Via::Thread, ""},
      {false, Via::Dm, "another reply"},
      {true, Via::Dm, "back to you"},
      {true, Via::Channel, "bye"},
  };
  for (const auto& step : script) {
    User& from = step.from_alice ? alice : bob;
    User& to = step.from_alice ? bob : alice;
    std::string got;
    if (step.via == Via::Dm) {
      std::optional<wire::OneTimeKey> otk;
      // This holds only for "first dm". Encrypting it gives Alice her session and decrypting it
      // gives Bob his, so later steps in both directions pass no one-time key.
      if (!has_dm_session(from.device, to.identity)) {
        otk = to.published.front();  // claimed from the server
        to.published.erase(to.published.begin());
      }
      const auto ct = encrypt_dm(from.device, to.identity, otk, step.body);
      ASSERT_TRUE(ct.ok()) << ct.error().text();
      // The sender is saved after encrypting, so its advanced state is what gets restored.
      // Assigning through the reference replaces the device inside alice or bob, and the next step
      // goes on from there.
      from.device = reopen(from.device);
      to.device = reopen(to.device);
      const auto r = decrypt_dm(to.device, from.identity, *ct);
      ASSERT_TRUE(r.ok()) << step.body << ": " << r.error().text();
      got = *r;
    } else {
      const std::int64_t channel = step.via == Via::Channel ? kChannel : kThread;
      // These epochs must match the ones given to share_key above, or the sender has no key to
      // encrypt with.
      const std::int32_t epoch = step.via == Via::Channel ? 1 : 0;
      const auto ct = encrypt_channel_message(from.device, from.id, channel, epoch, step.body);
      ASSERT_TRUE(ct.ok()) << ct.error().text();
      from.device = reopen(from.device);
      to.device = reopen(to.device);
      const auto r = decrypt_channel_message(to.device, *ct, from.identity.ed25519);
      ASSERT_TRUE(r.ok()) << step.body << ": " << r.error().text();
      got = *r;
    }
    EXPECT_EQ(got, step.body);
    to.device = reopen(to.device);
  }
  // One session each way survived all the restarts.
  EXPECT_EQ(alice.device.dm_sessions().at(bob.identity.curve25519).size(), 1u);
  EXPECT_EQ(bob.device.dm_sessions().at(alice.identity.curve25519).size(), 1u);
  // The identity was copied before the first reopen, so equality here means the long-term keys
  // came through every pickle unchanged.
  EXPECT_EQ(alice.device.public_identity(), alice.identity);
}

TEST(Exchange, KeyBackupRestoredOnANewDeviceReadsOldMessages) {
  User alice(1);
  User bob(2);
  share_key(bob, kChannel, 1, {&alice, &bob});
  // Alice made this key herself, while the other two came to her wrapped by Bob. The backup
  // therefore has to carry both kinds.
  share_key(alice, kChannel, 2, {&alice, &bob});  // a rotation
  share_key(bob, kThread, 0, {&alice, &bob});
  const auto otk = alice.published.front();
  // This gives Alice a direct message session before the backup is made. Without it the check
  // below that the restored device has none would prove nothing.
  ASSERT_TRUE(decrypt_dm(alice.device, bob.identity,
                         encrypt_dm(bob.device, alice.identity, otk, "dm").value())
                  .ok());

  std::vector<wire::ChannelCiphertext> history;
  for (const auto& [channel, epoch] :
       std::vector<ChannelEpoch>{{kChannel, 1}, {kChannel, 2}, {kThread, 0}}) {
    // Each body names its own key, such as "old 42/1" or "old -17/0", so the loop further down can
    // rebuild the expected text from the message fields. Epoch 1 is still usable for sending after
    // epoch 2 exists, since the caller names the epoch.
    history.push_back(
        encrypt_channel_message(bob.device, bob.id, channel, epoch,
                                "old " + std::to_string(channel) + "/" + std::to_string(epoch))
            .value());
  }

  const std::string code = generate_recovery_code();
  const auto key = backup_key_from_recovery_code(code);
  ASSERT_TRUE(key.ok());
  const auto backup = seal_backup_pickle(alice.device, *key);
  ASSERT_TRUE(backup.ok());

  // On the new device the user types the code in lower case without hyphens.
  std::string typed;
  for (char ch : code) {
    if (ch != '-')
      typed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  const auto typed_key = backup_key_from_recovery_code(typed);
  ASSERT_TRUE(typed_key.ok());
  // A backup opens through the same function as a saved device; only the key differs, derived here
  // from the typed code.
  auto restored = open_device_pickle(*backup, *typed_key);
  ASSERT_TRUE(restored.ok()) << restored.error().text();

  EXPECT_EQ(restored->public_identity(), alice.identity);
  // Sessions are left out of the backup although Alice has one with Bob. Two devices running
  // copies of one Olm session would derive the same message keys.
  EXPECT_TRUE(restored->dm_sessions().empty());
  for (const auto& msg : history) {
    const auto body = decrypt_channel_message(*restored, msg, bob.identity.ed25519);
    ASSERT_TRUE(body.ok()) << body.error().text();
    EXPECT_EQ(*body, "old " + std::to_string(msg.channel) + "/" + std::to_string(msg.epoch));
  }
  // The restored device writes as Alice: Bob reads it under her pinned key.
  const auto ct = encrypt_channel_message(*restored, alice.id, kChannel, 2, "I'm back");
  EXPECT_EQ(decrypt_channel_message(bob.device, ct.value(), alice.identity.ed25519).value(),
            "I'm back");
  // The live device still has its session.
  EXPECT_TRUE(has_dm_session(alice.device, bob.identity));

  // Another code does not open the backup.
  const auto wrong = backup_key_from_recovery_code(generate_recovery_code());
  // The second code is well formed, so a key can be derived from it, and the mismatch appears only
  // on opening, as a Decrypt error.
  EXPECT_EQ(test::error_kind(open_device_pickle(*backup, *wrong)), CoreErrorKind::Decrypt);
}

}  // namespace
}  // namespace vel::crypto
