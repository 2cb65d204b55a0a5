// The HTTP endpoints, TLS, hostile input, and the fixture's controls.

#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>

#include "core/wire/writer.hpp"
#include "devserver/flex_stream.hpp"
#include "devserver/tls.hpp"
#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

// A frame {"id": id, "msg": <name>} whose request is the bare name given.
std::vector<std::uint8_t> frame_named(std::uint32_t id, const std::string& name) {
  // Built by hand because a ClientMsg cannot hold a name that is no request, nor a known request
  // without its fields.
  std::vector<std::uint8_t> out;
  wire::Writer w(out);
  w.map_header(2);
  w.text("id");
  w.uint(id);
  w.text("msg");
  w.text(name);
  w.finish();
  return out;
}

using Transport = DevserverTest;

// Compares bytes for a push and for two reply numbers of different size: 7 fits in one byte, while
// 70000 is above 65535 and needs more than two.
TEST(TransportFrames, RepliesAreTheWireLayersServerFrames) {
  // The handler frames each message itself; it must match the codec's bytes.
  for (const std::optional<std::uint32_t> re :
       {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{7},
        std::optional<std::uint32_t>{70000}}) {
    const wire::ServerFrame frame{re, sm::Error{"no"}};
    EXPECT_EQ(encode_frame(re, frame.msg), wire::encode_server_frame(frame).value());
  }
}

TEST_F(Transport, HttpEndpointsAnswerJson) {
  const HttpReply connect = http_get(server_.port(), "/api/connect");
  EXPECT_EQ(connect.status, 200u);
  EXPECT_EQ(connect.content_type, "application/json");
  // The comparison is on exact text, so a change of key order or spacing in the JSON fails here
  // too.
  EXPECT_EQ(connect.body, "{\"url\":\"ws://127.0.0.1:" + std::to_string(server_.port()) + "/ws\"}");
  EXPECT_EQ(server_.ws_url(), "ws://127.0.0.1:" + std::to_string(server_.port()) + "/ws");

  const HttpReply version = http_get(server_.port(), "/api/app-version");
  EXPECT_EQ(version.status, 200u);
  EXPECT_EQ(version.body, R"({"version":"1.12.2","notes":""})");

  // "/api" and "/api/connect/x" show that paths match as a whole, not by prefix. "/ws" is here
  // because a plain GET without a WebSocket upgrade is also answered with 404.
  for (const char* target : {"/", "/api/connect/x", "/ws", "/api"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(http_get(server_.port(), target).status, 404u);
  }
  // The WebSocket endpoint is "/ws" only.
  EXPECT_THROW(WsClient::connect(server_.port(), {"/other", nullptr, "localhost"}),
               std::runtime_error);
}

TEST_F(Transport, BadInputGetsAnErrorOrAClosedConnectionAndOthersStayServed) {
  User alice = sign_up("alice");
  auto ws = connect();

  // No request number can be read from these bytes, so the error cannot name one and arrives as a
  // push, hence push_of instead of wait_reply.
  ws->send_raw({0xc1, 0xff, 0x00});
  const auto garbage = ws->push_of<sm::Error>();
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->message, "malformed request");

  ws->send_raw(frame_named(7, "NoSuchRequest"));
  // Here the number was readable, so the error comes back as the reply to 7. send_raw leaves the
  // client's own request counter alone, so 7 and 8 are chosen by hand.
  auto reply = ws->wait_reply(7);
  ASSERT_TRUE(reply);
  EXPECT_EQ(describe(*reply), R"(Error { message: "unknown request" })");
  // A known request that is broken: Login without its token.
  ws->send_raw(frame_named(8, "Login"));
  // The envelope is the same as before, but the name is known and its content is missing, which
  // gives a different message.
  reply = ws->wait_reply(8);
  ASSERT_TRUE(reply);
  EXPECT_EQ(describe(*reply), R"(Error { message: "malformed request" })");

  ws->send_raw(bytes_of("a text message"), /*binary=*/false);
  // The text message is expected to have no answer, which cannot be waited for directly. Requests
  // are handled in order, so once this later one is answered, an error push for the text would
  // already be in the inbox.
  ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  EXPECT_EQ(ws->pending_pushes(), 0u);

  // One byte over the limit closes the connection; nobody else notices.
  auto big = connect();
  try {
    big->send_raw(std::vector<std::uint8_t>(limits::kMaxFrameBytes + 1, 0x90));
  } catch (const std::exception&) {
    // The server may close before the last bytes are written.
  }
  // Holds whether the write above succeeded or threw, because the read loop records the end of the
  // connection separately from the writing side.
  EXPECT_TRUE(big->wait_closed());
  ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  alice.ws->request_as<sm::Servers>(cm::MyServers{});
}

