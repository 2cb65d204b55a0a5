// The records that travel inside requests and server messages, the local
// message cache, and the small enums they use, each with its schema.
//
// Field order is declaration order: it fixes the array form and the integer
// keys that senders may use, so it must never change. Presence follows what
// old senders may leave out: `def` fields may be missing (and end an array
// early), `opt` fields take nil or absence as none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/wire/codec.hpp"
#include "core/wire/schema.hpp"
#include "core/wire/writer.hpp"

namespace vel::wire {

// ------------------------------------------------------------------ enums

// What a user is doing in a shared activity.
enum class ActivityKind : std::uint8_t { Playing, Listening, Watching };
VEL_WIRE_ENUM(ActivityKind, "ActivityKind", "Playing", "Listening", "Watching");

// Who may reach the user by one channel (direct messages, friend requests).
enum class Audience : std::uint8_t { Everyone, ServerMembers, Friends, Nobody };
VEL_WIRE_ENUM(Audience, "Audience", "Everyone", "ServerMembers", "Friends", "Nobody");

// Where a friend-list entry stands.
enum class FriendState : std::uint8_t { Friends, Incoming, Outgoing };
VEL_WIRE_ENUM(FriendState, "FriendState", "Friends", "Incoming", "Outgoing");

// A text channel, or a heading that groups the channels under it.
enum class ChannelKind : std::uint8_t { Text, Divider };
VEL_WIRE_ENUM(ChannelKind, "ChannelKind", "Text", "Divider");

// A user's presence as others see it.
enum class Status : std::uint8_t { Online, Idle, DoNotDisturb, Offline };
VEL_WIRE_ENUM(Status, "Status", "Online", "Idle", "DoNotDisturb", "Offline");

// The presence a user chooses for themself.
enum class Presence : std::uint8_t { Online, Idle, DoNotDisturb, Invisible };
VEL_WIRE_ENUM(Presence, "Presence", "Online", "Idle", "DoNotDisturb", "Invisible");

// ------------------------------------------------------- keys and ciphertexts

// The published keys of one device; keys and signature are base64 texts.
struct PublicIdentity {
  std::string ed25519;
  std::string curve25519;
  std::string wrap_key;
  std::string wrap_sig;
  bool operator==(const PublicIdentity&) const = default;
};
VEL_WIRE_RECORD(PublicIdentity, "PublicIdentity", req("ed25519", &PublicIdentity::ed25519),
                req("curve25519", &PublicIdentity::curve25519),
                req("wrap_key", &PublicIdentity::wrap_key),
                req("wrap_sig", &PublicIdentity::wrap_sig));

// One published one-time key (or the fallback key) of a device.
struct OneTimeKey {
  std::string id;
  std::string key;
  std::string signature;
  bool fallback = false;
  bool operator==(const OneTimeKey&) const = default;
};
VEL_WIRE_RECORD(OneTimeKey, "OneTimeKey", req("id", &OneTimeKey::id), req("key", &OneTimeKey::key),
                req("signature", &OneTimeKey::signature), req("fallback", &OneTimeKey::fallback));

// A pairwise-encrypted direct message: 0 for a pre-key message, 1 for a normal one.
struct OlmCiphertext {
  std::uint8_t msg_type = 0;
  Bytes body;
  bool operator==(const OlmCiphertext&) const = default;
};
VEL_WIRE_RECORD(OlmCiphertext, "OlmCiphertext", req("msg_type", &OlmCiphertext::msg_type),
                req("body", &OlmCiphertext::body));

// One channel key sealed for one recipient (a direct thread uses its negated id as channel).
struct WrappedKey {
  std::int64_t channel = 0;
  std::int32_t epoch = 0;
  std::int64_t recipient = 0;
  std::int64_t wrapper = 0;
  Bytes ephemeral;
  Bytes nonce;
  Bytes ciphertext;
  std::string signature;
  bool operator==(const WrappedKey&) const = default;
};
VEL_WIRE_RECORD(WrappedKey, "WrappedKey", req("channel", &WrappedKey::channel),
                req("epoch", &WrappedKey::epoch), req("recipient", &WrappedKey::recipient),
                req("wrapper", &WrappedKey::wrapper), req("ephemeral", &WrappedKey::ephemeral),
                req("nonce", &WrappedKey::nonce), req("ciphertext", &WrappedKey::ciphertext),
                req("signature", &WrappedKey::signature));

// A message sealed with a channel (or direct-thread) key of one epoch.
struct ChannelCiphertext {
  std::int64_t channel = 0;
  std::int32_t epoch = 0;
  std::int64_t sender = 0;
  // Kept inline at their usual sizes (a 24-byte nonce, an Ed25519 signature
  // in base64), so that a list of messages decodes without an allocation
  // for either; other lengths are still kept whole.
  SmallBytes<24> nonce;
  Bytes ciphertext;
  SmallText<88> signature;
  bool operator==(const ChannelCiphertext&) const = default;
};
VEL_WIRE_RECORD(ChannelCiphertext, "ChannelCiphertext", req("channel", &ChannelCiphertext::channel),
                req("epoch", &ChannelCiphertext::epoch), req("sender", &ChannelCiphertext::sender),
                req("nonce", &ChannelCiphertext::nonce),
                req("ciphertext", &ChannelCiphertext::ciphertext),
                req("signature", &ChannelCiphertext::signature));

// ------------------------------------------------------ local message cache

// One channel message as kept in the local cache; text is none when it could not be read.
struct CachedMessage {
  std::int64_t id = 0;
  std::int64_t from = 0;
  std::optional<std::string> text;
  std::int64_t sent_at_ms = 0;
  bool operator==(const CachedMessage&) const = default;
};
VEL_WIRE_RECORD(CachedMessage, "CachedMessage", req("id", &CachedMessage::id),
                req("from", &CachedMessage::from), opt("text", &CachedMessage::text),
                req("sent_at_ms", &CachedMessage::sent_at_ms));

// One cached direct message; caches written before message ids were kept have no id.
struct DmEntry {
  bool mine = false;
  std::string text;
  std::int64_t at_ms = 0;
  std::optional<std::int64_t> id;
  bool operator==(const DmEntry&) const = default;
};
VEL_WIRE_RECORD(DmEntry, "DmEntry", req("mine", &DmEntry::mine), req("text", &DmEntry::text),
                req("at_ms", &DmEntry::at_ms), def("id", &DmEntry::id));

// The local message cache: direct messages by peer, channel messages by channel,
// and the floors below which entries were cleared.
struct LocalStore {
  std::map<std::int64_t, std::vector<DmEntry>> dms;
  std::map<std::int64_t, std::vector<CachedMessage>> channels;
  std::map<std::int64_t, std::int64_t> dm_floor;
  std::map<std::int64_t, std::int64_t> channel_floor;
  bool operator==(const LocalStore&) const = default;
};
VEL_WIRE_RECORD(LocalStore, "LocalStore", req("dms", &LocalStore::dms),
                def("channels", &LocalStore::channels), def("dm_floor", &LocalStore::dm_floor),
                def("channel_floor", &LocalStore::channel_floor));

// --------------------------------------------------------- message history

// One channel message as the server stores it.
struct StoredMessage {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  ChannelCiphertext msg;
  bool operator==(const StoredMessage&) const = default;
};
VEL_WIRE_RECORD(StoredMessage, "StoredMessage", req("id", &StoredMessage::id),
                req("sent_at_ms", &StoredMessage::sent_at_ms), req("msg", &StoredMessage::msg));

// One message of a direct thread between users a and b (in no particular order).
struct StoredDm {
  std::int64_t id = 0;
  std::int64_t thread = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t sent_at_ms = 0;
  ChannelCiphertext msg;
  bool operator==(const StoredDm&) const = default;
};
VEL_WIRE_RECORD(StoredDm, "StoredDm", req("id", &StoredDm::id), req("thread", &StoredDm::thread),
                req("a", &StoredDm::a), req("b", &StoredDm::b),
                req("sent_at_ms", &StoredDm::sent_at_ms), req("msg", &StoredDm::msg));

// One direct thread of the user, with its newest message.
struct DmThreadSummary {
  std::int64_t thread = 0;
  std::int64_t peer = 0;
  std::int64_t last_id = 0;
  std::int64_t last_at_ms = 0;
  bool operator==(const DmThreadSummary&) const = default;
};
VEL_WIRE_RECORD(DmThreadSummary, "DmThreadSummary", req("thread", &DmThreadSummary::thread),
                req("peer", &DmThreadSummary::peer), req("last_id", &DmThreadSummary::last_id),
                req("last_at_ms", &DmThreadSummary::last_at_ms));

// -------------------------------------------------------------------- voice

// One user in a voice room.
struct VoiceMember {
  std::int64_t user = 0;
  bool muted = false;
  bool video = false;
  bool operator==(const VoiceMember&) const = default;
};
VEL_WIRE_RECORD(VoiceMember, "VoiceMember", req("user", &VoiceMember::user),
                req("muted", &VoiceMember::muted), req("video", &VoiceMember::video));

// A voice channel and the users in it, in the server's order.
struct VoiceRoom {
  std::int64_t channel = 0;
  std::vector<VoiceMember> members;
  bool operator==(const VoiceRoom&) const = default;
};
VEL_WIRE_RECORD(VoiceRoom, "VoiceRoom", req("channel", &VoiceRoom::channel),
                req("members", &VoiceRoom::members));

// One STUN or TURN server for call connections; user name and credential are empty when none.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  bool operator==(const IceServer&) const = default;
};
VEL_WIRE_RECORD(IceServer, "IceServer", req("urls", &IceServer::urls),
                def("username", &IceServer::username),
                def("credential", &IceServer::credential).redacted());

