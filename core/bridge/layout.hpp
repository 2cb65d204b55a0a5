// The byte layouts of the bridge's values, derived from its definition
// (definition.hpp): one codec per type name of the definition, every record
// and event written and read field by field in the listed order, every enum
// as its index. The structs are those that records.hpp names; the build
// checks each listed field against the struct's member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/bridge/codec.hpp"
#include "core/bridge/definition.hpp"
#include "core/bridge/records.hpp"
#include "core/bridge/tags.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::bridge::layout {

// ------------------------------------------------- the definition's names

// The type names themselves (tags.hpp).
VEL_BRIDGE_USE_TYPE_NAMES()

#define VEL_LAYOUT_IGNORE(...)
#define VEL_LAYOUT_USE(name, ...) using ::vel::bridge::records::name;
VEL_BRIDGE_ENUMS(VEL_LAYOUT_USE, VEL_LAYOUT_IGNORE)
VEL_BRIDGE_RECORDS(VEL_LAYOUT_USE, VEL_LAYOUT_IGNORE)
#undef VEL_LAYOUT_USE

// ------------------------------------------------------ enums and records

template <class E>
struct EnumTraits;

#define VEL_LAYOUT_ENUM_VALUE(value) Type::value,
#define VEL_LAYOUT_ENUM(name, values)                         \
  template <>                                                 \
  struct EnumTraits<name> {                                   \
    using Type = name;                                        \
    static constexpr std::string_view kName = #name;          \
    static constexpr Type kValues[] = {values};               \
    static constexpr std::size_t kCount = std::size(kValues); \
  };
VEL_BRIDGE_ENUMS(VEL_LAYOUT_ENUM, VEL_LAYOUT_ENUM_VALUE)
#undef VEL_LAYOUT_ENUM
#undef VEL_LAYOUT_ENUM_VALUE

// A record's fields in wire order: fields(visit) calls
// visit(std::type_identity<type name>{}, pointer to member, member name)
// once per field.
template <class R>
struct RecordTraits;

#define VEL_LAYOUT_FIELD(T, member) visit(std::type_identity<T>{}, &Type::member, #member);
#define VEL_LAYOUT_RECORD_AS(type, name, field_list)               \
  template <>                                                      \
  struct RecordTraits<type> {                                      \
    using Type = type;                                             \
    static constexpr std::string_view kName = name;                \
    template <class Visit>                                         \
    static constexpr void fields([[maybe_unused]] Visit&& visit) { \
      field_list                                                   \
    }                                                              \
  };
