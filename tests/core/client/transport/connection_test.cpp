// The WebSocket connection and requests against the development server over
// real loopback sockets: ws and wss, refused addresses and certificates,
// replies, errors and time-outs, a dropped or half-open connection, request
// numbers, the event channel, and the one-shot sign-in settings request.
#include "core/client/connection.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "core/client/request.hpp"
#include "core/client/runtime.hpp"
#include "devserver/server.hpp"

namespace vel::client {
namespace {

using namespace std::chrono_literals;
namespace cm = wire::client_msg;
namespace sm = wire::server_msg;
using devserver::Script;
using devserver::TestServer;
using devserver::TlsMode;

template <class T>
T run(Task<T> task) {
  return core_runtime().block_on(std::move(task));
}

ClientResult<ConnectionPair> connect(const std::string& address) {
  return run(client_connect(address));
}

// The error text of a failed connect, or "connected".
std::string connect_error(const std::string& address) {
  auto pair = connect(address);
  return pair.ok() ? "connected" : pair.error().text();
}

ClientResult<ServerMsgPtr> request(const Connection& connection, wire::ClientMsg msg) {
  return run(client_request(connection, std::move(msg)));
}

// The text of the request's error, or the reply's variant index.
std::string request_error(const Connection& connection, wire::ClientMsg msg) {
  auto reply = request(connection, std::move(msg));
  return reply.ok() ? "reply " + std::to_string(reply.value()->index()) : reply.error().text();
}

// Every push until the channel ends (bounded by the caller's test timeout).
Task<std::vector<ServerMsgPtr>> drain(EventReceiver events) {
  std::vector<ServerMsgPtr> got;
  for (;;) {
    auto msg = co_await events->next();
    if (!msg)
      break;
    got.push_back(std::move(*msg));
  }
  co_return got;
}

Task<std::optional<ServerMsgPtr>> next_event(EventReceiver events) {
  auto msg = co_await events->next();
  co_return msg;
}

std::size_t pending_count(const Connection& connection) {
  auto table = connection.shared()->pending_requests.try_lock();
  return table ? (*table)->size() : 9999;
}

devserver::ServerOptions with_tls(TlsMode mode) {
  devserver::ServerOptions options;
  options.tls = mode;
  return options;
}

wire::PublicIdentity identity(const std::string& tag) {
  return {"ed-" + tag, "curve-" + tag, "wrap-" + tag, "sig-" + tag};
}

// A TCP listener on 127.0.0.1 that accepts and then says nothing.
class SilentListener {
 public:
  SilentListener()
      : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), thread_([this] {
          accept();
          io_.run();
        }) {}
  ~SilentListener() {
    io_.stop();
    thread_.join();
  }
  [[nodiscard]] std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  [[nodiscard]] int accepted() const { return accepted_.load(); }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      if (ec)
        return;
      sockets_.push_back(std::move(s));
      ++accepted_;
      accept();
    });
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<boost::asio::ip::tcp::socket> sockets_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Short timings, so that nothing waits long; each test shortens further
// what it exercises.
class Transport : public ::testing::Test {
 protected:
  Transport() {
    Timing t;
    t.ping_interval = 100ms;
    t.request_timeout = 10s;
    t.connect_timeout = 10s;
    t.close_timeout = 1s;
    t.idle_timeout = 2s;
    set_timing(t);
  }
  ~Transport() override {
    set_timing_for_testing(Timing{});
    set_trust_anchors_for_testing("");
  }

  void set_timing(const Timing& t) {
    timing_ = t;
    set_timing_for_testing(t);
  }

  // A connection signed in as a new account, with the account's user id.
  std::pair<ConnectionPair, std::int64_t> signed_in(TestServer& server, const std::string& handle) {
    const auto account = server.create_account(handle, identity(handle));
    auto pair = connect(server.ws_url());
    EXPECT_TRUE(pair.ok());
    auto reply =
        run(client_request_as<sm::LoggedIn>(pair.value().connection, cm::Login{account.token}));
    EXPECT_TRUE(reply.ok());
    return {std::move(pair).value(), account.user};
  }

  Timing timing_;
};

// ------------------------------------------------------------- connecting

