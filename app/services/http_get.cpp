/*
 * Runs one GET and reports it through a single call of `done`. `start` wires the reply's signals
 * and one timer, which first bounds the wait for the headers and then the gaps between body
 * pieces. Every ending goes through `finish` or `fail`; `finished_` lets only the first of them
 * count, since a callback may abort the exchange while a signal is still being handled.
 */
#include "app/services/http_get.hpp"

#include <QNetworkRequest>
#include <QTimer>

namespace vel::app::http {

QPointer<Get> Get::start(QNetworkAccessManager& net, const QUrl& url, GetLimits limits,
                         std::function<void(const GetResult&)> done,
                         std::function<void(int status)> headers,
                         std::function<void(const QByteArray&)> piece) {
  auto* get = new Get();
  get->limits_ = limits;
  get->done_ = std::move(done);
  get->headers_ = std::move(headers);
  get->piece_ = std::move(piece);

  QNetworkRequest request(url);
  // Nothing is cached or kept between questions.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  get->reply_ = net.get(request);
  // The reply becomes a child, so it lives exactly as long as this object and needs no deletion of
  // its own.
  get->reply_->setParent(get);

  get->timer_ = new QTimer(get);
  get->timer_->setSingleShot(true);
  QObject::connect(get->timer_, &QTimer::timeout, get,
                   [get] { get->fail(QStringLiteral("The server didn't answer in time"), true); });
  get->timer_->start(limits.headers);

  auto onHeaders = [get] {
    if (get->headersSeen_ || get->finished_)
      return;
    const QVariant status = get->reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
      return;
    const int code = status.toInt();
    // A redirect is followed: its headers are not the answer's.
    if (code >= 300 && code < 400 &&
        get->reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
      return;
    // From here the timer changes its meaning: it is restarted with the stall limit, or stopped
    // when that is zero, so the header limit can no longer end a long poll.
    get->headersSeen_ = true;
    get->result_.status = code;
    if (get->limits_.bodyStall.count() > 0)
      get->timer_->start(get->limits_.bodyStall);
    else
      get->timer_->stop();
    if (get->headers_)
      get->headers_(code);
  };
  QObject::connect(get->reply_, &QNetworkReply::metaDataChanged, get, onHeaders);
  QObject::connect(get->reply_, &QIODevice::readyRead, get, [get, onHeaders] {
    onHeaders();
    if (get->finished_)
      return;
    const QByteArray data = get->reply_->readAll();
    // Each piece restarts the wait. With a limit of 10 s a body may take a minute in all, as long
    // as no gap reaches 10 s.
    if (get->headersSeen_ && get->limits_.bodyStall.count() > 0)
      get->timer_->start(get->limits_.bodyStall);
    if (get->piece_) {
      get->piece_(data);
      return;
    }
    if (get->result_.body.size() + data.size() > get->limits_.maxBody) {
      get->fail(QStringLiteral("The server's answer is too large"), false);
      return;
    }
    get->result_.body += data;
  });
  QObject::connect(get->reply_, &QNetworkReply::finished, get, [get] { get->finish(); });
  return get;
}

void Get::abort() {
  fail(QStringLiteral("The connection was closed"), false);
}

// `finished_` is set and the signals are cut before the reply is aborted, because aborting emits
// `finished` at once. The status is cleared even if headers had arrived, so a set status means a
// completed answer.
void Get::fail(QString error, bool timedOut) {
  if (finished_)
    return;
  result_.error = std::move(error);
  result_.timedOut = timedOut;
  result_.status.reset();
  finished_ = true;
  timer_->stop();
  reply_->disconnect(this);
  reply_->abort();
  auto done = std::move(done_);
  const GetResult result = result_;
  deleteLater();
  if (done)
    done(result);
}

void Get::finish() {
  if (finished_)
    return;
  const QByteArray rest = reply_->readAll();
  if (piece_) {
    if (!rest.isEmpty())
      piece_(rest);
  } else {
    if (result_.body.size() + rest.size() > limits_.maxBody) {
      fail(QStringLiteral("The server's answer is too large"), false);
      return;
    }
    result_.body += rest;
  }
  // `piece_` may have called `abort`, which has then already run `done`.
  if (finished_)
    return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // For example, a 404 gives ContentNotFoundError, which is outside the transport ranges, so the
  // caller gets status 404 and an empty error.
  const QNetworkReply::NetworkError error = reply_->error();
  // An HTTP answer with an error status still is an answer; a transport
  // failure (also in the middle of a body) is not.
  const bool transport = error != QNetworkReply::NoError &&
                         (!status.isValid() || error < QNetworkReply::ContentAccessDenied ||
                          (error >= QNetworkReply::ProtocolUnknownError &&
                           error < QNetworkReply::ProtocolFailure + 1));
  finished_ = true;
  timer_->stop();
  if (transport) {
    result_.status.reset();
    result_.error = reply_->errorString();
  } else {
    result_.status = status.toInt();
  }
  auto done = std::move(done_);
  const GetResult result = result_;
  deleteLater();
  if (done)
    done(result);
}

}  // namespace vel::app::http
