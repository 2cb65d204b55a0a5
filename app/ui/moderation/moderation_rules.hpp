// The rules of a space's moderation screens, as plain functions: the order
// of roles in the Roles tab and in a channel's "Who can post", a role's
// permission count and its switches (bits this version does not name are
// kept as they are), the colour choices, slow mode's choices and labels, a
// role's posting choice in a channel and the override it makes, the
// sentence and icon of an audit entry, and a ban's subtitle.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/state/app_state.hpp"

namespace vel::app::moderation {

inline constexpr qint64 kManageChannels = 4;
inline constexpr qint64 kManageRoles = 8;
inline constexpr qint64 kSendMessages = 64;

// The audit log and its server answer in pages of this many entries.
inline constexpr int kAuditPage = 50;

// The Roles tab's order: every role but the default one by position, the
// highest first, then the default role.
[[nodiscard]] QList<UiRole> rolesForList(QList<UiRole> roles);
// A channel's "Who can post" order: the default role first, then the
// others by position, the highest first.
[[nodiscard]] QList<UiRole> rolesForPosting(QList<UiRole> roles);

// How many of the named permissions `permissions` holds; bits no entry
// names are not counted.
[[nodiscard]] int permCount(qint64 permissions, const QList<UiPermission>& named);
// `permissions` with `bit` set or cleared, every other bit as it was
// (also those this version does not know, which a newer server may use).
[[nodiscard]] qint64 withPermission(qint64 permissions, qint64 bit, bool on);

// The twenty colour choices of a role, 0 (no colour) first.
[[nodiscard]] const QList<quint32>& roleColours();

// The slow-mode choices in seconds, in order, and their labels.
[[nodiscard]] const QList<quint32>& slowModeChoices();
[[nodiscard]] QString slowModeLabel(quint32 seconds);
// The choice shown for a channel's slow mode: its index, or that of "Off"
// for a value that is not one of them.
[[nodiscard]] int slowModeIndex(quint32 seconds);

// A role's posting choice in a channel: "allow", "deny" or "default".
[[nodiscard]] QString postingOf(const std::optional<UiChannelOverride>& o);
struct OverrideBits {
  qint64 allow = 0;
  qint64 deny = 0;
  bool operator==(const OverrideBits&) const = default;
};
// The override that sets `choice` for a role whose override is `o`: bit 64
// cleared on both sides and set on the chosen one, every other bit kept.
[[nodiscard]] OverrideBits postingOverride(const std::optional<UiChannelOverride>& o,
                                           const QString& choice);

// The sentence of an audit entry and the name of its icon.
[[nodiscard]] QString auditText(const UiAuditEntry& entry);
[[nodiscard]] QString auditIcon(const QString& action);

// A ban's subtitle, e.g. "spam · Banned 3 Mar"; `timeLabel` is the time's
// label (empty for none).
[[nodiscard]] QString banSubtitle(const QString& reason, const QString& timeLabel);

// The name of the channel `id` among `server`'s channels, or "?".
[[nodiscard]] QString channelName(const std::optional<UiServer>& server, qint64 id);

}  // namespace vel::app::moderation
