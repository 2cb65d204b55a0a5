#include "core/client/connection.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace vel::client {

namespace detail {
// The public web root certificates, one PEM block each; generated at build
// time from the ca-certificates bundle.
std::span<const char* const> root_certificates();
}  // namespace detail

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

ClientError connection_error(std::string text) {
  return ClientError::connection(std::move(text));
}

// --------------------------------------------------------------- address

// The parts of a ws:// or wss:// address that connecting needs.
struct Address {
  bool tls = false;
  std::string host;         // without the brackets of an IPv6 literal
  bool host_is_ip = false;  // an IPv4 or IPv6 literal
  std::string port;         // decimal
  std::string host_header;  // the authority as written, without user information
  std::string target;       // path and query, "/" at least
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_loopback_host(const std::string& host) {
  if (ascii_lower(host) == "localhost")
    return true;
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

ClientResult<Address> parse_address(std::string_view text) {
  // Nothing of the address may break the request line or a header.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f)
      return connection_error("invalid URL: it contains spaces or control characters");
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      std::isalpha(static_cast<unsigned char>(text[0])) == 0)
    return connection_error("invalid URL: no scheme");
  const std::string_view scheme_text = text.substr(0, colon);
  for (const unsigned char c : scheme_text) {
    if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.')
      return connection_error("invalid URL: no scheme");
  }
  const std::string scheme = ascii_lower(scheme_text);
  if (scheme != "ws" && scheme != "wss")
    return connection_error("unsupported URL scheme \"" + scheme + "\": use ws:// or wss://");

  Address out;
  out.tls = scheme == "wss";
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//"))
    return connection_error("invalid URL: no host");
  rest.remove_prefix(2);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  const auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  const std::string_view target =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return connection_error("invalid URL: bad IPv6 address");
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':'))
      return connection_error("invalid URL: bad IPv6 address");
    if (!after.empty())
      port = after.substr(1);
    error_code ec;
    asio::ip::make_address_v6(std::string(host), ec);
    if (ec)
      return connection_error("invalid URL: bad IPv6 address");
  } else {
    const auto port_colon = authority.find(':');
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos)
      port = authority.substr(port_colon + 1);
  }
  if (host.empty())
    return connection_error("invalid URL: no host");
  if (!port.empty()) {
    unsigned value = 0;
    bool valid = port.size() <= 5;
    for (const char c : port) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value == 0 || value > 65535)
      return connection_error("invalid URL: bad port");
    out.port = std::to_string(value);
  } else {
    out.port = out.tls ? "443" : "80";
  }

  out.host = std::string(host);
  error_code ec;
  asio::ip::make_address(out.host, ec);
  out.host_is_ip = !ec;
  out.host_header = std::string(authority);
  if (out.host_header.ends_with(':'))  // an empty port stands for the default
    out.host_header.pop_back();
  out.target =
      target.empty() || target.starts_with('?') ? "/" + std::string(target) : std::string(target);

  // The session token and sign-in codes travel on this connection: without
  // TLS it may only stay on this computer.
  if (!out.tls && !is_loopback_host(out.host))
    return connection_error("unencrypted ws:// is allowed only to this computer; use wss:// for " +
                            out.host);
  return out;
}

// ------------------------------------------------------------ trust anchors

// OpenSSL frees a thread's state when the thread ends, but only until its own
// exit-time cleanup has run. Initialising it while the program starts, before
// the core runtime exists, orders that cleanup after the runtime's threads
// have been joined.
[[maybe_unused]] const bool g_openssl_initialised = OPENSSL_init_ssl(0, nullptr) == 1;

std::mutex g_tls_mutex;
std::string g_test_anchors;                   // empty: the built-in set
std::shared_ptr<ssl::context> g_tls_context;  // built on first use

int add_certificates(X509_STORE* store, std::string_view pem) {
  int added = 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr)
    return 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1)
      ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the PEM text leaves a "no start line" error
  return added;
}

ClientResult<std::shared_ptr<ssl::context>> tls_context() {
  std::lock_guard lock(g_tls_mutex);
  if (g_tls_context)
    return g_tls_context;
  std::shared_ptr<ssl::context> context;
  try {
    context = std::make_shared<ssl::context>(ssl::context::tls_client);
  } catch (const boost::system::system_error& e) {
    return connection_error(e.code().message());
  }
  context->set_verify_mode(ssl::verify_peer);
  X509_STORE* store = SSL_CTX_get_cert_store(context->native_handle());
  int added = 0;
  if (g_test_anchors.empty()) {
    for (const char* pem : detail::root_certificates())
      added += add_certificates(store, pem);
  } else {
    added = add_certificates(store, g_test_anchors);
  }
  if (added == 0)
    return connection_error("no trusted root certificates");
  g_tls_context = context;
  return context;
}

