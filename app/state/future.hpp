// Small tools for the state's asynchronous work: a time limit on a future,
// futures that are already done, and PendingCall, the promise-like object
// through which QML hears how an operation it started ended.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/exceptions.hpp"
#include "app/services/async.hpp"
#include "app/services/clock.hpp"

namespace vel::app {

// A future's time limit passed before it finished.
class TimeoutError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] TimeoutError* clone() const override { return new TimeoutError(*this); }
};

// The state that ran a continuation is gone; the continuation did nothing.
class ContextGone : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] ContextGone* clone() const override { return new ContextGone(*this); }
};

// The context of every continuation of the state: an object of the UI
// thread that outlives every future, the application object included. (A
// continuation whose context object is gone before its future finishes is
// an assertion failure in this Qt, so a shorter-lived object must not be
// the context; `guarded` stands in for it.) Continuations with it run on
// the UI thread. First called on the UI thread once the application exists.
QObject* uiContext();

namespace future_detail {

template <class F>
struct CallTraits : CallTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallTraits<R (C::*)(A...) const> {
  using Result = R;
  template <class G>
  static auto wrap(QPointer<QObject> owner, G g) {
    return [owner, g = std::move(g)](A... args) mutable -> R {
      if (!owner)
        throw ContextGone(QStringLiteral("the state is gone"));
      return g(std::forward<A>(args)...);
    };
  }
};
template <class C, class R, class... A>
struct CallTraits<R (C::*)(A...)> : CallTraits<R (C::*)(A...) const> {};

}  // namespace future_detail

// `f` with the same signature, run only while `owner` lives; once it is
// gone the call fails with ContextGone instead, so nothing touches it.
template <class F>
auto guarded(QObject* owner, F f) {
  return future_detail::CallTraits<F>::wrap(QPointer<QObject>(owner), std::move(f));
}

// `future` limited to `ms` milliseconds of `clock`: the result finishes with
// the future's value or failure, or fails with TimeoutError when the limit
// passes first; an answer that arrives later is dropped.
template <class T>
QFuture<T> withTimeout(QFuture<T> future, int ms, Clock& clock) {
  struct Shared {
    QPromise<T> promise;
    bool done = false;
    std::shared_ptr<void> timer;
  };
  auto shared = std::make_shared<Shared>();
  shared->promise.start();
  QFuture<T> result = shared->promise.future();
  const std::weak_ptr<Shared> weak = shared;
  shared->timer = clock.after(ms, [weak, ms] {
    const auto s = weak.lock();
    if (!s || s->done)
      return;
    s->done = true;
    s->promise.setException(
        std::make_exception_ptr(TimeoutError(QStringLiteral("no answer within %1 ms").arg(ms))));
    s->promise.finish();
    s->timer.reset();
  });
  future.then(uiContext(), [shared](QFuture<T> finished) {
    if (shared->done)
      return;
    shared->done = true;
    try {
      if constexpr (std::is_void_v<T>)
        finished.waitForFinished();
      else
        shared->promise.addResult(finished.result());
    } catch (...) {
      shared->promise.setException(std::current_exception());
    }
    shared->promise.finish();
    shared->timer.reset();
  });
  return result;
}

// One running operation that several callers wait for: each `get` gives a
// future of its own (a QFuture carries one continuation only), finished with
// the operation's value or failure.
template <class T>
class SharedResult {
 public:
  explicit SharedResult(QFuture<T> source) : _state(std::make_shared<State>()) {
    source.then(uiContext(), [state = _state](QFuture<T> finished) {
      try {
        state->value = finished.result();
      } catch (...) {
        state->error = std::current_exception();
      }
      state->done = true;
      for (const auto& waiter : state->waiters)
        settle(*state, *waiter);
      state->waiters.clear();
    });
  }

  QFuture<T> get() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    if (_state->done)
      settle(*_state, *promise);
    else
      _state->waiters.push_back(promise);
    return future;
  }

  [[nodiscard]] bool done() const { return _state->done; }
  [[nodiscard]] bool failed() const { return _state->done && _state->error != nullptr; }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::shared_ptr<QPromise<T>>> waiters;
  };

  static void settle(const State& state, QPromise<T>& promise) {
    if (state.error)
      promise.setException(state.error);
    else
      promise.addResult(*state.value);
    promise.finish();
  }

  std::shared_ptr<State> _state;
};

// The text of a failure for the screens: the exception's message when it is
// one of ours, else its what().
QString failureText(std::exception_ptr failure);

// How an operation that QML started ended: `succeeded` with its value (an
// invalid QVariant for none), or `failed` with the failure's text, exactly
// once, on the UI thread. The object deletes itself after telling.
class PendingCall : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("operations of the state answer with one")
  Q_PROPERTY(bool finished READ finished NOTIFY done)

 public:
  explicit PendingCall(QObject* parent = nullptr) : QObject(parent) {}

  // The outcome is told from the event loop, never during this call: a
  // future that is finished already (a cached answer, an early refusal)
  // would otherwise tell before the caller has connected to the call.
  template <class T, class ToVariant>
  static PendingCall* track(QFuture<T> future, QObject* context, ToVariant toVariant) {
    auto* call = new PendingCall(context);
    QPointer<PendingCall> guard(call);
    future.then(uiContext(), [guard, toVariant = std::move(toVariant)](QFuture<T> finished) {
      if (!guard)
        return;
      bool ok = true;
      QVariant value;
      QString error;
      try {
        if constexpr (std::is_void_v<T>)
          finished.waitForFinished();
        else
          value = toVariant(finished.result());
      } catch (...) {
        ok = false;
        error = failureText(std::current_exception());
      }
      QMetaObject::invokeMethod(
          guard.data(),
          [guard, ok, value = std::move(value), error = std::move(error)] {
            if (!guard)
              return;
            if (ok)
              guard->_succeed(value);
            else
              guard->_fail(error);
          },
          Qt::QueuedConnection);
    });
    return call;
  }

  static PendingCall* track(QFuture<void> future, QObject* context) {
    return track(std::move(future), context, [] { return QVariant(); });
  }

  [[nodiscard]] bool finished() const { return _finished; }

 Q_SIGNALS:
  void succeeded(const QVariant& value);
  void failed(const QString& error);
  void done();

 private:
  void _succeed(const QVariant& value);
  void _fail(const QString& error);

  bool _finished = false;
};

}  // namespace vel::app
