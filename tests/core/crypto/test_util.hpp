// Small helpers of the crypto tests: hex vectors and text as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/encoding.hpp"

namespace vel::crypto::test {

// Hex text to bytes; the vectors are written by hand, so any fault throws.
inline std::vector<std::uint8_t> unhex(std::string_view hex) {
  auto bytes = text::hex_decode(hex);
  if (!bytes)
    throw std::invalid_argument("bad hex in test vector");
  return std::move(*bytes);
}

template <std::size_t N>
std::span<const std::uint8_t, N> fixed(std::span<const std::uint8_t> v) {
  if (v.size() != N)
    throw std::invalid_argument("test vector has the wrong length");
  return std::span<const std::uint8_t, N>(v.data(), N);
}

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::vector<std::uint8_t> to_vec(std::span<const std::uint8_t> s) {
  return {s.begin(), s.end()};
}

// A fixed, well-spread byte sequence (deterministic stand-in for random data).
inline std::vector<std::uint8_t> pseudo_random(std::size_t n, std::uint64_t seed) {
  std::vector<std::uint8_t> out(n);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace vel::crypto::test