TEST(TransportTls, WssWorksWithTheTestCaAndNothingElse) {
  ServerOptions options;
  options.tls = TlsMode::TestCa;
  // Uses its own server instead of the fixture's, since TLS is chosen in the options at
  // construction.
  TestServer server(options);
  const std::string& ca = server.ca_pem();
  ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);

  const HttpReply connect = http_get(server.port(), "/api/connect", &ca);
  EXPECT_EQ(connect.body, "{\"url\":\"wss://127.0.0.1:" + std::to_string(server.port()) + "/ws\"}");

  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto ws = WsClient::connect(server.port(), {"/ws", &ca, host});
    const auto config = ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
    EXPECT_EQ(config.authorize_url,
              "https://127.0.0.1:" + std::to_string(server.port()) + "/oauth/authorize");
  }
  // The temporary server is gone after this statement, but its CA text was copied. The next check
  // relies on this server having a different CA from the first.
  const std::string other_ca = TestServer(options).ca_pem();
  // The name is right and the issuer wrong, so the chain check fails.
  EXPECT_THROW(WsClient::connect(server.port(), {"/ws", &other_ca, "localhost"}),
               std::runtime_error);
  // The reverse case: a trusted issuer but a name the certificate does not carry, so the name
  // check fails.
  EXPECT_THROW(WsClient::connect(server.port(), {"/ws", &ca, "example.com"}), std::runtime_error);
  // Plain HTTP to the TLS port. Whether the server hangs up or stays silent until the timeout, the
  // client throws a runtime_error.
  EXPECT_THROW(http_get(server.port(), "/api/connect"), std::runtime_error);
}

// A WebSocket frame's header and payload leave in one write, over TCP and
// over TLS: written apart, the lone header waits for the peer's delayed
// acknowledgement of the payload's segment (with Nagle on either side).
TEST(TransportStream, AWriteSendsHeaderAndPayloadTogether) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  // Made once and used by both rounds; the TCP round simply ignores its contexts.
  const TestPki pki = make_test_pki();
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "tcp");
    asio::io_context ioc;
    // Port 0 lets the system pick a free port, which the client reads back from local_endpoint().
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    tcp::socket client(ioc);
    // Connecting before accept() works on a single thread because the listening socket queues the
    // finished connection.
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();

    asio::ssl::context server_ctx(asio::ssl::context::tls_server);
    server_ctx.use_certificate_chain(asio::buffer(pki.cert_pem));
    server_ctx.use_private_key(asio::buffer(pki.key_pem), asio::ssl::context::pem);
    asio::ssl::context client_ctx(asio::ssl::context::tls_client);
    client_ctx.add_certificate_authority(asio::buffer(pki.ca_pem));
    // Wraps the socket by reference, so the TCP round can read from the same socket directly.
    asio::ssl::stream<tcp::socket&> client_tls(client, client_ctx);

    std::optional<FlexStream> stream;
    if (tls) {
      auto server_tls = std::make_unique<FlexStream::TlsStream>(std::move(accepted), server_ctx);
      // Counts successful handshakes: !ec adds 1 on success and 0 on failure, so 2 means that both
      // sides finished.
      int done = 0;
      // Both handshakes are started before the context runs, because each side needs messages from
      // the other.
      server_tls->async_handshake(asio::ssl::stream_base::server,
                                  [&](boost::system::error_code ec) { done += !ec; });
      client_tls.async_handshake(asio::ssl::stream_base::client,
                                 [&](boost::system::error_code ec) { done += !ec; });
      const auto deadline = std::chrono::steady_clock::now() + kWait;
      while (done < 2 && std::chrono::steady_clock::now() < deadline)
        ioc.run_one_for(kWait);
      ASSERT_EQ(done, 2);
      // Left stopped, the context would run no handler in the write loop below.
      ioc.restart();  // it stopped when it ran out of work
      stream.emplace(std::move(server_tls));
    } else {
      stream.emplace(boost::beast::tcp_stream(std::move(accepted)));
    }

    // The last two bytes carry the payload's length: 0x03 * 256 + 0xe8 = 768 + 232 = 1000.
    const std::vector<std::uint8_t> header{0x82, 0x7e, 0x03, 0xe8};
    const std::vector<std::uint8_t> payload(1000, 0x5a);
    // Two separate buffers in one sequence. They refer to the vectors above, which therefore must
    // outlive the write.
    const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(payload)};
    std::optional<std::size_t> written;
    // Deliberately async_write_some and not a composed write: a composed write would loop until
    // all was sent and hide a stream that takes just the first buffer at a time.
    stream->async_write_some(frame, [&](boost::system::error_code ec, std::size_t n) {
      EXPECT_FALSE(ec);
      written = n;
    });
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!written && std::chrono::steady_clock::now() < deadline)
      ioc.run_one_for(kWait);
    ASSERT_TRUE(written);
    // Expects 4 + 1000 = 1004 from the single call. A stream that wrote the header alone would
    // report 4.
    EXPECT_EQ(*written, header.size() + payload.size());

    // Sized to the reported count, so the blocking read below returns once that many bytes arrived
    // and does not wait for more.
    std::vector<std::uint8_t> got(*written);
    if (tls) {
      asio::read(client_tls, asio::buffer(got));
    } else {
      asio::read(client, asio::buffer(got));
    }
    std::vector<std::uint8_t> sent = header;
    sent.insert(sent.end(), payload.begin(), payload.end());
    // Checks content as well as count: the header must come first, directly followed by the
    // payload.
    EXPECT_EQ(got, sent);
  }
}

