// Secret byte buffers that overwrite themselves with zeros.
//
// Keys, shared secrets and derived key material live in these types so that
// no copy of them is left in freed memory. Both are move-only: a copy is made
// only on purpose, with clone(). A moved-from object is empty (SecretBytes) or
// all zeros (SecretArray).
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace vel::crypto {

// A heap buffer of secret bytes with a size fixed at construction.
class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size)
      : data_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}
  // A copy of `bytes`.
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  [[nodiscard]] SecretBytes clone() const { return SecretBytes(span()); }

  [[nodiscard]] std::uint8_t* data() { return data_.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] std::uint8_t* begin() { return data_.get(); }
  [[nodiscard]] std::uint8_t* end() { return data_.get() + size_; }
  [[nodiscard]] const std::uint8_t* begin() const { return data_.get(); }
  [[nodiscard]] const std::uint8_t* end() const { return data_.get() + size_; }

  // Zeros the bytes and releases the buffer; the object is then empty.
  void clear() {
    wipe();
    data_.reset();
    size_ = 0;
  }

 private:
  void wipe() {
    if (data_)
      sodium_memzero(data_.get(), size_);
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A fixed-size secret held inline (keys of 32 or 64 bytes).
template <std::size_t N>
class SecretArray {
 public:
  static constexpr std::size_t kSize = N;

  // N zero bytes.
  SecretArray() = default;
  // A copy of exactly N bytes.
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }

  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  [[nodiscard]] SecretArray clone() const { return SecretArray(span()); }

  [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] static constexpr std::size_t size() { return N; }
  [[nodiscard]] std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const {
    return std::span<const std::uint8_t, N>(bytes_);
  }
  // Lets a SecretArray<N> be passed where a fixed-size key span is taken.
  operator std::span<const std::uint8_t, N>() const {
    return span();
  }  // NOLINT(google-explicit-constructor)
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  [[nodiscard]] auto begin() { return bytes_.begin(); }
  [[nodiscard]] auto end() { return bytes_.end(); }
  [[nodiscard]] auto begin() const { return bytes_.begin(); }
  [[nodiscard]] auto end() const { return bytes_.end(); }

  // Overwrites the bytes with zeros.
  void wipe() { sodium_memzero(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

}  // namespace vel::crypto
