#include "app/services/secure_storage.hpp"

#include <QByteArray>
#include <QDebug>
#include <atomic>
#include <memory>

#include <libsecret/secret.h>

namespace vel::app {

namespace {

// One schema for every entry of the program: the entry's name is the only
// attribute, so a lookup by name finds exactly one item.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.orvek.Veyra.SecureStorage",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Whether a failure says that nothing owns the Secret Service's name on the
// bus (nothing runs it and nothing could be started for it).
bool serviceMissing(const GError* error) {
  if (error == nullptr || error->domain != G_DBUS_ERROR)
    return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return true;
    default:
      return false;
  }
}

// Whether the session bus can be reached at all. GLib keeps the connection
// once made, so this costs nothing on a working desktop.
bool sessionBusReachable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ErrorPtr owned(error);
  if (bus == nullptr)
    return false;
  g_object_unref(bus);
  return true;
}

[[noreturn]] void fail(const char* what, GError* error) {
  ErrorPtr owned(error);
  QString reason = owned ? QString::fromUtf8(owned->message) : QStringLiteral("unknown failure");
  const QString technical =
      QStringLiteral("secure storage: %1: %2").arg(QLatin1String(what), reason);
  // Libsecret's own texts ("Failed to execute child process dbus-launch",
  // "The name org.freedesktop.secrets was not provided by any .service
  // files") do not tell a user what to do.
  const char* plain = !sessionBusReachable()        ? kNoSessionBus
                      : serviceMissing(owned.get()) ? kNoSecretService
                                                    : nullptr;
  if (plain == nullptr)
    throw SecureStorageError(technical);
  // The technical reason, for support, once per run.
  static std::atomic_bool logged = false;
  if (!logged.exchange(true))
    qWarning("%s", qPrintable(technical));
  throw SecureStorageError(QString::fromLatin1(plain));
}

}  // namespace

std::optional<QString> SecretServiceStorage::read(const QString& key) {
  const QByteArray name = key.toUtf8();
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", name.constData(),
                                             static_cast<char*>(nullptr));
  if (error != nullptr)
    fail("reading an entry failed", error);
  if (value == nullptr)
    return std::nullopt;
  QString text = QString::fromUtf8(value);
  // Wipes the service's copy of the secret before freeing it.
  secret_password_free(value);
  return text;
}

void SecretServiceStorage::write(const QString& key, const QString& value) {
  const QByteArray name = key.toUtf8();
  QByteArray secret = value.toUtf8();
  const QByteArray label = QByteArrayLiteral("Veyra: ") + name;
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr, &error,
      "key", name.constData(), static_cast<char*>(nullptr));
  secret.fill('\0');
  if (error != nullptr || ok == FALSE)
    fail("storing an entry failed", error);
}

void SecretServiceStorage::remove(const QString& key) {
  const QByteArray name = key.toUtf8();
  GError* error = nullptr;
  // False without an error: there was nothing to delete.
  (void)secret_password_clear_sync(schema(), nullptr, &error, "key", name.constData(),
                                   static_cast<char*>(nullptr));
  if (error != nullptr)
    fail("deleting an entry failed", error);
}

QStringList SecretServiceStorage::keys() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr || service == nullptr)
    fail("listing the entries failed", error);
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // Items only, not their secrets: listing never unlocks or reads a value.
  GList* items =
      secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  if (error != nullptr)
    fail("listing the entries failed", error);
  QStringList names;
  for (GList* it = items; it != nullptr; it = it->next) {
    GHashTable* found = secret_item_get_attributes(SECRET_ITEM(it->data));
    if (found == nullptr)
      continue;
    if (const auto* name = static_cast<const char*>(g_hash_table_lookup(found, "key")))
      names.append(QString::fromUtf8(name));
    g_hash_table_unref(found);
  }
  g_list_free_full(items, g_object_unref);
  names.sort();
  return names;
}

}  // namespace vel::app
