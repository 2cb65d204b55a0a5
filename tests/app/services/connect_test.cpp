// The server address, the version questions and the browser sign-in over
// real loopback HTTP: against an in-process development server (its
// "/api/connect", "/api/app-version" and identity provider), and against a
// small canned-answer server for the answers the development server never
// gives (other statuses, broken bodies, silence).
#include "app/services/connect.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

#include "app/bindings/api.hpp"
#include "devserver/server.hpp"
#include "tests/app/async_wait.hpp"
#include "tests/app/canned_http.hpp"

using namespace vel::app;
using vel::app::test::answer;
using vel::app::test::CannedServer;
using vel::app::test::failureOf;
using vel::app::test::get;
using vel::app::test::waitFor;

namespace {

// Every test works over loopback sockets: the lookups ask the development server or a CannedServer
// through net_, while the sign-in tests play the browser's part against the listener that
// signInWithOrvek opens. That sign-in calls back through its options, first with the listener's
// address and then with the page to open, and the tests use these hooks to send replies of their
// own. The development server is started once in initTestCase and its addresses are shared by the
// tests. This short limit keeps the cases with a silent server from taking the usual time.
constexpr HttpTiming kShort{std::chrono::milliseconds(300)};

// The listener's wait, moved by the test.
struct FakeTimer final : IdleTimer {
  struct Log {
    // The log is shared with the test, so the count can still be read after the sign-in has
    // destroyed its timer.
    int restarts = 0;
    FakeTimer* current = nullptr;
  };
  // Publishes itself while it lives and clears the pointer on destruction, so a non-null `current`
  // means that the sign-in still holds its timer.
  explicit FakeTimer(std::shared_ptr<Log> log) : log_(std::move(log)) { log_->current = this; }
  ~FakeTimer() override { log_->current = nullptr; }
  void restart() override { ++log_->restarts; }
  // Nothing to stop, as no real time runs: the wait ends when the test calls expired().
  void stop() override {}
  std::shared_ptr<Log> log_;
};

// A browser: follows the provider's redirect to the listener.
struct Browser {
  QNetworkAccessManager net;
  QUrl opened;
  QByteArray page;
  bool follow = true;

  // Waits in an event loop of its own, which also lets a server living on this thread answer.
  // After 20 seconds it gives up and returns whatever has arrived, possibly nothing.
  QByteArray fetch(const QUrl& url) {
    QNetworkReply* reply = net.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
  }
};

// One raw request on the listener; the whole answer.
QByteArray rawRequest(const QUrl& listener, const QByteArray& bytes) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.port()));
  if (!socket.waitForConnected(5000))
    return {};
  socket.write(bytes);
  QByteArray out;
  QDeadlineTimer deadline(10'000);
  while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
    // Waiting on the socket blocks this thread, so it is done in steps of 100 ms with event
    // processing in between; a listener on the same thread could not reply otherwise.
    socket.waitForReadyRead(100);
    out += socket.readAll();
    QCoreApplication::processEvents();
  }
  // Bytes that came in together with the close are still in the buffer once the loop has ended.
  return out + socket.readAll();
}

}  // namespace

class ConnectTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void addressOrTrimsOrTakesTheDefault();
  void resolveNodeAsksTheServer_data();
  void resolveNodeAsksTheServer();
  void resolveNodeFailsWithTheServersTextOrTheStatus_data();
  void resolveNodeFailsWithTheServersTextOrTheStatus();
  void aWsNodeNamedOverHttpsIsRefused();
  void theVersionQuestions();
  void signInThroughTheProvidersPages();
  void signInCallbackFailures_data();
  void signInCallbackFailures();
  void theListenerRefusesOtherRequestsAndGivesUpWhenIdle();

 private:
  // Stays up for the whole run. Its addresses are also read by the _data functions, which works
  // because QtTest calls initTestCase before them.
  std::unique_ptr<vel::devserver::TestServer> server_;
  QString http_;
  QString ws_;
  QNetworkAccessManager net_;
};

