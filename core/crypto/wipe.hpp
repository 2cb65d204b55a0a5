// Overwriting plain byte buffers that held secrets or plaintext.
//
// Library calls hand back plaintexts and padded payloads in ordinary vectors
// and strings; the guards here zero them when the scope that used them ends,
// on every path.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel::crypto {

inline void wipe_bytes(std::vector<std::uint8_t>& b) {
  if (!b.empty())
    sodium_memzero(b.data(), b.size());
}

inline void wipe_bytes(std::string& s) {
  if (!s.empty())
    sodium_memzero(s.data(), s.size());
}

// Zeros the referenced buffer when it goes out of scope.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe(buffer_); }

 private:
  static void wipe(std::vector<std::uint8_t>& b) { wipe_bytes(b); }
  static void wipe(std::string& s) { wipe_bytes(s); }
  static void wipe(std::optional<std::vector<std::uint8_t>>& b) {
    if (b)
      wipe_bytes(*b);
  }

  Buffer& buffer_;
};

}  // namespace vel::crypto
