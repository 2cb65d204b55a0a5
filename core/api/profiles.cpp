/*
 * Converts profiles, presence and activity between the UI's records and the wire's, around one
 * request per call. Outgoing profiles pass through to_wire and activities through the detector's
 * conversion; incoming records are converted with the session's to_ui, which the local to_ui
 * extends to a pair of user id and status. The presence casts rest on the compile-time checks at
 * the top.
 */
#include "core/api/profiles.hpp"

#include <utility>

#include "core/detect/detect.hpp"
#include "core/session/convert.hpp"

namespace vel::api {

namespace {

// The UI's presence lists the wire's members in the same order.
static_assert(static_cast<int>(session::UiPresence::Online) ==
              static_cast<int>(wire::Presence::Online));
static_assert(static_cast<int>(session::UiPresence::Idle) ==
              static_cast<int>(wire::Presence::Idle));
static_assert(static_cast<int>(session::UiPresence::DoNotDisturb) ==
              static_cast<int>(wire::Presence::DoNotDisturb));
// These checks cover four members. One added to either enum needs its own check, since the cast in
// to_wire would accept it unnoticed.
static_assert(static_cast<int>(session::UiPresence::Invisible) ==
              static_cast<int>(wire::Presence::Invisible));

// Takes the profile by value so that its texts can be moved into the wire record instead of
// copied.
wire::Profile to_wire(UiProfile p) {
  // The initialisers are positional and must follow the field order of wire::Profile. Where
  // neighbours share a type, a swap would compile and send one text in place of another.
  return wire::Profile{std::move(p.username),
                       std::move(p.avatar),
                       std::move(p.bio),
                       std::move(p.status),
                       static_cast<wire::Presence>(static_cast<std::uint8_t>(p.presence)),
                       std::move(p.status_emoji),
                       p.status_until_ms,
                       std::move(p.banner),
                       p.accent,
                       std::move(p.activity_kind),
                       std::move(p.activity)};
}

UiUserStatus to_ui(const std::pair<std::int64_t, wire::Status>& entry) {
  return UiUserStatus{entry.first, session::to_ui(entry.second)};
}

}  // namespace

Task<vel::Result<UiProfile>> profile(AppPtr app, std::int64_t user,
                                     std::optional<std::int64_t> server) {
  // An empty `server` is passed on as empty, which asks for the profile outside any server.
  wire::ClientMsg request = cm::GetProfile{user, server};
  auto reply = co_await ask<sm::Profile>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return session::to_ui(reply->profile);
}

Task<vel::Result<Done>> set_profile(AppPtr app, UiProfile profile) {
  wire::ClientMsg request = cm::SetProfile{to_wire(std::move(profile))};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiUserStatus>>> statuses(AppPtr app, std::vector<std::int64_t> users) {
  wire::ClientMsg request = cm::Statuses{std::move(users)};
  auto reply = co_await ask<sm::Statuses>(app, std::move(request), ReplyForm::A);
  if (!reply)
    co_return std::move(reply).error();
  // Each entry pairs a user id with a status, and the id must stay with it: the reply may leave
  // users out, so positions in `users` do not match positions here.
  co_return session::map_list(reply->statuses, [](const auto& entry) { return to_ui(entry); });
}

Task<vel::Result<std::vector<UiUserActivity>>> activities(AppPtr app,
                                                          std::vector<std::int64_t> users) {
  wire::ClientMsg request = cm::Activities{std::move(users)};
  return ask_list<sm::Activities>(app, std::move(request), ReplyForm::B,
                                  &sm::Activities::activities);
}

// The reply is checked here rather than by the unit-request routine, so a
// wrong one reads "unexpected reply " without the colon.
Task<vel::Result<Done>> set_activity(AppPtr app, std::optional<UiActivity> activity) {
  // Stays empty when no activity is given, and the request is still sent, because that is what
  // clears the published one.
  std::optional<wire::Activity> sent;
  if (activity)
    sent = detect::activity_from_ui(*activity);
  wire::ClientMsg request = cm::SetActivity{std::move(sent)};
  auto reply = co_await ask<sm::Ok>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return Done{};
}

}  // namespace vel::api
