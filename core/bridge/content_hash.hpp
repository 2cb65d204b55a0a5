// The bridge's content hash, computed from the definition itself: both sides
// include this header, so a core and a UI built from different definitions
// report different hashes, and the UI refuses the core (the hash is checked
// before anything else crosses).
//
// The hash is FNV-1a (32 bits) over the text of the definition's four lists
// (the functions, enums, records and events, every name and type in its
// order), with white space left out so that reformatting changes nothing,
// folded with a fixed seed. The seed was chosen once, when the hash came to
// be computed, so that the definition as it stood then keeps the value the
// two sides already carried. From then on any change to a list gives another
// hash, and the build fails until VEL_BRIDGE_CONTENT_HASH states it: the
// compiler's note on the assertion below shows the new value.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bridge/definition.hpp"

namespace vel::bridge {

namespace content_hash_detail {

// Each list's entries as text, one line each; the names of the inner macros
// (A, F, V) stay as written, unexpanded.
#define VEL_HASH_ENTRY(...) #__VA_ARGS__ "\n"
inline constexpr std::string_view kFunctions = VEL_BRIDGE_FUNCTIONS(VEL_HASH_ENTRY, A);
inline constexpr std::string_view kEnums = VEL_BRIDGE_ENUMS(VEL_HASH_ENTRY, V);
inline constexpr std::string_view kRecords = VEL_BRIDGE_RECORDS(VEL_HASH_ENTRY, F);
inline constexpr std::string_view kEvents = VEL_BRIDGE_EVENTS(VEL_HASH_ENTRY, F);
#undef VEL_HASH_ENTRY

// What is hashed: each list after its heading, in this order.
inline constexpr std::string_view kSections[] = {"functions", kFunctions, "enums",  kEnums,
                                                 "records",   kRecords,   "events", kEvents};

inline constexpr std::uint32_t kSeed = 0x7b0e7a49;

constexpr bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace content_hash_detail

inline constexpr std::uint32_t kFnvOffsetBasis = 2166136261U;

// FNV-1a of `text` without its white space, going on from `hash`.
constexpr std::uint32_t fnv1a_without_white_space(std::string_view text,
                                                  std::uint32_t hash = kFnvOffsetBasis) {
  for (const char c : text) {
    if (content_hash_detail::is_white_space(c))
      continue;
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619U;
  }
  return hash;
}

// The content hash of the definition this side is built from.
constexpr std::int32_t definition_content_hash() {
  std::uint32_t hash = kFnvOffsetBasis;
  for (const std::string_view section : content_hash_detail::kSections)
    hash = fnv1a_without_white_space(section, hash);
  return static_cast<std::int32_t>(hash ^ content_hash_detail::kSeed);
}

static_assert(definition_content_hash() == VEL_BRIDGE_CONTENT_HASH,
              "the bridge definition changed: set VEL_BRIDGE_CONTENT_HASH in "
              "core/bridge/definition.hpp to the hash that the note below shows (the left value)");

}  // namespace vel::bridge
