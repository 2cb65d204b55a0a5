// One HTTP GET on the UI thread with the app's time limits, for the server
// questions and the push relay. Internal to the app's services.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace vel::app::http {

struct GetLimits {
  // The response headers must arrive within this time of sending the request
  // (which also bounds the connection).
  std::chrono::milliseconds headers{10'000};
  // After the headers, the body may stall for at most this long between two
  // pieces; zero for no limit (a long poll).
  std::chrono::milliseconds bodyStall{10'000};
  // The largest body kept whole; a larger one fails. Ignored when the caller
  // reads the body piece by piece.
  qsizetype maxBody = 1024 * 1024;
};

struct GetResult {
  std::optional<int> status;  // none when no HTTP answer arrived
  QByteArray body;
  QString error;  // why no (whole) answer arrived; empty on success
  bool timedOut = false;
};

// A running GET. It owns its reply; `abort` drops the connection at once,
// which finishes the exchange with an error. Deletes itself after `done`.
class Get : public QObject {
 public:
  // `piece` (optional) receives the body piece by piece after the headers;
  // the body is then not collected. `headers` (optional) runs when the status
  // is known. `done` runs once at the end.
  static QPointer<Get> start(QNetworkAccessManager& net, const QUrl& url, GetLimits limits,
                             std::function<void(const GetResult&)> done,
                             std::function<void(int status)> headers = {},
                             std::function<void(const QByteArray&)> piece = {});

  void abort();

 private:
  Get() = default;
  void finish();
  void fail(QString error, bool timedOut);

  QNetworkReply* reply_ = nullptr;
  GetLimits limits_;
  GetResult result_;
  bool headersSeen_ = false;
  bool finished_ = false;
  std::function<void(const GetResult&)> done_;
  std::function<void(int)> headers_;
  std::function<void(const QByteArray&)> piece_;
  QTimer* timer_ = nullptr;
};

}  // namespace vel::app::http
