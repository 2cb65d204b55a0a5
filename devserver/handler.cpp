/*
 * Takes every request down one path: answer() checks the sign-in, opens a transaction, lets
 * route() pick the area by the message's type and frames the reply under the request's number.
 * Pushes gather in the RequestContext and leave with the Outcome after the commit, so a refused
 * request sends none. Settings and events outside requests go straight to the areas, which share
 * one HandlerState.
 */
#include "devserver/handler.hpp"

#include <algorithm>
#include <concepts>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/wire/codec.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/oauth.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

namespace {

// A caller without a user gets through with these kinds alone; answer() refuses the rest before it
// opens a transaction.
bool allowed_before_sign_in(const wire::ClientMsg& msg) {
  return std::holds_alternative<cm::AuthConfig>(msg) || std::holds_alternative<cm::Register>(msg) ||
         std::holds_alternative<cm::Login>(msg) || std::holds_alternative<cm::SignInOv>(msg);
}

// The area whose handler takes requests of this kind; requests outside the
// supported set are refused.
template <class T>
Reply route(Areas& a, RequestContext& c, const T& m) {
  // Resolved at compile time: the first area in this order whose on() accepts the message wins. If
  // two areas took the same type, the later one would never be called, with no error to show it.
  if constexpr (requires { a.accounts.on(c, m); })
    return a.accounts.on(c, m);
  else if constexpr (requires { a.servers.on(c, m); })
    return a.servers.on(c, m);
  else if constexpr (requires { a.channels.on(c, m); })
    return a.channels.on(c, m);
  else if constexpr (requires { a.messages.on(c, m); })
    return a.messages.on(c, m);
  else if constexpr (requires { a.social.on(c, m); })
    return a.social.on(c, m);
  else if constexpr (requires { a.media.on(c, m); })
    return a.media.on(c, m);
  else if constexpr (requires { a.calls.on(c, m); })
    return a.calls.on(c, m);
  else if constexpr (requires { a.community.on(c, m); })
    return a.community.on(c, m);
  else if constexpr (requires { a.integrations.on(c, m); })
    return a.integrations.on(c, m);
  else if constexpr (requires { a.admin.on(c, m); })
    return a.admin.on(c, m);
  else
    return sm::Error{"unsupported request"};
}

}  // namespace

void RequestContext::push_to_server(std::int64_t server, const Reply& msg,
                                    std::optional<std::int64_t> except) {
  // Framed once with a nil "re", since a push answers no request; all recipients share these
  // bytes.
  Delivery d{{}, frame_of(std::nullopt, msg.msg)};
  for (const std::int64_t user : store.servers().server_members(server)) {
    // An empty `except` differs from every id, so nobody is left out then.
    if (user != except)
      d.users.push_back(user);
  }
  if (!d.users.empty())
    out.pushes.push_back(std::move(d));
}

// The members are read at the time of the call, so a user removed earlier in the same request no
// longer gets the push.
void RequestContext::push_to_channel(std::int64_t channel, const Reply& msg,
                                     std::optional<std::int64_t> except) {
  Delivery d{{}, frame_of(std::nullopt, msg.msg)};
  for (const ChannelMemberRow& m : store.channels().channel_members(channel)) {
    if (m.user != except)
      d.users.push_back(m.user);
  }
  if (!d.users.empty())
    out.pushes.push_back(std::move(d));
}

Handler::Handler(Store& store, std::string authorize_url)
    : store_(store), state_(std::make_unique<HandlerState>(store)) {
  // The areas take a reference to the state, so it must exist first. The pointer back is set last,
  // which means an area's constructor can't reach another area through it.
  areas_ = std::make_unique<Areas>(*state_);
  areas_->accounts.set_authorize_url(std::move(authorize_url));
  state_->areas = areas_.get();
}

// Defined here because the header only declares Areas and HandlerState, and unique_ptr needs the
// complete types to delete them.
Handler::~Handler() = default;

void Handler::set_authorize_url(std::string url) {
  areas_->accounts.set_authorize_url(std::move(url));
}

std::string Handler::ban_text(const std::string& reason) {
  return AccountHandler::ban_text(reason);
}

void Handler::set_clock(std::function<std::int64_t()> clock) {
  state_->clock = std::move(clock);
}

void Handler::set_ice_servers(std::vector<wire::IceServer> servers) {
  areas_->calls.set_ice_servers(std::move(servers));
}

Outcome Handler::disconnected(const Caller& caller) {
  return areas_->social.disconnected(caller);
}

void Handler::set_site_admins(std::vector<std::string> handles) {
  areas_->admin.set_site_admins(std::move(handles));
}

bool Handler::is_site_admin(std::int64_t user) {
  return areas_->admin.is_site_admin(user);
}