// ------------------------------------------------------------- controls

// Frames are kept only when a test asks for them: the program's own server
// would otherwise keep every request it ever received.
TEST(TransportRecording, OnlyAServerThatIsAskedToKeepsFrames) {
  // The first two rows leave the option unset, where a Server does not record and a TestServer
  // does. The last two set it against those defaults and show that the explicit value wins.
  const struct {
    std::optional<bool> record;
    bool test_server;
    bool kept;
  } cases[] = {
      {std::nullopt, false, false},
      {std::nullopt, true, true},
      {false, true, false},
      {true, false, true},
  };
  for (const auto& c : cases) {
    // Prints -1 for an unset option, to tell it from false (0) and true (1).
    SCOPED_TRACE(::testing::Message() << "record " << (c.record ? int(*c.record) : -1)
                                      << " test server " << c.test_server);
    ServerOptions options;
    options.record_frames = c.record;
    // Both live outside the branch below, so whichever server is built lasts to the end of the
    // round and can be used through the common pointer.
    std::optional<TestServer> test_server;
    std::optional<Server> program;
    std::thread thread;
    Server* server = nullptr;
    if (c.test_server) {
      server = &test_server.emplace(options);
    } else {
      server = &program.emplace(options);
      // run() occupies its thread until the server stops, so it cannot be called on the test's
      // own.
      thread = std::thread([server] { server->run(); });
    }
    {
      // Scoped so that the client is gone before the server is stopped. Waiting for the reply
      // ensures the request was handled before the frames are examined.
      auto ws = WsClient::connect(server->port());
      ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
    }
    if (c.kept) {
      // Exactly one: opening the connection records nothing by itself.
      ASSERT_EQ(server->frames().size(), 1u);
      EXPECT_TRUE(std::holds_alternative<cm::AuthConfig>(server->frames()[0].msg()));
    } else {
      // A server that keeps no frames refuses both calls with an exception, so it cannot be
      // confused with one that received none.
      EXPECT_THROW((void)server->frames(), std::logic_error);
      EXPECT_THROW(server->clear_frames(), std::logic_error);
    }
    // Must precede the join, which would otherwise wait for a run() that has no reason to return.
    // In the TestServer rounds the thread was not started, so it is not joinable.
    server->stop();
    if (thread.joinable())
      thread.join();
  }
}

// The controls' own test asks for the record explicitly.
class Fixture : public DevserverTest {
 protected:
  Fixture() : DevserverTest(recorded()) {}
  // Static because it is called to build the base class's argument, before the Fixture object
  // itself exists.
  static ServerOptions recorded() {
    ServerOptions options;
    options.record_frames = true;
    return options;
  }
};