void ConnectTest::initTestCase() {
  get(VelLib::init(), 60'000);
  server_ = std::make_unique<vel::devserver::TestServer>();
  http_ = QString::fromStdString(server_->http_url());
  ws_ = QString::fromStdString(server_->ws_url());
}

void ConnectTest::addressOrTrimsOrTakesTheDefault() {
  // Blank and null input both take the default; any other text is trimmed and otherwise left as
  // typed, without a scheme being added.
  QCOMPARE(addressOr(QStringLiteral(" \t\n ")), QString::fromLatin1(kDefaultServerAddress));
  QCOMPARE(addressOr(QString()), QString::fromLatin1(kDefaultServerAddress));
  QVERIFY(addressOr(QString()).startsWith(QStringLiteral("https://")));
  QCOMPARE(addressOr(QStringLiteral("  chat.example  ")), QStringLiteral("chat.example"));
}

void ConnectTest::resolveNodeAsksTheServer_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("node");
  QTest::newRow("http") << http_ << ws_;
  QTest::newRow("http, trailing slash, no doubled slash") << http_ + "/" << ws_;
  QTest::newRow("blanks around") << "  " + http_ + " " << ws_;
  // No request is made: nothing listens there.
  QTest::newRow("wss unchanged") << "wss://127.0.0.1:1/ws"
                                 << "wss://127.0.0.1:1/ws";
  QTest::newRow("ws unchanged") << "ws://127.0.0.1:1/ws"
                                << "ws://127.0.0.1:1/ws";
}

void ConnectTest::resolveNodeAsksTheServer() {
  QFETCH(QString, address);
  QFETCH(QString, node);
  // For the http rows the answer comes from the server's reply; a WebSocket address is already a
  // node and comes back as it is.
  QCOMPARE(get(resolveNode(net_, address)), node);
}

void ConnectTest::resolveNodeFailsWithTheServersTextOrTheStatus_data() {
  QTest::addColumn<QByteArray>("canned");
  QTest::addColumn<QString>("text");
  // A failing status is reported with the server's own "error" text when there is one, and with
  // its number when there is not, as the next row shows.
  QTest::newRow("503 with error") << answer(503, R"({"error":"down for maintenance"})")
                                  << "down for maintenance";
  QTest::newRow("500 empty object") << answer(500, "{}") << "server returned 500";
  QTest::newRow("200 not JSON") << answer(200, "<html>") << "The server's answer is not valid JSON";
  // The byte 0xFF cannot occur in UTF-8. It gets its own message, so the encoding has to be told
  // apart from broken JSON.
  QTest::newRow("200 not UTF-8") << answer(200, "{\"url\":\"\xff\"}")
                                 << "The server's answer is not valid UTF-8";
  QTest::newRow("200 not an object")
      << answer(200, "[]") << "The server's answer is not a JSON object";
  // The key is there but holds a number, which counts as having no address.
  QTest::newRow("200 url not text")
      << answer(200, R"({"url":5})") << "The server's answer has no node address";
  // An empty canned answer makes the lookup run into its time limit, which is kShort here.
  QTest::newRow("silence") << QByteArray() << "The server didn't answer in time";
}

void ConnectTest::resolveNodeFailsWithTheServersTextOrTheStatus() {
  QFETCH(QByteArray, canned);
  QFETCH(QString, text);
  CannedServer stub(canned);
  QCOMPARE(failureOf<ConnectError>(resolveNode(net_, stub.url(), kShort)), text);
  // A single request even after a failure: the lookup does not try again by itself.
  QCOMPARE(stub.requests, 1);

  // The development server's own refusal of an unknown path carries "error".
  QCOMPARE(failureOf<ConnectError>(resolveNode(net_, http_ + "/elsewhere")),
           QStringLiteral("not found"));
}

