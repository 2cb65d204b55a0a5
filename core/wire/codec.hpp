// The generic codec: writing, reading, printing and field matching of every
// wire type, driven by its schema (schema.hpp).
//
// Writing always uses the canonical forms (records as named maps with every
// field, shortest integers). Reading accepts every form a sender may use:
// records as maps keyed by name, bytes or index, as arrays, or as binary
// strings of byte values; enums by name, bytes or index, bare or as a
// one-entry map.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/decode_error.hpp"
#include "core/wire/reader.hpp"
#include "core/wire/result.hpp"
#include "core/wire/schema.hpp"
#include "core/wire/small_buffer.hpp"
#include "core/wire/writer.hpp"

namespace vel::wire {

template <class T>
struct Codec;

struct RecordTable;
template <class T>
const RecordTable& record_table();

// ---------------------------------------------------------------- helpers

namespace detail {

template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_pair_v = false;
template <class A, class B>
inline constexpr bool is_pair_v<std::pair<A, B>> = true;

template <class T>
inline constexpr bool is_map_v = false;
template <class K, class V, class C, class A>
inline constexpr bool is_map_v<std::map<K, V, C, A>> = true;

template <class T>
inline constexpr bool is_variant_v = false;
template <class... A>
inline constexpr bool is_variant_v<std::variant<A...>> = true;

// Calls f(field, index) for every field of T, in declaration order.
template <class T, class F>
constexpr void for_each_field(F&& f) {
  constexpr auto& fields = Schema<T>::fields;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(fields), std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<field_count_v<T>>{});
}

// Calls f(field) for the field at a run-time index.
template <class T, class F>
void with_field(std::size_t idx, F&& f) {
  constexpr auto& fields = Schema<T>::fields;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((idx == I ? (f(std::get<I>(fields)), 0) : 0), ...);
  }
  (std::make_index_sequence<field_count_v<T>>{});
}

template <class T>
constexpr auto field_names() {
  std::array<std::string_view, field_count_v<T>> names{};
  for_each_field<T>([&](const auto& f, auto i) { names[i] = f.name; });
  return names;
}

inline bool same_bytes(std::string_view name, std::span<const std::uint8_t> key) {
  return name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0;
}

