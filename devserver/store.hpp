// Everything the development server keeps, in SQLite: accounts, tokens,
// keys, servers, channels, messages, direct threads. The store only reads and
// writes; the rules (who may do what) live in the request handler.
//
// Ciphertexts, wrapped keys and backups are stored exactly as the clients sent
// them. Session tokens and sign-in codes are stored as SHA-256 digests only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/wire/records.hpp"
#include "devserver/sqlite.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

struct UserRow {
  std::int64_t id = 0;
  std::string handle;
  wire::PublicIdentity identity;
  std::optional<std::string> banned;  // the ban's reason while the account is banned
};

struct AuthCodeRow {
  std::string subject;
  std::string redirect_uri;
  std::string challenge;
  std::int64_t expires_ms = 0;
};

struct ServerRow {
  std::int64_t id = 0;
  std::string name;
  std::int64_t owner = 0;
};

struct ChannelRow {
  std::int64_t id = 0;
  std::int64_t server = 0;
  std::string name;
  wire::ChannelKind kind = wire::ChannelKind::Text;
  bool everyone = false;
  bool history_visible = false;
  bool announcement = false;
  bool forum = false;
  bool voice = false;
  std::string topic;
  std::int32_t epoch = 0;  // 0 while the channel has no key
  bool rotation_pending = false;
};

struct ChannelMemberRow {
  std::int64_t user = 0;
  std::int32_t visible_from = 0;
};

struct MessageRow {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  wire::ChannelCiphertext msg;
  bool pinned = false;
};

struct InviteRow {
  std::string code;
  std::int64_t server = 0;
  std::int64_t created_by = 0;
  std::uint32_t uses = 0;
  std::uint32_t max_uses = 0;
  std::optional<std::int64_t> expires_at_ms;
  bool permanent = false;
};

struct ThreadRow {
  std::int64_t id = 0;
  std::int64_t a = 0;  // the lower user id
  std::int64_t b = 0;
  std::optional<std::int32_t> epoch;
};

struct OlmRow {
  std::int64_t id = 0;
  std::int64_t sender = 0;
  wire::OlmCiphertext ct;
};

class Store {
 public:
  explicit Store(const std::string& path);

  Database& db() { return db_; }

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

  // Servers, members and roles.
  std::int64_t create_server(std::string_view name, std::int64_t owner);
  std::optional<ServerRow> server(std::int64_t id);
  std::vector<ServerRow> servers_of(std::int64_t user);
  void add_server_member(std::int64_t server, std::int64_t user);
  bool is_server_member(std::int64_t server, std::int64_t user);
  std::vector<std::int64_t> server_members(std::int64_t server);
  std::int64_t create_role(std::int64_t server, std::string_view name, std::uint32_t color,
                           std::uint64_t permissions, std::int32_t position, bool is_default);
  std::vector<wire::RoleInfo> roles(std::int64_t server);
  // The bits of the default role and of every role the member holds.
  std::uint64_t role_permissions(std::int64_t server, std::int64_t user);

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

  // Channel messages.
  std::int64_t add_message(const wire::ChannelCiphertext& msg, std::int64_t sent_at_ms,
                           bool silent);
  std::optional<MessageRow> message(std::int64_t id);
  // At most `limit` of the newest messages below `before` with an epoch of at
  // least `min_epoch`, oldest first.
  std::vector<wire::StoredMessage> history(std::int64_t channel, std::optional<std::int64_t> before,
                                           std::uint32_t limit, std::int32_t min_epoch);
  void set_pinned(std::int64_t id, bool pinned);
  std::vector<wire::StoredMessage> pinned(std::int64_t channel, std::int32_t min_epoch);
  void delete_message(std::int64_t id);

  // Invites.
  std::optional<InviteRow> invite(std::string_view code);
  std::optional<InviteRow> permanent_invite(std::int64_t server);
  void add_invite(const InviteRow& row);
  void delete_invite(std::string_view code);
  void count_invite_use(std::string_view code);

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

  // ---- profiles, friends, blocks, privacy, moments, groups, files, media and
  // voice rooms (store_social.cpp, store_media.cpp)

