// The core's event stream on the UI side. Opening it opens its own port,
// which the core posts every event of the session to; events are read from
// the moment the stream exists and wait, in order, until the one listener
// listens. The stream yields its events, at most one error, then its end.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

class PortHub;

class UiEventStream : public std::enable_shared_from_this<UiEventStream> {
 public:
  using OnEvent = std::function<void(const UiEvent&)>;
  using OnError = std::function<void(std::exception_ptr)>;
  using OnDone = std::function<void()>;

  // A new stream reading a new port of the hub. UI thread.
  static std::shared_ptr<UiEventStream> open(PortHub& hub);
  ~UiEventStream();
  UiEventStream(const UiEventStream&) = delete;
  UiEventStream& operator=(const UiEventStream&) = delete;

  // The port the core posts to.
  [[nodiscard]] std::int64_t port() const { return port_; }

  // The one listener. Waiting events are delivered from the next turn of the
  // event loop on; the handlers run on the UI thread. When `context` is
  // destroyed the listener is cancelled. Without an error handler an error
  // is logged. A second listen throws StateError.
  void listen(QObject* context, OnEvent onEvent, OnError onError = {}, OnDone onDone = {});

  // While paused, arriving events wait.
  void pause();
  void resume();
  // Stops the stream: the port closes, waiting and later events are dropped,
  // and no handler runs any more.
  void cancel();

  [[nodiscard]] bool isPaused() const { return paused_; }
  // True once the stream has ended (closed, failed or cancelled).
  [[nodiscard]] bool isEnded() const { return !reading_ && queue_.empty(); }

 private:
  explicit UiEventStream(PortHub& hub);

  struct Item {
    std::optional<UiEvent> event;
    std::exception_ptr error;  // with no event: an error, or the end when null
  };

  void receive(const QByteArray& message);
  void end(std::exception_ptr error);
  void stopReading();
  void deliver();
  void scheduleDelivery();

  PortHub& hub_;
  std::int64_t port_ = 0;
  bool reading_ = true;
  bool listened_ = false;
  bool paused_ = false;
  bool cancelled_ = false;
  bool delivering_ = false;
  std::deque<Item> queue_;
  OnEvent onEvent_;
  OnError onError_;
  OnDone onDone_;
  QMetaObject::Connection contextConnection_;
};

}  // namespace vel::app
