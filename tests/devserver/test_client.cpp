/*
 * Runs a blocking client on top of asynchronous I/O: calls that must wait start a coroutine or
 * name a condition, then run a private io_context on the calling thread until it holds or a
 * deadline passes. Received bytes go from the read loop to the inbox, which files decoded frames
 * by reply number or, without one, in arrival order; the waiting calls take them out from there.
 * The inbox needs no lock, because the thread that fills it is the one that reads it. A WebSocket
 * connection has to finish its handshake before the read loop starts, and between calls nothing is
 * read.
 */
#include "tests/devserver/test_client.hpp"

#include <deque>
#include <future>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "core/wire/codec.hpp"
#include "devserver/flex_stream.hpp"

namespace vel::devserver::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Makes an operation return its error code as a value. The read loop uses it because a closed
// connection is its normal end; the other operations use plain use_awaitable and throw.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

using DecodedFrame = Result<wire::ServerFrame, wire::DecodeError>;

// Runs the context until done() holds or the deadline passes; false on timeout.
template <class Done>
bool pump(asio::io_context& ioc, Done done, std::chrono::milliseconds timeout) {
  // Fixed once, so the timeout bounds the whole wait however many handlers run in between.
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0ms. With 0ms and a false condition no handler runs: the call just looks at what
  // earlier calls brought in.
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline)
      return false;
    // A context that ran out of work stays stopped, and would run nothing more without a restart.
    if (ioc.stopped())
      ioc.restart();
    // Zero handlers can mean that the time ran out or that no work is left; stopped() tells them
    // apart. In the second case waiting longer cannot change anything, so the result comes before
    // the deadline.
    if (ioc.run_one_for(deadline - now) == 0 && ioc.stopped())
      return done();  // nothing left to run
  }
  return true;
}

template <class T>
T wait_future(asio::io_context& ioc, std::future<T>& f, std::chrono::milliseconds timeout,
              const char* what) {
  // Polls the future with a zero wait. Blocking on it would hang, since this same thread has to
  // run the coroutine that fulfils it.
  const bool ready = pump(
      ioc, [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      timeout);
  if (!ready)
    throw std::runtime_error(std::string(what) + " timed out");
  // Rethrows whatever ended the coroutine, which is how a refused connection or failed handshake
  // reaches the test.
  return f.get();
}

// A request frame written field by field, as encode_client_frame writes it,
// without first copying the request into a ClientFrame.
std::vector<std::uint8_t> encode_request(std::uint32_t id, const wire::ClientMsg& msg) {
  std::vector<std::uint8_t> out;
  wire::Writer w(out);
  // Announces two entries, so exactly two key and value pairs must follow; a new field means a
  // higher count.
  w.map_header(2);
  w.text("id");
  w.uint(id);
  w.text("msg");
  wire::write_value(w, msg);
  w.finish();
  return out;
}

// The system's default CA paths are not loaded, so the given CA is the whole trust, and
// verify_peer makes the handshake fail for a certificate that does not chain to it.
asio::ssl::context client_tls(const std::string& ca_pem) {
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  if (!ca_pem.empty())
    ctx.add_certificate_authority(asio::buffer(ca_pem));
  return ctx;
}

}  // namespace

std::string describe(const wire::ServerFrame& frame) {
  return wire::to_diagnostic(frame.msg);
}

// ------------------------------------------------------------------- HTTP