// -------------------------------------------------- servers, roles, channels

// One role of a server; color is 0xRRGGBB, permissions a bit set.
struct RoleInfo {
  std::int64_t id = 0;
  std::string name;
  std::uint32_t color = 0;
  std::uint64_t permissions = 0;
  std::int32_t position = 0;
  bool is_default = false;
  bool operator==(const RoleInfo&) const = default;
};
VEL_WIRE_RECORD(RoleInfo, "RoleInfo", req("id", &RoleInfo::id), req("name", &RoleInfo::name),
                req("color", &RoleInfo::color), req("permissions", &RoleInfo::permissions),
                req("position", &RoleInfo::position), req("is_default", &RoleInfo::is_default));

// One channel of a server as the signed-in user sees it.
struct ChannelSummary {
  std::int64_t id = 0;
  std::string name;
  ChannelKind kind = ChannelKind::Text;
  bool everyone = false;
  bool history_visible = false;
  std::string topic;
  bool announcement = false;
  bool forum = false;
  std::uint32_t slowmode = 0;  // seconds between posts, 0 when off
  bool can_send = true;        // a channel record that omits it lets the user post
  bool can_manage = false;
  bool voice = false;
  bool operator==(const ChannelSummary&) const = default;
};
VEL_WIRE_RECORD(ChannelSummary, "ChannelSummary", req("id", &ChannelSummary::id),
                req("name", &ChannelSummary::name), def("kind", &ChannelSummary::kind),
                def("everyone", &ChannelSummary::everyone),
                def("history_visible", &ChannelSummary::history_visible),
                def("topic", &ChannelSummary::topic),
                def("announcement", &ChannelSummary::announcement),
                def("forum", &ChannelSummary::forum), def("slowmode", &ChannelSummary::slowmode),
                def("can_send", &ChannelSummary::can_send),
                def("can_manage", &ChannelSummary::can_manage),
                def("voice", &ChannelSummary::voice));

