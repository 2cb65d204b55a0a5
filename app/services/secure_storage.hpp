// The platform's secure key storage: named text values kept by the desktop's
// secret service, never in a file of ours. The session store keeps the
// storage key there; the app lock keeps its PIN salt and hash.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/bindings/exceptions.hpp"

namespace vel::app {

// The secure storage cannot be reached or refused an operation. The message
// names the operation and the storage's own reason, never a stored value.
class SecureStorageError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] SecureStorageError* clone() const override { return new SecureStorageError(*this); }
};

// What the user reads when the desktop offers no Secret Service: what is
// missing and how to get it.
inline constexpr const char* kNoSecretService =
    "No Secret Service is running on the session bus, so Veyra can't keep your sign-in safe. "
    "Start a keyring that provides one, such as GNOME Keyring or KeePassXC (with its Secret "
    "Service integration turned on), then try again.";
inline constexpr const char* kNoSessionBus =
    "No D-Bus session bus is running, so Veyra can't reach a Secret Service to keep your "
    "sign-in safe. Start Veyra in a desktop session with a keyring such as GNOME Keyring or "
    "KeePassXC running, then try again.";

// Named values in secure storage. The calls block (the service may ask the
// user to unlock it), so callers run them off the UI thread; failures throw
// SecureStorageError.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;

  // The value stored under `key`, or none when nothing is stored.
  [[nodiscard]] virtual std::optional<QString> read(const QString& key) = 0;
  // Stores `value` under `key`, replacing what was there.
  virtual void write(const QString& key, const QString& value) = 0;
  // Deletes the entry under `key`; nothing when there is none.
  virtual void remove(const QString& key) = 0;
  // The names of all entries of this program (never their values).
  [[nodiscard]] virtual QStringList keys() = 0;
};

// Secure storage through the desktop's Secret Service (libsecret), in the
// user's default collection. Each entry is an item of the program's own
// schema with the entry's name as its "key" attribute. When there is no
// session bus or no Secret Service on it, the error's message is
// `kNoSessionBus` or `kNoSecretService` (the technical reason goes to the
// log); other failures name the operation and libsecret's reason.
class SecretServiceStorage final : public SecureStorage {
 public:
  [[nodiscard]] std::optional<QString> read(const QString& key) override;
  void write(const QString& key, const QString& value) override;
  void remove(const QString& key) override;
  [[nodiscard]] QStringList keys() override;
};

}  // namespace vel::app
