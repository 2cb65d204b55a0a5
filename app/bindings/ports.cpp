#include "app/bindings/ports.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

namespace vel::app {

PortHub::PortHub() {
  if (auto* app = QCoreApplication::instance())
    moveToThread(app->thread());
}

PortHub& PortHub::instance() {
  // Lives as long as the process: the core may post to it until the end.
  static PortHub* hub = new PortHub();
  return *hub;
}

bool PortHub::post(std::int64_t port, VelMessage* message) {
  if (message == nullptr)
    return false;
  QByteArray bytes;
  if (message->length > 0 && message->data != nullptr)
    bytes = QByteArray(reinterpret_cast<const char*>(message->data),
                       static_cast<qsizetype>(message->length));
  // The bytes are copied; the core's storage goes back at once.
  if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES && message->release != nullptr)
    message->release(nullptr, message->peer);
  instance().enqueue(Message{port, std::move(bytes)});
  return true;
}

void PortHub::enqueue(Message message) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    wake = !std::exchange(scheduled_, true);
  }
  if (wake)
    QMetaObject::invokeMethod(
        this, [this] { handleNext(); }, Qt::QueuedConnection);
}

void PortHub::handleNext() {
  Message message;
  {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      scheduled_ = false;
      return;
    }
    message = std::move(queue_.front());
    queue_.pop_front();
    // One message per turn of the event loop, so that a handler that runs a
    // nested loop still sees the following messages, in order.
    if (queue_.empty())
      scheduled_ = false;
    else
      QMetaObject::invokeMethod(
          this, [this] { handleNext(); }, Qt::QueuedConnection);
  }
  const auto it = ports_.find(message.port);
  if (it == ports_.end())
    return;
  Handler handler = it->handler;
  if (it->kind == Kind::Once)
    ports_.erase(it);
  handler(message.bytes);
}

std::int64_t PortHub::open(Kind kind, Handler handler) {
  const std::int64_t port = nextPort_++;
  ports_.insert(port, Port{kind, std::move(handler)});
  return port;
}

void PortHub::close(std::int64_t port) {
  ports_.remove(port);
}

}  // namespace vel::app
