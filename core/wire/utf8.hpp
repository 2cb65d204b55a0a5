// UTF-8 validation with precise fault positions, and lossy conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace vel::wire {

// Where the first invalid sequence of a byte string starts, and how long it is.
// `error_len` is empty when the input ends inside an otherwise valid sequence.
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_len;

  // "invalid utf-8 sequence of N bytes from index I" or
  // "incomplete utf-8 byte sequence from index I".
  [[nodiscard]] std::string describe() const;
};

// Whether every byte is below 0x80 (ASCII, and so valid UTF-8): most texts
// are, and are checked inline, 32 bytes at a time.
[[gnu::always_inline]] inline bool is_ascii(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t high = 0;
  auto word = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, 8);
    return w;
  };
  for (; n >= 32; p += 32, n -= 32)
    high |= word(0) | word(8) | word(16) | word(24);
  for (; n >= 8; p += 8, n -= 8)
    high |= word(0);
  for (; n > 0; ++p, --n)
    high |= *p;
  return (high & 0x8080808080808080ULL) == 0;
}

// Returns the first fault, or nothing when the bytes are valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes);

inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return !find_utf8_fault(bytes).has_value();
}

// The bytes as text, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace vel::wire
