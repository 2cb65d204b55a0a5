/*
 * Turns the server selected in an AppState into what a settings screen shows, and sends the edits
 * back. The first model builds its tabs in _layOut, which changes of tab, width and state all go
 * through. The second keeps no copy of the server: its getters read the state on each call, so
 * edited values show once the servers have been reloaded. Name and icon edits share _run and its
 * busy flag, the listing has its own flag and chain, and deletion uses neither.
 */
#include "app/ui/space/server_settings_model.hpp"

#include <QFileDialog>

#include "app/services/media.hpp"
#include "app/ui/space/space_async.hpp"

namespace vel::app {

// ------------------------------------------------------------ the screen

ServerSettingsModel::ServerSettingsModel(QObject* parent) : QObject(parent) {}

void ServerSettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::selectionChanged, this, &ServerSettingsModel::serverChanged);
    connect(_state, &AppState::serversChanged, this, &ServerSettingsModel::serverChanged);
  }
  Q_EMIT stateChanged();
  Q_EMIT serverChanged();
  // Starts from the tab asked for rather than _current, so a new state drops a tab the user chose
  // earlier.
  _layOut(_tab);
}

void ServerSettingsModel::setTab(int tab) {
  if (_tab == tab)
    return;
  _tab = tab;
  Q_EMIT tabChanged();
  _layOut(tab);
}

void ServerSettingsModel::setWindowWidth(qreal width) {
  if (qFuzzyCompare(_width, width))
    return;
  _width = width;
  // Starts from _current, so resizing keeps the tab the user chose.
  _layOut(_current);
}

// Leaves _tab untouched: tabChanged is not sent, and a later setTab with the value _tab already
// has does nothing.
void ServerSettingsModel::choose(int index) {
  _layOut(index);
}

// The order matters: the index is fitted to the number of tabs just built, and layoutChanged goes
// out last, when the list, the index and the width flag agree. Without a state each permission
// test answers false.
void ServerSettingsModel::_layOut(int wanted) {
  const AppState* st = _state;
  _tabs = space::settingsTabs([st](qint64 bits) { return st && st->can(bits); });
  QList<QVariantMap> rows;
  for (const space::SettingsTab& t : _tabs)
    rows << QVariantMap{{QStringLiteral("key"), t.key},
                        {QStringLiteral("label"), t.label},
                        {QStringLiteral("icon"), t.icon}};
  _tabRows.assign(rows);
  _current = space::settingsTabIndex(wanted, _tabs.size());
  _wide = space::settingsWide(_width);
  Q_EMIT layoutChanged();
}

QString ServerSettingsModel::currentKey() const {
  // Covers an empty tab list, where index 0 is not below size 0 and indexing would run past the
  // end.
  return _current < _tabs.size() ? _tabs[_current].key : QString();
}

QString ServerSettingsModel::currentLabel() const {
  return _current < _tabs.size() ? _tabs[_current].label : QString();
}

bool ServerSettingsModel::hasServer() const {
  return _state && _state->server().has_value();
}

QString ServerSettingsModel::serverName() const {
  const auto s = _state ? _state->server() : std::nullopt;
  return s ? s->name : QString();
}

QVariant ServerSettingsModel::serverIdValue() const {
  return idValue(_state ? _state->serverId() : std::nullopt);
}

// ---------------------------------------------------------- the overview

ServerOverviewModel::ServerOverviewModel(QObject* parent)
    : QObject(parent), _picker([]() -> QFuture<std::optional<QString>> {
        // The static dialog call blocks in its own event loop until the user is done, so the
        // future handed back is already finished. An empty path means the dialog was cancelled.
        const QString path = QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Choose an icon"), {},
            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
        return QtFuture::makeReadyFuture(path.isEmpty() ? std::optional<QString>()
                                                        : std::optional<QString>(path));
      }) {}

void ServerOverviewModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::selectionChanged, this, &ServerOverviewModel::serverChanged);
    connect(_state, &AppState::serversChanged, this, &ServerOverviewModel::serverChanged);
  }
  Q_EMIT stateChanged();
  Q_EMIT serverChanged();
}

std::optional<UiServer> ServerOverviewModel::_server() const {
  return _state ? _state->server() : std::nullopt;
}

QVariant ServerOverviewModel::serverIdValue() const {
  const auto s = _server();
  return idValue(s ? std::optional<qint64>(s->id) : std::nullopt);
}

QString ServerOverviewModel::name() const {
  const auto s = _server();
  return s ? s->name : QString();
}

QString ServerOverviewModel::icon() const {
  const auto s = _server();
  return s ? s->icon : QString();
}

bool ServerOverviewModel::listed() const {
  const auto s = _server();
  return s && s->public_;
}

QString ServerOverviewModel::description() const {
  const auto s = _server();
  return s ? s->description : QString();
}

// A server is found only through a live state, so once _server() holds a value _state can be
// dereferenced. canDelete relies on the same order of tests.
bool ServerOverviewModel::canManage() const {
  return _server() && _state->can(space::kManageServer);
}

bool ServerOverviewModel::canRemoveIcon() const {
  return canManage() && !icon().isEmpty();
}

