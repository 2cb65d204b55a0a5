// The exceptions of the core bindings. A core call's future fails with one
// of them (a synchronous call throws it): the bridge's own three for the
// reply actions error, stream closed and panic, and the bindings' errors for
// a bridge that is not set up, a library that cannot be used or a reply that
// cannot be read.
#pragma once

#include <QException>
#include <QString>
#include <string>

namespace vel::app {

// The base of every exception the bindings raise: one message text.
class VelException : public QException {
 public:
  explicit VelException(QString message);

  [[nodiscard]] const QString& message() const { return message_; }
  // The text form, "<class>(<message>)" for the bridge's own exceptions.
  [[nodiscard]] virtual QString toString() const { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

  void raise() const override { throw *this; }
  [[nodiscard]] VelException* clone() const override { return new VelException(*this); }

 private:
  QString message_;
  std::string what_;
};

#define VEL_APP_EXCEPTION(Name)                                            \
  class Name : public VelException {                                       \
   public:                                                                 \
    using VelException::VelException;                                      \
    void raise() const override { throw *this; }                           \
    [[nodiscard]] Name* clone() const override { return new Name(*this); } \
    [[nodiscard]] QString toString() const override;                       \
  };

// The core function failed (reply 1); the message is the core's error text,
// unchanged.
VEL_APP_EXCEPTION(TrevinException)
// The core call failed in a way that is not an error of the function: bad
// arguments, a failure inside the core (reply 3).
VEL_APP_EXCEPTION(CallPanicException)
// The stream behind the call is closed (reply 2).
VEL_APP_EXCEPTION(StreamClosedException)

// The bindings are in the wrong state for the operation: not initialised,
// initialised twice, or a core of another bridge definition.
VEL_APP_EXCEPTION(StateError)
// A reply ended before its value, or held an index outside its enum.
VEL_APP_EXCEPTION(RangeError)
// A reply held text that is not valid UTF-8.
VEL_APP_EXCEPTION(FormatError)
// A reply named an event that this side does not know.
VEL_APP_EXCEPTION(UnimplementedError)
// The core library could not be opened, or lacks an export.
VEL_APP_EXCEPTION(LibraryError)

#undef VEL_APP_EXCEPTION

}  // namespace vel::app
