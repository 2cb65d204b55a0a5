// The function table, derived from the bridge definition: for each number
// its name, class, whether it can answer an error, its argument type names
// in wire order and its result's type name. The checks at the end hold the
// definition to its own rules at build time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bridge/content_hash.hpp"
#include "core/bridge/definition.hpp"
#include "core/bridge/layout.hpp"

namespace vel::bridge {

enum class CallClass : std::uint8_t { Async, Sync, Pool, Stream };

// Computed from the definition and checked against its stated value.
inline constexpr std::int32_t kContentHash = definition_content_hash();
inline constexpr std::int32_t kFunctionCount = 124;

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};
template <class List>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<TypeList<First, Rest...>> {
  using type = TypeList<Rest...>;
};

struct FunctionInfo {
  std::int32_t number = 0;
  std::string_view name;
  CallClass call_class = CallClass::Async;
  bool fails = false;
  bool takes_handle = false;  // the core object's handle comes first
  bool makes_object = false;  // answers a new core object
};

namespace table_detail {
template <class List>
struct FirstIsApp : std::false_type {};
template <class... Rest>
struct FirstIsApp<TypeList<layout::App, Rest...>> : std::true_type {};
// The results that answer a new core object.
template <class R>
inline constexpr bool kMakesObject =
    std::is_same_v<R, layout::NewApp> || std::is_same_v<R, layout::RestoredApp>;
}  // namespace table_detail

namespace fn_numbers {
#define VEL_TABLE_NUMBER(number, name, ...) inline constexpr std::int32_t name = number;
#define VEL_TABLE_IGNORE_ARG(...)
VEL_BRIDGE_FUNCTIONS(VEL_TABLE_NUMBER, VEL_TABLE_IGNORE_ARG)
#undef VEL_TABLE_NUMBER
}  // namespace fn_numbers

namespace yes_no {
inline constexpr bool yes = true;
inline constexpr bool no = false;
}  // namespace yes_no

namespace layout {

// Fn<N>: the function of number N. Declared among the definition's names so
// that the argument and result names resolve.
template <std::int32_t N>
struct Fn;

#define VEL_TABLE_ARG(type, name) , type
#define VEL_TABLE_FN(number_, name_, class_, fails_, result_, args_)                         \
  template <>                                                                                \
  struct Fn<number_> {                                                                       \
    using Result = result_;                                                                  \
    using Args = DropFirst<TypeList<void args_>>::type;                                      \
    static constexpr FunctionInfo info{number_,                                              \
                                       #name_,                                               \
                                       CallClass::class_,                                    \
                                       ::vel::bridge::yes_no::fails_,                        \
                                       ::vel::bridge::table_detail::FirstIsApp<Args>::value, \
                                       ::vel::bridge::table_detail::kMakesObject<Result>};   \
  };
VEL_BRIDGE_FUNCTIONS(VEL_TABLE_FN, VEL_TABLE_ARG)
#undef VEL_TABLE_FN
#undef VEL_TABLE_ARG

}  // namespace layout

using layout::Fn;

// Every function's description, by number (index 0 unused).
inline constexpr auto kFunctions = [] {
  std::array<FunctionInfo, kFunctionCount + 1> all{};
#define VEL_TABLE_INFO(number, ...) all[number] = Fn<number>::info;
  VEL_BRIDGE_FUNCTIONS(VEL_TABLE_INFO, VEL_TABLE_IGNORE_ARG)
#undef VEL_TABLE_INFO
  return all;
}();

// The function of a number, or none outside 1 to 124.
constexpr const FunctionInfo* find_function(std::int32_t number) {
  if (number < 1 || number > kFunctionCount)
    return nullptr;
  return &kFunctions[static_cast<std::size_t>(number)];
}

// ------------------------------------------------------------------ checks

namespace table_checks {

constexpr std::string_view kMethodPrefix = "MessengerApp_";

// Listed once each, 1 to 124 in order, and in ascending byte order of the
// names: so every number is its name's position in that order.
constexpr bool numbered_by_sorted_names() {
  std::int32_t expected = 1;
  std::string_view previous;
  bool first = true;
  bool ok = true;
#define VEL_TABLE_CHECK(number, name, ...)                  \
  ok = ok && number == expected++;                          \
  ok = ok && (first || previous < std::string_view(#name)); \
  previous = #name;                                         \
  first = false;
  VEL_BRIDGE_FUNCTIONS(VEL_TABLE_CHECK, VEL_TABLE_IGNORE_ARG)
#undef VEL_TABLE_CHECK
  return ok && expected == kFunctionCount + 1;
}
static_assert(numbered_by_sorted_names(),
              "function numbers must be the positions of the names in byte order, 1 to 124");

template <std::size_t K>
constexpr bool class_is_exactly(CallClass c, const std::array<std::int32_t, K>& numbers) {
  std::size_t seen = 0;
  for (std::int32_t n = 1; n <= kFunctionCount; ++n) {
    const bool listed = [&] {
      for (const auto m : numbers)
        if (m == n)
          return true;
      return false;
    }();
    if ((kFunctions[static_cast<std::size_t>(n)].call_class == c) != listed)
      return false;
    seen += listed ? 1 : 0;
  }
  return seen == K;
}
static_assert(class_is_exactly(CallClass::Sync,
                               std::array<std::int32_t, 12>{18, 21, 43, 44, 50, 55, 65, 68, 73, 113,
                                                            123, 124}),
              "the synchronous functions are 18, 21, 43, 44, 50, 55, 65, 68, 73, 113, 123, "
              "124");
static_assert(class_is_exactly(CallClass::Pool, std::array<std::int32_t, 2>{121, 122}),
              "hash_pin and init_app run on the thread pool");
static_assert(class_is_exactly(CallClass::Stream, std::array<std::int32_t, 1>{47}),
              "events is the only stream");

// A method's name begins with MessengerApp_; it takes the handle unless it
// makes the object; the makers are register, restore and sign_in_ov.
constexpr bool handles_consistent() {
  std::int32_t takes = 0;
  std::int32_t makers = 0;
  for (std::int32_t n = 1; n <= kFunctionCount; ++n) {
    const auto& f = kFunctions[static_cast<std::size_t>(n)];
    const bool method = f.name.starts_with(kMethodPrefix);
    if (method != (f.takes_handle || f.makes_object))
      return false;
    if (f.takes_handle && f.makes_object)
      return false;
    takes += f.takes_handle ? 1 : 0;
    makers += f.makes_object ? 1 : 0;
  }
  return takes == 114 && makers == 3 && kFunctions[75].makes_object &&
         kFunctions[82].makes_object && kFunctions[99].makes_object;
}
static_assert(handles_consistent(),
              "114 methods take the handle; register, restore and sign_in_ov make the object");

// Only the stream takes a sink, and only as its second argument.
static_assert(std::is_same_v<Fn<47>::Args, TypeList<layout::App, layout::Sink>>);

}  // namespace table_checks

#undef VEL_TABLE_IGNORE_ARG

}  // namespace vel::bridge
