// Site administration: the site's figures, its accounts and servers. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class AdminHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::Admin& m);

  // The accounts with these handles are site administrators, whenever they exist.
  void set_site_admins(std::vector<std::string> handles);
  bool is_site_admin(std::int64_t user);

 private:
  std::set<std::string> site_admins_;
  std::int64_t started_ms_ = now_ms();
};

}  // namespace vel::devserver