TEST_F(Fixture, ScriptsReplaceTheNextReplyOfAKind) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");

  // A script serves one request: the first MyServers gets the error, and the second gets the
  // ordinary answer again.
  server_.script<cm::MyServers>(Script::error("scripted refusal"));
  EXPECT_EQ(alice.ws->request_error(cm::MyServers{}), "scripted refusal");
  alice.ws->request_as<sm::Servers>(cm::MyServers{});

  // The scripted answer need not be of the type the request normally gets.
  server_.script<cm::MyServers>(Script::answer(sm::Ok{}));
  alice.ws->request_as<sm::Ok>(cm::MyServers{});

  // For one user only.
  server_.script<cm::MyServers>(Script::error("only bob"), bob.id);
  // Alice asks first on purpose: she is served normally and her request does not use up the
  // script, which is still there for bob.
  alice.ws->request_as<sm::Servers>(cm::MyServers{});
  EXPECT_EQ(bob.ws->request_error(cm::MyServers{}), "only bob");

  // Swallowed: requests are handled in order, so once a later one is
  // answered the swallowed one will never be.
  server_.script<cm::MyServers>(Script::no_reply());
  // Uses send() because request() would wait for a reply and throw when none came.
  const std::uint32_t swallowed = alice.ws->send(cm::MyServers{});
  alice.ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  // With 0ms this just checks the inbox, which suffices because the later answer has already been
  // read.
  EXPECT_FALSE(alice.ws->wait_reply(swallowed, 0ms));

  // Delayed: the later request overtakes it.
  server_.script<cm::MyServers>(Script::delayed(1s));
  const std::uint32_t slow = alice.ws->send(cm::MyServers{});
  alice.ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  // Not there yet: the delay is one second, and the later request was answered first.
  EXPECT_FALSE(alice.ws->wait_reply(slow, 0ms));
  // The default wait of 5s leaves ample room for the scripted 1s.
  const auto late = alice.ws->wait_reply(slow);
  ASSERT_TRUE(late);
  EXPECT_TRUE(std::holds_alternative<sm::Servers>(late->msg));

  // Every frame was recorded, with the user it came from.
  const auto seen = server_.wait_for_request<cm::AuthConfig>(kWait);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->user, alice.id);
  std::size_t my_servers = 0;
  for (const ReceivedFrame& f : server_.frames())
    my_servers += std::holds_alternative<cm::MyServers>(f.msg());
  // Two around the scripted refusal, one answered with Ok, one each from alice and bob, the
  // swallowed one and the delayed one: 2 + 1 + 2 + 1 + 1 = 7. Requests whose reply was scripted or
  // withheld are recorded too.
  EXPECT_EQ(my_servers, 7u);
}

TEST_F(Fixture, PushesAndBrokenConnectionsReachTheUsersConnections) {
  User alice = sign_up("alice");
  EXPECT_EQ(server_.connection_count(alice.id), 1u);

  // The result is the number of connections reached, here alice's single one.
  EXPECT_EQ(server_.push(alice.id, sm::PinsChanged{42}), 1u);
  const auto pins = alice.ws->push_of<sm::PinsChanged>();
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->channel, 42);
  // The client files a reply under whatever number it carries, without checking that such a
  // request was sent, so an invented number can be waited for.
  server_.send_frame(alice.id, wire::ServerFrame{9999, sm::Ok{}});
  EXPECT_TRUE(alice.ws->wait_reply(9999));
  server_.send_binary(alice.id, {0xc1});
  // The client reads only while a call waits. This reply comes after the broken frame, so by the
  // time it is returned the broken one has been read and counted.
  alice.ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  EXPECT_EQ(alice.ws->undecodable(), 1u);

  // Half-open: the request waits until the server reads again.
  EXPECT_EQ(server_.stop_reading(alice.id), 1u);
  // Sending still succeeds, as the bytes can rest in the system's socket buffers while the server
  // is not reading.
  const std::uint32_t id = alice.ws->send(cm::AuthConfig{});
  EXPECT_FALSE(alice.ws->wait_reply(id, 200ms));
  server_.resume_reading(alice.id);
  // The same number is waited for again: the earlier wait gave up without cancelling the request.
  EXPECT_TRUE(alice.ws->wait_reply(id));

  // A second connection of the same user, so the close below has to reach both.
  auto second = log_in(alice);
  EXPECT_TRUE(server_.wait_for_connections(alice.id, 2, kWait));
  EXPECT_EQ(server_.close_connections(alice.id), 2u);
  EXPECT_TRUE(alice.ws->wait_closed());
  EXPECT_TRUE(second->wait_closed());
  // Waits until the server has forgotten both, so that the count of 1 after the next login covers
  // the new connection alone.
  EXPECT_TRUE(server_.wait_for_connections(alice.id, 0, kWait));

  auto third = log_in(alice);
  EXPECT_EQ(server_.drop_connections(alice.id), 1u);
  EXPECT_TRUE(third->wait_closed());

  auto fourth = log_in(alice);
  // A complete frame header with reserved bits and opcode: a protocol violation.
  EXPECT_EQ(server_.send_garbage(alice.id, {0xff, 0x00}), 1u);
  // The client's read fails on the invalid frame, which ends its read loop and sets the closed
  // flag. The bytes do not reach the inbox, so they are not counted as undecodable.
  EXPECT_TRUE(fourth->wait_closed());
  // A user without connections is no error; the push simply reaches nobody.
  EXPECT_EQ(server_.push(12345, sm::PinsChanged{1}), 0u);
}

}  // namespace
}  // namespace vel::devserver::testing
