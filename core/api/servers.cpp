/*
 * Sends the requests that concern a whole server and the user's profile inside it. Changes end in
 * tell and the listing in ask_list; only create_server waits for a typed reply, because it has to
 * return the new id.
 */
#include "core/api/servers.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

Task<vel::Result<std::vector<UiServer>>> servers(AppPtr app) {
  wire::ClientMsg request = cm::MyServers{};
  return ask_list<sm::Servers>(app, std::move(request), ReplyForm::A, &sm::Servers::servers);
}

Task<vel::Result<std::int64_t>> create_server(AppPtr app, std::string name) {
  // The guard is a local of the coroutine, so the lock lasts through the wait and is released on
  // the error return as well as on success.
  auto client = co_await app->client()->lock();
  wire::ClientMsg request = cm::CreateServer{std::move(name)};
  auto reply = co_await ask<sm::ServerCreated>(client->connection.connection, std::move(request),
                                               ReplyForm::C);
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->server;
}

Task<vel::Result<Done>> update_server(AppPtr app, std::int64_t server,
                                      std::optional<std::string> name,
                                      std::optional<std::string> icon) {
  // Both optionals are forwarded as they are, so {server, none, ""} leaves the name alone but
  // sends an empty icon.
  wire::ClientMsg request = cm::UpdateServer{server, std::move(name), std::move(icon)};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> delete_server(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::DeleteServer{server};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> leave_server(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::LeaveServer{server};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> set_server_profile(AppPtr app, std::int64_t server,
                                           std::optional<UiProfileOverride> profile) {
  // Two levels of absence are kept apart: an empty `sent` clears the profile, while an override
  // with an absent field is still sent. The fields below are positional, in the order username,
  // avatar, bio, status.
  std::optional<wire::ProfileOverride> sent;
  if (profile)
    sent = wire::ProfileOverride{std::move(profile->username), std::move(profile->avatar),
                                 std::move(profile->bio), std::move(profile->status)};
  wire::ClientMsg request = cm::SetServerProfile{server, std::move(sent)};
  return tell(app, std::move(request));
}

}  // namespace vel::api