// Whether a key is a name (of a field or a variant). Names are short: they
// are compared in at most two overlapping words each way, without a call to
// memcmp.
VEL_WIRE_INLINE bool is_name(std::string_view name, std::span<const std::uint8_t> key) {
  const std::size_t n = name.size();
  if (n != key.size())
    return false;
  const char* a = name.data();
  const auto* b = reinterpret_cast<const char*>(key.data());
  if (n >= 8 && n <= 16) {
    std::uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, a, 8);
    std::memcpy(&y0, b, 8);
    std::memcpy(&x1, a + n - 8, 8);
    std::memcpy(&y1, b + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t x0, x1, y0, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + n - 4, 4);
    std::memcpy(&y1, b + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

// What a reader expects, printed in errors: a record "struct X", a struct
// variant "struct variant Enum::X".
struct Expect {
  std::string_view enum_name;  // empty for a record
  std::string_view name;

  [[nodiscard]] std::string text() const {
    std::string t = enum_name.empty() ? "struct " : "struct variant ";
    if (!enum_name.empty())
      t.append(enum_name).append("::");
    t.append(name);
    return t;
  }
  [[nodiscard]] std::string with_count(std::size_t n) const {
    return text() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  }
};

// Names are looked up by a hash of their length and first and last bytes in
// an open-addressed table of indexes, so a key is compared with the one name
// it may be rather than with every name.
constexpr std::size_t name_hash(std::span<const std::uint8_t> name) {
  const std::size_t n = name.size();
  const std::size_t first = n ? name[0] : 0;
  const std::size_t last = n ? name[n - 1] : 0;
  return n * 37 + first * 5 + last * 3;
}
inline std::span<const std::uint8_t> name_bytes(std::string_view name) {
  return {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()};
}

// The variant names of one enum, indexed by hash (built once per enum).
class NameIndex {
 public:
  explicit NameIndex(std::span<const std::string_view> names);
  // The index of the name that is `key`, or names().size() for none.
  [[nodiscard]] std::size_t find(std::span<const std::uint8_t> key) const;
  [[nodiscard]] std::span<const std::string_view> names() const { return names_; }

 private:
  static constexpr std::uint8_t kEmpty = 0xff;

 public:
  // Room for the most names an index holds, at most half full.
  static constexpr std::size_t kSlots = 512;
  static constexpr std::size_t kMaxNames = kEmpty;

 private:
  std::span<const std::string_view> names_;
  std::array<std::uint8_t, kSlots> slots_;
};

// The index of the names of an enum whose names are the static array `names`.
template <const auto& names>
const NameIndex& name_index() {
  static_assert(std::size(names) < NameIndex::kMaxNames);
  static const NameIndex index(names);
  return index;
}

// Identifies a variant among `names` from the value at the reader.
std::size_t read_variant_id(Reader& r, std::span<const std::string_view> names);
std::size_t read_variant_id(Reader& r, const NameIndex& names);

// Diagnostics of byte strings: long ones are abbreviated.
void describe_bytes(std::string& out, std::span<const std::uint8_t> b);

inline constexpr std::string_view kRedacted = "<redacted>";

// Makes a value default-initialised where it is constructed from this (the
// copy is elided): members take their initialisers and nothing is cleared
// first, as value-initialisation would clear a whole record or variant. For
// values the reader assigns in full before anything reads them.
struct DefaultInit {
  template <class U>
  operator U() const {  // NOLINT(google-explicit-constructor)
    U u;
    return u;
  }
};
// The records made that way: plain structs, whose only constructors are the
// copy and the move (so the conversion is the one way to make them from it).
template <class T>
concept DefaultInitRecord = Record<T> && std::is_aggregate_v<T>;

// Constructs a value for the reader to fill: a record default-initialised,
// anything else value-initialised.
template <class T, class Emplace>
VEL_WIRE_INLINE T& fresh(Emplace&& emplace) {
  if constexpr (DefaultInitRecord<T>) {
    return emplace(DefaultInit{});
  } else {
    return emplace();
  }
}

}  // namespace detail

// ------------------------------------------------------------ entry points

template <class T>
void write_value(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
void read_value(Reader& r, T& out) {
  Codec<T>::read(r, out);
}

template <class T>
void describe(std::string& out, const T& v) {
  Codec<T>::describe(out, v);
}

// The readable form that "unexpected reply" errors quote; secrets redacted.
template <class T>
std::string to_diagnostic(const T& v) {
  std::string out;
  describe(out, v);
  return out;
}

namespace detail {

// One pass into the writer's own room, then one allocation of the exact
// size. The arrays form is the core's own sealed records, which hold secrets:
// its room is wiped before it is released.
template <class T>
Result<Bytes, Error> encode_with(const T& v, bool records_as_arrays) {
  try {
    Writer w;
    w.set_records_as_arrays(records_as_arrays);
    w.set_wipe_on_release(records_as_arrays);
    write_value(w, v);
    return w.bytes();
  } catch (const EncodeError& e) {
    return Error{"encoding error: " + e.message, {}};
  } catch (const std::bad_alloc&) {
    return Error{"encoding error: out of memory", {}};
  }
}

}  // namespace detail

// Canonical bytes of one value; fails only with the writer's message.
template <class T>
Result<Bytes, Error> encode(const T& v) {
  return detail::encode_with(v, false);
}

// The same with records written as arrays of their fields (the core's own
// sealed records).
template <class T>
Result<Bytes, Error> encode_as_arrays(const T& v) {
  return detail::encode_with(v, true);
}

namespace detail {

// `max_expansion` 0 sets no allocation budget.
template <class T>
Result<T, DecodeError> decode_with(std::span<const std::uint8_t> input, std::size_t max_expansion) {
  Result<T, DecodeError> out = [] {
    if constexpr (DefaultInitRecord<T>) {
      return Result<T, DecodeError>(std::in_place, DefaultInit{});
    } else {
      return Result<T, DecodeError>(std::in_place);
    }
  }();
  try {
    Reader r(input);
    if (max_expansion != 0) {
      constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
      r.set_allocation_budget(input.size() > kMax / max_expansion ? kMax
                                                                  : input.size() * max_expansion);
    }
    read_value(r, out.value());
  } catch (DecodeError& e) {
    out = std::move(e);
  }
  return out;
}

}  // namespace detail

// Reads one value from the start of `input`; bytes after it are not looked at.
// The value is read where the result holds it, so it is never moved; a value
// that failed is replaced by the error.
template <class T>
Result<T, DecodeError> decode(std::span<const std::uint8_t> input) {
  return detail::decode_with<T>(input, 0);
}

// The same, refusing with the expansion-limit error an input whose lists and
// maps would create more than `max_expansion` bytes of elements per input byte.
template <class T>
Result<T, DecodeError> decode_bounded(std::span<const std::uint8_t> input,
                                      std::size_t max_expansion) {
  return detail::decode_with<T>(input, max_expansion);
}

// Field identification: the field's index in declaration order, or the field
// count (the ignore index) for a name that is no field's.
template <Record T>
std::size_t match_field_bytes(std::span<const std::uint8_t> key) {
  std::size_t idx = field_count_v<T>;
  detail::for_each_field<T>([&](const auto& f, auto i) {
    if (idx == field_count_v<T> && detail::same_bytes(f.name, key))
      idx = i;
  });
  return idx;
}
template <Record T>
std::size_t match_field(std::string_view key) {
  return match_field_bytes<T>({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
}

// ---------------------------------------------------------------- integers

template <class I>
struct IntName;
template <>
struct IntName<std::int64_t> {
  static constexpr std::string_view v = "i64";
};
template <>
struct IntName<std::int32_t> {
  static constexpr std::string_view v = "i32";
};
template <>
struct IntName<std::uint64_t> {
  static constexpr std::string_view v = "u64";
};
template <>
struct IntName<std::uint32_t> {
  static constexpr std::string_view v = "u32";
};
template <>
struct IntName<std::uint8_t> {
  static constexpr std::string_view v = "u8";
};

template <class I>
requires requires {
  IntName<I>::v;
}
struct Codec<I> {
  static std::string expecting() { return std::string(IntName<I>::v); }

  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.sint(v);
    } else {
      w.uint(v);
    }
  }

  VEL_WIRE_INLINE static void read(Reader& r, I& out) {
    const std::uint8_t m = r.take();
    if (marker::is_pos_fixint(m)) {  // fits every integer type
      out = static_cast<I>(m);
      return;
    }
    if (m >= 0xcc && m <= 0xcf) [[likely]] {  // the unsigned forms
      const std::uint64_t v = r.int_value(m).magnitude_or_value;
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) [[likely]] {
        out = static_cast<I>(v);
        return;
      }
      too_large(v);
    }
    read_other(r, m, out);
  }

  static void from_byte(std::uint8_t b, I& out) { out = static_cast<I>(b); }

  static void describe(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      out += std::to_string(static_cast<std::int64_t>(v));
    } else {
      out += std::to_string(static_cast<std::uint64_t>(v));
    }
  }

 private:
  [[noreturn, gnu::cold, gnu::noinline]] static void too_large(std::uint64_t v) {
    throw err::invalid_value(found_unsigned(v), IntName<I>::v);
  }
  // Every marker but a positive fixint and an unsigned form, after `m`.
  [[gnu::noinline]] static void read_other(Reader& r, std::uint8_t m, I& out) {
    if (marker::is_int(m)) {
      const WireInt v = r.int_value(m);
      if (v.negative) {
        const std::int64_t s = v.as_signed();
        if constexpr (std::is_signed_v<I>) {
          if (s >= std::numeric_limits<I>::min()) {
            out = static_cast<I>(s);
            return;
          }
        }
        throw err::invalid_value(found_integer(s), IntName<I>::v);
      }
      if (v.magnitude_or_value <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(v.magnitude_or_value);
        return;
      }
      throw err::invalid_value(found_unsigned(v.magnitude_or_value), IntName<I>::v);
    }
    switch (m) {
      case marker::kNil:
      case marker::kFalse:
      case marker::kTrue:
      case 0xca:
      case 0xcb:
        r.fail_invalid_type(m, IntName<I>::v);
      default:
        throw err::wrong_marker(m);
    }
  }
};

// Every non-integer type refuses a byte of the binary-string form alike.
template <class T>
[[noreturn]] void refuse_byte(std::uint8_t b) {
  throw err::invalid_type(found_unsigned(b), Codec<T>::expecting());
}

// -------------------------------------------------------------------- bool

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void read(Reader& r, bool& out) {
    const std::uint8_t m = r.take();
    if (m == marker::kTrue || m == marker::kFalse) {
      out = m == marker::kTrue;
      return;
    }
    if (marker::is_int(m) || m == marker::kNil || m == 0xca || m == 0xcb) {
      r.fail_invalid_type(m, "a boolean");
    }
    throw err::wrong_marker(m);
  }
  static void from_byte(std::uint8_t b, bool&) { refuse_byte<bool>(b); }
  static void describe(std::string& out, bool v) { out += v ? "true" : "false"; }
};

// -------------------------------------------------------------------- text

