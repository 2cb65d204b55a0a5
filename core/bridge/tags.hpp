// The type names of the bridge definition (definition.hpp), declared once for
// both halves: the core's layouts (layout.hpp) give each its C++ value and
// byte layout, the UI's bindings (app/bindings/types.hpp) their Qt value, and
// the UI's generator (app/bindings/generator) tells them apart from record
// and enum names by this same list. Header-only and without includes, so the
// UI, which never links the core, can include it.
//
//   Bool U8 I32 U32 I64 U64   fixed-width little-endian values
//   Str                       UTF-8 text (i32 byte length, the bytes)
//   Bytes                     a byte string (i32 length, the bytes)
//   List<T>                   i32 count, then the elements
//   Opt<T>                    presence byte, then the value when present
//   App                       the core object's handle (u64 id, UI to core)
//   NewApp                    a new core object (u64 id, then i32 144)
//   RestoredApp               a new core object restored from a saved
//                             session: NewApp's bytes, then whether its saved
//                             message cache was damaged (it starts empty)
//   Sink                      the event stream's port, as decimal text
//   Unit                      no value
//
// App, NewApp, RestoredApp, Sink and Unit appear only as function arguments
// and results.
#pragma once

// VEL_BRIDGE_TYPE_NAMES(PLAIN, WRAPPER): PLAIN(name) for each plain type
// name, WRAPPER(name) for each one-parameter template.
#define VEL_BRIDGE_TYPE_NAMES(PLAIN, WRAPPER)                                                    \
  PLAIN(Bool)                                                                                    \
  PLAIN(U8)                                                                                      \
  PLAIN(I32) PLAIN(U32) PLAIN(I64) PLAIN(U64) PLAIN(Str) PLAIN(Bytes) WRAPPER(List) WRAPPER(Opt) \
      PLAIN(App) PLAIN(NewApp) PLAIN(RestoredApp) PLAIN(Sink) PLAIN(Unit)

namespace vel::bridge::tags {

#define VEL_TAGS_PLAIN(name) \
  struct name {};
#define VEL_TAGS_WRAPPER(name) \
  template <class T>           \
  struct name {};
VEL_BRIDGE_TYPE_NAMES(VEL_TAGS_PLAIN, VEL_TAGS_WRAPPER)
#undef VEL_TAGS_PLAIN
#undef VEL_TAGS_WRAPPER

}  // namespace vel::bridge::tags

// Makes every type name usable unqualified in the namespace where it is
// expanded (using-declarations, so they name the same types everywhere).
#define VEL_BRIDGE_USE_TYPE_NAME(name) using ::vel::bridge::tags::name;
#define VEL_BRIDGE_USE_TYPE_NAMES() \
  VEL_BRIDGE_TYPE_NAMES(VEL_BRIDGE_USE_TYPE_NAME, VEL_BRIDGE_USE_TYPE_NAME)
