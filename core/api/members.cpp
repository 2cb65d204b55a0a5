/*
 * Sends role, member and channel access changes, and reads back a new role's id or the member
 * list. Most calls build one request and return the task of tell or ask_list. add_member is the
 * exception: it chains the user lookup from the social calls with add_member_call, the same grant
 * that add_member_id uses directly.
 */
#include "core/api/members.hpp"

#include <bit>
#include <utility>

#include "core/api/social.hpp"
#include "core/session/convert.hpp"

namespace vel::api {

Task<vel::Result<std::int64_t>> create_role(AppPtr app, std::int64_t server, std::string name,
                                            std::uint32_t color, std::int64_t permissions) {
  // bit_cast keeps the bit pattern, so a set using bit 63 survives though it arrives negative: -1
  // goes out with all 64 bits set.
  wire::ClientMsg request =
      cm::CreateRole{server, std::move(name), color, std::bit_cast<std::uint64_t>(permissions)};
  auto reply = co_await ask<sm::RoleCreated>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->role;
}

Task<vel::Result<Done>> update_role(AppPtr app, std::int64_t role, std::string name,
                                    std::uint32_t color, std::int64_t permissions) {
  // The same conversion as in create_role, so one permission value means the same set in both
  // calls.
  wire::ClientMsg request =
      cm::UpdateRole{role, std::move(name), color, std::bit_cast<std::uint64_t>(permissions)};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> delete_role(AppPtr app, std::int64_t role) {
  wire::ClientMsg request = cm::DeleteRole{role};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> set_member_roles(AppPtr app, std::int64_t server, std::int64_t user,
                                         std::vector<std::int64_t> roles) {
  wire::ClientMsg request = cm::SetMemberRoles{server, user, std::move(roles)};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiMember>>> members(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::ServerMembers{server};
  return ask_list<sm::Members>(app, std::move(request), ReplyForm::A, &sm::Members::members);
}

Task<vel::Result<Done>> add_member_call(AppPtr app, std::int64_t channel, std::int64_t user) {
  // Channel first, then user: both are int64, so a swapped pair would still compile.
  wire::ClientMsg request = cm::Grant{channel, user};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> add_member(AppPtr app, std::int64_t channel, std::string handle) {
  // `app` is not moved here because the grant below needs it again.
  Task<vel::Result<std::int64_t>> lookup = find_user_call(app, std::move(handle));
  auto user = co_await std::move(lookup);
  if (!user)
    co_return std::move(user).error();
  // value() may be read only because the failed lookup has already returned above.
  Task<vel::Result<Done>> grant = add_member_call(app, channel, user.value());
  auto granted = co_await std::move(grant);
  co_return granted;
}

Task<vel::Result<Done>> add_member_id(AppPtr app, std::int64_t channel, std::int64_t user) {
  return add_member_call(std::move(app), channel, user);
}

Task<vel::Result<Done>> remove_member(AppPtr app, std::int64_t channel, std::int64_t user) {
  wire::ClientMsg request = cm::Revoke{channel, user};
  return tell(app, std::move(request));
}

}  // namespace vel::api
