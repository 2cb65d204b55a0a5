// Servers, roles and members, and the bits a member holds. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class ServerHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::CreateServer& m);
  Reply on(RequestContext& c, const cm::MyServers&);
  Reply on(RequestContext& c, const cm::UpdateServer& m);
  Reply on(RequestContext& c, const cm::DeleteServer& m);
  Reply on(RequestContext& c, const cm::LeaveServer& m);
  Reply on(RequestContext& c, const cm::SetServerProfile& m);
  Reply on(RequestContext& c, const cm::CreateRole& m);
  Reply on(RequestContext& c, const cm::UpdateRole& m);
  Reply on(RequestContext& c, const cm::DeleteRole& m);
  Reply on(RequestContext& c, const cm::SetMemberRoles& m);
  Reply on(RequestContext& c, const cm::ServerMembers& m);
  Reply on(RequestContext& c, const cm::Grant& m);
  Reply on(RequestContext& c, const cm::Revoke& m);

  // The bits the user holds in the server: all of them for the owner and
  // administrators, none for a non-member.
  std::uint64_t permissions(const ServerRow& server, std::int64_t user);
  // A server that requests may name: it exists and is no hidden moments server.
  ServerRow community_server(std::int64_t server);
  // The same, of which the caller is a member.
  ServerRow member_server(RequestContext& c, std::int64_t server);
  // Refuses unless the caller holds these bits in the server; returns the caller's bits.
  std::uint64_t require_right(RequestContext& c, const ServerRow& server, std::uint64_t bits);
  wire::ServerSummary server_summary(const ServerRow& server, std::int64_t user);
  // A user joins: refused for bots and for users banned from the server.
  void admit_member(RequestContext& c, const ServerRow& server, std::int64_t user);
  // A member leaves (or is removed): out of its channels, whose keys are then
  // due to be replaced, and out of the server's voice rooms.
  void remove_member(RequestContext& c, const ServerRow& server, std::int64_t user);
};

}  // namespace vel::devserver