// ------------------------------------------------------------- the stream

// The transport beneath the WebSocket layer: plain TCP or TLS over TCP,
// chosen at run time, so that the WebSocket code is compiled once. It notes
// when it last received anything, which the idle rule reads.
class ClientStream {
 public:
  using executor_type = Executor;
  using Tls = beast::ssl_stream<beast::tcp_stream>;
  using IoHandler = asio::any_completion_handler<void(error_code, std::size_t)>;
  using TeardownHandler = asio::any_completion_handler<void(error_code)>;

  explicit ClientStream(beast::tcp_stream plain) : plain_(std::move(plain)) {}
  ClientStream(beast::tcp_stream plain, ssl::context& context)
      : tls_(std::make_unique<Tls>(std::move(plain), context)) {}

  executor_type get_executor() { return tcp().get_executor(); }
  beast::tcp_stream& tcp() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
  Tls* tls() { return tls_.get(); }

  [[nodiscard]] SteadyTime last_received() const { return last_received_; }
  void touch() { last_received_ = steady::now(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, asio::mutable_buffer b) {
          read_some(b, IoHandler(std::move(handler)));
        },
        token, first_buffer<asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, asio::const_buffer b) {
          write_some(b, IoHandler(std::move(handler)));
        },
        token, gather(buffers));
  }

  // The WebSocket layer's customisation points, found by argument-dependent lookup.
  friend void teardown(beast::role_type role, ClientStream& s, error_code& ec) {
    if (s.tls_) {
      beast::teardown(role, *s.tls_, ec);
    } else {
      websocket::teardown(role, s.plain_->socket(), ec);
    }
  }

  template <class Handler>
  friend void async_teardown(beast::role_type role, ClientStream& s, Handler&& handler) {
    s.teardown_async(role, TeardownHandler(std::forward<Handler>(handler)));
  }

  friend void beast_close_socket(ClientStream& s) {
    error_code ignored;
    s.tcp().socket().close(ignored);
  }

 private:
  // A read_some or write_some may always use the first non-empty buffer only.
  template <class Buffer, class Sequence>
  static Buffer first_buffer(const Sequence& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      Buffer b(*it);
      if (b.size() > 0)
        return b;
    }
    return Buffer{};
  }

  // One buffer for a write. The WebSocket layer hands a frame's header and
  // payload as separate buffers; writing them one by one would put the
  // payload behind Nagle's algorithm until the header is acknowledged (a
  // delayed acknowledgement: about 40 ms per message on loopback). So a
  // sequence of several buffers is copied, up to a bound, into one, which a
  // single write may take whole. Only one write is in flight at a time.
  template <class Sequence>
  asio::const_buffer gather(const Sequence& buffers) {
    constexpr std::size_t kMaxGather = 64 * 1024;
    std::size_t parts = 0;
    std::size_t total = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      const asio::const_buffer b(*it);
      if (b.size() == 0)
        continue;
      ++parts;
      total += b.size();
    }
    if (parts <= 1)
      return first_buffer<asio::const_buffer>(buffers);
    gathered_.resize(std::min(total, kMaxGather));
    const std::size_t n = asio::buffer_copy(asio::buffer(gathered_), buffers);
    return asio::const_buffer(gathered_.data(), n);
  }

  // The erased handlers are bound to the stream's executor (the connection's
  // strand): the operations beneath post their completions with
  // blocking.never, which an erased handler's executor does not offer.
  void read_some(asio::mutable_buffer b, IoHandler handler) {
    auto done = [this, handler = std::move(handler)](error_code ec, std::size_t n) mutable {
      if (n > 0)
        touch();
      std::move(handler)(ec, n);
    };
    auto bound = asio::bind_executor(get_executor(), std::move(done));
    if (tls_) {
      tls_->async_read_some(b, std::move(bound));
    } else {
      plain_->async_read_some(b, std::move(bound));
    }
  }

  void write_some(asio::const_buffer b, IoHandler handler) {
    auto bound = asio::bind_executor(get_executor(), std::move(handler));
    if (tls_) {
      tls_->async_write_some(b, std::move(bound));
    } else {
      plain_->async_write_some(b, std::move(bound));
    }
  }

  void teardown_async(beast::role_type role, TeardownHandler handler) {
    using beast::async_teardown;
    using websocket::async_teardown;
    auto bound = asio::bind_executor(get_executor(), std::move(handler));
    if (tls_) {
      async_teardown(role, *tls_, std::move(bound));
    } else {
      async_teardown(role, plain_->socket(), std::move(bound));
    }
  }

  std::optional<beast::tcp_stream> plain_;
  std::unique_ptr<Tls> tls_;
  SteadyTime last_received_ = steady::now();
  std::vector<std::uint8_t> gathered_;  // the one write in flight, when gathered
};

