// One running program per user. The first start listens on a local socket
// in the user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder of the
// user's), reachable by the user alone; a later start connects to it, hands
// over its app links and ends. A lock file around the probe and the listen
// keeps two simultaneous starts from both becoming the first, and lets a
// start clear the socket a crashed instance left behind.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace vel::runner {

// The largest hand-over accepted from another start, in bytes.
inline constexpr qint64 kMaxHandOver = 64 * 1024;
// How long a later start waits for the first one, in milliseconds.
inline constexpr int kHandOverTimeoutMs = 3000;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` holds the socket and the lock file; `name` names both.
  SingleInstance(QString folder, QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The user's runtime folder.
  static QString defaultFolder();

  enum class Role {
    Primary,    // this process is the first: it listens now
    Secondary,  // another instance runs and took the hand-over
    Alone,      // no instance could be reached nor become first: runs unprotected
  };
  // Becomes the first instance or hands `links` to the running one.
  Role start(const QStringList& links);

  [[nodiscard]] QString socketPath() const;

 Q_SIGNALS:
  // A later start handed over (its app links, possibly none).
  void activated(const QStringList& links);

 private:
  bool _handOver(const QStringList& links);
  void _accept();

  QString _folder;
  QString _name;
  std::unique_ptr<QLocalServer> _server;
};

}  // namespace vel::runner
