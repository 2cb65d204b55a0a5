// The request handler's part for community moderation (kicks, bans,
// time-outs) with the audit log, invites and the public directory.
//
// Every right is checked here, never trusted to the client. Moments servers,
// which belong to the moments feature, are no communities and are refused as
// unknown.
#include "devserver/community_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/wire/codec.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// The refusal texts below spell out 300, 100 and 28 days themselves, so a changed limit here needs
// its message changed too.
constexpr std::size_t kMaxReason = 300;
constexpr std::size_t kMaxDescription = 300;
constexpr std::size_t kMaxQuery = 100;
constexpr std::uint32_t kAuditPage = 50;
constexpr std::uint32_t kDirectoryPage = 50;
constexpr std::uint32_t kMaxTimeoutSecs = 28 * 24 * 60 * 60;

}  // namespace

// A request with neither a use limit nor an expiry asks for the server's permanent code; either
// limit makes a separate, temporary invite. `fresh` has no effect on temporary ones.
Reply CommunityHandler::on(RequestContext& c, const cm::CreateInvite& m) {
  const ServerRow server = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, server, perm::CreateInvites);
  // Replacing the join link takes managing the server.
  if (m.fresh && m.max_uses == 0 && m.expires_secs == 0)
    areas().servers.require_right(c, server, perm::ManageServer);
  InviteRow row;
  row.server = m.server;
  row.created_by = c.me();
  if (m.max_uses == 0 && m.expires_secs == 0) {
    // The server's one permanent code; `fresh` replaces it.
    if (const auto current = store_.community().permanent_invite(m.server)) {
      // The existing code goes back unchanged, so repeated requests hand out the same link and add
      // neither a row nor an audit entry.
      if (!m.fresh)
        return sm::Invite{current->code};
      // The old code goes before the new one is added, which leaves permanent_invite() a single
      // row to find. The old link stops working at once.
      store_.community().delete_invite(current->code);
      audit(c, m.server, "invite.reset", "", "");
    }
    row.permanent = true;
  } else {
    // One of the two limits may still be 0 here: with max_uses 0 the invite ends only by time, and
    // without expires_secs only by use.
    row.max_uses = m.max_uses;
    if (m.expires_secs > 0) {
      // Widening comes before the multiplication, because in 32 bits the product would wrap above
      // 4,294,967 seconds, about 49.7 days.
      row.expires_at_ms = now() + static_cast<std::int64_t>(m.expires_secs) * 1000;
    }
  }
  row.code = random_token(6);
  store_.community().add_invite(row);
  if (!row.permanent) {
    // For max_uses 1 and expires_secs 86400 the audit detail reads "up to 1 use, ends after 1
    // day".
    std::string limits = m.max_uses == 0 ? "no use limit"
                                         : "up to " + std::to_string(m.max_uses) +
                                               (m.max_uses == 1 ? " use" : " uses");
    if (m.expires_secs > 0)
      limits += ", ends after " + duration_text(m.expires_secs);
    audit(c, m.server, "invite.create", row.code, limits);
  }
  return sm::Invite{row.code};
}

Reply CommunityHandler::on(RequestContext& c, const cm::JoinInvite& m) {
  // An overlong code is never looked up and gets the same answer as an unknown one.
  const auto inv = m.code.size() <= 64 ? store_.community().invite(m.code) : std::nullopt;
  require(inv.has_value(), "that invite code isn't valid");
  require(!inv->expires_at_ms || *inv->expires_at_ms > now(), "that invite has expired");
  // Members are answered before the use limit is checked, so following a used-up invite again
  // still succeeds for them and costs no use. An expired invite is refused even to members.
  if (store_.servers().is_server_member(inv->server, c.me()))
    return sm::Joined{inv->server};
  // With max_uses 5, a stored count of 4 still admits one more person and a count of 5 does not.
  require(inv->max_uses == 0 || inv->uses < inv->max_uses, "that invite has been used up");
  areas().servers.admit_member(c, areas().servers.community_server(inv->server), c.me());
  // Counted only after admit_member() has returned, so an admission that throws uses nothing up.
  store_.community().count_invite_use(inv->code);
  return sm::Joined{inv->server};
}

