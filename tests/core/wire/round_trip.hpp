// The machinery of the round-trip tests (round_trip_test.cpp): sample values
// per type, a writer of every form a sender may use, and one case per sample.
// The cases of the frames and the enums with data are built in files of
// their own, so that no file alone is a large compile.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/wire/wire_types.hpp"

namespace vel::wire::test::round_trip {

template <class>
inline constexpr bool kAlwaysFalse = false;

// ----------------------------------------------------------- sample values

// Samples per type; field i of sample k draws on seed k + i, so that the
// fields of one record differ and each field varies between samples.
constexpr std::size_t kSamples = 3;

template <class I>
const std::vector<I>& int_values() {
  using L = std::numeric_limits<I>;
  if constexpr (std::is_same_v<I, std::int64_t>) {
    static const std::vector<I> v{0,        127, 128,   -33,  L::min(),
                                  L::max(), -1,  65536, -129, 4294967296};
    return v;
  } else if constexpr (std::is_same_v<I, std::int32_t>) {
    static const std::vector<I> v{0, 127, 128, -33, L::min(), L::max(), -1, 65535, -32769};
    return v;
  } else if constexpr (std::is_same_v<I, std::uint64_t>) {
    static const std::vector<I> v{0,   127, 128,        L::max(),
                                  255, 256, 4294967296, std::uint64_t{1} << 63};
    return v;
  } else if constexpr (std::is_same_v<I, std::uint32_t>) {
    static const std::vector<I> v{0, 127, 128, L::max(), 255, 256, 65536};
    return v;
  } else {
    static_assert(std::is_same_v<I, std::uint8_t>, "an integer type without samples");
    static const std::vector<I> v{0, 127, 128, 255, 1};
    return v;
  }
}

inline const std::vector<std::string>& text_values() {
  static const std::vector<std::string> v{
      "",
      "0123456789abcdefghijklmnopqrstuv",  // 32 bytes: one past the short string form
      "Gr\u00fc\u00dfe, \u4e16\u754c \u2713 \U0001F600",
      "x",
  };
  return v;
}

inline const std::vector<Bytes>& byte_values() {
  static const std::vector<Bytes> v = [] {
    Bytes long_one(300);
    for (std::size_t i = 0; i < long_one.size(); ++i)
      long_one[i] = static_cast<std::uint8_t>(i * 7);
    return std::vector<Bytes>{{}, long_one, {0x00, 0xc1, 0xff}};
  }();
  return v;
}

template <class T>
const T& pick(const std::vector<T>& values, std::size_t seed) {
  return values[seed % values.size()];
}

template <class T>
T sample(std::size_t seed);

template <class V, std::size_t... I>
V sample_alternative(std::size_t which, std::size_t seed, std::index_sequence<I...>) {
  V out;
  ((which == I ? (out = V(sample<std::variant_alternative_t<I, V>>(seed)), 0) : 0), ...);
  return out;
}

template <class T>
T sample(std::size_t seed) {
  if constexpr (std::is_same_v<T, bool>) {
    return seed % 2 == 1;
  } else if constexpr (std::is_integral_v<T>) {
    return pick(int_values<T>(), seed);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return pick(text_values(), seed);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return pick(byte_values(), seed);
  } else if constexpr (is_small_bytes_v<T>) {
    return T(pick(byte_values(), seed));
  } else if constexpr (is_small_text_v<T>) {
    return T(pick(text_values(), seed));
  } else if constexpr (is_optional_v<T>) {
    if (seed % 2 == 0)
      return T{};
    return sample<typename T::value_type>(seed);
  } else if constexpr (detail::is_vector_v<T>) {
    if (seed % 2 == 0)
      return T{};
    return T{sample<typename T::value_type>(seed + 1), sample<typename T::value_type>(seed + 2)};
  } else if constexpr (detail::is_pair_v<T>) {
    return T{sample<typename T::first_type>(seed), sample<typename T::second_type>(seed + 1)};
  } else if constexpr (detail::is_map_v<T>) {
    T out;
    if (seed % 2 == 0)
      return out;
    for (std::size_t i = 1; i <= 3; ++i) {
      out.emplace(sample<typename T::key_type>(seed + i),
                  sample<typename T::mapped_type>(seed + i));
    }
    return out;
  } else if constexpr (UnitEnum<T>) {
    return static_cast<T>(seed % EnumSchema<T>::variants.size());
  } else if constexpr (DataEnum<T>) {
    constexpr std::size_t n = std::variant_size_v<T>;
    return sample_alternative<T>(seed % n, seed, std::make_index_sequence<n>{});
  } else if constexpr (NewtypeVariant<T>) {
    T out{};
    auto& member = out.*(Schema<T>::newtype_member);
    member = sample<std::decay_t<decltype(member)>>(seed);
    return out;
  } else if constexpr (Record<T>) {
    T out{};
    detail::for_each_field<T>([&](const auto& f, auto i) {
      using M = typename std::decay_t<decltype(f)>::Member;
      out.*(f.member) = sample<M>(seed + i);
    });
    return out;
  } else {
    static_assert(kAlwaysFalse<T>, "a field type without samples");
  }
}

// ---------------------------------------------- writer of the other forms

enum class RecordForm { Map, Array };
enum class KeyForm { Name, Index, BinName };
enum class EnumForm { Name, Index, BinName, OneEntryMap };

// How the test writer writes records, keys, enums and maps. The default
// style is the canonical form, which the codec's writer produces.
struct Style {
  RecordForm records = RecordForm::Map;
  KeyForm keys = KeyForm::Name;
  bool unknown_key_first = false;  // an extra entry, "zz_unknown", before the fields
  bool reversed = false;           // fields in reverse declaration order
  EnumForm enums = EnumForm::Name;
  bool maps_descending = false;  // map entries in descending key order
};

// The writer's calls the test writer makes, compiled once (round_trip_writer.cpp):
// the writer inlines each of them wherever it is called, which in every
// instantiation below would be a large compile.
void write_nil(Writer& w);
void write_array_header(Writer& w, std::size_t n);
void write_map_header(Writer& w, std::size_t n);
void write_text(Writer& w, std::string_view text);
void write_name(Writer& w, std::string_view name, bool as_bin);
void write_variant_id(Writer& w, std::size_t index, std::string_view name, EnumForm form);
// A value of unknown meaning that a reader must skip whole.
void write_unknown_value(Writer& w);
// A record's key in the style's key form.
void write_key(Writer& w, std::size_t index, std::string_view name, KeyForm form);

template <class T>
void put(Writer& w, const T& v, const Style& s);

template <class T>
void put_fields(Writer& w, const T& v, const Style& s) {
  constexpr std::size_t n = field_count_v<T>;
  if (s.records == RecordForm::Array) {
    write_array_header(w, n);
    detail::for_each_field<T>([&](const auto& f, auto) { put(w, v.*(f.member), s); });
    return;
  }
  write_map_header(w, n + (s.unknown_key_first ? 1 : 0));
  if (s.unknown_key_first) {
    write_text(w, "zz_unknown");
    write_unknown_value(w);
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = s.reversed ? n - 1 - j : j;
    detail::with_field<T>(i, [&](const auto& f) {
      write_key(w, i, f.name, s.keys);
      put(w, v.*(f.member), s);
    });
  }
}

template <class T>
void put(Writer& w, const T& v, const Style& s) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> ||
                std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    write_value(w, v);
  } else if constexpr (is_small_bytes_v<T>) {
    write_value(w, v.to_bytes());  // as the vector form writes it
  } else if constexpr (is_small_text_v<T>) {
    write_value(w, v.str());  // as the string form writes it
  } else if constexpr (is_optional_v<T>) {
    if (v) {
      put(w, *v, s);
    } else {
      write_nil(w);
    }
  } else if constexpr (detail::is_vector_v<T>) {
    write_array_header(w, v.size());
    for (const auto& e : v)
      put(w, e, s);
  } else if constexpr (detail::is_pair_v<T>) {
    write_array_header(w, 2);
    put(w, v.first, s);
    put(w, v.second, s);
  } else if constexpr (detail::is_map_v<T>) {
    write_map_header(w, v.size());
    auto entry = [&](const auto& kv) {
      put(w, kv.first, s);
      put(w, kv.second, s);
    };
    if (s.maps_descending) {
      for (auto it = v.rbegin(); it != v.rend(); ++it)
        entry(*it);
    } else {
      for (const auto& kv : v)
        entry(kv);
    }
  } else if constexpr (UnitEnum<T>) {
    const auto index = static_cast<std::size_t>(v);
    const auto name = EnumSchema<T>::variants[index];
    if (s.enums == EnumForm::OneEntryMap) {
      write_map_header(w, 1);
      write_text(w, name);
      write_nil(w);
    } else {
      write_variant_id(w, index, name, s.enums);
    }
  } else if constexpr (DataEnum<T>) {
    std::visit(
        [&]<class A>(const A& alt) {
          const std::size_t index = v.index();
          const auto name = Schema<A>::name;
          if constexpr (UnitVariant<A>) {
            if (s.enums == EnumForm::OneEntryMap) {
              write_map_header(w, 1);
              write_text(w, name);
              write_nil(w);
            } else {
              write_variant_id(w, index, name, s.enums);
            }
          } else {
            write_map_header(w, 1);
            write_variant_id(w, index, name, s.enums);
            if constexpr (NewtypeVariant<A>) {
              put(w, alt.*(Schema<A>::newtype_member), s);
            } else {
              put_fields(w, alt, s);
            }
          }
        },
        v);
  } else if constexpr (Record<T>) {
    put_fields(w, v, s);
  } else {
    static_assert(kAlwaysFalse<T>, "a field type the test writer cannot write");
  }
}

