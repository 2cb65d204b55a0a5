/*
 * Builds the bindings' exceptions and their display texts. Each toString puts its own prefix, or
 * none, around the shared message, and the logging of failed calls and streams prints that text.
 */
#include "app/bindings/exceptions.hpp"

#include <utility>

namespace vel::app {

// what_ is made from message_ because the parameter has been moved from by then; message_ must
// therefore stay declared before what_.
VelException::VelException(QString message)
    : message_(std::move(message)), what_(message_.toStdString()) {}

QString TrevinException::toString() const {
  return QStringLiteral("TrevinException(") + message() + QLatin1Char(')');
}
QString CallPanicException::toString() const {
  return QStringLiteral("CallPanicException(") + message() + QLatin1Char(')');
}
QString StreamClosedException::toString() const {
  return QStringLiteral("StreamClosedException");
}
QString StateError::toString() const {
  return QStringLiteral("Bad state: ") + message();
}
QString RangeError::toString() const {
  return QStringLiteral("RangeError: ") + message();
}
QString FormatError::toString() const {
  return QStringLiteral("FormatError: ") + message();
}
QString UnimplementedError::toString() const {
  // readEvent throws this with an empty message, which would otherwise leave a dangling colon.
  return message().isEmpty() ? QStringLiteral("UnimplementedError")
                             : QStringLiteral("UnimplementedError: ") + message();
}
QString LibraryError::toString() const {
  return message();
}

}  // namespace vel::app
