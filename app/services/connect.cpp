/*
 * Turns a server address into the node address to connect to, asks the same server about updates,
 * and signs a user in through the web browser. The lookups build a URL, hand it to http::Get with
 * a callback and settle a promise there; resolveNode fails with ConnectError, while the two
 * version lookups answer none or false instead. Sign-in is one self-deleting object: it listens on
 * a loopback port, gets a sign-in request from the core, opens the browser, then checks the state
 * in the reply before trading the code for a session. Its listener must be up first, since the
 * port is part of the redirect address.
 */
#include "app/services/connect.hpp"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QPromise>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/services/http_get.hpp"
#include "core/text/encoding.hpp"

namespace vel::app {

namespace {

using PlainJson = nlohmann::json;

// QPromise cannot be copied, so it is shared: callbacks can hold it and stay copyable. If the last
// holder goes without finishing it, Qt cancels the future.
template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  return promise;
}

// Finishes the promise too, so a caller must return right after it and not settle the same promise
// again.
template <class T>
void failWith(const std::shared_ptr<QPromise<T>>& promise, const QString& text) {
  promise->setException(ConnectError(text));
  promise->finish();
}

template <class T, class V>
void succeed(const std::shared_ptr<QPromise<T>>& promise, V&& value) {
  promise->addResult(std::forward<V>(value));
  promise->finish();
}

// Calls `f` with the finished future on `context`'s thread.
template <class T, class F>
void whenFinished(QObject* context, QFuture<T> future, F f) {
  // As a child of the context the watcher dies with it, and then f is not called at all.
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, f = std::move(f)] {
    watcher->deleteLater();
    f(watcher->future());
  });
  // Set after the connection above, so that a future which has already finished is still reported.
  watcher->setFuture(std::move(future));
}

// The body as a JSON object: strict UTF-8, then JSON, then an object.
std::optional<PlainJson> jsonObject(const QByteArray& body, QString* error) {
  // Stateless makes a sequence cut off at the end of the body an error; a stateful decoder would
  // hold it back and wait for more bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The text itself is not used, but decoding happens only on conversion to QString, so hasError
  // below depends on this line.
  const QString decoded = decoder.decode(body);
  if (decoder.hasError()) {
    *error = QStringLiteral("The server's answer is not valid UTF-8");
    return std::nullopt;
  }
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next check catches.
  PlainJson json = PlainJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
  if (json.is_discarded()) {
    *error = QStringLiteral("The server's answer is not valid JSON");
    return std::nullopt;
  }
  if (!json.is_object()) {
    *error = QStringLiteral("The server's answer is not a JSON object");
    return std::nullopt;
  }
  return json;
}

// The value must be a JSON string, or get throws; callers test is_string first.
QString textOf(const PlainJson& j) {
  return QString::fromStdString(j.get<std::string>());
}

// One setting serves twice: the time allowed for the headers is also how long the body may stall.
http::GetLimits limitsOf(HttpTiming timing) {
  http::GetLimits limits;
  limits.headers = timing.headers;
  limits.bodyStall = timing.headers;
  return limits;
}

bool isHttp(const QString& a) {
  return a.startsWith(QLatin1String("http://")) || a.startsWith(QLatin1String("https://"));
}

// The "/api/app-version" address of an http(s) address, or none.
std::optional<QUrl> versionUrl(const QString& address, QString* base) {
  QString a = addressOr(address);
  if (!isHttp(a))
    return std::nullopt;
  // Without its final slash the base can be joined to a path that begins with one: "host/" becomes
  // "host", then "host/api/app-version".
  if (a.endsWith(QLatin1Char('/')))
    a.chop(1);
  const QUrl url(a + QStringLiteral("/api/app-version"), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty())
    return std::nullopt;
  *base = a;
  return url;
}

}  // namespace

QString addressOr(const QString& address) {
  const QString trimmed = address.trimmed();
  return trimmed.isEmpty() ? QString::fromLatin1(kDefaultServerAddress) : trimmed;
}

std::optional<QString> refuseNode(const QString& lookupScheme, const QString& node) {
  // Asked over https, a plain ws:// node would carry the session without
  // encryption: refuse rather than downgrade silently.
  if (lookupScheme == QLatin1String("https") &&
      node.startsWith(QLatin1String("ws://"), Qt::CaseInsensitive)) {
    return QStringLiteral(
               "The server named an unencrypted node address (%1); "
               "refusing to connect without encryption")
        .arg(node);
  }
  return std::nullopt;
}

