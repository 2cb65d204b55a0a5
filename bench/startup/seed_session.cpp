// Seeds a saved session for the start-up benchmark, as the program keeps it:
// registers a development test account on the server, starts its state once
// (which saves the session in the program's application-support folder with
// the storage key in the desktop's secure storage) and marks the first-run
// setup as done, so that the next start of the program restores straight
// into the home screen.
//   startup_seed <server address as saved> <its node's ws:// address> <handle>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/bindings/api.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"

using namespace vel::app;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The program's name decides its application-support folder.
  QCoreApplication::setApplicationName(QStringLiteral("Veyra"));
  if (argc != 4) {
    std::fprintf(stderr, "usage: startup_seed <server address> <node address> <handle>\n");
    return 2;
  }
  const QString server = QString::fromLocal8Bit(argv[1]);
  const QString node = QString::fromLocal8Bit(argv[2]);
  const QString handle = QString::fromLocal8Bit(argv[3]);

  auto store = std::make_shared<SessionStore>();
  Settings settings(store);
  settings.load();
  std::unique_ptr<AppState> state;
  int code = 1;

  auto fail = [&](const std::exception& e) {
    std::fprintf(stderr, "startup_seed: %s\n", e.what());
    QCoreApplication::exit(1);
  };
  std::optional<MessengerAppImpl> core;
  VelLib::init()
      .then(&app, [&] { return MessengerApp::register_(node, handle); })
      .unwrap()
      .then(&app,
            [&](const MessengerAppImpl& made) {
              core = made;
              return store->storageKey();
            })
      .unwrap()
      .then(&app,
            [&](const QByteArray& key) {
              AppStateServices services;
              services.settings = &settings;
              state = std::make_unique<AppState>(*core, server, *store, key, services);
              return state->start();
            })
      .unwrap()
      .then(&app,
            [&] {
              settings.set(pref::setupDone, true);
              return store->saving();
            })
      .unwrap()
      .then(&app,
            [&] {
              code = 0;
              QCoreApplication::exit(0);
            })
      .onFailed(&app, fail);
  QTimer::singleShot(60'000, &app, [] {
    std::fprintf(stderr, "startup_seed: no session within 60 s\n");
    QCoreApplication::exit(1);
  });
  const int exited = QGuiApplication::exec();
  if (state)
    state->dispose();
  return exited != 0 ? exited : code;
}