namespace detail {

// The text after marker `m` that is not a str of ASCII: a str checked as
// UTF-8 (`b`, already read), a bin that holds valid UTF-8, or the fault.
std::span<const std::uint8_t> read_other_text(Reader& r, std::uint8_t m,
                                              std::span<const std::uint8_t> b);

// The bytes of a text field, checked as UTF-8: a str, or a bin that holds
// valid UTF-8. A str of ASCII, the usual text, is read here; the rest out of line.
VEL_WIRE_INLINE std::span<const std::uint8_t> read_text_bytes(Reader& r) {
  const std::uint8_t m = r.take();
  if (marker::is_str(m)) [[likely]] {
    auto b = r.str_bytes(m);
    if (is_ascii(b)) [[likely]]
      return b;
    return read_other_text(r, m, b);
  }
  return read_other_text(r, m, {});
}

// A byte field into `out` (Bytes or SmallBytes): a bin, a str, or an array
// of small integers.
template <class Out>
void read_byte_string(Reader& r, Out& out) {
  const std::uint8_t m = r.take();
  if (marker::is_bin(m) || marker::is_str(m)) {
    auto b = marker::is_bin(m) ? r.bin_bytes(m) : r.str_bytes(m);
    out.assign(b.begin(), b.end());
    return;
  }
  if (marker::is_array(m)) {
    const std::uint32_t n = r.array_len(m);
    DepthGuard g(r);
    out.clear();
    // Inline storage already holds the usual lengths.
    if constexpr (std::is_same_v<Out, Bytes>)
      out.reserve(std::min<std::size_t>(n, r.remaining()));
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t byte = 0;
      Codec<std::uint8_t>::read(r, byte);
      out.push_back(byte);
    }
    return;
  }
  r.fail_invalid_type(m, "byte array");
}

}  // namespace detail

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void write(Writer& w, const std::string& v) { w.text(v); }
  static void read(Reader& r, std::string& out) {
    // Built whole and moved in: cheaper than assigning into the old text.
    out = std::string(as_text(detail::read_text_bytes(r)));
  }
  static void from_byte(std::uint8_t b, std::string&) { refuse_byte<std::string>(b); }
  static void describe(std::string& out, const std::string& v) { append_quoted(out, v); }
};

// ------------------------------------------------------------------- bytes

template <>
struct Codec<Bytes> {
  static std::string expecting() { return "byte array"; }
  static void write(Writer& w, const Bytes& v) { w.bytes(v); }
  static void read(Reader& r, Bytes& out) { detail::read_byte_string(r, out); }
  static void from_byte(std::uint8_t b, Bytes&) { refuse_byte<Bytes>(b); }
  static void describe(std::string& out, const Bytes& v) { detail::describe_bytes(out, v); }
};

// ------------------------------------------- bytes and texts kept inline

template <std::size_t N>
struct Codec<SmallBytes<N>> {
  using B = SmallBytes<N>;
  static std::string expecting() { return "byte array"; }
  static void write(Writer& w, const B& v) { w.bytes(v); }
  static void read(Reader& r, B& out) { detail::read_byte_string(r, out); }
  static void from_byte(std::uint8_t b, B&) { refuse_byte<Bytes>(b); }
  static void describe(std::string& out, const B& v) { detail::describe_bytes(out, v); }
};

template <std::size_t N>
struct Codec<SmallText<N>> {
  using T = SmallText<N>;
  static std::string expecting() { return "a string"; }
  static void write(Writer& w, const T& v) { w.text(v); }
  static void read(Reader& r, T& out) {
    const auto b = detail::read_text_bytes(r);
    out.assign(reinterpret_cast<const char*>(b.data()), b.size());
  }
  static void from_byte(std::uint8_t b, T&) { refuse_byte<std::string>(b); }
  static void describe(std::string& out, const T& v) { append_quoted(out, v); }
};

// ---------------------------------------------------------------- optional

template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() {
    if constexpr (std::is_same_v<T, Bytes>) {
      return "optional byte array";
    } else {
      return "option";
    }
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.nil();
    }
  }
  static void read(Reader& r, std::optional<T>& out) {
    if (r.peek() == marker::kNil) {
      r.take();
      out.reset();
      return;
    }
    Codec<T>::read(r, detail::fresh<T>([&](auto... a) -> T& { return out.emplace(a...); }));
  }
  static void from_byte(std::uint8_t b, std::optional<T>&) { refuse_byte<std::optional<T>>(b); }
  static void describe(std::string& out, const std::optional<T>& v) {
    if (v) {
      out += "Some(";
      Codec<T>::describe(out, *v);
      out += ')';
    } else {
      out += "None";
    }
  }
};

// -------------------------------------------------------------------- list

template <class T>
requires(!std::is_same_v<T, std::uint8_t>) struct Codec<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static void write(Writer& w, const std::vector<T>& v) {
    w.array_header(v.size());
    for (const auto& e : v)
      Codec<T>::write(w, e);
  }
  static void read(Reader& r, std::vector<T>& out) {
    const std::uint8_t m = r.take();
    out.clear();
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      // Every element takes at least one byte, and a hostile count must not
      // make a large allocation: reserve only what the input can hold.
      constexpr std::size_t kCap = (1u << 20) / sizeof(T) + 1;
      out.reserve(std::min<std::size_t>({n, r.remaining(), kCap}));
      for (std::uint32_t i = 0; i < n; ++i) {
        r.charge(sizeof(T));
        Codec<T>::read(r,
                       detail::fresh<T>([&](auto... a) -> T& { return out.emplace_back(a...); }));
      }
      return;
    }
    if (marker::is_bin(m)) {
      // A binary string stands for a sequence of byte values.
      auto b = r.bin_bytes(m);
      r.charge(b.size() * sizeof(T));
      out.reserve(b.size());
      for (std::uint8_t byte : b)
        Codec<T>::from_byte(byte, out.emplace_back());
      return;
    }
    r.fail_invalid_type(m, "a sequence");
  }
  static void from_byte(std::uint8_t b, std::vector<T>&) { refuse_byte<std::vector<T>>(b); }
  static void describe(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i)
        out += ", ";
      Codec<T>::describe(out, v[i]);
    }
    out += ']';
  }
};

// -------------------------------------------------------------------- pair

template <class A, class B>
struct Codec<std::pair<A, B>> {
  using P = std::pair<A, B>;
  static std::string expecting() { return "a tuple of size 2"; }
  static void write(Writer& w, const P& v) {
    w.array_header(2);
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
  }
  static void read(Reader& r, P& out) {
    const std::uint8_t m = r.take();
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      if (n == 0)
        throw err::invalid_length(0, "a tuple of size 2");
      Codec<A>::read(r, out.first);
      if (n == 1)
        throw err::invalid_length(1, "a tuple of size 2");
      Codec<B>::read(r, out.second);
      if (n > 2)
        throw err::length_mismatch(2);
      return;
    }
    if (marker::is_bin(m)) {
      auto b = r.bin_bytes(m);
      if (b.empty())
        throw err::invalid_length(0, "a tuple of size 2");
      Codec<A>::from_byte(b[0], out.first);
      if (b.size() < 2)
        throw err::invalid_length(b.size(), "a tuple of size 2");
      Codec<B>::from_byte(b[1], out.second);
      return;
    }
    r.fail_invalid_type(m, "a tuple of size 2");
  }
  static void from_byte(std::uint8_t b, P&) { refuse_byte<P>(b); }
  static void describe(std::string& out, const P& v) {
    out += '(';
    Codec<A>::describe(out, v.first);
    out += ", ";
    Codec<B>::describe(out, v.second);
    out += ')';
  }
};

// ------------------------------------------------------------ fixed bytes