TEST_F(Transport, ConnectsOverWsAndWssAndRequestsAreAnswered) {
  for (const TlsMode mode : {TlsMode::Off, TlsMode::TestCa}) {
    TestServer server(with_tls(mode));
    set_trust_anchors_for_testing(server.ca_pem());
    const std::string port = std::to_string(server.port());
    const std::string scheme = mode == TlsMode::Off ? "ws" : "wss";
    // The address literal (checked against the certificate's IP entry) and
    // the name (checked against its DNS entry; SNI is sent).
    for (const std::string& address : {server.ws_url(), scheme + "://localhost:" + port + "/ws",
                                       scheme + "://LOCALHOST:" + port + "/ws?x=1#part"}) {
      SCOPED_TRACE(address);
      auto pair = connect(address);
      ASSERT_TRUE(pair.ok()) << pair.error().text();
      EXPECT_TRUE(pair->connection.is_connected());
      auto reply = run(client_request_as<sm::AuthConfig>(pair->connection, cm::AuthConfig{}));
      ASSERT_TRUE(reply.ok()) << reply.error().text();
      EXPECT_TRUE(reply->dev_register);
    }
  }
}

TEST_F(Transport, WssRefusesCertificatesItCannotVerify) {
  TestServer server(with_tls(TlsMode::TestCa));
  TestServer other(with_tls(TlsMode::TestCa));
  const std::string port = std::to_string(server.port());

  // The built-in public roots do not include the test CA.
  set_trust_anchors_for_testing("");
  EXPECT_NE(connect_error(server.ws_url()).find("certificate verify failed"), std::string::npos);
  // Another CA than the one that signed the server's certificate.
  set_trust_anchors_for_testing(other.ca_pem());
  EXPECT_NE(connect_error(server.ws_url()).find("certificate verify failed"), std::string::npos);
  // The right CA, but a name the certificate is not for ("127.1" resolves
  // to 127.0.0.1; the certificate names localhost and 127.0.0.1 only).
  set_trust_anchors_for_testing(server.ca_pem());
  const std::string misnamed = connect_error("wss://127.1:" + port + "/ws");
  EXPECT_NE(misnamed.find("certificate verify failed"), std::string::npos) << misnamed;
  EXPECT_NE(misnamed.find("mismatch"), std::string::npos) << misnamed;
  EXPECT_EQ(connect_error(server.ws_url()), "connected");
}

TEST_F(Transport, RefusesBadAddressesBeforeAnyTraffic) {
  SilentListener listener;
  const std::string port = std::to_string(listener.port());
  struct Case {
    std::string address;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/ws",
       "connection: unsupported URL scheme \"http\": use ws:// or wss://"},
      {"https://127.0.0.1:" + port + "/ws",
       "connection: unsupported URL scheme \"https\": use ws:// or wss://"},
      {"ws:///ws", "connection: invalid URL: no host"},
      {"ws://:" + port + "/ws", "connection: invalid URL: no host"},
      {"ws:127.0.0.1", "connection: invalid URL: no host"},
      {"127.0.0.1:" + port, "connection: invalid URL: no scheme"},
      {"", "connection: invalid URL: no scheme"},
      {"ws://127.0.0.1:99999/ws", "connection: invalid URL: bad port"},
      {"ws://127.0.0.1:" + port + "/a b",
       "connection: invalid URL: it contains spaces or control characters"},
      {"ws://127.0.0.1:" + port + "/\r\nX-Injected: 1",
       "connection: invalid URL: it contains spaces or control characters"},
      {"ws://[::1/ws", "connection: invalid URL: bad IPv6 address"},
      // Without TLS only this computer: the token would travel in clear.
      {"ws://10.1.2.3/ws",
       "connection: unencrypted ws:// is allowed only to this computer; use wss:// for 10.1.2.3"},
      {"ws://example.com:" + port + "/ws",
       "connection: unencrypted ws:// is allowed only to this computer; use wss:// for "
       "example.com"},
      {"ws://[::2]/ws",
       "connection: unencrypted ws:// is allowed only to this computer; use wss:// for ::2"},
      {"ws://user@10.0.0.1/ws",
       "connection: unencrypted ws:// is allowed only to this computer; use wss:// for 10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto pair = connect(c.address);
    ASSERT_FALSE(pair.ok());
    EXPECT_EQ(pair.error().kind(), ClientError::Kind::Connection);
    EXPECT_EQ(pair.error().text(), c.error);
  }
  EXPECT_EQ(listener.accepted(), 0);
}

TEST_F(Transport, ConnectFailuresAreConnectionErrors) {
  std::uint16_t closed_port = 0;
  {
    SilentListener gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(connect_error("ws://127.0.0.1:" + std::to_string(closed_port) + "/ws"),
            "connection: Connection refused");
  // The same through the one-shot sign-in settings request.
  auto settings = run(connect_and_request("ws://127.0.0.1:" + std::to_string(closed_port) + "/"));
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().text(), "connection: Connection refused");

  // Not a WebSocket endpoint: the upgrade is refused.
  TestServer server;
  EXPECT_NE(connect_error("ws://127.0.0.1:" + std::to_string(server.port()) + "/api/connect"),
            "connected");
}

