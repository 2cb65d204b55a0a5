// The request handler's part for site administration: the figures of the
// whole site, searches of its accounts and servers, and bans of accounts.
//
// Only site administrators are answered; everyone else is refused, the check
// included, so a client learns whether its user is one from the answer. A
// site administrator is an account whose handle the server was started with.
// A ban reaches the banned account at once: its connections are told why and
// closed, and it can't sign in again until it is unbanned.
#include "devserver/admin_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

constexpr std::uint32_t kUsersPage = 50;
constexpr std::uint32_t kServersPage = 100;
constexpr std::size_t kMaxQuery = 100;
constexpr std::size_t kMaxReason = 300;
constexpr std::int64_t kHourMs = 60 * 60 * 1000;
constexpr std::int64_t kWeekMs = 7 * 24 * kHourMs;
constexpr int kHours = 24;
constexpr std::string_view kNodeId = "devserver";
constexpr std::string_view kNodeVersion = "dev";

std::string_view search_text(std::string_view query) {
  const std::string_view q = trimmed(query);
  require(scalars(q) <= kMaxQuery, "a search is at most 100 characters");
  return q;
}

std::int64_t hour_start(std::int64_t ms) {
  return ms - ((ms % kHourMs) + kHourMs) % kHourMs;
}

sm::Admin done() {
  return sm::Admin{wire::AdminReply{wire::admin_reply::Done{}}};
}

}  // namespace

void AdminHandler::set_site_admins(std::vector<std::string> handles) {
  site_admins_ = std::set<std::string>(handles.begin(), handles.end());
}

bool AdminHandler::is_site_admin(std::int64_t user) {
  if (site_admins_.empty())
    return false;
  const auto u = store_.accounts().user(user);
  return u && site_admins_.contains(u->handle);
}

Reply AdminHandler::on(RequestContext& c, const cm::Admin& m) {
  require(is_site_admin(c.me()), "you aren't a site administrator");
  const wire::AdminRequest& req = m.req;

  if (std::holds_alternative<wire::admin_request::Check>(req))
    return done();

  if (std::holds_alternative<wire::admin_request::Overview>(req)) {
    // Accounts carry the wall clock's time of their making; messages the server's clock.
    const std::int64_t wall = now_ms();
    const SiteCounts n = store_.admin().site_counts(wall - kWeekMs);
    std::int64_t connections = 0;
    for (const auto& [user, links] : state_.connections)
      connections += static_cast<std::int64_t>(links.size());
    wire::AdminOverview o;
    o.users = n.users;
    o.online = static_cast<std::int64_t>(state_.connections.size());
    o.new_users_week = n.new_users;
    o.banned = n.banned;
    o.servers = n.servers;
    o.channel_messages = n.channel_messages;
    o.dm_messages = n.dm_messages;
    o.storage_bytes = n.storage_bytes;
    o.database_bytes = n.database_bytes;
    o.voice_now = n.in_voice;
    o.nodes.push_back(wire::AdminNode{std::string(kNodeId), std::string(kNodeVersion), connections,
                                      o.online, false, 0,
                                      std::max<std::int64_t>(0, (wall - started_ms_) / 1000)});
    // The last 24 hours, oldest first, the present hour last.
    const std::int64_t this_hour = hour_start(now());
    const std::int64_t this_wall_hour = hour_start(wall);
    for (int i = kHours - 1; i >= 0; --i) {
      const std::int64_t from = this_hour - i * kHourMs;
      const std::int64_t wall_from = this_wall_hour - i * kHourMs;
      o.hours.push_back(
          store_.admin().hour_counts(from, from + kHourMs, wall_from, wall_from + kHourMs));
    }
    return sm::Admin{wire::AdminReply{wire::admin_reply::Overview{std::move(o)}}};
  }

  if (const auto* users = std::get_if<wire::admin_request::Users>(&req)) {
    wire::admin_reply::Users out;
    // The request's `offset` names the last account the caller already
    // holds (its id; 0 for the first page): the next page starts after it.
    for (AccountRow& a :
         store_.admin().accounts(search_text(users->query), users->offset, kUsersPage)) {
      wire::AdminUser u;
      u.id = a.id;
      u.handle = a.handle;
      u.name = std::move(a.name);
      u.created_ms = a.created_ms;
      u.online = online(a.id);
      u.ov_linked = a.linked;
      u.admin = site_admins_.contains(a.handle);
      u.bot = a.bot;
      u.servers = a.servers;
      u.storage_bytes = a.storage_bytes;
      u.banned = std::move(a.banned);
      out.value.push_back(std::move(u));
    }
    return sm::Admin{wire::AdminReply{std::move(out)}};
  }

  if (const auto* servers = std::get_if<wire::admin_request::Servers>(&req)) {
    return sm::Admin{wire::AdminReply{wire::admin_reply::Servers{
        store_.admin().admin_servers(search_text(servers->query), kServersPage)}}};
  }

  if (const auto* ban = std::get_if<wire::admin_request::Ban>(&req)) {
    require(ban->user != c.me(), "you can't ban yourself");
    require(store_.accounts().user(ban->user).has_value(), "no such user");
    require(scalars(ban->reason) <= kMaxReason, "a ban reason is at most 300 characters");
    store_.accounts().set_banned(ban->user, ban->reason);
    c.push(ban->user, sm::AccountBanned{ban->reason});
    c.out.disconnect.push_back(ban->user);
    return done();
  }

  const auto& unban = std::get<wire::admin_request::Unban>(req);
  require(store_.accounts().user(unban.user).has_value(), "no such user");
  store_.accounts().set_banned(unban.user, std::nullopt);
  return done();
}

}  // namespace vel::devserver