// Picks the largest unit that divides the time evenly, so nothing is rounded: 5400 is no whole
// number of hours and becomes "90 minutes", while 7200 becomes "2 hours". Zero would match the
// first unit and give "0 weeks"; the callers here pass only positive values.
std::string duration_text(std::uint32_t seconds) {
  struct Unit {
    std::uint32_t secs;
    const char* name;
  };
  // Must stay ordered from largest to smallest, as the first match wins. The 1-second entry
  // divides every value.
  static constexpr Unit kUnits[] = {
      {604800, "week"}, {86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
  for (const Unit& u : kUnits) {
    if (seconds % u.secs == 0) {
      const std::uint32_t n = seconds / u.secs;
      return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s");
    }
  }
  return std::to_string(seconds) + " seconds";
}

// The store keeps a row after its time has passed, so the comparison with the clock decides here.
// At the exact end time the time-out is already over.
std::optional<std::int64_t> CommunityHandler::timed_out_until(std::int64_t server,
                                                              std::int64_t user) {
  const auto until = store_.community().timeout_until(server, user);
  if (until && *until > now())
    return until;
  return std::nullopt;
}

// Records the caller as the actor, at the current time. Handlers call it after the change has gone
// through, so refused requests leave no entry.
void CommunityHandler::audit(RequestContext& c, std::int64_t server, std::string_view action,
                             std::string_view target, std::string_view detail) {
  store_.community().add_audit(server, c.me(), action, target, detail, now());
}

// The handle is written into the entry as text, so the log keeps the name the target had at that
// moment.
std::string CommunityHandler::at_handle(std::int64_t user) {
  const auto u = store_.accounts().user(user);
  return u ? "@" + u->handle : "someone";
}

Reply CommunityHandler::on(RequestContext& c, const cm::Kick& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::KickMembers);
  require(m.user != c.me(), "you can't kick yourself");
  // The right to kick is not enough against the owner, who is protected whatever rights the caller
  // holds.
  require(m.user != s.owner, "the owner can't be removed from the server");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  areas().servers.remove_member(c, s, m.user);
  audit(c, s.id, "member.kick", at_handle(m.user), "");
  return sm::Ok{};
}

// Also bans a user who is not (or no longer) a member.
Reply CommunityHandler::on(RequestContext& c, const cm::Ban& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::BanMembers);
  require(m.user != c.me(), "you can't ban yourself");
  require(m.user != s.owner, "the owner can't be removed from the server");
  // The target need not be a member, so the account itself has to be checked.
  require(store_.accounts().user(m.user).has_value(), "no such user");
  require_length(m.reason, 0, kMaxReason, "a ban reason is at most 300 characters");
  // Only a current member has a membership to end; for others the ban row alone is written.
  if (store_.servers().is_server_member(s.id, m.user))
    areas().servers.remove_member(c, s, m.user);
  store_.community().add_server_ban(s.id, m.user, m.reason, c.me(), now());
  audit(c, s.id, "member.ban", at_handle(m.user), m.reason);
  return sm::Ok{};
}

Reply CommunityHandler::on(RequestContext& c, const cm::Unban& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::BanMembers);
  // The deletion doubles as the check: it reports false when there was no ban, and then nothing is
  // audited.
  require(store_.community().remove_server_ban(s.id, m.user),
          "that user isn't banned from this server");
  audit(c, s.id, "member.unban", at_handle(m.user), "");
  return sm::Ok{};
}

Reply CommunityHandler::on(RequestContext& c, const cm::Bans& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::BanMembers);
  return sm::Bans{s.id, store_.community().server_bans(s.id)};
}

