// What the call tests on real application states share: the members of a
// voice room as a call manager lists them.
#pragma once

#include <QList>

#include "app/calls/call_manager.hpp"

namespace vel::app::test {

// The users in the voice room of `channel`, in the manager's order; empty
// when it knows no such room.
inline QList<qint64> membersOf(const CallManager& calls, qint64 channel) {
  QList<qint64> out;
  if (const auto room = calls.room(channel)) {
    for (const UiVoiceMember& m : room->members)
      out << m.user;
  }
  return out;
}

}  // namespace vel::app::test