TEST_F(Transport, ConnectingIsBoundedWhenTheServerNeverAnswers) {
  Timing t = timing_;
  t.connect_timeout = 200ms;
  set_timing(t);
  SilentListener listener;
  const std::string port = std::to_string(listener.port());
  // No upgrade answer; for wss not even the TLS handshake.
  for (const std::string& address :
       {"ws://127.0.0.1:" + port + "/ws", "wss://127.0.0.1:" + port + "/ws"}) {
    SCOPED_TRACE(address);
    auto pair = connect(address);
    ASSERT_FALSE(pair.ok());
    EXPECT_EQ(pair.error().kind(), ClientError::Kind::Connection);
    EXPECT_NE(pair.error().text().find("timeout"), std::string::npos) << pair.error().text();
  }
}

// ---------------------------------------------------------------- requests

TEST_F(Transport, RepliesErrorsAndWrongRepliesBecomeTheirClientErrors) {
  TestServer server;
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  const Connection& c = pair->connection;

  // An Error reply fails every kind of request with the server's text unchanged.
  server.script<cm::AuthConfig>(Script::error("slow down: \"rate\" limit"));
  auto failed = request(c, cm::AuthConfig{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ClientError::Kind::Server);
  EXPECT_EQ(failed.error().text(), "server: slow down: \"rate\" limit");

  server.script<cm::AuthConfig>(Script::error("no"));
  auto failed_ok = run(client_request_ok(c, cm::AuthConfig{}));
  ASSERT_FALSE(failed_ok.ok());
  EXPECT_EQ(failed_ok.error().text(), "server: no");

  // client_request_ok accepts Ok only.
  server.script<cm::AuthConfig>(Script::answer(sm::Ok{}));
  EXPECT_TRUE(run(client_request_ok(c, cm::AuthConfig{})).ok());
  server.script<cm::AuthConfig>(Script::answer(sm::LoggedIn{7, "bob"}));
  auto wrong = run(client_request_ok(c, cm::AuthConfig{}));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind(), ClientError::Kind::Unexpected);
  EXPECT_EQ(wrong.error().text(), "unexpected reply: LoggedIn { user: 7, handle: \"bob\" }");

  // Every outcome above left the table empty.
  EXPECT_EQ(pending_count(c), 0u);
}

// The messages that arrive most come as views of their frame; whoever asks
// for the whole message gets exactly what the server sent, diagnostics too.
TEST_F(Transport, HotRepliesArriveAsViewsOfTheirFrameAndReadWholeAsSent) {
  TestServer server;
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  const Connection& c = pair->connection;
  wire::ChannelCiphertext sealed;
  sealed.channel = 3;
  sealed.epoch = 1;
  sealed.sender = 7;
  sealed.nonce.assign(24, 0x11);
  sealed.ciphertext.assign(40, 0x22);
  sealed.signature = "c2ln";
  const sm::History history{
      {wire::StoredMessage{10, 1000, sealed}, wire::StoredMessage{11, 1001, sealed}}};
  const sm::DmHistory dms{5, {wire::StoredDm{12, 5, 7, 8, 1002, sealed}}};

  server.script<cm::AuthConfig>(Script::answer(history));
  auto page = request(c, cm::AuthConfig{});
  ASSERT_TRUE(page.ok()) << page.error().text();
  const auto* view = page.value().hot_as<wire::HistoryView>();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->messages.size, 2u);
  EXPECT_EQ(view->messages.data[1].id, 11);
  EXPECT_EQ(view->messages.data[1].msg.signature.text(), "c2ln");
  EXPECT_TRUE(*page.value() == wire::ServerMsg(history));

  server.script<cm::AuthConfig>(Script::answer(dms));
  auto thread = request(c, cm::AuthConfig{});
  ASSERT_TRUE(thread.ok());
  EXPECT_NE(thread.value().hot_as<wire::DmHistoryView>(), nullptr);
  EXPECT_TRUE(*thread.value() == wire::ServerMsg(dms));

  server.script<cm::AuthConfig>(Script::answer(sm::LoggedIn{7, "bob"}));
  auto other = request(c, cm::AuthConfig{});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.value().hot(), nullptr);

  server.script<cm::AuthConfig>(Script::answer(sm::History{}));
  auto wrong = run(client_request_ok(c, cm::AuthConfig{}));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "unexpected reply: History { messages: [] }");
}

