// The UI records and enums that the core's calls answer with and that the
// event stream carries, generated from the bridge definition
// (core/bridge/definition.hpp): one struct per listed record, its members in
// the listed order with the listed types, and one enum class per listed enum.
// Nothing here is written by hand; a record is added to the definition's list
// alone. Plain values: the bridge encodes them (core/bridge/layout.hpp), the
// session and the API layer fill them (convert.hpp derives those that mirror a
// wire record).
//
// Each listed type name stands for one C++ type here: Bool bool, U8 u8, I32
// i32, U32 u32, I64 i64, U64 u64, Str std::string, Bytes a byte vector,
// List<T> std::vector, Opt<T> std::optional, a record or enum itself. Every
// member starts value-initialised (zero, empty, an enum's first value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/bridge/definition.hpp"
#include "core/bridge/tags.hpp"

namespace vel::session {

// The expansion's own namespace, where the definition's type names are the
// bridge's tags; the records and enums are brought into vel::session below.
namespace ui_def {

VEL_BRIDGE_USE_TYPE_NAMES()

// The C++ type of a listed type name.
template <class T>
struct CppOf {
  using type = T;  // a record or an enum
};
template <>
struct CppOf<Bool> {
  using type = bool;
};
template <>
struct CppOf<U8> {
  using type = std::uint8_t;
};
template <>
struct CppOf<I32> {
  using type = std::int32_t;
};
template <>
struct CppOf<U32> {
  using type = std::uint32_t;
};
template <>
struct CppOf<I64> {
  using type = std::int64_t;
};
template <>
struct CppOf<U64> {
  using type = std::uint64_t;
};
template <>
struct CppOf<Str> {
  using type = std::string;
};
template <>
struct CppOf<Bytes> {
  using type = std::vector<std::uint8_t>;
};
template <class T>
struct CppOf<List<T>> {
  using type = std::vector<typename CppOf<T>::type>;
};
template <class T>
struct CppOf<Opt<T>> {
  using type = std::optional<typename CppOf<T>::type>;
};
template <class T>
using Cpp = typename CppOf<T>::type;

#define VEL_UI_ENUM_VALUE(value) value,
#define VEL_UI_ENUM(name, values) enum class name : std::uint8_t { values };
VEL_BRIDGE_ENUMS(VEL_UI_ENUM, VEL_UI_ENUM_VALUE)
#undef VEL_UI_ENUM
#undef VEL_UI_ENUM_VALUE

// Permission bit sets are listed as I64 (the UI's signed 64 bits) and kept
// as u64 here, as the wire keeps them: the same 64 bits either way.
constexpr bool kept_unsigned(std::string_view member) {
  return member == "permissions" || member == "my_permissions";
}
template <class T, bool Unsigned>
struct MemberOf {
  using type = Cpp<T>;
};
template <>
struct MemberOf<I64, true> {
  using type = std::uint64_t;
};

#define VEL_UI_FIELD(tag, member) typename MemberOf<tag, kept_unsigned(#member)>::type member{};
#define VEL_UI_RECORD(name, field_list)                      \
  struct name {                                              \
    field_list bool operator==(const name&) const = default; \
  };
VEL_BRIDGE_RECORDS(VEL_UI_RECORD, VEL_UI_FIELD)
#undef VEL_UI_RECORD
// VEL_UI_FIELD, VEL_UI_FIELD_ENTRY and VEL_UI_RECORD_FIELDS stay defined for
// the events (ui_event.hpp).

// One listed field of a record: its type name, its member and the member's
// name as listed.
template <class Tag, class Owner, class Member>
struct UiField {
  using TypeName = Tag;
  std::string_view name;
  Member Owner::*member;
};
template <class Tag, class Owner, class Member>
constexpr UiField<Tag, Owner, Member> ui_field(std::string_view name, Member Owner::*member) {
  return {name, member};
}
template <class... F>
constexpr std::tuple<F...> ui_fields(int /*the list's opening*/, F... fields) {
  return {fields...};
}

// RecordFields<R>::fields: a record's fields as a tuple of UiField, in the
// listed order; RecordFields<R>::name its listed name.
template <class R>
struct RecordFields;

#define VEL_UI_FIELD_ENTRY(tag, member) , ui_field<tag>(#member, &Type::member)
#define VEL_UI_RECORD_FIELDS(record, ...)                    \
  template <>                                                \
  struct RecordFields<record> {                              \
    using Type = record;                                     \
    static constexpr std::string_view name = #record;        \
    static constexpr auto fields = ui_fields(0 __VA_ARGS__); \
  };
VEL_BRIDGE_RECORDS(VEL_UI_RECORD_FIELDS, VEL_UI_FIELD_ENTRY)

// EnumValues<E>::names: an enum's value names in index order.
template <class E>
struct EnumValues;

#define VEL_UI_ENUM_NAME(value) #value,
#define VEL_UI_ENUM_VALUES(enum_name, values)              \
  template <>                                              \
  struct EnumValues<enum_name> {                           \
    static constexpr std::string_view names[] = {values};  \
    static constexpr std::size_t count = std::size(names); \
  };
VEL_BRIDGE_ENUMS(VEL_UI_ENUM_VALUES, VEL_UI_ENUM_NAME)
#undef VEL_UI_ENUM_VALUES
#undef VEL_UI_ENUM_NAME

}  // namespace ui_def

#define VEL_UI_USE(name, ...) using ui_def::name;
#define VEL_UI_IGNORE(...)
VEL_BRIDGE_ENUMS(VEL_UI_USE, VEL_UI_IGNORE)
VEL_BRIDGE_RECORDS(VEL_UI_USE, VEL_UI_IGNORE)
#undef VEL_UI_USE

using ui_def::EnumValues;
using ui_def::RecordFields;

}  // namespace vel::session
