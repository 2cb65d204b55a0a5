// Channel messages, pins, typing, direct threads and direct messages. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "core/wire/hot_frame.hpp"
#include "devserver/request_context.hpp"

namespace vel::devserver {

class MessageHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::SendChannel& m);
  // The same message read as views over its request's bytes.
  Reply on(RequestContext& c, const wire::SendChannelView& m);
  Reply on(RequestContext& c, const cm::History& m);
  Reply on(RequestContext& c, const cm::Pin& m);
  Reply on(RequestContext& c, const cm::Pins& m);
  Reply on(RequestContext& c, const cm::DeleteMessage& m);
  Reply on(RequestContext& c, const cm::Typing& m);
  Reply on(RequestContext& c, const cm::DmOpen& m);
  Reply on(RequestContext& c, const cm::DmUploadKeys& m);
  Reply on(RequestContext& c, const cm::SendDmV2& m);
  Reply on(RequestContext& c, const cm::DmThreads&);
  Reply on(RequestContext& c, const cm::DmHistory& m);
  Reply on(RequestContext& c, const cm::SendDm& m);
  Reply on(RequestContext& c, const cm::AckDm& m);

  // SendChannel's rights: posting (silent messages such as reactions need
  // no Send messages), time-outs and slow mode.
  void check_may_post(const ServerRow& server, const ChannelRow& channel, std::int64_t user,
                      bool silent);
};

}  // namespace vel::devserver