// ------------------------------------------------------------------- cases

std::string hex(std::span<const std::uint8_t> b);

// One sample value of one type, with everything the tests do to it.
class Case {
 public:
  explicit Case(std::string name) : name_(std::move(name)) {}
  virtual ~Case() = default;
  const std::string& name() const { return name_; }

  virtual Result<Bytes, Error> canonical() const = 0;
  virtual Bytes written(const Style& style) const = 0;
  // Empty when the bytes decode to this case's value; otherwise what happened.
  virtual std::string mismatch(std::span<const std::uint8_t> bytes) const = 0;
  // The error of decoding the bytes, or none when they decode.
  virtual std::optional<DecodeError> failure(std::span<const std::uint8_t> bytes) const = 0;

 private:
  std::string name_;
};

template <class T>
class TypedCase final : public Case {
 public:
  TypedCase(std::string name, T value) : Case(std::move(name)), value_(std::move(value)) {}

  Result<Bytes, Error> canonical() const override { return encode(value_); }

  Bytes written(const Style& style) const override {
    Bytes out;
    Writer w(out);
    put(w, value_, style);
    return out;
  }

  std::string mismatch(std::span<const std::uint8_t> bytes) const override {
    auto r = decode<T>(bytes);
    if (!r)
      return "decode failed: " + r.error().text + "\n  input: " + hex(bytes);
    if (!(*r == value_)) {
      return "decoded " + to_diagnostic(*r) + "\n  expected " + to_diagnostic(value_) +
             "\n  input: " + hex(bytes);
    }
    return {};
  }

