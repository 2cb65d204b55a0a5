// Runs the QML tests of tests/app/qml against the App module in bin/data,
// on a real core and an in-process development server. The tests reach the
// server through `testBackend`: its address, signed-in users whose state a
// test can put under a screen, and the services of a root screen on a
// folder of its own with an in-memory secure storage. `testAccess` walks
// a screen's accessibility tree.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtQuickTest>
#include <functional>
#include <map>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/content/content.hpp"
#include "app/desktop/engine_host.hpp"
#include "app/services/connect.hpp"
#include "app/services/push.hpp"
#include "app/ui/root/root_controller.hpp"
#include "devserver/server.hpp"
#include "tests/app/accessibility_probe.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace vel::app::test {

// What a root screen runs on in a test: a folder, an in-memory secure
// storage, the store and preferences on them, and the links.
struct RootHome {
  explicit RootHome(const QString& folder, const QString& loginAddress)
      : storage(std::make_shared<MemoryStorage>()),
        store(std::make_shared<SessionStore>(folder, storage)),
        settings(store) {
    settings.load();
    services = std::make_unique<RootServices>(store, &settings);
    services->links = &links;
    services->loginAddress = loginAddress;
    services->pushStore = std::make_shared<FilePushStore>(folder);
    QQmlEngine::setObjectOwnership(services.get(), QQmlEngine::CppOwnership);
  }

  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<SessionStore> store;
  Settings settings;
  AppLinks links;
  std::unique_ptr<RootServices> services;
};

