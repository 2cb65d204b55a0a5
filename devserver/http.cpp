/*
 * Accepts TCP connections and serves HTTP on them, over TLS when a context is given. The accept
 * loop starts one coroutine per admitted socket, which does the TLS handshake if there is one,
 * then reads requests in turn and answers each through LinkHooks. A WebSocket upgrade ends that
 * loop by passing the stream, the request and the ConnectionSlot on. The hooks, acceptor and TLS
 * context are held by plain pointers, so they must outlive these coroutines.
 */
#include <iostream>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "devserver/awaitable.hpp"
#include "devserver/net.hpp"
#include "devserver/util.hpp"
#include "devserver/ws.hpp"

namespace vel::devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

// Limits the TLS handshake, and then each round of waiting for a request, reading it and writing
// its answer.
constexpr auto kHttpTimeout = std::chrono::seconds(30);

// Without a "?" find gives npos and substr keeps the whole target; "/ws?v=1" gives "/ws".
std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

http::response<http::string_body> to_response(const http::request<http::string_body>& req,
                                              const HttpAnswer& a) {
  http::response<http::string_body> res;
  res.version(req.version());
  res.keep_alive(req.keep_alive());
  res.result(static_cast<http::status>(a.status));
  res.set(http::field::server, "veyra-devserver");
  res.set(http::field::cache_control, "no-store");
  if (!a.content_type.empty())
    res.set(http::field::content_type, a.content_type);
  if (!a.location.empty())
    res.set(http::field::location, a.location);
  res.body() = a.body;
  // Sets the length headers from the body, so it has to come after the body is filled.
  res.prepare_payload();
  return res;
}

awaitable<void> serve_http(LinkHooks* hooks, FlexStream stream, ConnectionSlot slot) {
  beast::flat_buffer buffer;
  for (;;) {
    // A parser reads one message only, so each round makes a new one; the buffer stays outside the
    // loop because it may already hold the start of the next request.
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    stream.tcp().expires_after(kHttpTimeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kAwait);
    (void)n;
    if (ec)
      break;
    http::request<http::string_body> req = parser.release();
    // A view into req, so it must not be used once req has been moved away.
    const std::string_view target(req.target().data(), req.target().size());

    if (websocket::is_upgrade(req) && path_of(target) == "/ws") {
      // The deadline set for the read would otherwise still be running on the stream the WebSocket
      // takes over.
      stream.tcp().expires_never();
      spawn_websocket(*hooks, std::move(stream), std::move(req), std::move(slot));
      // Returns instead of breaking: the stream has been moved from, so the shutdown below must
      // not touch it.
      co_return;
    }

    http::response<http::string_body> res = to_response(
        req,
        hooks->on_http(std::string_view(req.method_string().data(), req.method_string().size()),
                       target, req.body()));
    const bool keep_alive = res.keep_alive();
    auto [wec, wn] = co_await http::async_write(stream, res, kAwait);
    (void)wn;
    if (wec || !keep_alive)
      break;
  }
  beast::error_code ignored;
  stream.tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
}

awaitable<void> serve_tls(LinkHooks* hooks, asio::ssl::context* ssl, tcp::socket socket,
                          ConnectionSlot slot) {
  auto tls = std::make_unique<FlexStream::TlsStream>(std::move(socket), *ssl);
  beast::get_lowest_layer(*tls).expires_after(kHttpTimeout);
  auto [ec] = co_await tls->async_handshake(asio::ssl::stream_base::server, kAwait);
  if (ec)
    co_return;
  co_await serve_http(hooks, FlexStream(std::move(tls)), std::move(slot));
}

awaitable<void> accept_loop(tcp::acceptor* acceptor, asio::ssl::context* ssl, LinkHooks* hooks) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(kAwait);
    if (ec) {
      // An accept error ends the loop only when the server is stopping or the acceptor is closed;
      // after others it tries again.
      if (hooks->stopping() || !acceptor->is_open())
        co_return;
      // Out of descriptors or the like: pause instead of spinning.
      asio::steady_timer pause(executor, std::chrono::milliseconds(100));
      auto [wait_ec] = co_await pause.async_wait(kAwait);
      (void)wait_ec;
      continue;
    }
    beast::error_code ignored;
    if (!hooks->admit()) {
      // At the server's limits: closed at once, so that the client learns it
      // now instead of waiting for a handshake that never comes.
      socket.close(ignored);
      continue;
    }
    // Made only once admit() has agreed, then moved into the coroutine that serves the socket.
    ConnectionSlot slot(*hooks);
    socket.set_option(tcp::no_delay(true), ignored);
    if (ssl != nullptr) {
      asio::co_spawn(executor, serve_tls(hooks, ssl, std::move(socket), std::move(slot)),
                     report_failure);
    } else {
      asio::co_spawn(
          executor,
          serve_http(hooks, FlexStream(beast::tcp_stream(std::move(socket))), std::move(slot)),
          report_failure);
    }
  }
}

}  // namespace

void start_accepting(asio::io_context& ioc, tcp::acceptor& acceptor, asio::ssl::context* ssl,
                     LinkHooks& hooks) {
  asio::co_spawn(ioc, accept_loop(&acceptor, ssl, &hooks), report_failure);
}

}  // namespace vel::devserver