QFuture<QString> resolveNode(QNetworkAccessManager& net, const QString& address,
                             HttpTiming timing) {
  auto promise = startedPromise<QString>();
  QFuture<QString> future = promise->future();
  QString a = addressOr(address);
  // The user already named a node, so it is the answer as it stands and no request is made.
  if (a.startsWith(QLatin1String("ws://")) || a.startsWith(QLatin1String("wss://"))) {
    succeed(promise, a);
    return future;
  }
  if (!isHttp(a))
    a.prepend(QStringLiteral("https://"));
  const bool secure = a.startsWith(QLatin1String("https://"));
  const QString lookup = a + (a.endsWith(QLatin1Char('/')) ? QStringLiteral("api/connect")
                                                           : QStringLiteral("/api/connect"));
  const QUrl url(lookup, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    failWith(promise, QStringLiteral("That server address is not valid"));
    return future;
  }

  http::Get::start(net, url, limitsOf(timing), [promise, secure](const http::GetResult& r) {
    // No status means no HTTP answer arrived. A timeout shows its own text alone; other errors are
    // wrapped in the "Couldn't reach" sentence.
    if (!r.status) {
      failWith(promise, r.timedOut ? r.error
                                   : QStringLiteral("Couldn't reach the server (") + r.error +
                                         QStringLiteral(")"));
      return;
    }
    QString error;
    // Parsed before the status is looked at, because an error answer carries its reason in the
    // body. A 502 with an HTML page is therefore reported as invalid JSON, not by its number.
    const std::optional<PlainJson> json = jsonObject(r.body, &error);
    if (!json) {
      failWith(promise, error);
      return;
    }
    if (*r.status != 200) {
      const auto it = json->find("error");
      if (it != json->end() && it->is_string())
        failWith(promise, textOf(*it));
      else
        failWith(promise, QStringLiteral("server returned %1").arg(*r.status));
      return;
    }
    const auto it = json->find("url");
    if (it == json->end() || !it->is_string()) {
      failWith(promise, QStringLiteral("The server's answer has no node address"));
      return;
    }
    const QString node = textOf(*it);
    if (const auto refusal =
            refuseNode(secure ? QStringLiteral("https") : QStringLiteral("http"), node)) {
      failWith(promise, *refusal);
      return;
    }
    succeed(promise, node);
  });
  return future;
}

// Trouble is not reported as an exception: an unusable address, a failed request, a status other
// than 200 or a malformed answer all give an empty optional.
QFuture<std::optional<UpdateOffer>> fetchUpdate(QNetworkAccessManager& net, const QString& address,
                                                HttpTiming timing) {
  auto promise = startedPromise<std::optional<UpdateOffer>>();
  QFuture<std::optional<UpdateOffer>> future = promise->future();
  QString base;
  const std::optional<QUrl> url = versionUrl(address, &base);
  if (!url) {
    succeed(promise, std::optional<UpdateOffer>());
    return future;
  }
  http::Get::start(net, *url, limitsOf(timing), [promise, base](const http::GetResult& r) {
    std::optional<UpdateOffer> none;
    if (!r.status || *r.status != 200) {
      succeed(promise, none);
      return;
    }
    QString error;
    const std::optional<PlainJson> json = jsonObject(r.body, &error);
    if (!json) {
      succeed(promise, none);
      return;
    }
    UpdateOffer offer;
    // A missing member is fine and leaves the field as it was; one that is present but not a
    // string returns false, which voids the whole offer.
    auto text = [&](const char* key, QString* out) {
      const auto it = json->find(key);
      if (it == json->end())
        return true;
      if (!it->is_string())
        return false;
      *out = textOf(*it);
      return true;
    };
    if (!text("notes", &offer.notes) || !text("version", &offer.version)) {
      succeed(promise, none);
      return;
    }
    // The archive for this platform: the member names it by platform.
    const auto archive = json->find("linux");
    // With no archive, a null one or a path that is turned down below, the offer still goes out,
    // just without a url. Only an archive of another type voids it.
    if (archive != json->end() && !archive->is_null()) {
      if (!archive->is_string()) {
        succeed(promise, none);
        return;
      }
      const QString path = textOf(*archive);
      // Only a path on the same server: "//host/…" or "@host/…" appended to
      // the address would name another server.
      if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")))
        offer.url = base + path;
    }
    succeed(promise, std::optional<UpdateOffer>(std::move(offer)));
  });
  return future;
}