bool ServerOverviewModel::canDelete() const {
  return _server() && _state->isOwner();
}

void ServerOverviewModel::_setBusy(bool busy) {
  if (_busy == busy)
    return;
  _busy = busy;
  Q_EMIT busyChanged();
}

// Chains the reload behind an action that has already been started. The first continuation takes
// the future itself rather than its value, because a continuation without that parameter is
// skipped when the action fails, and the reload with it. unwrap() flattens the nested future, so
// the busy flag drops only after the reload has ended.
void ServerOverviewModel::_run(QFuture<void> action) {
  _setBusy(true);
  // The state may be destroyed while the action is under way; the QPointer then turns null and the
  // reload is replaced by a finished future.
  QPointer<AppState> st = _state;
  QFuture<void> reloaded = action
                               .then(uiContext(),
                                     [st](QFuture<void> done) {
                                       // The servers are reloaded whatever the action answered; its
                                       // failure is the one reported.
                                       std::exception_ptr failure;
                                       try {
                                         // The action has finished by now, so this does not block;
                                         // it is called to rethrow a stored exception.
                                         done.waitForFinished();
                                       } catch (...) {
                                         failure = std::current_exception();
                                       }
                                       QFuture<void> reload =
                                           st ? st->refreshServers() : QtFuture::makeReadyFuture();
                                       // Rethrowing here puts the action's failure back into the
                                       // chain, where whenDone passes it to the failure handler
                                       // below.
                                       return reload.then(uiContext(), [failure] {
                                         if (failure)
                                           std::rethrow_exception(failure);
                                       });
                                     })
                               .unwrap();
  space::whenDone(
      this, reloaded, [this] { _setBusy(false); },
      [this](const QString& error) {
        _setBusy(false);
        Q_EMIT failed(error);
      });
}

void ServerOverviewModel::saveName(const QString& typed) {
  const auto s = _server();
  if (!s || _busy || !canManage())
    return;
  // The last argument is the icon; nullopt sends no value for it, so only the name is edited.
  _run(_state->core().updateServer(s->id, typed.trimmed(), std::nullopt));
}

void ServerOverviewModel::removeIcon() {
  const auto s = _server();
  if (!s || _busy || !canRemoveIcon())
    return;
  // An empty string inside the optional is not the same as nullopt: it is sent as the new icon
  // value, while nullopt stands for the untouched name.
  _run(_state->core().updateServer(s->id, std::nullopt, QString()));
}

void ServerOverviewModel::uploadIcon() {
  const auto s = _server();
  if (!s || _busy || !canManage())
    return;
  // The id is taken before the picker opens, so selecting another server while picking or
  // uploading does not move the icon to that one.
  const qint64 server = s->id;
  QPointer<AppState> st = _state;
  QFuture<void> action =
      pickSquareImage(_picker)
          .then(uiContext(),
                [st, server](std::optional<QByteArray> picked) -> QFuture<void> {
                  // A cancelled pick ends as a finished future, which _run treats as success: the
                  // servers are still reloaded and no failure is reported.
                  if (!picked || !st)
                    return QtFuture::makeReadyFuture();
                  return st->uploadImage(*picked)
                      .then(uiContext(),
                            [st, server](QString media) -> QFuture<void> {
                              if (!st)
                                return QtFuture::makeReadyFuture();
                              return st->core().updateServer(server, std::nullopt, media);
                            })
                      .unwrap();
                })
          .unwrap();
  _run(action);
}

// Uses _listingBusy instead of _busy, so a listing can be saved while a name or icon edit runs.
// Both flags notify through busyChanged.
void ServerOverviewModel::saveListing(bool listed, const QString& description) {
  const auto s = _server();
  if (!s || _listingBusy || !canManage())
    return;
  _listingBusy = true;
  Q_EMIT busyChanged();
  QPointer<AppState> st = _state;
  // Unlike in _run, the reload follows only a successful save: this continuation takes no future,
  // so a failure skips it and goes straight to the failure handler. The notice therefore waits for
  // the reload too.
  QFuture<void> saved =
      _state->core()
          .setListing(s->id, listed, description.trimmed())
          .then(uiContext(),
                [st] { return st ? st->refreshServers() : QtFuture::makeReadyFuture(); })
          .unwrap();
  space::whenDone(
      this, saved,
      [this, listed] {
        _listingBusy = false;
        Q_EMIT busyChanged();
        Q_EMIT notice(listed ? QStringLiteral("Listed in Explore") : QStringLiteral("Not listed"));
      },
      [this](const QString& error) {
        _listingBusy = false;
        Q_EMIT busyChanged();
        Q_EMIT failed(error);
      });
}

bool ServerOverviewModel::deleteAllowed(const QString& typed) const {
  return canDelete() && space::deleteNameMatches(typed, name());
}

void ServerOverviewModel::deleteServer(const QString& typed) {
  const auto s = _server();
  // The typed name is tested again here, so the call does not depend on the view having asked
  // deleteAllowed first. A mismatch returns without a signal.
  if (!s || !deleteAllowed(typed))
    return;
  space::whenDone(
      this, _state->deleteServer(s->id), [this] { Q_EMIT deleted(); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

}  // namespace vel::app
