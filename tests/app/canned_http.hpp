// A small HTTP server on 127.0.0.1 that answers every request with one
// canned response (or nothing at all), for the answers the development
// server never gives: other statuses, broken bodies, silence.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <map>

namespace vel::app::test {

class CannedServer : public QObject {
 public:
  explicit CannedServer(QByteArray answer) : answer_(std::move(answer)) {
    QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(this);
        connect(s, &QIODevice::readyRead, s, [this, s] {
          buffer_[s] += s->readAll();
          if (buffer_[s].contains("\r\n\r\n") && !answer_.isEmpty()) {
            ++requests;
            s->write(answer_);
            s->disconnectFromHost();
          } else if (buffer_[s].contains("\r\n\r\n")) {
            ++requests;
          }
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int requests = 0;

 private:
  QByteArray answer_;
  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffer_;
};

// A whole HTTP/1.1 response with a JSON body.
inline QByteArray answer(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

}  // namespace vel::app::test
