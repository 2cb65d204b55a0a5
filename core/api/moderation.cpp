/*
 * Turns moderation actions into single requests. The actions go through tell and yield only
 * success or an error, while bans and audit_log go through ask_list, where the member pointer
 * names the reply field that holds the list. No argument is checked here.
 */
#include "core/api/moderation.hpp"

#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

Task<vel::Result<Done>> kick(AppPtr app, std::int64_t server, std::int64_t user) {
  wire::ClientMsg request = cm::Kick{server, user};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> ban(AppPtr app, std::int64_t server, std::int64_t user,
                            std::string reason) {
  wire::ClientMsg request = cm::Ban{server, user, std::move(reason)};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> unban(AppPtr app, std::int64_t server, std::int64_t user) {
  wire::ClientMsg request = cm::Unban{server, user};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiBan>>> bans(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::Bans{server};
  return ask_list<sm::Bans>(app, std::move(request), ReplyForm::B, &sm::Bans::bans);
}

Task<vel::Result<Done>> timeout_member(AppPtr app, std::int64_t server, std::int64_t user,
                                       std::uint32_t seconds) {
  // The duration goes out unchanged, 0 included; 600 means ten minutes.
  wire::ClientMsg request = cm::Timeout{server, user, seconds};
  return tell(app, std::move(request));
}

Task<vel::Result<std::vector<UiAuditEntry>>> audit_log(AppPtr app, std::int64_t server,
                                                       std::optional<std::int64_t> before) {
  // `before` stays optional on the wire, so no entry id has to be reserved to mean the newest
  // page.
  wire::ClientMsg request = cm::AuditLog{server, before};
  return ask_list<sm::AuditLog>(app, std::move(request), ReplyForm::B, &sm::AuditLog::entries);
}

}  // namespace vel::api
