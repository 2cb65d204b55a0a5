// Calls: relayed call signals, voice rooms and the ICE servers. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class CallHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;
  // What IceServers answers.
  void set_ice_servers(std::vector<wire::IceServer> servers) { ice_servers_ = std::move(servers); }

  Reply on(RequestContext& c, const cm::CallSignal& m);
  Reply on(RequestContext& c, const cm::VoiceJoin& m);
  Reply on(RequestContext& c, const cm::VoiceLeave&);
  Reply on(RequestContext& c, const cm::VoiceRooms& m);
  Reply on(RequestContext& c, const cm::IceServers&);

  void push_voice_room(RequestContext& c, std::int64_t channel);
  void leave_voice(RequestContext& c, std::int64_t user);

 private:
  std::vector<wire::IceServer> ice_servers_;
};

}  // namespace vel::devserver