using WsStream = websocket::stream<ClientStream, false>;

// ------------------------------------------------------------- the link

// Everything of one connection that lives on its strand: the socket with its
// WebSocket stream, the timers and the flags its tasks share. Every member is
// used on the strand only.
struct Link {
  Link(Executor strand_executor, std::shared_ptr<ssl::context> context, const Timing& t)
      : strand(std::move(strand_executor)),
        tls_context(std::move(context)),
        resolver(strand),
        ws(make_stream(strand, tls_context.get())),
        ticker(strand),
        watchdog(strand),
        ping_interval(t.ping_interval),
        idle_timeout(t.idle_timeout),
        close_timeout(t.close_timeout) {}

  static ClientStream make_stream(const Executor& ex, ssl::context* context) {
    if (context != nullptr)
      return ClientStream(beast::tcp_stream(ex), *context);
    return ClientStream(beast::tcp_stream(ex));
  }

  // Ends all traffic at once: a pending resolve is cancelled and the socket
  // closed, so every pending operation completes with an error.
  void shut() {
    if (shut_down)
      return;
    shut_down = true;
    resolver.cancel();
    error_code ignored;
    auto& socket = ws.next_layer().tcp().socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  Executor strand;
  std::shared_ptr<ssl::context> tls_context;  // outlives the stream that uses it
  tcp::resolver resolver;
  WsStream ws;
  beast::flat_buffer buffer;
  asio::steady_timer ticker;    // the writer's Ping period
  asio::steady_timer watchdog;  // the idle rule and the bound on closing
  milliseconds ping_interval;
  milliseconds idle_timeout;
  milliseconds close_timeout;
  bool shut_down = false;
  bool reader_done = false;
  bool writer_done = false;
  bool closing = false;  // the writer has sent its Close
  SteadyTime close_deadline{};
};

// -------------------------------------------------------------- connecting

struct Dialled {
  bool ok = false;
  std::string error;
};

// Resolve, TCP, TLS and the upgrade. The error text on failure, nullopt on success.
Task<std::optional<std::string>> dial(std::shared_ptr<Link> link, Address address) {
  auto [resolve_ec, results] =
      co_await link->resolver.async_resolve(address.host, address.port, kAwait);
  if (link->shut_down)
    co_return "connecting was cut short";
  if (resolve_ec)
    co_return "could not resolve to any address (" + resolve_ec.message() + ")";
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results) {
    if (address.tls || entry.endpoint().address().is_loopback())
      endpoints.push_back(entry.endpoint());
  }
  if (results.empty())
    co_return "could not resolve to any address";
  if (endpoints.empty())
    co_return "unencrypted ws:// is allowed only to this computer, and " + address.host +
        " resolves to no loopback address";

  auto [connect_ec, endpoint] =
      co_await link->ws.next_layer().tcp().async_connect(endpoints, kAwait);
  (void)endpoint;
  if (link->shut_down)
    co_return "connecting was cut short";
  if (connect_ec)
    co_return connect_ec.message();

  if (ClientStream::Tls* tls = link->ws.next_layer().tls()) {
    SSL* session = tls->native_handle();
    if (address.host_is_ip) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), address.host.c_str());
    } else {
      SSL_set_tlsext_host_name(session, address.host.c_str());
      SSL_set1_host(session, address.host.c_str());
    }
    auto [tls_ec] = co_await tls->async_handshake(ssl::stream_base::client, kAwait);
    if (link->shut_down)
      co_return "connecting was cut short";
    if (tls_ec) {
      std::string text = tls_ec.message();
      const long verify = SSL_get_verify_result(session);
      if (verify != X509_V_OK) {
        text += ": ";
        text += X509_verify_cert_error_string(verify);
      }
      co_return text;
    }
  }

  link->ws.read_message_max(kMaxServerMessageBytes);
  // The standard upgrade and nothing else: Beast would add a User-Agent.
  link->ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
  auto [upgrade_ec] =
      co_await link->ws.async_handshake(address.host_header, address.target, kAwait);
  if (link->shut_down)
    co_return "connecting was cut short";
  if (upgrade_ec)
    co_return upgrade_ec.message();
  link->ws.binary(true);
  co_return std::nullopt;
}

