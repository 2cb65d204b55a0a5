// Accounts and their keys: users, session tokens, one-time and fallback
// keys, the key backup slot, push endpoints and the mock identity
// provider's sign-in codes.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

class AccountStore {
 public:
  explicit AccountStore(Database& db) : db_(db) {}

  // Accounts and tokens.
  std::optional<UserRow> user(std::int64_t id);
  std::optional<UserRow> user_by_handle(std::string_view handle);
  std::optional<UserRow> user_by_subject(std::string_view subject);
  std::int64_t create_user(std::string_view handle, const wire::PublicIdentity& identity,
                           std::optional<std::string_view> subject);
  void set_identity(std::int64_t user, const wire::PublicIdentity& identity);
  void set_banned(std::int64_t user, std::optional<std::string_view> reason);
  void add_token(const Digest& hash, std::int64_t user);
  std::optional<std::int64_t> user_by_token(const Digest& hash);
  // One-time and fallback keys. A new fallback key replaces the old one.
  void add_one_time_key(std::int64_t user, const wire::OneTimeKey& key);
  std::int64_t one_time_key_count(std::int64_t user);
  // Takes the oldest one-time key (removing it), else the fallback key (kept).
  std::optional<wire::OneTimeKey> claim_one_time_key(std::int64_t user);
  void delete_one_time_keys(std::int64_t user);
  // The key backup slot.
  void set_backup(std::int64_t user, const Bytes& data);
  std::optional<Bytes> backup(std::int64_t user);
  void delete_backup(std::int64_t user);
  // Push endpoints.
  void put_push(std::int64_t user, const std::string& endpoint, const std::string& p256dh,
                const std::string& auth, const Bytes& muted_channels, const Bytes& muted_servers,
                const std::optional<std::string>& key);
  void delete_push(std::int64_t user, const std::string& endpoint);
  std::int64_t push_count(std::int64_t user);
  // Sign-in codes of the mock identity provider, looked up by digest.
  void add_auth_code(const Digest& hash, const AuthCodeRow& row);
  // Removes the code and returns what it was issued for: a code redeems once.
  std::optional<AuthCodeRow> take_auth_code(const Digest& hash);
  void delete_tokens(std::int64_t user);

 private:
  Database& db_;
};

}  // namespace vel::devserver