// One server of the signed-in user, with its roles and channels.
struct ServerSummary {
  std::int64_t id = 0;
  std::string name;
  std::int64_t owner = 0;
  std::string icon;
  std::uint64_t my_permissions = 0;
  std::vector<RoleInfo> roles;
  std::vector<ChannelSummary> channels;
  bool public_ = false;  // listed in the public directory
  std::string description;
  std::optional<std::int64_t> my_timeout_until_ms;
  bool group = false;  // a group chat rather than a community server
  bool operator==(const ServerSummary&) const = default;
};
VEL_WIRE_RECORD(ServerSummary, "ServerSummary", req("id", &ServerSummary::id),
                req("name", &ServerSummary::name), req("owner", &ServerSummary::owner),
                def("icon", &ServerSummary::icon),
                def("my_permissions", &ServerSummary::my_permissions),
                def("roles", &ServerSummary::roles), req("channels", &ServerSummary::channels),
                def("public", &ServerSummary::public_),
                def("description", &ServerSummary::description),
                def("my_timeout_until_ms", &ServerSummary::my_timeout_until_ms),
                def("group", &ServerSummary::group));

// The permission bits one role gains and loses in one channel.
struct ChannelOverride {
  std::int64_t role = 0;
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
  bool operator==(const ChannelOverride&) const = default;
};
VEL_WIRE_RECORD(ChannelOverride, "ChannelOverride", req("role", &ChannelOverride::role),
                req("allow", &ChannelOverride::allow), req("deny", &ChannelOverride::deny));

