// The WebSocket endpoint: takes over an upgraded HTTP connection. Internal to
// the devserver.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "devserver/flex_stream.hpp"
#include "devserver/net.hpp"

namespace vel::devserver {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Accepts the upgrade `req` on `stream` and serves the connection until it ends.
void spawn_websocket(LinkHooks& hooks, FlexStream stream, HttpRequest req, ConnectionSlot slot);

}  // namespace vel::devserver
