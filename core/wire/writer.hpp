// MessagePack writer: appends values in their shortest forms to a byte buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// The bytes of one encoded frame in the memory the writer wrote them into,
// handed over without a copy (to the socket that sends them). A contiguous
// range of bytes, so it passes wherever a span of bytes is taken.
class FrameBytes {
 public:
  FrameBytes() = default;
  FrameBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}

  [[nodiscard]] const std::uint8_t* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const std::uint8_t* begin() const { return data_.get(); }
  [[nodiscard]] const std::uint8_t* end() const { return data_.get() + size_; }

  // A copy of the bytes.
  [[nodiscard]] Bytes to_bytes() const { return Bytes(begin(), end()); }
  operator Bytes() const { return to_bytes(); }  // NOLINT: a frame is its bytes

  friend bool operator==(const FrameBytes& a, const FrameBytes& b) { return a.same(b); }
  friend bool operator==(const FrameBytes& a, const Bytes& b) { return a.same(b); }

 private:
  template <class B>
  [[nodiscard]] bool same(const B& b) const {
    return size_ == b.size() && (size_ == 0 || std::memcmp(data(), b.data(), size_) == 0);
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// Writes through a cursor into room it grows by doubling, in one pass: a
// container's count is known before its elements and a string's length before
// its bytes, so nothing is sized ahead and nothing is patched afterwards.
//
// Four kinds of writer share the cursor:
// - Writer(): its own room, taken from a buffer kept per thread and never
//   zero-filled; bytes() copies the result out at its exact size. The
//   encoding entry points use it.
// - Writer(ForFrame{}): its own room, new and never zero-filled, sized by the
//   frames this thread wrote before; take() hands the room over with the
//   frame in it, so a frame is written once and never copied.
// - Writer(Bytes&): appends to the caller's buffer, which holds its final size
//   once the writer is gone (or after finish()). Growing it zero-fills.
// - Writer(CountOnly{}): writes nothing and only adds up the size, so that a
//   caller holding secrets can size its buffer exactly and never leave a
//   reallocated copy behind.
class Writer {
 public:
  struct CountOnly {};
  struct ForFrame {};

  Writer();
  explicit Writer(ForFrame);
  explicit Writer(Bytes& out)
      : base_(out.data()), cur_(base_ + out.size()), end_(cur_), out_(&out), mode_(Mode::Append) {}
  explicit Writer(CountOnly)
      : base_(count_room_), cur_(base_), end_(base_ + kCountRoom), mode_(Mode::Count) {}
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Trims the caller's buffer to what was written (an appending writer).
  void finish() {
    if (mode_ != Mode::Append)
      return;
    const auto used = static_cast<std::size_t>(cur_ - base_);
    out_->resize(used);
    base_ = out_->data();
    cur_ = base_ + used;
    end_ = cur_;
  }
  // Bytes written (or counted) so far; for an appending writer, with what the
  // buffer held before.
  [[nodiscard]] std::size_t size() const {
    return counted_ + static_cast<std::size_t>(cur_ - base_);
  }
  // What a writer with its own room wrote, copied at its exact size.
  [[nodiscard]] Bytes bytes() const { return Bytes(base_, cur_); }
  // What a writer for a frame wrote, in its room, which it gives up: the
  // writer is left empty.
  [[nodiscard]] FrameBytes take();
  // The room a writer with its own room releases is wiped first, and so is
  // every smaller room it outgrew (for values that hold secrets).
  void set_wipe_on_release(bool on) { wipe_ = on; }

  // The core's own sealed records are written as arrays of their fields,
  // without names; everything sent to the server uses named maps (the default).
  void set_records_as_arrays(bool on) { records_as_arrays_ = on; }
  [[nodiscard]] bool records_as_arrays() const { return records_as_arrays_; }

  VEL_WIRE_INLINE void nil() { put(0xc0); }
  VEL_WIRE_INLINE void boolean(bool v) { put(v ? 0xc3 : 0xc2); }
  VEL_WIRE_INLINE void uint(std::uint64_t v) { cur_ = put_uint(ensure(9), v); }
  VEL_WIRE_INLINE void sint(std::int64_t v) { cur_ = put_sint(ensure(9), v); }

  VEL_WIRE_INLINE void text(std::string_view s) {
    cur_ = put_text_header(ensure(5), s.size());
    raw(s.data(), s.size());
  }
  VEL_WIRE_INLINE void bytes(std::span<const std::uint8_t> b) {
    cur_ = put_bytes_header(ensure(5), b.size());
    raw(b.data(), b.size());
  }

  // Bytes that already are MessagePack (a record's encoded field names).
  // Short runs (field names) are copied inline, without a call to memcpy.
  VEL_WIRE_INLINE void encoded(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n > 16) {
      raw(b.data(), n);
      return;
    }
    std::uint8_t* p = ensure(16);
    const std::uint8_t* s = b.data();
    if (n >= 8) {
      copy_ends<8>(p, s, n);
    } else if (n >= 4) {
      copy_ends<4>(p, s, n);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        p[i] = s[i];
    }
    cur_ = p + n;
  }

  VEL_WIRE_INLINE void array_header(std::uint64_t n) {
    cur_ = put_header(ensure(5), n, 0x90, 0xdc);
  }
  VEL_WIRE_INLINE void map_header(std::uint64_t n) { cur_ = put_header(ensure(5), n, 0x80, 0xde); }

  // ---- for the record engine: room reserved once, then written unchecked

  // The most bytes ensure() may ask for at once.
  static constexpr std::size_t kMaxEnsure = 64;

  // The cursor, with room for at least n (at most kMaxEnsure) bytes after it.
  VEL_WIRE_INLINE std::uint8_t* ensure(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) [[unlikely]]
      grow(n);
    return cur_;
  }
  // The cursor, with room for at least n bytes after it (any n); not for a
  // counting writer.
  VEL_WIRE_INLINE std::uint8_t* reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) [[unlikely]]
      grow(n);
    return cur_;
  }
  // Whether the writer only counts (and reserve() is not for it).
  [[nodiscard]] bool counting() const { return mode_ == Mode::Count; }
  // Moves the cursor to p, the end of what was written after ensure().
  VEL_WIRE_INLINE void commit(std::uint8_t* p) { cur_ = p; }
  // The cursor and the end of the room, for writing ahead of commit().
  [[nodiscard]] VEL_WIRE_INLINE std::uint8_t* cursor() const { return cur_; }
  [[nodiscard]] VEL_WIRE_INLINE std::uint8_t* room_end() const { return end_; }

  // Each writes one value's form at p, which has room for it (at most 9
  // bytes; a header at most 5), and returns the end of what it wrote.
  VEL_WIRE_INLINE static std::uint8_t* put_uint(std::uint8_t* p, std::uint64_t v) {
    if (v <= 0x7f) {
      *p = static_cast<std::uint8_t>(v);
      return p + 1;
    }
    if (v <= 0xff)
      return put_be<std::uint8_t>(p, 0xcc, static_cast<std::uint8_t>(v));
    if (v <= 0xffff)
      return put_be<std::uint16_t>(p, 0xcd, static_cast<std::uint16_t>(v));
    if (v <= 0xffffffffULL)
      return put_be<std::uint32_t>(p, 0xce, static_cast<std::uint32_t>(v));
    return put_be<std::uint64_t>(p, 0xcf, v);
  }
  VEL_WIRE_INLINE static std::uint8_t* put_sint(std::uint8_t* p, std::int64_t v) {
    if (v >= 0)
      return put_uint(p, static_cast<std::uint64_t>(v));
    if (v >= -32) {
      *p = static_cast<std::uint8_t>(v);
      return p + 1;
    }
    if (v >= -128)
      return put_be<std::uint8_t>(p, 0xd0, static_cast<std::uint8_t>(v));
    if (v >= -32768)
      return put_be<std::uint16_t>(p, 0xd1, static_cast<std::uint16_t>(v));
    if (v >= -2147483648LL)
      return put_be<std::uint32_t>(p, 0xd2, static_cast<std::uint32_t>(v));
    return put_be<std::uint64_t>(p, 0xd3, static_cast<std::uint64_t>(v));
  }
  VEL_WIRE_INLINE static std::uint8_t* put_text_header(std::uint8_t* p, std::uint64_t n) {
    if (n <= 31) {
      *p = static_cast<std::uint8_t>(0xa0 | n);
      return p + 1;
    }
    if (n <= 0xff)
      return put_be<std::uint8_t>(p, 0xd9, static_cast<std::uint8_t>(n));
    if (n <= 0xffff)
      return put_be<std::uint16_t>(p, 0xda, static_cast<std::uint16_t>(n));
    check_len(n);
    return put_be<std::uint32_t>(p, 0xdb, static_cast<std::uint32_t>(n));
  }
  VEL_WIRE_INLINE static std::uint8_t* put_bytes_header(std::uint8_t* p, std::uint64_t n) {
    if (n <= 0xff)
      return put_be<std::uint8_t>(p, 0xc4, static_cast<std::uint8_t>(n));
    if (n <= 0xffff)
      return put_be<std::uint16_t>(p, 0xc5, static_cast<std::uint16_t>(n));
    check_len(n);
    return put_be<std::uint32_t>(p, 0xc6, static_cast<std::uint32_t>(n));
  }
  // `fix` is the fix-form marker base, `marker16` the 16-bit form; the 32-bit
  // form follows it.
  VEL_WIRE_INLINE static std::uint8_t* put_header(std::uint8_t* p, std::uint64_t n,
                                                  std::uint8_t fix, std::uint8_t marker16) {
    if (n <= 15) {
      *p = static_cast<std::uint8_t>(fix | n);
      return p + 1;
    }
    if (n <= 0xffff)
      return put_be<std::uint16_t>(p, marker16, static_cast<std::uint16_t>(n));
    check_len(n);
    return put_be<std::uint32_t>(p, static_cast<std::uint8_t>(marker16 + 1),
                                 static_cast<std::uint32_t>(n));
  }
  // Copies n bytes, W <= n <= 2W, as two overlapping words of W bytes.
  template <std::size_t W>
  VEL_WIRE_INLINE static void copy_ends(std::uint8_t* p, const std::uint8_t* s, std::size_t n) {
    std::uint8_t head[W];
    std::uint8_t tail[W];
    std::memcpy(head, s, W);
    std::memcpy(tail, s + n - W, W);
    std::memcpy(p, head, W);
    std::memcpy(p + n - W, tail, W);
  }

  // Payload bytes after a header.
  VEL_WIRE_INLINE void raw(const void* data, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n && !grow(n))
      return;
    if (n) {
      std::memcpy(cur_, data, n);
      cur_ += n;
    }
  }

 private:
  enum class Mode : std::uint8_t { Own, Append, Count };
  // A counting writer's room: what ensure() may ask for at once.
  static constexpr std::size_t kCountRoom = kMaxEnsure;

  // Makes room for n more bytes at the cursor; false when a counting writer
  // counted them instead.
  bool grow(std::size_t n);
  VEL_WIRE_INLINE void put(std::uint8_t b) {
    std::uint8_t* p = ensure(1);
    *p = b;
    cur_ = p + 1;
  }
  template <class U>
  VEL_WIRE_INLINE static std::uint8_t* put_be(std::uint8_t* p, std::uint8_t marker, U v) {
    p[0] = marker;
    if constexpr (sizeof(U) == 1) {
      p[1] = v;
    } else {
      U big;
      if constexpr (sizeof(U) == 2) {
        big = __builtin_bswap16(v);
      } else if constexpr (sizeof(U) == 4) {
        big = __builtin_bswap32(v);
      } else {
        big = __builtin_bswap64(v);
      }
      std::memcpy(p + 1, &big, sizeof(U));
    }
    return p + 1 + sizeof(U);
  }
  static void check_len(std::uint64_t n);

  std::uint8_t* base_;       // start of the room (of the caller's buffer when appending)
  std::uint8_t* cur_;        // the cursor
  std::uint8_t* end_;        // end of the room
  Bytes* out_ = nullptr;     // the caller's buffer when appending
  std::size_t counted_ = 0;  // bytes a counting writer counted before its room
  Mode mode_;
  bool records_as_arrays_ = false;
  bool wipe_ = false;
  bool holds_room_ = false;  // the thread's room (a writer with its own room)
  std::uint8_t count_room_[kCountRoom];
};

}  // namespace vel::wire
