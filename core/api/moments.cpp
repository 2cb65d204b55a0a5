/*
 * Lists moments, finds the user's own moments channel, and creates or extends groups. The two
 * calls that answer an id wait for a typed reply and take one field from it; the others return a
 * shared helper's task.
 */
#include "core/api/moments.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

Task<vel::Result<std::vector<UiMoments>>> moments(AppPtr app) {
  wire::ClientMsg request = cm::Moments{};
  return ask_list<sm::Moments>(app, std::move(request), ReplyForm::B, &sm::Moments::moments);
}

Task<vel::Result<std::int64_t>> my_moments_channel(AppPtr app) {
  wire::ClientMsg request = cm::MyMomentsChannel{};
  auto reply = co_await ask<sm::MomentsChannel>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->channel;
}

Task<vel::Result<std::int64_t>> create_group(AppPtr app, std::string name,
                                             std::vector<std::int64_t> members) {
  wire::ClientMsg request = cm::CreateGroup{std::move(name), std::move(members)};
  // A group is answered with the same reply type as a new server, so the id returned below is a
  // server id, usable in add_to_group.
  auto reply = co_await ask<sm::ServerCreated>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->server;
}

Task<vel::Result<Done>> add_to_group(AppPtr app, std::int64_t server, std::int64_t user) {
  wire::ClientMsg request = cm::AddToGroup{server, user};
  return tell(app, std::move(request));
}

}  // namespace vel::api