// ------------------------------------------------------- profile and social

// A user's profile; accent is 0xRRGGBB, 0 for none.
struct Profile {
  std::string username;
  std::optional<std::string> avatar;
  std::string bio;
  std::string status;
  Presence presence = Presence::Online;
  std::string status_emoji;
  std::optional<std::int64_t> status_until_ms;
  std::optional<std::string> banner;
  std::uint32_t accent = 0;
  std::string activity_kind;
  std::string activity;
  bool operator==(const Profile&) const = default;
};
VEL_WIRE_RECORD(Profile, "Profile", req("username", &Profile::username),
                opt("avatar", &Profile::avatar), req("bio", &Profile::bio),
                req("status", &Profile::status), req("presence", &Profile::presence),
                def("status_emoji", &Profile::status_emoji),
                def("status_until_ms", &Profile::status_until_ms), def("banner", &Profile::banner),
                def("accent", &Profile::accent), def("activity_kind", &Profile::activity_kind),
                def("activity", &Profile::activity));

// The user's profile in one server; every field is written, none as nil.
struct ProfileOverride {
  std::optional<std::string> username;
  std::optional<std::string> avatar;
  std::optional<std::string> bio;
  std::optional<std::string> status;
  bool operator==(const ProfileOverride&) const = default;
};
VEL_WIRE_RECORD(ProfileOverride, "ProfileOverride", opt("username", &ProfileOverride::username),
                opt("avatar", &ProfileOverride::avatar), opt("bio", &ProfileOverride::bio),
                opt("status", &ProfileOverride::status));

// What a user is playing, listening to or watching, since when.
struct Activity {
  ActivityKind kind = ActivityKind::Playing;
  std::string name;
  std::string detail;
  std::string app;
  std::int64_t since_ms = 0;
  bool operator==(const Activity&) const = default;
};
VEL_WIRE_RECORD(Activity, "Activity", req("kind", &Activity::kind), req("name", &Activity::name),
                def("detail", &Activity::detail), def("app", &Activity::app),
                req("since_ms", &Activity::since_ms));

// Who may send the user direct messages and friend requests.
struct Privacy {
  Audience dms = Audience::Everyone;
  Audience friend_requests = Audience::Everyone;
  bool operator==(const Privacy&) const = default;
};
VEL_WIRE_RECORD(Privacy, "Privacy", def("dms", &Privacy::dms),
                def("friend_requests", &Privacy::friend_requests));

// One entry of the friend list: a friend, or a request either way.
struct FriendInfo {
  std::int64_t user = 0;
  std::string handle;
  FriendState state = FriendState::Friends;
  Status status = Status::Online;
  bool operator==(const FriendInfo&) const = default;
};
VEL_WIRE_RECORD(FriendInfo, "FriendInfo", req("user", &FriendInfo::user),
                req("handle", &FriendInfo::handle), req("state", &FriendInfo::state),
                req("status", &FriendInfo::status));

// One user the user has blocked.
struct BlockedUser {
  std::int64_t user = 0;
  std::string handle;
  bool operator==(const BlockedUser&) const = default;
};
VEL_WIRE_RECORD(BlockedUser, "BlockedUser", req("user", &BlockedUser::user),
                req("handle", &BlockedUser::handle));

