/*
 * Runs the development server on one I/O thread: sessions report connections, messages and HTTP
 * requests through the hooks of Impl, which reads each message, lets a matching script answer,
 * drop or delay it, and otherwise passes it to the handler and queues the resulting frames on the
 * links. Control functions that touch links, scripts or the handler are posted to that thread by
 * `call`, which waits for the result, so run() must be active on another thread. Received frames
 * and per-user connection counts have their own mutexes, so other threads can read them or wait on
 * them.
 */
#include "devserver/server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "devserver/net.hpp"
#include "devserver/oauth.hpp"
#include "devserver/request_reader.hpp"
#include "devserver/tls.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Bounds the wait of `call`, so that a control function used while run() is not active fails
// instead of blocking forever.
constexpr auto kControlTimeout = std::chrono::seconds(10);
// The version this server publishes for the updater: the client's own, so
// that no update is offered.
constexpr std::string_view kAppVersion = "1.12.2";

struct ScriptEntry {
  std::string kind;
  // None matches any connection, signed in or not; a set user does not match a connection that has
  // yet to sign in.
  std::optional<std::int64_t> user;
  Script script;
};

std::string base_url(bool tls, std::uint16_t port, std::string_view plain,
                     std::string_view secure) {
  return std::string(tls ? secure : plain) + "://127.0.0.1:" + std::to_string(port);
}

}  // namespace

// The protocol side: every link, the handler, the scripts and the record of
// frames. Everything but the two mutex-guarded records is touched on the
// server thread only.
struct Server::Impl final : LinkHooks {
  explicit Impl(ServerOptions o);

  // LinkHooks
  std::uint64_t next_link_id() override { return next_link++; }
  std::size_t max_message_bytes() override { return options.max_frame_bytes; }
  QueueLimits queue_limits() override {
    return {options.max_queued_bytes, options.max_queued_messages};
  }
  bool admit() override;
  // Gives back the slot taken by an admit() that returned true. An unpaired release would wrap the
  // unsigned count at zero.
  void release() override { --open_connections; }
  void attach(const std::shared_ptr<Link>& link) override;
  void detach(Link& link) override;
  void on_message(const std::shared_ptr<Link>& link, std::span<const std::uint8_t> bytes) override;
  HttpAnswer on_http(std::string_view method, std::string_view target,
                     std::string_view body) override;
  [[nodiscard]] bool stopping() const override { return shutting_down; }

  void process(const std::shared_ptr<Link>& link, const wire::ClientFrame& frame);
  // A request of either form the handler takes (a whole request, or a
  // channel message as views over the bytes it was read from).
  template <class Msg>
  void process(const std::shared_ptr<Link>& link, std::uint32_t id, const Msg& msg);
  // Delivers the pushes and closes of an outcome; those for `held` (the
  // caller's own connection) are kept in `kept` instead, in order.
  void deliver(Outcome& outcome, const Link* held = nullptr, std::vector<Outgoing>* kept = nullptr);
  // Returns how many links `f` was applied to.
  std::size_t each_link(std::int64_t user, const std::function<void(Link&)>& f);
  std::size_t to_user(std::int64_t user, const Outgoing& out);
  void signed_in(std::int64_t user, int delta);
  void shutdown();
  // Measures the sign-in limit only. It is separate from `options.clock`, which is handed to the
  // handler, so a test can move one without the other.
  std::chrono::steady_clock::time_point monotonic_now() override {
    return options.monotonic_clock ? options.monotonic_clock() : std::chrono::steady_clock::now();
  }
  // Closes the WebSocket connections that did not sign in in time.
  void close_late_sign_ins();

  // Runs f on the server thread and waits for its result.
  template <class F>
  auto call(F f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    // Must not be called on the server thread: the posted task could not start while that thread
    // waits here, and the call would end in the timeout.
    if (stopped.load())
      throw std::runtime_error("the development server has stopped");
    // Shared with the posted function, so the task outlives this call when the wait times out; it
    // may then still run later. An exception thrown by `f` is stored in the future and rethrown to
    // the caller by get().
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    asio::post(ioc, [task] { (*task)(); });
    if (result.wait_for(kControlTimeout) != std::future_status::ready) {
      throw std::runtime_error("the development server did not respond");
    }
    return result.get();
  }

