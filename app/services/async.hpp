// Running a blocking job off the UI thread as a future: the future gets the
// job's result, or the exception it threw.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vel::app {

template <class F>
auto runOn(QThreadPool& pool, F f) -> QFuture<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  pool.start([promise, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
      } else {
        promise->addResult(f());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

// A future that has already finished (with a value, or none for void).
inline QFuture<void> doneFuture() {
  return QtFuture::makeReadyFuture();
}

template <class T>
QFuture<T> doneFuture(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

// A future that has already failed with `error`.
template <class T, class E>
QFuture<T> failedFuture(E error) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.setException(std::make_exception_ptr(std::move(error)));
  promise.finish();
  return future;
}

}  // namespace vel::app
