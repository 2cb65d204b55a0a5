// Finding, opening and binding the core library. The library is looked for
// in the library folder beside the program's own folder, then in the
// program's folder; only development builds honour a folder override from
// the environment. It is never unloaded.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/bridge/velcore.h"

namespace vel::app {

// The core library's file name on this platform.
inline constexpr const char* kCoreLibraryName = "libvelcore.so";
// The environment variable that names another folder for the core library;
// read only by development builds.
inline constexpr const char* kCoreLibraryDirVariable = "VELCORE_LIBRARY_DIR";

// Where the core library is to be opened from.
struct LibraryChoice {
  QString path;  // a full path, or the bare file name
  bool byFullPath = false;
  QStringList tried;  // the full paths that were looked at
};

// The first existing file among the candidates: the override folder alone
// when one is given, otherwise "<program>/../lib" and then "<program>".
// With none existing, the bare name, left to the system's library search.
LibraryChoice chooseCoreLibrary(const QString& programDir,
                                const std::optional<QString>& overrideDir);

// The override folder of this build: the environment variable in a
// development build, never in a release build.
std::optional<QString> coreLibraryOverride();

// An opened core library and its exports, each looked up by name on its
// first use. Lookups happen on the UI thread; the handle exports are bound
// before any handle exists, so other threads only ever read them.
class CoreLibrary {
 public:
  // Opens the library; LibraryError with the loader's text on failure.
  static CoreLibrary open(const LibraryChoice& choice);

  // "opened by its full path ..." or "opened by its bare name ...".
  [[nodiscard]] const QString& description() const { return description_; }

  // The export's address; LibraryError naming it when it is missing.
  [[nodiscard]] void* symbol(const char* name) const;

  template <class Fn>
  [[nodiscard]] Fn function(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  CoreLibrary(void* handle, QString description)
      : handle_(handle), description_(std::move(description)) {}

  void* handle_ = nullptr;
  QString description_;
};

// The exports that every call uses, bound on first use.
class CoreExports {
 public:
  explicit CoreExports(CoreLibrary library) : library_(std::move(library)) {}

  [[nodiscard]] const CoreLibrary& library() const { return library_; }

  std::uint8_t* vecNew(std::int32_t length);
  std::uint8_t* vecResize(std::uint8_t* data, std::int32_t oldLength, std::int32_t newLength);
  void dispatchPrimary(std::int32_t function, std::int64_t port, std::uint8_t* data,
                       std::int32_t capacity, std::int32_t length);
  VelSyncReply dispatchSync(std::int32_t function, std::uint8_t* data, std::int32_t capacity,
                            std::int32_t length);
  void freeSync(VelSyncReply reply);

  using HandleFn = void (*)(std::uintptr_t);
  HandleFn incrementFunction();
  HandleFn decrementFunction();

 private:
  template <class Fn>
  Fn bind(Fn& slot, const char* name) {
    if (slot == nullptr)
      slot = library_.function<Fn>(name);
    return slot;
  }

  CoreLibrary library_;
  std::uint8_t* (*vecNew_)(std::int32_t) = nullptr;
  std::uint8_t* (*vecResize_)(std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  void (*dispatchPrimary_)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t,
                           std::int32_t) = nullptr;
  VelSyncReply (*dispatchSync_)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  void (*freeSync_)(VelSyncReply) = nullptr;
  HandleFn increment_ = nullptr;
  HandleFn decrement_ = nullptr;
};

namespace exports {
inline constexpr const char* kContentHash = "vbx_get_vel_content_hash";
inline constexpr const char* kStorePost = "store_tessel_post_cobject";
inline constexpr const char* kInitApi = "vbx_init_vbx_tessel_api_dl";
inline constexpr const char* kShutdown = "vbx_create_shutdown_callback";
inline constexpr const char* kVecNew = "vbx_vel_vec_u8_new";
inline constexpr const char* kVecResize = "vbx_vel_vec_u8_resize";
inline constexpr const char* kDispatchPrimary = "vbx_pde_ffi_dispatcher_primary";
inline constexpr const char* kDispatchSync = "vbx_pde_ffi_dispatcher_sync";
inline constexpr const char* kFreeSync = "vbx_free_wire_sync_vel2tessel_sse";
inline constexpr const char* kIncrement =
    "vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_"
    "generatedVelAutoOpaqueInnerMessengerApp";
inline constexpr const char* kDecrement =
    "vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_"
    "generatedVelAutoOpaqueInnerMessengerApp";
}  // namespace exports

}  // namespace vel::app