  // Declared before `store` and `recording`, which are initialised from it.
  ServerOptions options;
  // Declared before the I/O context so that it outlives every TLS stream.
  std::optional<asio::ssl::context> ssl;
  std::string ca_pem;
  // Connections holding a slot, and signed-in links among them. Declared
  // before the I/O context, whose end gives back the slots still held.
  std::size_t open_connections = 0;
  // Subtracted from `open_connections` in admit() to get the number of connections that have not
  // signed in.
  std::size_t signed_in_links = 0;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  // Declared before `handler`, which is constructed from it.
  Store store;
  Handler handler;
  // Keyed by the caller's connection number. The map shares ownership of a link until detach() or
  // shutdown() removes it.
  std::map<std::uint64_t, std::shared_ptr<Link>> links;
  std::uint64_t next_link = 1;
  // Searched from the front, so of two scripts for the same kind and user the earlier one is used
  // first.
  std::deque<ScriptEntry> scripts;
  bool shutting_down = false;
  // Set by stop() on whichever thread calls it, while `shutting_down` follows later, on the server
  // thread, once the posted shutdown runs.
  std::atomic<bool> stopped{false};

  // Set once at the start, so read on any thread without a lock.
  const bool recording = options.record_frames.value_or(false);
  // Throws rather than handing out an empty record, which would look as if no frame had arrived.
  void require_recording() const {
    if (!recording)
      throw std::logic_error("the development server is not recording frames");
  }
  mutable std::mutex frames_mutex;
  mutable std::condition_variable frames_cv;
  std::vector<ReceivedFrame> frames;

  std::mutex counts_mutex;
  std::condition_variable counts_cv;
  // Kept apart from `links` so that other threads can count connections without touching
  // server-thread state. A user's entry stays at zero after the last link goes.
  std::map<std::int64_t, std::size_t> counts;  // signed-in links per user
};

namespace {

// Looks for connections that did not sign in in time, a few times per time
// limit, until the server stops.
asio::awaitable<void> watch_sign_ins(Server::Impl* server) {
  using namespace std::chrono_literals;
  // A quarter of the limit, held between 10 ms and 1 s: a 2 s limit is checked every 500 ms, a 10
  // s limit every second instead of every 2.5 s, and a 20 ms limit every 10 ms instead of 5.
  const auto period = std::clamp<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(server->options.sign_in_timeout / 4),
      10ms, 1000ms);
  asio::steady_timer timer(server->ioc);
  while (!server->shutting_down) {
    timer.expires_after(period);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
    if (server->shutting_down)
      co_return;
    server->close_late_sign_ins();
  }
}

// Holds the link weakly, so a delay does not keep a gone connection alive, but shares the frame,
// whose received bytes may be gone by then. The request is handled with the caller's state at the
// end of the delay, and later requests on the same link can overtake it. It goes straight to
// process(), so it cannot meet a second script.
asio::awaitable<void> handle_later(Server::Impl* server, std::weak_ptr<Link> weak,
                                   std::shared_ptr<const wire::ClientFrame> frame,
                                   std::chrono::milliseconds delay) {
  asio::steady_timer timer(server->ioc, delay);
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
  const std::shared_ptr<Link> link = weak.lock();
  if (!link || !link->open || server->shutting_down)
    co_return;
  server->process(link, *frame);
}

}  // namespace

Server::Impl::Impl(ServerOptions o)
    : options(std::move(o)), store(options.db_path), handler(store, std::string{}) {
  handler.set_clock(options.clock);
  handler.set_ice_servers(options.ice_servers);
  handler.set_site_admins(options.site_admins);
  if (options.tls != TlsMode::Off) {
    ssl.emplace(asio::ssl::context::tls_server);
    ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
    try {
      if (options.tls == TlsMode::TestCa) {
        const TestPki pki = make_test_pki();
        // Kept so that a client can be told to trust this authority; in the other modes the text
        // stays empty.
        ca_pem = pki.ca_pem;
        ssl->use_certificate_chain(asio::buffer(pki.cert_pem));
        ssl->use_private_key(asio::buffer(pki.key_pem), asio::ssl::context::pem);
      } else {
        ssl->use_certificate_chain_file(options.cert_file);
        ssl->use_private_key_file(options.key_file, asio::ssl::context::pem);
      }
    } catch (const boost::system::system_error& e) {
      throw std::runtime_error(std::string("setting up TLS failed: ") + e.what());
    }
  }

  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only while `ec` is clear, so the message below reports the first failure.
  if (!ec)
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    acceptor.bind(endpoint, ec);
  if (!ec)
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                             ec.message());
  }
  // Port 0 in the options lets the system pick a free port, so the real number is read back here,
  // before the authorise address is built from it.
  port = acceptor.local_endpoint().port();
  handler.set_authorize_url(base_url(ssl.has_value(), port, "http", "https") + "/oauth/authorize");
  start_accepting(ioc, acceptor, ssl ? &*ssl : nullptr, *this);
  asio::co_spawn(ioc, watch_sign_ins(this), report_failure);
}

