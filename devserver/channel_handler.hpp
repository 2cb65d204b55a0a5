// Channels: creation, members, wrapped keys, settings and overrides. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class ChannelHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::CreateChannel& m);
  Reply on(RequestContext& c, const cm::ChannelInfo& m);
  Reply on(RequestContext& c, const cm::UploadChannelKeys& m);
  Reply on(RequestContext& c, const cm::FetchChannelKeys& m);
  Reply on(RequestContext& c, const cm::DeleteChannel& m);
  Reply on(RequestContext& c, const cm::UpdateChannel& m);
  Reply on(RequestContext& c, const cm::ReorderChannels& m);
  Reply on(RequestContext& c, const cm::SetHistoryVisible& m);
  Reply on(RequestContext& c, const cm::ChannelOverrides& m);
  Reply on(RequestContext& c, const cm::SetChannelOverride& m);
  Reply on(RequestContext& c, const cm::SetSlowMode& m);

  void add_to_channel(RequestContext& c, const ChannelRow& ch, std::int64_t user);
  // A channel of a community server, and its server.
  std::pair<ServerRow, ChannelRow> community_channel(std::int64_t channel);
  // The user's bits in a channel: the server's, then the overrides of the
  // roles the user holds (every deny, then every allow). In an announcement
  // channel only an override allows posting. Owners and administrators hold all.
  std::uint64_t channel_permissions(const ServerRow& server, const ChannelRow& channel,
                                    std::int64_t user);
};

}  // namespace vel::devserver
