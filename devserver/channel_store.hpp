// Channels: their members, wrapped channel keys, settings, order, slow
// mode and permission overrides.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

class ChannelStore {
 public:
  explicit ChannelStore(Database& db) : db_(db) {}

  // Channels and their members.
  std::int64_t create_channel(const ChannelRow& row);
  std::optional<ChannelRow> channel(std::int64_t id);
  std::vector<ChannelRow> channels_of(std::int64_t server);
  void add_channel_member(std::int64_t channel, std::int64_t user, std::int32_t visible_from);
  std::optional<std::int32_t> channel_visible_from(std::int64_t channel, std::int64_t user);
  std::vector<ChannelMemberRow> channel_members(std::int64_t channel);
  std::vector<std::int64_t> channels_of_member(std::int64_t user);
  void set_channel_epoch(std::int64_t channel, std::int32_t epoch, std::int64_t creator);
  void set_rotation_pending(std::int64_t channel, bool pending);
  // Wrapped channel keys, one per (channel, epoch, recipient).
  std::optional<std::int64_t> epoch_creator(std::int64_t channel, std::int32_t epoch);
  bool has_channel_key(std::int64_t channel, std::int32_t epoch, std::int64_t recipient);
  // Stores the key unless the recipient already has one of that epoch; true when stored.
  bool put_channel_key(const wire::WrappedKey& key);
  std::vector<wire::WrappedKey> channel_keys_for(std::int64_t channel, std::int64_t recipient);
  // Members other than `except` holding a key of an epoch in [from, to].
  std::vector<std::int64_t> key_holders(std::int64_t channel, std::int32_t from, std::int32_t to,
                                        std::int64_t except);
  // (channel, user, epoch) for every key `holder` has that another member of
  // the channel may read but lacks.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>> missing_shares(
      std::int64_t holder);
  void delete_keys_of_recipient(std::int64_t user);
  void remove_channel_member(std::int64_t channel, std::int64_t user);
  void update_channel(std::int64_t channel, const std::optional<std::string>& name,
                      const std::optional<std::string>& topic);
  void set_history_visible(std::int64_t channel, bool visible);
  void set_channel_position(std::int64_t channel, std::int64_t position);
  // Removes the channel with its members, keys, messages, overrides and webhooks.
  void delete_channel(std::int64_t channel);
  std::uint32_t slowmode(std::int64_t channel);
  void set_slowmode(std::int64_t channel, std::uint32_t seconds);
  // By role id. An override that allows and denies nothing is removed.
  std::vector<wire::ChannelOverride> channel_overrides(std::int64_t channel);
  void set_channel_override(std::int64_t channel, std::int64_t role, std::uint64_t allow,
                            std::uint64_t deny);

 private:
  Database& db_;
};

}  // namespace vel::devserver