namespace {

// A connected stream to 127.0.0.1:port: TLS (verifying the certificate for
// tls_host against the context's trust) when ctx is given, else plain TCP.
asio::awaitable<FlexStream> open_stream(std::uint16_t port, asio::ssl::context* ctx,
                                        std::string tls_host) {
  // Binds the stream to the context this coroutine runs on, the one the caller is pumping.
  const auto executor = co_await asio::this_coro::executor;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  if (ctx == nullptr) {
    beast::tcp_stream plain(executor);
    co_await plain.async_connect(ep, asio::use_awaitable);
    co_return FlexStream(std::move(plain));
  }
  auto tls = std::make_unique<FlexStream::TlsStream>(executor, *ctx);
  // The TCP connection comes first, on the lowest layer, because the handshake needs a connected
  // socket.
  co_await beast::get_lowest_layer(*tls).async_connect(ep, asio::use_awaitable);
  // Has to precede the handshake, as the name travels in the client's first TLS message.
  SSL_set_tlsext_host_name(tls->native_handle(), tls_host.c_str());
  tls->set_verify_callback(asio::ssl::host_name_verification(tls_host));
  co_await tls->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  co_return FlexStream(std::move(tls));
}

asio::awaitable<HttpReply> get(std::uint16_t port, std::string target, asio::ssl::context* ctx) {
  FlexStream stream = co_await open_stream(port, ctx, "localhost");
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // The stream serves one exchange and is then discarded.
  req.keep_alive(false);
  co_await http::async_write(stream, req, asio::use_awaitable);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  co_await http::async_read(stream, buffer, res, asio::use_awaitable);
  HttpReply reply;
  reply.status = res.result_int();
  // A missing header reads as an empty string, so location is empty unless the server sent one.
  reply.content_type = std::string(res[http::field::content_type]);
  reply.location = std::string(res[http::field::location]);
  reply.body = res.body();
  co_return reply;
}

asio::awaitable<HttpReply> post(std::uint16_t port, std::string target, std::string body) {
  FlexStream stream = co_await open_stream(port, nullptr, "localhost");
  http::request<http::string_body> req(http::verb::post, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::content_type, "application/json");
  req.keep_alive(false);
  req.body() = std::move(body);
  // Derives Content-Length from the body, so it must come after the body is set.
  req.prepare_payload();
  co_await http::async_write(stream, req, asio::use_awaitable);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  co_await http::async_read(stream, buffer, res, asio::use_awaitable);
  co_return HttpReply{
      res.result_int(), std::string(res[http::field::content_type]), {}, res.body()};
}

}  // namespace

HttpReply http_get(std::uint16_t port, const std::string& target, const std::string* ca_pem,
                   std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  std::optional<asio::ssl::context> ctx;
  // With no CA the context stays empty, and the null pointer passed on below selects plain TCP.
  if (ca_pem != nullptr)
    ctx.emplace(client_tls(*ca_pem));
  auto f = asio::co_spawn(ioc, get(port, target, ctx ? &*ctx : nullptr), asio::use_future);
  return wait_future(ioc, f, timeout, "HTTP GET");
}

HttpReply http_post(std::uint16_t port, const std::string& target, const std::string& body,
                    std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  auto f = asio::co_spawn(ioc, post(port, target, body), asio::use_future);
  return wait_future(ioc, f, timeout, "HTTP POST");
}

// -------------------------------------------------------------- WebSocket

namespace {

// What has arrived and was not yet taken. Frames received before the connection ended remain
// available after closed is set.
struct Inbox {
  std::map<std::uint32_t, FramePtr> replies;
  std::deque<FramePtr> pushes;
  std::size_t undecodable = 0;
  bool closed = false;

  void take(std::span<const std::uint8_t> bytes) {
    // Decoded straight into shared storage, so frames are never copied.
    const std::shared_ptr<const DecodedFrame> r(new DecodedFrame(wire::decode_server_frame(bytes)));
    if (!r->ok()) {
      // Counted instead of thrown, so one bad message does not end the read loop.
      ++undecodable;
      return;
    }
    // Shares ownership with r but points at the frame inside it, so holding the FramePtr keeps the
    // whole decoded result alive.
    FramePtr f(r, &r->value());
    if (f->re) {
      // A second reply under the same number replaces one that was not yet taken.
      replies[*f->re] = std::move(f);
    } else {
      pushes.push_back(std::move(f));
    }
  }
};

using Ws = websocket::stream<FlexStream>;

asio::awaitable<void> ws_connect(std::optional<Ws>* ws, std::uint16_t port, asio::ssl::context* ctx,
                                 WsOptions options) {
  FlexStream stream = co_await open_stream(port, ctx, options.tls_host);
  // Built in the caller's storage, so the pointer later given to the read and write coroutines
  // refers to the stream's final place.
  ws->emplace(std::move(stream));
  co_await (*ws)->async_handshake("127.0.0.1:" + std::to_string(port), options.path,
                                  asio::use_awaitable);
}

// Takes the bytes by value because asio::buffer only refers to them; the coroutine's own copy
// lasts until the write ends.
asio::awaitable<void> ws_write(Ws* ws, std::vector<std::uint8_t> bytes, bool binary) {
  // The mode sticks to the stream, so it is set again before every message.
  ws->binary(binary);
  co_await ws->async_write(asio::buffer(bytes), asio::use_awaitable);
}

asio::awaitable<void> ws_read_loop(Ws* ws, Inbox* inbox) {
  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends, so without this the previous message would stand in front of the next
    // one.
    buffer.clear();
    auto [ec, n] = co_await ws->async_read(buffer, kAwait);
    (void)n;
    // A closing handshake, a reset and a local drop() all end here, and callers see the same flag
    // for each.
    if (ec) {
      inbox->closed = true;
      co_return;
    }
    // Text messages are skipped and do not count as undecodable.
    if (!ws->got_binary())
      continue;
    const auto data = buffer.cdata();
    inbox->take(std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
  }
}

void report(std::exception_ptr) {}

}  // namespace

