// The UI's interface to the core: the session handle MessengerAppImpl with
// one operation per method of the core object, the constructors of
// MessengerApp, the top-level functions, and the API object behind them.
// Every operation is generated from the bridge definition.
//
// Calling conventions: an asynchronous operation returns a QFuture at once,
// which completes on the UI thread with the result or fails with
// TrevinException (the core's error text), CallPanicException or another
// VelException; a synchronous operation returns its result or throws those
// exceptions. Every operation throws StateError when the bindings have not
// been initialised (VelLib::init). All of them are called on the UI thread.
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/bindings/library.hpp"
#include "app/bindings/types.hpp"

namespace vel::app {

class ArgWriter;
class PortHub;
class UiEventStream;

// One counted reference to a core object. Copies share that reference; it
// goes back to the core exactly once, when the last copy goes.
class MessengerAppImpl {
 public:
  // The handle id, as the core issued it.
  [[nodiscard]] std::uint64_t id() const;
  // The size the core reported for the object.
  [[nodiscard]] std::int32_t sizeHint() const;

  // A handle that owns the reference a core result carried.
  static MessengerAppImpl fromCore(std::uint64_t id, std::int32_t sizeHint);

  bool operator==(const MessengerAppImpl& other) const { return ref_ == other.ref_; }

#include "app/bindings/generated/app_members.gen.inc"

 private:
  struct Reference;
  explicit MessengerAppImpl(std::shared_ptr<const Reference> ref) : ref_(std::move(ref)) {}

  std::shared_ptr<const Reference> ref_;
};

// A session restored from a saved one, and whether its saved message cache
// was damaged (it then starts with the records read before the damage, or
// empty; an earlier session file may hold the rest).
struct RestoredSession {
  MessengerAppImpl app;
  bool cacheLost = false;
};

// The ways to obtain a session: each answers a new handle that the caller
// owns.
class MessengerApp {
 public:
#include "app/bindings/generated/app_statics.gen.inc"
};

#include "app/bindings/generated/functions.gen.inc"

// The API object: one method per core function the UI reaches, each turning
// its call into a task on the call machinery (app/bindings/call.hpp).
class VelLibApiImpl {
 public:
  VelLibApiImpl(std::shared_ptr<CoreExports> core, PortHub& hub)
      : core_(std::move(core)), hub_(hub) {}

#include "app/bindings/generated/api_methods.gen.inc"

  // The call machinery, used by the generated methods and by tests that need
  // to send a call the generated ones never would. `write` fills the
  // arguments; Result is the wire type name of the result.
  template <class Result, class Write>
  QFuture<UiT<Result>> callNormal(std::int32_t function, bool errorDecoder, Write&& write);
  template <class Result, class Write>
  UiT<Result> callSync(std::int32_t function, Write&& write);
  template <class Write>
  std::shared_ptr<UiEventStream> callStream(std::int32_t function, Write&& write);

  [[nodiscard]] CoreExports& core() {
    return *core_;
  }
  [[nodiscard]] PortHub& hub() {
    return hub_;
  }

 private:
  std::shared_ptr<CoreExports> core_;
  PortHub& hub_;
};

// The bindings' entry point: loads the core, checks that it was built from
// the same bridge definition, hands it the post function and runs its
// start-up call. One per process; every operation needs it initialised.
class VelLib {
 public:
  static VelLib& instance();

  // Finds the core library (see library.hpp) and initialises from it.
  static QFuture<void> init();
  // Initialises from a library at a known place (tests, tools).
  static QFuture<void> initFrom(const LibraryChoice& choice);

  // The API object; StateError when init has not stored it yet.
  static VelLibApiImpl& api();

  [[nodiscard]] bool isInitialized() const { return api_ != nullptr; }
  // How the core library was opened, for diagnostics.
  [[nodiscard]] QString libraryDescription() const;

  // Runs the core's start-up call; part of init.
  QFuture<void> executeVelInitializers();

 private:
  VelLib() = default;
  QFuture<void> initialise(const LibraryChoice& choice);

  std::unique_ptr<VelLibApiImpl> api_;
  std::shared_ptr<CoreExports> core_;
  bool shutdownRegistered_ = false;
};

// The texts of the bindings' state errors.
QString notInitialisedText();
QString initialisedTwiceText();
QString contentHashMismatchText(qint32 ours, qint32 theirs);

}  // namespace vel::app
