// Runs the QML tests of tests/app/qml against the App module in bin/data,
// on a real core and an in-process development server. The tests reach the
// server through `testBackend`: its address, and signed-in users whose
// state a test can put under a screen.
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <map>
#include <memory>

#include "app/bindings/api.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace vel::app::test {

class UiTestBackend : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString address READ address CONSTANT)

 public:
  explicit UiTestBackend(QString address) : _address(std::move(address)) {}

  [[nodiscard]] QString address() const { return _address; }

  // An invite code to a server, made by a signed-in user who may invite
  // there (empty when that fails).
  Q_INVOKABLE QString invite(const QString& handle, qint64 server) {
    auto found = _users.find(handle);
    if (found == _users.end())
      return {};
    try {
      return get(found->second->core.createInvite(server, false), 30'000);
    } catch (const std::exception& e) {
      qWarning("invite(%s) failed: %s", qPrintable(handle), e.what());
      return {};
    }
  }

  // A user registered under `handle` with a started state (made once per
  // handle; later calls answer the same state). Null when it fails.
  Q_INVOKABLE QObject* signIn(const QString& handle) {
    auto found = _users.find(handle);
    if (found != _users.end())
      return found->second->state.get();
    try {
      const QString folder = _dir.filePath(handle);
      QDir().mkpath(folder);
      auto session = get(MessengerApp::register_(_address, handle), 30'000);
      auto user = std::make_unique<User>(session, _address, folder);
      get(user->state->start(), 30'000);
      QObject* state = user->state.get();
      // The backend owns the state; QML must never collect it.
      QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
      _users.emplace(handle, std::move(user));
      return state;
    } catch (const std::exception& e) {
      qWarning("signIn(%s) failed: %s", qPrintable(handle), e.what());
      return nullptr;
    }
  }

  // Moves the hand-moved clock of a signed-in user on.
  Q_INVOKABLE void advance(const QString& handle, int ms) {
    auto found = _users.find(handle);
    if (found != _users.end())
      found->second->clock->advance(ms);
  }

  void reset() { _users.clear(); }

 private:
  QString _address;
  QTemporaryDir _dir;
  std::map<QString, std::unique_ptr<User>> _users;
};

class UiTestSetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void applicationAvailable() {
    get(VelLib::init(), 30'000);
    _server = std::make_unique<vel::devserver::TestServer>();
    _backend = std::make_unique<UiTestBackend>(QString::fromStdString(_server->ws_url()));
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("testBackend"), _backend.get());
  }
  void cleanupTestCase() {
    _backend->reset();
    _server.reset();
  }

 private:
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<UiTestBackend> _backend;
};

}  // namespace vel::app::test

QUICK_TEST_MAIN_WITH_SETUP(app_ui, vel::app::test::UiTestSetup)

#include "ui_test.moc"