// Takes a slot when it returns true. With 100 connections and 10 unauthenticated ones allowed, 30
// open of which 20 are signed in leave 10 that are not, so the next is refused although 70 slots
// are free.
bool Server::Impl::admit() {
  if (shutting_down || open_connections >= options.max_connections ||
      open_connections - signed_in_links >= options.max_unauthenticated) {
    return false;
  }
  ++open_connections;
  return true;
}

void Server::Impl::attach(const std::shared_ptr<Link>& link) {
  links.emplace(link->caller.connection, link);
}

void Server::Impl::close_late_sign_ins() {
  const auto now = monotonic_now();
  for (auto& [id, link] : links) {
    // The limit is inclusive. Only a close is queued here; the entry leaves the map through
    // detach(), not in this loop.
    if (link->open && !link->caller.user && now - link->opened_at >= options.sign_in_timeout)
      link->enqueue(Outgoing{Outgoing::Kind::Close, {}});
  }
}

void Server::Impl::detach(Link& link) {
  // Erasing first keeps this link out of the deliveries below and makes a second detach do
  // nothing, as does one after shutdown() has cleared the map. The caller must hold its own
  // reference to the link, since the map's is dropped here and `link` is used afterwards.
  if (links.erase(link.caller.connection) > 0 && link.caller.user) {
    --signed_in_links;
    // Handled before the count drops, so a wait for the count sees its effects.
    Outcome gone = handler.disconnected(link.caller);
    deliver(gone);
    signed_in(*link.caller.user, -1);
  }
}

void Server::Impl::signed_in(std::int64_t user, int delta) {
  {
    const std::lock_guard lock(counts_mutex);
    auto& n = counts[user];
    // Moves the count by one whatever the size of `delta`, and holds it at zero instead of letting
    // the unsigned value wrap.
    n = delta > 0 ? n + 1 : (n > 0 ? n - 1 : 0);
  }
  counts_cv.notify_all();
}

// Walks the live map, so `f` must not add or remove links. A link without a user does not equal
// any id and is passed over.
std::size_t Server::Impl::each_link(std::int64_t user, const std::function<void(Link&)>& f) {
  std::size_t n = 0;
  for (auto& [id, link] : links) {
    if (link->open && link->caller.user == user) {
      f(*link);
      ++n;
    }
  }
  return n;
}

std::size_t Server::Impl::to_user(std::int64_t user, const Outgoing& out) {
  return each_link(user, [&](Link& l) { l.enqueue(out); });
}

void Server::Impl::on_message(const std::shared_ptr<Link>& link,
                              std::span<const std::uint8_t> bytes) {
  ReadRequest read = read_request(bytes);
  if (!read.request) {
    link->enqueue(Outgoing{Outgoing::Kind::Message, std::move(read.refusal)});
    return;
  }
  wire::DecodedRequest& request = *read.request;
  const std::uint32_t id = request.id();
  const std::string_view kind = request.kind();
  // The request as a shared owning frame, made only when it is kept beyond
  // this call (recorded, or held back by a script); otherwise it is answered
  // as read, a channel message from its views over `bytes`.
  std::shared_ptr<const wire::ClientFrame> frame;
  // Moves the content out of `request`. Once `frame` is set the request has to be answered from
  // it, which is why the choice at the end tests `frame` first.
  const auto owned = [&]() -> const std::shared_ptr<const wire::ClientFrame>& {
    if (!frame)
      frame = std::make_shared<const wire::ClientFrame>(std::move(request).take_client_frame());
    return frame;
  };
  if (recording) {
    {
      const std::lock_guard lock(frames_mutex);
      // The user is the one known on arrival, so the frame that signs a connection in is recorded
      // without one.
      frames.push_back(ReceivedFrame{link->caller.connection, link->caller.user, owned()});
    }
    frames_cv.notify_all();
  }

  for (auto it = scripts.begin(); it != scripts.end(); ++it) {
    if (it->kind != kind || (it->user && it->user != link->caller.user))
      continue;
    // Copied before the erase, which invalidates `it`. A script is used up by the first request it
    // matches.
    const Script script = it->script;
    scripts.erase(it);
    switch (script.kind) {
      case Script::Kind::NoReply:
        return;
      case Script::Kind::Reply:
        // Sent under the request's own number, without asking the handler, so the request has no
        // effect on the store.
        link->enqueue(Outgoing{Outgoing::Kind::Message, encode_frame(id, *script.reply)});
        return;
      case Script::Kind::Delay:
        asio::co_spawn(ioc, handle_later(this, link, owned(), script.delay), report_failure);
        return;
    }
  }
  if (frame) {
    process(link, *frame);
  } else if (const wire::SendChannelView* message = request.send_channel()) {
    // A channel message goes to the handler as views, which hold only while `bytes` does; handling
    // ends within this call.
    process(link, id, *message);
  } else {
    process(link, *request.whole());
  }
}