Handler::HookAnswer Handler::post_to_webhook(std::string_view id, std::string_view token,
                                             std::string_view body) {
  return areas_->integrations.post_to_webhook(id, token, body);
}

// ------------------------------------------------------ fixture operations

Account Handler::create_account(const std::string& handle, const wire::PublicIdentity& identity) {
  // The user and the token are written together: a throw before commit() leaves neither.
  Transaction tx(store_.db());
  if (!valid_handle(handle))
    throw std::invalid_argument("invalid handle: " + handle);
  if (store_.accounts().user_by_handle(handle))
    throw std::invalid_argument("handle taken: " + handle);
  const std::int64_t user = store_.accounts().create_user(handle, identity, std::nullopt);
  std::string token = areas_->accounts.issue_token(user);
  tx.commit();
  return Account{user, std::move(token)};
}

std::optional<std::int64_t> Handler::user_id(const std::string& handle) {
  const auto u = store_.accounts().user_by_handle(handle);
  if (!u)
    return std::nullopt;
  return u->id;
}

// Open connections need no notice, because answer() looks the ban up on each request and refuses
// from the next one on.
bool Handler::ban(std::int64_t user, const std::string& reason) {
  if (!store_.accounts().user(user))
    return false;
  store_.accounts().set_banned(user, reason);
  return true;
}

// ------------------------------------------------------------- dispatch

template <class Route>
Outcome Handler::answer(Caller& caller, std::uint32_t id, std::string_view kind,
                        bool open_before_sign_in, Route route) {
  // Builds a fresh Outcome, so pushes already gathered in the context are dropped with the
  // refusal.
  auto refuse = [id](const std::string& text) {
    return Outcome{frame_of(id, Reply(sm::Error{text}).msg), {}, {}, {}};
  };
  if (!caller.user && !open_before_sign_in)
    return refuse("not signed in");
  RequestContext c(caller, *state_);
  // Held outside the try so that the Refusal handler can still commit it, but opened inside so
  // that a failure to begin is answered as "internal error".
  std::optional<Transaction> tx;
  try {
    tx.emplace(store_.db());
    if (caller.user) {
      // A ban takes effect at once, also on connections that are already signed in.
      const auto u = store_.accounts().user(*caller.user);
      if (!u)
        throw Refusal{"this account no longer exists"};
      if (u->banned)
        throw Refusal{ban_text(*u->banned)};
      if (store_.integrations().is_removed_bot(u->id))
        throw Refusal{"this account no longer exists"};
    }
    // Runs before the route, so the handlers work on a store without expired moments.
    areas_->social.purge_expired_moments();
    const Reply reply = route(c);
    // The route sets sign_in, so this can't come earlier; it still belongs to the same
    // transaction.
    if (c.sign_in)
      areas_->social.came_online(c, *c.sign_in);
    // Framed before the commit: if the reply doesn't encode, nothing is stored and the caller
    // hears "internal error".
    c.out.reply = frame_of(id, reply.msg);
    tx->commit();
  } catch (const Refusal& r) {
    // Some refusals ask for their writes to stay. Should that commit fail, it is logged and the
    // caller still gets the refusal's own text.
    if (r.keep_changes && tx) {
      try {
        tx->commit();
      } catch (const std::exception& e) {
        std::cerr << "veyra-devserver: committing failed: " << e.what() << '\n';
      }
    }
    return refuse(r.message);
  } catch (const std::exception& e) {
    std::cerr << "veyra-devserver: a " << kind << " request failed: " << e.what() << '\n';
    return refuse("internal error");
  }
  // Reached after a successful commit, so a failed sign-in leaves the caller signed out and its
  // connection unregistered.
  if (c.sign_in) {
    caller.user = c.sign_in;
    state_->connections[*c.sign_in].insert(caller.connection);
  }
  // The move is spelled out because c.out is a member, which a plain return would copy.
  return std::move(c.out);
}

Outcome Handler::handle(Caller& caller, std::uint32_t id, const wire::ClientMsg& msg) {
  return answer(
      caller, id, wire::variant_name(msg), allowed_before_sign_in(msg), [&](RequestContext& c) {
        return std::visit([&](const auto& m) -> Reply { return route(*areas_, c, m); }, msg);
      });
}

Outcome Handler::handle(Caller& caller, std::uint32_t id, const wire::SendChannelView& msg) {
  // A view is not an alternative of ClientMsg, so its name comes from the schema of the message it
  // stands for, and sign-in is required outright.
  return answer(caller, id, wire::Schema<cm::SendChannel>::name, false,
                [&](RequestContext& c) { return route(*areas_, c, msg); });
}

}  // namespace vel::devserver
