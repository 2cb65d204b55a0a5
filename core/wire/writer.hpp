// MessagePack writer: appends values in their shortest forms to a byte buffer.
#pragma once

#include <cstdint>
#include <cstring>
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

#define VEL_WIRE_INLINE [[gnu::always_inline]] inline

// Writes through a cursor into the buffer's spare room, growing it by
// doubling; the buffer has its final size once the writer is gone (or after
// finish()). A counting writer writes nothing and only adds up the size, so
// an encoder can size its buffer exactly before the real pass.
class Writer {
 public:
  struct CountOnly {};

  explicit Writer(Bytes& out) : out_(&out), len_(out.size()) {}
  explicit Writer(CountOnly) : out_(nullptr), len_(0) {}
  ~Writer() { finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Trims the buffer to what was written.
  void finish() {
    if (out_)
      out_->resize(len_);
  }
  // Bytes written (or counted) so far.
  [[nodiscard]] std::size_t size() const { return len_; }

  // The core's own sealed records are written as arrays of their fields,
  // without names; everything sent to the server uses named maps (the default).
  void set_records_as_arrays(bool on) { records_as_arrays_ = on; }
  [[nodiscard]] bool records_as_arrays() const { return records_as_arrays_; }

  VEL_WIRE_INLINE void nil() { put(0xc0); }
  VEL_WIRE_INLINE void boolean(bool v) { put(v ? 0xc3 : 0xc2); }

  VEL_WIRE_INLINE void uint(std::uint64_t v) {
    if (v <= 0x7f) {
      put(static_cast<std::uint8_t>(v));
    } else if (v <= 0xff) {
      be<std::uint8_t>(0xcc, static_cast<std::uint8_t>(v));
    } else if (v <= 0xffff) {
      be<std::uint16_t>(0xcd, static_cast<std::uint16_t>(v));
    } else if (v <= 0xffffffffULL) {
      be<std::uint32_t>(0xce, static_cast<std::uint32_t>(v));
    } else {
      be<std::uint64_t>(0xcf, v);
    }
  }

  VEL_WIRE_INLINE void sint(std::int64_t v) {
    if (v >= 0) {
      uint(static_cast<std::uint64_t>(v));
    } else if (v >= -32) {
      put(static_cast<std::uint8_t>(v));
    } else if (v >= -128) {
      be<std::uint8_t>(0xd0, static_cast<std::uint8_t>(v));
    } else if (v >= -32768) {
      be<std::uint16_t>(0xd1, static_cast<std::uint16_t>(v));
    } else if (v >= -2147483648LL) {
      be<std::uint32_t>(0xd2, static_cast<std::uint32_t>(v));
    } else {
      be<std::uint64_t>(0xd3, static_cast<std::uint64_t>(v));
    }
  }

  VEL_WIRE_INLINE void text(std::string_view s) {
    const std::uint64_t n = s.size();
    if (n <= 31) {
      put(static_cast<std::uint8_t>(0xa0 | n));
    } else if (n <= 0xff) {
      be<std::uint8_t>(0xd9, static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      be<std::uint16_t>(0xda, static_cast<std::uint16_t>(n));
    } else {
      check_len(n);
      be<std::uint32_t>(0xdb, static_cast<std::uint32_t>(n));
    }
    raw(s.data(), s.size());
  }

  VEL_WIRE_INLINE void bytes(std::span<const std::uint8_t> b) {
    const std::uint64_t n = b.size();
    if (n <= 0xff) {
      be<std::uint8_t>(0xc4, static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      be<std::uint16_t>(0xc5, static_cast<std::uint16_t>(n));
    } else {
      check_len(n);
      be<std::uint32_t>(0xc6, static_cast<std::uint32_t>(n));
    }
    raw(b.data(), b.size());
  }

  // Bytes that already are MessagePack (a record's encoded field names).
  // Short runs (field names) are copied inline, without a call to memcpy.
  VEL_WIRE_INLINE void encoded(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (!out_) {
      len_ += n;
      return;
    }
    if (n > 16) {
      raw(b.data(), n);
      return;
    }
    std::uint8_t* p = room(n);
    const std::uint8_t* s = b.data();
    if (n >= 8) {
      std::uint64_t head;
      std::uint64_t tail;
      std::memcpy(&head, s, 8);
      std::memcpy(&tail, s + n - 8, 8);
      std::memcpy(p, &head, 8);
      std::memcpy(p + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, s, 4);
      std::memcpy(&tail, s + n - 4, 4);
      std::memcpy(p, &head, 4);
      std::memcpy(p + n - 4, &tail, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        p[i] = s[i];
    }
  }

  VEL_WIRE_INLINE void array_header(std::uint64_t n) { header(n, 0x90, 0xdc); }
  VEL_WIRE_INLINE void map_header(std::uint64_t n) { header(n, 0x80, 0xde); }

 private:
  // `fix` is the fix-form marker base, `marker16` the 16-bit form; the 32-bit
  // form follows it.
  VEL_WIRE_INLINE void header(std::uint64_t n, std::uint8_t fix, std::uint8_t marker16) {
    if (n <= 15) {
      put(static_cast<std::uint8_t>(fix | n));
    } else if (n <= 0xffff) {
      be<std::uint16_t>(marker16, static_cast<std::uint16_t>(n));
    } else {
      check_len(n);
      be<std::uint32_t>(static_cast<std::uint8_t>(marker16 + 1), static_cast<std::uint32_t>(n));
    }
  }

  VEL_WIRE_INLINE std::uint8_t* room(std::size_t n) {
    if (!out_) {
      len_ += n;
      return scratch_;
    }
    if (out_->size() - len_ < n)
      grow(n);
    std::uint8_t* p = out_->data() + len_;
    len_ += n;
    return p;
  }
  void grow(std::size_t n);
  VEL_WIRE_INLINE void put(std::uint8_t b) { *room(1) = b; }
  template <class U>
  VEL_WIRE_INLINE void be(std::uint8_t marker, U v) {
    std::uint8_t* p = room(1 + sizeof(U));
    p[0] = marker;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      p[sizeof(U) - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
  VEL_WIRE_INLINE void raw(const void* data, std::size_t n) {
    if (!out_) {
      len_ += n;
    } else if (n) {
      std::memcpy(room(n), data, n);
    }
  }
  static void check_len(std::uint64_t n);

  Bytes* out_;       // null for a counting writer
  std::size_t len_;  // bytes written; out_->size() is the room available
  std::uint8_t scratch_[16] = {};
  bool records_as_arrays_ = false;
};

}  // namespace vel::wire
