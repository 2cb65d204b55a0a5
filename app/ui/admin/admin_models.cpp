#include "app/ui/admin/admin_models.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "app/state/future.hpp"
#include "app/ui/admin/admin_rules.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/root/root_controller.hpp"
#include "app/ui/space/space_async.hpp"

namespace vel::app {

namespace {

// Runs `ok` with the value (none for a void future) or `fail` with the
// failure's own text (without the core's debugging trail) once `future`
// finishes, unless `owner` is gone.
template <class T, class Ok, class Fail>
void whenDone(QObject* owner, QFuture<T> future, Ok ok, Fail fail) {
  space::whenDoneWith(owner, std::move(future), std::move(ok), std::move(fail),
                      [](const QString& error) { return root_rules::cleanError(error); });
}

// (Re)starts the search timer `timer` of `state`: `fire` runs once, 350 ms
// after the last start, unless the timer is dropped before.
void restartSearch(std::shared_ptr<void>& timer, AppState* state, std::function<void()> fire) {
  timer.reset();
  if (state)
    timer = state->composerClock()->after(AdminPeopleModel::kSearchDelayMs, std::move(fire));
}

}  // namespace

// --------------------------------------------------------------- overview

AdminOverviewModel::AdminOverviewModel(QObject* parent) : QObject(parent) {}

void AdminOverviewModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void AdminOverviewModel::setActive(bool active) {
  if (_active == active)
    return;
  _active = active;
  Q_EMIT activeChanged();
  _refresh.reset();
  if (_active && _state) {
    reload();
    _refresh = _state->composerClock()->every(kRefreshMs, [this] { reload(); });
  }
}

double AdminOverviewModel::cardRowWidth(double available) {
  return admin::cardRowWidth(available);
}

double AdminOverviewModel::columnWidth(double available) {
  return admin::columnWidth(available);
}

void AdminOverviewModel::reload() {
  if (!_state)
    return;
  whenDone(
      this, _state->core().adminOverview(),
      [this](UiAdminOverview overview) {
        ++_answers;
        _error.clear();
        _apply(std::move(overview));
      },
      [this](const QString& error) {
        ++_answers;
        _error = error;
        Q_EMIT changed();
      });
}

void AdminOverviewModel::_apply(UiAdminOverview overview) {
  _cards.clear();
  for (const QVariantMap& c : admin::overviewCards(overview))
    _cards << c;
  const admin::Chart chart = admin::chart(overview.hours);
  _chartHeader = chart.header;
  _firstHour = chart.firstHour;
  _bars.clear();
  for (const admin::ChartBar& b : chart.bars) {
    _bars << QVariantMap{{QStringLiteral("channel"), b.channel},
                         {QStringLiteral("direct"), b.direct},
                         {QStringLiteral("tip"), b.tip}};
  }
  QList<QVariantMap> nodes;
  for (const UiAdminNode& n : overview.nodes)
    nodes << admin::nodeRow(n);
  _nodes.assign(nodes);
  _overview = std::move(overview);
  Q_EMIT changed();
}

// ----------------------------------------------------------------- people

AdminPeopleModel::AdminPeopleModel(QObject* parent) : QObject(parent) {}

void AdminPeopleModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void AdminPeopleModel::setActive(bool active) {
  if (_active == active)
    return;
  const bool first = active && _asked == 0;
  _active = active;
  Q_EMIT activeChanged();
  if (first)
    load(false);
}

void AdminPeopleModel::setQuery(const QString& query) {
  if (_query == query)
    return;
  _query = query;
  Q_EMIT queryChanged();
  restartSearch(_search, _state, [this] { load(false); });
}

QString AdminPeopleModel::tail() const {
  if (_loading)
    return QStringLiteral("loading");
  if (_more)
    return QStringLiteral("more");
  return _rows.count() > 0 ? QStringLiteral("end") : QStringLiteral("none");
}

void AdminPeopleModel::load(bool append) {
  if (!_state)
    return;
  const int asked = ++_asked;
  _loading = true;
  Q_EMIT changed();
  // The server pages after the last account already listed (its id; 0 for
  // the first page), so accounts made meanwhile shift nothing; the call's
  // field still carries the name `offset`.
  const qint64 lastId = append && !_users.isEmpty() ? _users.constLast().id : 0;
  const auto after = static_cast<quint32>(std::clamp<qint64>(lastId, 0, UINT32_MAX));
  whenDone(
      this, _state->core().adminUsers(_query.trimmed(), after),
      [this, asked, append](QList<UiAdminUser> page) {
        if (asked != _asked)
          return;
        _more = page.size() == kPage;
        if (append)
          _users += page;
        else
          _users = std::move(page);
        QList<QVariantMap> cards;
        const qint64 me = _state ? _state->myId() : 0;
        for (const UiAdminUser& u : _users)
          cards << admin::personCard(u, me);
        _rows.assign(cards);
        _error.clear();
        _loading = false;
        Q_EMIT changed();
      },
      [this, asked](const QString& error) {
        if (asked != _asked)
          return;
        _error = error;
        _loading = false;
        Q_EMIT changed();
      });
}

void AdminPeopleModel::ban(qint64 user, const QString& handle, const QString& reason) {
  if (!_state)
    return;
  whenDone(
      this, _state->core().adminBan(user, reason.trimmed()),
      [this, handle] {
        Q_EMIT notice(QStringLiteral("Banned @") + handle);
        load(false);
      },
      [this](const QString& error) { Q_EMIT notice(UiText::friendlyText(error)); });
}

void AdminPeopleModel::unban(qint64 user, const QString& handle) {
  if (!_state)
    return;
  whenDone(
      this, _state->core().adminUnban(user),
      [this, handle] {
        Q_EMIT notice(QStringLiteral("Unbanned @") + handle);
        load(false);
      },
      [this](const QString& error) { Q_EMIT notice(UiText::friendlyText(error)); });
}

// ---------------------------------------------------------------- servers

AdminServersModel::AdminServersModel(QObject* parent) : QObject(parent) {}

void AdminServersModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void AdminServersModel::setActive(bool active) {
  if (_active == active)
    return;
  const bool first = active && _asked == 0;
  _active = active;
  Q_EMIT activeChanged();
  if (first)
    load();
}

void AdminServersModel::setQuery(const QString& query) {
  if (_query == query)
    return;
  _query = query;
  Q_EMIT queryChanged();
  restartSearch(_search, _state, [this] { load(); });
}

void AdminServersModel::load() {
  if (!_state)
    return;
  const int asked = ++_asked;
  whenDone(
      this, _state->core().adminServers(_query.trimmed()),
      [this, asked](const QList<UiAdminServer>& servers) {
        if (asked != _asked)
          return;
        QList<QVariantMap> cards;
        for (const UiAdminServer& s : servers)
          cards << admin::serverCard(s);
        _rows.assign(cards);
        _loaded = true;
        _error.clear();
        Q_EMIT changed();
      },
      [this, asked](const QString& error) {
        if (asked != _asked)
          return;
        _error = error;
        Q_EMIT changed();
      });
}

}  // namespace vel::app