struct WsClient::Impl {
  // Declared first so that it is destroyed last: the stream's socket is registered with it.
  asio::io_context ioc;
  std::optional<asio::ssl::context> tls;
  std::optional<Ws> ws;
  Inbox inbox;
  std::uint32_t next_id = 1;

  void drop() {
    if (!ws)
      return;
    // Closing through an error code keeps this from throwing on a failed close, which matters
    // because the destructor calls it.
    beast::error_code ignored;
    // Closes the TCP socket beneath any TLS layer, so no closing message is sent at either level.
    // The pending read notices only when the context next runs.
    ws->next_layer().tcp().socket().close(ignored);
  }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsClient::~WsClient() {
  impl_->drop();
}

std::unique_ptr<WsClient> WsClient::connect(std::uint16_t port, Options options,
                                            std::chrono::milliseconds timeout) {
  // On the heap, so the addresses given to the coroutines stay valid when ownership moves into the
  // WsClient.
  auto impl = std::make_unique<Impl>();
  if (options.ca_pem != nullptr)
    impl->tls.emplace(client_tls(*options.ca_pem));
  auto f = asio::co_spawn(impl->ioc,
                          ws_connect(&impl->ws, port, impl->tls ? &*impl->tls : nullptr, options),
                          asio::use_future);
  wait_future(impl->ioc, f, timeout, "connecting");
  // Started after the handshake, and given no future because it lasts as long as the connection.
  // It advances while later calls pump.
  asio::co_spawn(impl->ioc, ws_read_loop(&*impl->ws, &impl->inbox), report);
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

std::uint32_t WsClient::send(const wire::ClientMsg& msg) {
  // Taken before the write, so a request whose sending fails still uses up its number.
  const std::uint32_t id = impl_->next_id++;
  send_raw(encode_request(id, msg), true);
  return id;
}

void WsClient::send_raw(const std::vector<std::uint8_t>& bytes, bool binary) {
  auto f = asio::co_spawn(impl_->ioc, ws_write(&*impl_->ws, bytes, binary), asio::use_future);
  // The read loop runs during this wait too, so frames may reach the inbox while sending.
  wait_future(impl_->ioc, f, kWait, "sending");
}

FramePtr WsClient::wait_reply(std::uint32_t id, std::chrono::milliseconds timeout) {
  auto& replies = impl_->inbox.replies;
  // The outcome is ignored: the wait may end because the connection closed, so the lookup below
  // decides. A reply that came before the close is still found.
  pump(
      impl_->ioc, [&] { return replies.contains(id) || impl_->inbox.closed; }, timeout);
  const auto it = replies.find(id);
  if (it == replies.end())
    return nullptr;
  FramePtr f = it->second;
  // A reply is handed out once; asking again for the same number waits for another.
  replies.erase(it);
  return f;
}

FramePtr WsClient::request(const wire::ClientMsg& msg, std::chrono::milliseconds timeout) {
  const std::uint32_t id = send(msg);
  FramePtr f = wait_reply(id, timeout);
  if (!f) {
    throw std::runtime_error("no reply to request " + std::to_string(id) + " (" +
                             std::string(wire::variant_name(msg)) + ")");
  }
  return f;
}

std::string WsClient::request_error(const wire::ClientMsg& msg, std::chrono::milliseconds timeout) {
  return request_as<wire::server_msg::Error>(msg, timeout).message;
}

FramePtr WsClient::next_push(std::chrono::milliseconds timeout) {
  auto& pushes = impl_->inbox.pushes;
  pump(
      impl_->ioc, [&] { return !pushes.empty() || impl_->inbox.closed; }, timeout);
  if (pushes.empty())
    return nullptr;
  FramePtr f = pushes.front();
  pushes.pop_front();
  return f;
}

std::size_t WsClient::pending_pushes() const {
  // Does not run the context, so it counts what earlier calls have already read.
  return impl_->inbox.pushes.size();
}

bool WsClient::wait_closed(std::chrono::milliseconds timeout) {
  return pump(
      impl_->ioc, [&] { return impl_->inbox.closed; }, timeout);
}

std::size_t WsClient::undecodable() const {
  return impl_->inbox.undecodable;
}

void WsClient::drop() {
  impl_->drop();
}

}  // namespace vel::devserver::testing