// One user whose moments the user may see, with their moments channel.
struct MomentsInfo {
  std::int64_t user = 0;
  std::string handle;
  std::int64_t channel = 0;
  std::int64_t last_at_ms = 0;
  std::uint32_t count = 0;
  bool operator==(const MomentsInfo&) const = default;
};
VEL_WIRE_RECORD(MomentsInfo, "MomentsInfo", req("user", &MomentsInfo::user),
                req("handle", &MomentsInfo::handle), req("channel", &MomentsInfo::channel),
                req("last_at_ms", &MomentsInfo::last_at_ms), req("count", &MomentsInfo::count));

// ------------------------------------------------------ members, moderation

// One member of a server.
struct MemberInfo {
  std::int64_t user = 0;
  std::string handle;
  Profile profile;
  std::vector<std::int64_t> roles;
  Status status = Status::Online;
  bool is_owner = false;
  bool bot = false;
  std::optional<std::int64_t> timeout_until_ms;
  bool operator==(const MemberInfo&) const = default;
};
VEL_WIRE_RECORD(MemberInfo, "MemberInfo", req("user", &MemberInfo::user),
                req("handle", &MemberInfo::handle), req("profile", &MemberInfo::profile),
                req("roles", &MemberInfo::roles), req("status", &MemberInfo::status),
                req("is_owner", &MemberInfo::is_owner), def("bot", &MemberInfo::bot),
                def("timeout_until_ms", &MemberInfo::timeout_until_ms));

// One member of a channel: the identity channel keys are wrapped for, and the
// first key epoch that may be shared with them.
struct Member {
  std::int64_t user = 0;
  PublicIdentity identity;
  std::int32_t visible_from = 0;
  bool operator==(const Member&) const = default;
};
VEL_WIRE_RECORD(Member, "Member", req("user", &Member::user), req("identity", &Member::identity),
                req("visible_from", &Member::visible_from));

// One invite code of a server; max_uses 0 means no limit.
struct InviteInfo {
  std::string code;
  std::uint32_t uses = 0;
  std::uint32_t max_uses = 0;
  std::optional<std::int64_t> expires_at_ms;
  std::int64_t created_by = 0;
  bool permanent = false;
  bool operator==(const InviteInfo&) const = default;
};
VEL_WIRE_RECORD(InviteInfo, "InviteInfo", req("code", &InviteInfo::code),
                req("uses", &InviteInfo::uses), req("max_uses", &InviteInfo::max_uses),
                opt("expires_at_ms", &InviteInfo::expires_at_ms),
                req("created_by", &InviteInfo::created_by),
                req("permanent", &InviteInfo::permanent));

// One ban in a server.
struct BanInfo {
  std::int64_t user = 0;
  std::string handle;
  std::string reason;
  std::optional<std::int64_t> by;
  std::int64_t at_ms = 0;
  bool operator==(const BanInfo&) const = default;
};
VEL_WIRE_RECORD(BanInfo, "BanInfo", req("user", &BanInfo::user), req("handle", &BanInfo::handle),
                req("reason", &BanInfo::reason), opt("by", &BanInfo::by),
                req("at_ms", &BanInfo::at_ms));

// One row of a server's leaderboard.
struct XpEntry {
  std::int64_t user = 0;
  std::string handle;
  std::int64_t xp = 0;
  bool operator==(const XpEntry&) const = default;
};
VEL_WIRE_RECORD(XpEntry, "XpEntry", req("user", &XpEntry::user), req("handle", &XpEntry::handle),
                req("xp", &XpEntry::xp));

// ------------------------------------- audit, integrations, directory, media

// One entry of a server's audit log; action is a dotted name such as "member.ban".
struct AuditEntry {
  std::int64_t id = 0;
  std::optional<std::int64_t> actor;
  std::string actor_handle;
  std::string action;
  std::string target;
  std::string detail;
  std::int64_t at_ms = 0;
  bool operator==(const AuditEntry&) const = default;
};
VEL_WIRE_RECORD(AuditEntry, "AuditEntry", req("id", &AuditEntry::id),
                opt("actor", &AuditEntry::actor), req("actor_handle", &AuditEntry::actor_handle),
                req("action", &AuditEntry::action), req("target", &AuditEntry::target),
                req("detail", &AuditEntry::detail), req("at_ms", &AuditEntry::at_ms));

