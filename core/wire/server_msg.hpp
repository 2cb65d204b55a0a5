// What the server sends: the enum ServerMsg, one struct per variant.
//
// Every message is either the reply to a request or an event the server
// pushes on its own. Variants are declared in their fixed order; a sender may
// name a variant by its index, so the order must never change, and a
// variant's fields are in their fixed order too (the array form and integer
// keys depend on it). A unit variant travels as its bare name (or a one-entry
// map to nil); a variant with fields as a one-entry map from its name to its
// fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/wire/codec.hpp"
#include "core/wire/reader.hpp"
#include "core/wire/records.hpp"
#include "core/wire/schema.hpp"

namespace vel::wire {

// Record names are spelled wire::X here: some variants share a record's name.
namespace server_msg {

// Plain outcomes: a request succeeded with nothing to return, or the server
// refused it.
struct Ok {
  bool operator==(const Ok&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// Account and session: replies to Register and Login, and a peer's published
// keys (ClaimKeys, GetIdentity).
struct Registered {
  std::int64_t user = 0;
  std::string token;
  bool operator==(const Registered&) const = default;
};
struct LoggedIn {
  std::int64_t user = 0;
  std::string handle;
  bool operator==(const LoggedIn&) const = default;
};
struct KeyBundle {
  std::int64_t user = 0;
  wire::PublicIdentity identity;
  std::optional<wire::OneTimeKey> one_time_key;
  bool operator==(const KeyBundle&) const = default;
};
struct Identity {
  std::int64_t user = 0;
  wire::PublicIdentity identity;
  bool operator==(const Identity&) const = default;
};

// New servers and channels: replies to CreateServer (and CreateGroup) and
// CreateChannel.
struct ServerCreated {
  std::int64_t server = 0;
  bool operator==(const ServerCreated&) const = default;
};
struct ChannelCreated {
  std::int64_t channel = 0;
  bool operator==(const ChannelCreated&) const = default;
};

// A channel with its members and key epoch (ChannelInfo), and the channel
// keys wrapped for this user, each with the identity of the user who wrapped
// it (FetchChannelKeys).
struct ChannelInfo {
  std::int64_t channel = 0;
  std::int64_t server = 0;
  std::string name;
  std::int32_t epoch = 0;
  bool rotation_pending = false;
  bool history_visible = false;
  std::vector<wire::Member> members;
  bool operator==(const ChannelInfo&) const = default;
};
struct ChannelKeys {
  std::vector<std::pair<wire::WrappedKey, wire::PublicIdentity>> keys;
  bool operator==(const ChannelKeys&) const = default;
};

// A page of a channel's stored messages (History).
struct History {
  std::vector<wire::StoredMessage> messages;
  bool operator==(const History&) const = default;
};

// A user's profile, account-wide or for one server (GetProfile), and the
// user a handle names (FindUser).
struct Profile {
  std::int64_t user = 0;
  std::optional<std::int64_t> server;
  wire::Profile profile;
  bool operator==(const Profile&) const = default;
};
struct User {
  std::int64_t user = 0;
  bool operator==(const User&) const = default;
};

// Sign-in through the identity provider: its settings (AuthConfig) and the
// signed-in account (SignInOv).
struct AuthConfig {
  std::optional<std::string> client_id;
  std::string authorize_url;
  std::string scope;
  bool dev_register = false;
  bool operator==(const AuthConfig&) const = default;
};
struct SignedIn {
  std::int64_t user = 0;
  std::string handle;
  std::string token;
  bool new_account = false;
  bool has_backup = false;
  bool identity_kept = false;
  bool operator==(const SignedIn&) const = default;
};

// The user's servers (MyServers), a server's members (ServerMembers), a new
// role (CreateRole), a new invite code (CreateInvite) and the server joined
// by invite or from the directory (JoinInvite, JoinPublic).
struct Servers {
  std::vector<wire::ServerSummary> servers;
  bool operator==(const Servers&) const = default;
};
struct Members {
  std::int64_t server = 0;
  std::vector<wire::MemberInfo> members;
  bool operator==(const Members&) const = default;
};
struct RoleCreated {
  std::int64_t role = 0;
  bool operator==(const RoleCreated&) const = default;
};
struct Invite {
  std::string code;
  bool operator==(const Invite&) const = default;
};
struct Joined {
  std::int64_t server = 0;
  bool operator==(const Joined&) const = default;
};

// Moderation and integrations: permission overrides, bans, the audit log,
// invites, the public directory, webhooks and bots, each the reply to the
// request of the same name (WebhookCreated and BotCreated answer
// CreateWebhook and CreateBot).
struct ChannelOverrides {
  std::int64_t channel = 0;
  std::vector<wire::ChannelOverride> overrides;
  bool operator==(const ChannelOverrides&) const = default;
};
struct Bans {
  std::int64_t server = 0;
  std::vector<wire::BanInfo> bans;
  bool operator==(const Bans&) const = default;
};
struct AuditLog {
  std::int64_t server = 0;
  std::vector<wire::AuditEntry> entries;
  bool operator==(const AuditLog&) const = default;
};
struct Invites {
  std::int64_t server = 0;
  std::vector<wire::InviteInfo> invites;
  bool operator==(const Invites&) const = default;
};
struct Directory {
  std::vector<wire::DirectoryEntry> servers;
  bool operator==(const Directory&) const = default;
};
struct WebhookCreated {
  std::int64_t id = 0;
  std::string token;
  bool operator==(const WebhookCreated&) const = default;
};
struct Webhooks {
  std::int64_t server = 0;
  std::vector<wire::WebhookInfo> hooks;
  bool operator==(const Webhooks&) const = default;
};
struct BotCreated {
  std::int64_t user = 0;
  std::string handle;
  std::string token;
  bool operator==(const BotCreated&) const = default;
};

// Blocked users (Blocks), this user's moments channel (MyMomentsChannel) and
// the users who have moments (Moments).
struct Blocks {
  std::vector<wire::BlockedUser> users;
  bool operator==(const Blocks&) const = default;
};
struct MomentsChannel {
  std::int64_t channel = 0;
  bool operator==(const MomentsChannel&) const = default;
};
struct Moments {
  std::vector<wire::MomentsInfo> moments;
  bool operator==(const Moments&) const = default;
};

// Calls and voice rooms. A call signal and a room's new state are pushed;
// the rooms of a server and the ICE servers answer VoiceRooms and IceServers.
// The call signal stays sealed with the channel or thread key here.
struct CallSignal {
  wire::ChannelCiphertext msg;
  bool operator==(const CallSignal&) const = default;
};
struct VoiceRoom {
  wire::VoiceRoom room;
  bool operator==(const VoiceRoom&) const = default;
};
struct VoiceRooms {
  std::vector<wire::VoiceRoom> rooms;
  bool operator==(const VoiceRooms&) const = default;
};
struct IceServers {
  std::vector<wire::IceServer> servers;
  bool operator==(const IceServers&) const = default;
};

// Activities: pushed when a user's activity changes (none when it ended),
// and the activities of the users that Activities asked about.
struct ActivityChanged {
  std::int64_t user = 0;
  std::optional<wire::Activity> activity;
  bool operator==(const ActivityChanged&) const = default;
};
struct Activities {
  std::vector<std::pair<std::int64_t, wire::Activity>> activities;
  bool operator==(const Activities&) const = default;
};

// Site administration (Admin).
struct Admin {
  wire::AdminReply reply;
  bool operator==(const Admin&) const = default;
};

// Pushed when the account has been banned.
struct AccountBanned {
  std::string reason;
  bool operator==(const AccountBanned&) const = default;
};

// A server's experience leaderboard with this user's own place (Leaderboard).
struct Leaderboard {
  std::int64_t server = 0;
  std::vector<wire::XpEntry> entries;
  std::optional<std::uint32_t> my_rank;
  std::int64_t my_xp = 0;
  bool operator==(const Leaderboard&) const = default;
};

// Media items, stored and fetched whole (UploadMedia, GetMedia).
struct MediaUploaded {
  std::int64_t id = 0;
  bool operator==(const MediaUploaded&) const = default;
};
struct Media {
  std::int64_t id = 0;
  std::string content_type;
  Bytes data;
  bool operator==(const Media&) const = default;
};

// This user's privacy settings (GetPrivacy, SetPrivacy).
struct Privacy {
  wire::Privacy privacy;
  bool operator==(const Privacy&) const = default;
};

// One stored part of a file's blob (UploadPart).
struct PartStored {
  std::int64_t blob = 0;
  bool operator==(const PartStored&) const = default;
};

// The online status of the users that Statuses asked about.
struct Statuses {
  std::vector<std::pair<std::int64_t, wire::Status>> statuses;
  bool operator==(const Statuses&) const = default;
};

// A channel's pinned messages (Pins).
struct Pins {
  std::int64_t channel = 0;
  std::vector<wire::StoredMessage> messages;
  bool operator==(const Pins&) const = default;
};

// One part of a file's blob, with whether it is the last (GetPart).
struct Part {
  std::int64_t blob = 0;
  std::uint32_t index = 0;
  Bytes data;
  bool last = false;
  bool operator==(const Part&) const = default;
};

// Friends and open friend requests (Friends).
struct Friends {
  std::vector<wire::FriendInfo> friends;
  bool operator==(const Friends&) const = default;
};

// The preview of an address, none when the server has none (LinkPreview).
struct LinkPreview {
  std::optional<wire::LinkPreview> preview;
  bool operator==(const LinkPreview&) const = default;
};

// A server's custom emojis and stickers (Emojis).
struct Emojis {
  std::int64_t server = 0;
  std::vector<wire::EmojiInfo> emojis;
  bool operator==(const Emojis&) const = default;
};

// Direct-message threads: one opened thread with its keys (DmOpen), a sent
// message's id and time (SendDmV2), the user's threads (DmThreads) and a page
// of one thread's messages (DmHistory). A thread's epoch is none while it has
// no key.
struct DmThread {
  std::int64_t thread = 0;
  std::int64_t peer = 0;
  wire::PublicIdentity peer_identity;
  std::optional<std::int32_t> epoch;
  std::vector<wire::WrappedKey> keys;
  bool peer_has_key = false;
  bool operator==(const DmThread&) const = default;
};
struct DmSent {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  bool operator==(const DmSent&) const = default;
};
struct DmThreads {
  std::vector<wire::DmThreadSummary> threads;
  bool operator==(const DmThreads&) const = default;
};
struct DmHistory {
  std::int64_t thread = 0;
  std::vector<wire::StoredDm> messages;
  bool operator==(const DmHistory&) const = default;
};

// The stored key backup (GetKeyBackup); none when there is no backup.
struct KeyBackup {
  std::optional<Bytes> data;
  bool operator==(const KeyBackup&) const = default;
};

// Pushed events, sent without a request: a new thread message, a change to
// the friends list, pins, a deleted message, typing, presence, profiles and
// servers that changed, a pairwise-encrypted direct message and a new channel
// message. Typing's channel is none in a direct conversation.
struct DmMessage {
  wire::StoredDm message;
  bool operator==(const DmMessage&) const = default;
};
struct FriendsChanged {
  bool operator==(const FriendsChanged&) const = default;
};
struct PinsChanged {
  std::int64_t channel = 0;
  bool operator==(const PinsChanged&) const = default;
};
struct MessageDeleted {
  std::int64_t channel = 0;
  std::int64_t id = 0;
  bool operator==(const MessageDeleted&) const = default;
};
struct Typing {
  std::int64_t user = 0;
  std::optional<std::int64_t> channel;
  bool operator==(const Typing&) const = default;
};
struct PresenceChanged {
  std::int64_t user = 0;
  wire::Status status = wire::Status::Online;
  bool operator==(const PresenceChanged&) const = default;
};
struct ProfileChanged {
  std::int64_t user = 0;
  bool operator==(const ProfileChanged&) const = default;
};
struct ServerChanged {
  std::int64_t server = 0;
  bool operator==(const ServerChanged&) const = default;
};
struct Dm {
  std::int64_t id = 0;
  std::int64_t from = 0;
  wire::PublicIdentity from_identity;
  wire::OlmCiphertext ct;
  bool operator==(const Dm&) const = default;
};
struct ChannelMessage {
  wire::StoredMessage message;
  bool operator==(const ChannelMessage&) const = default;
};

// Channel-key upkeep, pushed: replace a channel's key with one of a new
// epoch, wrap keys of given epochs for given users, fetch keys waiting for
// this user, and a channel this user was given access to.
struct RotationRequired {
  std::int64_t channel = 0;
  bool operator==(const RotationRequired&) const = default;
};
struct KeysNeeded {
  std::int64_t channel = 0;
  std::vector<std::pair<std::int64_t, std::int32_t>> needed;
  bool operator==(const KeysNeeded&) const = default;
};
struct KeysAvailable {
  std::int64_t channel = 0;
  bool operator==(const KeysAvailable&) const = default;
};
struct ChannelGranted {
  std::int64_t channel = 0;
  bool operator==(const ChannelGranted&) const = default;
};

}  // namespace server_msg

// The wire name and fields of every variant, in the same order.
VEL_WIRE_UNIT(server_msg::Ok, "Ok");
VEL_WIRE_STRUCT(server_msg::Error, "Error", req("message", &server_msg::Error::message));
VEL_WIRE_STRUCT(server_msg::Registered, "Registered", req("user", &server_msg::Registered::user),
                req("token", &server_msg::Registered::token).redacted());
VEL_WIRE_STRUCT(server_msg::LoggedIn, "LoggedIn", req("user", &server_msg::LoggedIn::user),
                def("handle", &server_msg::LoggedIn::handle));
VEL_WIRE_STRUCT(server_msg::KeyBundle, "KeyBundle", req("user", &server_msg::KeyBundle::user),
                req("identity", &server_msg::KeyBundle::identity),
                opt("one_time_key", &server_msg::KeyBundle::one_time_key));
VEL_WIRE_STRUCT(server_msg::Identity, "Identity", req("user", &server_msg::Identity::user),
                req("identity", &server_msg::Identity::identity));
VEL_WIRE_STRUCT(server_msg::ServerCreated, "ServerCreated",
                req("server", &server_msg::ServerCreated::server));
VEL_WIRE_STRUCT(server_msg::ChannelCreated, "ChannelCreated",
                req("channel", &server_msg::ChannelCreated::channel));
VEL_WIRE_STRUCT(server_msg::ChannelInfo, "ChannelInfo",
                req("channel", &server_msg::ChannelInfo::channel),
                req("server", &server_msg::ChannelInfo::server),
                req("name", &server_msg::ChannelInfo::name),
                req("epoch", &server_msg::ChannelInfo::epoch),
                req("rotation_pending", &server_msg::ChannelInfo::rotation_pending),
                req("history_visible", &server_msg::ChannelInfo::history_visible),
                req("members", &server_msg::ChannelInfo::members));
VEL_WIRE_STRUCT(server_msg::ChannelKeys, "ChannelKeys",
                req("keys", &server_msg::ChannelKeys::keys));
VEL_WIRE_STRUCT(server_msg::History, "History", req("messages", &server_msg::History::messages));
VEL_WIRE_STRUCT(server_msg::Profile, "Profile", req("user", &server_msg::Profile::user),
                opt("server", &server_msg::Profile::server),
                req("profile", &server_msg::Profile::profile));
VEL_WIRE_STRUCT(server_msg::User, "User", req("user", &server_msg::User::user));
VEL_WIRE_STRUCT(server_msg::AuthConfig, "AuthConfig",
                opt("client_id", &server_msg::AuthConfig::client_id),
                req("authorize_url", &server_msg::AuthConfig::authorize_url),
                req("scope", &server_msg::AuthConfig::scope),
                req("dev_register", &server_msg::AuthConfig::dev_register));
VEL_WIRE_STRUCT(server_msg::SignedIn, "SignedIn", req("user", &server_msg::SignedIn::user),
                req("handle", &server_msg::SignedIn::handle),
                req("token", &server_msg::SignedIn::token).redacted(),
                req("new_account", &server_msg::SignedIn::new_account),
                def("has_backup", &server_msg::SignedIn::has_backup),
                def("identity_kept", &server_msg::SignedIn::identity_kept));
VEL_WIRE_STRUCT(server_msg::Servers, "Servers", req("servers", &server_msg::Servers::servers));
VEL_WIRE_STRUCT(server_msg::Members, "Members", req("server", &server_msg::Members::server),
                req("members", &server_msg::Members::members));
VEL_WIRE_STRUCT(server_msg::RoleCreated, "RoleCreated",
                req("role", &server_msg::RoleCreated::role));
VEL_WIRE_STRUCT(server_msg::Invite, "Invite", req("code", &server_msg::Invite::code));
VEL_WIRE_STRUCT(server_msg::Joined, "Joined", req("server", &server_msg::Joined::server));
VEL_WIRE_STRUCT(server_msg::ChannelOverrides, "ChannelOverrides",
                req("channel", &server_msg::ChannelOverrides::channel),
                req("overrides", &server_msg::ChannelOverrides::overrides));
VEL_WIRE_STRUCT(server_msg::Bans, "Bans", req("server", &server_msg::Bans::server),
                req("bans", &server_msg::Bans::bans));
VEL_WIRE_STRUCT(server_msg::AuditLog, "AuditLog", req("server", &server_msg::AuditLog::server),
                req("entries", &server_msg::AuditLog::entries));
VEL_WIRE_STRUCT(server_msg::Invites, "Invites", req("server", &server_msg::Invites::server),
                req("invites", &server_msg::Invites::invites));
VEL_WIRE_STRUCT(server_msg::Directory, "Directory",
                req("servers", &server_msg::Directory::servers));
VEL_WIRE_STRUCT(server_msg::WebhookCreated, "WebhookCreated",
                req("id", &server_msg::WebhookCreated::id),
                req("token", &server_msg::WebhookCreated::token).redacted());
VEL_WIRE_STRUCT(server_msg::Webhooks, "Webhooks", req("server", &server_msg::Webhooks::server),
                req("hooks", &server_msg::Webhooks::hooks));
VEL_WIRE_STRUCT(server_msg::BotCreated, "BotCreated", req("user", &server_msg::BotCreated::user),
                req("handle", &server_msg::BotCreated::handle),
                req("token", &server_msg::BotCreated::token).redacted());
VEL_WIRE_STRUCT(server_msg::Blocks, "Blocks", req("users", &server_msg::Blocks::users));
VEL_WIRE_STRUCT(server_msg::MomentsChannel, "MomentsChannel",
                req("channel", &server_msg::MomentsChannel::channel));
VEL_WIRE_STRUCT(server_msg::Moments, "Moments", req("moments", &server_msg::Moments::moments));
VEL_WIRE_STRUCT(server_msg::CallSignal, "CallSignal", req("msg", &server_msg::CallSignal::msg));
VEL_WIRE_STRUCT(server_msg::VoiceRoom, "VoiceRoom", req("room", &server_msg::VoiceRoom::room));
VEL_WIRE_STRUCT(server_msg::VoiceRooms, "VoiceRooms", req("rooms", &server_msg::VoiceRooms::rooms));
VEL_WIRE_STRUCT(server_msg::IceServers, "IceServers",
                req("servers", &server_msg::IceServers::servers));
VEL_WIRE_STRUCT(server_msg::ActivityChanged, "ActivityChanged",
                req("user", &server_msg::ActivityChanged::user),
                opt("activity", &server_msg::ActivityChanged::activity));
VEL_WIRE_STRUCT(server_msg::Activities, "Activities",
                req("activities", &server_msg::Activities::activities));
VEL_WIRE_STRUCT(server_msg::Admin, "Admin", req("reply", &server_msg::Admin::reply));
VEL_WIRE_STRUCT(server_msg::AccountBanned, "AccountBanned",
                req("reason", &server_msg::AccountBanned::reason));
VEL_WIRE_STRUCT(server_msg::Leaderboard, "Leaderboard",
                req("server", &server_msg::Leaderboard::server),
                req("entries", &server_msg::Leaderboard::entries),
                opt("my_rank", &server_msg::Leaderboard::my_rank),
                req("my_xp", &server_msg::Leaderboard::my_xp));
VEL_WIRE_STRUCT(server_msg::MediaUploaded, "MediaUploaded",
                req("id", &server_msg::MediaUploaded::id));
VEL_WIRE_STRUCT(server_msg::Media, "Media", req("id", &server_msg::Media::id),
                req("content_type", &server_msg::Media::content_type),
                req("data", &server_msg::Media::data));
VEL_WIRE_STRUCT(server_msg::Privacy, "Privacy", req("privacy", &server_msg::Privacy::privacy));
VEL_WIRE_STRUCT(server_msg::PartStored, "PartStored", req("blob", &server_msg::PartStored::blob));
VEL_WIRE_STRUCT(server_msg::Statuses, "Statuses", req("statuses", &server_msg::Statuses::statuses));
VEL_WIRE_STRUCT(server_msg::Pins, "Pins", req("channel", &server_msg::Pins::channel),
                req("messages", &server_msg::Pins::messages));
VEL_WIRE_STRUCT(server_msg::Part, "Part", req("blob", &server_msg::Part::blob),
                req("index", &server_msg::Part::index), req("data", &server_msg::Part::data),
                req("last", &server_msg::Part::last));
VEL_WIRE_STRUCT(server_msg::Friends, "Friends", req("friends", &server_msg::Friends::friends));
VEL_WIRE_STRUCT(server_msg::LinkPreview, "LinkPreview",
                opt("preview", &server_msg::LinkPreview::preview));
VEL_WIRE_STRUCT(server_msg::Emojis, "Emojis", req("server", &server_msg::Emojis::server),
                req("emojis", &server_msg::Emojis::emojis));
VEL_WIRE_STRUCT(server_msg::DmThread, "DmThread", req("thread", &server_msg::DmThread::thread),
                req("peer", &server_msg::DmThread::peer),
                req("peer_identity", &server_msg::DmThread::peer_identity),
                opt("epoch", &server_msg::DmThread::epoch),
                req("keys", &server_msg::DmThread::keys),
                req("peer_has_key", &server_msg::DmThread::peer_has_key));
VEL_WIRE_STRUCT(server_msg::DmSent, "DmSent", req("id", &server_msg::DmSent::id),
                req("sent_at_ms", &server_msg::DmSent::sent_at_ms));
VEL_WIRE_STRUCT(server_msg::DmThreads, "DmThreads",
                req("threads", &server_msg::DmThreads::threads));
VEL_WIRE_STRUCT(server_msg::DmHistory, "DmHistory", req("thread", &server_msg::DmHistory::thread),
                req("messages", &server_msg::DmHistory::messages));
VEL_WIRE_STRUCT(server_msg::KeyBackup, "KeyBackup",
                opt("data", &server_msg::KeyBackup::data).redacted());
VEL_WIRE_STRUCT(server_msg::DmMessage, "DmMessage",
                req("message", &server_msg::DmMessage::message));
VEL_WIRE_UNIT(server_msg::FriendsChanged, "FriendsChanged");
VEL_WIRE_STRUCT(server_msg::PinsChanged, "PinsChanged",
                req("channel", &server_msg::PinsChanged::channel));
VEL_WIRE_STRUCT(server_msg::MessageDeleted, "MessageDeleted",
                req("channel", &server_msg::MessageDeleted::channel),
                req("id", &server_msg::MessageDeleted::id));
VEL_WIRE_STRUCT(server_msg::Typing, "Typing", req("user", &server_msg::Typing::user),
                opt("channel", &server_msg::Typing::channel));
VEL_WIRE_STRUCT(server_msg::PresenceChanged, "PresenceChanged",
                req("user", &server_msg::PresenceChanged::user),
                req("status", &server_msg::PresenceChanged::status));
VEL_WIRE_STRUCT(server_msg::ProfileChanged, "ProfileChanged",
                req("user", &server_msg::ProfileChanged::user));
VEL_WIRE_STRUCT(server_msg::ServerChanged, "ServerChanged",
                req("server", &server_msg::ServerChanged::server));
VEL_WIRE_STRUCT(server_msg::Dm, "Dm", req("id", &server_msg::Dm::id),
                req("from", &server_msg::Dm::from),
                req("from_identity", &server_msg::Dm::from_identity),
                req("ct", &server_msg::Dm::ct));
VEL_WIRE_STRUCT(server_msg::ChannelMessage, "ChannelMessage",
                req("message", &server_msg::ChannelMessage::message));
VEL_WIRE_STRUCT(server_msg::RotationRequired, "RotationRequired",
                req("channel", &server_msg::RotationRequired::channel));
VEL_WIRE_STRUCT(server_msg::KeysNeeded, "KeysNeeded",
                req("channel", &server_msg::KeysNeeded::channel),
                req("needed", &server_msg::KeysNeeded::needed));
VEL_WIRE_STRUCT(server_msg::KeysAvailable, "KeysAvailable",
                req("channel", &server_msg::KeysAvailable::channel));
VEL_WIRE_STRUCT(server_msg::ChannelGranted, "ChannelGranted",
                req("channel", &server_msg::ChannelGranted::channel));

// The server message enum, its variants in index order.
using ServerMsgVariant = std::variant<
    server_msg::Ok, server_msg::Error, server_msg::Registered, server_msg::LoggedIn,
    server_msg::KeyBundle, server_msg::Identity, server_msg::ServerCreated,
    server_msg::ChannelCreated, server_msg::ChannelInfo, server_msg::ChannelKeys,
    server_msg::History, server_msg::Profile, server_msg::User, server_msg::AuthConfig,
    server_msg::SignedIn, server_msg::Servers, server_msg::Members, server_msg::RoleCreated,
    server_msg::Invite, server_msg::Joined, server_msg::ChannelOverrides, server_msg::Bans,
    server_msg::AuditLog, server_msg::Invites, server_msg::Directory, server_msg::WebhookCreated,
    server_msg::Webhooks, server_msg::BotCreated, server_msg::Blocks, server_msg::MomentsChannel,
    server_msg::Moments, server_msg::CallSignal, server_msg::VoiceRoom, server_msg::VoiceRooms,
    server_msg::IceServers, server_msg::ActivityChanged, server_msg::Activities, server_msg::Admin,
    server_msg::AccountBanned, server_msg::Leaderboard, server_msg::MediaUploaded,
    server_msg::Media, server_msg::Privacy, server_msg::PartStored, server_msg::Statuses,
    server_msg::Pins, server_msg::Part, server_msg::Friends, server_msg::LinkPreview,
    server_msg::Emojis, server_msg::DmThread, server_msg::DmSent, server_msg::DmThreads,
    server_msg::DmHistory, server_msg::KeyBackup, server_msg::DmMessage, server_msg::FriendsChanged,
    server_msg::PinsChanged, server_msg::MessageDeleted, server_msg::Typing,
    server_msg::PresenceChanged, server_msg::ProfileChanged, server_msg::ServerChanged,
    server_msg::Dm, server_msg::ChannelMessage, server_msg::RotationRequired,
    server_msg::KeysNeeded, server_msg::KeysAvailable, server_msg::ChannelGranted>;
static_assert(std::variant_size_v<ServerMsgVariant> == 69);

// One server message. A named type rather than an alias of the
// variant, so that its special members are compiled once (server_msg.cpp)
// instead of in every file that builds or copies one. It is the variant
// itself otherwise: std::visit, std::get, std::holds_alternative and index()
// take it as they are.
struct ServerMsg : ServerMsgVariant {
  using variant_type = ServerMsgVariant;

