/*
 * Picks a path for the core library, opens it with the dynamic loader and forwards calls to its
 * exports. A choice goes into the open step, and the resulting handle serves each later symbol
 * lookup. The forwarding methods share one pattern: the first call stores the export's address in
 * a member slot, and later calls reuse it.
 */
#include "app/bindings/library.hpp"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

#include "app/bindings/exceptions.hpp"

namespace vel::app {

LibraryChoice chooseCoreLibrary(const QString& programDir,
                                const std::optional<QString>& overrideDir) {
  LibraryChoice choice;
  QStringList folders;
  if (overrideDir)
    folders << *overrideDir;
  else
    folders << programDir + QStringLiteral("/../lib") << programDir;
  for (const QString& folder : folders) {
    // The path is cleaned as text: "/opt/x/bin" gives "/opt/x/lib/libvelcore.so" first, then
    // "/opt/x/bin/libvelcore.so".
    const QString candidate =
        QDir::cleanPath(QDir(folder).absoluteFilePath(QLatin1String(kCoreLibraryName)));
    choice.tried << candidate;
    if (QFileInfo(candidate).isFile()) {
      choice.path = candidate;
      choice.byFullPath = true;
      return choice;
    }
  }
  // byFullPath stays false here, which makes open() list the tried paths in its description.
  choice.path = QLatin1String(kCoreLibraryName);
  return choice;
}

std::optional<QString> coreLibraryOverride() {
#ifdef VEL_APP_DEVELOPMENT_BUILD
  // A variable set to an empty string counts as unset, so the default folders still apply.
  const QString value = qEnvironmentVariable(kCoreLibraryDirVariable);
  if (!value.isEmpty())
    return value;
#endif
  return std::nullopt;
}

CoreLibrary CoreLibrary::open(const LibraryChoice& choice) {
  const QByteArray path = choice.path.toLocal8Bit();
  // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving references in libraries loaded afterwards.
  void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read once into a variable, because dlerror() clears the pending error and a second call
    // would return null.
    const char* error = ::dlerror();
    throw LibraryError(QStringLiteral("cannot open the core library %1: %2")
                           .arg(choice.path, QString::fromLocal8Bit(error ? error : "")));
  }
  QString description = choice.byFullPath
                            ? QStringLiteral("opened by its full path %1").arg(choice.path)
                            : QStringLiteral("opened by its bare name %1 (not found at %2)")
                                  .arg(choice.path, choice.tried.join(QStringLiteral(", ")));
  return CoreLibrary(handle, std::move(description));
}

void* CoreLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr)
    throw LibraryError(
        QStringLiteral("the core library has no export named %1").arg(QLatin1String(name)));
  return address;
}

// If the lookup throws, the slot stays null and the next call tries again.
std::uint8_t* CoreExports::vecNew(std::int32_t length) {
  return bind(vecNew_, exports::kVecNew)(length);
}

std::uint8_t* CoreExports::vecResize(std::uint8_t* data, std::int32_t oldLength,
                                     std::int32_t newLength) {
  return bind(vecResize_, exports::kVecResize)(data, oldLength, newLength);
}

void CoreExports::dispatchPrimary(std::int32_t function, std::int64_t port, std::uint8_t* data,
                                  std::int32_t capacity, std::int32_t length) {
  bind(dispatchPrimary_, exports::kDispatchPrimary)(function, port, data, capacity, length);
}

VelSyncReply CoreExports::dispatchSync(std::int32_t function, std::uint8_t* data,
                                       std::int32_t capacity, std::int32_t length) {
  return bind(dispatchSync_, exports::kDispatchSync)(function, data, capacity, length);
}

void CoreExports::freeSync(VelSyncReply reply) {
  bind(freeSync_, exports::kFreeSync)(reply);
}

// Hands out the address without calling it, so a missing export throws here.
CoreExports::HandleFn CoreExports::incrementFunction() {
  return bind(increment_, exports::kIncrement);
}

CoreExports::HandleFn CoreExports::decrementFunction() {
  return bind(decrement_, exports::kDecrement);
}

}  // namespace vel::app
