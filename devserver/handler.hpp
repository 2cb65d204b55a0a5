// The request handler: the server side of every supported request, with the
// rules a real server enforces (sign-in first, the sender is the signed-in
// user, membership and permissions, limits). It is synchronous and runs on
// the server's one thread; each request is one SQLite transaction, so a
// refused request changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wire/client_msg.hpp"
#include "core/wire/permissions.hpp"
#include "core/wire/server_msg.hpp"
#include "devserver/caller.hpp"
#include "devserver/store.hpp"

namespace vel::devserver {

// The twelve permission bits of a server (the wire table's), by name. A
// member holds a permission when it holds Administrator or every bit asked
// for; the owner holds all of them.
namespace perm {
inline constexpr std::uint64_t Administrator =
    wire::permission_bit(wire::Permission::Administrator);
inline constexpr std::uint64_t ManageServer = wire::permission_bit(wire::Permission::ManageServer);
inline constexpr std::uint64_t ManageChannels =
    wire::permission_bit(wire::Permission::ManageChannels);
inline constexpr std::uint64_t ManageRoles = wire::permission_bit(wire::Permission::ManageRoles);
inline constexpr std::uint64_t CreateInvites =
    wire::permission_bit(wire::Permission::CreateInvites);
inline constexpr std::uint64_t KickMembers = wire::permission_bit(wire::Permission::KickMembers);
inline constexpr std::uint64_t SendMessages = wire::permission_bit(wire::Permission::SendMessages);
inline constexpr std::uint64_t ManageMessages =
    wire::permission_bit(wire::Permission::ManageMessages);
inline constexpr std::uint64_t BanMembers = wire::permission_bit(wire::Permission::BanMembers);
inline constexpr std::uint64_t TimeoutMembers =
    wire::permission_bit(wire::Permission::TimeoutMembers);
inline constexpr std::uint64_t ViewAuditLog = wire::permission_bit(wire::Permission::ViewAuditLog);
inline constexpr std::uint64_t ManageBots = wire::permission_bit(wire::Permission::ManageBots);
inline constexpr std::uint64_t All = wire::kAllPermissions;
// What the default role of a new server grants.
inline constexpr std::uint64_t EveryoneDefault = SendMessages | CreateInvites;
}  // namespace perm

namespace limits {
inline constexpr std::size_t kMaxFrameBytes = 16 * 1024 * 1024;
inline constexpr std::uint32_t kMaxPage = 100;  // History and DmHistory
inline constexpr std::size_t kMaxName = 100;    // server and channel names
inline constexpr std::size_t kMaxKeysPerUpload = 200;
inline constexpr std::int64_t kMaxStoredOneTimeKeys = 1000;
inline constexpr std::int64_t kMaxPushEndpoints = 20;
inline constexpr std::size_t kMaxEndpoint = 2048;
// ClaimKeys on another user, per claimer and target: a burst of this many,
// then one more each interval. A client claims a peer's key when it starts a
// direct thread and at most once a minute when it re-syncs one, so only a
// client draining someone's one-time keys ever meets the limit.
inline constexpr std::int64_t kClaimBurst = 10;
inline constexpr std::int64_t kClaimIntervalMs = 6000;
}  // namespace limits

using Bytes = std::vector<std::uint8_t>;

// One encoded server frame for every connection of each of these users.
struct Delivery {
  std::vector<std::int64_t> users;
  Bytes frame;
};

// The answer to one request, as encoded ServerFrames.
struct Outcome {
  Bytes reply;                   // carries the request's number
  std::vector<Bytes> to_caller;  // after the reply, on the same connection only
  std::vector<Delivery> pushes;  // after the reply
  // After the pushes, every connection of these users is closed.
  std::vector<std::int64_t> disconnect;
};

// The bytes of one ServerFrame (the same as encode_server_frame makes).
Bytes encode_frame(std::optional<std::uint32_t> re, const wire::ServerMsg& msg);

struct Account {
  std::int64_t user = 0;
  std::string token;
};

struct Reply;  // one encoded server message (handler.cpp)

class Handler {
 public:
  // authorize_url: where AuthConfig sends browsers to sign in.
  Handler(Store& store, std::string authorize_url);
  void set_authorize_url(std::string url) { authorize_url_ = std::move(url); }

