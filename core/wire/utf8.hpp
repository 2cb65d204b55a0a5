// UTF-8 validation with precise fault positions, and lossy conversion.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Returns the first fault, or nothing when the bytes are valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes);

inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return !find_utf8_fault(bytes).has_value();
}

// The bytes as text, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace vel::wire