TEST_F(Transport, NoReplyIsTheServerDidntAnswerAndALateReplyIsDropped) {
  Timing t = timing_;
  t.request_timeout = 150ms;
  set_timing(t);
  TestServer server;
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  auto events = take_events(pair.value());

  server.script<cm::AuthConfig>(Script::no_reply());
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}),
            "connection: the server didn't answer");
  EXPECT_EQ(pending_count(pair->connection), 0u);

  // Answered after its time-out: the late reply must not turn into a push.
  server.script<cm::AuthConfig>(Script::delayed(400ms));
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}),
            "connection: the server didn't answer");
  // Answered after the late one (its delay ends later), and in time.
  server.script<cm::AuthConfig>(Script::delayed(700ms));
  t.request_timeout = 10s;
  set_timing(t);
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}), "reply 13");
  EXPECT_TRUE(pair->connection.is_connected());

  // Dropping the handle ends the connection and with it the event channel:
  // nothing was pushed.
  pair->connection = Connection();
  EXPECT_TRUE(run(drain(events)).empty());
}

TEST_F(Transport, DroppedConnectionFailsWaitingRequestsAtOnceAndLaterOnesAreDisconnected) {
  Timing t = timing_;
  t.request_timeout = 60s;  // "closed" must come from the drop, not a time-out
  set_timing(t);
  TestServer server;
  auto [pair, user] = signed_in(server, "alice");
  const Connection c = pair.connection;
  for (int i = 0; i < 3; ++i)
    server.script<cm::AuthConfig>(Script::no_reply());

  std::vector<std::future<ClientResult<ServerMsgPtr>>> waiting;
  for (int i = 0; i < 3; ++i)
    waiting.push_back(std::async(std::launch::async, [c] { return request(c, cm::AuthConfig{}); }));
  // Login was number 1; the three are 2, 3 and 4 in some order.
  for (std::uint32_t id = 2; id <= 4; ++id) {
    ASSERT_TRUE(server.wait_for_frame(
        [id](const devserver::ReceivedFrame& f) { return f.id() == id; }, 10s));
  }

  EXPECT_EQ(server.drop_connections(user), 1u);
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(20s), std::future_status::ready);
    auto result = w.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "connection: closed");
  }
  EXPECT_FALSE(c.is_connected());
  EXPECT_EQ(pending_count(c), 0u);
  EXPECT_TRUE(run(drain(take_events(pair))).empty());

  server.clear_frames();
  EXPECT_EQ(request_error(c, cm::AuthConfig{}), "connection: disconnected");
  EXPECT_TRUE(server.frames().empty());
}

TEST_F(Transport, HalfOpenConnectionEndsByTheIdleRule) {
  Timing t = timing_;
  t.ping_interval = 50ms;
  t.idle_timeout = 300ms;
  t.request_timeout = 60s;  // the idle rule, not the time-out, must end it
  set_timing(t);
  TestServer server;
  auto [pair, user] = signed_in(server, "alice");

  // The server goes silent: no replies, no Pongs.
  EXPECT_EQ(server.stop_reading(user), 1u);
  EXPECT_EQ(request_error(pair.connection, cm::AuthConfig{}), "connection: closed");
  EXPECT_FALSE(pair.connection.is_connected());
  EXPECT_TRUE(run(drain(take_events(pair))).empty());
}

TEST_F(Transport, PingsKeepAQuietConnectionAlive) {
  Timing t = timing_;
  t.ping_interval = 50ms;
  t.idle_timeout = 300ms;
  set_timing(t);
  TestServer server;
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  // Several idle periods without a request: only Pings and their Pongs flow.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(pair->connection.is_connected());
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}), "reply 13");
}

// ---------------------------------------------------------- numbers, events

TEST_F(Transport, RequestNumbersStartAtOneAcrossCopiesAndWrap) {
  TestServer server;
  for (int round = 0; round < 2; ++round) {  // every connection starts at 1
    server.clear_frames();
    auto pair = connect(server.ws_url());
    ASSERT_TRUE(pair.ok());
    const Connection copy = pair->connection.clone();
    EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}), "reply 13");
    EXPECT_EQ(request_error(copy, cm::AuthConfig{}), "reply 13");
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id(), 1u);
    EXPECT_EQ(frames[1].id(), 2u);
  }

  // After 4294967295 comes 0.
  server.clear_frames();
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  pair->connection.shared()->next_request_id = 4294967295U;
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}), "reply 13");
  EXPECT_EQ(request_error(pair->connection, cm::AuthConfig{}), "reply 13");
  const auto frames = server.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id(), 4294967295U);
  EXPECT_EQ(frames[1].id(), 0u);
}

