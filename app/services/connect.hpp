// The server address and the browser sign-in.
//
// A user names a server by a host name, an http(s) address or a WebSocket
// address; an empty address means the built-in default server. The core
// connects to a node's WebSocket address, which the server names through
// "/api/connect". The server's "/api/app-version" says which build it
// publishes, and answers 404 when the server predates it (too old for the
// newer features).
//
// The desktop sign-in opens the identity provider's page in the browser and
// waits for the provider's redirect on a one-off HTTP listener on
// 127.0.0.1 ("/callback"), then lets the core finish the sign-in.
//
// Everything here runs on the UI thread: HTTP through QNetworkAccessManager's
// asynchronous replies, and each operation returns a QFuture that finishes
// there. Failures are ConnectError (or the core's own exceptions, passed on
// unchanged) with the text the screens show.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"

class QNetworkAccessManager;

namespace vel::app {

class ConnectError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] ConnectError* clone() const override { return new ConnectError(*this); }
};

// The built-in default server.
inline constexpr const char* kDefaultServerAddress = "https://connect.orvek.app";

// The time limits of the server's HTTP questions: the response headers must
// arrive within `headers` of sending the request (this also bounds the
// connection), and the body must not stall for longer than `headers`
// between two pieces.
struct HttpTiming {
  std::chrono::milliseconds headers{10'000};
};

// The trimmed address, or the default server's when it is blank.
[[nodiscard]] QString addressOr(const QString& address);

// The node's WebSocket address for `address`. A ws:// or wss:// address is
// answered unchanged without a request; anything else is looked up at
// "/api/connect" (https:// put in front of a bare host name). A ws:// node
// named by a server that was asked over https is refused: that would drop
// the encryption the user asked for.
[[nodiscard]] QFuture<QString> resolveNode(QNetworkAccessManager& net, const QString& address,
                                           HttpTiming timing = {});

// Why a node address that the server named over `lookupScheme` is refused,
// or none when it may be used: a ws:// node named over https would drop the
// encryption the user asked for.
[[nodiscard]] std::optional<QString> refuseNode(const QString& lookupScheme, const QString& node);

// A build the server publishes.
struct UpdateOffer {
  QString notes;
  std::optional<QString> url;  // this platform's archive on the same server
  QString version;

  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// What the server publishes at "/api/app-version", or none: for a WebSocket
// address (no request), any status but 200 and any failure. Never fails.
[[nodiscard]] QFuture<std::optional<UpdateOffer>> fetchUpdate(QNetworkAccessManager& net,
                                                              const QString& address,
                                                              HttpTiming timing = {});

// Whether the server predates "/api/app-version": true exactly when it
// answers 404. A WebSocket address and every failure give false. Never fails.
[[nodiscard]] QFuture<bool> serverIsOld(QNetworkAccessManager& net, const QString& address,
                                        HttpTiming timing = {});

// The HTML page answered to the browser, with `message` escaped.
[[nodiscard]] QByteArray signInPage(const QString& message);

// The wait of the sign-in listener: restarted by every request, it gives the
// sign-in up when it expires. The real one is a QTimer of five minutes.
class IdleTimer {
 public:
  virtual ~IdleTimer() = default;
  // (Re)starts the wait; `expired` runs once when it passes.
  virtual void restart() = 0;
  virtual void stop() = 0;
  std::function<void()> expired;
};

struct SignInOptions {
  // Opens an address in the user's web browser; false when it cannot.
  std::function<bool(const QUrl&)> openBrowser;
  // Makes the listener's idle wait.
  std::function<std::unique_ptr<IdleTimer>()> makeTimer;
  // Called with the redirect address once the listener is open (tests).
  std::function<void(const QUrl&)> listening;
};

// The real options: QDesktopServices and a five-minute QTimer.
[[nodiscard]] SignInOptions defaultSignInOptions();

// Signs in through the identity provider in the browser: `server` is the
// WebSocket address resolveNode gave. The result is the new session.
[[nodiscard]] QFuture<MessengerAppImpl> signInWithOrvek(
    const QString& server, SignInOptions options = defaultSignInOptions());

// The limits of the loopback listener's request parsing.
namespace signin_limits {
inline constexpr qsizetype kMaxRequestLine = 8 * 1024;
inline constexpr qsizetype kMaxHead = 16 * 1024;  // request line and headers
inline constexpr int kMaxHeaderLines = 64;
inline constexpr int kMaxConnections = 16;
}  // namespace signin_limits

}  // namespace vel::app
