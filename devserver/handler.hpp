// The request handler: the server side of every supported request, with the
// rules a real server enforces (sign-in first, the sender is the signed-in
// user, membership and permissions, limits). It is synchronous and runs on
// the server's one thread; each request is one SQLite transaction, so a
// refused request changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wire/client_msg.hpp"
#include "core/wire/hot_frame.hpp"
#include "core/wire/permissions.hpp"
#include "core/wire/server_msg.hpp"
#include "devserver/caller.hpp"
#include "devserver/frames.hpp"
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

struct Account {
  std::int64_t user = 0;
  std::string token;
};

struct Areas;
struct HandlerState;

// The dispatcher: each request goes, in one transaction, to the handler of
// its area (accounts and keys, servers, channels, messages, social, media,
// calls, community, integrations, administration); see handler_areas.hpp.
class Handler {
 public:
  // authorize_url: where AuthConfig sends browsers to sign in.
  Handler(Store& store, std::string authorize_url);
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  void set_authorize_url(std::string url);

  // Answers one request; signs the caller in when it is a successful sign-in.
  // Never throws: faults of the server itself become Error "internal error".
  Outcome handle(Caller& caller, std::uint32_t id, const wire::ClientMsg& msg);
  // The same for a channel message read as views over its request's bytes,
  // which must outlive the call.
  Outcome handle(Caller& caller, std::uint32_t id, const wire::SendChannelView& msg);

  // The text of the refusal of a banned account.
  static std::string ban_text(const std::string& reason);

  // For the test fixture: an account made directly, as Register would.
  Account create_account(const std::string& handle, const wire::PublicIdentity& identity);
  std::optional<std::int64_t> user_id(const std::string& handle);
  // Marks the account banned; returns false for an unknown user.
  bool ban(std::int64_t user, const std::string& reason);

  // The clock of the times the server gives messages and of the expiry of
  // moments and invites (ms since the Unix epoch); the wall clock when empty.
  void set_clock(std::function<std::int64_t()> clock);
  // What IceServers answers.
  void set_ice_servers(std::vector<wire::IceServer> servers);
  // A signed-in connection has ended: it leaves the voice room it joined, and
  // with the user's last connection the user goes offline for their contacts.
  Outcome disconnected(const Caller& caller);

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
  // Answers a request of `kind` whose reply `route` gives inside the request's
  // transaction (defined with its two users in handler.cpp).
  template <class Route>
  Outcome answer(Caller& caller, std::uint32_t id, std::string_view kind, bool open_before_sign_in,
                 Route route);

  Store& store_;
  std::unique_ptr<HandlerState> state_;
  std::unique_ptr<Areas> areas_;
};

}  // namespace vel::devserver
