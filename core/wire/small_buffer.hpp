// Byte strings and texts of a usual size known ahead (nonces, signatures)
// kept inside their record, so that decoding one takes no allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vel::wire {

// A contiguous string of Char holding up to N elements inside itself and a
// longer one on the heap, so any length is kept. Offers what callers use of a
// vector or string of the same elements: data/size/begin/end, element access,
// assign/resize, use as a span (and, for text, conversion to a string_view),
// comparison with any contiguous range of the same elements.
template <class Char, std::size_t N>
class SmallBuffer {
  template <class R>
  static constexpr bool kIsRange =
      !std::is_same_v<std::remove_cvref_t<R>, SmallBuffer> &&
      !std::is_array_v<std::remove_cvref_t<R>> && std::ranges::contiguous_range<const R&> &&
      std::ranges::sized_range<const R&> &&
      std::is_same_v<std::ranges::range_value_t<const R&>, Char>;

 public:
  using value_type = Char;
  using size_type = std::size_t;
  using iterator = Char*;
  using const_iterator = const Char*;
  static constexpr std::size_t kInline = N;

  SmallBuffer() noexcept = default;
  SmallBuffer(const Char* p, std::size_t n) { set(p, n); }
  SmallBuffer(std::size_t n, Char c) { assign(n, c); }
  SmallBuffer(std::initializer_list<Char> l) { set(l.begin(), l.size()); }
  // From a vector, string, string_view or span of the same elements.
  template <class R>
  requires kIsRange<R> SmallBuffer(const R& r) {  // NOLINT: stands in for those types
    set(std::ranges::data(r), std::ranges::size(r));
  }
  // From a C string (texts only).
  SmallBuffer(const Char* s) requires std::is_same_v<Char, char>  // NOLINT: as std::string
  {
    set(s, std::char_traits<char>::length(s));
  }

  SmallBuffer(const SmallBuffer& o) { set(o.data(), o.size_); }
  SmallBuffer(SmallBuffer&& o) noexcept : size_(o.size_), heap_(o.heap_) {
    if (heap_ == nullptr) {
      copy_inline(o);
    } else {
      o.heap_ = nullptr;
    }
    o.size_ = 0;
  }
  SmallBuffer& operator=(const SmallBuffer& o) {
    if (this != &o)
      set(o.data(), o.size_);
    return *this;
  }
  SmallBuffer& operator=(SmallBuffer&& o) noexcept {
    if (this == &o)
      return *this;
    delete[] heap_;
    size_ = o.size_;
    heap_ = o.heap_;
    if (heap_ == nullptr) {
      copy_inline(o);
    } else {
      o.heap_ = nullptr;
    }
    o.size_ = 0;
    return *this;
  }
  ~SmallBuffer() { delete[] heap_; }

  [[nodiscard]] const Char* data() const noexcept { return heap_ != nullptr ? heap_ : buf_; }
  [[nodiscard]] Char* data() noexcept { return heap_ != nullptr ? heap_ : buf_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const Char* begin() const noexcept { return data(); }
  [[nodiscard]] const Char* end() const noexcept { return data() + size_; }
  [[nodiscard]] Char* begin() noexcept { return data(); }
  [[nodiscard]] Char* end() noexcept { return data() + size_; }
  Char& operator[](std::size_t i) noexcept { return data()[i]; }
  const Char& operator[](std::size_t i) const noexcept { return data()[i]; }
  Char& front() noexcept { return data()[0]; }
  Char& back() noexcept { return data()[size_ - 1]; }
  const Char& back() const noexcept { return data()[size_ - 1]; }

  void clear() noexcept { size_ = 0; }
  void pop_back() noexcept { --size_; }
  void push_back(Char c) {
    resize(size_ + 1);
    back() = c;
  }
  // New elements are zero, as a vector's or a string's are.
  void resize(std::size_t n) {
    if (n > size_) {
      reserve(n);
      std::fill(data() + size_, data() + n, Char{});
    }
    size_ = n;
  }
  void assign(const Char* p, std::size_t n) { set(p, n); }
  void assign(std::size_t n, Char c) {
    size_ = 0;
    resize(n);
    std::fill(data(), data() + n, c);
  }
  template <std::contiguous_iterator It>
  void assign(It first, It last) {
    set(std::to_address(first), static_cast<std::size_t>(last - first));
  }

  // A copy as the vector or string these elements usually live in.
  [[nodiscard]] std::vector<Char> to_vector() const { return {begin(), end()}; }
  [[nodiscard]] std::vector<Char> to_bytes() const requires std::is_same_v<Char, std::uint8_t> {
    return to_vector();
  }
  [[nodiscard]] std::string str() const requires std::is_same_v<Char, char> {
    return {begin(), end()};
  }
  operator std::string_view() const noexcept requires std::is_same_v<Char, char> {  // NOLINT
    return {data(), size_};
  }

  friend bool operator==(const SmallBuffer& a, const SmallBuffer& b) noexcept {
    return same(a, b.data(), b.size_);
  }
  template <class R>
  requires kIsRange<R>
  friend bool operator==(const SmallBuffer& a, const R& b) {
    return same(a, std::ranges::data(b), std::ranges::size(b));
  }
  friend bool operator==(const SmallBuffer& a, const Char* s) requires std::is_same_v<Char, char> {
    return a == std::string_view(s);
  }
  friend std::ostream& operator<<(std::ostream& os,
                                  const SmallBuffer& s) requires std::is_same_v<Char, char> {
    return os << std::string_view(s);
  }

 private:
  static bool same(const SmallBuffer& a, const Char* p, std::size_t n) noexcept {
    return a.size_ == n && (n == 0 || std::memcmp(a.data(), p, n * sizeof(Char)) == 0);
  }
  // Room for n elements, keeping the first size_.
  void reserve(std::size_t n) {
    const std::size_t cap = heap_ != nullptr ? cap_ : N;
    if (n <= cap)
      return;
    const std::size_t grown = std::max(n, cap * 2);
    Char* p = new Char[grown];
    std::copy_n(data(), size_, p);
    delete[] heap_;
    heap_ = p;
    cap_ = grown;
  }
  void set(const Char* p, std::size_t n) {
    if (n > (heap_ != nullptr ? cap_ : N)) {
      // The old elements may be the source: keep them until copied.
      Char* fresh = new Char[n];
      std::copy_n(p, n, fresh);
      delete[] heap_;
      heap_ = fresh;
      cap_ = n;
    } else if (n != 0) {
      std::memmove(data(), p, n * sizeof(Char));
    }
    size_ = n;
  }
  void copy_inline(const SmallBuffer& o) noexcept {
    if (o.size_ != 0)
      std::memcpy(buf_, o.buf_, o.size_ * sizeof(Char));
  }

  std::size_t size_ = 0;
  Char* heap_ = nullptr;  // the elements when more than N, else none
  std::size_t cap_ = 0;   // the room at heap_
  Char buf_[N];           // the elements when at most N; not cleared
};

// Bytes and texts whose usual length is at most N.
template <std::size_t N>
using SmallBytes = SmallBuffer<std::uint8_t, N>;
template <std::size_t N>
using SmallText = SmallBuffer<char, N>;

template <class T>
inline constexpr bool is_small_bytes_v = false;
template <std::size_t N>
inline constexpr bool is_small_bytes_v<SmallBytes<N>> = true;
template <class T>
inline constexpr bool is_small_text_v = false;
template <std::size_t N>
inline constexpr bool is_small_text_v<SmallText<N>> = true;

}  // namespace vel::wire
