/*
 * Keeps the member panel's phase and its sectioned rows in step with the application state. A full
 * rebuild in _refresh reads the member list, ranks each row by section and list index, and records
 * the index, offline flag and section counts. Later presence and activity signals use those
 * records to replace or move single rows through the sorted row helper. The records describe the
 * list as it was at the last rebuild, so the single-row path checks them against the current list
 * first and rebuilds when they disagree.
 */
#include "app/ui/panes/member_sections.hpp"

#include "app/services/activity.hpp"

namespace vel::app {
namespace {

// The key comes from the name alone, not the count, so a heading whose number changes stays the
// same row for the views. Upper-casing applies to the text only: "Online" with 3 gives key
// "h:Online" and text "ONLINE — 3".
QVariantMap heading(const QString& name, qsizetype count) {
  return {
      {QStringLiteral("key"), QStringLiteral("h:") + name},
      {QStringLiteral("kind"), QStringLiteral("heading")},
      {QStringLiteral("text"), (name + QStringLiteral(" — ") + QString::number(count)).toUpper()}};
}

// The "m:" prefix keeps a member's key apart from the "h:" keys of the headings in the same list.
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

// Splits the members in one pass, asking for each one's facts once and keeping the given order
// within a section. The Online heading appears even with a count of 0, so an empty list yields one
// row; the Offline heading needs at least one member.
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
    // The changed signal may fire for unrelated reasons, so it goes to the cheap phase check and
    // not straight to a rebuild.
    connect(_state, &AppState::changed, this, &MemberSections::_checkPhase);
    connect(_state, &AppState::selectionChanged, this, &MemberSections::_checkPhase);
    // Reacts to the server on show and to the one now selected, which can differ until the next
    // refresh stores the new selection.
    connect(_state, &AppState::membersChanged, this, [this](qint64 server) {
      if (_server == server || (_state && _state->serverId() == server))
        _refresh();
    });
    connect(_state, &AppState::presenceChanged, this, &MemberSections::_updateMember);
    connect(_state, &AppState::meChanged, this, [this] {
      if (_state)
        _updateMember(_state->myId());
    });
    connect(_state, &AppState::activitiesChanged, this, &MemberSections::_updateLines);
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

// The caller must have checked that _state is set, since it is dereferenced here without a test.
MemberFacts MemberSections::_factsOf(const UiMember& m) const {
  MemberFacts f;
  f.status = _state->statusOf(m.user);
  const auto activity = _state->activity().of(m.user);
  f.line = activity ? activityText(*activity) : m.profile.status;
  return f;
}

// A list that is present wins over a recorded failure, so members already loaded stay on show when
// a later load fails. "loading" is what remains when there is neither a list nor a failure.
QString MemberSections::_phaseNow(std::optional<qint64> server) const {
  if (!_state || !server)
    return QStringLiteral("none");
  if (_state->members().contains(*server))
    return QStringLiteral("list");
  return _state->membersFailed().contains(*server) ? QStringLiteral("failed")
                                                   : QStringLiteral("loading");
}

void MemberSections::_checkPhase() {
  const std::optional<qint64> server = _state ? _state->serverId() : std::nullopt;
  if (server != _server || _phaseNow(server) != _phase)
    _refresh();
}

// Index -1 ranks a heading before member index 0 of its section. The Online heading is put even at
// 0, while the Offline one is removed once its section is empty; removing an absent key does
// nothing.
void MemberSections::_putHeadings() {
  _sorted.put({0, -1, 0}, heading(QStringLiteral("Online"), _present));
  if (_absent > 0)
    _sorted.put({1, -1, 0}, heading(QStringLiteral("Offline"), _absent));
  else
    _sorted.remove(QStringLiteral("h:Offline"));
}

// Rebuilds the records and the rows together. For any phase other than "list" the records stay
// cleared and an empty list is assigned, which empties the panel.
void MemberSections::_refresh() {
  const std::optional<qint64> server = _state ? _state->serverId() : std::nullopt;
  const QString phase = _phaseNow(server);
  QList<std::pair<SortedRows::Rank, QVariantMap>> rows;
  _indexOf.clear();
  _offline.clear();
  _present = 0;
  _absent = 0;
  if (phase == QLatin1String("list")) {
    // The "list" phase guarantees that the server is set and its entry exists, which makes both
    // dereferences valid.
    const QList<UiMember>& members = *_state->members().constFind(*server);
    rows.reserve(members.size() + 2);
    for (qsizetype i = 0; i < members.size(); ++i) {
      const UiMember& m = members[i];
      const MemberFacts f = _factsOf(m);
      const bool offline = f.status == UiStatus::offline;
      _indexOf.insert(m.user, static_cast<int>(i));
      _offline.insert(m.user, offline);
      ++(offline ? _absent : _present);
      // The rank is section, then list index. With three members of whom the second is offline,
      // the ranks are {0,0,0}, {1,1,0} and {0,2,0}, so the second sorts after the others.
      rows.append({{offline ? 1 : 0, i, 0}, memberRow(m, f)});
    }
    rows.append({{0, -1, 0}, heading(QStringLiteral("Online"), _present)});
    if (_absent > 0)
      rows.append({{1, -1, 0}, heading(QStringLiteral("Offline"), _absent)});
  }
  // Rows are assigned before the phase is announced, so a view that reacts to phaseChanged finds
  // the matching rows.
  _sorted.assign(std::move(rows));
  if (phase != _phase || server != _server) {
    _phase = phase;
    _server = server;
    Q_EMIT phaseChanged();
  }
}

// Compares each member's fresh line with the one stored in its row, so the cost for unchanged
// members is a lookup and no notice to the views.
void MemberSections::_updateLines() {
  if (!_state || !_server || _phase != QLatin1String("list"))
    return;
  // Only the rows whose line changed are touched.
  const QList<UiMember>& members = *_state->members().constFind(*_server);
  for (const UiMember& m : members) {
    const QVariantMap* row = _sorted.find(QStringLiteral("m:") + QString::number(m.user));
    if (row == nullptr || row->value(QStringLiteral("line")).toString() != _factsOf(m).line)
      _updateMember(m.user);
  }
}

void MemberSections::_updateMember(qint64 user) {
  if (!_state || !_server || _phase != QLatin1String("list"))
    return;
  // Presence can change for users who are not in the shown list; they have no index and are
  // ignored.
  const auto index = _indexOf.constFind(user);
  if (index == _indexOf.constEnd())
    return;
  const QList<UiMember>& members = *_state->members().constFind(*_server);
  if (*index >= members.size() || members[*index].user != user) {
    // The list changed without a notice: build it again.
    _refresh();
    return;
  }
  const UiMember& m = members[*index];
  const MemberFacts f = _factsOf(m);
  const bool offline = f.status == UiStatus::offline;
  // The previous section must be read before the flag is overwritten, because it decides whether
  // the counts and headings change.
  const bool wasOffline = _offline.value(user);
  if (offline != wasOffline) {
    _offline.insert(user, offline);
    // The two counts move in opposite directions: from 3 present and 1 absent, one member going
    // offline gives 2 and 2.
    _present += offline ? -1 : 1;
    _absent += offline ? 1 : -1;
  }
  // The list index stays in the rank, so a member who returns online lands back at the same place
  // among the others.
  _sorted.put({offline ? 1 : 0, *index, 0}, memberRow(m, f));
  if (offline != wasOffline)
    _putHeadings();
}

}  // namespace vel::app
