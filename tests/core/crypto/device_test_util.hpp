// Helpers of the device, channel, wrap and direct-message tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/device.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/error.hpp"

namespace vel::crypto::test {

// The storage key the tests seal devices under.
inline const SecretArray<32>& storage_key() {
  static const SecretArray<32> key = [] {
    SecretArray<32> k;
    for (std::size_t i = 0; i < k.size(); ++i)
      k[i] = static_cast<std::uint8_t>(0xa0 + i);
    return k;
  }();
  return key;
}

// Seals the device and opens it again, as saving and restoring a session does.
inline CryptoDevice reopen(const CryptoDevice& device) {
  auto sealed = seal_device_pickle(device, storage_key());
  EXPECT_TRUE(sealed.ok());
  auto opened = open_device_pickle(sealed.value(), storage_key());
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text());
  return std::move(opened).value();
}

inline void flip_bit(std::vector<std::uint8_t>& bytes, std::size_t index, int bit = 0) {
  bytes.at(index) ^= static_cast<std::uint8_t>(1u << bit);
}

template <std::size_t N>
inline void flip_bit(wire::SmallBytes<N>& bytes, std::size_t index, int bit = 0) {
  ASSERT_LT(index, bytes.size());
  bytes[index] ^= static_cast<std::uint8_t>(1u << bit);
}

// A base64 signature text with one bit of its decoded bytes flipped.
inline std::string flip_signature_bit(std::string_view signature) {
  auto raw = base64_decode(signature);
  EXPECT_TRUE(raw.has_value());
  flip_bit(*raw, 10, 3);
  return base64_encode(*raw);
}

// The error text of a failed result, or "ok".
template <class T>
std::string error_text(const CoreResult<T>& r) {
  return r.ok() ? std::string("ok") : r.error().text();
}

template <class T>
CoreErrorKind error_kind(const CoreResult<T>& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? CoreErrorKind::InvalidProfile : r.error().kind();
}

}  // namespace vel::crypto::test
