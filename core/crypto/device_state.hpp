// The end-to-end layer's own records in MessagePack form: the stored device
// state (DevicePickle), the plaintext of a channel message (ChannelPayload)
// and the plaintext of an Olm direct message (DmPayload).
//
// All three are written as arrays of their fields without names, integers in
// their shortest form, 32-byte keys as arrays of 32 integers, enums as a
// one-entry map from the variant's name to its fields. They read from that
// form or from maps keyed by field name, as the wire engine reads every
// record. Every decoding fault is Decode ("decoding error: " and the reader's
// description); nothing is returned in part.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/olm/olm_state.hpp"
#include "core/crypto/secret.hpp"
#include "core/wire/codec.hpp"

namespace vel::crypto {

// One channel key: channel (a direct-message thread under its negated id),
// epoch, key.
using ChannelKeyEntry = std::tuple<std::int64_t, std::int32_t, StoredKey32>;

struct DevicePickle {
  OlmAccountState account;
  StoredKey32 wrap_secret;
  // Peer Curve25519 identity key text -> that peer's sessions, in the
  // device's order (the first one encrypts).
  std::map<std::string, std::vector<OlmSessionState>> dm_sessions;
  std::vector<ChannelKeyEntry> channel_keys;
  // The two fields below came later; states written before them end after
  // channel_keys and read with both empty.
  // Peer Curve25519 identity key text -> digests of the latest messages from
  // that peer that decrypted, oldest first (how a second delivery of one is
  // recognised).
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> dm_seen{};
  // Ids of the account's one-time keys that the server has not accepted yet.
  std::vector<std::uint64_t> unpublished_one_time_keys{};
  bool operator==(const DevicePickle&) const = default;
};

struct ChannelPayload {
  std::string body;
  bool operator==(const ChannelPayload&) const = default;
};

struct DmPayloadText {
  std::string body;
  bool operator==(const DmPayloadText&) const = default;
};
using DmPayload = std::variant<DmPayloadText>;

// The encoders fail only when memory runs out or a length exceeds the
// format's 32-bit counts (Encode). The device state's bytes hold every key
// of the device and come back in a buffer that wipes itself.
CoreResult<SecretBytes> encode_device_pickle(const DevicePickle& pickle);
CoreResult<DevicePickle> decode_device_pickle(std::span<const std::uint8_t> bytes);

CoreResult<std::vector<std::uint8_t>> encode_channel_payload(const std::string& body);
CoreResult<std::string> decode_channel_payload(std::span<const std::uint8_t> bytes);

CoreResult<std::vector<std::uint8_t>> encode_dm_payload(const std::string& body);
CoreResult<std::string> decode_dm_payload(std::span<const std::uint8_t> bytes);

}  // namespace vel::crypto

namespace vel::wire {

VEL_WIRE_RECORD(crypto::DevicePickle, "DevicePickle",
                req("account", &crypto::DevicePickle::account).redacted(),
                req("wrap_secret", &crypto::DevicePickle::wrap_secret).redacted(),
                req("dm_sessions", &crypto::DevicePickle::dm_sessions).redacted(),
                req("channel_keys", &crypto::DevicePickle::channel_keys).redacted(),
                def("dm_seen", &crypto::DevicePickle::dm_seen).redacted(),
                def("unpublished_one_time_keys", &crypto::DevicePickle::unpublished_one_time_keys));

VEL_WIRE_RECORD(crypto::ChannelPayload, "ChannelPayload",
                req("body", &crypto::ChannelPayload::body));

VEL_WIRE_STRUCT(crypto::DmPayloadText, "Text", req("body", &crypto::DmPayloadText::body));
VEL_WIRE_VARIANT(crypto::DmPayload, "DmPayload");

}  // namespace vel::wire
