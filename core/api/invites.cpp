/*
 * Builds the request for a server's invite codes, joins and directory entry and turns the reply
 * into a code, a server id, a list or a plain success. The two creating calls meet in invite_code
 * and differ only in the fields they fill. Calls that read nothing from the reply go through tell,
 * listing ones through ask_list, and those functions hand back the task directly instead of being
 * coroutines. Only join_invite takes the client lock first.
 */
#include "core/api/invites.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

namespace {

// A CreateInvite request answered with its code.
Task<vel::Result<std::string>> invite_code(AppPtr app, cm::CreateInvite create) {
  wire::ClientMsg request = std::move(create);
  auto reply = co_await ask<sm::Invite>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return std::move(reply->code);
}

}  // namespace

Task<vel::Result<std::string>> create_invite(AppPtr app, std::int64_t server, bool fresh) {
  // The two zeros are the use limit and the lifetime, which this call never sets.
  return invite_code(std::move(app), cm::CreateInvite{server, fresh, 0, 0});
}

Task<vel::Result<std::string>> create_limited_invite(AppPtr app, std::int64_t server,
                                                     std::uint32_t max_uses,
                                                     std::uint32_t expires_secs) {
  // A code for 10 uses within an hour goes out as {server, false, 10, 3600}. With both limits 0
  // the request equals that of create_invite with fresh false.
  return invite_code(std::move(app), cm::CreateInvite{server, false, max_uses, expires_secs});
}

Task<vel::Result<std::vector<UiInvite>>> invites(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::Invites{server};
  return ask_list<sm::Invites>(app, std::move(request), ReplyForm::B, &sm::Invites::invites);
}

Task<vel::Result<Done>> delete_invite(AppPtr app, std::string code) {
  wire::ClientMsg request = cm::DeleteInvite{std::move(code)};
  return tell(app, std::move(request));
}

Task<vel::Result<std::int64_t>> join_invite(AppPtr app, std::string code) {
  // The lock is held until the request ends, whatever its outcome.
  auto client = co_await app->client()->lock();
  wire::ClientMsg request = cm::JoinInvite{std::move(code)};
  // The connection belongs to the locked client, so the guard in `client` has to outlive this
  // co_await.
  auto joined =
      co_await ask<sm::Joined>(client->connection.connection, std::move(request), ReplyForm::C);
  if (!joined)
    co_return std::move(joined).error();
  co_return joined->server;
}

Task<vel::Result<std::int64_t>> join_public(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::JoinPublic{server};
  auto joined = co_await ask<sm::Joined>(app, std::move(request), ReplyForm::B);
  if (!joined)
    co_return std::move(joined).error();
  co_return joined->server;
}

Task<vel::Result<Done>> set_listing(AppPtr app, std::int64_t server, bool public_,
                                    std::string description) {
  wire::ClientMsg request = cm::SetListing{server, public_, std::move(description)};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiDirectoryEntry>>> directory(AppPtr app, std::string query) {
  wire::ClientMsg request = cm::Directory{std::move(query)};
  return ask_list<sm::Directory>(app, std::move(request), ReplyForm::B, &sm::Directory::servers);
}

}  // namespace vel::api