#define VEL_LAYOUT_RECORD(name, field_list) VEL_LAYOUT_RECORD_AS(name, #name, field_list)
VEL_BRIDGE_RECORDS(VEL_LAYOUT_RECORD, VEL_LAYOUT_FIELD)
#define VEL_LAYOUT_EVENT(index, name, field_list) \
  VEL_LAYOUT_RECORD_AS(::vel::session::ui::name, "UiEvent::" #name, field_list)
VEL_BRIDGE_EVENTS(VEL_LAYOUT_EVENT, VEL_LAYOUT_FIELD)
#undef VEL_LAYOUT_EVENT
#undef VEL_LAYOUT_RECORD
#undef VEL_LAYOUT_RECORD_AS
#undef VEL_LAYOUT_FIELD

template <class T>
concept Record = requires {
  RecordTraits<T>::kName;
};
template <class T>
concept Enum = std::is_enum_v<T> && requires {
  EnumTraits<T>::kCount;
};

// ------------------------------------------------------------------ codecs

// Wire<T>: the C++ value of a type name (cpp) and its write and read.
template <class T>
struct Wire;

template <>
struct Wire<Bool> {
  using cpp = bool;
  static void write(BridgeWriter& w, bool v) { w.write_bool(v); }
  static bool read(BridgeReader& r) { return r.read_bool(); }
};
template <>
struct Wire<U8> {
  using cpp = std::uint8_t;
  static void write(BridgeWriter& w, std::uint8_t v) { w.write_u8(v); }
  static std::uint8_t read(BridgeReader& r) { return r.read_u8(); }
};
template <>
struct Wire<I32> {
  using cpp = std::int32_t;
  static void write(BridgeWriter& w, std::int32_t v) { w.write_i32(v); }
  static std::int32_t read(BridgeReader& r) { return r.read_i32(); }
};
template <>
struct Wire<U32> {
  using cpp = std::uint32_t;
  static void write(BridgeWriter& w, std::uint32_t v) { w.write_u32(v); }
  static std::uint32_t read(BridgeReader& r) { return r.read_u32(); }
};
template <>
struct Wire<I64> {
  using cpp = std::int64_t;
  static void write(BridgeWriter& w, std::int64_t v) { w.write_i64(v); }
  static std::int64_t read(BridgeReader& r) { return r.read_i64(); }
};
template <>
struct Wire<U64> {
  using cpp = std::uint64_t;
  static void write(BridgeWriter& w, std::uint64_t v) { w.write_u64(v); }
  static std::uint64_t read(BridgeReader& r) { return r.read_u64(); }
};
template <>
struct Wire<Str> {
  using cpp = std::string;
  static void write(BridgeWriter& w, const std::string& v) { w.write_string(v); }
  static std::string read(BridgeReader& r) { return r.read_string(); }
};
template <>
struct Wire<Bytes> {
  using cpp = std::vector<std::uint8_t>;
  static void write(BridgeWriter& w, const cpp& v) { w.write_bytes(v); }
  static cpp read(BridgeReader& r) { return r.read_bytes(); }
};

template <class T>
struct Wire<List<T>> {
  using cpp = std::vector<typename Wire<T>::cpp>;
  static void write(BridgeWriter& w, const cpp& v) {
    w.write_count(v.size());
    for (const auto& element : v)
      Wire<T>::write(w, element);
  }
  static cpp read(BridgeReader& r) {
    const std::size_t count = r.read_count();
    cpp out;
    // Every element takes at least one byte, so the bytes left bound what
    // is worth reserving; a larger count fails at the end of the data.
    out.reserve(count < r.remaining() ? count : r.remaining());
    for (std::size_t i = 0; i < count; ++i)
      out.push_back(Wire<T>::read(r));
    return out;
  }
};

template <class T>
struct Wire<Opt<T>> {
  using cpp = std::optional<typename Wire<T>::cpp>;
  static void write(BridgeWriter& w, const cpp& v) {
    w.write_bool(v.has_value());
    if (v)
      Wire<T>::write(w, *v);
  }
  static cpp read(BridgeReader& r) {
    if (!r.read_bool())
      return std::nullopt;
    return Wire<T>::read(r);
  }
};

template <Enum E>
struct Wire<E> {
  using cpp = E;
  static void write(BridgeWriter& w, E v) { w.write_i32(static_cast<std::int32_t>(v)); }
  static E read(BridgeReader& r) {
    const std::int32_t index = r.read_i32();
    if (static_cast<std::uint32_t>(index) >= EnumTraits<E>::kCount)
      throw CallPanic("invalid argument: Invalid variant for " + std::string(EnumTraits<E>::kName) +
                      ": " + std::to_string(index));
    return static_cast<E>(index);
  }
};

// A member whose C++ type differs from the listed one only in signedness
// (a permission set kept as u64, say) is written with the listed width.
template <class Listed, class Member>
inline constexpr bool kFieldFits = std::is_same_v<Listed, Member> ||
                                   (std::is_integral_v<Listed> && std::is_integral_v<Member> &&
                                    !std::is_same_v<Listed, bool> &&
                                    !std::is_same_v<Member, bool> &&
                                    sizeof(Listed) == sizeof(Member));

template <Record R>
struct Wire<R> {
  using cpp = R;
  static void write(BridgeWriter& w, const R& v) {
    RecordTraits<R>::fields([&w, &v](auto tag, auto member, const char*) {
      using T = typename decltype(tag)::type;
      using C = typename Wire<T>::cpp;
      if constexpr (std::is_same_v<C, std::remove_cvref_t<decltype(v.*member)>>)
        Wire<T>::write(w, v.*member);
      else
        Wire<T>::write(w, static_cast<C>(v.*member));
    });
  }
  static R read(BridgeReader& r) {
    R out{};
    RecordTraits<R>::fields([&r, &out](auto tag, auto member, const char*) {
      using T = typename decltype(tag)::type;
      using M = std::remove_cvref_t<decltype(out.*member)>;
      out.*member = static_cast<M>(Wire<T>::read(r));
    });
    return out;
  }
};

// Writes and reads one value of a type name.
template <class T>
void encode(BridgeWriter& w, const typename Wire<T>::cpp& value) {
  Wire<T>::write(w, value);
}
template <class T>
typename Wire<T>::cpp decode(BridgeReader& r) {
  return Wire<T>::read(r);
}

// ------------------------------------------------------------------ events

// The event's index as an i32, then its fields.
void encode_ui_event(BridgeWriter& w, const session::UiEvent& event);

// --------------------------------------------------------------- checks

namespace checks {

template <class E>
constexpr bool values_in_order() {
  for (std::size_t i = 0; i < EnumTraits<E>::kCount; ++i)
    if (static_cast<std::size_t>(EnumTraits<E>::kValues[i]) != i)
      return false;
  return true;
}

template <class R>
constexpr bool fields_fit() {
  bool fit = true;
  RecordTraits<R>::fields([&fit](auto tag, auto member, const char*) {
    using T = typename decltype(tag)::type;
    using M = std::remove_cvref_t<decltype(std::declval<R&>().*member)>;
    static_assert(kFieldFits<typename Wire<T>::cpp, M>,
                  "a record member does not have the type that the bridge definition lists");
    fit = fit && kFieldFits<typename Wire<T>::cpp, M>;
  });
  return fit;
}

#define VEL_LAYOUT_CHECK_ENUM(name, values) \
  static_assert(values_in_order<name>(),    \
                #name "'s values are not in the order the bridge definition lists");
VEL_BRIDGE_ENUMS(VEL_LAYOUT_CHECK_ENUM, VEL_LAYOUT_IGNORE)
#undef VEL_LAYOUT_CHECK_ENUM

#define VEL_LAYOUT_CHECK_RECORD(name, fields) static_assert(fields_fit<name>());
VEL_BRIDGE_RECORDS(VEL_LAYOUT_CHECK_RECORD, VEL_LAYOUT_IGNORE)
#undef VEL_LAYOUT_CHECK_RECORD

// Each event is the variant alternative of its index, and every alternative
// is listed.
#define VEL_LAYOUT_CHECK_EVENT(index, name, fields)                                           \
  static_assert(                                                                              \
      std::is_same_v<std::variant_alternative_t<index, session::UiEvent>, session::ui::name>, \
      "UiEvent::" #name " is not the variant alternative of its index");                      \
  static_assert(fields_fit<session::ui::name>());
VEL_BRIDGE_EVENTS(VEL_LAYOUT_CHECK_EVENT, VEL_LAYOUT_IGNORE)
#undef VEL_LAYOUT_CHECK_EVENT

#define VEL_LAYOUT_COUNT_EVENT(...) +1
static_assert(0 VEL_BRIDGE_EVENTS(VEL_LAYOUT_COUNT_EVENT, VEL_LAYOUT_IGNORE) ==
                  std::variant_size_v<session::UiEvent>,
              "every UiEvent alternative must be listed in the bridge definition");
#undef VEL_LAYOUT_COUNT_EVENT

}  // namespace checks

}  // namespace vel::bridge::layout