void ConnectTest::aWsNodeNamedOverHttpsIsRefused() {
  // The result holds a reason when the node is refused. Only the step from https down to plain ws
  // is; the same node is accepted when the address was typed as http.
  QVERIFY(refuseNode(QStringLiteral("https"), QStringLiteral("ws://node/ws")).has_value());
  QVERIFY(!refuseNode(QStringLiteral("https"), QStringLiteral("wss://node/ws")).has_value());
  QVERIFY(!refuseNode(QStringLiteral("http"), QStringLiteral("ws://node/ws")).has_value());
  // A typed http address may lead to a ws node (the development server).
  QVERIFY(get(resolveNode(net_, http_)).startsWith(QStringLiteral("ws://")));
  // A bare host name is asked over https: the plain server refuses the
  // handshake, so the lookup fails to reach it instead of falling back.
  const QString bare = http_.mid(QStringLiteral("http://").size());
  QVERIFY(failureOf<ConnectError>(resolveNode(net_, bare))
              .startsWith(QStringLiteral("Couldn't reach the server")));
}

void ConnectTest::theVersionQuestions() {
  // The development server publishes the app's own version, without an archive.
  const auto offer = get(fetchUpdate(net_, http_ + "/"));
  QVERIFY(offer.has_value());
  // The literal has to be changed together with the version the development server publishes.
  QCOMPARE(offer->version, QStringLiteral("1.12.2"));
  QCOMPARE(offer->url, std::nullopt);
  // The question is answered here, so the server counts as current.
  QVERIFY(!get(serverIsOld(net_, http_)));
  // Under another path the server answers 404, as one that predates the question.
  QVERIFY(get(serverIsOld(net_, http_ + "/old")));
  QCOMPARE(get(fetchUpdate(net_, http_ + "/old")), std::nullopt);
  // WebSocket addresses: no request.
  QCOMPARE(get(fetchUpdate(net_, QStringLiteral("wss://127.0.0.1:1/ws"))), std::nullopt);
  QVERIFY(!get(serverIsOld(net_, QStringLiteral("ws://127.0.0.1:1/ws"))));

  // The archive is given as a path and has to be joined to the server's address. The address is
  // passed with a trailing slash below, yet the result must have one slash before "dl".
  CannedServer archive(answer(200, R"({"linux":"/dl/v.tar.gz","version":"1.13","notes":"new"})"));
  QCOMPARE(get(fetchUpdate(net_, archive.url() + "/")),
           std::optional(UpdateOffer{QStringLiteral("new"), archive.url() + "/dl/v.tar.gz",
                                     QStringLiteral("1.13")}));
  // A "path" that would name another host gives no archive address.
  CannedServer elsewhere(answer(200, R"({"linux":"@evil.example/v.tar.gz","version":"1.13"})"));
  QCOMPARE(get(fetchUpdate(net_, elsewhere.url()))->url, std::nullopt);
  // A version that is a number and not text makes the whole answer no offer.
  CannedServer wrong(answer(200, R"({"version":13})"));
  QCOMPARE(get(fetchUpdate(net_, wrong.url())), std::nullopt);
  // Failures are answers too: none and false.
  CannedServer silent{QByteArray()};
  QCOMPARE(get(fetchUpdate(net_, silent.url(), kShort)), std::nullopt);
  // Silence tells nothing about the server's age, so the answer is false; the 404 below is enough
  // for true even though its body cannot be read.
  QVERIFY(!get(serverIsOld(net_, silent.url(), kShort)));
  CannedServer broken(answer(404, "not json"));
  QVERIFY(get(serverIsOld(net_, broken.url())));
}

