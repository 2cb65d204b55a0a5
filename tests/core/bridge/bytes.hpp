// Small helpers for byte tables in the bridge's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vel::bridge::testing {

using ByteVec = std::vector<std::uint8_t>;

// Concatenates byte runs: cat({0x01}, le64(5), str("abc")).
inline ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline ByteVec le32(std::int64_t v) {
  ByteVec out;
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  return out;
}
inline ByteVec le64(std::int64_t v) {
  ByteVec out;
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  return out;
}
// A codec string: its i32 length, then its bytes.
inline ByteVec str(const std::string& s) {
  ByteVec out = le32(static_cast<std::int64_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace vel::bridge::testing
