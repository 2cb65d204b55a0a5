#include "app/state/future.hpp"

#include <QCoreApplication>

namespace vel::app {

QObject* uiContext() {
  // Never destroyed: a file or core task that finishes while the
  // application object is being torn down still finds its context (the
  // continuation is then queued to a loop that no longer runs, instead of
  // failing an assertion).
  static QObject* const context = [] {
    auto* object = new QObject();
    if (QCoreApplication* app = QCoreApplication::instance())
      object->moveToThread(app->thread());
    return object;
  }();
  return context;
}

QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const VelException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

void PendingCall::_succeed(const QVariant& value) {
  _finished = true;
  Q_EMIT succeeded(value);
  Q_EMIT done();
  deleteLater();
}

void PendingCall::_fail(const QString& error) {
  _finished = true;
  Q_EMIT failed(error);
  Q_EMIT done();
  deleteLater();
}

}  // namespace vel::app