  ServerMsg() noexcept;
  ServerMsg(const ServerMsg& other);
  ServerMsg(ServerMsg&& other) noexcept;
  ServerMsg& operator=(const ServerMsg& other);
  ServerMsg& operator=(ServerMsg&& other) noexcept;
  ~ServerMsg();

  // From one of its variants. The variant is built in server_msg_value.cpp, so
  // that no caller compiles the construction of any alternative.
  template <class A>
  requires is_alternative_v<A, variant_type> ServerMsg(
      A alternative)  // NOLINT(google-explicit-constructor): a variant converts alike
      : ServerMsg(from_alternative(alternative_index_v<A, variant_type>, &alternative)) {}

  bool operator==(const ServerMsg& other) const;

  [[nodiscard]] const variant_type& variant() const noexcept { return *this; }
  [[nodiscard]] variant_type& variant() noexcept { return *this; }

 private:
  template <class A>
  ServerMsg(std::in_place_type_t<A> tag, A&& alternative)
      : variant_type(tag, std::move(alternative)) {}

  // Moves *alternative, the alternative at `index`, into a new value.
  static ServerMsg from_alternative(std::size_t index, void* alternative);
  template <class A>
  static ServerMsg make(void* alternative);
};
VEL_WIRE_VARIANT(ServerMsg, "ServerMsg");
VEL_WIRE_DECLARE_CODEC(ServerMsg);

// Reads one server message in any form a sender may use: a one-entry map from
// the variant's name, bytes or index to its content, or the bare identifier
// of a unit variant.
void decode_server_msg(Reader& r, ServerMsg& out);

}  // namespace vel::wire

template <>
struct std::variant_size<vel::wire::ServerMsg> : std::variant_size<vel::wire::ServerMsgVariant> {};
template <std::size_t I>
struct std::variant_alternative<I, vel::wire::ServerMsg>
    : std::variant_alternative<I, vel::wire::ServerMsgVariant> {};
