// Files in parts, media and link previews. One area of the request
// handler (see handler_areas.hpp); internal to the devserver.
#pragma once

#include "devserver/request_context.hpp"

namespace vel::devserver {

class MediaHandler : public AreaHandler {
 public:
  using AreaHandler::AreaHandler;

  Reply on(RequestContext& c, const cm::UploadPart& m);
  Reply on(RequestContext& c, const cm::GetPart& m);
  Reply on(RequestContext& c, const cm::UploadMedia& m);
  Reply on(RequestContext& c, const cm::GetMedia& m);
  Reply on(RequestContext& c, const cm::LinkPreview& m);
};

}  // namespace vel::devserver
