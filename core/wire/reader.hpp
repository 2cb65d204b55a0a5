// Pull reader over one complete MessagePack input.
//
// The reader never allocates by a count the input declares, never recurses,
// and reports the first fault as a DecodeError, thrown and caught at the
// decoding entry points (decode.hpp) so that nothing partial escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/decode_error.hpp"

namespace vel::wire {

namespace marker {
inline bool is_pos_fixint(std::uint8_t m) {
  return m <= 0x7f;
}
inline bool is_neg_fixint(std::uint8_t m) {
  return m >= 0xe0;
}
inline bool is_fixmap(std::uint8_t m) {
  return m >= 0x80 && m <= 0x8f;
}
inline bool is_fixarray(std::uint8_t m) {
  return m >= 0x90 && m <= 0x9f;
}
inline bool is_fixstr(std::uint8_t m) {
  return m >= 0xa0 && m <= 0xbf;
}
inline bool is_map(std::uint8_t m) {
  return is_fixmap(m) || m == 0xde || m == 0xdf;
}
inline bool is_array(std::uint8_t m) {
  return is_fixarray(m) || m == 0xdc || m == 0xdd;
}
inline bool is_str(std::uint8_t m) {
  return is_fixstr(m) || (m >= 0xd9 && m <= 0xdb);
}
inline bool is_bin(std::uint8_t m) {
  return m >= 0xc4 && m <= 0xc6;
}
inline bool is_ext(std::uint8_t m) {
  return (m >= 0xc7 && m <= 0xc9) || (m >= 0xd4 && m <= 0xd8);
}
inline bool is_unsigned(std::uint8_t m) {
  return is_pos_fixint(m) || (m >= 0xcc && m <= 0xcf);
}
inline bool is_signed(std::uint8_t m) {
  return is_neg_fixint(m) || (m >= 0xd0 && m <= 0xd3);
}
inline bool is_int(std::uint8_t m) {
  return is_unsigned(m) || is_signed(m);
}
inline constexpr std::uint8_t kNil = 0xc0;
inline constexpr std::uint8_t kReserved = 0xc1;
inline constexpr std::uint8_t kFalse = 0xc2;
inline constexpr std::uint8_t kTrue = 0xc3;
}  // namespace marker

// The reader's faults, thrown from out of line so that the happy paths that
// check for them stay small enough to be inlined where they are read.
namespace fail {
[[noreturn, gnu::cold, gnu::noinline]] void marker_read_eof();
[[noreturn, gnu::cold, gnu::noinline]] void data_read_short();
[[noreturn, gnu::cold, gnu::noinline]] void data_read_payload();
[[noreturn, gnu::cold, gnu::noinline]] void expansion_limit();
[[noreturn, gnu::cold, gnu::noinline]] void depth_limit();
}  // namespace fail

// The reader's accessors are inlined into every codec that reads.
#define VEL_READER_INLINE [[gnu::always_inline]] inline

// An integer as read from the wire: either form, with its sign kept apart so
// that the whole uint64 range survives.
struct WireInt {
  bool negative = false;  // true only for values below zero
  std::uint64_t magnitude_or_value = 0;
  std::int64_t as_signed() const { return static_cast<std::int64_t>(magnitude_or_value); }
};

class Reader {
 public:
  static constexpr int kDefaultDepth = 1024;

  explicit Reader(std::span<const std::uint8_t> input, int depth = kDefaultDepth)
      : data_(input.data()), size_(input.size()), depth_(depth) {}

  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return size_ - pos_; }
  // The unread input, and stepping over n of its bytes (n <= remaining()).
  [[nodiscard]] const std::uint8_t* cursor() const { return data_ + pos_; }
  void advance(std::size_t n) { pos_ += n; }

  // The next marker, not consumed.
  VEL_READER_INLINE std::uint8_t peek() {
    if (pos_ >= size_) [[unlikely]]
      fail::marker_read_eof();
    return data_[pos_];
  }
  VEL_READER_INLINE std::uint8_t take() {
    if (pos_ >= size_) [[unlikely]]
      fail::marker_read_eof();
    return data_[pos_++];
  }

  // A big-endian fixed-size number.
  template <class U>
  VEL_READER_INLINE U be() {
    if (size_ - pos_ < sizeof(U)) [[unlikely]] {
      pos_ = size_;
      fail::data_read_short();
    }
    U v;
    std::memcpy(&v, data_ + pos_, sizeof(U));
    pos_ += sizeof(U);
    if constexpr (sizeof(U) == 2) {
      v = __builtin_bswap16(v);
    } else if constexpr (sizeof(U) == 4) {
      v = __builtin_bswap32(v);
    } else if constexpr (sizeof(U) == 8) {
      v = __builtin_bswap64(v);
    }
    return v;
  }