// A fixed-size byte value (a key): written as an array of small integers,
// read from such an array of exactly N elements or from a binary string whose
// first N bytes are taken.
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  using A = std::array<std::uint8_t, N>;
  static std::string expecting() { return "an array of length " + std::to_string(N); }
  static void write(Writer& w, const A& v) {
    w.array_header(N);
    for (std::uint8_t b : v)
      w.uint(b);
  }
  static void read(Reader& r, A& out) {
    const std::uint8_t m = r.take();
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      for (std::size_t i = 0; i < N; ++i) {
        if (i == n)
          throw err::invalid_length(n, expecting());
        Codec<std::uint8_t>::read(r, out[i]);
      }
      if (n > N)
        throw err::length_mismatch(N);
      return;
    }
    if (marker::is_bin(m)) {
      auto b = r.bin_bytes(m);
      if (b.size() < N)
        throw err::invalid_length(b.size(), expecting());
      std::copy_n(b.begin(), N, out.begin());
      return;
    }
    r.fail_invalid_type(m, expecting());
  }
  static void from_byte(std::uint8_t b, A&) { refuse_byte<A>(b); }
  static void describe(std::string& out, const A& v) { detail::describe_bytes(out, v); }
};

// ------------------------------------------------------------------ tuple

// A tuple is an array of exactly its element count.
template <class... E>
struct Codec<std::tuple<E...>> {
  using T = std::tuple<E...>;
  static constexpr std::size_t n = sizeof...(E);
  static std::string expecting() { return "a tuple of size " + std::to_string(n); }
  static void write(Writer& w, const T& v) {
    w.array_header(n);
    std::apply([&](const auto&... e) { (write_value(w, e), ...); }, v);
  }
  static void read(Reader& r, T& out) {
    const std::uint8_t m = r.take();
    if (marker::is_array(m)) {
      const std::uint32_t count = r.array_len(m);
      DepthGuard g(r);
      each(out, [&](auto& e, std::size_t i) {
        if (i == count)
          throw err::invalid_length(count, expecting());
        read_value(r, e);
      });
      if (count > n)
        throw err::length_mismatch(n);
      return;
    }
    if (marker::is_bin(m)) {
      auto b = r.bin_bytes(m);
      each(out, [&](auto& e, std::size_t i) {
        if (i == b.size())
          throw err::invalid_length(b.size(), expecting());
        Codec<std::decay_t<decltype(e)>>::from_byte(b[i], e);
      });
      return;
    }
    r.fail_invalid_type(m, expecting());
  }
  static void from_byte(std::uint8_t b, T&) { refuse_byte<T>(b); }
  static void describe(std::string& out, const T& v) {
    out += '(';
    std::apply(
        [&](const auto&... e) {
          std::size_t i = 0;
          ((out += (i++ ? ", " : ""), wire::describe(out, e)), ...);
        },
        v);
    out += ')';
  }

 private:
  template <class F>
  static void each(T& t, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::get<I>(t), I), ...);
    }
    (std::make_index_sequence<n>{});
  }
};

// --------------------------------------------------------------------- map

// Keys come out in ascending order; a key given twice keeps the later value.
// What one map entry is charged against the allocation budget: the key and
// value and the tree node around them.
template <class K, class V>
inline constexpr std::size_t kMapEntryBytes = sizeof(std::pair<const K, V>) + 4 * sizeof(void*);

template <class K, class V>
struct Codec<std::map<K, V>> {
  using M = std::map<K, V>;
  static std::string expecting() { return "a map"; }
  static void write(Writer& w, const M& v) {
    w.map_header(v.size());
    for (const auto& [k, e] : v) {
      Codec<K>::write(w, k);
      Codec<V>::write(w, e);
    }
  }
  static void read(Reader& r, M& out) {
    const std::uint8_t m = r.take();
    if (!marker::is_map(m))
      r.fail_invalid_type(m, "a map");
    const std::uint32_t n = r.map_len(m);
    DepthGuard g(r);
    out.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      r.charge(kMapEntryBytes<K, V>);
      K k{};
      Codec<K>::read(r, k);
      V v{};
      Codec<V>::read(r, v);
      out.insert_or_assign(std::move(k), std::move(v));
    }
  }
  static void from_byte(std::uint8_t b, M&) { refuse_byte<M>(b); }
  static void describe(std::string& out, const M& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first)
        out += ", ";
      first = false;
      Codec<K>::describe(out, k);
      out += ": ";
      Codec<V>::describe(out, e);
    }
    out += '}';
  }
};

// ----------------------------------------------------------------- records
//
// One engine (record.cpp), compiled once, reads and prints every record from
// the record's field table: per field its name, where the member lies in the
// record, its presence, whether it is secret, and the operations of its
// member type, compiled once per member type. Writing, and reading the fields
// a sender wrote in declaration order, are compiled per record (below the
// table) for speed.

namespace detail {

// What the engine does to one member, given its address.
struct MemberOps {
  void (*read)(Reader& r, void* member);
  void (*from_byte)(std::uint8_t b, void* member);
  void (*describe)(std::string& out, const void* member);
};

template <class M>
void read_member(Reader& r, void* member) {
  Codec<M>::read(r, *static_cast<M*>(member));
}
template <class M>
void member_from_byte(std::uint8_t b, void* member) {
  Codec<M>::from_byte(b, *static_cast<M*>(member));
}
template <class M>
void describe_member(std::string& out, const void* member) {
  Codec<M>::describe(out, *static_cast<const M*>(member));
}
// Gives an absent field its default; only fields that may be absent have one.
template <class M>
void assign_member(void* member, const void* from) {
  *static_cast<M*>(member) = *static_cast<const M*>(from);
}

template <class M>
inline constexpr MemberOps kMemberOps{&read_member<M>, &member_from_byte<M>, &describe_member<M>};

// Member types the engine writes and reads itself, without a call through
// their operations; every other type is Other.
enum class MemberKind : std::uint8_t { Other, Bool, I64, I32, U64, U32, U8, Text, Bytes };

template <class M>
constexpr MemberKind member_kind() {
  if constexpr (std::is_same_v<M, bool>)
    return MemberKind::Bool;
  else if constexpr (std::is_same_v<M, std::int64_t>)
    return MemberKind::I64;
  else if constexpr (std::is_same_v<M, std::int32_t>)
    return MemberKind::I32;
  else if constexpr (std::is_same_v<M, std::uint64_t>)
    return MemberKind::U64;
  else if constexpr (std::is_same_v<M, std::uint32_t>)
    return MemberKind::U32;
  else if constexpr (std::is_same_v<M, std::uint8_t>)
    return MemberKind::U8;
  else if constexpr (std::is_same_v<M, std::string>)
    return MemberKind::Text;
  else if constexpr (std::is_same_v<M, Bytes>)
    return MemberKind::Bytes;
  else
    return MemberKind::Other;
}

// The longest encoded name kept inside its entry (a name of up to 31 bytes).
inline constexpr std::size_t kInlineKey = 32;

struct FieldEntry {
  // The name as a MessagePack string, zero-padded: the writer copies all of
  // it at once and moves on by the key's length.
  std::array<std::uint8_t, kInlineKey> key_bytes;
  std::string_view name;
  std::span<const std::uint8_t> key;  // the name as a MessagePack string
  std::size_t offset;                 // of the member from the start of the record
  const MemberOps* ops;
  void (*assign_default)(void* member, const void* from);  // none for a required field
  FieldPresence presence;
  MemberKind kind;
  bool secret;
};

}  // namespace detail