// One webhook of a server and the channel it posts into.
struct WebhookInfo {
  std::int64_t id = 0;
  std::int64_t channel = 0;
  std::string name;
  std::optional<std::int64_t> created_by;
  bool operator==(const WebhookInfo&) const = default;
};
VEL_WIRE_RECORD(WebhookInfo, "WebhookInfo", req("id", &WebhookInfo::id),
                req("channel", &WebhookInfo::channel), req("name", &WebhookInfo::name),
                opt("created_by", &WebhookInfo::created_by));

// One public server found by a directory search.
struct DirectoryEntry {
  std::int64_t id = 0;
  std::string name;
  std::string icon;
  std::string description;
  std::uint32_t members = 0;
  bool joined = false;
  bool operator==(const DirectoryEntry&) const = default;
};
VEL_WIRE_RECORD(DirectoryEntry, "DirectoryEntry", req("id", &DirectoryEntry::id),
                req("name", &DirectoryEntry::name), req("icon", &DirectoryEntry::icon),
                req("description", &DirectoryEntry::description),
                req("members", &DirectoryEntry::members), req("joined", &DirectoryEntry::joined));

// One custom emoji or sticker of a server; media is the image's media reference.
struct EmojiInfo {
  std::int64_t id = 0;
  std::string name;
  std::string media;
  bool sticker = false;
  bool operator==(const EmojiInfo&) const = default;
};
VEL_WIRE_RECORD(EmojiInfo, "EmojiInfo", req("id", &EmojiInfo::id), req("name", &EmojiInfo::name),
                req("media", &EmojiInfo::media), req("sticker", &EmojiInfo::sticker));

// The preview of one web address. `image` must be sent, nil when there is none.
struct LinkPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site;
  std::optional<Bytes> image;
  bool operator==(const LinkPreview&) const = default;
};
VEL_WIRE_RECORD(LinkPreview, "LinkPreview", req("url", &LinkPreview::url),
                opt("title", &LinkPreview::title), opt("description", &LinkPreview::description),
                opt("site", &LinkPreview::site), req("image", &LinkPreview::image));

// ------------------------------------------------------ site administration

// One server node as the site administration sees it.
struct AdminNode {
  std::string id;
  std::string version;
  std::int64_t connections = 0;
  std::int64_t online_users = 0;
  bool draining = false;
  std::int64_t last_seen_secs = 0;
  std::int64_t up_secs = 0;
  bool operator==(const AdminNode&) const = default;
};
VEL_WIRE_RECORD(AdminNode, "AdminNode", req("id", &AdminNode::id),
                req("version", &AdminNode::version), req("connections", &AdminNode::connections),
                req("online_users", &AdminNode::online_users),
                req("draining", &AdminNode::draining),
                req("last_seen_secs", &AdminNode::last_seen_secs),
                req("up_secs", &AdminNode::up_secs));

// The site's activity in one hour.
struct AdminHour {
  std::int64_t at_ms = 0;
  std::int64_t channel_messages = 0;
  std::int64_t dms = 0;
  std::int64_t signups = 0;
  bool operator==(const AdminHour&) const = default;
};
VEL_WIRE_RECORD(AdminHour, "AdminHour", req("at_ms", &AdminHour::at_ms),
                req("channel_messages", &AdminHour::channel_messages), req("dms", &AdminHour::dms),
                req("signups", &AdminHour::signups));