  // Answers one request; signs the caller in when it is a successful sign-in.
  // Never throws: faults of the server itself become Error "internal error".
  Outcome handle(Caller& caller, std::uint32_t id, const wire::ClientMsg& msg);

  // The text of the refusal of a banned account.
  static std::string ban_text(const std::string& reason);

  // For the test fixture: an account made directly, as Register would.
  Account create_account(const std::string& handle, const wire::PublicIdentity& identity);
  std::optional<std::int64_t> user_id(const std::string& handle);
  // Marks the account banned; returns false for an unknown user.
  bool ban(std::int64_t user, const std::string& reason);

 private:
  struct Ctx;
  template <class T>
  Reply on(Ctx& c, const T&);

  std::string issue_token(std::int64_t user);
  // Takes one of the claimer's claims on the target's keys; false when none is left.
  bool take_claim(std::int64_t claimer, std::int64_t target);
  void after_sign_in(Ctx& c, std::int64_t user);
  void reset_keys(Ctx& c, std::int64_t user);
  std::uint64_t permissions(const ServerRow& server, std::int64_t user);
  void add_to_channel(Ctx& c, const ChannelRow& ch, std::int64_t user);
  void push_to_channel(Ctx& c, std::int64_t channel, const Reply& msg,
                       std::optional<std::int64_t> except);
  void push_to_server(Ctx& c, std::int64_t server, const Reply& msg,
                      std::optional<std::int64_t> except);

  // ---- messaging, social, media and calls (handler_social.cpp, handler_media.cpp,
  // handler_calls.cpp)
 public:
  // The clock of the times the server gives messages and of the expiry of
  // moments and invites (ms since the Unix epoch); the wall clock when empty.
  void set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
  // What IceServers answers.
  void set_ice_servers(std::vector<wire::IceServer> servers) { ice_servers_ = std::move(servers); }
  // A signed-in connection has ended: it leaves the voice room it joined, and
  // with the user's last connection the user goes offline for their contacts.
  Outcome disconnected(const Caller& caller);

 private:
  // Why a user may not reach another directly (messages, calls, groups).
  enum class Barrier { None, YouBlocked, Refused };

  [[nodiscard]] std::int64_t now() const;
  bool online(std::int64_t user) const;
  // Before the user's first connection counts: their contacts see them come online.
  void came_online(Ctx& c, std::int64_t user);
  void purge_expired_moments();
  // The user's status as they chose it, as if they were connected.
  wire::Status chosen_status(std::int64_t user);
  // The user's status as everyone else sees it, and as one viewer sees it.
  wire::Status status_of(std::int64_t user);
  wire::Status status_seen_by(std::int64_t viewer, std::int64_t user);
  wire::Profile profile_of(const UserRow& user);
  void tell_contacts(Ctx& c, std::int64_t user, const Reply& msg);
  Barrier barrier(std::int64_t from, std::int64_t to);
  void require_may_message(std::int64_t from, std::int64_t to);
  bool admits_friend_request(std::int64_t to, std::int64_t from);
  void befriend(Ctx& c, std::int64_t a, std::int64_t b);
  // Ends a friendship and the requests between the two; true when anything changed.
  bool unfriend(Ctx& c, std::int64_t a, std::int64_t b);
  void push_voice_room(Ctx& c, std::int64_t channel);
  void leave_voice(Ctx& c, std::int64_t user);

