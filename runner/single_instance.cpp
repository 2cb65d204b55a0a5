#include "runner/single_instance.hpp"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace vel::runner {

namespace {

// A hand-over: the links, one per line, then an empty line.
QByteArray encodeHandOver(const QStringList& links) {
  QByteArray data;
  for (const QString& link : links) {
    QString line = link;
    line.remove(QLatin1Char('\n'));
    line.remove(QLatin1Char('\r'));
    if (!line.isEmpty())
      data += line.toUtf8() + '\n';
  }
  return data + '\n';
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
  // Qt's runtime location is $XDG_RUNTIME_DIR, or a folder of the user's it
  // creates with mode 0700 when that is unset.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const {
  return _folder + QLatin1Char('/') + _name + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::start(const QStringList& links) {
  if (_folder.isEmpty() || !QDir().mkpath(_folder))
    return Role::Alone;
  QLockFile lock(_folder + QLatin1Char('/') + _name + QStringLiteral(".lock"));
  lock.setStaleLockTime(0);  // a lock of a dead process is stale at once
  if (!lock.tryLock(kHandOverTimeoutMs))
    return _handOver(links) ? Role::Secondary : Role::Alone;

  if (_handOver(links))
    return Role::Secondary;
  // Nobody answers: any socket file there is left over from a crash.
  QLocalServer::removeServer(socketPath());
  _server = std::make_unique<QLocalServer>(this);
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!_server->listen(socketPath())) {
    qWarning("single instance: cannot listen on %s: %s", qPrintable(socketPath()),
             qPrintable(_server->errorString()));
    _server.reset();
    return Role::Alone;
  }
  connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::_accept);
  return Role::Primary;
}

bool SingleInstance::_handOver(const QStringList& links) {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(kHandOverTimeoutMs))
    return false;
  socket.write(encodeHandOver(links));
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
    return false;
  // The first instance closes once it has read the hand-over.
  if (socket.state() == QLocalSocket::ConnectedState)
    socket.waitForDisconnected(kHandOverTimeoutMs);
  return true;
}

void SingleInstance::_accept() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    socket->setParent(this);
    socket->setReadBufferSize(kMaxHandOver);
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timeout->start(kHandOverTimeoutMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      const QByteArray data = socket->peek(kMaxHandOver);
      const qsizetype end = data.indexOf("\n\n");
      const bool empty = data.startsWith('\n');
      if (end < 0 && !empty) {
        if (data.size() >= kMaxHandOver)
          socket->abort();  // too long to be a hand-over
        return;
      }
      const QByteArray body = empty ? QByteArray() : data.left(end);
      socket->readAll();
      socket->disconnectFromServer();
      QStringList links;
      for (const QByteArray& line : body.split('\n'))
        if (!line.isEmpty())
          links.append(QString::fromUtf8(line));
      Q_EMIT activated(links);
    });
  }
}

}  // namespace vel::runner
