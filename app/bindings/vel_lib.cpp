/*
 * Starts the core library for the UI and holds the one connection to it for the whole process.
 * Start-up opens the chosen library, compares content hashes, hands the core its post function and
 * function table, and only then stores the core and the call interface in the singleton. From that
 * point api() gives out the interface; before it, api() throws a StateError. Errors during
 * start-up come back as failed futures. Handles to core objects share one counted reference, which
 * goes back to the core when its last owner is gone.
 */
#include <QCoreApplication>
#include <QPromise>
#include <exception>
#include <utility>

#include "app/bindings/api.hpp"
#include "app/bindings/call.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/bindings/library.hpp"
#include "app/bindings/ports.hpp"

namespace vel::app {

// ------------------------------------------------------------------ texts

QString notInitialisedText() {
  return QStringLiteral(
      "the core bindings have not been initialised: await VelLib::init() before any core call");
}

QString initialisedTwiceText() {
  return QStringLiteral("the core bindings must not be initialised twice");
}

QString contentHashMismatchText(qint32 ours, qint32 theirs) {
  return QStringLiteral(
             "the UI's bridge content hash %1 differs from the core's %2: the code of the two "
             "sides is out of sync; rebuild them together")
      .arg(ours)
      .arg(theirs);
}

// ------------------------------------------------------------ the handle

struct MessengerAppImpl::Reference {
  std::uint64_t id;
  std::int32_t sizeHint;
  CoreExports::HandleFn decrement;

  Reference(std::uint64_t id_, std::int32_t hint, CoreExports::HandleFn fn)
      : id(id_), sizeHint(hint), decrement(fn) {}
  // Runs once, when the last shared_ptr owner lets go. Copying is deleted because a copy would
  // give the same core reference back a second time.
  ~Reference() { decrement(static_cast<std::uintptr_t>(id)); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
};

std::uint64_t MessengerAppImpl::id() const {
  return ref_->id;
}

std::int32_t MessengerAppImpl::sizeHint() const {
  return ref_->sizeHint;
}

MessengerAppImpl MessengerAppImpl::fromCore(std::uint64_t id, std::int32_t sizeHint) {
  // The give-back export is bound before the handle exists, so the release
  // (which may run on any thread) only calls it.
  const auto decrement = VelLib::api().core().decrementFunction();
  return MessengerAppImpl(std::make_shared<const Reference>(id, sizeHint, decrement));
}

// ---------------------------------------------------------------- VelLib

namespace {

// Turns a caught exception into a finished future, so callers of init have one place to look for
// errors.
template <class T = void>
QFuture<T> failedFuture(std::exception_ptr failure) {
  QPromise<T> promise;
  promise.start();
  promise.setException(failure);
  promise.finish();
  return promise.future();
}

// The native-interface table handed to the core: its version, no functions.
const VelApiEntry kNoFunctions[] = {{nullptr, nullptr}};
// Lives at namespace scope, so the pointer passed to initApi stays valid after initialise has
// returned.
const VelApiTable kApiTable = {2, 0, kNoFunctions};

}  // namespace

VelLib& VelLib::instance() {
  static VelLib lib;
  return lib;
}

QFuture<void> VelLib::init() {
  try {
    const QString programDir = QCoreApplication::applicationDirPath();
    return instance().initialise(chooseCoreLibrary(programDir, coreLibraryOverride()));
  } catch (...) {
    return failedFuture(std::current_exception());
  }
}

QFuture<void> VelLib::initFrom(const LibraryChoice& choice) {
  return instance().initialise(choice);
}

VelLibApiImpl& VelLib::api() {
  VelLib& lib = instance();
  // api_ is set as the last step of a successful initialise, so null here covers both "not
  // started" and "start failed".
  if (lib.api_ == nullptr)
    throw StateError(notInitialisedText());
  return *lib.api_;
}

QString VelLib::libraryDescription() const {
  return core_ ? core_->library().description() : QString();
}

QFuture<void> VelLib::initialise(const LibraryChoice& choice) {
  try {
    if (api_ != nullptr)
      throw StateError(initialisedTwiceText());

    auto core = std::make_shared<CoreExports>(CoreLibrary::open(choice));
    const CoreLibrary& library = core->library();
    // A missing start-up export usually means a wrong library: say which
    // one was opened.
    auto startUp = [&library]<class Fn>(const char* name, Fn) {
      // The unnamed second argument of startUp only carries the function type for Fn; its null
      // value is not used.
      try {
        return library.function<Fn>(name);
      } catch (const LibraryError& e) {
        throw LibraryError(
            e.message() +
            QStringLiteral("\nThe core library is often not loaded correctly when this happens."
                           "\nThe library was %1.")
                .arg(library.description()));
      }
    };
    const auto contentHash = startUp(exports::kContentHash, static_cast<qint32 (*)()>(nullptr));
    // The hash is compared before the core receives any pointer, so a mismatched library is left
    // before storePost and initApi run.
    const qint32 theirs = contentHash();
    if (theirs != kBridgeContentHash)
      throw StateError(contentHashMismatchText(kBridgeContentHash, theirs));
    const auto storePost = startUp(exports::kStorePost, static_cast<void (*)(VelPostFn)>(nullptr));
    const auto initApi = startUp(exports::kInitApi, static_cast<std::int64_t (*)(void*)>(nullptr));
    const auto shutdown = startUp(exports::kShutdown, static_cast<VelShutdownFn (*)()>(nullptr));

    PortHub& hub = PortHub::instance();
    auto api = std::make_unique<VelLibApiImpl>(core, hub);

    // The core gets its way to post replies before api_ is set, so no call can go out through
    // api() ahead of it.
    storePost(&PortHub::post);
    initApi(const_cast<VelApiTable*>(&kApiTable));
    if (!shutdownRegistered_) {
      // Set before the connection is made, so a later start attempt cannot connect the shutdown
      // routine twice.
      shutdownRegistered_ = true;
      if (VelShutdownFn routine = shutdown()) {
        // When the application ends, replies of calls still running are
        // dropped by the core instead of posted.
        if (auto* app = QCoreApplication::instance())
          QObject::connect(app, &QCoreApplication::aboutToQuit, [routine] { routine(); });
      }
    }

    // The members are filled only after every throwing step above, so a failed start leaves api_
    // null and may be tried again.
    core_ = std::move(core);
    api_ = std::move(api);
  } catch (...) {
    return failedFuture(std::current_exception());
  }
  // Has to come after api_ is set, because it goes through api().
  return executeVelInitializers();
}

QFuture<void> VelLib::executeVelInitializers() {
  return api().zunftApiMessengerInitApp();
}

}  // namespace vel::app
