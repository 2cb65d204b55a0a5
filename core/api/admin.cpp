/*
 * Sends administration operations to the server and turns the answers into UI records. Each
 * operation passes through admin_call, which wraps it in an Admin message and unwraps the Admin
 * reply. The read operations then narrow the answer with expect_answer and convert it, while bans
 * and unbans go through admin_done, which ignores its kind. A mismatch can thus show at two
 * levels: a reply that is not Admin fails in admin_call, an Admin answer of the wrong kind in
 * expect_answer.
 */
#include "core/api/admin.hpp"

#include <utility>
#include <variant>

#include "core/session/convert.hpp"

namespace vel::api {

namespace {

namespace request = wire::admin_request;
namespace answer = wire::admin_reply;

// The answer of kind V, or the call's error; an answer of another kind fails
// with the bare "unexpected reply".
template <class V>
vel::Result<V> expect_answer(vel::Result<wire::AdminReply> reply) {
  if (!reply)
    return std::move(reply).error();
  if (V* value = std::get_if<V>(&reply.value()))
    return std::move(*value);
  // get_if moved nothing out, so the answer is still whole here. It is wrapped again because
  // wrong_reply takes a server message, although form A does not print it.
  return wrong_reply(ReplyForm::A, sm::Admin{std::move(reply).value()});
}

// Any answer is success.
Task<vel::Result<Done>> admin_done(AppPtr app, wire::AdminRequest req) {
  auto reply = co_await admin_call(std::move(app), std::move(req));
  if (!reply)
    co_return std::move(reply).error();
  co_return Done{};
}

}  // namespace

Task<vel::Result<wire::AdminReply>> admin_call(AppPtr app, wire::AdminRequest req) {
  wire::ClientMsg msg = cm::Admin{std::move(req)};
  auto reply = co_await ask<sm::Admin>(app, std::move(msg), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return std::move(reply->reply);
}

Task<vel::Result<bool>> admin_check(AppPtr app) {
  bool answered = false;
  // The await has to be inside the try block, since an exception from the request is rethrown
  // where its task is awaited.
  try {
    wire::AdminRequest req = request::Check{};
    auto reply = co_await admin_call(std::move(app), std::move(req));
    // Only success counts; the kind of answer is not looked at.
    answered = reply.ok();
  } catch (...) {
    // A request that ended by an exception is a failed check like any other:
    // the check only decides whether to offer the admin panel.
    answered = false;
  }
  co_return answered;
}

Task<vel::Result<UiAdminOverview>> admin_overview(AppPtr app) {
  wire::AdminRequest req = request::Overview{};
  auto reply = co_await admin_call(std::move(app), std::move(req));
  auto overview = expect_answer<answer::Overview>(std::move(reply));
  if (!overview)
    co_return std::move(overview).error();
  co_return session::to_ui(overview->value);
}

Task<vel::Result<std::vector<UiAdminUser>>> admin_users(AppPtr app, std::string query,
                                                        std::uint32_t offset) {
  wire::AdminRequest req = request::Users{std::move(query), offset};
  auto reply = co_await admin_call(std::move(app), std::move(req));
  auto users = expect_answer<answer::Users>(std::move(reply));
  if (!users)
    co_return std::move(users).error();
  co_return session::to_ui_list(users->value);
}

Task<vel::Result<std::vector<UiAdminServer>>> admin_servers(AppPtr app, std::string query) {
  wire::AdminRequest req = request::Servers{std::move(query)};
  auto reply = co_await admin_call(std::move(app), std::move(req));
  auto servers = expect_answer<answer::Servers>(std::move(reply));
  if (!servers)
    co_return std::move(servers).error();
  co_return session::to_ui_list(servers->value);
}

Task<vel::Result<Done>> admin_ban(AppPtr app, std::int64_t user, std::string reason) {
  // This is no coroutine itself: it moves its arguments into admin_done's parameters and returns
  // that task, so the task does not refer to this function's locals.
  return admin_done(std::move(app), request::Ban{user, std::move(reason)});
}

Task<vel::Result<Done>> admin_unban(AppPtr app, std::int64_t user) {
  return admin_done(std::move(app), request::Unban{user});
}

}  // namespace vel::api
