// Emojis, webhooks (and posts to them), bots and XP. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class IntegrationHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::Leaderboard& m);
  Reply on(RequestContext& c, const cm::Emojis& m);
  Reply on(RequestContext& c, const cm::AddEmoji& m);
  Reply on(RequestContext& c, const cm::DeleteEmoji& m);
  Reply on(RequestContext& c, const cm::CreateWebhook& m);
  Reply on(RequestContext& c, const cm::Webhooks& m);
  Reply on(RequestContext& c, const cm::DeleteWebhook& m);
  Reply on(RequestContext& c, const cm::CreateBot& m);
  Reply on(RequestContext& c, const cm::DeleteBot& m);

  void require_not_bot(std::int64_t user);
  // A removed bot's account is signed out for good.
  void remove_bot_account(RequestContext& c, std::int64_t bot);
  // XP for a post, at most once a minute per member and server.
  void award_xp(const ServerRow& server, std::int64_t user, bool silent);
  Handler::HookAnswer post_to_webhook(std::string_view id, std::string_view token,
                                      std::string_view body);
};

}  // namespace vel::devserver