void Server::Impl::process(const std::shared_ptr<Link>& link, const wire::ClientFrame& frame) {
  process(link, frame.id, frame.msg);
}

template <class Msg>
void Server::Impl::process(const std::shared_ptr<Link>& link, std::uint32_t id, const Msg& msg) {
  // A sign-in shows as a user that is present after handling but was not before, so a link is
  // counted once however many requests follow.
  const bool was_signed_in = link->caller.user.has_value();
  Outcome outcome = handler.handle(link->caller, id, msg);
  if (!was_signed_in && link->caller.user) {
    ++signed_in_links;
    signed_in(*link->caller.user, +1);
  }

  // The other connections' pushes are queued first, so that their writes go
  // out before the caller's reply and a member waiting for a message does not
  // wait behind it too. The caller's own connection keeps its order: the
  // reply, then what else it is sent, then its pushes.
  std::vector<Outgoing> own;
  // If user 7 has links 1 and 2 and sends on link 1, a push to user 7 is queued on link 2 at once,
  // while link 1's copy waits in `own` until the reply is queued.
  deliver(outcome, link.get(), &own);
  link->enqueue(Outgoing{Outgoing::Kind::Message, std::move(outcome.reply)});
  for (Bytes& b : outcome.to_caller)
    link->enqueue(Outgoing{Outgoing::Kind::Message, std::move(b)});
  for (Outgoing& out : own)
    link->enqueue(std::move(out));
}

// `kept` may be null only when `held` is. The push frames are moved out, so the outcome's pushes
// are spent afterwards, while its reply and `to_caller` are left for process().
void Server::Impl::deliver(Outcome& outcome, const Link* held, std::vector<Outgoing>* kept) {
  const auto send = [&](std::int64_t user, const Outgoing& out) {
    each_link(user, [&](Link& l) {
      if (&l == held) {
        kept->push_back(out);
      } else {
        l.enqueue(out);
      }
    });
  };
  for (Delivery& d : outcome.pushes) {
    const Outgoing out{Outgoing::Kind::Message, std::move(d.frame)};
    for (const std::int64_t user : d.users)
      send(user, out);
  }
  // Closes come after the pushes, so a user who is disconnected has the last frames queued ahead
  // of the close.
  for (const std::int64_t user : outcome.disconnect)
    send(user, Outgoing{Outgoing::Kind::Close, {}});
}

void Server::Impl::shutdown() {
  if (shutting_down)
    return;
  // Set before anything is closed, so that admit() refuses and stopping() answers true while the
  // links are shut.
  shutting_down = true;
  boost::system::error_code ignored;
  acceptor.close(ignored);
  for (auto& [id, link] : links)
    link->shut();
  links.clear();
  // Comes last: run() returns without waiting for the operations still pending.
  ioc.stop();
}

