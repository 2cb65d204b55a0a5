// The requests the client sends: the enum ClientMsg, one struct per variant.
//
// Variants are declared in their fixed order; a sender may name a variant by
// its index, so the order must never change. A unit variant travels as its
// bare name; a variant with fields as a one-entry map from its name to its
// fields, every field present (an absent optional one as nil).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/wire/codec.hpp"
#include "core/wire/records.hpp"
#include "core/wire/schema.hpp"
#include "core/wire/writer.hpp"

namespace vel::wire {

// Record names are spelled wire::X here: some variants share a record's name.
namespace client_msg {

// Sign-in. A new account takes the chosen handle and this device's public
// identity; a new connection signs in with the saved session token.
struct Register {
  std::string handle;
  wire::PublicIdentity identity;
  // Compares member by member in declaration order and stops at the first difference. std::variant
  // can only be compared when its alternatives can, so the empty structs below carry this line
  // too. A defaulted comparison is deleted when a member has none of its own, so the nested wire
  // records must be comparable as well.
  bool operator==(const Register&) const = default;
};
// The token is the sole field: the request names no user or handle, so the receiver has to work
// out the account from the token alone.
struct Login {
  std::string token;
  bool operator==(const Login&) const = default;
};

// Device keys: publish one-time and fallback keys, claim a peer's bundle,
// fetch a peer's identity.
struct UploadOneTimeKeys {
  // One list serves both one-time and fallback keys. The request has no field that tells them
  // apart, so any such mark has to be inside the entries themselves.
  std::vector<wire::OneTimeKey> keys;
  bool operator==(const UploadOneTimeKeys&) const = default;
};
struct ClaimKeys {
  // A plain id has no absent state. Left at its default it is still a present field with the value
  // 0, so the sender has to fill it in before encoding. The same holds for the other non-optional
  // ids below.
  std::int64_t user = 0;
  bool operator==(const ClaimKeys&) const = default;
};
struct GetIdentity {
  std::int64_t user = 0;
  bool operator==(const GetIdentity&) const = default;
};

// Pairwise-encrypted direct messages and their acknowledgement.
struct SendDm {
  // Addresses a user, where the later SendDmV2 addresses a thread. The ciphertext types differ too
  // (OlmCiphertext here, ChannelCiphertext there), so the payload of one form cannot be put into
  // the other.
  std::int64_t to = 0;
  wire::OlmCiphertext ct;
  bool silent = false;  // content that must not notify
  bool operator==(const SendDm&) const = default;
};
struct AckDm {
  std::int64_t id = 0;
  bool operator==(const AckDm&) const = default;
};

// Servers and their channels.
struct CreateServer {
  std::string name;
  bool operator==(const CreateServer&) const = default;
};
struct CreateChannel {
  std::int64_t server = 0;
  std::string name;
  // The starting value of the setting that SetHistoryVisible changes on an existing channel.
  bool history_visible = false;
  // Kind and the flags below are independent fields. A sender that fills in only server and name
  // asks for a text channel with every flag off, and setting voice or forum leaves kind at Text
  // unless the sender changes that as well.
  wire::ChannelKind kind = wire::ChannelKind::Text;
  bool everyone = false;
  bool announcement = false;
  bool forum = false;
  bool voice = false;
  bool operator==(const CreateChannel&) const = default;
};
struct DeleteChannel {
  std::int64_t channel = 0;
  bool operator==(const DeleteChannel&) const = default;
};
// Only the given parts change.
struct UpdateChannel {
  std::int64_t channel = 0;
  // An empty string is a given value, not a missing one: nullopt leaves the name as it is, while
  // "" is sent as the new name. For channel 7 with only topic set to "", the fields travel as
  // channel 7, name nil and topic "".
  std::optional<std::string> name;
  std::optional<std::string> topic;
  bool operator==(const UpdateChannel&) const = default;
};

// Messages.
struct DeleteMessage {
  // The message id stands alone here, without its channel, whereas Pin names both.
  std::int64_t id = 0;
  bool operator==(const DeleteMessage&) const = default;
};
// In a channel, or toward one user.
struct Typing {
  // The two optionals express a choice: the sender sets the one that applies and leaves the other
  // as nullopt. Typing in channel 12 travels as channel 12 with to nil. The type does not enforce
  // the choice, so whoever builds the request must.
  std::optional<std::int64_t> channel;
  std::optional<std::int64_t> to;
  bool operator==(const Typing&) const = default;
};

// Channel order and per-user access.
struct ReorderChannels {
  std::int64_t server = 0;
  // The position in the list is the only ordering information sent; there are no position numbers.
  // The list 9, 4, 7 puts channel 9 first and channel 7 last.
  std::vector<std::int64_t> order;  // the server's channel ids in their new order
  bool operator==(const ReorderChannels&) const = default;
};
// Whether new members see earlier messages.
struct SetHistoryVisible {
  std::int64_t channel = 0;
  // States the wanted value rather than asking for a toggle, so sending the same request twice
  // asks for the same outcome.
  bool visible = false;
  bool operator==(const SetHistoryVisible&) const = default;
};
// Grant and Revoke have the same fields, so only the variant's name tells giving access from
// taking it away. Both ids share one integer type: with positional initialisation, swapped ids
// still compile, and the channel has to come first.
struct Grant {
  std::int64_t channel = 0;
  std::int64_t user = 0;
  bool operator==(const Grant&) const = default;
};
struct Revoke {
  std::int64_t channel = 0;
  std::int64_t user = 0;
  bool operator==(const Revoke&) const = default;
};

// Channel keys (one wrapped copy per member) and encrypted channel messages.
struct ChannelInfo {
  std::int64_t channel = 0;
  bool operator==(const ChannelInfo&) const = default;
};
struct UploadChannelKeys {
  std::int64_t channel = 0;
  // As each entry is a copy wrapped for one member, the list grows with the membership of the
  // channel. The channel id is given once for the whole list.
  std::vector<wire::WrappedKey> keys;
  bool operator==(const UploadChannelKeys&) const = default;
};
struct FetchChannelKeys {
  std::int64_t channel = 0;
  bool operator==(const FetchChannelKeys&) const = default;
};
// Has no channel field beside the ciphertext, unlike SendDmV2, which names its thread next to a
// message of the same type. Code that needs the target channel cannot read it from this struct
// directly.
struct SendChannel {
  wire::ChannelCiphertext msg;
  bool silent = false;  // content that must not notify
  bool operator==(const SendChannel&) const = default;
};
// At most limit messages, older than before when it is given.
struct History {
  std::int64_t channel = 0;
  // The bound is exclusive: with before at 900 and limit at 50, the request asks for at most 50
  // messages older than 900, so the one at 900 is not asked for again when paging backwards.
  std::optional<std::int64_t> before;
  // Must be set by the sender. The default 0 is not described as "no limit" here, in contrast to
  // the zeros in CreateInvite.
  std::uint32_t limit = 0;
  bool operator==(const History&) const = default;
};

// Profiles, global and per server.
struct SetProfile {
  wire::Profile profile;
  bool operator==(const SetProfile&) const = default;
};
// No profile resets the user's profile in that server.
struct SetServerProfile {
  std::int64_t server = 0;
  // Here nullopt is an instruction, not "leave unchanged" as in UpdateChannel. A sender that wants
  // to keep the override must not send this request with an empty profile.
  std::optional<wire::ProfileOverride> profile;
  bool operator==(const SetServerProfile&) const = default;
};
// As seen in one server when server is given.
struct GetProfile {
  std::int64_t user = 0;
  // With nullopt the request asks for the global profile, without any server's overrides.
  std::optional<std::int64_t> server;
  bool operator==(const GetProfile&) const = default;
};

// Sign-in through the identity provider, and looking users up.
struct AuthConfig {
  // With no members to compare, two values are equal whatever happens. The type alone is the
  // message: such a unit variant travels as its bare name, here "AuthConfig".
  bool operator==(const AuthConfig&) const = default;
};
// The authorisation code, the verifier of its challenge and the redirect
// address that was used.
struct SignInOv {
  std::string code;
  // This is the verifier of the PKCE extension to OAuth. It must be the very string whose
  // challenge went out with the authorisation request, because the provider checks one against the
  // other before it honours the code. A freshly made verifier would not match.
  std::string code_verifier;
  // OAuth compares this with the address given when the code was requested, so it has to be
  // repeated exactly, not rebuilt in an equivalent spelling.
  std::string redirect_uri;
  wire::PublicIdentity identity;
  bool keep_identity = false;
  bool operator==(const SignInOv&) const = default;
};
struct FindUser {
  std::string handle;
  bool operator==(const FindUser&) const = default;
};

// Server membership and settings.
struct MyServers {
  bool operator==(const MyServers&) const = default;
};
struct UpdateServer {
  std::int64_t server = 0;
  // Both parts are optional, as in UpdateChannel. A sender changing only the icon leaves name as
  // nullopt, which travels as nil, and does not have to know the current name.
  std::optional<std::string> name;
  std::optional<std::string> icon;
  bool operator==(const UpdateServer&) const = default;
};
struct ServerMembers {
  std::int64_t server = 0;
  bool operator==(const ServerMembers&) const = default;
};

// Roles; permissions is a bit set.
struct CreateRole {
  std::int64_t server = 0;
  std::string name;
  std::uint32_t color = 0;
  // Each permission is one bit, so the field holds up to 64 of them. Bits 0 and 3 together give 1
  // + 8 = 9. SetChannelOverride uses the same width for its two sets.
  std::uint64_t permissions = 0;
  bool operator==(const CreateRole&) const = default;
};
// Unlike UpdateChannel, nothing here is optional: name, color and permissions are all sent. A
// sender that changes just the colour must copy in the current name and permissions, or it sends
// an empty name and permissions 0. The role is found by its own id, with no server id beside it.
struct UpdateRole {
  std::int64_t role = 0;
  std::string name;
  std::uint32_t color = 0;
  std::uint64_t permissions = 0;
  bool operator==(const UpdateRole&) const = default;
};
struct DeleteRole {
  std::int64_t role = 0;
  bool operator==(const DeleteRole&) const = default;
};
struct SetMemberRoles {
  std::int64_t server = 0;
  std::int64_t user = 0;
  std::vector<std::int64_t> roles;
  bool operator==(const SetMemberRoles&) const = default;
};

// Invites, kicks, and deleting or leaving a server.
struct CreateInvite {
  std::int64_t server = 0;
  bool fresh = false;
  // Zero is taken for "no limit" in both fields, so it cannot mean an invite that admits nobody.
  // With max_uses 5 and expires_secs 3600 the invite is good for five uses within an hour; with
  // both left at their defaults neither limit applies.
  std::uint32_t max_uses = 0;      // 0 for no limit
  std::uint32_t expires_secs = 0;  // 0 for no limit
  bool operator==(const CreateInvite&) const = default;
};
struct DeleteServer {
  std::int64_t server = 0;
  bool operator==(const DeleteServer&) const = default;
};
// Carries the code instead of a server id, so someone holding only an invite can send it.
// JoinPublic is the form that names the server.
struct JoinInvite {
  std::string code;
  bool operator==(const JoinInvite&) const = default;
};
struct Kick {
  std::int64_t server = 0;
  std::int64_t user = 0;
  bool operator==(const Kick&) const = default;
};
struct LeaveServer {
  std::int64_t server = 0;
  bool operator==(const LeaveServer&) const = default;
};

// Pictures, and files stored part by part.
struct UploadMedia {
  std::string content_type;
  // The whole picture goes in one request, with its content type beside it. UploadPart is the form
  // for data that is split, and it carries no content type.
  Bytes data;
  bool operator==(const UploadMedia&) const = default;
};
struct GetMedia {
  std::int64_t id = 0;
  bool operator==(const GetMedia&) const = default;
};
// A stored file goes up as a chain of these. The first part has no blob; the later ones need the
// stored file's id, so the second cannot be sent until that id is known. Three parts carry blob
// nil, id, id and last false, false, true. A file that fits in one part has blob nil and last true
// in the same request.
struct UploadPart {
  std::optional<std::int64_t> blob;  // none for the first part, then the stored file's id
  std::uint32_t index = 0;
  Bytes data;
  bool last = false;  // the final part
  bool operator==(const UploadPart&) const = default;
};
// Fetches one part per request, chosen by index. The request cannot ask for a range or for the
// number of parts, so a reader needs to know from elsewhere where the file ends.
struct GetPart {
  std::int64_t blob = 0;
  std::uint32_t index = 0;
  bool operator==(const GetPart&) const = default;
};

// Privacy settings and the friends list.
struct GetPrivacy {
  bool operator==(const GetPrivacy&) const = default;
};
struct SetPrivacy {
  wire::Privacy privacy;
  bool operator==(const SetPrivacy&) const = default;
};
struct Friends {
  bool operator==(const Friends&) const = default;
};

// Push endpoints; their keys never appear in diagnostics.
struct RegisterPush {
  std::string endpoint;
  // With auth below, this is the key material of a Web Push subscription: p256dh is the
  // subscriber's public key on the P-256 curve and auth a shared secret. Messages are encrypted
  // with both, so the two must come from the same subscription as the endpoint.
  std::string p256dh;
  std::string auth;
  // The muted channels and servers travel only in this request. After a change to either list, a
  // sender has to register again with both lists filled in, since the fields are required and an
  // empty list says that nothing is muted.
  std::vector<std::int64_t> muted_channels;
  std::vector<std::int64_t> muted_servers;
  std::optional<std::string> key;
  bool operator==(const RegisterPush&) const = default;
};
// The endpoint string is the only handle on a registration, so it must be the one that
// RegisterPush sent.
struct UnregisterPush {
  std::string endpoint;
  bool operator==(const UnregisterPush&) const = default;
};

// Pinned messages.
struct Pin {
  std::int64_t channel = 0;
  std::int64_t id = 0;
  bool on = false;  // false unpins
  bool operator==(const Pin&) const = default;
};
struct Pins {
  std::int64_t channel = 0;
  bool operator==(const Pins&) const = default;
};

// Presence and friends.
struct Statuses {
  // Takes a list, so one request covers many users instead of one request for each.
  std::vector<std::int64_t> users;
  bool operator==(const Statuses&) const = default;
};
struct AddFriend {
  std::int64_t user = 0;
  bool operator==(const AddFriend&) const = default;
};
struct RemoveFriend {
  std::int64_t user = 0;
  bool operator==(const RemoveFriend&) const = default;
};

// A preview card of a web address.
struct LinkPreview {
  std::string url;
  bool operator==(const LinkPreview&) const = default;
};

// Custom emojis and stickers.
struct Emojis {
  std::int64_t server = 0;
  bool operator==(const Emojis&) const = default;
};
// media is the reference of the uploaded picture.
struct AddEmoji {
  std::int64_t server = 0;
  std::string name;
  // A string, while GetMedia takes a numeric id. The two are different types, so one does not
  // convert into the other by itself.
  std::string media;
  bool sticker = false;
  bool operator==(const AddEmoji&) const = default;
};
// Names the server as well as the emoji, so a sender must keep both when it lists them. The
// request has no sticker flag; stickers are deleted in the same way.
struct DeleteEmoji {
  std::int64_t server = 0;
  std::int64_t id = 0;
  bool operator==(const DeleteEmoji&) const = default;
};

// Direct threads, encrypted with a thread key; DmOpen opens, or finds, the
// thread with a user.
struct DmOpen {
  std::int64_t user = 0;
  bool operator==(const DmOpen&) const = default;
};
struct DmUploadKeys {
  // DmOpen comes first: it opens or finds the thread that this id refers to. Apart from that the
  // request mirrors UploadChannelKeys, with a thread in place of the channel and the same
  // WrappedKey entries.
  std::int64_t thread = 0;
  std::vector<wire::WrappedKey> keys;
  bool operator==(const DmUploadKeys&) const = default;
};
// Keeps the thread outside the ciphertext, so it can be read without decrypting the message. A
// sender that knows only the user has to get the thread through DmOpen before it can fill this in.
struct SendDmV2 {
  std::int64_t thread = 0;
  wire::ChannelCiphertext msg;
  bool silent = false;  // content that must not notify
  bool operator==(const SendDmV2&) const = default;
};
struct DmThreads {
  bool operator==(const DmThreads&) const = default;
};
struct DmHistory {
  std::int64_t thread = 0;
  std::optional<std::int64_t> before;
  // History has no such field. It lets a client ask for what came later than a point it already
  // has, where before pages back into the past. Both are optional and independent, so a request
  // may set either, both or neither.
  std::optional<std::int64_t> after;
  std::uint32_t limit = 0;
  bool operator==(const DmHistory&) const = default;
};

// The sealed key backup, and replacing the published identity.
struct SetKeyBackup {
  // Opaque bytes here: the backup is sealed before it gets into the request. None of the three
  // backup requests carries an id, so a sender cannot choose between several backups.
  Bytes data;
  bool operator==(const SetKeyBackup&) const = default;
};
struct GetKeyBackup {
  bool operator==(const GetKeyBackup&) const = default;
};
struct DeleteKeyBackup {
  bool operator==(const DeleteKeyBackup&) const = default;
};
struct ResetIdentity {
  wire::PublicIdentity identity;
  bool operator==(const ResetIdentity&) const = default;
};

// Role permission overrides and slow mode of a channel.
struct ChannelOverrides {
  std::int64_t channel = 0;
  bool operator==(const ChannelOverrides&) const = default;
};
struct SetChannelOverride {
  std::int64_t channel = 0;
  std::int64_t role = 0;
  // Two sets give each permission three states: allowed, denied, or not overridden when its bit is
  // clear in both. With allow 4 and deny 1, bit 2 is granted, bit 0 is refused and the others have
  // no override. The type does not keep the sets apart, so the sender should not set one bit in
  // both.
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
  bool operator==(const SetChannelOverride&) const = default;
};
struct SetSlowMode {
  std::int64_t channel = 0;
  std::uint32_t seconds = 0;
  bool operator==(const SetSlowMode&) const = default;
};

// Moderation.
struct Ban {
  std::int64_t server = 0;
  std::int64_t user = 0;
  // Required, not optional, so a ban without a reason is sent with an empty string and cannot be
  // told from one whose reason was left blank.
  std::string reason;
  bool operator==(const Ban&) const = default;
};
struct Unban {
  std::int64_t server = 0;
  std::int64_t user = 0;
  bool operator==(const Unban&) const = default;
};
struct Bans {
  std::int64_t server = 0;
  bool operator==(const Bans&) const = default;
};
struct Timeout {
  std::int64_t server = 0;
  std::int64_t user = 0;
  std::uint32_t seconds = 0;
  bool operator==(const Timeout&) const = default;
};
// A page of entries older than before when it is given.
struct AuditLog {
  std::int64_t server = 0;
  // There is no limit field, so unlike in History the sender does not choose the size of a page.
  // It moves back by giving a new before.
  std::optional<std::int64_t> before;
  bool operator==(const AuditLog&) const = default;
};

// Invite codes of a server.
struct Invites {
  std::int64_t server = 0;
  bool operator==(const Invites&) const = default;
};
struct DeleteInvite {
  // The code identifies the invite by itself; no server id goes with it, although Invites lists
  // them by server.
  std::string code;
  bool operator==(const DeleteInvite&) const = default;
};

// The public directory.
struct SetListing {
  std::int64_t server = 0;
  // The underscore is there because public is a C++ keyword. The field still travels as "public",
  // which the wire description below spells separately.
  bool public_ = false;
  std::string description;
  bool operator==(const SetListing&) const = default;
};
struct Directory {
  std::string query;
  bool operator==(const Directory&) const = default;
};
struct JoinPublic {
  std::int64_t server = 0;
  bool operator==(const JoinPublic&) const = default;
};

// Webhooks and bots.
struct CreateWebhook {
  std::int64_t channel = 0;
  std::string name;
  bool operator==(const CreateWebhook&) const = default;
};
struct Webhooks {
  std::int64_t server = 0;
  bool operator==(const Webhooks&) const = default;
};
struct DeleteWebhook {
  std::int64_t id = 0;
  bool operator==(const DeleteWebhook&) const = default;
};
// identity is the public identity of the bot's new device.
struct CreateBot {
  std::int64_t server = 0;
  std::string name;
  wire::PublicIdentity identity;
  bool operator==(const CreateBot&) const = default;
};
struct DeleteBot {
  std::int64_t server = 0;
  std::int64_t user = 0;
  bool operator==(const DeleteBot&) const = default;
};

// Group conversations.
struct CreateGroup {
  std::string name;
  std::vector<std::int64_t> members;
  bool operator==(const CreateGroup&) const = default;
};
struct AddToGroup {
  // Holds the id of the group: there is no separate group field, so groups are addressed through
  // the same field name that the server requests use.
  std::int64_t server = 0;
  std::int64_t user = 0;
  bool operator==(const AddToGroup&) const = default;
};

// Blocked users.
struct Block {
  std::int64_t user = 0;
  bool operator==(const Block&) const = default;
};
struct Unblock {
  std::int64_t user = 0;
  bool operator==(const Unblock&) const = default;
};
struct Blocks {
  bool operator==(const Blocks&) const = default;
};

// Moments.
struct MyMomentsChannel {
  bool operator==(const MyMomentsChannel&) const = default;
};
struct Moments {
  bool operator==(const Moments&) const = default;
};

// The experience leaderboard of a server.
struct Leaderboard {
  std::int64_t server = 0;
  bool operator==(const Leaderboard&) const = default;
};

// Calls: encrypted call signals relayed to one user, and voice rooms.
struct CallSignal {
  std::int64_t to = 0;
  // Uses the channel ciphertext type although it goes to a single user. The recipient is outside
  // the ciphertext, so the signal can be relayed without being decrypted.
  wire::ChannelCiphertext msg;
  bool operator==(const CallSignal&) const = default;
};
struct VoiceJoin {
  std::int64_t channel = 0;
  // The sender's microphone and camera state at the moment of joining. Both are required, and the
  // defaults announce someone unmuted and without video.
  bool muted = false;
  bool video = false;
  bool operator==(const VoiceJoin&) const = default;
};
// Names no channel, unlike VoiceJoin, so which room is left has to follow from what the receiver
// knows of the sender.
struct VoiceLeave {
  bool operator==(const VoiceLeave&) const = default;
};
struct VoiceRooms {
  std::int64_t server = 0;
  bool operator==(const VoiceRooms&) const = default;
};
struct IceServers {
  bool operator==(const IceServers&) const = default;
};

// Activities; SetActivity without one clears the user's.
struct SetActivity {
  std::optional<wire::Activity> activity;
  bool operator==(const SetActivity&) const = default;
};
struct Activities {
  std::vector<std::int64_t> users;
  bool operator==(const Activities&) const = default;
};

// Site administration.
struct Admin {
  // All administration goes through this one variant, with the actual request nested inside.
  // Extending AdminRequest therefore does not move any index in the ClientMsg list.
  wire::AdminRequest req;
  bool operator==(const Admin&) const = default;
};

}  // namespace client_msg

// The wire name and fields of every variant, in the same order.
VEL_WIRE_STRUCT(client_msg::Register, "Register", req("handle", &client_msg::Register::handle),
                req("identity", &client_msg::Register::identity));
// req marks a field that is always there, and opt, used below, one that may be absent. redacted()
// keeps the value out of diagnostics; it does not change what is sent, so the token still reaches
// the receiver in full.
VEL_WIRE_STRUCT(client_msg::Login, "Login", req("token", &client_msg::Login::token).redacted());
VEL_WIRE_STRUCT(client_msg::UploadOneTimeKeys, "UploadOneTimeKeys",
                req("keys", &client_msg::UploadOneTimeKeys::keys));
// The strings are what travels, separately from the C++ names: renaming a member leaves the wire
// unchanged, while editing a string changes it for the other side. A claim for user 42 is a map
// with the one key "ClaimKeys", whose value holds "user" with 42.
VEL_WIRE_STRUCT(client_msg::ClaimKeys, "ClaimKeys", req("user", &client_msg::ClaimKeys::user));
VEL_WIRE_STRUCT(client_msg::GetIdentity, "GetIdentity",
                req("user", &client_msg::GetIdentity::user));
VEL_WIRE_STRUCT(client_msg::SendDm, "SendDm", req("to", &client_msg::SendDm::to),
                req("ct", &client_msg::SendDm::ct), req("silent", &client_msg::SendDm::silent));
VEL_WIRE_STRUCT(client_msg::AckDm, "AckDm", req("id", &client_msg::AckDm::id));
VEL_WIRE_STRUCT(client_msg::CreateServer, "CreateServer",
                req("name", &client_msg::CreateServer::name));
// The fields are listed in the order of the struct's members. A member added to the struct but not
// here would take part in comparisons without being described for the wire, so the two must be
// changed together.
VEL_WIRE_STRUCT(client_msg::CreateChannel, "CreateChannel",
                req("server", &client_msg::CreateChannel::server),
                req("name", &client_msg::CreateChannel::name),
                req("history_visible", &client_msg::CreateChannel::history_visible),
                req("kind", &client_msg::CreateChannel::kind),
                req("everyone", &client_msg::CreateChannel::everyone),
                req("announcement", &client_msg::CreateChannel::announcement),
                req("forum", &client_msg::CreateChannel::forum),
                req("voice", &client_msg::CreateChannel::voice));
VEL_WIRE_STRUCT(client_msg::DeleteChannel, "DeleteChannel",
                req("channel", &client_msg::DeleteChannel::channel));
// opt goes with the std::optional members and req with the plain ones, throughout this list. An
// unset name is not dropped from the fields but written as nil, so the receiver still finds all
// three.
VEL_WIRE_STRUCT(client_msg::UpdateChannel, "UpdateChannel",
                req("channel", &client_msg::UpdateChannel::channel),
                opt("name", &client_msg::UpdateChannel::name),
                opt("topic", &client_msg::UpdateChannel::topic));
VEL_WIRE_STRUCT(client_msg::DeleteMessage, "DeleteMessage",
                req("id", &client_msg::DeleteMessage::id));
VEL_WIRE_STRUCT(client_msg::Typing, "Typing", opt("channel", &client_msg::Typing::channel),
                opt("to", &client_msg::Typing::to));
VEL_WIRE_STRUCT(client_msg::ReorderChannels, "ReorderChannels",
                req("server", &client_msg::ReorderChannels::server),
                req("order", &client_msg::ReorderChannels::order));
VEL_WIRE_STRUCT(client_msg::SetHistoryVisible, "SetHistoryVisible",
                req("channel", &client_msg::SetHistoryVisible::channel),
                req("visible", &client_msg::SetHistoryVisible::visible));
VEL_WIRE_STRUCT(client_msg::Grant, "Grant", req("channel", &client_msg::Grant::channel),
                req("user", &client_msg::Grant::user));
VEL_WIRE_STRUCT(client_msg::Revoke, "Revoke", req("channel", &client_msg::Revoke::channel),
                req("user", &client_msg::Revoke::user));
VEL_WIRE_STRUCT(client_msg::ChannelInfo, "ChannelInfo",
                req("channel", &client_msg::ChannelInfo::channel));
VEL_WIRE_STRUCT(client_msg::UploadChannelKeys, "UploadChannelKeys",
                req("channel", &client_msg::UploadChannelKeys::channel),
                req("keys", &client_msg::UploadChannelKeys::keys));
VEL_WIRE_STRUCT(client_msg::FetchChannelKeys, "FetchChannelKeys",
                req("channel", &client_msg::FetchChannelKeys::channel));
VEL_WIRE_STRUCT(client_msg::SendChannel, "SendChannel", req("msg", &client_msg::SendChannel::msg),
                req("silent", &client_msg::SendChannel::silent));
VEL_WIRE_STRUCT(client_msg::History, "History", req("channel", &client_msg::History::channel),
                opt("before", &client_msg::History::before),
                req("limit", &client_msg::History::limit));
VEL_WIRE_STRUCT(client_msg::SetProfile, "SetProfile",
                req("profile", &client_msg::SetProfile::profile));
VEL_WIRE_STRUCT(client_msg::SetServerProfile, "SetServerProfile",
                req("server", &client_msg::SetServerProfile::server),
                opt("profile", &client_msg::SetServerProfile::profile));
VEL_WIRE_STRUCT(client_msg::GetProfile, "GetProfile", req("user", &client_msg::GetProfile::user),
                opt("server", &client_msg::GetProfile::server));
// The unit form takes no fields, and the request is written as the bare string rather than as a
// map with empty contents. Giving such a variant a field later would also change its shape on the
// wire.
VEL_WIRE_UNIT(client_msg::AuthConfig, "AuthConfig");
// The code and its verifier together can be exchanged for a sign-in, so both are redacted. The
// redirect address and the identity stay visible in diagnostics.
VEL_WIRE_STRUCT(client_msg::SignInOv, "SignInOv",
                req("code", &client_msg::SignInOv::code).redacted(),
                req("code_verifier", &client_msg::SignInOv::code_verifier).redacted(),
                req("redirect_uri", &client_msg::SignInOv::redirect_uri),
                req("identity", &client_msg::SignInOv::identity),
                req("keep_identity", &client_msg::SignInOv::keep_identity));
VEL_WIRE_STRUCT(client_msg::FindUser, "FindUser", req("handle", &client_msg::FindUser::handle));
VEL_WIRE_UNIT(client_msg::MyServers, "MyServers");
VEL_WIRE_STRUCT(client_msg::UpdateServer, "UpdateServer",
                req("server", &client_msg::UpdateServer::server),
                opt("name", &client_msg::UpdateServer::name),
                opt("icon", &client_msg::UpdateServer::icon));
VEL_WIRE_STRUCT(client_msg::ServerMembers, "ServerMembers",
                req("server", &client_msg::ServerMembers::server));
VEL_WIRE_STRUCT(client_msg::CreateRole, "CreateRole",
                req("server", &client_msg::CreateRole::server),
                req("name", &client_msg::CreateRole::name),
                req("color", &client_msg::CreateRole::color),
                req("permissions", &client_msg::CreateRole::permissions));
VEL_WIRE_STRUCT(client_msg::UpdateRole, "UpdateRole", req("role", &client_msg::UpdateRole::role),
                req("name", &client_msg::UpdateRole::name),
                req("color", &client_msg::UpdateRole::color),
                req("permissions", &client_msg::UpdateRole::permissions));
VEL_WIRE_STRUCT(client_msg::DeleteRole, "DeleteRole", req("role", &client_msg::DeleteRole::role));
VEL_WIRE_STRUCT(client_msg::SetMemberRoles, "SetMemberRoles",
                req("server", &client_msg::SetMemberRoles::server),
                req("user", &client_msg::SetMemberRoles::user),
                req("roles", &client_msg::SetMemberRoles::roles));
VEL_WIRE_STRUCT(client_msg::CreateInvite, "CreateInvite",
                req("server", &client_msg::CreateInvite::server),
                req("fresh", &client_msg::CreateInvite::fresh),
                req("max_uses", &client_msg::CreateInvite::max_uses),
                req("expires_secs", &client_msg::CreateInvite::expires_secs));
VEL_WIRE_STRUCT(client_msg::DeleteServer, "DeleteServer",
                req("server", &client_msg::DeleteServer::server));
VEL_WIRE_STRUCT(client_msg::JoinInvite, "JoinInvite", req("code", &client_msg::JoinInvite::code));
VEL_WIRE_STRUCT(client_msg::Kick, "Kick", req("server", &client_msg::Kick::server),
                req("user", &client_msg::Kick::user));
VEL_WIRE_STRUCT(client_msg::LeaveServer, "LeaveServer",
                req("server", &client_msg::LeaveServer::server));
VEL_WIRE_STRUCT(client_msg::UploadMedia, "UploadMedia",
                req("content_type", &client_msg::UploadMedia::content_type),
                req("data", &client_msg::UploadMedia::data));
VEL_WIRE_STRUCT(client_msg::GetMedia, "GetMedia", req("id", &client_msg::GetMedia::id));
// blob is opt, so the first part still carries the key, with nil as its value. That nil is how the
// start of a new file is recognised.
VEL_WIRE_STRUCT(client_msg::UploadPart, "UploadPart", opt("blob", &client_msg::UploadPart::blob),
                req("index", &client_msg::UploadPart::index),
                req("data", &client_msg::UploadPart::data),
                req("last", &client_msg::UploadPart::last));
VEL_WIRE_STRUCT(client_msg::GetPart, "GetPart", req("blob", &client_msg::GetPart::blob),
                req("index", &client_msg::GetPart::index));
VEL_WIRE_UNIT(client_msg::GetPrivacy, "GetPrivacy");
VEL_WIRE_STRUCT(client_msg::SetPrivacy, "SetPrivacy",
                req("privacy", &client_msg::SetPrivacy::privacy));
VEL_WIRE_UNIT(client_msg::Friends, "Friends");
// The redaction covers the key fields, including the optional key. The endpoint stays readable, so
// a registration can still be told apart in diagnostics.
VEL_WIRE_STRUCT(client_msg::RegisterPush, "RegisterPush",
                req("endpoint", &client_msg::RegisterPush::endpoint),
                req("p256dh", &client_msg::RegisterPush::p256dh).redacted(),
                req("auth", &client_msg::RegisterPush::auth).redacted(),
                req("muted_channels", &client_msg::RegisterPush::muted_channels),
                req("muted_servers", &client_msg::RegisterPush::muted_servers),
                opt("key", &client_msg::RegisterPush::key).redacted());
VEL_WIRE_STRUCT(client_msg::UnregisterPush, "UnregisterPush",
                req("endpoint", &client_msg::UnregisterPush::endpoint));
VEL_WIRE_STRUCT(client_msg::Pin, "Pin", req("channel", &client_msg::Pin::channel),
                req("id", &client_msg::Pin::id), req("on", &client_msg::Pin::on));
VEL_WIRE_STRUCT(client_msg::Pins, "Pins", req("channel", &client_msg::Pins::channel));
VEL_WIRE_STRUCT(client_msg::Statuses, "Statuses", req("users", &client_msg::Statuses::users));
VEL_WIRE_STRUCT(client_msg::AddFriend, "AddFriend", req("user", &client_msg::AddFriend::user));
VEL_WIRE_STRUCT(client_msg::RemoveFriend, "RemoveFriend",
                req("user", &client_msg::RemoveFriend::user));
VEL_WIRE_STRUCT(client_msg::LinkPreview, "LinkPreview", req("url", &client_msg::LinkPreview::url));
VEL_WIRE_STRUCT(client_msg::Emojis, "Emojis", req("server", &client_msg::Emojis::server));
VEL_WIRE_STRUCT(client_msg::AddEmoji, "AddEmoji", req("server", &client_msg::AddEmoji::server),
                req("name", &client_msg::AddEmoji::name),
                req("media", &client_msg::AddEmoji::media),
                req("sticker", &client_msg::AddEmoji::sticker));
VEL_WIRE_STRUCT(client_msg::DeleteEmoji, "DeleteEmoji",
                req("server", &client_msg::DeleteEmoji::server),
                req("id", &client_msg::DeleteEmoji::id));
VEL_WIRE_STRUCT(client_msg::DmOpen, "DmOpen", req("user", &client_msg::DmOpen::user));
VEL_WIRE_STRUCT(client_msg::DmUploadKeys, "DmUploadKeys",
                req("thread", &client_msg::DmUploadKeys::thread),
                req("keys", &client_msg::DmUploadKeys::keys));
VEL_WIRE_STRUCT(client_msg::SendDmV2, "SendDmV2", req("thread", &client_msg::SendDmV2::thread),
                req("msg", &client_msg::SendDmV2::msg),
                req("silent", &client_msg::SendDmV2::silent));
VEL_WIRE_UNIT(client_msg::DmThreads, "DmThreads");
VEL_WIRE_STRUCT(client_msg::DmHistory, "DmHistory", req("thread", &client_msg::DmHistory::thread),
                opt("before", &client_msg::DmHistory::before),
                opt("after", &client_msg::DmHistory::after),
                req("limit", &client_msg::DmHistory::limit));
// Redacted although the backup is already sealed: the bytes hold the user's keys in encrypted form
// and have no use in a diagnostic line.
VEL_WIRE_STRUCT(client_msg::SetKeyBackup, "SetKeyBackup",
                req("data", &client_msg::SetKeyBackup::data).redacted());
VEL_WIRE_UNIT(client_msg::GetKeyBackup, "GetKeyBackup");
VEL_WIRE_UNIT(client_msg::DeleteKeyBackup, "DeleteKeyBackup");
VEL_WIRE_STRUCT(client_msg::ResetIdentity, "ResetIdentity",
                req("identity", &client_msg::ResetIdentity::identity));
VEL_WIRE_STRUCT(client_msg::ChannelOverrides, "ChannelOverrides",
                req("channel", &client_msg::ChannelOverrides::channel));
VEL_WIRE_STRUCT(client_msg::SetChannelOverride, "SetChannelOverride",
                req("channel", &client_msg::SetChannelOverride::channel),
                req("role", &client_msg::SetChannelOverride::role),
                req("allow", &client_msg::SetChannelOverride::allow),
                req("deny", &client_msg::SetChannelOverride::deny));
VEL_WIRE_STRUCT(client_msg::SetSlowMode, "SetSlowMode",
                req("channel", &client_msg::SetSlowMode::channel),
                req("seconds", &client_msg::SetSlowMode::seconds));
VEL_WIRE_STRUCT(client_msg::Ban, "Ban", req("server", &client_msg::Ban::server),
                req("user", &client_msg::Ban::user), req("reason", &client_msg::Ban::reason));
VEL_WIRE_STRUCT(client_msg::Unban, "Unban", req("server", &client_msg::Unban::server),
                req("user", &client_msg::Unban::user));
VEL_WIRE_STRUCT(client_msg::Bans, "Bans", req("server", &client_msg::Bans::server));
VEL_WIRE_STRUCT(client_msg::Timeout, "Timeout", req("server", &client_msg::Timeout::server),
                req("user", &client_msg::Timeout::user),
                req("seconds", &client_msg::Timeout::seconds));
VEL_WIRE_STRUCT(client_msg::AuditLog, "AuditLog", req("server", &client_msg::AuditLog::server),
                opt("before", &client_msg::AuditLog::before));
VEL_WIRE_STRUCT(client_msg::Invites, "Invites", req("server", &client_msg::Invites::server));
VEL_WIRE_STRUCT(client_msg::DeleteInvite, "DeleteInvite",
                req("code", &client_msg::DeleteInvite::code));
// The one place in this list where the string and the member name differ: "public" on the wire,
// public_ in the struct.
VEL_WIRE_STRUCT(client_msg::SetListing, "SetListing",
                req("server", &client_msg::SetListing::server),
                req("public", &client_msg::SetListing::public_),
                req("description", &client_msg::SetListing::description));
VEL_WIRE_STRUCT(client_msg::Directory, "Directory", req("query", &client_msg::Directory::query));
VEL_WIRE_STRUCT(client_msg::JoinPublic, "JoinPublic",
                req("server", &client_msg::JoinPublic::server));
VEL_WIRE_STRUCT(client_msg::CreateWebhook, "CreateWebhook",
                req("channel", &client_msg::CreateWebhook::channel),
                req("name", &client_msg::CreateWebhook::name));
VEL_WIRE_STRUCT(client_msg::Webhooks, "Webhooks", req("server", &client_msg::Webhooks::server));
VEL_WIRE_STRUCT(client_msg::DeleteWebhook, "DeleteWebhook",
                req("id", &client_msg::DeleteWebhook::id));
VEL_WIRE_STRUCT(client_msg::CreateBot, "CreateBot", req("server", &client_msg::CreateBot::server),
                req("name", &client_msg::CreateBot::name),
                req("identity", &client_msg::CreateBot::identity));
VEL_WIRE_STRUCT(client_msg::DeleteBot, "DeleteBot", req("server", &client_msg::DeleteBot::server),
                req("user", &client_msg::DeleteBot::user));
VEL_WIRE_STRUCT(client_msg::CreateGroup, "CreateGroup", req("name", &client_msg::CreateGroup::name),
                req("members", &client_msg::CreateGroup::members));
VEL_WIRE_STRUCT(client_msg::AddToGroup, "AddToGroup",
                req("server", &client_msg::AddToGroup::server),
                req("user", &client_msg::AddToGroup::user));
VEL_WIRE_STRUCT(client_msg::Block, "Block", req("user", &client_msg::Block::user));
VEL_WIRE_STRUCT(client_msg::Unblock, "Unblock", req("user", &client_msg::Unblock::user));
VEL_WIRE_UNIT(client_msg::Blocks, "Blocks");
VEL_WIRE_UNIT(client_msg::MyMomentsChannel, "MyMomentsChannel");
VEL_WIRE_UNIT(client_msg::Moments, "Moments");
VEL_WIRE_STRUCT(client_msg::Leaderboard, "Leaderboard",
                req("server", &client_msg::Leaderboard::server));
VEL_WIRE_STRUCT(client_msg::CallSignal, "CallSignal", req("to", &client_msg::CallSignal::to),
                req("msg", &client_msg::CallSignal::msg));
VEL_WIRE_STRUCT(client_msg::VoiceJoin, "VoiceJoin", req("channel", &client_msg::VoiceJoin::channel),
                req("muted", &client_msg::VoiceJoin::muted),
                req("video", &client_msg::VoiceJoin::video));
VEL_WIRE_UNIT(client_msg::VoiceLeave, "VoiceLeave");
VEL_WIRE_STRUCT(client_msg::VoiceRooms, "VoiceRooms",
                req("server", &client_msg::VoiceRooms::server));
VEL_WIRE_UNIT(client_msg::IceServers, "IceServers");
// The nil written for an unset activity is meaningful: it is the form in which clearing reaches
// the receiver.
VEL_WIRE_STRUCT(client_msg::SetActivity, "SetActivity",
                opt("activity", &client_msg::SetActivity::activity));
VEL_WIRE_STRUCT(client_msg::Activities, "Activities", req("users", &client_msg::Activities::users));
// The first req is the function that describes a field; the quoted one is the name of the field
// itself.
VEL_WIRE_STRUCT(client_msg::Admin, "Admin", req("req", &client_msg::Admin::req));

// The request enum, its variants in index order.
using ClientMsgVariant = std::variant<
    client_msg::Register, client_msg::Login, client_msg::UploadOneTimeKeys, client_msg::ClaimKeys,
    client_msg::GetIdentity, client_msg::SendDm, client_msg::AckDm, client_msg::CreateServer,
    client_msg::CreateChannel, client_msg::DeleteChannel, client_msg::UpdateChannel,
    client_msg::DeleteMessage, client_msg::Typing, client_msg::ReorderChannels,
    client_msg::SetHistoryVisible, client_msg::Grant, client_msg::Revoke, client_msg::ChannelInfo,
    client_msg::UploadChannelKeys, client_msg::FetchChannelKeys, client_msg::SendChannel,
    client_msg::History, client_msg::SetProfile, client_msg::SetServerProfile,
    client_msg::GetProfile, client_msg::AuthConfig, client_msg::SignInOv, client_msg::FindUser,
    client_msg::MyServers, client_msg::UpdateServer, client_msg::ServerMembers,
    client_msg::CreateRole, client_msg::UpdateRole, client_msg::DeleteRole,
    client_msg::SetMemberRoles, client_msg::CreateInvite, client_msg::DeleteServer,
    client_msg::JoinInvite, client_msg::Kick, client_msg::LeaveServer, client_msg::UploadMedia,
    client_msg::GetMedia, client_msg::UploadPart, client_msg::GetPart, client_msg::GetPrivacy,
    client_msg::SetPrivacy, client_msg::Friends, client_msg::RegisterPush,
    client_msg::UnregisterPush, client_msg::Pin, client_msg::Pins, client_msg::Statuses,
    client_msg::AddFriend, client_msg::RemoveFriend, client_msg::LinkPreview, client_msg::Emojis,
    client_msg::AddEmoji, client_msg::DeleteEmoji, client_msg::DmOpen, client_msg::DmUploadKeys,
    client_msg::SendDmV2, client_msg::DmThreads, client_msg::DmHistory, client_msg::SetKeyBackup,
    client_msg::GetKeyBackup, client_msg::DeleteKeyBackup, client_msg::ResetIdentity,
    client_msg::ChannelOverrides, client_msg::SetChannelOverride, client_msg::SetSlowMode,
    client_msg::Ban, client_msg::Unban, client_msg::Bans, client_msg::Timeout, client_msg::AuditLog,
    client_msg::Invites, client_msg::DeleteInvite, client_msg::SetListing, client_msg::Directory,
    client_msg::JoinPublic, client_msg::CreateWebhook, client_msg::Webhooks,
    client_msg::DeleteWebhook, client_msg::CreateBot, client_msg::DeleteBot,
    client_msg::CreateGroup, client_msg::AddToGroup, client_msg::Block, client_msg::Unblock,
    client_msg::Blocks, client_msg::MyMomentsChannel, client_msg::Moments, client_msg::Leaderboard,
    client_msg::CallSignal, client_msg::VoiceJoin, client_msg::VoiceLeave, client_msg::VoiceRooms,
    client_msg::IceServers, client_msg::SetActivity, client_msg::Activities, client_msg::Admin>;
// Guards against a variant being added or dropped by accident. The indexes run from 0 for Register
// to 100 for Admin. It checks the number and not the order, so swapping two entries still compiles
// although it changes what their indexes mean. A new variant needs its struct, its wire
// description, an entry at the end of the list and a new number here.
static_assert(std::variant_size_v<ClientMsgVariant> == 101);

// One request. A named type rather than an alias of the
// variant, so that its special members are compiled once (client_msg.cpp)
// instead of in every file that builds or copies one. It is the variant
// itself otherwise: std::visit, std::get, std::holds_alternative and index()
// take it as they are.
struct ClientMsg : ClientMsgVariant {
  using variant_type = ClientMsgVariant;

