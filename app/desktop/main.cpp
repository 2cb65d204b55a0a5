// The app's start-up, run by the program through `vel_app_main`:
//   1. refuse the QML engine any network access, draw emoji in colour and
//      register the platform services with the engine;
//   2. bind the core library (VelLib::init) and meanwhile begin restoring
//      the saved session: its file, its key and its server's node are read
//      while the core binds, and its connection is made once the core is
//      there, while the next steps build the window;
//   3. load the preferences (Settings on the session store's prefs.json);
//   4. create the root window (given the root screen's services: the
//      restore begun, the session store, the preferences, the desktop
//      integration, the links, the notifier, the calls' media engine the
//      program offers, made on first use, and the `--server` address) and
//      set up the desktop integration;
//   5. hand the command line's app links on.
// A failure in steps 2 to 4 ends start-up: it is written to the error
// report, shown in a small message and the program ends with 1.
#include "app/desktop/main.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/calls/lazy_media.hpp"
#include "app/calls/ring_player.hpp"
#include "app/desktop/app_links.hpp"
#include "app/desktop/desktop.hpp"
#include "app/desktop/engine_host.hpp"
#include "app/desktop/notifications.hpp"
#include "app/desktop/platform_services.hpp"
#include "app/services/connect.hpp"
#include "app/services/secure_storage.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/ui/root/root_controller.hpp"

namespace vel::app {

namespace {

// The server the program talks to when started with `--server <url>`;
// empty means the built-in default.
QString serverArgument(const QStringList& arguments) {
  const qsizetype at = arguments.indexOf(QStringLiteral("--server"));
  if (at >= 0 && at + 1 < arguments.size())
    return arguments.at(at + 1);
  return {};
}

// For the start-up benchmark: prints "first-frame home" once the first
// frame with the home screen on it has been drawn.
void reportHomeFrame(QQuickWindow* window) {
  auto* root = window->findChild<RootController*>();
  if (root == nullptr)
    return;
  auto* watcher = new QObject(window);
  auto watch = [window, root, watcher] {
    if (root->page() != QStringLiteral("signedIn") || root->view() != QStringLiteral("home"))
      return;
    watcher->deleteLater();
    QObject::disconnect(root, nullptr, watcher, nullptr);
    auto frame = std::make_shared<QMetaObject::Connection>();
    *frame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [frame] {
      QObject::disconnect(*frame);
      std::printf("first-frame home\n");
      std::fflush(stdout);
    });
  };
  QObject::connect(root, &RootController::routeChanged, watcher, watch);
  QObject::connect(root, &RootController::viewChanged, watcher, watch);
}

class Startup : public QObject {
 public:
  explicit Startup(AppHost& host) : QObject(host.engine), _host(host) {}

  void run() {
    auto storage = std::make_shared<SecretServiceStorage>();
    _store = std::make_shared<SessionStore>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), storage);
    refuseNetwork(*_host.engine);
    useTextFamilies();
    registerPlatformServices(*_host.engine, storage);

    QFuture<void> core = VelLib::init();
    // The saved session is read, its key fetched, its server's node looked
    // up and its connection made while the core binds and the window is
    // built: the root goes on from there.
    _restore = beginRestore(_store, core);
    core.then(this, [this] { _afterCore(); }).onFailed(this, [this](const std::exception& e) {
      _fail(QString::fromUtf8(e.what()));
    });
  }

 private:
  void _afterCore() {
    _settings = std::make_unique<Settings>(_store);
    _settings->load();
    _desktop = std::make_unique<Desktop>(*_settings, [this] { return _pendingSave(); });
    _desktop->quitOnTerminationSignals();
    _links = new AppLinks(this);

    // The screens speak English (United States) only, whatever the system's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    _notifier = new Notifier(QDBusConnection::sessionBus(), this);
    _services = new RootServices(_store, _settings.get(), this);
    _services->desktop = _desktop.get();
    _services->links = _links;
    _services->begunRestore = _restore;
    _services->notifier = _notifier;
    _services->ringPlayer = std::make_shared<PulseRingPlayer>();
    if (_host.createMedia)
      _services->media = std::make_shared<LazyMediaStack>(_host.createMedia);
    if (const QString server = serverArgument(_host.arguments); !server.trimmed().isEmpty())
      _services->loginAddress = server.trimmed();

    QQmlApplicationEngine& engine = *_host.engine;
    qmlRegisterSingletonInstance<Desktop>("App.Platform", 1, 0, "Desktop", _desktop.get());
    engine.setInitialProperties({{QStringLiteral("services"), QVariant::fromValue(_services)}});
    engine.loadData("import App\nMain {}\n", QUrl(QStringLiteral("qrc:/orvek_connect/main.qml")));
    QQuickWindow* window = engine.rootObjects().isEmpty()
                               ? nullptr
                               : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
      // The engine wrote its own lines about the failure.
      std::fprintf(stderr, "orvek_connect: the main window could not be created\n");
      _host.exit(1);
      return;
    }
    _window = window;
    _host.windowCreated(window);
    if (qEnvironmentVariableIsSet("VEYRA_REPORT_FIRST_FRAME"))
      reportHomeFrame(window);
    _desktop->init(window, _host.arguments);
    _host.activated = [this](const QStringList& links) {
      _desktop->show();
      _links->offer(links);
    };
    _links->offer(appLinkArguments(_host.arguments));
  }

  // The saves quitting waits for: the root's, with a save still waiting for
  // its delay started at once; before the root exists, the store's queue.
  QFuture<void> _pendingSave() {
    if (RootController* root = _window ? _window->findChild<RootController*>() : nullptr)
      return root->pendingSave();
    return _store->saving();
  }

  void _fail(const QString& error) {
    std::fprintf(stderr, "orvek_connect: start-up failed: %s\n", qPrintable(error));
    QFuture<void> logged = _store->logError(QStringLiteral("start-up failed: ") + error, {});
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Veyra"),
                                QStringLiteral("Veyra couldn't start."), QMessageBox::Close);
    box->setInformativeText(error);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, logged]() mutable {
      // The error report is written before the program ends.
      logged.waitForFinished();
      _host.exit(1);
    });
    box->show();
  }

  AppHost& _host;
  std::shared_ptr<SessionStore> _store;
  QFuture<std::shared_ptr<RestoreRun>> _restore;
  std::unique_ptr<Settings> _settings;
  std::unique_ptr<Desktop> _desktop;
  AppLinks* _links = nullptr;
  Notifier* _notifier = nullptr;
  RootServices* _services = nullptr;
  QPointer<QQuickWindow> _window;
};

}  // namespace

}  // namespace vel::app

void vel_app_main(vel::app::AppHost* host) {
  auto* startup = new vel::app::Startup(*host);
  startup->run();
}
