#pragma once

// Helpers shared by the files that define AppState's members.

#include <QColor>
#include <QDebug>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <algorithm>

#include "app/bindings/event_stream.hpp"
#include "app/calls/app_call_host.hpp"
#include "app/content/content.hpp"
#include "app/desktop/desktop.hpp"
#include "app/desktop/notifications.hpp"
#include "app/services/activity.hpp"
#include "app/services/connect.hpp"
#include "app/services/session_store.hpp"
#include "app/services/settings.hpp"
#include "app/services/updater.hpp"
#include "app/state/app_state.hpp"
#include "app/state/profile_copy.hpp"

namespace vel::app::state_helpers {

using Json = nlohmann::ordered_json;

inline QString channelKey(qint64 channel) {
  return QStringLiteral("c") + QString::number(channel);
}
inline QString dmKey(qint64 user) {
  return QStringLiteral("d") + QString::number(user);
}
inline QString serverMuteKey(qint64 server) {
  return QStringLiteral("s") + QString::number(server);
}

inline QVariant optionalId(const std::optional<qint64>& id) {
  return id ? QVariant::fromValue(*id) : QVariant::fromValue(nullptr);
}

// An integer entry of the selection file; anything else counts as absent.
inline std::optional<qint64> selectionEntry(const Json& selection, const char* key) {
  if (!selection.is_object())
    return std::nullopt;
  const auto it = selection.find(key);
  if (it == selection.end() || !it->is_number_integer())
    return std::nullopt;
  return it->get<qint64>();
}

inline void sortById(QList<UiMessage>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const UiMessage& a, const UiMessage& b) { return a.id < b.id; });
}

inline QFuture<void> allOf(QList<QFuture<void>> futures) {
  if (futures.isEmpty())
    return doneFuture();
  return QtFuture::whenAll(futures.begin(), futures.end()).then([](const QList<QFuture<void>>&) {});
}

}  // namespace vel::app::state_helpers
