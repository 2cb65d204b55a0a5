// The storage key in the desktop's Secret Service. Runs only on a private
// session bus (tests/app/private_secret_bus.sh): with gnome-keyring's secret
// service on it, the key is made once and read back; with nothing on it, or
// with no session bus at all, the failure reaches the caller in plain words
// that say what is missing, and no file is written in its place.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <initializer_list>
#include <memory>

#include "app/services/secure_storage.hpp"
#include "app/services/session_store.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::failureOf;
using vel::app::test::get;

class SecretStorageTest : public QObject {
  Q_OBJECT

 private:
  QString _mode;
  QTemporaryDir _dir;

  QString folder() const { return _dir.path() + QStringLiteral("/app"); }
  std::unique_ptr<SessionStore> store() {
    return std::make_unique<SessionStore>(folder(), std::make_shared<SecretServiceStorage>());
  }

 private Q_SLOTS:
  void initTestCase() {
    _mode = qEnvironmentVariable("VEL_TEST_SECRET_BUS");
    if (_mode.isEmpty())
      QFAIL("run through private_secret_bus.sh (ctest), never on the user's own session bus");
    QVERIFY(_dir.isValid());
  }

  void entries() {
    if (_mode != QStringLiteral("keyring"))
      QSKIP("needs the secret service");
    SecretServiceStorage storage;
    QVERIFY(!storage.read(QStringLiteral("ovc_pin_salt")));
    storage.write(QStringLiteral("ovc_pin_salt"), QStringLiteral("first"));
    storage.write(QStringLiteral("ovc_pin_salt"), QStringLiteral("second"));
    storage.write(QStringLiteral("ovc_pin_hash"), QStringLiteral("h"));
    QCOMPARE(storage.read(QStringLiteral("ovc_pin_salt")), std::optional<QString>("second"));
    QCOMPARE(storage.keys(), QStringList({"ovc_pin_hash", "ovc_pin_salt"}));
    // Deleting takes one entry; deleting what is not there is no failure.
    storage.remove(QStringLiteral("ovc_pin_hash"));
    storage.remove(QStringLiteral("ovc_pin_hash"));
    QVERIFY(!storage.read(QStringLiteral("ovc_pin_hash")));
    QCOMPARE(storage.keys(), QStringList({"ovc_pin_salt"}));
  }

  void storageKeyIsKeptInTheService() {
    if (_mode != QStringLiteral("keyring"))
      QSKIP("needs the secret service");
    QByteArray key;
    {
      auto s = store();
      key = get(s->storageKey(), 60'000);
      QCOMPARE(key.size(), 32);
      QCOMPARE(s->keyWasNew(), std::optional<bool>(true));
    }
    // A new run of the program finds the same key.
    auto s = store();
    QCOMPARE(get(s->storageKey(), 60'000), key);
    QCOMPARE(s->keyWasNew(), std::optional<bool>(false));
    const QString stored =
        SecretServiceStorage().read(QStringLiteral("messenger_storage_key")).value_or(QString());
    QCOMPARE(stored.size(), 44);
    QCOMPARE(QByteArray::fromBase64(stored.toLatin1()), key);

    // The error report names the entries, never their values.
    get(s->logError(QStringLiteral("failure"), QString()), 60'000);
    QFile report(folder() + QStringLiteral("/last_error.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    QVERIFY2(text.contains(QStringLiteral("stored names: messenger_storage_key,")),
             qPrintable(text));
    QVERIFY(!text.contains(stored));
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList({"last_error.txt"}));
  }

  void unreachableServiceIsReported() {
    if (_mode == QStringLiteral("keyring"))
      QSKIP("needs a bus without a secret service, or no bus");
    // What is missing, in the words the sign-in page shows.
    const QString expected =
        QString::fromLatin1(_mode == QStringLiteral("nobus") ? kNoSessionBus : kNoSecretService);
    auto s = store();
    const QString error = failureOf<SecureStorageError>(s->storageKey(), 60'000);
    QCOMPARE(error, expected);
    QVERIFY(!QFileInfo::exists(folder()));
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [] { (void)SecretServiceStorage().read(QStringLiteral("x")); },
             [] { SecretServiceStorage().write(QStringLiteral("x"), QStringLiteral("y")); },
             [] { SecretServiceStorage().remove(QStringLiteral("x")); },
             [] {
               (void)SecretServiceStorage().keys();
             }}) {
      try {
        call();
        QFAIL("the storage answered without a secret service");
      } catch (const SecureStorageError& e) {
        QCOMPARE(e.message(), expected);
      }
    }

    // The report says why the names could not be listed.
    get(s->logError(QStringLiteral("failure"), QString()), 60'000);
    QFile report(folder() + QStringLiteral("/last_error.txt"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(report.readAll())
                .contains(QStringLiteral("key new: null, stored names: error ") + expected));
  }
};

QTEST_GUILESS_MAIN(SecretStorageTest)
#include "secret_storage_test.moc"
