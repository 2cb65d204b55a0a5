#include "space_menu_model.hpp"

#include <QJSValue>

namespace vel::app {

bool SpaceMenuModel::holds(qint64 perms, qint64 bits) {
  return (perms & 1) != 0 || (perms & bits) == bits;
}

QList<SpaceMenuModel::Entry> SpaceMenuModel::entriesFor(const std::function<bool(qint64)>& can,
                                                        bool owner, bool muted) {
  const bool manageChannels = can(kManageChannels);
  bool settings = false;
  for (const qint64 bit : {kManageServer, kManageRoles, kKick, kBan, kAuditLog, kBots})
    settings = settings || can(bit);
  QList<Entry> out;
  if (can(kCreateInvites))
    out << Entry{QStringLiteral("invite"), QStringLiteral("Invite people"),
                 QStringLiteral("person-add"), QStringLiteral("accent")};
  if (settings)
    out << Entry{
        QStringLiteral("settings"), QStringLiteral("Space settings"), QStringLiteral("cog"), {}};
  if (manageChannels) {
    out << Entry{
        QStringLiteral("channel"), QStringLiteral("New channel"), QStringLiteral("plus"), {}};
    out << Entry{
        QStringLiteral("divider"), QStringLiteral("New divider"), QStringLiteral("rule"), {}};
  }
  out << Entry{
      QStringLiteral("leaderboard"), QStringLiteral("Leaderboard"), QStringLiteral("trophy"), {}};
  out << Entry{
      QStringLiteral("profile"), QStringLiteral("My profile here"), QStringLiteral("badge"), {}};
  out << (muted
              ? Entry{QStringLiteral("mute"), QStringLiteral("Unmute"), QStringLiteral("bell"), {}}
              : Entry{QStringLiteral("mute"),
                      QStringLiteral("Mute"),
                      QStringLiteral("bell-off"),
                      {}});
  if (!owner)
    out << Entry{QStringLiteral("leave"), QStringLiteral("Leave"), QStringLiteral("door"),
                 QStringLiteral("danger")};
  return out;
}

SpaceMenuModel::SpaceMenuModel(QObject* parent) : QObject(parent) {}

void SpaceMenuModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void SpaceMenuModel::setServer(const QVariant& server) {
  // A record map that went through JavaScript arrives as a script value.
  const QVariant value = server.metaType() == QMetaType::fromType<QJSValue>()
                             ? server.value<QJSValue>().toVariant()
                             : server;
  if (_server == value)
    return;
  _server = value;
  Q_EMIT serverChanged();
}

std::optional<qint64> SpaceMenuModel::serverId() const {
  if (_server.typeId() == QMetaType::QVariantMap)
    return idFrom(_server.toMap().value(QStringLiteral("id")));
  return idFrom(_server);
}

QString SpaceMenuModel::muteKey() const {
  const auto id = serverId();
  return id ? QStringLiteral("s%1").arg(*id) : QString();
}

QVariantList SpaceMenuModel::entries() const {
  QVariantList out;
  const auto id = serverId();
  if (!_state || !id)
    return out;
  // The owner as the state knows the space now; the map's copy otherwise.
  qint64 owner = _server.toMap().value(QStringLiteral("owner")).toLongLong();
  if (const auto s = _state->serverById(*id))
    owner = s->owner;
  const AppState* state = _state;
  const auto list = entriesFor([state](qint64 bits) { return state->can(bits); },
                               owner == _state->myId(), _state->muted().contains(muteKey()));
  for (const Entry& e : list)
    out << QVariantMap{{QStringLiteral("value"), e.value},
                       {QStringLiteral("label"), e.label},
                       {QStringLiteral("icon"), e.icon},
                       {QStringLiteral("tone"), e.tone}};
  return out;
}

QVariant SpaceMenuModel::serverRecord() const {
  const auto id = serverId();
  if (_state && id)
    if (const auto s = _state->serverById(*id))
      return recordMap(*s);
  return _server;
}

PendingCall* SpaceMenuModel::toggleMute() {
  const QString key = muteKey();
  if (!_state || key.isEmpty())
    return nullptr;
  return _state->setMutedFrom(key, !_state->muted().contains(key));
}

}  // namespace vel::app
