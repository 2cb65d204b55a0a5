// What the screens share about a profile, and the links made from the
// server's address.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

namespace ProfileCopy {

// A copy of the profile with another presence.
[[nodiscard]] UiProfile copyWith(const UiProfile& profile, UiPresence presence);
// The status text still holds at `nowMs` (it has no end, or its end lies
// ahead).
[[nodiscard]] bool statusLive(const UiProfile& profile, qint64 nowMs);
// The status emoji and text, each when set, joined by a space; empty once
// the status has expired.
[[nodiscard]] QString statusLine(const UiProfile& profile, qint64 nowMs);
// "Playing …", "Listening to …", "Watching …", or the activity alone.
[[nodiscard]] QString activityLine(const UiProfile& profile);

}  // namespace ProfileCopy

// The public address of a webhook on the server at `address`.
[[nodiscard]] QString webhookUrlFor(const QString& address, qint64 id, const QString& token);
// The invite link of `code` on an http(s) server address; none for others.
[[nodiscard]] std::optional<QString> inviteLinkFor(const QString& address, const QString& code);

}  // namespace vel::app