  // All special members are declared by hand, because declaring a copy operation or the destructor
  // stops the compiler from adding the moves. They have no bodies here: a default in the header
  // would bring their compilation back into each file that includes it.
  ClientMsg() noexcept;
  ClientMsg(const ClientMsg& other);
  // The noexcept matters to containers: a growing std::vector moves its elements only if the move
  // cannot throw, and otherwise copies them. For requests that carry whole pictures or file parts,
  // that would mean copying the data.
  ClientMsg(ClientMsg&& other) noexcept;
  ClientMsg& operator=(const ClientMsg& other);
  ClientMsg& operator=(ClientMsg&& other) noexcept;
  ~ClientMsg();

  // From one of its variants. The variant is built in client_msg_value.cpp, so
  // that no caller compiles the construction of any alternative.
  template <class A>
  requires is_alternative_v<A, variant_type> ClientMsg(
      A alternative)  // NOLINT(google-explicit-constructor): a variant converts alike
      : ClientMsg(from_alternative(alternative_index_v<A, variant_type>, &alternative)) {}

  // Takes whole requests, so a bare alternative on either side is first converted to a ClientMsg.
  bool operator==(const ClientMsg& other) const;

  // Both overloads return the base part of this same object, without copying. They serve code that
  // needs the plain std::variant type, and the reference lives only as long as the request.
  // Through the non-const one a caller can replace the alternative in place.
  [[nodiscard]] const variant_type& variant() const noexcept { return *this; }
  [[nodiscard]] variant_type& variant() noexcept { return *this; }

