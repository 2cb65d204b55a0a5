// The call machinery: one task per core call. A normal call opens its own
// reply port, writes its arguments into a core buffer and dispatches; its
// future completes on the UI thread when the one reply arrives. A sync call
// dispatches and decodes the reply in place before it returns. Every reply
// opens with its action: 0 ok, 1 error, 2 stream closed, 3 panic.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QtGlobal>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/bindings/api.hpp"
#include "app/bindings/codec.hpp"
#include "app/bindings/event_stream.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/bindings/ports.hpp"

namespace vel::app {

namespace call_detail {

// Throws the exception of a reply whose action is not ok.
[[noreturn]] void throwReplyFailure(quint8 action, ReplyReader& reader, bool errorDecoder,
                                    QByteArrayView reply);

// The text of the panic that a failing argument writer of a sync call gives.
QString writerFailureText(const char* what);

template <class Result>
UiT<Result> decodeReply(QByteArrayView reply, bool errorDecoder) {
  ReplyReader reader(reply);
  const quint8 action = reader.readU8();
  if (action != 0)
    throwReplyFailure(action, reader, errorDecoder, reply);
  if constexpr (!std::is_void_v<UiT<Result>>)
    return Codec<Result>::read(reader);
}

// Logs a failure nobody waits for.
void reportUnobserved(const char* what, std::exception_ptr failure);

}  // namespace call_detail

template <class Result, class Write>
QFuture<UiT<Result>> VelLibApiImpl::callNormal(std::int32_t function, bool errorDecoder,
                                               Write&& write) {
  using T = UiT<Result>;
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  const std::int64_t port =
      hub_.open(PortHub::Kind::Once, [promise, errorDecoder](const QByteArray& reply) {
        try {
          if constexpr (std::is_void_v<T>)
            call_detail::decodeReply<Result>(reply, errorDecoder);
          else
            promise->addResult(call_detail::decodeReply<Result>(reply, errorDecoder));
        } catch (...) {
          promise->setException(std::current_exception());
        }
        promise->finish();
      });
  try {
    ArgWriter writer(*core_);
    write(writer);
    const auto buffer = writer.handOver();
    core_->dispatchPrimary(function, port, buffer.data, buffer.capacity, buffer.length);
  } catch (...) {
    hub_.close(port);
    promise->setException(std::current_exception());
    promise->finish();
  }
  return future;
}

template <class Result, class Write>
UiT<Result> VelLibApiImpl::callSync(std::int32_t function, Write&& write) {
  ArgWriter::Buffer buffer{};
  {
    ArgWriter writer(*core_);
    try {
      write(writer);
    } catch (const VelException&) {
      throw;
    } catch (const std::exception& e) {
      throw CallPanicException(call_detail::writerFailureText(e.what()));
    }
    buffer = writer.handOver();
  }
  const VelSyncReply reply =
      core_->dispatchSync(function, buffer.data, buffer.capacity, buffer.length);
  // The reply goes back to the core whether it decodes or not.
  struct GiveBack {
    CoreExports& core;
    VelSyncReply reply;
    ~GiveBack() { core.freeSync(reply); }
  } giveBack{*core_, reply};
  const QByteArrayView bytes(reinterpret_cast<const char*>(reply.ptr),
                             reply.ptr == nullptr ? 0 : reply.len);
  return call_detail::decodeReply<Result>(bytes, false);
}

template <class Write>
std::shared_ptr<UiEventStream> VelLibApiImpl::callStream(std::int32_t function, Write&& write) {
  std::shared_ptr<UiEventStream> stream = UiEventStream::open(hub_);
  const std::int64_t sink = stream->port();
  // The call's own answer is not waited for; only a failure is reported.
  QFuture<void> call =
      callNormal<wire::Unit>(function, true, [&](ArgWriter& writer) { write(writer, sink); });
  call.onFailed([](const std::exception&) {
    call_detail::reportUnobserved("the events call", std::current_exception());
  });
  return stream;
}

}  // namespace vel::app