// The site's statistics, its nodes and its recent hours.
struct AdminOverview {
  std::int64_t users = 0;
  std::int64_t online = 0;
  std::int64_t new_users_week = 0;
  std::int64_t banned = 0;
  std::int64_t servers = 0;
  std::int64_t channel_messages = 0;
  std::int64_t dm_messages = 0;
  std::int64_t storage_bytes = 0;
  std::int64_t database_bytes = 0;
  std::int64_t voice_now = 0;
  std::vector<AdminNode> nodes;
  std::vector<AdminHour> hours;
  bool operator==(const AdminOverview&) const = default;
};
VEL_WIRE_RECORD(AdminOverview, "AdminOverview", req("users", &AdminOverview::users),
                req("online", &AdminOverview::online),
                req("new_users_week", &AdminOverview::new_users_week),
                req("banned", &AdminOverview::banned), req("servers", &AdminOverview::servers),
                req("channel_messages", &AdminOverview::channel_messages),
                req("dm_messages", &AdminOverview::dm_messages),
                req("storage_bytes", &AdminOverview::storage_bytes),
                req("database_bytes", &AdminOverview::database_bytes),
                req("voice_now", &AdminOverview::voice_now), req("nodes", &AdminOverview::nodes),
                req("hours", &AdminOverview::hours));

// One user account; banned holds the ban's reason while the account is banned.
struct AdminUser {
  std::int64_t id = 0;
  std::string handle;
  std::string name;
  std::int64_t created_ms = 0;
  bool online = false;
  bool ov_linked = false;
  bool admin = false;
  bool bot = false;
  std::int64_t servers = 0;
  std::int64_t storage_bytes = 0;
  std::optional<std::string> banned;
  bool operator==(const AdminUser&) const = default;
};
VEL_WIRE_RECORD(AdminUser, "AdminUser", req("id", &AdminUser::id),
                req("handle", &AdminUser::handle), req("name", &AdminUser::name),
                req("created_ms", &AdminUser::created_ms), req("online", &AdminUser::online),
                req("ov_linked", &AdminUser::ov_linked), req("admin", &AdminUser::admin),
                req("bot", &AdminUser::bot), req("servers", &AdminUser::servers),
                req("storage_bytes", &AdminUser::storage_bytes), opt("banned", &AdminUser::banned));

// One server as the site administration sees it; owner is the owner's handle.
struct AdminServer {
  std::int64_t id = 0;
  std::string name;
  std::string owner;
  std::int64_t members = 0;
  std::int64_t channels = 0;
  bool public_ = false;
  std::int64_t created_ms = 0;
  bool operator==(const AdminServer&) const = default;
};
VEL_WIRE_RECORD(AdminServer, "AdminServer", req("id", &AdminServer::id),
                req("name", &AdminServer::name), req("owner", &AdminServer::owner),
                req("members", &AdminServer::members), req("channels", &AdminServer::channels),
                req("public", &AdminServer::public_), req("created_ms", &AdminServer::created_ms));

// The server's answer to a site-administration request.
namespace admin_reply {
struct Overview {
  AdminOverview value;
  bool operator==(const Overview&) const = default;
};
struct Users {
  std::vector<AdminUser> value;
  bool operator==(const Users&) const = default;
};
struct Servers {
  std::vector<AdminServer> value;
  bool operator==(const Servers&) const = default;
};
// The request was carried out and there is nothing to show.
struct Done {
  bool operator==(const Done&) const = default;
};
}  // namespace admin_reply
VEL_WIRE_NEWTYPE(admin_reply::Overview, "Overview", &admin_reply::Overview::value);
VEL_WIRE_NEWTYPE(admin_reply::Users, "Users", &admin_reply::Users::value);
VEL_WIRE_NEWTYPE(admin_reply::Servers, "Servers", &admin_reply::Servers::value);
VEL_WIRE_UNIT(admin_reply::Done, "Done");
using AdminReply = std::variant<admin_reply::Overview, admin_reply::Users, admin_reply::Servers,
                                admin_reply::Done>;
VEL_WIRE_VARIANT(AdminReply, "AdminReply");

// A site-administration request.
namespace admin_request {
// Asks whether the user may use the admin panel; any reply means yes.
struct Check {
  bool operator==(const Check&) const = default;
};
struct Overview {
  bool operator==(const Overview&) const = default;
};
// One page of the accounts that match query, starting at offset.
struct Users {
  std::string query;
  std::uint32_t offset = 0;
  bool operator==(const Users&) const = default;
};
struct Ban {
  std::int64_t user = 0;
  std::string reason;
  bool operator==(const Ban&) const = default;
};
struct Unban {
  std::int64_t user = 0;
  bool operator==(const Unban&) const = default;
};
struct Servers {
  std::string query;
  bool operator==(const Servers&) const = default;
};
}  // namespace admin_request
VEL_WIRE_UNIT(admin_request::Check, "Check");
VEL_WIRE_UNIT(admin_request::Overview, "Overview");
VEL_WIRE_STRUCT(admin_request::Users, "Users", req("query", &admin_request::Users::query),
                req("offset", &admin_request::Users::offset));