HttpAnswer Server::Impl::on_http(std::string_view method, std::string_view target,
                                 std::string_view body) {
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query =
      q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  constexpr std::string_view kJson = "application/json";
  // A webhook's address: POST /hooks/<id>/<token>.
  if (path.starts_with("/hooks/")) {
    if (method != "POST")
      return {405, std::string(kJson), {}, R"({"error":"method not allowed"})"};
    // For "/hooks/12/abc" the rest is "12/abc", giving the id "12" and the token "abc". Only the
    // first slash splits, so later ones stay in the token.
    const std::string_view rest = path.substr(7);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return {404, std::string(kJson), {}, R"({"error":"unknown webhook"})"};
    Handler::HookAnswer a =
        handler.post_to_webhook(rest.substr(0, slash), rest.substr(slash + 1), body);
    // The handler's outcome is delivered before the HTTP answer is returned, whatever the status.
    deliver(a.outcome);
    if (a.status == 204)
      return {204, {}, {}, {}};
    return {a.status, std::string(kJson), {}, "{\"error\":" + json_string(a.error) + "}"};
  }
  if (method != "GET")
    return {405, std::string(kJson), {}, R"({"error":"method not allowed"})"};
  if (path == "/api/connect") {
    const std::string url = base_url(ssl.has_value(), port, "ws", "wss") + "/ws";
    return {200, std::string(kJson), {}, "{\"url\":" + json_string(url) + "}"};
  }
  // Asked before the fixed version below, so a feed that answers "/api/app-version" takes its
  // place.
  if (options.update_feed) {
    if (std::optional<HttpAnswer> a = options.update_feed->answer(path))
      return std::move(*a);
  }
  if (path == "/api/app-version") {
    return {200,
            std::string(kJson),
            {},
            "{\"version\":" + json_string(kAppVersion) + ",\"notes\":\"\"}"};
  }
  if (path == "/oauth/authorize") {
    AuthorizeAnswer a = authorize(store, query);
    // A redirect carries its location and no body. Any other result is sent as 400 with the
    // message as plain text.
    if (a.status == 302)
      return {302, {}, std::move(a.location), {}};
    return {400, "text/plain; charset=utf-8", {}, a.message + "\n"};
  }
  return {404, std::string(kJson), {}, R"({"error":"not found"})"};
}

// ------------------------------------------------------------------ Server

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here, where Impl is complete, as unique_ptr needs. run() must have returned by then.
Server::~Server() = default;

void Server::run() {
  impl_->ioc.run();
}

void Server::stop() {
  // The first call wins and later ones return at once. From here on `call` refuses new work, while
  // the shutdown itself happens later on the server thread; if run() has not started yet, it finds
  // the shutdown already queued.
  if (impl_->stopped.exchange(true))
    return;
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->shutdown(); });
}

std::uint16_t Server::port() const {
  return impl_->port;
}
bool Server::tls() const {
  return impl_->ssl.has_value();
}
std::string Server::http_url() const {
  return base_url(tls(), port(), "http", "https");
}
std::string Server::ws_url() const {
  return base_url(tls(), port(), "ws", "wss") + "/ws";
}
const std::string& Server::ca_pem() const {
  return impl_->ca_pem;
}

std::vector<ReceivedFrame> Server::frames() const {
  impl_->require_recording();
  const std::lock_guard lock(impl_->frames_mutex);
  return impl_->frames;
}

void Server::clear_frames() {
  impl_->require_recording();
  const std::lock_guard lock(impl_->frames_mutex);
  impl_->frames.clear();
}