namespace detail {

// A record's keys are looked up by name_hash() in a table of field indexes
// (kNoField for an empty slot).
inline constexpr std::size_t kKeySlots = 128;
inline constexpr std::uint8_t kNoField = 0xff;
constexpr std::size_t key_slot(std::span<const std::uint8_t> name) {
  return name_hash(name) & (kKeySlots - 1);
}

}  // namespace detail

// The field table of one record type.
struct RecordTable {
  std::string_view name;
  std::span<const detail::FieldEntry> fields;
  // A default-constructed record: the value a field takes when a sender
  // leaves it out is the member's value here, so a member initialiser states
  // the default.
  const void* defaults;
  const std::uint8_t* slots;  // kKeySlots field indexes by key_slot()
};

namespace detail {

template <class T>
struct RecordTableHolder {
  static_assert(field_count_v<T> <= 64, "field tracking uses one 64-bit mask");
  T defaults{};
  std::array<FieldEntry, field_count_v<T>> fields{};
  std::array<Bytes, field_count_v<T>> keys{};
  std::array<std::uint8_t, kKeySlots> slots{};
  RecordTable table;

  RecordTableHolder() : table{Schema<T>::name, fields, &defaults, slots.data()} {
    slots.fill(kNoField);
    const auto* base = reinterpret_cast<const char*>(&defaults);
    for_each_field<T>([&](const auto& f, auto i) {
      using F = std::decay_t<decltype(f)>;
      using M = typename F::Member;
      FieldEntry& e = fields[i];
      e.name = f.name;
      {
        Writer w(keys[i]);
        w.text(f.name);
      }
      e.key = keys[i];
      e.key_bytes.fill(0);
      if (e.key.size() <= kInlineKey)
        std::copy(e.key.begin(), e.key.end(), e.key_bytes.begin());
      e.kind = member_kind<M>();
      e.offset =
          static_cast<std::size_t>(reinterpret_cast<const char*>(&(defaults.*(f.member))) - base);
      e.ops = &kMemberOps<M>;
      if constexpr (F::presence != FieldPresence::Required)
        e.assign_default = &assign_member<M>;
      e.presence = F::presence;
      e.secret = f.secret;
      // The first field of a name keeps it, as a search in order would.
      const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(f.name.data()),
                                               f.name.size());
      std::size_t slot = key_slot(name);
      bool taken = false;
      while (slots[slot] != kNoField) {
        taken = taken || fields[slots[slot]].name == f.name;
        slot = (slot + 1) & (kKeySlots - 1);
      }
      if (!taken)
        slots[slot] = static_cast<std::uint8_t>(i);
    });
  }
};

}  // namespace detail

// The table of T, built on first use. The wire layer's own records declare it
// with VEL_WIRE_DECLARE_RECORD_CODEC and build it once in core/wire; any
// other record gets it where it is used.
template <class T>
const RecordTable& record_table() {
  static const detail::RecordTableHolder<T> holder;
  return holder.table;
}

namespace detail {

// The engine (record.cpp). `start` fields were already read in declaration
// order, one map entry each, before the engine takes over the map.
void read_record(Reader& r, void* out, const RecordTable& t, std::string_view enum_name);
void read_record_map(Reader& r, void* out, const RecordTable& t, std::uint32_t entries,
                     std::uint32_t start = 0);
void read_record_array(Reader& r, void* out, const RecordTable& t, std::uint32_t count,
                       const Expect& ex);
void describe_record(std::string& out, const void* v, const RecordTable& t);

// ---- the compiled writer and the in-order reader of one record
//
// Writing and the common case of reading are compiled per record from its
// declaration: the field loop unrolls, each field's name is a constant of
// the program and each member is written or read by its own type, with no
// call or jump through the table. Reading covers the fields a sender wrote in
// declaration order under our names; at the first other key the table
// engine takes the map over from there, so every other form, order and fault
// is handled (and reported) in one place.

// A field's name in its MessagePack form, made at compile time.
template <class T, std::size_t I>
struct FieldKey {
  static constexpr std::string_view name = std::get<I>(Schema<T>::fields).name;
  static_assert(name.size() <= 0xffff);
  static constexpr std::size_t head = name.size() <= 31 ? 1 : name.size() <= 0xff ? 2 : 3;
  static constexpr std::size_t size = head + name.size();
  static constexpr std::array<std::uint8_t, size> bytes = [] {
    std::array<std::uint8_t, size> b{};
    std::size_t k = 0;
    const std::size_t n = name.size();
    if constexpr (head == 1) {
      b[k++] = static_cast<std::uint8_t>(0xa0 | n);
    } else if constexpr (head == 2) {
      b[k++] = 0xd9;
      b[k++] = static_cast<std::uint8_t>(n);
    } else {
      b[k++] = 0xda;
      b[k++] = static_cast<std::uint8_t>(n >> 8);
      b[k++] = static_cast<std::uint8_t>(n & 0xff);
    }
    for (char c : name)
      b[k++] = static_cast<std::uint8_t>(c);
    return b;
  }();
};

// The room a member's form takes before any payload: a scalar whole, a
// string's header; 0 for a type written through its codec.
template <class M>
inline constexpr std::size_t kHeadRoom = 0;
template <>
inline constexpr std::size_t kHeadRoom<bool> = 1;
template <>
inline constexpr std::size_t kHeadRoom<std::int64_t> = 9;
template <>
inline constexpr std::size_t kHeadRoom<std::int32_t> = 9;
template <>
inline constexpr std::size_t kHeadRoom<std::uint64_t> = 9;
template <>
inline constexpr std::size_t kHeadRoom<std::uint32_t> = 9;
template <>
inline constexpr std::size_t kHeadRoom<std::uint8_t> = 9;
template <>
inline constexpr std::size_t kHeadRoom<std::string> = 5;
template <>
inline constexpr std::size_t kHeadRoom<Bytes> = 5;
template <std::size_t N>
inline constexpr std::size_t kHeadRoom<SmallBytes<N>> = 5;
template <std::size_t N>
inline constexpr std::size_t kHeadRoom<SmallText<N>> = 5;
template <class M>
inline constexpr std::size_t kHeadRoom<std::optional<M>> = kHeadRoom<M> ? kHeadRoom<M> : 0;

// ---- records of bounded size, written with one room check
//
// A record whose members are all scalars, strings, byte strings, optional
// scalars or strings, or records of the same kind (alone or in lists) has a
// size bounded by its strings' lengths: its room is made once, from that
// bound, and the whole record (nested records included) is written through a
// bare pointer, with no check between fields. The bytes are those the
// field-by-field writer writes.

// A record written by the codec compiled from its declaration (not one
// declared to be defined in a source file of its own).
template <class M>
concept CompiledRecord = Record<M> && !UnitVariant<M> && requires {
  Codec<M>::kCompiledRecord;
};

template <class M>
struct BoundedMember : std::bool_constant<(kHeadRoom<M> > 0)> {};
template <class M>
requires(!std::is_same_v<M, std::uint8_t>) struct BoundedMember<std::vector<M>>
    : std::bool_constant<Record<M> && BoundedMember<M>::value> {
};
template <CompiledRecord M>
struct BoundedMember<M> {
  static constexpr bool value = []<std::size_t... I>(std::index_sequence<I...>) {
    return (BoundedMember<
                typename std::decay_t<decltype(std::get<I>(Schema<M>::fields))>::Member>::value &&
            ...);
  }
  (std::make_index_sequence<field_count_v<M>>{});
};

// The most bytes a bounded member's form takes.
template <class M>
VEL_WIRE_INLINE std::size_t bound_of(const M& m);

template <class T, std::size_t... I>
VEL_WIRE_INLINE std::size_t record_bound(const T& v, std::index_sequence<I...>) {
  return 5 + (std::size_t{0} + ... +
              (FieldKey<T, I>::size + bound_of(v.*(std::get<I>(Schema<T>::fields).member))));
}

template <class M>
VEL_WIRE_INLINE std::size_t bound_of(const M& m) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, Bytes> || is_small_bytes_v<M> ||
                is_small_text_v<M>) {
    return 5 + m.size();
  } else if constexpr (is_optional_v<M>) {
    return m ? bound_of(*m) : 1;
  } else if constexpr (is_vector_v<M>) {
    std::size_t n = 5;
    for (const auto& e : m)
      n += bound_of(e);
    return n;
  } else if constexpr (Record<M>) {
    return record_bound(m, std::make_index_sequence<field_count_v<M>>{});
  } else {
    return kHeadRoom<M>;
  }
}

