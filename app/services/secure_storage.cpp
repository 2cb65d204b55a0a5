#include "app/services/secure_storage.hpp"

#include <QByteArray>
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

[[noreturn]] void fail(const char* what, GError* error) {
  ErrorPtr owned(error);
  QString reason = owned ? QString::fromUtf8(owned->message) : QStringLiteral("unknown failure");
  throw SecureStorageError(
      QStringLiteral("secure storage: %1: %2").arg(QLatin1String(what), reason));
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
