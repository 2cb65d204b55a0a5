// The UI's receive ports. The core posts each reply or event to a port
// number through one C function (the post function), from any of its
// threads; the messages are queued in the order they were posted and handed
// to their ports' handlers on the UI thread, one at a time, in that order.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "core/bridge/velcore.h"

namespace vel::app {

class PortHub : public QObject {
 public:
  using Handler = std::function<void(const QByteArray&)>;
  enum class Kind {
    Once,  // closes itself at its first message (a call's reply)
    Many,  // stays open until closed (an event stream)
  };

  // The hub of the process, made on first use on the thread that runs the
  // application's event loop.
  static PortHub& instance();

  // The post function handed to the core. Thread-safe; always accepts (a
  // message for a port that is closed by the time it is handled is dropped).
  static bool post(std::int64_t port, VelMessage* message);

  // UI thread only.
  std::int64_t open(Kind kind, Handler handler);
  void close(std::int64_t port);
  [[nodiscard]] bool isOpen(std::int64_t port) const { return ports_.contains(port); }

 private:
  PortHub();

  struct Port {
    Kind kind;
    Handler handler;
  };
  struct Message {
    std::int64_t port;
    QByteArray bytes;
  };

  void enqueue(Message message);
  void handleNext();

  // UI thread.
  QHash<std::int64_t, Port> ports_;
  std::int64_t nextPort_ = 1;

  // Shared with the core's threads.
  std::mutex mutex_;
  std::deque<Message> queue_;
  bool scheduled_ = false;
};

}  // namespace vel::app