// A payload after its header. Short ones (a nonce) are copied in a few
// overlapping words, without a call to memcpy.
VEL_WIRE_INLINE std::uint8_t* put_payload(std::uint8_t* p, const void* data, std::size_t n) {
  const auto* s = static_cast<const std::uint8_t*>(data);
  if (n >= 16 && n <= 32) {
    Writer::copy_ends<16>(p, s, n);
  } else if (n >= 8 && n < 16) {
    Writer::copy_ends<8>(p, s, n);
  } else if (n != 0) {  // an empty payload may have no storage at all
    std::memcpy(p, s, n);
  }
  return p + n;
}

template <bool Arrays, class M>
VEL_WIRE_INLINE std::uint8_t* put_member(std::uint8_t* p, const M& m);

template <bool Arrays, class T, std::size_t I>
VEL_WIRE_INLINE std::uint8_t* put_field(std::uint8_t* p, const T& v) {
  if constexpr (!Arrays) {
    using K = FieldKey<T, I>;
    std::memcpy(p, K::bytes.data(), K::size);
    p += K::size;
  }
  return put_member<Arrays>(p, v.*(std::get<I>(Schema<T>::fields).member));
}

template <bool Arrays, class T, std::size_t... I>
VEL_WIRE_INLINE std::uint8_t* put_fields(std::uint8_t* p, const T& v, std::index_sequence<I...>) {
  ((p = put_field<Arrays, T, I>(p, v)), ...);
  return p;
}

template <bool Arrays, class M>
VEL_WIRE_INLINE std::uint8_t* put_member(std::uint8_t* p, const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    *p = m ? 0xc3 : 0xc2;
    return p + 1;
  } else if constexpr (std::is_same_v<M, std::int64_t> || std::is_same_v<M, std::int32_t>) {
    return Writer::put_sint(p, m);
  } else if constexpr (std::is_same_v<M, std::uint64_t> || std::is_same_v<M, std::uint32_t> ||
                       std::is_same_v<M, std::uint8_t>) {
    return Writer::put_uint(p, m);
  } else if constexpr (std::is_same_v<M, std::string> || is_small_text_v<M>) {
    return put_payload(Writer::put_text_header(p, m.size()), m.data(), m.size());
  } else if constexpr (std::is_same_v<M, Bytes> || is_small_bytes_v<M>) {
    return put_payload(Writer::put_bytes_header(p, m.size()), m.data(), m.size());
  } else if constexpr (is_optional_v<M>) {
    if (m)
      return put_member<Arrays>(p, *m);
    *p = 0xc0;
    return p + 1;
  } else if constexpr (is_vector_v<M>) {
    p = Writer::put_header(p, m.size(), 0x90, 0xdc);
    for (const auto& e : m)
      p = put_member<Arrays>(p, e);
    return p;
  } else {
    static_assert(Record<M>);
    p = Arrays ? Writer::put_header(p, field_count_v<M>, 0x90, 0xdc)
               : Writer::put_header(p, field_count_v<M>, 0x80, 0xde);
    return put_fields<Arrays>(p, m, std::make_index_sequence<field_count_v<M>>{});
  }
}

// Writes ahead of the writer's cursor with a cursor of its own, kept in a
// register across fields (a byte store may alias the writer's members), and
// gives it back to the writer only around values the writer writes itself.
class FieldCursor {
 public:
  explicit FieldCursor(Writer& w) : w_(w), p_(w.cursor()), end_(w.room_end()) {}
  ~FieldCursor() { w_.commit(p_); }
  FieldCursor(const FieldCursor&) = delete;
  FieldCursor& operator=(const FieldCursor&) = delete;

  // Room for n (at most Writer::kMaxEnsure) bytes at the cursor.
  VEL_WIRE_INLINE void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]]
      refill(n);
  }
  // Bytes of a size known at compile time, in room made for them.
  template <std::size_t N>
  VEL_WIRE_INLINE void put(const std::array<std::uint8_t, N>& b) {
    std::memcpy(p_, b.data(), N);
    p_ += N;
  }
  // The same bytes where no room was made (a name too long to share a room).
  template <std::size_t N>
  VEL_WIRE_INLINE void encoded(const std::array<std::uint8_t, N>& b) {
    through([&] { w_.raw(b.data(), N); });
  }

  template <class M>
  VEL_WIRE_INLINE void member(const M& m) {
    if constexpr (std::is_same_v<M, std::string> || is_small_text_v<M>) {
      p_ = Writer::put_text_header(p_, m.size());
      payload(m.data(), m.size());
    } else if constexpr (std::is_same_v<M, Bytes> || is_small_bytes_v<M>) {
      p_ = Writer::put_bytes_header(p_, m.size());
      payload(m.data(), m.size());
    } else if constexpr (!is_optional_v<M> && kHeadRoom<M> != 0) {
      p_ = put_member<false>(p_, m);  // a scalar, in the room made for it
    } else if constexpr (is_optional_v<M> && kHeadRoom<M> != 0) {
      if (m) {
        member(*m);
      } else {
        *p_++ = 0xc0;
      }
    } else {
      through([&] { Codec<M>::write(w_, m); });
    }
  }

  VEL_WIRE_INLINE void header(std::uint64_t n, bool array) {
    room(5);
    p_ = array ? Writer::put_header(p_, n, 0x90, 0xdc) : Writer::put_header(p_, n, 0x80, 0xde);
  }

 private:
  VEL_WIRE_INLINE void payload(const void* data, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) >= n) [[likely]] {
      if (n != 0) {  // an empty payload may have no storage at all
        std::memcpy(p_, data, n);
        p_ += n;
      }
      return;
    }
    through([&] { w_.raw(data, n); });
  }
  template <class F>
  VEL_WIRE_INLINE void through(F&& f) {
    w_.commit(p_);
    f();
    p_ = w_.cursor();
    end_ = w_.room_end();
  }
  [[gnu::noinline]] void refill(std::size_t n) {
    w_.commit(p_);
    p_ = w_.ensure(n);
    end_ = w_.room_end();
  }

  Writer& w_;
  std::uint8_t* p_;
  std::uint8_t* end_;
};