 private:
  // The last step of building: hands the alternative to the variant's in-place constructor, which
  // selects by type and so needs each type to occur just once in the list. The tag fixes A as a
  // plain type, so an lvalue argument fails deduction and callers must pass something movable.
  // Private, so other code goes through the public conversion.
  template <class A>
  ClientMsg(std::in_place_type_t<A> tag, A&& alternative)
      : variant_type(tag, std::move(alternative)) {}

  // Moves *alternative, the alternative at `index`, into a new value.
  static ClientMsg from_alternative(std::size_t index, void* alternative);
  // The untyped pointer gives every instance the same signature, so a run-time index can select
  // one. The price is that index and pointer must agree. The public constructor ensures this by
  // deriving both from A: for a Kick it passes index 38 and the address of its own by-value
  // parameter, which lives until the construction is done and may be moved from.
  template <class A>
  static ClientMsg make(void* alternative);
};
VEL_WIRE_VARIANT(ClientMsg, "ClientMsg");
VEL_WIRE_DECLARE_CODEC(ClientMsg);

// Writes one request: a unit variant as its bare name, any other as a
// one-entry map from its name to its fields.
void encode_client_msg(const ClientMsg& request, Writer& w);

}  // namespace vel::wire

// The standard traits match std::variant itself and not a class derived from it, so generic code
// asking for the size of a ClientMsg needs this. It inherits the answer, 101, and so follows the
// list without a second number to maintain. It stands outside vel::wire because a specialisation
// cannot be declared in an unrelated namespace.
template <>
struct std::variant_size<vel::wire::ClientMsg> : std::variant_size<vel::wire::ClientMsgVariant> {};
// Gives the type at an index, so I = 0 yields Register and I = 38 yields Kick. An index of 101 or
// more fails to compile, as it does for the variant itself. The standard's versions for const
// types build on these two, so a const ClientMsg is covered as well.
template <std::size_t I>
struct std::variant_alternative<I, vel::wire::ClientMsg>
    : std::variant_alternative<I, vel::wire::ClientMsgVariant> {};