// 0 seconds ends a time-out.
Reply CommunityHandler::on(RequestContext& c, const cm::Timeout& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::TimeoutMembers);
  require(m.user != c.me(), "you can't time yourself out");
  require(m.user != s.owner, "the owner can't be timed out");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  require(m.seconds <= kMaxTimeoutSecs, "a time-out is at most 28 days");
  if (m.seconds == 0) {
    // Has to be read before the row is deleted, as afterwards no time-out would be found.
    const bool running = timed_out_until(s.id, m.user).has_value();
    store_.community().set_timeout(s.id, m.user, std::nullopt);
    // The delete above still clears an expired row, but with nothing running there is no change to
    // log or announce.
    if (!running)
      return sm::Ok{};
    audit(c, s.id, "member.timeout_end", at_handle(m.user), "");
  } else {
    // The new end counts from now and replaces an earlier one instead of adding to it: 600 seconds
    // given during a longer time-out shortens it to ten minutes.
    store_.community().set_timeout(s.id, m.user,
                                   now() + static_cast<std::int64_t>(m.seconds) * 1000);
    audit(c, s.id, "member.timeout", at_handle(m.user), duration_text(m.seconds));
  }
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply CommunityHandler::on(RequestContext& c, const cm::AuditLog& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ViewAuditLog);
  // Returns at most kAuditPage entries; a client reaches older ones by sending the smallest id it
  // has as `before`.
  return sm::AuditLog{s.id, store_.community().audit_page(s.id, m.before, kAuditPage)};
}

Reply CommunityHandler::on(RequestContext& c, const cm::Invites& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::CreateInvites);
  return sm::Invites{s.id, store_.community().live_invites(s.id, now())};
}

Reply CommunityHandler::on(RequestContext& c, const cm::DeleteInvite& m) {
  const auto inv = m.code.size() <= 64 ? store_.community().invite(m.code) : std::nullopt;
  require(inv.has_value(), "no such invite");
  // The server comes from the stored invite, so rights are checked where the code really belongs.
  // The caller must still be a member there, even to delete an invite of their own.
  const ServerRow s = areas().servers.member_server(c, inv->server);
  require(
      inv->created_by == c.me() || has(areas().servers.permissions(s, c.me()), perm::ManageServer),
      "you can only delete invites you made");
  store_.community().delete_invite(inv->code);
  audit(c, s.id, "invite.delete", inv->code, "");
  return sm::Ok{};
}

Reply CommunityHandler::on(RequestContext& c, const cm::SetListing& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageServer);
  require(!store_.servers().is_group(s.id), "a group can't be listed in the directory");
  require_length(m.description, 0, kMaxDescription, "a description is at most 300 characters");
  // Read before the update, because the comparisons below need the old values.
  const ServerInfoRow info = store_.servers().server_info(s.id);
  if (info.listed == m.public_ && info.description == m.description)
    return sm::Ok{};
  store_.servers().set_listing(s.id, m.public_, m.description);
  // When listing and description change together, only the listing change is logged.
  if (info.listed != m.public_) {
    audit(c, s.id, m.public_ ? "server.listed" : "server.unlisted", s.name, "");
  } else {
    audit(c, s.id, "server.update", s.name, "directory description");
  }
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply CommunityHandler::on(RequestContext& c, const cm::Directory& m) {
  const std::string_view query = trimmed(m.query);
  require_length(query, 0, kMaxQuery, "a search is at most 100 characters");
  // The caller's id lets the store mark the servers they have already joined.
  return sm::Directory{store_.community().directory(query, c.me(), kDirectoryPage)};
}

Reply CommunityHandler::on(RequestContext& c, const cm::JoinPublic& m) {
  // Uses community_server() and not member_server(), since the caller usually isn't a member yet.
  const ServerRow s = areas().servers.community_server(m.server);
  if (store_.servers().is_server_member(s.id, c.me()))
    return sm::Joined{s.id};
  // Checked at the time of joining, so a server unlisted since the client loaded the directory is
  // refused.
  require(store_.servers().server_info(s.id).listed && !store_.servers().is_group(s.id),
          "that server isn't listed in the directory");
  areas().servers.admit_member(c, s, c.me());
  return sm::Joined{s.id};
}

}  // namespace vel::devserver