  std::optional<DecodeError> failure(std::span<const std::uint8_t> bytes) const override {
    auto r = decode<T>(bytes);
    if (r)
      return std::nullopt;
    return r.error();
  }

 private:
  T value_;
};

using Cases = std::vector<std::unique_ptr<Case>>;

template <class T>
void add(Cases& cases, std::string name, T value) {
  cases.push_back(std::make_unique<TypedCase<T>>(std::move(name), std::move(value)));
}

// The samples of a record.
template <class T>
void add_record_cases(Cases& out) {
  for (std::size_t k = 0; k < kSamples; ++k) {
    add(out, std::string(Schema<T>::name) + " #" + std::to_string(k), sample<T>(k));
  }
}

// Every variant of an enum with data, as a value of its enum.
template <class V>
void add_variant_cases(Cases& out) {
  for_each_type(alternatives_t<V>{}, [&]<class A>(std::type_identity<A>) {
    const std::string name =
        std::string(VariantSchema<V>::name) + "::" + std::string(Schema<A>::name);
    const std::size_t samples = UnitVariant<A> ? 1 : kSamples;
    for (std::size_t k = 0; k < samples; ++k)
      add(out, name + " #" + std::to_string(k), V{sample<A>(k)});
  });
}

// The server frame with the server messages and the admin replies
// (round_trip_server_test.cpp), and the request frame with the requests and
// admin requests (round_trip_client_test.cpp): each is a compile of its own.
void add_server_cases(Cases& out);
void add_client_cases(Cases& out);

}  // namespace vel::wire::test::round_trip
