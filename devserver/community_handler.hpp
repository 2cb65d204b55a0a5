// Community moderation, the audit log, invites and the directory. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class CommunityHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::CreateInvite& m);
  Reply on(RequestContext& c, const cm::JoinInvite& m);
  Reply on(RequestContext& c, const cm::Kick& m);
  Reply on(RequestContext& c, const cm::Ban& m);
  Reply on(RequestContext& c, const cm::Unban& m);
  Reply on(RequestContext& c, const cm::Bans& m);
  Reply on(RequestContext& c, const cm::Timeout& m);
  Reply on(RequestContext& c, const cm::AuditLog& m);
  Reply on(RequestContext& c, const cm::Invites& m);
  Reply on(RequestContext& c, const cm::DeleteInvite& m);
  Reply on(RequestContext& c, const cm::SetListing& m);
  Reply on(RequestContext& c, const cm::Directory& m);
  Reply on(RequestContext& c, const cm::JoinPublic& m);

  // The end of the user's time-out in the server while it lasts.
  std::optional<std::int64_t> timed_out_until(std::int64_t server, std::int64_t user);
  void audit(RequestContext& c, std::int64_t server, std::string_view action,
             std::string_view target, std::string_view detail);
  std::string at_handle(std::int64_t user);
};

}  // namespace vel::devserver
