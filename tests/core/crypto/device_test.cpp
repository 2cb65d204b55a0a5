// The device: its public identity and how it is verified, one-time keys, the
// channel-key table, the sealed device state and the key backup.
#include "core/crypto/device.hpp"

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"
#include "device_test_util.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::error_kind;
using test::error_text;
using test::storage_key;

// The identity must come out the same on a repeated call and after the device is reopened, because
// peers compare and store it. A second new device must get a different signing key.
TEST(Device, PublicIdentityVerifiesAndIsStable) {
  const CryptoDevice device;
  const wire::PublicIdentity id = device.public_identity();
  EXPECT_TRUE(verify_identity(id).ok());
  EXPECT_EQ(id.ed25519, device.account().ed25519_key_base64());
  EXPECT_EQ(id.curve25519, device.account().curve25519_key_base64());
  // The published wrap key is the base64 text of the X25519 public key computed from the device's
  // wrap secret, so the two cannot drift apart.
  EXPECT_EQ(base64_decode(id.wrap_key), test::to_vec(x25519_public_key(device.wrap_secret())));
  // The signature covers the text of the wrap key, not its 32 raw bytes.
  EXPECT_TRUE(verify_signature(id.ed25519, test::bytes_of(id.wrap_key), id.wrap_sig).ok());
  EXPECT_EQ(device.public_identity(), id);
  EXPECT_EQ(test::reopen(device).public_identity(), id);
  EXPECT_NE(CryptoDevice().public_identity().ed25519, id.ed25519);
}

TEST(Device, IdentityVerificationFaults) {
  const wire::PublicIdentity good = CryptoDevice().public_identity();
  // Its fields are valid on their own, so mixing them into the first identity tests the binding
  // between key and signature, not the parsing.
  const wire::PublicIdentity other = CryptoDevice().public_identity();
  // Swapping in 'A', or 'B' where 'A' already stands, guarantees a change while keeping the text
  // valid base64. Index 5 is far from the end, where a character can carry unused bits.
  auto change_char = [](std::string& s, std::size_t i) {
    s[i] = s[i] == 'A' ? 'B' : 'A';
  };
  const struct {
    const char* name;
    std::function<void(wire::PublicIdentity&)> mutate;
    // The whole text is compared, not just the kind, so that a message such as "31 bytes, expected
    // 32" is pinned as well.
    std::string want;
  } cases[] = {
      {"wrap_key char", [&](auto& id) { change_char(id.wrap_key, 5); }, "bad signature"},
      {"wrap_sig char", [&](auto& id) { change_char(id.wrap_sig, 5); }, "bad signature"},
      {"wrap_sig of another device", [&](auto& id) { id.wrap_sig = other.wrap_sig; },
       "bad signature"},
      {"ed25519 of another device", [&](auto& id) { id.ed25519 = other.ed25519; }, "bad signature"},
      {"wrap_sig not base64", [](auto& id) { id.wrap_sig = "!!"; }, "bad signature"},
      {"wrap_sig too short", [](auto& id) { id.wrap_sig.resize(40); }, "bad signature"},
      {"ed25519 not base64", [](auto& id) { id.ed25519 = "not a key"; },
       "bad key: Ed25519 key: invalid base64"},
      {"ed25519 of 31 bytes", [](auto& id) { id.ed25519 = base64_encode(Bytes(31, 7)); },
       "bad key: Ed25519 key: 31 bytes, expected 32"},
      // The signature text is read before the key text.
      {"both unreadable",
       [](auto& id) {
         // If the key were read first, this case would report a bad key instead.
         id.ed25519 = "?";
         id.wrap_sig = "?";
       },
       "bad signature"},
  };
  for (const auto& c : cases) {
    wire::PublicIdentity id = good;
    c.mutate(id);
    EXPECT_EQ(error_text(verify_identity(id)), c.want) << c.name;
  }
}

TEST(Device, OneTimeKeysArePublishedOnce) {
  CryptoDevice device;
  const wire::PublicIdentity id = device.public_identity();
  // Keys and ids from both rounds go into this one set, so a repeat is caught across batches as
  // well as within one.
  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    const std::vector<wire::OneTimeKey> keys = device.generate_one_time_keys(50);
    // Asking for 50 keys gives 51, because a fallback key is added at the end of the list, at
    // index 50.
    ASSERT_EQ(keys.size(), 51u);
    // Until the server accepts them, the keys are listed again.
    EXPECT_TRUE(device.has_unpublished_keys());
    EXPECT_EQ(device.unpublished_keys(), keys);
    // Publishing is a separate step that the caller takes after upload. Until then the same list
    // is returned, so a failed upload can be repeated without making new keys.
    device.mark_keys_published();
    EXPECT_FALSE(device.has_unpublished_keys());
    EXPECT_TRUE(device.unpublished_keys().empty());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].fallback, i == 50) << i;
      EXPECT_TRUE(
          verify_signature(id.ed25519, test::bytes_of(keys[i].key), keys[i].signature).ok());
      EXPECT_TRUE(decode_public_key(keys[i].key, "key").ok());
      EXPECT_TRUE(seen.insert(keys[i].key).second) << "key listed twice";
      // The suffix keeps fallback ids apart from one-time ids, so the same id may occur once in
      // each group without failing the test.
      EXPECT_TRUE(seen.insert(keys[i].id + (keys[i].fallback ? "/fb" : "")).second);
    }
  }
  // A count of 0 still makes (and lists) a new fallback key, and nothing else.
  const auto only_fallback = device.generate_one_time_keys(0);
  ASSERT_EQ(only_fallback.size(), 1u);
  EXPECT_TRUE(only_fallback[0].fallback);
}

