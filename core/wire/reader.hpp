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
  std::uint8_t peek() {
    if (pos_ >= size_)
      throw err::marker_read_eof();
    return data_[pos_];
  }
  std::uint8_t take() {
    if (pos_ >= size_)
      throw err::marker_read_eof();
    return data_[pos_++];
  }

  // A big-endian fixed-size number.
  template <class U>
  U be() {
    if (size_ - pos_ < sizeof(U)) {
      pos_ = size_;
      throw err::data_read_short();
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
  std::span<const std::uint8_t> payload(std::uint64_t len) {
    if (size_ - pos_ < len) {
      pos_ = size_;
      throw err::data_read_payload();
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
  void charge(std::size_t bytes) {
    if (bytes > budget_)
      throw err::expansion_limit();
    budget_ -= bytes;
  }

  // Nesting budget: entering a container takes one unit, leaving gives it back.
  void enter() {
    if (depth_ <= 1)
      throw err::depth_limit();
    --depth_;
  }
  void leave() { ++depth_; }
  [[nodiscard]] int depth() const { return depth_; }

  // After taking a marker of the given family, reads what follows it.
  std::uint32_t map_len(std::uint8_t m);                     // fixmap, map16, map32
  std::uint32_t array_len(std::uint8_t m);                   // fixarray, array16, array32
  std::span<const std::uint8_t> str_bytes(std::uint8_t m);   // fixstr, str8..32
  std::span<const std::uint8_t> bin_bytes(std::uint8_t m);   // bin8..32
  [[gnu::always_inline]] WireInt int_value(std::uint8_t m);  // any integer marker
  double float_value(std::uint8_t m);                        // f32 or f64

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
  explicit DepthGuard(Reader& r) : r_(r) { r_.enter(); }
  ~DepthGuard() { r_.leave(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Reader& r_;
};

inline std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

inline std::uint32_t Reader::map_len(std::uint8_t m) {
  if (marker::is_fixmap(m))
    return m & 0x0f;
  if (m == 0xde)
    return be<std::uint16_t>();
  return be<std::uint32_t>();
}

inline std::uint32_t Reader::array_len(std::uint8_t m) {
  if (marker::is_fixarray(m))
    return m & 0x0f;
  if (m == 0xdc)
    return be<std::uint16_t>();
  return be<std::uint32_t>();
}

inline std::span<const std::uint8_t> Reader::str_bytes(std::uint8_t m) {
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

inline std::span<const std::uint8_t> Reader::bin_bytes(std::uint8_t m) {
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

inline WireInt Reader::int_value(std::uint8_t m) {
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
