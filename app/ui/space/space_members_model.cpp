/*
 * Keeps the member rows of the selected server in step with the state. Changes of selection,
 * servers or members all lead to _refresh, which rebuilds the whole list and requests a missing
 * one; the loaded members then come back through membersChanged and the same path.
 */
#include "app/ui/space/space_members_model.hpp"

#include "app/ui/components/ui_text.hpp"
#include "app/ui/space/space_rules.hpp"

namespace vel::app {

// Works from its arguments alone; the time formatting is passed in, so the caller decides how a
// time-out's end reads. Keys are built from the user id: user 42 gets "m:42".
QList<QVariantMap> spaceMemberRows(const QList<UiMember>& members, const QList<UiRole>& roles,
                                   const std::function<QString(qint64)>& timeLabel) {
  QList<QVariantMap> rows;
  for (const UiMember& m : members) {
    QVariantList chips;
    for (const UiRole& r : space::memberRoles(roles, m.roles))
      chips << QVariantMap{{QStringLiteral("id"), r.id},
                           {QStringLiteral("name"), r.name},
                           {QStringLiteral("color"), r.color}};
    rows << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("m:") + QString::number(m.user)},
        {QStringLiteral("user"), m.user},
        {QStringLiteral("handle"), m.handle},
        {QStringLiteral("owner"), m.isOwner},
        {QStringLiteral("bot"), m.bot},
        // Shown whenever a time-out is recorded, also one that has ended.
        {QStringLiteral("timedOut"), m.timeoutUntilMs.has_value()},
        {QStringLiteral("timeoutTip"),
         m.timeoutUntilMs ? QStringLiteral("Timed out until ") + timeLabel(*m.timeoutUntilMs)
                          : QString()},
        {QStringLiteral("roles"), chips}};
  }
  return rows;
}

SpaceMembersModel::SpaceMembersModel(QObject* parent) : QObject(parent) {}

void SpaceMembersModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::selectionChanged, this, &SpaceMembersModel::_refresh);
    connect(_state, &AppState::serversChanged, this, &SpaceMembersModel::_refresh);
    connect(_state, &AppState::membersChanged, this, &SpaceMembersModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

QString SpaceMembersModel::title() const {
  return QStringLiteral("Members — ") + QString::number(_rows.count());
}

// A server whose list is present but empty counts as loaded and is not asked for. Going from
// server A to B and back to A asks at most once for each, as _asked keeps both ids.
void SpaceMembersModel::_refresh() {
  const auto server = _state ? _state->server() : std::nullopt;
  _server = server ? std::optional<qint64>(server->id) : std::nullopt;
  QList<QVariantMap> rows;
  std::optional<qint64> ask;
  if (server) {
    const auto found = _state->members().constFind(server->id);
    if (found != _state->members().cend()) {
      rows =
          spaceMemberRows(*found, server->roles, [](qint64 ms) { return UiText::timeLabel(ms); });
    } else if (!_asked.contains(server->id)) {
      // Asked once while the tab is shown; the list arrives with a later
      // notice (a failed load leaves the tab empty).
      _asked.insert(server->id);
      ask = server->id;
    }
  }
  // The rows are replaced before the signal because title() counts them. With no server, or while
  // a list is missing, they become empty and the count is 0.
  _rows.assign(rows);
  Q_EMIT rowsChanged();
  // Comes last on purpose: should the load report membersChanged at once, the nested refresh would
  // otherwise have its rows overwritten by the older ones held here.
  if (ask)
    (void)_state->loadMembers(*ask);
}

}  // namespace vel::app
