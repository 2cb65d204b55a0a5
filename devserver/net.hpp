// The server's transport, kept apart from the protocol: Beast sessions for
// HTTP and WebSocket over TCP or TLS, which hand whole binary messages to the
// protocol side as bytes and send what it queues. Internal to the devserver.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "devserver/link.hpp"

namespace boost::asio::ssl {
class context;
}

namespace vel::devserver {

// Accepts connections on `acceptor` until it is closed; `ssl` is null for plain TCP.
void start_accepting(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor& acceptor,
                     boost::asio::ssl::context* ssl, LinkHooks& hooks);

}  // namespace vel::devserver
