/*
 * Turns the crypto layer's own records into MessagePack bytes and back, translating the wire
 * engine's errors into Encode and Decode. Each public function goes through one of two shared
 * templates, so the error mapping sits in one place. Message bodies are wrapped in a payload
 * record before encoding and unwrapped after decoding.
 */
#include "core/crypto/device_state.hpp"

#include <sodium.h>

#include <string_view>
#include <utility>

namespace vel::crypto {
namespace {

// The wire engine's encoding errors already read "encoding error: ...";
// CoreError adds that prefix itself.
CoreError encode_failure(const vel::Error& e) {
  // CoreError::text() puts the prefix back, so without this cut the user would read "encoding
  // error: encoding error: ...".
  constexpr std::string_view kPrefix = "encoding error: ";
  std::string_view text = e.message;
  if (text.starts_with(kPrefix))
    text.remove_prefix(kPrefix.size());
  return CoreError::encode(std::string(text));
}

template <class T>
CoreResult<std::vector<std::uint8_t>> encode_record(const T& v) {
  auto bytes = wire::encode_as_arrays(v);
  if (!bytes)
    return encode_failure(bytes.error());
  return std::move(bytes).value();
}

template <class T>
CoreResult<T> decode_record(std::span<const std::uint8_t> bytes) {
  auto v = wire::decode<T>(bytes);
  if (!v)
    return CoreError::decode(v.error().text);
  return std::move(v).value();
}

}  // namespace

CoreResult<SecretBytes> encode_device_pickle(const DevicePickle& pickle) {
  auto bytes = encode_record(pickle);
  if (!bytes)
    return std::move(bytes).error();
  SecretBytes out(*bytes);
  // Runs after the copy into `out`, since it zeroes the source. sodium_memzero is used because the
  // compiler may drop a plain memset on a buffer about to be freed.
  sodium_memzero(bytes->data(), bytes->size());
  return out;
}

CoreResult<DevicePickle> decode_device_pickle(std::span<const std::uint8_t> bytes) {
  return decode_record<DevicePickle>(bytes);
}

CoreResult<std::vector<std::uint8_t>> encode_channel_payload(const std::string& body) {
  return encode_record(ChannelPayload{body});
}

CoreResult<std::string> decode_channel_payload(std::span<const std::uint8_t> bytes) {
  auto p = decode_record<ChannelPayload>(bytes);
  if (!p)
    return std::move(p).error();
  return std::move(p->body);
}

CoreResult<std::vector<std::uint8_t>> encode_dm_payload(const std::string& body) {
  return encode_record(DmPayload{DmPayloadText{body}});
}

CoreResult<std::string> decode_dm_payload(std::span<const std::uint8_t> bytes) {
  auto p = decode_record<DmPayload>(bytes);
  if (!p)
    return std::move(p).error();
  // DmPayload has a single alternative, so std::get matches; a second alternative would need a
  // check here.
  return std::move(std::get<DmPayloadText>(*p).body);
}

}  // namespace vel::crypto
