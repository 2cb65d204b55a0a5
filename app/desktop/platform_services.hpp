// The platform services the screens use, as QML singletons of the module
// "App.Platform": file and image pickers, secure storage, the biometric
// check, the well-known folders, a small key-value store and the URL
// launcher. Desktop notifications plug in through a hook of their own.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QQmlEngine;

namespace vel::app {

class SecureStorage;

class FilePicker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The chosen file's path, empty when the user cancelled.
  Q_INVOKABLE QString pickFile(const QString& title, const QString& filter = {});
  Q_INVOKABLE QStringList pickFiles(const QString& title, const QString& filter = {});
  Q_INVOKABLE QString saveFile(const QString& title, const QString& suggestedName);
};

class ImagePicker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString pickImage(const QString& title);
};

// Secure storage of small secrets through the desktop's Secret Service.
class SecureKeys : public QObject {
  Q_OBJECT
 public:
  explicit SecureKeys(std::shared_ptr<SecureStorage> storage, QObject* parent = nullptr);
  // The value, or an empty text when absent or the storage cannot be reached.
  Q_INVOKABLE QString read(const QString& key);
  // False when the storage cannot be reached.
  Q_INVOKABLE bool write(const QString& key, const QString& value);

 private:
  std::shared_ptr<SecureStorage> _storage;
};

// The platform's biometric check. This platform has none: it is reported
// unavailable and never verifies.
class Biometrics : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available CONSTANT)
 public:
  using QObject::QObject;
  static constexpr const char* kReason = "Unlock Veyra";
  [[nodiscard]] bool available() const { return false; }
  Q_INVOKABLE bool authenticate(const QString& reason = QLatin1String(kReason)) {
    Q_UNUSED(reason);
    return false;
  }
};

class Folders : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString appSupport READ appSupport CONSTANT)
  Q_PROPERTY(QString temporary READ temporary CONSTANT)
  Q_PROPERTY(QString documents READ documents CONSTANT)
  Q_PROPERTY(QString downloads READ downloads CONSTANT)
 public:
  using QObject::QObject;
  [[nodiscard]] static QString appSupport();
  [[nodiscard]] static QString temporary();
  [[nodiscard]] static QString documents();
  [[nodiscard]] static QString downloads();
};

// A small key-value store for background work, apart from the preferences.
class KeyValueStore : public QObject {
  Q_OBJECT
 public:
  explicit KeyValueStore(QObject* parent = nullptr);
  Q_INVOKABLE QVariant value(const QString& key, const QVariant& fallback = {}) const;
  Q_INVOKABLE void setValue(const QString& key, const QVariant& value);
  Q_INVOKABLE void remove(const QString& key);

 private:
  std::unique_ptr<QSettings> _settings;
};

// Opens web and mail addresses in the user's programs. Other schemes (file:,
// programs' own schemes) are refused: a link in a message must not start
// anything but a browser or a mail program.
class UrlLauncher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  [[nodiscard]] static bool allowed(const QString& url);
  Q_INVOKABLE bool open(const QString& url);
};

// Registers every service with the engine, in order, each in a guard of its
// own: a failing one is reported on the console and the next one is
// registered.
void registerPlatformServices(QQmlEngine& engine, std::shared_ptr<SecureStorage> storage);

}  // namespace vel::app
