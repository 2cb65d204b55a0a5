/*
 * Carries the core's event messages from a port to a single listener on the UI thread. receive
 * decodes each message into a queue item and deliver hands the items out in order. An error or a
 * close stops the reading, but what is already queued still reaches the listener, whereas cancel
 * drops it. Arriving messages are delivered directly, while listen and resume schedule the
 * delivery through the event loop, so no handler runs inside those two calls.
 */
#include "app/bindings/event_stream.hpp"

#include <QtGlobal>
#include <utility>

#include "app/bindings/codec.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/bindings/ports.hpp"

namespace vel::app {

UiEventStream::UiEventStream(PortHub& hub) : hub_(hub) {}

UiEventStream::~UiEventStream() {
  QObject::disconnect(contextConnection_);
}

std::shared_ptr<UiEventStream> UiEventStream::open(PortHub& hub) {
  // The shared_ptr must exist before the port opens, since the handler captures a copy of it. That
  // copy keeps the stream alive until the port is closed.
  std::shared_ptr<UiEventStream> stream(new UiEventStream(hub));
  // The port keeps the stream alive while it is read: the core closes it
  // when the session goes.
  stream->port_ = hub.open(PortHub::Kind::Many,
                           [stream](const QByteArray& message) { stream->receive(message); });
  return stream;
}

void UiEventStream::receive(const QByteArray& message) {
  // The port closes only on a later turn of the event loop, so messages can still arrive after the
  // end; they are dropped here.
  if (!reading_)
    return;
  try {
    ReplyReader reader(message);
    const quint8 action = reader.readU8();
    switch (action) {
      case 0:
        queue_.push_back(Item{readEvent(reader), nullptr});
        break;
      case 1:
        end(std::make_exception_ptr(TrevinException(reader.readString())));
        break;
      case 2:
        end(nullptr);
        break;
      case 3:
        end(std::make_exception_ptr(CallPanicException(reader.readString())));
        break;
      default:
        end(std::make_exception_ptr(
            VelException(QStringLiteral("Unsupported message (action=%1)").arg(action))));
        break;
    }
  } catch (...) {
    // A message that cannot be decoded, such as one with an unknown event tag, ends the stream
    // with that error instead of being skipped.
    end(std::current_exception());
  }
  deliver();
}

void UiEventStream::end(std::exception_ptr error) {
  if (error)
    queue_.push_back(Item{std::nullopt, error});
  // The end is an item of its own, with neither event nor error, queued behind the error so that
  // onError runs before onDone.
  queue_.push_back(Item{std::nullopt, nullptr});
  stopReading();
}

void UiEventStream::stopReading() {
  if (!reading_)
    return;
  reading_ = false;
  // The port's handler holds this stream; closing it may let the stream go,
  // so the handler is let go from the event loop, not from inside itself.
  QMetaObject::invokeMethod(
      &hub_, [hub = &hub_, port = port_] { hub->close(port); }, Qt::QueuedConnection);
}

void UiEventStream::listen(QObject* context, OnEvent onEvent, OnError onError, OnDone onDone) {
  if (listened_)
    throw StateError(QStringLiteral("Stream has already been listened to."));
  listened_ = true;
  onEvent_ = std::move(onEvent);
  onError_ = std::move(onError);
  onDone_ = std::move(onDone);
  if (context != nullptr) {
    // A weak reference, so that the connection to the context does not itself keep the stream
    // alive.
    std::weak_ptr<UiEventStream> weak = weak_from_this();
    contextConnection_ = QObject::connect(context, &QObject::destroyed, [weak] {
      if (auto stream = weak.lock())
        stream->cancel();
    });
  }
  scheduleDelivery();
}

void UiEventStream::pause() {
  paused_ = true;
}

void UiEventStream::resume() {
  if (!paused_)
    return;
  paused_ = false;
  scheduleDelivery();
}

void UiEventStream::cancel() {
  if (cancelled_)
    return;
  cancelled_ = true;
  // Dropping the handlers also releases whatever they captured, even if others still hold the
  // stream.
  queue_.clear();
  onEvent_ = {};
  onError_ = {};
  onDone_ = {};
  QObject::disconnect(contextConnection_);
  stopReading();
}

void UiEventStream::scheduleDelivery() {
  std::weak_ptr<UiEventStream> weak = weak_from_this();
  QMetaObject::invokeMethod(
      &hub_,
      [weak] {
        if (auto stream = weak.lock())
          stream->deliver();
      },
      Qt::QueuedConnection);
}

void UiEventStream::deliver() {
  // A handler may lead back here, for instance by running a nested event loop. The inner call
  // returns and the outer loop picks up the new items, which keeps them in order and one at a
  // time.
  if (delivering_)
    return;
  delivering_ = true;
  // Keeps this stream alive while handlers run (one may drop the last
  // reference held elsewhere).
  const auto self = shared_from_this();
  // The flags are tested again for each item, so a pause or cancel from inside a handler takes
  // effect before the next one.
  while (listened_ && !paused_ && !cancelled_ && !queue_.empty()) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.event) {
      if (onEvent_)
        onEvent_(*item.event);
    } else if (item.error) {
      if (onError_) {
        onError_(item.error);
      } else {
        try {
          std::rethrow_exception(item.error);
        } catch (const VelException& e) {
          qWarning("velcore: the event stream failed: %s", qUtf8Printable(e.toString()));
        } catch (const std::exception& e) {
          qWarning("velcore: the event stream failed: %s", e.what());
        }
      }
    } else {
      // Moved into a local so that the stream has let go of its handlers by the time done runs.
      // With cancelled_ already set, a cancel() made from done returns at once.
      const OnDone done = std::move(onDone_);
      cancelled_ = true;  // nothing follows the end
      onEvent_ = {};
      onError_ = {};
      QObject::disconnect(contextConnection_);
      if (done)
        done();
    }
  }
  delivering_ = false;
}

}  // namespace vel::app
