/*
 * Turns values into the bridge's byte format and back. Writes funnel through append, which grows
 * one malloc'd buffer until release gives it away; reads funnel through take, which checks the
 * bounds and advances the position. Lengths pass through write_count and read_count, so the i32
 * limit and the sign are each checked in one place. Values must be read in the order they were
 * written, since nothing in the bytes tells them apart.
 */
#include "core/bridge/codec.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/wire/utf8.hpp"

namespace vel::bridge {

namespace {

// Works by shifting, so the result does not depend on the host's byte order. The unsigned copy
// gives negative values their two's complement bytes: the i32 -2 is stored as FE FF FF FF.
template <class T>
void store_le(std::uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits = static_cast<U>(bits >> 8);
  }
}

// Starts at the highest byte and shifts it up, the reverse of store_le: 04 03 02 01 gives
// 0x01020304. The span must hold at least sizeof(T) bytes, which the callers ensure with take.
template <class T>
T load_le(std::span<const std::uint8_t> in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;)
    bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

}  // namespace

// ---------------------------------------------------------------- writer

BridgeWriter::~BridgeWriter() {
  std::free(data_);
}

BridgeWriter::BridgeWriter(BridgeWriter&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BridgeWriter& BridgeWriter::operator=(BridgeWriter&& other) noexcept {
  // Without this test a self-move would free the buffer and then store the freed pointer again.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void BridgeWriter::append(const void* bytes, std::size_t count) {
  // An empty view may carry a null pointer, which must not reach memcpy.
  if (count == 0)
    return;
  if (capacity_ - size_ < count) {
    std::size_t wanted = capacity_ == 0 ? 64 : capacity_ * 2;
    // Doubling may not be enough for one large value: with 60 of 64 bytes used and 100 to add, 128
    // leaves room for 68, so the capacity becomes 160.
    if (wanted - size_ < count)
      wanted = size_ + count;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid;
    // data_ still owns it and the destructor frees it.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, wanted));
    if (grown == nullptr)
      throw std::bad_alloc();
    data_ = grown;
    capacity_ = wanted;
  }
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

void BridgeWriter::write_u8(std::uint8_t value) {
  append(&value, 1);
}

void BridgeWriter::write_i32(std::int32_t value) {
  std::uint8_t b[4];
  store_le(b, value);
  append(b, sizeof b);
}

void BridgeWriter::write_u32(std::uint32_t value) {
  std::uint8_t b[4];
  store_le(b, value);
  append(b, sizeof b);
}

void BridgeWriter::write_i64(std::int64_t value) {
  std::uint8_t b[8];
  store_le(b, value);
  append(b, sizeof b);
}

void BridgeWriter::write_u64(std::uint64_t value) {
  std::uint8_t b[8];
  store_le(b, value);
  append(b, sizeof b);
}

void BridgeWriter::write_count(std::size_t count) {
  if (count > kMaxCodecLength)
    throw CallPanic("a value of " + std::to_string(count) +
                    " bytes or elements is too large to cross the bridge");
  write_i32(static_cast<std::int32_t>(count));
}

void BridgeWriter::write_string(std::string_view text) {
  write_count(text.size());
  append(text.data(), text.size());
}

void BridgeWriter::write_bytes(std::span<const std::uint8_t> bytes) {
  write_count(bytes.size());
  append(bytes.data(), bytes.size());
}

std::uint8_t* BridgeWriter::release() {
  // Handled apart so that realloc is not called with size zero.
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return nullptr;
  }
  if (capacity_ != size_) {
    // Cut the storage to its exact length; keeping the larger block is fine
    // when the allocator refuses.
    if (auto* exact = static_cast<std::uint8_t*>(std::realloc(data_, size_)))
      data_ = exact;
  }
  size_ = 0;
  capacity_ = 0;
  return std::exchange(data_, nullptr);
}

// ---------------------------------------------------------------- reader

std::span<const std::uint8_t> BridgeReader::take(std::size_t count) {
  if (remaining() < count) {
    const std::size_t at = position_;
    // Moving to the end makes later reads of one or more bytes fail too, instead of resuming in
    // the middle of a value.
    position_ = bytes_.size();
    throw CallPanic("argument decoding failed: end of data (" + std::to_string(count) +
                    " bytes needed at offset " + std::to_string(at) + ", " +
                    std::to_string(bytes_.size() - at) + " left)");
  }
  auto out = bytes_.subspan(position_, count);
  position_ += count;
  return out;
}

std::uint8_t BridgeReader::read_u8() {
  return take(1)[0];
}
std::int32_t BridgeReader::read_i32() {
  return load_le<std::int32_t>(take(4));
}
std::uint32_t BridgeReader::read_u32() {
  return load_le<std::uint32_t>(take(4));
}
std::int64_t BridgeReader::read_i64() {
  return load_le<std::int64_t>(take(8));
}
std::uint64_t BridgeReader::read_u64() {
  return load_le<std::uint64_t>(take(8));
}

std::size_t BridgeReader::read_count() {
  const std::int32_t count = read_i32();
  // Checked before the cast, which would turn -1 into the largest size_t.
  if (count < 0)
    throw CallPanic("argument decoding failed: negative length " + std::to_string(count));
  return static_cast<std::size_t>(count);
}

std::string BridgeReader::read_string() {
  const std::size_t count = read_count();
  // take compares the length with the bytes left before the string is built, so a huge count in a
  // short buffer throws without allocating that much.
  const auto bytes = take(count);
  if (const auto fault = wire::find_utf8_fault(bytes))
    throw CallPanic("argument decoding failed: " + fault->describe());
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> BridgeReader::read_bytes() {
  const std::size_t count = read_count();
  const auto bytes = take(count);
  return {bytes.begin(), bytes.end()};
}

}  // namespace vel::bridge