  Reply on(Ctx& c, const wire::client_msg::Friends&);
  Reply on(Ctx& c, const wire::client_msg::AddFriend& m);
  Reply on(Ctx& c, const wire::client_msg::RemoveFriend& m);
  Reply on(Ctx& c, const wire::client_msg::Block& m);
  Reply on(Ctx& c, const wire::client_msg::Unblock& m);
  Reply on(Ctx& c, const wire::client_msg::Blocks&);
  Reply on(Ctx& c, const wire::client_msg::GetPrivacy&);
  Reply on(Ctx& c, const wire::client_msg::SetPrivacy& m);
  Reply on(Ctx& c, const wire::client_msg::FindUser& m);
  Reply on(Ctx& c, const wire::client_msg::GetProfile& m);
  Reply on(Ctx& c, const wire::client_msg::SetProfile& m);
  Reply on(Ctx& c, const wire::client_msg::Statuses& m);
  Reply on(Ctx& c, const wire::client_msg::Activities& m);
  Reply on(Ctx& c, const wire::client_msg::SetActivity& m);
  Reply on(Ctx& c, const wire::client_msg::MyMomentsChannel&);
  Reply on(Ctx& c, const wire::client_msg::Moments&);
  Reply on(Ctx& c, const wire::client_msg::CreateGroup& m);
  Reply on(Ctx& c, const wire::client_msg::AddToGroup& m);
  Reply on(Ctx& c, const wire::client_msg::UploadPart& m);
  Reply on(Ctx& c, const wire::client_msg::GetPart& m);
  Reply on(Ctx& c, const wire::client_msg::UploadMedia& m);
  Reply on(Ctx& c, const wire::client_msg::GetMedia& m);
  Reply on(Ctx& c, const wire::client_msg::LinkPreview& m);
  Reply on(Ctx& c, const wire::client_msg::CallSignal& m);
  Reply on(Ctx& c, const wire::client_msg::VoiceJoin& m);
  Reply on(Ctx& c, const wire::client_msg::VoiceLeave&);
  Reply on(Ctx& c, const wire::client_msg::VoiceRooms& m);
  Reply on(Ctx& c, const wire::client_msg::IceServers&);

  std::function<std::int64_t()> clock_;
  std::vector<wire::IceServer> ice_servers_;
  std::map<std::int64_t, std::set<std::uint64_t>> connections_;  // signed-in connections by user
  // ---- end of messaging, social, media and calls

  // ---- servers, channels, roles and members, moderation, invites and the
  // directory (handler_community.cpp), emojis, webhooks, bots and the
  // leaderboard (handler_integrations.cpp), site administration (handler_admin.cpp)
 public:
  // The accounts with these handles are site administrators, whenever they exist.
  void set_site_admins(std::vector<std::string> handles);
  bool is_site_admin(std::int64_t user);

  // A post to a webhook's address, "/hooks/<id>/<token>", with a JSON object
  // {"content" or "text": the post, "username" or "name": a display name
  // for this post}. It becomes a webhook post in the webhook's channel.
  struct HookAnswer {
    unsigned status = 204;  // 204 when posted; 400 or 404 when refused
    std::string error;      // why it was refused
    Outcome outcome;        // the new post, pushed to the channel's members
  };
  HookAnswer post_to_webhook(std::string_view id, std::string_view token, std::string_view body);

 private:
  // A server that requests may name: it exists and is no hidden moments server.
  ServerRow community_server(std::int64_t server);
  // The same, of which the caller is a member.
  ServerRow member_server(Ctx& c, std::int64_t server);
  // Refuses unless the caller holds these bits in the server; returns the caller's bits.
  std::uint64_t require_right(Ctx& c, const ServerRow& server, std::uint64_t bits);
  // A channel of a community server, and its server.
  std::pair<ServerRow, ChannelRow> community_channel(std::int64_t channel);
  // The user's bits in a channel: the server's, then the overrides of the
  // roles the user holds (every deny, then every allow). In an announcement
  // channel only an override allows posting. Owners and administrators hold all.
  std::uint64_t channel_permissions(const ServerRow& server, const ChannelRow& channel,
                                    std::int64_t user);
  // The end of the user's time-out in the server while it lasts.
  std::optional<std::int64_t> timed_out_until(std::int64_t server, std::int64_t user);
  // SendChannel's rights: posting (silent messages such as reactions need
  // no Send messages), time-outs and slow mode.
  void check_may_post(const ServerRow& server, const ChannelRow& channel, std::int64_t user,
                      bool silent);
  // XP for a post, at most once a minute per member and server.
  void award_xp(const ServerRow& server, std::int64_t user, bool silent);
  wire::ServerSummary server_summary(const ServerRow& server, std::int64_t user);
  // A user joins: refused for bots and for users banned from the server.
  void admit_member(Ctx& c, const ServerRow& server, std::int64_t user);
  // A member leaves (or is removed): out of its channels, whose keys are then
  // due to be replaced, and out of the server's voice rooms.
  void remove_member(Ctx& c, const ServerRow& server, std::int64_t user);
  void audit(Ctx& c, std::int64_t server, std::string_view action, std::string_view target,
             std::string_view detail);
  std::string at_handle(std::int64_t user);
  // A removed bot's account is signed out for good.
  void remove_bot_account(Ctx& c, std::int64_t bot);
  void require_not_bot(std::int64_t user);