  // The user's profile and privacy settings; none while never set.
  std::optional<wire::Profile> profile(std::int64_t user);
  void set_profile(std::int64_t user, const wire::Profile& profile);
  std::optional<wire::Privacy> privacy(std::int64_t user);
  void set_privacy(std::int64_t user, const wire::Privacy& privacy);
  // What the user is doing now; none clears it.
  std::optional<wire::Activity> activity(std::int64_t user);
  void set_activity(std::int64_t user, const std::optional<wire::Activity>& activity);

  struct FriendRow {
    std::int64_t user = 0;
    std::string handle;
    wire::FriendState state = wire::FriendState::Friends;
  };
  // Friends, then requests to the user, then requests from the user; by handle.
  std::vector<FriendRow> friend_list(std::int64_t user);
  std::vector<std::int64_t> friends_of(std::int64_t user);
  bool are_friends(std::int64_t x, std::int64_t y);
  void add_friends(std::int64_t x, std::int64_t y, std::int64_t at_ms);
  bool remove_friends(std::int64_t x, std::int64_t y);
  bool has_friend_request(std::int64_t from, std::int64_t to);
  void add_friend_request(std::int64_t from, std::int64_t to, std::int64_t at_ms);
  bool remove_friend_request(std::int64_t from, std::int64_t to);
  // Whether the two are members of one server (groups included), or have a friend in common.
  bool share_server(std::int64_t x, std::int64_t y);
  bool share_friend(std::int64_t x, std::int64_t y);
  // Friends, pending requests either way, members of the user's servers and
  // direct-thread peers; without the user and anyone blocked either way.
  std::vector<std::int64_t> contacts_of(std::int64_t user);

  bool is_blocked(std::int64_t blocker, std::int64_t blocked);
  // True when the block is new (or, for remove_block, when there was one).
  bool add_block(std::int64_t blocker, std::int64_t blocked, std::int64_t at_ms);
  bool remove_block(std::int64_t blocker, std::int64_t blocked);
  std::vector<wire::BlockedUser> blocks_of(std::int64_t blocker);

  // The thread between two users, without opening one.
  std::optional<ThreadRow> find_thread(std::int64_t x, std::int64_t y);
  void remove_channel_member(std::int64_t channel, std::int64_t user);

  // A user's moments: a channel of a server of its own that is listed nowhere.
  struct MomentsRow {
    std::int64_t server = 0;
    std::int64_t channel = 0;
  };
  std::optional<MomentsRow> moments_of(std::int64_t user);
  void add_moments(std::int64_t user, const MomentsRow& row);
  bool is_moments_server(std::int64_t server);
  // The owners' posts newer than after_ms in every moments channel the viewer
  // belongs to, newest first.
  std::vector<wire::MomentsInfo> moments_visible_to(std::int64_t viewer, std::int64_t after_ms);
  // Removes every message of a moments channel sent at or before the time.
  void delete_moments_until(std::int64_t until_ms);

  void mark_group(std::int64_t server);
  bool is_group(std::int64_t server);
  std::int64_t server_member_count(std::int64_t server);

  // Files kept as numbered parts, complete once the last part is stored.
  struct BlobRow {
    std::int64_t id = 0;
    std::int64_t owner = 0;
    std::uint32_t parts = 0;
    bool complete = false;
  };
  std::int64_t create_blob(std::int64_t owner, std::int64_t at_ms);
  std::optional<BlobRow> blob(std::int64_t id);
  void add_blob_part(std::int64_t blob, std::uint32_t index, const Bytes& data, bool last);
  std::optional<Bytes> blob_part(std::int64_t blob, std::uint32_t index);

  struct MediaRow {
    std::string content_type;
    Bytes data;
  };
  std::int64_t add_media(std::int64_t owner, std::string_view content_type, const Bytes& data,
                         std::int64_t at_ms);
  std::optional<MediaRow> media(std::int64_t id);

  // Voice rooms: each user is in at most one, through one connection.
  struct VoiceRow {
    std::int64_t channel = 0;
    std::uint64_t connection = 0;
  };
  std::optional<VoiceRow> voice_of(std::int64_t user);
  // Joins the room or changes the member's state; a member keeps their place in the room.
  void set_voice(std::int64_t user, std::int64_t channel, std::uint64_t connection, bool muted,
                 bool video);
  void remove_voice(std::int64_t user);
  // In the order they joined.
  std::vector<wire::VoiceMember> voice_members(std::int64_t channel);
  // ---- end of profiles … voice rooms

 private:
  void create_schema();

  Database db_;
};

}  // namespace vel::devserver
