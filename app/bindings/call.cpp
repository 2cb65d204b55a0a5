/*
 * Turns a reply whose action is not ok into the matching exception, and words the failures that go
 * into a panic or the log. decodeReply has already read the action byte, so the reader arrives
 * here at the payload.
 */
#include "app/bindings/call.hpp"

#include <QStringList>

namespace vel::app::call_detail {

void throwReplyFailure(quint8 action, ReplyReader& reader, bool errorDecoder,
                       QByteArrayView reply) {
  switch (action) {
    case 1: {
      if (!errorDecoder) {
        // Lists the whole reply, action byte included: bytes 01 FF give [1, 255]. The cast to
        // quint8 keeps a signed char from printing as -1.
        QStringList bytes;
        for (const char c : reply)
          bytes << QString::number(static_cast<quint8>(c));
        throw VelException(
            QStringLiteral("an error reply came for a call that has no error decoder: [%1]")
                .arg(bytes.join(QStringLiteral(", "))));
      }
      throw TrevinException(reader.readString());
    }
    case 2:
      throw StreamClosedException(QString());
    case 3:
      throw CallPanicException(reader.readString());
    default:
      throw VelException(QStringLiteral("Unsupported message (action=%1)").arg(action));
  }
}

QString writerFailureText(const char* what) {
  // The marker word says that the failure came from the bindings' own
  // argument writing, not from the core.
  return QStringLiteral("VelBindingsWriteFailure %1 ").arg(QString::fromUtf8(what));
}

void reportUnobserved(const char* what, std::exception_ptr failure) {
  try {
    // Rethrowing gives access to the exception's type; VelException is tried first so that its
    // toString text is logged rather than what().
    std::rethrow_exception(failure);
  } catch (const VelException& e) {
    qWarning("velcore: %s failed: %s", what, qUtf8Printable(e.toString()));
  } catch (const std::exception& e) {
    qWarning("velcore: %s failed: %s", what, e.what());
  } catch (...) {
    qWarning("velcore: %s failed", what);
  }
}

}  // namespace vel::app::call_detail