  Reply on(Ctx& c, const wire::client_msg::UpdateServer& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteServer& m);
  Reply on(Ctx& c, const wire::client_msg::LeaveServer& m);
  Reply on(Ctx& c, const wire::client_msg::SetServerProfile& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteChannel& m);
  Reply on(Ctx& c, const wire::client_msg::UpdateChannel& m);
  Reply on(Ctx& c, const wire::client_msg::ReorderChannels& m);
  Reply on(Ctx& c, const wire::client_msg::SetHistoryVisible& m);
  Reply on(Ctx& c, const wire::client_msg::ChannelOverrides& m);
  Reply on(Ctx& c, const wire::client_msg::SetChannelOverride& m);
  Reply on(Ctx& c, const wire::client_msg::SetSlowMode& m);
  Reply on(Ctx& c, const wire::client_msg::CreateRole& m);
  Reply on(Ctx& c, const wire::client_msg::UpdateRole& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteRole& m);
  Reply on(Ctx& c, const wire::client_msg::SetMemberRoles& m);
  Reply on(Ctx& c, const wire::client_msg::ServerMembers& m);
  Reply on(Ctx& c, const wire::client_msg::Grant& m);
  Reply on(Ctx& c, const wire::client_msg::Revoke& m);
  Reply on(Ctx& c, const wire::client_msg::Kick& m);
  Reply on(Ctx& c, const wire::client_msg::Ban& m);
  Reply on(Ctx& c, const wire::client_msg::Unban& m);
  Reply on(Ctx& c, const wire::client_msg::Bans& m);
  Reply on(Ctx& c, const wire::client_msg::Timeout& m);
  Reply on(Ctx& c, const wire::client_msg::AuditLog& m);
  Reply on(Ctx& c, const wire::client_msg::Invites& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteInvite& m);
  Reply on(Ctx& c, const wire::client_msg::SetListing& m);
  Reply on(Ctx& c, const wire::client_msg::Directory& m);
  Reply on(Ctx& c, const wire::client_msg::JoinPublic& m);
  Reply on(Ctx& c, const wire::client_msg::Emojis& m);
  Reply on(Ctx& c, const wire::client_msg::AddEmoji& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteEmoji& m);
  Reply on(Ctx& c, const wire::client_msg::CreateWebhook& m);
  Reply on(Ctx& c, const wire::client_msg::Webhooks& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteWebhook& m);
  Reply on(Ctx& c, const wire::client_msg::CreateBot& m);
  Reply on(Ctx& c, const wire::client_msg::DeleteBot& m);
  Reply on(Ctx& c, const wire::client_msg::Leaderboard& m);
  Reply on(Ctx& c, const wire::client_msg::Admin& m);

  std::set<std::string> site_admins_;
  std::int64_t started_ms_ = now_ms();
  // ---- end of servers … site administration

  Store& store_;
  std::string authorize_url_;
  // When each claimer's next claim on a target's keys is due if none were
  // saved up (a rate limit kept as a theoretical arrival time).
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> claims_due_;
};

}  // namespace vel::devserver
