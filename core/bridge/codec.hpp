// The bridge codec: the byte format of every value that crosses between the
// UI and the core. No type information travels; both sides know the order of
// the values from the bridge's definition. Integers are little-endian;
// texts, byte strings and lists are an i32 length or count followed by their
// contents; an optional value is a presence byte followed by the value.
//
// BridgeWriter appends values to a buffer that can be handed over whole as
// malloc'd storage (a reply posted to the UI or returned to it).
// BridgeReader reads one call's arguments. Every decoding failure throws
// CallPanic: a malformed call is answered as a panic, never as an error, and
// the call's body does not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vel::bridge {

// A call that cannot go on (malformed arguments, an unknown function or
// handle, a value too large to encode): answered as a panic reply.
class CallPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest length or count the codec carries: an i32.
inline constexpr std::size_t kMaxCodecLength = 0x7FFF'FFFF;

class BridgeWriter {
 public:
  BridgeWriter() = default;
  ~BridgeWriter();
  BridgeWriter(BridgeWriter&& other) noexcept;
  BridgeWriter& operator=(BridgeWriter&& other) noexcept;
  BridgeWriter(const BridgeWriter&) = delete;
  BridgeWriter& operator=(const BridgeWriter&) = delete;

  void write_u8(std::uint8_t value);
  void write_bool(bool value) { write_u8(value ? 1 : 0); }
  void write_i32(std::int32_t value);
  void write_u32(std::uint32_t value);
  void write_i64(std::int64_t value);
  void write_u64(std::uint64_t value);
  // A length or count. Above kMaxCodecLength it throws CallPanic rather
  // than writing a truncated value.
  void write_count(std::size_t count);
  void write_string(std::string_view text);
  void write_bytes(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  [[nodiscard]] std::vector<std::uint8_t> to_vector() const { return {data_, data_ + size_}; }

  // Hands the storage over: exactly size() bytes allocated with malloc, to be
  // released with free(). Null when nothing was written. The writer is empty
  // afterwards.
  [[nodiscard]] std::uint8_t* release();

 private:
  void append(const void* bytes, std::size_t count);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class BridgeReader {
 public:
  explicit BridgeReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t read_u8();
  // Any non-zero byte is true.
  bool read_bool() { return read_u8() != 0; }
  std::int32_t read_i32();
  std::uint32_t read_u32();
  std::int64_t read_i64();
  std::uint64_t read_u64();
  // A length or count: negative ones fail.
  std::size_t read_count();
  // Strict UTF-8.
  std::string read_string();
  std::vector<std::uint8_t> read_bytes();

  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> take(std::size_t count);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace vel::bridge
