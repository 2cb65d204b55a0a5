// Messages: channel messages and pins, direct threads with their keys and
// messages, and pairwise-encrypted direct messages.
#pragma once

#include "core/wire/hot_frame.hpp"
#include "devserver/store_rows.hpp"

namespace vel::devserver {

class MessageStore {
 public:
  explicit MessageStore(Database& db) : db_(db) {}

  // Channel messages.
  std::int64_t add_message(const wire::ChannelCiphertextView& msg, std::int64_t sent_at_ms,
                           bool silent);
  std::int64_t add_message(const wire::ChannelCiphertext& msg, std::int64_t sent_at_ms,
                           bool silent) {
    return add_message(wire::view_of(msg), sent_at_ms, silent);
  }
  std::optional<MessageRow> message(std::int64_t id);
  // At most `limit` of the newest messages below `before` with an epoch of at
  // least `min_epoch`, oldest first.
  std::vector<wire::StoredMessage> history(std::int64_t channel, std::optional<std::int64_t> before,
                                           std::uint32_t limit, std::int32_t min_epoch);
  void set_pinned(std::int64_t id, bool pinned);
  std::vector<wire::StoredMessage> pinned(std::int64_t channel, std::int32_t min_epoch);
  void delete_message(std::int64_t id);
  // Direct threads.
  std::optional<ThreadRow> thread(std::int64_t id);
  ThreadRow open_thread(std::int64_t x, std::int64_t y);
  std::vector<ThreadRow> threads_of(std::int64_t user);
  void set_thread_epoch(std::int64_t thread, std::int32_t epoch);
  bool put_thread_key(std::int64_t thread, const wire::WrappedKey& key);
  bool has_thread_key(std::int64_t thread, std::int32_t epoch, std::int64_t recipient);
  std::vector<wire::WrappedKey> thread_keys_for(std::int64_t thread, std::int64_t recipient);
  void delete_thread_keys_of_recipient(std::int64_t user);
  std::int64_t add_thread_message(std::int64_t thread, const wire::ChannelCiphertext& msg,
                                  std::int64_t sent_at_ms, bool silent);
  // Ids strictly between `after` and `before`: the first `limit` after
  // `after` when it is given, else the last `limit` below `before`; oldest first.
  std::vector<wire::StoredDm> thread_history(const ThreadRow& thread,
                                             std::optional<std::int64_t> before,
                                             std::optional<std::int64_t> after,
                                             std::uint32_t limit);
  // The newest message's id and time, (0, 0) without messages.
  std::pair<std::int64_t, std::int64_t> thread_last(std::int64_t thread);
  // Pairwise-encrypted direct messages, kept until their recipient acknowledges them.
  std::int64_t add_olm(std::int64_t sender, std::int64_t recipient, const wire::OlmCiphertext& ct,
                       std::int64_t sent_at_ms);
  std::vector<OlmRow> pending_olm(std::int64_t recipient);
  bool ack_olm(std::int64_t id, std::int64_t recipient);
  // The thread between two users, without opening one.
  std::optional<ThreadRow> find_thread(std::int64_t x, std::int64_t y);
  // When the user last posted a message that was not silent in the channel.
  std::optional<std::int64_t> last_post_ms(std::int64_t channel, std::int64_t user);

 private:
  Database& db_;
};

}  // namespace vel::devserver
