// MessagePack writer: appends values in their shortest forms to a byte buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel::wire {

using Bytes = std::vector<std::uint8_t>;

// Raised by the writer when a value cannot be written (a length beyond the
// format's 32-bit counts). Out-of-memory surfaces as std::bad_alloc. Both are
// turned into the encoding error at the encoding entry points.
struct EncodeError {
  std::string message;
};

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void nil() { out_.push_back(0xc0); }
  void boolean(bool v) { out_.push_back(v ? 0xc3 : 0xc2); }
  void sint(std::int64_t v);
  void uint(std::uint64_t v);
  void text(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);
  void array_header(std::uint64_t n);
  void map_header(std::uint64_t n);

 private:
  void put(std::uint8_t b) { out_.push_back(b); }
  template <class U>
  void be(std::uint8_t marker, U v) {
    std::uint8_t buf[1 + sizeof(U)];
    buf[0] = marker;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      buf[sizeof(U) - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    out_.insert(out_.end(), buf, buf + sizeof buf);
  }
  void raw(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  static void check_len(std::uint64_t n);

  Bytes& out_;
};

}  // namespace vel::wire
