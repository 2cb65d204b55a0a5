// Declarative schemas of wire types.
//
// Every record and message is a plain struct with one field list: wire name,
// member and presence. The generic codec (codec.hpp) writes, reads, prints
// and matches every type from that list alone.
//
//   struct CachedMessage { std::int64_t id; ... };
//   VEL_WIRE_RECORD(CachedMessage, "CachedMessage",
//                   req("id", &CachedMessage::id), opt("text", &CachedMessage::text), ...)
//
// Unit-only enums are `enum class` types with a name table (VEL_WIRE_ENUM).
// Enums with data are std::variant aliases of one struct per variant
// (VEL_WIRE_UNIT, VEL_WIRE_STRUCT, VEL_WIRE_NEWTYPE) plus VEL_WIRE_VARIANT
// for the enum's own name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vel::wire {

// How a field behaves when a sender leaves it out.
enum class FieldPresence : std::uint8_t {
  Required,   // absent fails with the missing-field error
  Optional,   // std::optional member: absent from a map, or nil, is none
  Defaulted,  // absent takes the member's default (its initialiser); may end an array early
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// One field of a record: its wire name, its member and, as part of its type,
// its presence, so that the codec compiles only what the presence needs (a
// required field never copies a default).
template <class O, class M, FieldPresence P>
struct Field {
  using Owner = O;
  using Member = M;
  static constexpr FieldPresence presence = P;
  std::string_view name;
  M O::*member;
  bool secret = false;  // never printed in diagnostics

  // The same field, its value kept out of every diagnostic text.
  [[nodiscard]] constexpr Field redacted() const {
    Field f = *this;
    f.secret = true;
    return f;
  }
};

template <class O, class M>
constexpr Field<O, M, FieldPresence::Required> req(std::string_view name, M O::*member) {
  return {name, member};
}
template <class O, class M>
constexpr Field<O, M, FieldPresence::Optional> opt(std::string_view name, M O::*member) {
  static_assert(is_optional_v<M>, "an optional field needs a std::optional member");
  return {name, member};
}
template <class O, class M>
constexpr Field<O, M, FieldPresence::Defaulted> def(std::string_view name, M O::*member) {
  return {name, member};
}

// Whether A is one of the alternatives of the std::variant V.
template <class A, class V>
inline constexpr bool is_alternative_v = false;
template <class A, class... T>
inline constexpr bool is_alternative_v<A, std::variant<T...>> = (std::is_same_v<A, T> || ...);

// The index of the alternative A of the std::variant V.
template <class A, class V>
inline constexpr std::size_t alternative_index_v = 0;
template <class A, class... T>
inline constexpr std::size_t alternative_index_v<A, std::variant<T...>> = [] {
  std::size_t i = 0;
  (void)((std::is_same_v<A, T> ? false : (++i, true)) && ...);
  return i;
}();

// Specialised once per record and per variant of an enum with data.
template <class T>
struct Schema;
// Specialised once per unit-only enum.
template <class E>
struct EnumSchema;
// Specialised once per enum with data (a std::variant of variant structs).
template <class V>
struct VariantSchema;

template <class T>
concept Record = requires {
  Schema<T>::fields;
};
template <class T>
concept NewtypeVariant = requires {
  Schema<T>::newtype_member;
};
template <class T>
concept UnitEnum = std::is_enum_v<T> && requires {
  EnumSchema<T>::variants;
};
template <class T>
concept DataEnum = requires {
  VariantSchema<T>::name;
};

template <class T>
inline constexpr std::size_t field_count_v =
    std::tuple_size_v<std::decay_t<decltype(Schema<T>::fields)>>;

// A variant without fields (written as its bare name).
template <class T>
concept UnitVariant = Record<T> && field_count_v<T>
== 0;

}  // namespace vel::wire

// Use inside namespace vel::wire.
#define VEL_WIRE_RECORD(Type, Name, ...)                         \
  template <>                                                    \
  struct Schema<Type> {                                          \
    static constexpr std::string_view name = Name;               \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  }

#define VEL_WIRE_STRUCT(Type, Name, ...) VEL_WIRE_RECORD(Type, Name, __VA_ARGS__)

#define VEL_WIRE_UNIT(Type, Name)                  \
  template <>                                      \
  struct Schema<Type> {                            \
    static constexpr std::string_view name = Name; \
    static constexpr std::tuple<> fields{};        \
  }

#define VEL_WIRE_NEWTYPE(Type, Name, Member)       \
  template <>                                      \
  struct Schema<Type> {                            \
    static constexpr std::string_view name = Name; \
    static constexpr auto newtype_member = Member; \
  }

#define VEL_WIRE_ENUM(Type, Name, ...)                                               \
  template <>                                                                        \
  struct EnumSchema<Type> {                                                          \
    static constexpr std::string_view name = Name;                                   \
    static constexpr auto variants = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

#define VEL_WIRE_VARIANT(Type, Name)               \
  template <>                                      \
  struct VariantSchema<Type> {                     \
    static constexpr std::string_view name = Name; \
  }
