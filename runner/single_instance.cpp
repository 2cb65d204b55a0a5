#include "runner/single_instance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace vel::runner {

namespace {

// The pause between two attempts of a later start, in milliseconds.
constexpr int kRetryPauseMs = 100;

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

SingleInstance::SingleInstance(QString folder, QString name, int busyWaitMs, QObject* parent)
    : QObject(parent),
      _folder(std::move(folder)),
      _name(std::move(name)),
      _busyWaitMs(busyWaitMs) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
  // Qt's runtime location is $XDG_RUNTIME_DIR, or a folder of the user's it
  // creates with mode 0700 when that is unset.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const {
  return _folder + QLatin1Char('/') + _name + QStringLiteral(".socket");
}

QString SingleInstance::lockPath() const {
  return _folder + QLatin1Char('/') + _name + QStringLiteral(".lock");
}

SingleInstance::Role SingleInstance::start(const QStringList& links) {
  if (_folder.isEmpty() || !QDir().mkpath(_folder))
    return Role::Alone;
  _lock = std::make_unique<QLockFile>(lockPath());
  // The first instance holds the lock for its whole life, so a lock is
  // stale only once its process is gone, never by its age.
  _lock->setStaleLockTime(0);
  const QDeadlineTimer deadline(_busyWaitMs);
  for (;;) {
    if (_lock->tryLock(0))
      return _listen();
    if (_lock->error() != QLockFile::LockFailedError) {
      qWarning("single instance: cannot make the lock %s", qPrintable(lockPath()));
      _lock.reset();
      return Role::Alone;
    }
    // A live instance holds the lock: it takes the hand-over, or it is
    // busy, or it is still starting and does not listen yet.
    if (_handOver(links, deadline)) {
      _lock.reset();
      return Role::Secondary;
    }
    if (deadline.hasExpired()) {
      _lock.reset();
      return Role::Busy;
    }
    // A short pause before the next attempt, during which an instance that
    // ends leaves the lock to this one.
    if (_lock->tryLock(int(std::min<qint64>(kRetryPauseMs, deadline.remainingTime()))))
      return _listen();
  }
}

SingleInstance::Role SingleInstance::_listen() {
  // The lock is ours, so no other instance lives: a socket file there was
  // left behind by one that ended without cleaning up.
  QLocalServer::removeServer(socketPath());
  _server = std::make_unique<QLocalServer>(this);
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!_server->listen(socketPath())) {
    qWarning("single instance: cannot listen on %s: %s", qPrintable(socketPath()),
             qPrintable(_server->errorString()));
    _server.reset();
    _lock.reset();
    return Role::Alone;
  }
  connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::_accept);
  return Role::Primary;
}

bool SingleInstance::_handOver(const QStringList& links, const QDeadlineTimer& deadline) {
  const auto remaining = [&deadline] {
    return int(std::max<qint64>(deadline.remainingTime(), 0));
  };
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(remaining()))
    return false;
  socket.write(encodeHandOver(links));
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(remaining()))
    return false;
  // Handed over only once the first instance confirms it has read it: a
  // socket that accepts but never answers belongs to a stalled instance.
  const QByteArray taken(kHandOverTaken);
  QByteArray reply;
  for (;;) {
    reply += socket.readAll();
    if (reply.size() >= taken.size() || socket.state() != QLocalSocket::ConnectedState)
      break;
    if (!socket.waitForReadyRead(remaining())) {
      reply += socket.readAll();
      break;
    }
  }
  return reply.startsWith(taken);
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
      // The later start ends once it reads this; the rest of the hand-over
      // runs here.
      socket->write(kHandOverTaken);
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