template <class T, std::size_t I>
VEL_WIRE_INLINE void write_field(FieldCursor& c, const T& v, bool arrays) {
  static constexpr auto& f = std::get<I>(Schema<T>::fields);
  using M = typename std::decay_t<decltype(f)>::Member;
  using K = FieldKey<T, I>;
  constexpr std::size_t head = kHeadRoom<M>;
  if (arrays) {
    c.room(head);
  } else if constexpr (K::size + head <= Writer::kMaxEnsure) {
    c.room(K::size + head);
    c.put(K::bytes);
  } else {
    c.encoded(K::bytes);
    c.room(head);
  }
  c.member(v.*(f.member));
}

// A record as a map of every field under its name, or (the core's sealed
// records) as an array of its fields.
template <class T>
void write_record_fields(Writer& w, const T& v) {
  const bool arrays = w.records_as_arrays();
  if constexpr (BoundedMember<T>::value) {
    if (!w.counting()) [[likely]] {
      std::uint8_t* p = w.reserve(bound_of(v));
      w.commit(w.records_as_arrays() ? put_member<true>(p, v) : put_member<false>(p, v));
      return;
    }
  }
  FieldCursor c(w);
  c.header(field_count_v<T>, arrays);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field<T, I>(c, v, arrays), ...);
  }
  (std::make_index_sequence<field_count_v<T>>{});
}

template <class T>
void write_fields(Writer& w, const T& v) {
  write_record_fields(w, v);
}

// Whether the N bytes at `in` are `key`: a few overlapping words of sizes
// known at compile time, without a call.
template <std::size_t N>
VEL_WIRE_INLINE bool same_key(const std::uint8_t* in, const std::array<std::uint8_t, N>& key) {
  auto differ = [&]<class W>(W, std::size_t at) {
    W x;
    W y;
    std::memcpy(&x, in + at, sizeof(W));
    std::memcpy(&y, key.data() + at, sizeof(W));
    return x ^ y;
  };
  if constexpr (N > 16) {
    return std::memcmp(in, key.data(), N) == 0;
  } else if constexpr (N >= 8) {
    return (differ(std::uint64_t{}, 0) | differ(std::uint64_t{}, N - 8)) == 0;
  } else if constexpr (N >= 4) {
    return (differ(std::uint32_t{}, 0) | differ(std::uint32_t{}, N - 4)) == 0;
  } else if constexpr (N >= 2) {
    return (differ(std::uint16_t{}, 0) | differ(std::uint16_t{}, N - 2)) == 0;
  } else {
    return in[0] == key[0];
  }
}

// Reads field I when it is the next entry under our name; false otherwise
// (nothing consumed).
template <class T, std::size_t I>
VEL_WIRE_INLINE bool read_field_in_order(Reader& r, T& out, std::uint32_t entries) {
  if (I >= entries)
    return false;
  using K = FieldKey<T, I>;
  if (r.remaining() < K::size || !same_key(r.cursor(), K::bytes))
    return false;
  r.advance(K::size);
  static constexpr auto& f = std::get<I>(Schema<T>::fields);
  using M = typename std::decay_t<decltype(f)>::Member;
  Codec<M>::read(r, out.*(f.member));
  return true;
}

// The fields of a map of `entries` entries whose header was read.
template <class T>
void read_map_fields(Reader& r, T& out, std::uint32_t entries) {
  std::uint32_t done = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((read_field_in_order<T, I>(r, out, entries) && (++done, true)) && ...);
  }
  (std::make_index_sequence<field_count_v<T>>{});
  if (done == field_count_v<T> && entries == done)
    return;
  read_record_map(r, &out, record_table<T>(), entries, done);
}

// One record in any form; `enum_name` names the enum of a struct variant in
// errors (empty for a record).
template <class T>
void read_record_fields(Reader& r, T& out, std::string_view enum_name) {
  const std::uint8_t m = r.peek();
  if (marker::is_map(m)) {
    r.take();
    const std::uint32_t n = r.map_len(m);
    DepthGuard g(r);
    read_map_fields(r, out, n);
    return;
  }
  read_record(r, &out, record_table<T>(), enum_name);
}

// The fields of a map of `entries` entries whose header was read.
template <class T>
void read_map_form(Reader& r, T& out, std::uint32_t entries) {
  read_map_fields(r, out, entries);
}

// The fields of an array of `count` elements whose header was read.
template <class T>
void read_array_form(Reader& r, T& out, std::uint32_t count, const Expect& ex) {
  read_record_array(r, &out, record_table<T>(), count, ex);
}

template <class T>
void describe_fields(std::string& out, const T& v) {
  describe_record(out, &v, record_table<T>());
}

}  // namespace detail

template <Record T>
requires(!UnitVariant<T>) struct Codec<T> {
  static std::string expecting() { return detail::Expect{{}, Schema<T>::name}.text(); }
  // Marks the record codec compiled from the declaration (its writer may be
  // inlined into an enclosing record's).
  static constexpr bool kCompiledRecord = true;
  static void write(Writer& w, const T& v) { detail::write_record_fields(w, v); }
  static void read(Reader& r, T& out) { detail::read_record_fields(r, out, {}); }
  static void from_byte(std::uint8_t b, T&) { refuse_byte<T>(b); }
  static void describe(std::string& out, const T& v) {
    detail::describe_record(out, &v, record_table<T>());
  }
};

// -------------------------------------------------------- unit-only enums

template <UnitEnum E>
struct Codec<E> {
  static constexpr auto& names = EnumSchema<E>::variants;
  static std::string expecting() { return "enum " + std::string(EnumSchema<E>::name); }
  static void write(Writer& w, E v) { w.text(names[static_cast<std::size_t>(v)]); }
  static void read(Reader& r, E& out) {
    if (marker::is_map(r.peek())) {
      const std::uint32_t n = r.map_len(r.take());
      if (n != 1)
        throw err::length_mismatch(n);
      out = static_cast<E>(detail::read_variant_id(r, detail::name_index<names>()));
      const std::uint8_t c = r.take();
      if (c != marker::kNil)
        throw err::wrong_marker(c);
      return;
    }
    out = static_cast<E>(detail::read_variant_id(r, detail::name_index<names>()));
  }
  static void from_byte(std::uint8_t b, E&) { refuse_byte<E>(b); }
  static void describe(std::string& out, E v) { out += names[static_cast<std::size_t>(v)]; }
};