void ConnectTest::signInThroughTheProvidersPages() {
  Browser browser;
  SignInOptions options = defaultSignInOptions();
  // The hook must return before the page is fetched, so the fetch is put off to the event loop.
  // Run inside the hook, it would hold up the sign-in that is waiting for it to return.
  options.openBrowser = [&](const QUrl& url) {
    browser.opened = url;
    QTimer::singleShot(0, [&] { browser.page = browser.fetch(browser.opened); });
    return true;
  };
  const MessengerAppImpl app = get(signInWithOrvek(ws_, options), 30'000);
  QVERIFY(app.isConnected());
  QCOMPARE(app.handle(), QStringLiteral("dev"));
  // The page reaches the browser on a path of its own, separate from the sign-in's result, so it
  // gets its own wait.
  QVERIFY(QTest::qWaitFor([&] { return !browser.page.isEmpty(); }, 20'000));
  QVERIFY2(browser.page.contains("Signed in. You can close this tab and go back to Veyra."),
           browser.page.constData());
  QVERIFY(browser.page.contains("<title>Veyra</title>"));
}

void ConnectTest::signInCallbackFailures_data() {
  QTest::addColumn<QString>("query");  // %1 is the right state
  QTest::addColumn<QString>("reason");
  QTest::addColumn<QString>("failure");
  // The page shows the raw reason, while the app gets its own wording for a refusal by the user.
  QTest::newRow("access denied") << "state=%1&error=access_denied"
                                 << "access_denied"
                                 << "Sign-in cancelled";
  // The description is form-encoded: the plus is a blank and %21 an exclamation mark, so both
  // texts read "it broke!".
  QTest::newRow("described error") << "state=%1&error=server_error&error_description=it+broke%21"
                                   << "it broke!"
                                   << "it broke!";
  // The right state with an x in front, so a comparison of only its end would wrongly pass.
  QTest::newRow("wrong state") << "state=x%1&code=abc"
                               << "unexpected reply"
                               << "Sign-in reply did not match. Please try again.";
  QTest::newRow("no state") << "code=abc"
                            << "unexpected reply"
                            << "Sign-in reply did not match. Please try again.";
  // The state is right here, so the reply passes that check and fails for having nothing to act
  // on.
  QTest::newRow("neither code nor error") << "state=%1"
                                          << "unexpected reply"
                                          << "Sign-in reply carried no code. Please try again.";
}

void ConnectTest::signInCallbackFailures() {
  QFETCH(QString, query);
  QFETCH(QString, reason);
  QFETCH(QString, failure);
  QUrl listener;
  QUrl opened;
  SignInOptions options = defaultSignInOptions();
  options.listening = [&](const QUrl& url) {
    listener = url;
  };
  // Only notes the address and claims success. No provider page is visited; the test sends the
  // callback itself.
  options.openBrowser = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  auto signIn = signInWithOrvek(ws_, options);
  // The listener's address must be known by the time the browser is asked to open, as the callback
  // below is built from it.
  QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 20'000));
  // The state is made anew by the sign-in, so the test takes it from the address meant for the
  // browser.
  const QString state =
      QUrlQuery(opened).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  QVERIFY(!state.isEmpty());
  QUrl callback = listener;
  // arg() replaces the lowest-numbered marker, which is %1, and leaves the %21 of the described
  // error alone. Rows without a marker skip it.
  callback.setQuery(query.contains(QStringLiteral("%1")) ? query.arg(state) : query,
                    QUrl::StrictMode);
  Browser browser;
  const QByteArray page = browser.fetch(callback);
  QVERIFY2(page.contains(signInPage(QStringLiteral("Sign-in didn't finish (") + reason +
                                    QStringLiteral("). Go back to Veyra and try again."))),
           page.constData());
  // The same reply ends twice: the browser gets a page with the reason, and the future fails with
  // the text for the app.
  QCOMPARE(failureOf<ConnectError>(signIn), failure);
  // The listener is gone.
  QCOMPARE(rawRequest(listener, "GET /callback HTTP/1.1\r\n\r\n"), QByteArray());
}

void ConnectTest::theListenerRefusesOtherRequestsAndGivesUpWhenIdle() {
  auto log = std::make_shared<FakeTimer::Log>();
  QUrl listener;
  bool opened = false;
  SignInOptions options;
  options.makeTimer = [log] {
    return std::make_unique<FakeTimer>(log);
  };
  options.listening = [&](const QUrl& url) {
    listener = url;
  };
  options.openBrowser = [&](const QUrl&) {
    return opened = true;
  };
  auto signIn = signInWithOrvek(ws_, options);
  QVERIFY(QTest::qWaitFor([&] { return opened; }, 20'000));
  // The wait has been started once by the time the browser is opened; the later count builds on
  // this 1.
  QCOMPARE(log->restarts, 1);

  struct Case {
    QByteArray request;
    QByteArray status;
  };
  // The query alone is as long as a whole request line may be, so the line with its other parts is
  // over the limit.
  const QByteArray longLine =
      "GET /callback?" + QByteArray(signin_limits::kMaxRequestLine, 'a') + " HTTP/1.1\r\n\r\n";
  QByteArray manyHeaders = "GET /callback HTTP/1.1\r\n";
  // Five lines over the limit, each tiny, so it is their number and not their size that is
  // refused.
  for (int i = 0; i < signin_limits::kMaxHeaderLines + 5; ++i)
    manyHeaders += "X: b\r\n";
  manyHeaders += "\r\n";
  // This head has no closing blank line, so the listener has to answer on its size alone and not
  // wait for an end that does not come.
  const QByteArray hugeHead =
      "GET /callback HTTP/1.1\r\nX: " + QByteArray(signin_limits::kMaxHead + 500, 'b');
  // The cases cover in turn another path, a malformed request line, bare line feeds, another
  // method, a body on a GET, a bad percent escape and the three limits.
  const QList<Case> cases = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 "},
      {"HELLO\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /callback?state=a HTTP/1.1\nHost: x\n\n\r\n\r\n", "HTTP/1.1 400 "},
      {"POST /callback?state=a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 "},
      {"GET /callback?state=a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400 "},
      {"GET /callback?state=%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {longLine, "HTTP/1.1 414 "},
      {manyHeaders, "HTTP/1.1 431 "},
      {hugeHead, "HTTP/1.1 431 "},
  };
  // Nine requests go out, but the count expected afterwards grows by seven, so two of them leave
  // the wait as it was. The total does not tell which two.
  for (const Case& c : cases) {
    const QByteArray reply = rawRequest(listener, c.request);
    QVERIFY2(reply.startsWith(c.status), c.request.left(60).constData());
  }
  // Each refused request restarted the wait, and none ended the sign-in.
  QCOMPARE(log->restarts, 1 + 7);
  QVERIFY(!signIn.isFinished());
  // The timer must still be alive here, as the test calls it through this pointer further down.
  QVERIFY(log->current != nullptr);
  // A connection left open (a half-sent request) is dropped when the
  // sign-in gives up.
  QTcpSocket idle;
  idle.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.port()));
  QVERIFY(idle.waitForConnected(5000));
  idle.write("GET /callback");
  QVERIFY(idle.waitForBytesWritten(5000));
  // Gives the listener time to accept the connection and read the half request, so that there is
  // an open connection to drop.
  QTest::qWait(50);
  // Stands for the idle time running out, without waiting for it.
  log->current->expired();
  QCOMPARE(failureOf<ConnectError>(signIn), QStringLiteral("Sign-in timed out"));
  QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 10'000);

  // A browser that cannot be opened.
  SignInOptions noBrowser;
  noBrowser.openBrowser = [](const QUrl&) {
    return false;
  };
  // When the hook returns false the sign-in fails at once, since no callback could ever come.
  QCOMPARE(failureOf<ConnectError>(signInWithOrvek(ws_, noBrowser)),
           QStringLiteral("Couldn't open your web browser"));
}

QTEST_MAIN(ConnectTest)
#include "connect_test.moc"