Task<void> dial_task(std::shared_ptr<Link> link, Address address, ReplySlot<Dialled> done) {
  auto error = co_await dial(link, std::move(address));
  Dialled result{!error, error.value_or(std::string())};
  if (!done.fulfill(std::move(result)))
    link->shut();  // the caller gave up waiting: nobody will use this socket
}

// ---------------------------------------------------------------- the tasks

// Queues a Ping every period, the first one period after the connection
// opened. Ticks missed while the strand was busy follow at once, one each.
Task<void> ticker_task(std::shared_ptr<Link> link, std::shared_ptr<Channel<Outgoing>> outgoing) {
  auto next = steady::now() + link->ping_interval;
  for (;;) {
    link->ticker.expires_at(next);
    auto [ec] = co_await link->ticker.async_wait(kAwait);
    (void)ec;
    if (link->writer_done || !outgoing->push(PingTick{}))
      co_return;
    next += link->ping_interval;
  }
}

Task<void> writer_task(std::shared_ptr<Link> link, std::shared_ptr<Channel<Outgoing>> outgoing) {
  for (;;) {
    auto item = co_await outgoing->next();
    if (!item)
      break;  // every handle is gone
    if (const auto* frame = std::get_if<wire::ClientFrame>(&*item)) {
      auto bytes = wire::encode_client_frame(*frame);
      if (!bytes.ok())
        continue;  // the request ends by its time-out
      const wire::FrameBytes& out = bytes.value();
      auto [ec, n] = co_await link->ws.async_write(asio::buffer(out.data(), out.size()), kAwait);
      (void)n;
      if (ec)
        break;
    } else {
      auto [ec] = co_await link->ws.async_ping({}, kAwait);
      if (ec)
        break;
    }
  }
  // Later requests fail; the connection no longer counts as connected.
  outgoing->close();
  link->writer_done = true;
  link->ticker.cancel();
  if (link->reader_done || link->shut_down)
    co_return;
  // A Close without a status code. Beast waits for the peer's Close (and,
  // as the client, for the server to end TCP); the watchdog bounds that wait.
  link->closing = true;
  link->close_deadline = steady::now() + link->close_timeout;
  link->watchdog.cancel();
  auto [ec] = co_await link->ws.async_close(websocket::close_reason{}, kAwait);
  (void)ec;
  // Closed, or the closing failed on a broken stream: either way nothing
  // more can arrive, and the reader should not wait for the idle rule.
  link->shut();
}

// When the runtime shuts down, a suspended reader is destroyed instead of
// resumed. Its waiting requests and the event pump are then woken all the
// same, so that nothing stays suspended forever (and nothing is leaked).
class ReaderTeardown {
 public:
  ReaderTeardown(std::shared_ptr<Connection::Shared> shared,
                 std::weak_ptr<Channel<ServerMsgPtr>> events)
      : shared_(std::move(shared)), events_(std::move(events)) {}
  ReaderTeardown(const ReaderTeardown&) = delete;
  ReaderTeardown& operator=(const ReaderTeardown&) = delete;
  ~ReaderTeardown() {
    if (done_)
      return;
    shared_->connected = false;
    if (auto table = shared_->pending_requests.try_lock()) {
      for (auto& entry : **table)
        entry.second.release();
      (*table)->clear();
    }
    if (auto channel = events_.lock())
      channel->close();
  }
  void done() { done_ = true; }

 private:
  std::shared_ptr<Connection::Shared> shared_;
  std::weak_ptr<Channel<ServerMsgPtr>> events_;
  bool done_ = false;
};