std::optional<ReceivedFrame> Server::wait_for_frame(
    const std::function<bool(const ReceivedFrame&)>& match,
    std::chrono::milliseconds timeout) const {
  impl_->require_recording();
  std::unique_lock lock(impl_->frames_mutex);
  std::optional<ReceivedFrame> found;
  // Looks through the whole record on each wake, so a frame received before the call also matches;
  // clear_frames() beforehand limits it to new ones. `match` runs with the mutex held and must not
  // call frames() or clear_frames() on this server.
  impl_->frames_cv.wait_for(lock, timeout, [&] {
    for (const ReceivedFrame& f : impl_->frames) {
      if (match(f)) {
        found = f;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Returns once the script is in place, so a request sent afterwards will meet it.
void Server::script(std::string kind, Script script, std::optional<std::int64_t> user) {
  impl_->call([impl = impl_.get(), kind = std::move(kind), script = std::move(script), user] {
    impl->scripts.push_back(ScriptEntry{kind, user, script});
  });
}

void Server::clear_scripts() {
  impl_->call([impl = impl_.get()] { impl->scripts.clear(); });
}

std::size_t Server::push(std::int64_t user, const wire::ServerMsg& msg) {
  // Encoded without a request number, so the client sees an event and not an answer. The result
  // counts the links the frame was queued on, not those that received it.
  return send_binary(user, encode_frame(std::nullopt, msg));
}

std::size_t Server::send_frame(std::int64_t user, const wire::ServerFrame& frame) {
  return send_binary(user, encode_frame(frame.re, frame.msg));
}

std::size_t Server::send_binary(std::int64_t user, std::vector<std::uint8_t> bytes) {
  return impl_->call([impl = impl_.get(), user, bytes = std::move(bytes)] {
    return impl->to_user(user, Outgoing{Outgoing::Kind::Message, bytes});
  });
}

std::size_t Server::send_garbage(std::int64_t user, std::vector<std::uint8_t> bytes) {
  return impl_->call([impl = impl_.get(), user, bytes = std::move(bytes)] {
    return impl->to_user(user, Outgoing{Outgoing::Kind::Raw, bytes});
  });
}

std::size_t Server::close_connections(std::int64_t user) {
  return impl_->call([impl = impl_.get(), user] {
    return impl->to_user(user, Outgoing{Outgoing::Kind::Close, {}});
  });
}

std::size_t Server::drop_connections(std::int64_t user) {
  return impl_->call([impl = impl_.get(), user] {
    return impl->to_user(user, Outgoing{Outgoing::Kind::Drop, {}});
  });
}

std::size_t Server::stop_reading(std::int64_t user) {
  return impl_->call([impl = impl_.get(), user] {
    return impl->each_link(user, [](Link& l) { l.set_reading(false); });
  });
}

std::size_t Server::resume_reading(std::int64_t user) {
  return impl_->call([impl = impl_.get(), user] {
    return impl->each_link(user, [](Link& l) { l.set_reading(true); });
  });
}

std::size_t Server::connection_count(std::int64_t user) {
  // Reads the guarded counts and not the links, so it needs no visit to the server thread and also
  // works after stop().
  const std::lock_guard lock(impl_->counts_mutex);
  const auto it = impl_->counts.find(user);
  return it == impl_->counts.end() ? 0 : it->second;
}

bool Server::wait_for_connections(std::int64_t user, std::size_t count,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->counts_mutex);
  return impl_->counts_cv.wait_for(lock, timeout, [&] {
    const auto it = impl_->counts.find(user);
    // The count must be equal, not just reached: 3 connections do not satisfy a wait for 2. A user
    // with no entry counts as 0, so waiting for 0 succeeds at once.
    return (it == impl_->counts.end() ? 0 : it->second) == count;
  });
}

Account Server::create_account(const std::string& handle, const wire::PublicIdentity& identity) {
  // The arguments are captured by value because the task can outlive this call after a timeout.
  return impl_->call([impl = impl_.get(), handle, identity] {
    return impl->handler.create_account(handle, identity);
  });
}

std::optional<std::int64_t> Server::user_id(const std::string& handle) {
  return impl_->call([impl = impl_.get(), handle] { return impl->handler.user_id(handle); });
}

void Server::ban(std::int64_t user, const std::string& reason) {
  Bytes notice = encode_frame(std::nullopt, wire::server_msg::AccountBanned{reason});
  impl_->call([impl = impl_.get(), user, reason, notice = std::move(notice)] {
    // The ban is recorded before any link is told, then the notice is queued ahead of the close so
    // that it has its turn first. For an unknown user the exception reaches the caller through
    // `call`.
    if (!impl->handler.ban(user, reason))
      throw std::invalid_argument("no such user");
    impl->to_user(user, Outgoing{Outgoing::Kind::Message, notice});
    impl->to_user(user, Outgoing{Outgoing::Kind::Close, {}});
  });
}

// --------------------------------------------------------------- TestServer

struct TestServer::Thread {
  std::thread thread;
};

namespace {
// Fills in only an unset choice, so an explicit false still turns recording off.
ServerOptions recording_unless_told(ServerOptions options) {
  if (!options.record_frames)
    options.record_frames = true;
  return options;
}
}  // namespace

TestServer::TestServer(ServerOptions options)
    : Server(recording_unless_told(std::move(options))), thread_(std::make_unique<Thread>()) {
  // Started in the body, when the base is fully built: the port is bound and readable before the
  // thread runs.
  thread_->thread = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  // The thread runs on the base's state, so it is stopped and joined here, before the Server part
  // is destroyed.
  stop();
  if (thread_->thread.joinable())
    thread_->thread.join();
}

}  // namespace vel::devserver