TEST_F(Transport, ANumberComingRoundFailsTheOlderRequestAsClosed) {
  Timing t = timing_;
  t.request_timeout = 60s;
  set_timing(t);
  TestServer server;
  auto pair = connect(server.ws_url());
  ASSERT_TRUE(pair.ok());
  const Connection c = pair->connection;
  server.script<cm::AuthConfig>(Script::no_reply());
  auto older = std::async(std::launch::async, [c] { return request(c, cm::AuthConfig{}); });
  ASSERT_TRUE(server.wait_for_request<cm::AuthConfig>(10s).has_value());
  c.shared()->next_request_id = 1;  // as if the counter had come round
  EXPECT_EQ(request_error(c, cm::AuthConfig{}), "reply 13");
  ASSERT_EQ(older.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(older.get().error().text(), "connection: closed");
  EXPECT_EQ(pending_count(c), 0u);
}

TEST_F(Transport, PushesWaitForTheirTakerAndAreNotRepliesNorGarbage) {
  TestServer server;
  auto [pair, user] = signed_in(server, "alice");
  // Dropped by the reader: bytes that are no server frame, and a reply for a
  // request nobody made.
  EXPECT_EQ(server.send_binary(user, {0xc1, 0x00}), 1u);
  EXPECT_EQ(server.send_frame(user, wire::ServerFrame{999, sm::Ok{}}), 1u);
  EXPECT_EQ(server.push(user, sm::FriendsChanged{}), 1u);
  EXPECT_EQ(server.push(user, sm::ProfileChanged{42}), 1u);
  // The connection is still up and answers.
  EXPECT_EQ(request_error(pair.connection, cm::AuthConfig{}), "reply 13");

  auto events = take_events(pair);
  auto first = run(next_event(events));
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(std::holds_alternative<sm::FriendsChanged>(**first));
  auto second = run(next_event(events));
  ASSERT_TRUE(second && *second);
  ASSERT_TRUE(std::holds_alternative<sm::ProfileChanged>(**second));
  EXPECT_EQ(std::get<sm::ProfileChanged>(**second).user, 42);

  // A second taker sees the end at once.
  auto again = take_events(pair);
  EXPECT_NE(again, events);
  EXPECT_TRUE(run(drain(again)).empty());

  // Dropping every handle: the writer sends its Close, the server answers,
  // the reader ends and with it the event channel.
  pair.connection = Connection();
  EXPECT_TRUE(run(drain(events)).empty());
}

TEST_F(Transport, MessagesUpToTheLimitAreReadAndALargerOneEndsTheConnection) {
  TestServer server;
  auto [pair, user] = signed_in(server, "alice");
  auto events = take_events(pair);
  // A media item of 16 MiB in one push: its frame is larger than 16 MiB.
  sm::Media media;
  media.data.assign(16u << 20, 0x5a);
  ASSERT_EQ(server.push(user, media), 1u);
  auto first = run(next_event(events));
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(std::holds_alternative<sm::Media>(**first));
  EXPECT_EQ(std::get<sm::Media>(**first).data.size(), 16u << 20);

  // A frame the expansion bound refuses is dropped like garbage.
  sm::ChannelInfo info;
  info.members.resize(100'000);
  const auto compact =
      wire::encode_as_arrays(wire::ServerFrame{std::nullopt, wire::ServerMsg{std::move(info)}});
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(server.send_binary(user, *compact), 1u);
  EXPECT_EQ(request_error(pair.connection, cm::AuthConfig{}), "reply 13");

  // One byte over the limit: the connection ends.
  EXPECT_EQ(server.send_binary(user, std::vector<std::uint8_t>(kMaxServerMessageBytes + 1, 0xc0)),
            1u);
  EXPECT_TRUE(run(drain(events)).empty());
  EXPECT_FALSE(pair.connection.is_connected());
}

TEST_F(Transport, ConnectAndRequestGivesTheSignInSettings) {
  TestServer server;
  auto settings = run(connect_and_request(server.ws_url()));
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  EXPECT_TRUE(settings->client_id.has_value());
  EXPECT_FALSE(settings->authorize_url.empty());
  EXPECT_TRUE(settings->dev_register);

  server.script<cm::AuthConfig>(Script::answer(sm::Ok{}));
  auto wrong = run(connect_and_request(server.ws_url()));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "unexpected reply: Ok");
}

}  // namespace
}  // namespace vel::client