// Only a 404 for the version address counts as old. An unreachable server, another status or an
// address that cannot be looked up gives false.
QFuture<bool> serverIsOld(QNetworkAccessManager& net, const QString& address, HttpTiming timing) {
  auto promise = startedPromise<bool>();
  QFuture<bool> future = promise->future();
  QString base;
  const std::optional<QUrl> url = versionUrl(address, &base);
  if (!url) {
    succeed(promise, false);
    return future;
  }
  http::Get::start(net, *url, limitsOf(timing), [promise](const http::GetResult& r) {
    succeed(promise, r.status.has_value() && *r.status == 404);
  });
  return future;
}

// The message can hold text taken from the callback's query, so characters with a meaning in HTML
// are replaced before it enters the page: "<b>" is shown as typed and not read as a tag.
QByteArray signInPage(const QString& message) {
  QString escaped;
  escaped.reserve(message.size());
  for (const QChar c : message) {
    switch (c.unicode()) {
      case '&':
        escaped += QLatin1String("&amp;");
        break;
      case '<':
        escaped += QLatin1String("&lt;");
        break;
      case '>':
        escaped += QLatin1String("&gt;");
        break;
      case '"':
        escaped += QLatin1String("&quot;");
        break;
      case '\'':
        escaped += QLatin1String("&#39;");
        break;
      case '/':
        escaped += QLatin1String("&#47;");
        break;
      default:
        escaped += c;
    }
  }
  const QString page = QStringLiteral(
                           "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                           "<title>Veyra</title></head>"
                           "<body style=\"margin:0;height:100vh;display:flex;align-items:center;"
                           "justify-content:center;background:#0b0d14;color:#e7e9f3;"
                           "font-family:system-ui,-apple-system,'Segoe UI',sans-serif\">"
                           "<p style=\"font-size:18px\">") +
                       escaped + QStringLiteral("</p></body></html>\n");
  return page.toUtf8();
}

// ------------------------------------------------------------ sign-in

namespace {

class QtIdleTimer final : public IdleTimer {
 public:
  QtIdleTimer() {
    timer_.setSingleShot(true);
    timer_.setInterval(std::chrono::minutes(5));
    // The callback is read when the timer fires, so it can be assigned after construction, as the
    // flow does.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (expired)
        expired();
    });
  }
  // Starting a running QTimer begins its interval anew, so the five minutes count from the latest
  // call.
  void restart() override { timer_.start(); }
  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

