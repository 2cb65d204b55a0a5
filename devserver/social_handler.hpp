// People: friends, blocks, privacy, profiles, presence, moments, groups. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class SocialHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  // Why a user may not reach another directly (messages, calls, groups).
  enum class Barrier { None, YouBlocked, Refused };

  Reply on(RequestContext& c, const cm::Friends&);
  Reply on(RequestContext& c, const cm::AddFriend& m);
  Reply on(RequestContext& c, const cm::RemoveFriend& m);
  Reply on(RequestContext& c, const cm::Block& m);
  Reply on(RequestContext& c, const cm::Unblock& m);
  Reply on(RequestContext& c, const cm::Blocks&);
  Reply on(RequestContext& c, const cm::GetPrivacy&);
  Reply on(RequestContext& c, const cm::SetPrivacy& m);
  Reply on(RequestContext& c, const cm::FindUser& m);
  Reply on(RequestContext& c, const cm::GetProfile& m);
  Reply on(RequestContext& c, const cm::SetProfile& m);
  Reply on(RequestContext& c, const cm::Statuses& m);
  Reply on(RequestContext& c, const cm::Activities& m);
  Reply on(RequestContext& c, const cm::SetActivity& m);
  Reply on(RequestContext& c, const cm::MyMomentsChannel&);
  Reply on(RequestContext& c, const cm::Moments&);
  Reply on(RequestContext& c, const cm::CreateGroup& m);
  Reply on(RequestContext& c, const cm::AddToGroup& m);

  wire::Profile profile_of(const UserRow& user);
  // The user's status as they chose it, as if they were connected.
  wire::Status chosen_status(std::int64_t user);
  // The user's status as everyone else sees it, and as one viewer sees it.
  wire::Status status_of(std::int64_t user);
  wire::Status status_seen_by(std::int64_t viewer, std::int64_t user);
  void tell_contacts(RequestContext& c, std::int64_t user, const Reply& msg);
  // Before the user's first connection counts: their contacts see them come online.
  void came_online(RequestContext& c, std::int64_t user);
  void purge_expired_moments();
  // A signed-in connection has ended: it leaves the voice room it joined, and
  // with the user's last connection the user goes offline for their contacts.
  Outcome disconnected(const Caller& caller);
  Barrier barrier(std::int64_t from, std::int64_t to);
  void require_may_message(std::int64_t from, std::int64_t to);
  bool admits_friend_request(std::int64_t to, std::int64_t from);
  void befriend(RequestContext& c, std::int64_t a, std::int64_t b);
  // Ends a friendship and the requests between the two; true when anything changed.
  bool unfriend(RequestContext& c, std::int64_t a, std::int64_t b);
};

}  // namespace vel::devserver
