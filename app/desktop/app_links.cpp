/*
 * Turns link text into a typed action or drops it. AppLinks::offer runs each text through
 * parseAppLink, emits linkOpened for a link that passes and logs a refusal without quoting the
 * text. parseAppLink checks in order: length, strict URL syntax and scheme, user and port, host,
 * then the first path segment. appLinkArguments only screens by prefix, so what it returns still
 * has to go through offer.
 */
#include "app/desktop/app_links.hpp"

#include <QDebug>
#include <QUrl>

namespace vel::app {

namespace {

bool segmentAllowed(const QString& segment) {
  if (segment.isEmpty() || segment.size() > kAppLinkMaxSegment)
    return false;
  // "." and ".." are path steps, not codes or handles.
  if (segment.count(QLatin1Char('.')) == segment.size())
    return false;
  // Comparing code units with ASCII ranges refuses accented letters and surrogate halves, which a
  // Unicode letter test could let through.
  for (const QChar c : segment) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '_' || u == '-' || u == '.';
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace

std::optional<AppLink> parseAppLink(const QString& text) {
  if (text.size() > kAppLinkMaxLength)
    return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String(kAppLinkScheme))
    return std::nullopt;
  if (!url.userInfo().isEmpty() || url.port() != -1)
    return std::nullopt;
  AppLink link;
  const QString host = url.host();
  if (host == QLatin1String("invite"))
    link.kind = AppLink::Kind::Invite;
  else if (host == QLatin1String("add"))
    link.kind = AppLink::Kind::Add;
  else
    return std::nullopt;
  // The path as written, undecoded: '%' is not an allowed character, so
  // nothing decoded can smuggle a separator or a control character in.
  const QString path = url.path(QUrl::FullyEncoded);
  if (!path.startsWith(QLatin1Char('/')))
    return std::nullopt;
  // "/abc/def" gives "abc"; "/" and "//abc" give an empty segment, which segmentAllowed refuses.
  const QString segment = path.mid(1).section(QLatin1Char('/'), 0, 0);
  if (!segmentAllowed(segment))
    return std::nullopt;
  link.value = segment;
  return link;
}

QStringList appLinkArguments(const QStringList& arguments) {
  QStringList links;
  const QString prefix = QLatin1String(kAppLinkScheme) + QLatin1Char(':');
  for (const QString& argument : arguments)
    if (argument.startsWith(prefix, Qt::CaseInsensitive))
      links.append(argument);
  return links;
}

void AppLinks::offer(const QStringList& links) {
  for (const QString& text : links) {
    const std::optional<AppLink> link = parseAppLink(text);
    if (!link) {
      qWarning("app link refused: not a valid link of the app's scheme");
      continue;
    }
    qInfo("app link received: %s", link->kind == AppLink::Kind::Invite ? "invite" : "add");
    Q_EMIT linkOpened(*link);
  }
}

}  // namespace vel::app