  // The declared payload of a str, bin or ext.
  VEL_READER_INLINE std::span<const std::uint8_t> payload(std::uint64_t len) {
    if (size_ - pos_ < len) [[unlikely]] {
      pos_ = size_;
      fail::data_read_payload();
    }
    std::span<const std::uint8_t> out(data_ + pos_, static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    return out;
  }

  // Allocation budget: the bytes of elements that containers may create
  // while decoding (unlimited unless set). A decoder charges each list
  // element and map entry before it creates it; going over the budget fails
  // the decode with the expansion-limit error.
  void set_allocation_budget(std::size_t bytes) { budget_ = bytes; }
  VEL_READER_INLINE void charge(std::size_t bytes) {
    if (bytes > budget_) [[unlikely]]
      fail::expansion_limit();
    budget_ -= bytes;
  }

  // Nesting budget: entering a container takes one unit, leaving gives it back.
  VEL_READER_INLINE void enter() {
    if (depth_ <= 1) [[unlikely]]
      fail::depth_limit();
    --depth_;
  }
  VEL_READER_INLINE void leave() { ++depth_; }
  [[nodiscard]] int depth() const { return depth_; }

  // After taking a marker of the given family, reads what follows it.
  std::uint32_t map_len(std::uint8_t m);                    // fixmap, map16, map32
  std::uint32_t array_len(std::uint8_t m);                  // fixarray, array16, array32
  std::span<const std::uint8_t> str_bytes(std::uint8_t m);  // fixstr, str8..32
  std::span<const std::uint8_t> bin_bytes(std::uint8_t m);  // bin8..32
  WireInt int_value(std::uint8_t m);                        // any integer marker
  double float_value(std::uint8_t m);                       // f32 or f64

  // Consumes the rest of the value that starts with marker `m` as far as
  // needed to describe it, and returns the found-text. Containers and
  // extensions take a unit of depth first; a non-UTF-8 str fails as such.
  std::string found(std::uint8_t m);

  // Throws the invalid-type error naming what starts with marker `m`.
  [[noreturn]] void fail_invalid_type(std::uint8_t m, std::string_view expected);

  // Reads and discards one complete value of any form, without recursion.
  void skip_value();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int depth_;
  std::size_t budget_ = std::numeric_limits<std::size_t>::max();
};

// Scoped unit of nesting depth.
class DepthGuard {
 public:
  VEL_READER_INLINE explicit DepthGuard(Reader& r) : r_(r) { r_.enter(); }
  VEL_READER_INLINE ~DepthGuard() { r_.leave(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Reader& r_;
};

inline std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

VEL_READER_INLINE std::uint32_t Reader::map_len(std::uint8_t m) {
  if (marker::is_fixmap(m))
    return m & 0x0f;
  if (m == 0xde)
    return be<std::uint16_t>();
  return be<std::uint32_t>();
}

VEL_READER_INLINE std::uint32_t Reader::array_len(std::uint8_t m) {
  if (marker::is_fixarray(m))
    return m & 0x0f;
  if (m == 0xdc)
    return be<std::uint16_t>();
  return be<std::uint32_t>();
}

VEL_READER_INLINE std::span<const std::uint8_t> Reader::str_bytes(std::uint8_t m) {
  std::uint32_t len = 0;
  if (marker::is_fixstr(m)) {
    len = m & 0x1f;
  } else if (m == 0xd9) {
    len = be<std::uint8_t>();
  } else if (m == 0xda) {
    len = be<std::uint16_t>();
  } else {
    len = be<std::uint32_t>();
  }
  return payload(len);
}

VEL_READER_INLINE std::span<const std::uint8_t> Reader::bin_bytes(std::uint8_t m) {
  std::uint32_t len = 0;
  if (m == 0xc4) {
    len = be<std::uint8_t>();
  } else if (m == 0xc5) {
    len = be<std::uint16_t>();
  } else {
    len = be<std::uint32_t>();
  }
  return payload(len);
}

VEL_READER_INLINE WireInt Reader::int_value(std::uint8_t m) {
  auto neg = [](std::int64_t v) {
    return WireInt{v < 0, static_cast<std::uint64_t>(v)};
  };
  if (marker::is_pos_fixint(m))
    return {false, m};
  if (marker::is_neg_fixint(m))
    return neg(static_cast<std::int8_t>(m));
  switch (m) {
    case 0xcc:
      return {false, be<std::uint8_t>()};
    case 0xcd:
      return {false, be<std::uint16_t>()};
    case 0xce:
      return {false, be<std::uint32_t>()};
    case 0xcf:
      return {false, be<std::uint64_t>()};
    case 0xd0:
      return neg(static_cast<std::int8_t>(be<std::uint8_t>()));
    case 0xd1:
      return neg(static_cast<std::int16_t>(be<std::uint16_t>()));
    case 0xd2:
      return neg(static_cast<std::int32_t>(be<std::uint32_t>()));
    default:
      return neg(static_cast<std::int64_t>(be<std::uint64_t>()));
  }
}

}  // namespace vel::wire
