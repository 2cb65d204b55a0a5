// One running program per user. The first start holds a lock file in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder of the
// user's) for its whole life and listens on a local socket there, reachable
// by the user alone; a later start finds the lock held, connects to the
// socket, hands over its app links, waits for the first one to confirm and
// ends.
//
// Only a lock whose process is gone is taken over (with the socket that
// process left behind). A first instance that is alive but does not answer
// (busy, or still starting) is never replaced: the later start keeps trying
// for a bounded time and then reports that the program is already running.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QDeadlineTimer;

namespace vel::runner {

// The largest hand-over accepted from another start, in bytes.
inline constexpr qint64 kMaxHandOver = 64 * 1024;
// How long the first instance waits for a hand-over to arrive in full, in
// milliseconds.
inline constexpr int kHandOverTimeoutMs = 3000;
// How long a later start keeps trying to reach a first instance that does
// not answer, in milliseconds.
inline constexpr int kBusyWaitMs = 10'000;
// The first instance's confirmation that it took a hand-over.
inline constexpr char kHandOverTaken[] = "taken\n";

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` holds the socket and the lock file; `name` names both.
  // `busyWaitMs` bounds a later start's wait for a first instance that does
  // not answer.
  SingleInstance(QString folder, QString name, int busyWaitMs = kBusyWaitMs,
                 QObject* parent = nullptr);
  ~SingleInstance() override;

  // The user's runtime folder.
  static QString defaultFolder();

  enum class Role {
    Primary,    // this process is the first: it holds the lock and listens
    Secondary,  // another instance runs and took the hand-over
    Busy,       // another instance runs but took no hand-over in time
    Alone,      // no lock could be made nor a socket opened: runs unprotected
  };
  // Becomes the first instance or hands `links` to the running one.
  Role start(const QStringList& links);

  [[nodiscard]] QString socketPath() const;
  [[nodiscard]] QString lockPath() const;

 Q_SIGNALS:
  // A later start handed over (its app links, possibly none).
  void activated(const QStringList& links);

 private:
  Role _listen();
  bool _handOver(const QStringList& links, const QDeadlineTimer& deadline);
  void _accept();

  QString _folder;
  QString _name;
  int _busyWaitMs;
  std::unique_ptr<QLockFile> _lock;
  std::unique_ptr<QLocalServer> _server;
};

}  // namespace vel::runner