// ------------------------------------------------------- enums with data

namespace detail {

// The std::variant of an enum with data: the type itself, or the variant a
// named enum type (ClientMsg, ServerMsg) derives from.
template <class V>
struct VariantOf {
  using type = V;
};
template <class V>
requires requires {
  typename V::variant_type;
}
struct VariantOf<V> {
  using type = typename V::variant_type;
};
template <class V>
using variant_of_t = typename VariantOf<V>::type;

template <class V, class = variant_of_t<V>>
struct Alternatives;
template <class V, class... A>
struct Alternatives<V, std::variant<A...>> {
  static constexpr std::array<std::string_view, sizeof...(A)> names{Schema<A>::name...};
};

template <class V, class A>
void read_tagged(Reader& r, V& out) {
  A& alt = fresh<A>([&](auto... a) -> A& { return out.template emplace<A>(a...); });
  if constexpr (NewtypeVariant<A>) {
    read_value(r, alt.*(Schema<A>::newtype_member));
  } else if constexpr (UnitVariant<A>) {
    const std::uint8_t c = r.take();
    if (c != marker::kNil)
      throw err::wrong_marker(c);
  } else {
    read_record_fields(r, alt, VariantSchema<V>::name);
  }
}

template <class V, class A>
void read_bare(Reader&, V& out) {
  if constexpr (NewtypeVariant<A>) {
    throw err::invalid_type(kFoundUnitVariant, "newtype variant");
  } else if constexpr (UnitVariant<A>) {
    out.template emplace<A>();
  } else {
    throw err::invalid_type(kFoundUnitVariant, "struct variant");
  }
}

template <class V, class = variant_of_t<V>>
struct Dispatch;
template <class V, class... A>
struct Dispatch<V, std::variant<A...>> {
  using Fn = void (*)(Reader&, V&);
  static constexpr std::array<Fn, sizeof...(A)> tagged{&read_tagged<V, A>...};
  static constexpr std::array<Fn, sizeof...(A)> bare{&read_bare<V, A>...};
};

// The bytes that open a variant with data: a one-entry map and the name.
struct TaggedHead {
  std::array<std::uint8_t, 40> bytes{};
  std::size_t size = 0;
};
template <const std::string_view& name>
constexpr TaggedHead tagged_head() {
  TaggedHead h;
  std::size_t n = name.size();
  h.bytes[h.size++] = 0x81;
  if (n <= 31) {
    h.bytes[h.size++] = static_cast<std::uint8_t>(0xa0 | n);
  } else {
    static_assert(name.size() <= 0xff && name.size() + 3 <= std::tuple_size_v<decltype(h.bytes)>);
    h.bytes[h.size++] = 0xd9;
    h.bytes[h.size++] = static_cast<std::uint8_t>(n);
  }
  for (char c : name)
    h.bytes[h.size++] = static_cast<std::uint8_t>(c);
  return h;
}

}  // namespace detail

// The codec of an enum with data. Large enums (the request and server message
// enums) declare an explicit Codec with VEL_WIRE_DECLARE_CODEC and define it
// once in their own source file with VEL_WIRE_DEFINE_CODEC, so that the
// generic code is compiled once.
template <class V>
struct DataEnumCodec {
  static constexpr auto& names = detail::Alternatives<V>::names;
  static std::string expecting() { return "enum " + std::string(VariantSchema<V>::name); }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&]<class A>(const A& alt) {
          if constexpr (UnitVariant<A>) {
            w.text(Schema<A>::name);
          } else {
            // The one-entry map and the variant's name, encoded at compile time.
            static constexpr auto head = detail::tagged_head<Schema<A>::name>();
            w.encoded({head.bytes.data(), head.size});
            if constexpr (NewtypeVariant<A>) {
              write_value(w, alt.*(Schema<A>::newtype_member));
            } else {
              detail::write_fields(w, alt);
            }
          }
        },
        v);
  }

  static void read(Reader& r, V& out) {
    if (marker::is_map(r.peek())) {
      const std::uint32_t n = r.map_len(r.take());
      if (n != 1)
        throw err::length_mismatch(n);
      const std::size_t idx = detail::read_variant_id(r, detail::name_index<names>());
      detail::Dispatch<V>::tagged[idx](r, out);
      return;
    }
    const std::size_t idx = detail::read_variant_id(r, detail::name_index<names>());
    detail::Dispatch<V>::bare[idx](r, out);
  }

  static void from_byte(std::uint8_t b, V&) { refuse_byte<V>(b); }

  static void describe(std::string& out, const V& v) {
    std::visit(
        [&]<class A>(const A& alt) {
          if constexpr (UnitVariant<A>) {
            out += Schema<A>::name;
          } else if constexpr (NewtypeVariant<A>) {
            out += Schema<A>::name;
            out += '(';
            wire::describe(out, alt.*(Schema<A>::newtype_member));
            out += ')';
          } else {
            detail::describe_fields(out, alt);
          }
        },
        v);
  }
};

template <DataEnum V>
struct Codec<V> : DataEnumCodec<V> {};

// The name of the variant a value holds.
template <DataEnum V>
std::string_view variant_name(const V& v) {
  return detail::Alternatives<V>::names[v.index()];
}

}  // namespace vel::wire

// Declares the codec of a type whose definition lives in one source file.
// Use inside namespace vel::wire, after the type's schema.
#define VEL_WIRE_DECLARE_CODEC(Type)                       \
  template <>                                              \
  struct Codec<Type> {                                     \
    static std::string expecting();                        \
    static void write(Writer& w, const Type& v);           \
    static void read(Reader& r, Type& out);                \
    static void from_byte(std::uint8_t b, Type& out);      \
    static void describe(std::string& out, const Type& v); \
  }

// Defines a codec declared with VEL_WIRE_DECLARE_CODEC from the generic one.
// Use inside namespace vel::wire, in exactly one source file.
#define VEL_WIRE_DEFINE_CODEC(Type, Generic)                    \
  std::string Codec<Type>::expecting() {                        \
    return Generic::expecting();                                \
  }                                                             \
  void Codec<Type>::write(Writer& w, const Type& v) {           \
    Generic::write(w, v);                                       \
  }                                                             \
  void Codec<Type>::read(Reader& r, Type& out) {                \
    Generic::read(r, out);                                      \
  }                                                             \
  void Codec<Type>::from_byte(std::uint8_t b, Type& out) {      \
    Generic::from_byte(b, out);                                 \
  }                                                             \
  void Codec<Type>::describe(std::string& out, const Type& v) { \
    Generic::describe(out, v);                                  \
  }

// Declares that the field table of a record is built in one source file, so
// that no other file compiles it. Use inside namespace vel::wire, after the
// record's schema.
#define VEL_WIRE_DECLARE_RECORD_CODEC(Type) extern template const RecordTable& record_table<Type>()

// Builds the table declared with VEL_WIRE_DECLARE_RECORD_CODEC. Use inside
// namespace vel::wire, in exactly one source file.
#define VEL_WIRE_DEFINE_RECORD_CODEC(Type) template const RecordTable& record_table<Type>()
