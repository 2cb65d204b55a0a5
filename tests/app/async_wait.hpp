// Bounded waits for the futures of the app's services in Qt tests.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace vel::app::test {

// Runs the event loop until the condition holds or `ms` pass.
inline bool waitUntil(const std::function<bool()>& done, int ms = 30'000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Runs the event loop until `future` finishes or `ms` pass; throws when the
// bound passes (Qt Test reports it as a failure).
template <class T>
void waitFor(const QFuture<T>& future, int ms = 20'000) {
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
  }
  if (!future.isFinished())
    throw std::runtime_error("a future did not finish in time");
}

// The future's result; its exception is rethrown.
template <class T>
T get(QFuture<T> future, int ms = 20'000) {
  waitFor(future, ms);
  if constexpr (std::is_void_v<T>) {
    future.waitForFinished();
  } else {
    return future.result();
  }
}

// The message of the exception of type E the future failed with; a null
// string when it did not fail.
template <class E, class T>
QString failureOf(QFuture<T> future, int ms = 20'000) {
  try {
    get(std::move(future), ms);
  } catch (const E& e) {
    return e.message().isNull() ? QStringLiteral("") : e.message();
  }
  return {};
}

}  // namespace vel::app::test
