// A busy flag over the calls a view runs one at a time: set when a call
// starts, cleared when it ends (also after a failure).
#pragma once

#include <QObject>

namespace vel::app {

class PendingCall;

class BusyFlag : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  [[nodiscard]] bool busy() const { return _busy; }
  // Tracks `call` (null: nothing runs) and answers it.
  PendingCall* run(PendingCall* call);

 Q_SIGNALS:
  void busyChanged();

 private:
  bool _busy = false;
};

}  // namespace vel::app