TEST(Device, ChannelKeyTable) {
  CryptoDevice device;
  EXPECT_FALSE(device.has_channel_key(5, 2));
  // The returned key is a separate object and stays usable after the next call replaces the table
  // entry for the same channel and epoch.
  const ChannelKey first = device.create_channel_key(5, 2);
  const ChannelKey second = device.create_channel_key(5, 2);
  EXPECT_NE(test::to_vec(first.span()), test::to_vec(second.span()));
  ASSERT_NE(device.channel_key(5, 2), nullptr);
  // Creating a key for a pair that already has one overwrites it: the lookup gives the second key,
  // and the first is gone from the table.
  EXPECT_EQ(test::to_vec(device.channel_key(5, 2)->span()), test::to_vec(second.span()));
  device.create_channel_key(-17, 0);  // thread 17
  EXPECT_TRUE(device.has_channel_key(-17, 0));
  // The sign is part of the lookup key, so thread 17, stored as -17, does not collide with channel
  // 17.
  EXPECT_FALSE(device.has_channel_key(17, 0));
  device.remove_channel_key(5, 2);
  device.remove_channel_key(5, 3);  // absent: no effect
  EXPECT_FALSE(device.has_channel_key(5, 2));
  // Only the entry for -17 is left, which shows that the removals touched nothing else.
  EXPECT_EQ(device.channel_keys().size(), 1u);
}

// A device with sessions for two peers (the second with two, in a known
// order) and channel keys, the thread key among them.
CryptoDevice busy_device() {
  CryptoDevice device;
  for (int peer = 0; peer < 2; ++peer) {
    const std::string peer_key = CryptoDevice().public_identity().curve25519;
    // Peer 0 gets one session and peer 1 gets two, so the saved state has both a single entry and
    // a list whose order matters.
    for (int s = 0; s <= peer; ++s) {
      // Throwaway public keys are enough to start an outbound session, so no real peer device has
      // to take part. They are unrelated to the key the session is filed under.
      auto session = device.account().create_outbound_session(x25519_generate().public_key,
                                                              x25519_generate().public_key);
      // ASSERT_TRUE cannot be used here, since it returns without a value and this function
      // returns a device.
      EXPECT_TRUE(session.ok());
      device.dm_sessions()[peer_key].push_back(std::move(session).value());
    }
    device.dm_seen()[peer_key] = {Bytes(32, static_cast<std::uint8_t>(peer))};
  }
  device.create_channel_key(42, 1);
  device.create_channel_key(42, 2);
  device.create_channel_key(-17, 0);
  // The channel number does not fit in 32 bits and the epoch is the largest signed 32-bit value,
  // so a narrowed field in the saved form would be noticed.
  device.create_channel_key(1'000'000'000'000, 2'147'483'647);
  // This leaves four keys unpublished, three one-time keys and one fallback, which the tests below
  // count on.
  device.generate_one_time_keys(3);
  return device;
}

TEST(DevicePickle, SealAndOpenRestoresEverything) {
  const CryptoDevice device = busy_device();
  const auto sealed = seal_device_pickle(device, storage_key());
  ASSERT_TRUE(sealed.ok());
  const auto opened = open_device_pickle(*sealed, storage_key());
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  // One comparison covers the whole saved form, but it would also pass if both sides left
  // something out. The separate checks below guard against that with known counts and direct
  // comparisons.
  EXPECT_EQ(opened->to_device_pickle(), device.to_device_pickle());
  EXPECT_EQ(opened->public_identity(), device.public_identity());
  EXPECT_EQ(opened->dm_sessions().size(), 2u);
  EXPECT_EQ(opened->dm_seen(), device.dm_seen());
  EXPECT_EQ(opened->channel_keys().size(), 4u);
  // Keys not yet accepted by the server stay unpublished across a restart.
  EXPECT_EQ(opened->unpublished_keys().size(), 4u);
  EXPECT_EQ(opened->unpublished_keys(), device.unpublished_keys());

  // The sealed state is a sealed blob under DEVICE_LABEL around the encoded
  // DevicePickle.
  const auto payload = open_blob(storage_key(), label_bytes(DEVICE_LABEL), *sealed);
  // Opening the blob by hand checks the format itself, which a matching mistake in sealing and
  // opening would otherwise hide.
  ASSERT_TRUE(payload.ok());
  const auto decoded = decode_device_pickle(*payload);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, device.to_device_pickle());

  // Fresh nonce on every seal.
  EXPECT_NE(*seal_device_pickle(device, storage_key()), *sealed);
}