Task<void> reader_task(std::shared_ptr<Link> link, std::shared_ptr<Connection::Shared> shared,
                       std::weak_ptr<Channel<ServerMsgPtr>> events) {
  ReaderTeardown teardown(shared, events);
  for (;;) {
    link->buffer.clear();
    auto [ec, n] = co_await link->ws.async_read(link->buffer, kAwait);
    (void)n;
    if (ec)
      break;  // closed by the server, a broken socket, or given up by the watchdog
    if (!link->ws.got_binary())
      continue;  // text messages carry nothing of the protocol
    const auto data = link->buffer.cdata();
    // Read once, into views over a copy of the frame for the messages that
    // arrive most: the buffer is reused for the next frame.
    auto decoded = wire::DecodedFrame::copied(
        std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!decoded.ok())
      continue;
    const std::optional<std::uint32_t> re = decoded.value().re();
    ServerMsgPtr msg(std::move(decoded).value());
    if (re) {
      std::optional<ReplySlot<ServerMsgPtr>> slot;
      {
        auto table = co_await shared->pending_requests.lock();
        if (auto it = table->find(*re); it != table->end()) {
          slot = std::move(it->second);
          table->erase(it);
        }
      }
      if (slot)
        slot->fulfill(std::move(msg));  // dropped when its request stopped waiting
    } else if (auto channel = events.lock()) {
      channel->push(std::move(msg));
    }
  }

  shared->connected = false;
  {
    auto table = co_await shared->pending_requests.lock();
    for (auto& entry : *table)
      entry.second.release();
    table->clear();
  }
  if (auto channel = events.lock())
    channel->close();
  teardown.done();
  link->reader_done = true;
  link->watchdog.cancel();
  link->shut();
}

// Gives the connection up when nothing has arrived for the idle time, and
// bounds the wait for the server's Close once the writer has sent its own.
Task<void> watchdog_task(std::shared_ptr<Link> link) {
  link->ws.next_layer().touch();
  while (!link->reader_done && !link->shut_down) {
    const SteadyTime deadline = link->closing
                                    ? link->close_deadline
                                    : link->ws.next_layer().last_received() + link->idle_timeout;
    if (steady::now() >= deadline) {
      link->shut();
      co_return;
    }
    link->watchdog.expires_at(deadline);
    auto [ec] = co_await link->watchdog.async_wait(kAwait);
    (void)ec;
  }
}

// The token every handle holds; the last one gone closes the outgoing queue,
// upon which the writer sends its Close.
struct SenderToken {
  explicit SenderToken(std::shared_ptr<Channel<Outgoing>> queue) : outgoing(std::move(queue)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { outgoing->close(); }
  std::shared_ptr<Channel<Outgoing>> outgoing;
};

}  // namespace

// --------------------------------------------------------------- Connection

Connection::Connection(std::shared_ptr<Shared> shared, std::shared_ptr<void> sender)
    : shared_(std::move(shared)), sender_(std::move(sender)) {}

bool Connection::is_connected() const {
  return shared_ && shared_->connected.load() && !shared_->outgoing->closed();
}

Task<ClientResult<ConnectionPair>> client_connect(std::string address) {
  auto parsed = parse_address(address);
  if (!parsed.ok())
    co_return std::move(parsed).error();
  const Timing t = timing();
  std::shared_ptr<ssl::context> context;
  if (parsed->tls) {
    auto made = tls_context();
    if (!made.ok())
      co_return std::move(made).error();
    context = made.value();
  }

  auto link =
      std::make_shared<Link>(asio::make_strand(core_runtime().context()), std::move(context), t);
  ReplySlot<Dialled> dialled;
  spawn_on(link->strand, dial_task(link, std::move(parsed).value(), dialled));
  auto waited = co_await dialled.wait(t.connect_timeout);
  if (waited.outcome != ReplySlot<Dialled>::Outcome::Value) {
    asio::post(link->strand, [link] { link->shut(); });
    co_return connection_error(error_code(beast::error::timeout).message());
  }
  if (!waited.value->ok)
    co_return connection_error(std::move(waited.value->error));

  auto shared = std::make_shared<Connection::Shared>();
  auto events = std::make_shared<Channel<ServerMsgPtr>>();
  spawn_on(link->strand, writer_task(link, shared->outgoing));
  spawn_on(link->strand, reader_task(link, shared, events));
  spawn_on(link->strand, ticker_task(link, shared->outgoing));
  spawn_on(link->strand, watchdog_task(link));
  auto sender = std::make_shared<SenderToken>(shared->outgoing);
  co_return ConnectionPair{Connection(std::move(shared), std::move(sender)), std::move(events)};
}

EventReceiver take_events(ConnectionPair& pair) {
  auto ended = std::make_shared<Channel<ServerMsgPtr>>();
  ended->close();
  return std::exchange(pair.events, std::move(ended));
}

void set_trust_anchors_for_testing(std::string pem) {
  std::lock_guard lock(g_tls_mutex);
  g_test_anchors = std::move(pem);
  g_tls_context.reset();
}

}  // namespace vel::client
