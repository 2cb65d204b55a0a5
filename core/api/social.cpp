/*
 * Covers friends, blocks, privacy and finding a user by handle. Changes to friends and blocks
 * return tell's task and the two lists come from ask_list. Both privacy calls read the same reply
 * type, and the user lookup is split so that other calls, such as add_member, can await it as one
 * of their steps.
 */
#include "core/api/social.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

namespace {

// The UI's audience lists the wire's values in the same order (the
// definition's mirror list checks it).
wire::Audience to_wire(UiAudience audience) {
  // The cast checks nothing at run time, so a value added to one enum must be added to the other
  // at the same position.
  return static_cast<wire::Audience>(static_cast<std::uint8_t>(audience));
}

}  // namespace

// ---------------------------------------------------------------- friends

Task<vel::Result<std::vector<UiFriend>>> friends(AppPtr app) {
  wire::ClientMsg request = cm::Friends{};
  return ask_list<sm::Friends>(app, std::move(request), ReplyForm::A, &sm::Friends::friends);
}

Task<vel::Result<Done>> add_friend(AppPtr app, std::int64_t user) {
  wire::ClientMsg request = cm::AddFriend{user};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> remove_friend(AppPtr app, std::int64_t user) {
  wire::ClientMsg request = cm::RemoveFriend{user};
  return tell(app, std::move(request));
}

// ----------------------------------------------------------------- blocks

Task<vel::Result<Done>> block(AppPtr app, std::int64_t user) {
  wire::ClientMsg request = cm::Block{user};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> unblock(AppPtr app, std::int64_t user) {
  wire::ClientMsg request = cm::Unblock{user};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiBlocked>>> blocks(AppPtr app) {
  wire::ClientMsg request = cm::Blocks{};
  // The list in this reply is named `users`, unlike the other lists here, which carry the name of
  // their reply.
  return ask_list<sm::Blocks>(app, std::move(request), ReplyForm::B, &sm::Blocks::users);
}

// ---------------------------------------------------------------- privacy

Task<vel::Result<UiPrivacy>> privacy(AppPtr app) {
  wire::ClientMsg request = cm::GetPrivacy{};
  auto reply = co_await ask<sm::Privacy>(app, std::move(request), ReplyForm::A);
  if (!reply)
    co_return std::move(reply).error();
  co_return session::to_ui(reply->privacy);
}

Task<vel::Result<UiPrivacy>> set_privacy(AppPtr app, UiAudience dms, UiAudience friend_requests) {
  // Direct messages come first, then friend requests. Both have the same type, so swapping them
  // would compile and exchange the two settings.
  wire::ClientMsg request = cm::SetPrivacy{wire::Privacy{to_wire(dms), to_wire(friend_requests)}};
  auto reply = co_await ask<sm::Privacy>(app, std::move(request), ReplyForm::A);
  if (!reply)
    co_return std::move(reply).error();
  // The result is built from the server's reply, not from the arguments, so a caller should show
  // what comes back rather than what it asked for.
  co_return session::to_ui(reply->privacy);
}

// ------------------------------------------------------------ user lookup

Task<vel::Result<std::int64_t>> find_user_call(AppPtr app, std::string handle) {
  wire::ClientMsg request = cm::FindUser{std::move(handle)};
  auto reply = co_await ask<sm::User>(app, std::move(request), ReplyForm::B);
  // A failed lookup returns its error here, which add_member passes on as its own.
  if (!reply)
    co_return std::move(reply).error();
  co_return reply->user;
}

Task<vel::Result<std::int64_t>> find_user(AppPtr app, std::string handle) {
  // Adds no step of its own: the task returned is that of find_user_call, so both names give the
  // same result and errors.
  return find_user_call(std::move(app), std::move(handle));
}

}  // namespace vel::api
