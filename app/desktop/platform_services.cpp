/*
 * Puts file dialogs, secret storage, folders, a settings file, notifications and link opening
 * within reach of QML as thin objects, mostly over Qt. registerPlatformServices is the way in: it
 * builds each object, makes the engine its owner and publishes it under a name in one QML module,
 * with a guard around each step. From then on QML calls the objects directly. The key-value file
 * and the save dialog both take their location from Folders.
 */
#include "app/desktop/platform_services.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <exception>

#include "app/desktop/notifications.hpp"
#include "app/services/secure_storage.hpp"

namespace vel::app {

QString FilePicker::pickFile(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(nullptr, title, {}, filter);
}

QStringList FilePicker::pickFiles(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileNames(nullptr, title, {}, filter);
}

// Only asks for a path and writes nothing; cancelling gives an empty text. The dialog starts in
// the downloads folder with the suggested name filled in.
QString FilePicker::saveFile(const QString& title, const QString& suggestedName) {
  return QFileDialog::getSaveFileName(nullptr, title,
                                      QDir(Folders::downloads()).filePath(suggestedName));
}

QString ImagePicker::pickImage(const QString& title) {
  return QFileDialog::getOpenFileName(nullptr, title, {},
                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
}

SecureKeys::SecureKeys(std::shared_ptr<SecureStorage> storage, QObject* parent)
    : QObject(parent), _storage(std::move(storage)) {}

// An absent key and a failed read both come back as an empty text, so a caller cannot tell them
// apart; only the failure leaves a warning in the log.
QString SecureKeys::read(const QString& key) {
  try {
    return _storage->read(key).value_or(QString());
  } catch (const std::exception& e) {
    qWarning("secure storage: %s", e.what());
    return {};
  }
}

bool SecureKeys::write(const QString& key, const QString& value) {
  try {
    _storage->write(key, value);
    return true;
  } catch (const std::exception& e) {
    qWarning("secure storage: %s", e.what());
    return false;
  }
}

QString Folders::appSupport() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
QString Folders::temporary() {
  return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}
QString Folders::documents() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
QString Folders::downloads() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Qt derives the app data folder from the application's and organization's names, so these must be
// set before a store is built, or the file lands in another folder.
KeyValueStore::KeyValueStore(QObject* parent)
    : QObject(parent),
      _settings(std::make_unique<QSettings>(
          QDir(Folders::appSupport()).filePath(QStringLiteral("store.ini")),
          QSettings::IniFormat)) {}

// The INI format keeps plain values as text: a number or bool read back after a restart may arrive
// as a string, so convert it rather than test its type.
QVariant KeyValueStore::value(const QString& key, const QVariant& fallback) const {
  return _settings->value(key, fallback);
}

// QSettings holds the change in memory and writes the file a little later from the event loop, or
// when it is destroyed.
void KeyValueStore::setValue(const QString& key, const QVariant& value) {
  _settings->setValue(key, value);
}

void KeyValueStore::remove(const QString& key) {
  _settings->remove(key);
}

bool UrlLauncher::allowed(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme();
  return parsed.isValid() && ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                                  ? !parsed.host().isEmpty()
                                  : scheme == QLatin1String("mailto"));
}

bool UrlLauncher::open(const QString& url) {
  if (!allowed(url))
    return false;
  // Parsed in the same strict mode as in the check, so the address opened is the one that was
  // approved.
  return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

namespace {

constexpr const char* kUri = "App.Platform";

template <class T>
void registerSingleton(QQmlEngine& engine, const char* name, T* service) {
  // The engine becomes the parent and deletes the service with itself; callers pass a fresh object
  // and keep no ownership.
  service->setParent(&engine);
  qmlRegisterSingletonInstance<T>(kUri, 1, 0, name, service);
}

// Runs the registration at once, which is why the callers' lambdas may capture by reference. An
// exception of any type stops here, so it cannot keep the later services from being registered.
void guarded(const char* plugin, const std::function<void()>& registration) {
  try {
    registration();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plug-in %s could not be registered: %s\n", plugin, e.what());
  } catch (...) {
    std::fprintf(stderr, "plug-in %s could not be registered\n", plugin);
  }
}

}  // namespace

// FilePicker is registered twice, as "FileSelector" and "FilePicker": two separate objects with
// the same methods.
void registerPlatformServices(QQmlEngine& engine, std::shared_ptr<SecureStorage> storage) {
  guarded("file selector", [&] { registerSingleton(engine, "FileSelector", new FilePicker); });
  guarded("desktop notifications", [&] {
    auto* notifier = new Notifier;
    registerSingleton(engine, "Notifications", notifier);
    // Asks the service what it can do; until it answers, shows do nothing.
    (void)notifier->init();
  });
  guarded("secure storage",
          [&] { registerSingleton(engine, "SecureKeys", new SecureKeys(storage)); });
  guarded("image picker", [&] { registerSingleton(engine, "ImagePicker", new ImagePicker); });
  guarded("local authentication", [&] { registerSingleton(engine, "Biometrics", new Biometrics); });
  guarded("folders", [&] { registerSingleton(engine, "Folders", new Folders); });
  guarded("key-value store",
          [&] { registerSingleton(engine, "KeyValueStore", new KeyValueStore); });
  guarded("URL launcher", [&] { registerSingleton(engine, "UrlLauncher", new UrlLauncher); });
  guarded("file picker", [&] { registerSingleton(engine, "FilePicker", new FilePicker); });
}

}  // namespace vel::app