// Collects the differences of all bytes instead of stopping at the first, so the time taken does
// not tell where two values of equal length part. Unequal lengths return at once.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Form decoding of one query component: "+" is a space, %XX a byte. None
// for a malformed escape.
std::optional<QByteArray> formDecode(QByteArrayView in) {
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the input: "%4" has size 2, and 0 + 2 >= 2 refuses it, while
      // "%41" passes.
      if (i + 2 >= in.size())
        return std::nullopt;
      const int hi = vel::text::hex_digit_value(in[i + 1]);
      const int lo = vel::text::hex_digit_value(in[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      // For "%2F" the digits are 2 and 15, giving 2 * 16 + 15 = 47, a slash. The loop's own
      // increment then steps over the third character.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The query's parameters (the first of a repeated one); none when an escape
// is malformed.
std::optional<std::map<QByteArray, QByteArray>> parseQuery(QByteArrayView query) {
  std::map<QByteArray, QByteArray> out;
  for (const QByteArrayView pair : QByteArray(query.data(), query.size()).split('&')) {
    if (pair.isEmpty())
      continue;
    // Only the first "=" separates, so "a=b=c" gives a the value "b=c". A part without one, like
    // "flag", is a key with an empty value.
    const qsizetype eq = pair.indexOf('=');
    const auto key = formDecode(eq < 0 ? pair : pair.first(eq));
    const auto value = formDecode(eq < 0 ? QByteArrayView() : pair.sliced(eq + 1));
    if (!key || !value)
      return std::nullopt;
    out.emplace(*key, *value);
  }
  return out;
}

// One request head read off the listener.
struct RequestHead {
  int refusal = 0;  // an HTTP status when the request is refused, else 0
  QByteArray target;
};

// The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
// comparison. Space, control characters and DEL are not visible.
bool visible(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

// Parses a complete head (request line and header lines, the blank line
// removed). Only a GET without a body is accepted.
RequestHead parseHead(const QByteArray& head) {
  QList<QByteArray> clean;
  for (qsizetype from = 0;;) {
    const qsizetype end = head.indexOf("\r\n", from);
    clean << head.sliced(from, (end < 0 ? head.size() : end) - from);
    if (end < 0)
      break;
    from = end + 2;
  }
  // The first entry is the request line, so it is not counted among the header lines.
  if (clean.size() - 1 > signin_limits::kMaxHeaderLines)
    return {431, {}};
  // The split keeps empty pieces, so a doubled space gives a fourth part and the line is refused.
  const QList<QByteArray> parts = clean[0].split(' ');
  if (parts.size() != 3)
    return {400, {}};
  for (const QByteArray& p : parts) {
    if (p.isEmpty() || !std::all_of(p.begin(), p.end(), visible))
      return {400, {}};
  }
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
    return {400, {}};
  // A full URL or "*" as the target is refused; the caller relies on a plain path with an optional
  // query.
  if (!parts[1].startsWith('/'))
    return {400, {}};
  for (qsizetype i = 1; i < clean.size(); ++i) {
    const QByteArray& line = clean[i];
    const qsizetype colon = line.indexOf(':');
    // Refuses a line without a colon and one with an empty name.
    if (colon <= 0)
      return {400, {}};
    const QByteArray name = line.first(colon).toLower();
    // Also turns away a space before the colon and folded lines, which begin with a space or tab.
    if (!std::all_of(name.begin(), name.end(), visible))
      return {400, {}};
    // Lines were cut at CR LF pairs only, so a lone CR or LF is still inside one and is caught
    // here as a control character.
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f)
        return {400, {}};
    }
    const QByteArray value = line.sliced(colon + 1).trimmed();
    // Either header announces a body, which nothing here reads. A content-length of exactly 0 is
    // let through.
    if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
      return {400, {}};
  }
  // Checked last, so 405 means a well-formed request with another method; a POST that announces a
  // body has already got 400.
  if (parts[0] != "GET")
    return {405, {}};
  return {0, parts[1]};
}

// An empty content type leaves that header out. The length is always sent, so a refusal with no
// body says Content-Length: 0.
QByteArray response(int status, const QByteArray& contentType, const QByteArray& body) {
  QByteArray reason;
  switch (status) {
    case 200:
      reason = "OK";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 405:
      reason = "Method Not Allowed";
      break;
    case 414:
      reason = "URI Too Long";
      break;
    case 431:
      reason = "Request Header Fields Too Large";
      break;
    default:
      reason = "Error";
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  if (!contentType.isEmpty())
    out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// Sends `bytes` and closes the socket once they are written (bounded: a
// peer that does not read is dropped after a few seconds).
void answerAndClose(QTcpSocket* socket, const QByteArray& bytes) {
  // Cuts the flow's read and drop handlers off the socket, and the next line frees it from its
  // parent, so the answer can still go out after the flow is deleted. The connections below must
  // come after this call, or it would remove them too.
  socket->disconnect();
  socket->setParent(nullptr);
  QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  // The socket is the context, so this timer does nothing if the socket was deleted earlier.
  QTimer::singleShot(std::chrono::seconds(5), socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->write(bytes);
  // Waits for the bytes still queued before it closes, unlike abort.
  socket->disconnectFromHost();
}

// One sign-in: the listener, the request from the core and the promise of
// the session. Deletes itself when it ends.
class SignInFlow final : public QObject {
 public:
  SignInFlow(QString server, SignInOptions options)
      : server_(std::move(server)),
        options_(std::move(options)),
        promise_(startedPromise<MessengerAppImpl>()) {}

  QFuture<MessengerAppImpl> future() { return promise_->future(); }

  void start() {
    listener_.setMaxPendingConnections(signin_limits::kMaxConnections);
    // Port 0 lets the system choose a free port, which is read back for the redirect address.
    // LocalHost keeps the listener to this computer.
    if (!listener_.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
      fail(QStringLiteral("Couldn't start the sign-in listener (%1)").arg(listener_.errorString()));
      return;
    }
    redirect_ = QStringLiteral("http://127.0.0.1:%1/callback").arg(listener_.serverPort());
    connect(&listener_, &QTcpServer::newConnection, this, [this] { accept(); });
    // Created here but not started: the wait begins only once the browser has been opened.
    timer_ = options_.makeTimer ? options_.makeTimer() : std::make_unique<QtIdleTimer>();
    timer_->expired = [this] {
      fail(QStringLiteral("Sign-in timed out"));
    };
    if (options_.listening)
      options_.listening(QUrl(redirect_));

    whenFinished(this, beginSignIn(server_, redirect_), [this](QFuture<UiSignInRequest> f) {
      try {
        // From here on read accepts the callback; before that there is no state to compare with
        // and it answers 404.
        request_ = f.result();
      } catch (...) {
        end(std::current_exception());
        return;
      }
      // The address comes from the server and goes to the desktop's opener, so only http and https
      // are let through.
      const QUrl url(request_->url, QUrl::StrictMode);
      const bool web = url.isValid() && (url.scheme() == QLatin1String("https") ||
                                         url.scheme() == QLatin1String("http"));
      if (!web) {
        fail(QStringLiteral("The server's sign-in address is not a web address"));
        return;
      }
      if (!options_.openBrowser || !options_.openBrowser(url)) {
        fail(QStringLiteral("Couldn't open your web browser"));
        return;
      }
      timer_->restart();
    });
  }

 private:
  void accept() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
      // Sockets beyond the limit are dropped without an answer; those already being read keep
      // their places.
      if (ended_ || buffers_.size() >= static_cast<std::size_t>(signin_limits::kMaxConnections)) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      // A pending connection belongs to the listener at first; the flow takes it over.
      socket->setParent(this);
      // Bounds what Qt holds for a peer that sends faster than read takes it.
      socket->setReadBufferSize(2 * signin_limits::kMaxHead);
      // Creates the empty entry. Being in this table is what marks a socket as still sending its
      // request.
      buffers_[socket];
      connect(socket, &QIODevice::readyRead, this, [this, socket] { read(socket); });
      connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    }
  }

  void drop(QTcpSocket* socket) {
    if (buffers_.erase(socket) > 0)
      socket->deleteLater();
  }

  // Erasing the entry ends the life of the buffer that read refers to, so read must return
  // straight after calling this.
  void refuse(QTcpSocket* socket, int status) {
    buffers_.erase(socket);
    // What is left of the request is dropped, so that closing does not reset
    // the connection before the peer reads the answer.
    (void)socket->readAll();
    answerAndClose(socket, response(status, {}, {}));
  }

  void read(QTcpSocket* socket) {
    if (ended_)
      return;
    auto it = buffers_.find(socket);
    if (it == buffers_.end())
      return;
    QByteArray& buffer = it->second;
    // A head often arrives in pieces, so this runs again until the blank line is there. An
    // unfinished buffer is kept only up to kMaxHead bytes, so at least 4 more can be read each
    // time, enough for the closing CR LF CR LF.
    buffer += socket->read(signin_limits::kMaxHead + 4 - buffer.size());
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    // Applies to a first line that is still open as well as to a complete one, so an endless line
    // is refused early.
    if ((lineEnd < 0 && buffer.size() > signin_limits::kMaxRequestLine) ||
        lineEnd > signin_limits::kMaxRequestLine) {
      refuse(socket, 414);
      return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer.size() > signin_limits::kMaxHead)
        refuse(socket, 431);
      return;
    }
    // end is where the four closing bytes begin; adding 2 counts the last line's own CR LF as part
    // of the head.
    if (end + 2 > signin_limits::kMaxHead) {
      refuse(socket, 431);
      return;
    }
    const RequestHead head = parseHead(buffer.first(end));
    // Every request restarts the wait while the browser is expected.
    if (request_)
      timer_->restart();
    if (head.refusal != 0) {
      refuse(socket, head.refusal);
      return;
    }
    const qsizetype q = head.target.indexOf('?');
    const QByteArray path = q < 0 ? head.target : head.target.first(q);
    // Browsers ask for other things too, such as an icon. They get 404 and the sign-in keeps
    // waiting.
    if (path != "/callback" || !request_) {
      refuse(socket, 404);
      return;
    }
    const auto params =
        parseQuery(q < 0 ? QByteArrayView() : QByteArrayView(head.target).sliced(q + 1));
    if (!params) {
      refuse(socket, 400);
      return;
    }
    // Taken out before the callback, whose closeListener aborts every socket still in the table
    // and would cut off the answer.
    buffers_.erase(socket);
    callback(socket, *params);
  }

  void callback(QTcpSocket* socket, const std::map<QByteArray, QByteArray>& params) {
    auto get = [&](const char* key) -> std::optional<QByteArray> {
      const auto it = params.find(key);
      if (it == params.end())
        return std::nullopt;
      return it->second;
    };
    const auto state = get("state");
    const auto code = get("code");
    const auto error = get("error");
    const auto description = get("error_description");
    // The state ties the reply to the request this flow began; a missing one counts as a mismatch.
    const bool stateOk = state && constantTimeEquals(*state, request_->state.toUtf8());
    // An error in the reply outweighs a code that comes with it.
    const bool success = stateOk && code && !error;
    QString message;
    if (success) {
      message = QStringLiteral("Signed in. You can close this tab and go back to Veyra.");
    } else {
      const QString reason = description ? QString::fromUtf8(*description)
                             : error     ? QString::fromUtf8(*error)
                                         : QStringLiteral("unexpected reply");
      message = QStringLiteral("Sign-in didn't finish (") + reason +
                QStringLiteral("). Go back to Veyra and try again.");
    }
    // The browser is answered before the listener closes, and the outcome is settled afterwards.
    answerAndClose(socket, response(200, "text/html; charset=utf-8", signInPage(message)));
    closeListener();

    // Tested first, so the error and code of a reply that does not match are not acted on.
    if (!stateOk) {
      fail(QStringLiteral("Sign-in reply did not match. Please try again."));
      return;
    }
    if (error) {
      if (*error == "access_denied")
        fail(QStringLiteral("Sign-in cancelled"));
      else
        fail(QString::fromUtf8(description ? *description : *error));
      return;
    }
    if (!code) {
      fail(QStringLiteral("Sign-in reply carried no code. Please try again."));
      return;
    }
    // The idle timer was stopped by closeListener, so the five-minute wait does not cut this
    // exchange short. It passes the same redirect address that began the sign-in.
    whenFinished(
        this,
        MessengerApp::signInOv(server_, QString::fromUtf8(*code), request_->verifier, redirect_),
        [this](QFuture<MessengerAppImpl> f) {
          try {
            // result rethrows what the core threw, so a failed exchange lands in the catch and
            // becomes the failure of this future.
            MessengerAppImpl app = f.result();
            promise_->addResult(std::move(app));
            promise_->finish();
            finishUp();
          } catch (...) {
            end(std::current_exception());
          }
        });
  }

  // Stops listening and drops every open connection but the answered one.
  void closeListener() {
    // Can run twice, first from callback and again when the flow ends; the second time the table
    // is empty and nothing is left to close.
    ended_ = true;
    if (timer_)
      timer_->stop();
    listener_.close();
    // Aborting emits the sockets' signals: take them out of the table first.
    const auto open = std::exchange(buffers_, {});
    for (const auto& [socket, buffer] : open) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
    }
  }

  void fail(const QString& text) { end(std::make_exception_ptr(ConnectError(text))); }

  void end(std::exception_ptr error) {
    // The first outcome stands: a promise that has finished is not given an exception later.
    if (promise_->future().isFinished())
      return;
    closeListener();
    promise_->setException(error);
    promise_->finish();
    finishUp();
  }

  void finishUp() {
    closeListener();
    // Deferred because this can run inside a signal of the flow's own timer or watcher, which must
    // not be destroyed while it is emitting.
    deleteLater();
  }

  QString server_;
  SignInOptions options_;
  std::shared_ptr<QPromise<MessengerAppImpl>> promise_;
  QTcpServer listener_;
  QString redirect_;
  // Null until the listener is up, which is why closeListener tests it.
  std::unique_ptr<IdleTimer> timer_;
  // Holds the state and verifier for the reply; while empty, no callback is accepted.
  std::optional<UiSignInRequest> request_;
  // Bytes received so far from each socket whose request is not complete. Answered and refused
  // sockets are no longer in it.
  std::map<QTcpSocket*, QByteArray> buffers_;
  bool ended_ = false;
};

}  // namespace

// Leaves the listening hook unset, which start allows for.
SignInOptions defaultSignInOptions() {
  SignInOptions options;
  options.openBrowser = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
  options.makeTimer = [] {
    return std::make_unique<QtIdleTimer>();
  };
  return options;
}

// The flow owns itself and is deleted through the event loop once it ends, so the caller keeps
// only the future and the calling thread must run an event loop.
QFuture<MessengerAppImpl> signInWithOrvek(const QString& server, SignInOptions options) {
  auto* flow = new SignInFlow(server, std::move(options));
  QFuture<MessengerAppImpl> future = flow->future();
  flow->start();
  return future;
}

}  // namespace vel::app
