// Every area of the request handler, as the dispatcher owns them and as one
// area reaches another. Internal to the devserver's handlers.
#pragma once

#include "devserver/account_handler.hpp"
#include "devserver/admin_handler.hpp"
#include "devserver/call_handler.hpp"
#include "devserver/channel_handler.hpp"
#include "devserver/community_handler.hpp"
#include "devserver/integration_handler.hpp"
#include "devserver/media_handler.hpp"
#include "devserver/message_handler.hpp"
#include "devserver/request_context.hpp"
#include "devserver/server_handler.hpp"
#include "devserver/social_handler.hpp"

namespace vel::devserver {

struct Areas {
  explicit Areas(HandlerState& s)
      : accounts(s),
        servers(s),
        channels(s),
        messages(s),
        social(s),
        media(s),
        calls(s),
        community(s),
        integrations(s),
        admin(s) {}

  AccountHandler accounts;
  ServerHandler servers;
  ChannelHandler channels;
  MessageHandler messages;
  SocialHandler social;
  MediaHandler media;
  CallHandler calls;
  CommunityHandler community;
  IntegrationHandler integrations;
  AdminHandler admin;
};

}  // namespace vel::devserver