VEL_WIRE_STRUCT(admin_request::Ban, "Ban", req("user", &admin_request::Ban::user),
                req("reason", &admin_request::Ban::reason));
VEL_WIRE_STRUCT(admin_request::Unban, "Unban", req("user", &admin_request::Unban::user));
VEL_WIRE_STRUCT(admin_request::Servers, "Servers", req("query", &admin_request::Servers::query));
using AdminRequest =
    std::variant<admin_request::Check, admin_request::Overview, admin_request::Users,
                 admin_request::Ban, admin_request::Unban, admin_request::Servers>;
VEL_WIRE_VARIANT(AdminRequest, "AdminRequest");

// ------------------------------------------------------ compiled once

// The codecs of these records and enums are compiled in records.cpp.
VEL_WIRE_DECLARE_RECORD_CODEC(PublicIdentity);
VEL_WIRE_DECLARE_RECORD_CODEC(OneTimeKey);
VEL_WIRE_DECLARE_RECORD_CODEC(OlmCiphertext);
VEL_WIRE_DECLARE_RECORD_CODEC(WrappedKey);
VEL_WIRE_DECLARE_RECORD_CODEC(ChannelCiphertext);
VEL_WIRE_DECLARE_RECORD_CODEC(CachedMessage);
VEL_WIRE_DECLARE_RECORD_CODEC(DmEntry);
VEL_WIRE_DECLARE_RECORD_CODEC(LocalStore);
VEL_WIRE_DECLARE_RECORD_CODEC(StoredMessage);
VEL_WIRE_DECLARE_RECORD_CODEC(StoredDm);
VEL_WIRE_DECLARE_RECORD_CODEC(DmThreadSummary);
VEL_WIRE_DECLARE_RECORD_CODEC(VoiceMember);
VEL_WIRE_DECLARE_RECORD_CODEC(VoiceRoom);
VEL_WIRE_DECLARE_RECORD_CODEC(IceServer);
VEL_WIRE_DECLARE_RECORD_CODEC(RoleInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(ChannelSummary);
VEL_WIRE_DECLARE_RECORD_CODEC(ServerSummary);
VEL_WIRE_DECLARE_RECORD_CODEC(ChannelOverride);
VEL_WIRE_DECLARE_RECORD_CODEC(Profile);
VEL_WIRE_DECLARE_RECORD_CODEC(ProfileOverride);
VEL_WIRE_DECLARE_RECORD_CODEC(Activity);
VEL_WIRE_DECLARE_RECORD_CODEC(Privacy);
VEL_WIRE_DECLARE_RECORD_CODEC(FriendInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(BlockedUser);
VEL_WIRE_DECLARE_RECORD_CODEC(MomentsInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(MemberInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(Member);
VEL_WIRE_DECLARE_RECORD_CODEC(InviteInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(BanInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(XpEntry);
VEL_WIRE_DECLARE_RECORD_CODEC(AuditEntry);
VEL_WIRE_DECLARE_RECORD_CODEC(WebhookInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(DirectoryEntry);
VEL_WIRE_DECLARE_RECORD_CODEC(EmojiInfo);
VEL_WIRE_DECLARE_RECORD_CODEC(LinkPreview);
VEL_WIRE_DECLARE_RECORD_CODEC(AdminNode);
VEL_WIRE_DECLARE_RECORD_CODEC(AdminHour);
VEL_WIRE_DECLARE_RECORD_CODEC(AdminOverview);
VEL_WIRE_DECLARE_RECORD_CODEC(AdminUser);
VEL_WIRE_DECLARE_RECORD_CODEC(AdminServer);
VEL_WIRE_DECLARE_CODEC(AdminReply);
VEL_WIRE_DECLARE_CODEC(AdminRequest);

}  // namespace vel::wire