class UiTestBackend : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(QString httpAddress READ httpAddress CONSTANT)

 public:
  UiTestBackend(QString address, QString httpAddress)
      : _address(std::move(address)), _httpAddress(std::move(httpAddress)) {}

  [[nodiscard]] QString address() const { return _address; }
  [[nodiscard]] QString httpAddress() const { return _httpAddress; }

  // The services of a root screen on the folder `name` (made once per name:
  // a later root on the same name finds what an earlier one saved). The
  // login screen starts with the server's http address.
  Q_INVOKABLE QObject* rootServices(const QString& name) {
    auto found = _roots.find(name);
    if (found == _roots.end()) {
      const QString folder = _dir.filePath(QStringLiteral("root-") + name);
      QDir().mkpath(folder);
      found = _roots.emplace(name, std::make_unique<RootHome>(folder, _httpAddress)).first;
    }
    return found->second->services.get();
  }
  // A picture of `width` x `height` written as a PNG file of the test's
  // own folder; answers its file: address (what the file dialog gives).
  Q_INVOKABLE QUrl writePicture(const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0xD3, 0xEE));
    const QString path = _dir.filePath(name);
    return image.save(path, "PNG") ? QUrl::fromLocalFile(path) : QUrl();
  }
  // A file of `size` bytes that do not compress, for uploads of many parts.
  Q_INVOKABLE QUrl writeNoise(const QString& name, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 0x9E3779B9U;
    for (char& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<char>(x >> 24);
    }
    const QString path = _dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      return {};
    return QUrl::fromLocalFile(path);
  }
  // Points the sound clients of this process at a sound server that is not
  // there.
  Q_INVOKABLE void withoutSoundServer() {
    qputenv("PULSE_SERVER",
            (QStringLiteral("unix:") + _dir.filePath(QStringLiteral("no-sound-server"))).toUtf8());
  }
  // The names of the files in a root's folder, sorted.
  Q_INVOKABLE QStringList rootFiles(const QString& name) {
    QDir folder(_dir.filePath(QStringLiteral("root-") + name));
    return folder.entryList(QDir::Files, QDir::Name);
  }
  // Replaces a file of a root's folder (to set up a restore).
  Q_INVOKABLE bool writeRootFile(const QString& name, const QString& file, const QString& text) {
    QFile out(QDir(_dir.filePath(QStringLiteral("root-") + name)).filePath(file));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(text.toUtf8()) == text.toUtf8().size();
  }
  // Stores a preference of a root (the value as JSON text), as a settings
  // page would.
  Q_INVOKABLE bool setRootSetting(const QString& name, const QString& key, const QString& json) {
    auto found = _roots.find(name);
    if (found == _roots.end())
      return false;
    const auto value = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (value.is_discarded())
      return false;
    found->second->settings.set(key.toStdString(), value);
    return true;
  }
  // Replaces an entry of a root's secure storage.
  Q_INVOKABLE bool setRootSecret(const QString& name, const QString& key, const QString& value) {
    auto found = _roots.find(name);
    if (found == _roots.end())
      return false;
    found->second->storage->write(key, value);
    return true;
  }
  // Whether the root's secure storage holds an entry.
  Q_INVOKABLE bool rootHasSecret(const QString& name, const QString& key) {
    auto found = _roots.find(name);
    return found != _roots.end() && found->second->storage->read(key).has_value();
  }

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
  // handle; later calls answer the same state). Null when it fails. With
  // `web` the state keeps the server's http address, as after the login
  // screen (its join links are then made).
  Q_INVOKABLE QObject* signIn(const QString& handle, bool web = false) {
    auto found = _users.find(handle);
    if (found != _users.end())
      return found->second->state.get();
    try {
      const QString folder = _dir.filePath(handle);
      QDir().mkpath(folder);
      auto session = get(MessengerApp::register_(_address, handle), 30'000);
      auto user = std::make_unique<User>(session, web ? _httpAddress : _address, folder);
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

  // One device of the account `handle` signed in through the identity
  // provider (the first such sign-in makes the account), under the name
  // `device` (made once per name; later calls answer the same state). A
  // second device of an account lacks its keys until it restores them.
  Q_INVOKABLE QObject* signInDevice(const QString& handle, const QString& device) {
    auto found = _users.find(device);
    if (found != _users.end())
      return found->second->state.get();
    try {
      QNetworkAccessManager browser;
      SignInOptions options = defaultSignInOptions();
      options.openBrowser = [&browser, handle](const QUrl& url) {
        QUrl page(url);
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("login_hint"), handle);
        page.setQuery(query);
        // Follows the provider's redirect to the sign-in listener.
        QNetworkReply* reply = browser.get(QNetworkRequest(page));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        return true;
      };
      auto session = get(signInWithOrvek(_address, options), 30'000);
      const QString folder = _dir.filePath(device);
      QDir().mkpath(folder);
      auto user = std::make_unique<User>(session, _address, folder);
      get(user->state->start(), 30'000);
      QObject* state = user->state.get();
      QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
      _users.emplace(device, std::move(user));
      return state;
    } catch (const std::exception& e) {
      qWarning("signInDevice(%s) failed: %s", qPrintable(device), e.what());
      return nullptr;
    }
  }
  // Sends a direct message from a signed-in user (by handle or device
  // name) to `peer`; false when that fails.
  Q_INVOKABLE bool sendDm(const QString& from, qint64 peer, const QString& text) {
    auto found = _users.find(from);
    if (found == _users.end())
      return false;
    try {
      get(found->second->core.sendDm(peer, text), 30'000);
      return true;
    } catch (const std::exception& e) {
      qWarning("sendDm(%s) failed: %s", qPrintable(from), e.what());
      return false;
    }
  }
  // The texts of the direct conversation with `peer` that a signed-in
  // user's device holds, oldest first.
  Q_INVOKABLE QStringList dmTexts(const QString& who, qint64 peer) {
    auto found = _users.find(who);
    if (found == _users.end())
      return {};
    QStringList texts;
    try {
      for (const UiDm& dm : found->second->core.dmHistory(peer))
        texts << dm.text;
    } catch (const std::exception& e) {
      qWarning("dmTexts(%s) failed: %s", qPrintable(who), e.what());
    }
    return texts;
  }

  // Gives `marker` as every name a screen can show to the signed-in user
  // `handle` and to a second user `handle`_peer: both display names and
  // status lines, a space and its channel (name and topic), with the peer
  // as a member and a message of `handle` there carrying a sticker of that
  // name. Answers {space, channel, peer}; empty when a step fails.
  Q_INVOKABLE QVariantMap seedNames(const QString& handle, const QString& marker) {
    const QString peerHandle = handle + QStringLiteral("_peer");
    if (signIn(handle) == nullptr || signIn(peerHandle) == nullptr)
      return {};
    User& me = *_users.at(handle);
    User& peer = *_users.at(peerHandle);
    try {
      UiProfile profile;
      profile.username = marker;
      profile.status = marker;
      get(me.state->saveProfile(profile), 30'000);
      get(peer.state->saveProfile(profile), 30'000);
      get(me.state->createServer(marker), 30'000);
      const qint64 space = *me.state->serverId();
      const qint64 channel = *me.state->channelId();
      get(me.core.updateChannel(channel, marker, marker), 30'000);
      get(peer.core.joinInvite(get(me.core.createInvite(space, false), 30'000)), 30'000);
      content::TextOptions sticker;
      sticker.sticker = content::Sticker{QStringLiteral("media:1"), marker};
      get(me.core.sendChannel(channel, content::textMessage(marker, sticker)), 30'000);
      get(me.state->refreshServers(), 30'000);
      return {{QStringLiteral("space"), space},
              {QStringLiteral("channel"), channel},
              {QStringLiteral("peer"), peer.core.userId()}};
    } catch (const std::exception& e) {
      qWarning("seedNames(%s) failed: %s", qPrintable(handle), e.what());
      return {};
    }
  }

  // Adds a server emoji (or sticker) `name` as the signed-in user `handle`,
  // with a small painted picture, and reloads that user's list; false when
  // a step fails.
  Q_INVOKABLE bool addEmoji(const QString& handle, qint64 server, const QString& name,
                            bool sticker) {
    auto found = _users.find(handle);
    if (found == _users.end())
      return false;
    try {
      QImage picture(96, 96, QImage::Format_ARGB32);
      picture.fill(QColor(0xF4, 0x72, 0xB6));
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      User& user = *found->second;
      const QString media = get(user.core.uploadMedia(png), 30'000);
      get(user.core.addEmoji(server, name, media, sticker), 30'000);
      get(user.state->loadEmojis(server), 30'000);
      return true;
    } catch (const std::exception& e) {
      qWarning("addEmoji(%s) failed: %s", qPrintable(handle), e.what());
      return false;
    }
  }

  // Loads a server's emoji into the signed-in user's state.
  Q_INVOKABLE bool loadEmojis(const QString& handle, qint64 server) {
    auto found = _users.find(handle);
    if (found == _users.end())
      return false;
    get(found->second->state->loadEmojis(server), 30'000);
    return found->second->state->emojis().contains(server);
  }

  // A local port that counts the connections made to it (for a picture a
  // screen must never fetch).
  Q_INVOKABLE int trapPort() {
    if (!_trap.isListening() && !_trap.listen(QHostAddress::LocalHost))
      return 0;
    return _trap.serverPort();
  }
  Q_INVOKABLE int trapConnections() {
    _trap.waitForNewConnection(0);
    while (QTcpSocket* socket = _trap.nextPendingConnection()) {
      ++_trapped;
      socket->deleteLater();
    }
    return _trapped;
  }

  // The text items in the window of `item` (its popups included) whose text
  // holds `needle`: how many, and those that would read it as markup (any
  // format but plain text), each as its type, object name and text.
  Q_INVOKABLE QVariantMap textsHolding(QQuickItem* item, const QString& needle) {
    int seen = 0;
    QStringList markup;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      const bool text = at->inherits("QQuickText") || at->inherits("QQuickTextEdit");
      if (text && at->property("text").toString().contains(needle)) {
        ++seen;
        if (at->property("textFormat").toInt() != Qt::PlainText)
          markup << QStringLiteral("%1 \"%2\": %3")
                        .arg(QString::fromUtf8(at->metaObject()->className()), at->objectName(),
                             at->property("text").toString());
      }
      for (QQuickItem* child : at->childItems())
        walk(child);
    };
    if (item != nullptr)
      walk(item->window() != nullptr ? item->window()->contentItem() : item);
    return {{QStringLiteral("seen"), seen}, {QStringLiteral("markup"), markup}};
  }

  // Moves the hand-moved clock of a signed-in user on.
  Q_INVOKABLE void advance(const QString& handle, int ms) {
    auto found = _users.find(handle);
    if (found != _users.end())
      found->second->clock->advance(ms);
  }

  // Posts `json` to a webhook's link as an outside script would; answers
  // the HTTP status (0 when nothing answered within 20 s).
  Q_INVOKABLE int postWebhook(const QString& link, const QString& json) {
    QNetworkAccessManager client;
    QNetworkRequest request{QUrl(link)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = client.post(request, json.toUtf8());
    const bool answered = waitUntil([reply] { return reply->isFinished(); }, 20'000);
    const int status =
        answered ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    reply->deleteLater();
    return status;
  }

  // Ends the users and roots. Every request a test left running is answered
  // first, and the saves queued so far are waited for: one connection
  // answers in order, so a last round trip drains it. Their continuations
  // run on the application object, which must still be there when they do.
  void reset() {
    for (auto& [handle, user] : _users) {
      try {
        (void)get(user->core.servers(), 30'000);
        if (!user->state->signedOut())
          get(user->state->persist(), 30'000);
      } catch (const std::exception& e) {
        qWarning("draining %s failed: %s", qPrintable(handle), e.what());
      }
    }
    QCoreApplication::processEvents();
    _users.clear();
    _roots.clear();
  }

 private:
  QString _address;
  QString _httpAddress;
  QTemporaryDir _dir;
  QTcpServer _trap;
  int _trapped = 0;
  std::map<QString, std::unique_ptr<User>> _users;
  std::map<QString, std::unique_ptr<RootHome>> _roots;
};

class UiTestSetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void applicationAvailable() {
    get(VelLib::init(), 30'000);
    vel::devserver::ServerOptions options;
    // The site administrator of the admin panel's test.
    options.site_admins = {"qa_siteadmin"};
    _server = std::make_unique<vel::devserver::TestServer>(options);
    _backend = std::make_unique<UiTestBackend>(QString::fromStdString(_server->ws_url()),
                                               QString::fromStdString(_server->http_url()));
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    // The app's own engine set-up: no network, emoji in colour.
    refuseNetwork(*engine);
    useTextFamilies();
    engine->rootContext()->setContextProperty(QStringLiteral("testBackend"), _backend.get());
    engine->rootContext()->setContextProperty(QStringLiteral("testAccess"), &_access);
  }
  void cleanupTestCase() {
    _backend->reset();
    _server.reset();
  }

 private:
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<UiTestBackend> _backend;
  AccessibilityProbe _access;
};

}  // namespace vel::app::test

QUICK_TEST_MAIN_WITH_SETUP(app_ui, vel::app::test::UiTestSetup)

#include "ui_test.moc"
