// Everything the development server keeps, in SQLite: accounts, tokens,
// keys, servers, channels, messages, direct threads. The store only reads and
// writes; the rules (who may do what) live in the request handler.
//
// Ciphertexts, wrapped keys and backups are stored exactly as the clients sent
// them. Session tokens and sign-in codes are stored as SHA-256 digests only.
#pragma once

#include <cstdint>
#include <limits>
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

// The bound of a page that starts at the newest row: greater than every id.
// Pages bind a real bound (never "no bound" as NULL), so that SQLite can seek
// the (owner, id) index to the page instead of walking every row above it.
inline constexpr std::int64_t kNoUpperId = std::numeric_limits<std::int64_t>::max();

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

  // ---- communities: server settings, roles, channel order and overrides,
  // per-server profiles, bans, time-outs, the audit log, invites, the
  // directory, emojis, webhooks, bots and XP (store_community.cpp), and the
  // site administration's figures (store_admin.cpp)

  // "%text%" for LIKE ... ESCAPE '\': the text's own %, _ and \ match only themselves.
  static std::string like_contains(std::string_view text);

  struct ServerInfoRow {
    std::string icon;  // a media reference, empty for none
    bool listed = false;
    std::string description;
    std::int64_t created_ms = 0;
  };
  ServerInfoRow server_info(std::int64_t server);
  void set_server_name(std::int64_t server, std::string_view name);
  void set_server_icon(std::int64_t server, std::string_view icon);
  void set_listing(std::int64_t server, bool listed, std::string_view description);
  // Removes the server with everything in it: channels, messages, keys,
  // roles, members, invites, bans, time-outs, its log, emojis, webhooks, XP.
  void delete_server(std::int64_t server);
  // Takes the user out of the server and its roles (its channels are the
  // handler's, which also rotates their keys).
  void remove_server_member(std::int64_t server, std::int64_t user);
  // Members in the order they joined.
  std::vector<std::int64_t> server_members_by_join(std::int64_t server);

  struct RoleRow {
    std::int64_t server = 0;
    wire::RoleInfo info;
  };
  std::optional<RoleRow> role(std::int64_t id);
  std::optional<std::int64_t> default_role(std::int64_t server);
  // One above the highest role of the server.
  std::int32_t next_role_position(std::int64_t server);
  void update_role(std::int64_t id, std::string_view name, std::uint32_t color,
                   std::uint64_t permissions);
  // Also takes the role from its members and its overrides from the channels.
  void delete_role(std::int64_t id);
  // The roles the member was given (the default role is no such role), by position.
  std::vector<std::int64_t> member_roles(std::int64_t server, std::int64_t user);
  void set_member_roles(std::int64_t server, std::int64_t user,
                        const std::vector<std::int64_t>& roles);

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
  // When the user last posted a message that was not silent in the channel.
  std::optional<std::int64_t> last_post_ms(std::int64_t channel, std::int64_t user);

  std::optional<wire::ProfileOverride> server_profile(std::int64_t server, std::int64_t user);
  void set_server_profile(std::int64_t server, std::int64_t user,
                          const std::optional<wire::ProfileOverride>& profile);

  bool is_banned_from(std::int64_t server, std::int64_t user);
  void add_server_ban(std::int64_t server, std::int64_t user, std::string_view reason,
                      std::int64_t by, std::int64_t at_ms);
  bool remove_server_ban(std::int64_t server, std::int64_t user);
  // Newest first.
  std::vector<wire::BanInfo> server_bans(std::int64_t server);

  std::optional<std::int64_t> timeout_until(std::int64_t server, std::int64_t user);
  void set_timeout(std::int64_t server, std::int64_t user, std::optional<std::int64_t> until_ms);

  void add_audit(std::int64_t server, std::int64_t actor, std::string_view action,
                 std::string_view target, std::string_view detail, std::int64_t at_ms);
  // Newest first, ids below `before` when given.
  std::vector<wire::AuditEntry> audit_page(std::int64_t server, std::optional<std::int64_t> before,
                                           std::uint32_t limit);

  // Codes that still work at `now_ms`: not expired and not used up.
  std::vector<wire::InviteInfo> live_invites(std::int64_t server, std::int64_t now_ms);

  // Listed communities whose name or description contains `query` (ASCII
  // letters in either case), most members first.
  std::vector<wire::DirectoryEntry> directory(std::string_view query, std::int64_t viewer,
                                              std::uint32_t limit);

  std::vector<wire::EmojiInfo> emojis(std::int64_t server);
  std::optional<wire::EmojiInfo> emoji(std::int64_t server, std::int64_t id);
  bool emoji_name_taken(std::int64_t server, std::string_view name, bool sticker);
  std::int64_t emoji_count(std::int64_t server);
  std::int64_t add_emoji(std::int64_t server, std::string_view name, std::string_view media,
                         bool sticker, std::int64_t by, std::int64_t at_ms);
  void delete_emoji(std::int64_t id);

  struct WebhookRow {
    std::int64_t id = 0;
    std::int64_t server = 0;
    std::int64_t channel = 0;
    std::string name;
    std::optional<std::int64_t> created_by;
  };
  std::int64_t add_webhook(std::int64_t server, std::int64_t channel, std::string_view name,
                           const Digest& token_hash, std::int64_t by, std::int64_t at_ms);
  std::optional<WebhookRow> webhook(std::int64_t id);
  // The webhook, when the token is its own.
  std::optional<WebhookRow> webhook_with_token(std::int64_t id, const Digest& token_hash);
  std::vector<wire::WebhookInfo> webhooks(std::int64_t server);
  void delete_webhook(std::int64_t id);

  // A bot is an account of one server; a removed bot's account stays, signed out for good.
  void add_bot(std::int64_t user, std::int64_t server, std::int64_t by, std::int64_t at_ms);
  std::optional<std::int64_t> bot_server(std::int64_t user);  // none for people and removed bots
  bool is_bot(std::int64_t user);                             // removed ones included
  bool is_removed_bot(std::int64_t user);
  void remove_bot(std::int64_t user);
  std::vector<std::int64_t> bots_of(std::int64_t server);
  void delete_tokens(std::int64_t user);

  struct XpRow {
    std::int64_t xp = 0;
    std::int64_t last_award_ms = 0;
  };
  std::optional<XpRow> xp(std::int64_t server, std::int64_t user);
  void add_xp(std::int64_t server, std::int64_t user, std::int64_t amount, std::int64_t at_ms);
  // Current members with XP, most first (ties by user id).
  std::vector<wire::XpEntry> xp_ranking(std::int64_t server, std::uint32_t limit);
  // The member's place in that ranking (from 1); none without XP.
  std::optional<std::uint32_t> xp_rank(std::int64_t server, std::int64_t user);

  // Site administration (store_admin.cpp). Moments servers are never counted.
  struct SiteCounts {
    std::int64_t users = 0;
    std::int64_t new_users = 0;  // made at or after the given time
    std::int64_t banned = 0;
    std::int64_t servers = 0;  // communities and groups
    std::int64_t channel_messages = 0;
    std::int64_t dm_messages = 0;
    std::int64_t storage_bytes = 0;
    std::int64_t database_bytes = 0;
    std::int64_t in_voice = 0;
  };
  SiteCounts site_counts(std::int64_t new_since_ms);
  // Channel and direct messages sent in [from_ms, to_ms), and accounts made in [signups_from,
  // signups_to).
  wire::AdminHour hour_counts(std::int64_t from_ms, std::int64_t to_ms, std::int64_t signups_from,
                              std::int64_t signups_to);
  struct AccountRow {
    std::int64_t id = 0;
    std::string handle;
    std::string name;  // the profile's display name, empty when there is none
    std::int64_t created_ms = 0;
    bool linked = false;  // made through the identity provider
    bool bot = false;
    std::int64_t servers = 0;
    std::int64_t storage_bytes = 0;
    std::optional<std::string> banned;
  };
  // Accounts whose handle or display name contains `query`, by id.
  std::vector<AccountRow> accounts(std::string_view query, std::uint32_t offset,
                                   std::uint32_t limit);
  // Servers and groups whose name contains `query`, by id.
  std::vector<wire::AdminServer> admin_servers(std::string_view query, std::uint32_t limit);

 private:
  void create_community_schema();
  // ---- end of communities and site administration

 private:
  void create_schema();

  Database db_;
};

}  // namespace vel::devserver
