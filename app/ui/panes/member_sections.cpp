#include "app/ui/panes/member_sections.hpp"

#include "app/services/activity.hpp"

namespace vel::app {
namespace {

QVariantMap heading(const QString& name, qsizetype count) {
  return {
      {QStringLiteral("key"), QStringLiteral("h:") + name},
      {QStringLiteral("kind"), QStringLiteral("heading")},
      {QStringLiteral("text"), (name + QStringLiteral(" — ") + QString::number(count)).toUpper()}};
}

QVariantMap memberRow(const UiMember& m, const MemberFacts& facts) {
  return {{QStringLiteral("key"), QStringLiteral("m:") + QString::number(m.user)},
          {QStringLiteral("kind"), QStringLiteral("member")},
          {QStringLiteral("user"), m.user},
          {QStringLiteral("owner"), m.isOwner},
          {QStringLiteral("bot"), m.bot},
          {QStringLiteral("offline"), facts.status == UiStatus::offline},
          {QStringLiteral("line"), facts.line}};
}

}  // namespace

QList<QVariantMap> memberRows(const QList<UiMember>& members,
                              const std::function<MemberFacts(const UiMember&)>& facts) {
  QList<QVariantMap> present;
  QList<QVariantMap> offline;
  for (const UiMember& m : members) {
    const MemberFacts f = facts(m);
    (f.status == UiStatus::offline ? offline : present) << memberRow(m, f);
  }
  QList<QVariantMap> rows;
  rows << heading(QStringLiteral("Online"), present.size()) << present;
  if (!offline.isEmpty())
    rows << heading(QStringLiteral("Offline"), offline.size()) << offline;
  return rows;
}

MemberSections::MemberSections(QObject* parent) : QObject(parent) {}

void MemberSections::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::changed, this, &MemberSections::_refresh);
    connect(_state, &AppState::selectionChanged, this, &MemberSections::_refresh);
    connect(_state, &AppState::membersChanged, this, &MemberSections::_refresh);
    connect(_state, &AppState::presenceChanged, this, &MemberSections::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

QVariant MemberSections::serverIdValue() const {
  return _server ? QVariant::fromValue(*_server) : QVariant();
}

void MemberSections::retry() {
  if (_state && _server)
    (void)_state->loadMembers(*_server);
}

void MemberSections::_refresh() {
  QString phase = QStringLiteral("none");
  std::optional<qint64> server = _state ? _state->serverId() : std::nullopt;
  QList<QVariantMap> rows;
  if (_state && server) {
    const auto found = _state->members().constFind(*server);
    if (found == _state->members().cend()) {
      phase = _state->membersFailed().contains(*server) ? QStringLiteral("failed")
                                                        : QStringLiteral("loading");
    } else {
      phase = QStringLiteral("list");
      AppState& st = *_state;
      rows = memberRows(*found, [&st](const UiMember& m) {
        MemberFacts f;
        f.status = st.statusOf(m.user);
        const auto activity = st.activity().of(m.user);
        f.line = activity ? activityText(*activity) : m.profile.status;
        return f;
      });
    }
  }
  _rows.assign(rows);
  if (phase != _phase || server != _server) {
    _phase = phase;
    _server = server;
    Q_EMIT phaseChanged();
  }
}

}  // namespace vel::app