// Whatever goes wrong before the contents are authenticated gives Decrypt, with no hint of whether
// key, label or data was at fault. Decode appears only when a properly sealed blob holds something
// that is not a device state.
TEST(DevicePickle, TamperTable) {
  const CryptoDevice device = busy_device();
  const Bytes sealed = seal_device_pickle(device, storage_key()).value();
  SecretArray<32> other_key = storage_key().clone();
  other_key[0] ^= 1;
  // These are valid contents, reused below under another label, so that case can fail only because
  // of the label.
  const Bytes payload = open_blob(storage_key(), label_bytes(DEVICE_LABEL), sealed).value();
  const struct {
    const char* name;
    Bytes state;
    // The table stores addresses, so the keys must outlive it. That holds for other_key, which is
    // declared before the table.
    const SecretArray<32>* key;
    CoreErrorKind want;
  } cases[] = {
      {"nonce bit",
       [&] {
         // Each altered state is built in a copy by a lambda called on the spot, leaving the
         // sealed original intact for the other cases.
         Bytes b = sealed;
         // Byte 3 lies in the 24-byte nonce that opens the blob. Byte 100 in the next case lies
         // past it, and the last byte belongs to the tag.
         test::flip_bit(b, 3);
         return b;
       }(),
       &storage_key(), CoreErrorKind::Decrypt},
      {"ciphertext bit",
       [&] {
         Bytes b = sealed;
         test::flip_bit(b, 100, 7);
         return b;
       }(),
       &storage_key(), CoreErrorKind::Decrypt},
      {"tag bit",
       [&] {
         Bytes b = sealed;
         test::flip_bit(b, b.size() - 1);
         return b;
       }(),
       &storage_key(), CoreErrorKind::Decrypt},
      {"truncated", Bytes(sealed.begin(), sealed.end() - 1), &storage_key(),
       CoreErrorKind::Decrypt},
      {"wrong key", sealed, &other_key, CoreErrorKind::Decrypt},
      {"another label", seal_blob(storage_key(), label_bytes(LOCAL_STORE_LABEL), payload),
       &storage_key(), CoreErrorKind::Decrypt},
      {"empty", Bytes{}, &storage_key(), CoreErrorKind::Decrypt},
      {"23 bytes", Bytes(23, 1), &storage_key(), CoreErrorKind::Decrypt},
      {"24 bytes", Bytes(sealed.begin(), sealed.begin() + 24), &storage_key(),
       CoreErrorKind::Decrypt},
      {"not a device state",
       seal_blob(storage_key(), label_bytes(DEVICE_LABEL), test::unhex("93c0c0c0")), &storage_key(),
       CoreErrorKind::Decode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_kind(open_device_pickle(c.state, *c.key)), c.want) << c.name;
  }
}

TEST(DevicePickle, BackupCarriesNoSessions) {
  const CryptoDevice device = busy_device();
  // The backup has its own key, separate from the storage key, so holding one does not open what
  // the other sealed.
  const SecretArray<32> backup_key = random_secret<32>();
  const auto backup = seal_backup_pickle(device, backup_key);
  ASSERT_TRUE(backup.ok());
  // A backup has the same format as the regular sealed state, so the same function opens it. Only
  // the key and the amount of content differ.
  const auto restored = open_device_pickle(*backup, backup_key);
  ASSERT_TRUE(restored.ok()) << restored.error().text();

  EXPECT_TRUE(restored->dm_sessions().empty());
  EXPECT_TRUE(restored->dm_seen().empty());
  EXPECT_EQ(restored->public_identity(), device.public_identity());
  // Passing false leaves out sessions and seen entries, and the restored device must match exactly
  // that reduced form.
  EXPECT_EQ(restored->to_device_pickle(), device.to_device_pickle(false));
  // The account and the channel keys are carried over in full, so a restored device keeps its
  // identity and can still read its channels, while direct-message sessions have to be set up
  // again.
  EXPECT_EQ(restored->account().state(), device.account().state());
  EXPECT_EQ(restored->channel_keys().size(), 4u);
  // The live device keeps its sessions.
  EXPECT_EQ(device.dm_sessions().size(), 2u);
  EXPECT_EQ(error_kind(open_device_pickle(*backup, storage_key())), CoreErrorKind::Decrypt);
}

}  // namespace
}  // namespace vel::crypto
