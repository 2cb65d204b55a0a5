#include "app/state/future.hpp"

#include <QCoreApplication>

namespace vel::app {

QObject* uiContext() {
  return QCoreApplication::instance();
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
