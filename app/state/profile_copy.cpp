#include "app/state/profile_copy.hpp"

#include <QStringList>
#include <QUrl>

namespace vel::app {

namespace ProfileCopy {

UiProfile copyWith(const UiProfile& profile, UiPresence presence) {
  UiProfile copy = profile;
  copy.presence = presence;
  return copy;
}

bool statusLive(const UiProfile& profile, qint64 nowMs) {
  return !profile.statusUntilMs || nowMs < *profile.statusUntilMs;
}

QString statusLine(const UiProfile& profile, qint64 nowMs) {
  if (!statusLive(profile, nowMs))
    return {};
  QStringList parts;
  if (!profile.statusEmoji.isEmpty())
    parts << profile.statusEmoji;
  if (!profile.status.isEmpty())
    parts << profile.status;
  return parts.join(QLatin1Char(' '));
}

QString activityLine(const UiProfile& profile) {
  if (profile.activity.isEmpty())
    return {};
  if (profile.activityKind == QLatin1String("playing"))
    return QStringLiteral("Playing ") + profile.activity;
  if (profile.activityKind == QLatin1String("listening"))
    return QStringLiteral("Listening to ") + profile.activity;
  if (profile.activityKind == QLatin1String("watching"))
    return QStringLiteral("Watching ") + profile.activity;
  return profile.activity;
}

}  // namespace ProfileCopy

QString webhookUrlFor(const QString& address, qint64 id, const QString& token) {
  QString text = address.trimmed();
  if (!text.contains(QLatin1String("://")))
    text.prepend(QLatin1String("https://"));
  const QUrl url(text);
  QString scheme = url.scheme();
  if (scheme == QLatin1String("ws"))
    scheme = QStringLiteral("http");
  else if (scheme == QLatin1String("wss"))
    scheme = QStringLiteral("https");
  const int port = url.port();
  const bool defaultPort = port < 0 || (scheme == QLatin1String("http") && port == 80) ||
                           (scheme == QLatin1String("https") && port == 443);
  const QString portPart = defaultPort ? QString() : QStringLiteral(":%1").arg(port);
  return scheme + QStringLiteral("://") + url.host() + portPart + QStringLiteral("/hooks/") +
         QString::number(id) + QLatin1Char('/') + token;
}

std::optional<QString> inviteLinkFor(const QString& address, const QString& code) {
  if (!address.startsWith(QLatin1String("http")))
    return std::nullopt;
  QString base = address;
  if (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  return base + QStringLiteral("/invite/") + code;
}

}  // namespace vel::app
