/*
 * Backs the moderation screens for roles, channel settings, bans, the audit log, bots and
 * webhooks. Each model is given an AppState, turns the data it reads there or fetches through
 * core() into rows of named values, and sends the user's changes to core(). Results come back
 * through space::whenDone, which leads to one handler for success and one for failure. Role
 * changes are followed by a reload of the servers, and changes to bans, bots and webhooks by a
 * fresh fetch of their lists, so the rows follow what is stored. The secret of a new bot or
 * webhook passes through a shared string into ShownSecret, which keeps it until clear() or the
 * next hold().
 */
#include "app/ui/moderation/moderation_models.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <memory>

#include "app/ui/components/ui_text.hpp"
#include "app/ui/moderation/moderation_rules.hpp"
#include "app/ui/space/space_async.hpp"
#include "app/ui/space/space_rules.hpp"

namespace vel::app {

namespace {

// `action`, then the servers reloaded; a failure of either is the result's.
QFuture<void> thenRefresh(QFuture<void> action, QPointer<AppState> st) {
  // The continuation takes the future itself rather than a value, so a failed action reaches it
  // too.
  return action
      .then(uiContext(),
            [st](QFuture<void> done) {
              // Rethrows a failure of the action. The reload below is then skipped and the failure
              // becomes the result of the whole chain.
              done.waitForFinished();
              // With the AppState gone there is nothing left to reload, and the finished action
              // alone counts as success.
              return st ? st->refreshServers() : QtFuture::makeReadyFuture();
            })
      .unwrap();
}

// Overwrites the characters of a string this object alone holds, then
// empties it.
void wipe(QString& s) {
  // Writing to a shared string would first make a private copy and overwrite only that, so here
  // just this reference is dropped. The other holders keep the characters.
  if (!s.isDetached()) {
    s = QString();
    return;
  }
  // The fill has to come before clear(), which gives the buffer up with whatever it still
  // contains.
  s.fill(QChar(u'\0'));
  s.clear();
}

// The key of a row in the list models: the id as decimal text, so 42 gives "42".
QString key(qint64 id) {
  return QString::number(id);
}

}  // namespace

// ------------------------------------------------------------------ roles

RolesModel::RolesModel(QObject* parent) : QObject(parent) {}

// The old state is disconnected first, or its signals would go on rebuilding the rows. The last
// call fills the rows from what the new state already holds, and empties them when the state is
// null.
void RolesModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::serversChanged, this, &RolesModel::_refresh);
    connect(_state, &AppState::selectionChanged, this, &RolesModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

// The comparison is relative to the size of the widths, so rounding noise causes no new layout;
// against a width of 0 only 0 counts as equal.
void RolesModel::setWindowWidth(qreal width) {
  if (qFuzzyCompare(_width, width))
    return;
  _width = width;
  Q_EMIT layoutChanged();
}

// Needs a selected server as well as the permission.
bool RolesModel::canManage() const {
  return _state && _state->server() && _state->can(moderation::kManageRoles);
}

// Depends on both the selection and the width, which is why a change of either emits
// layoutChanged.
bool RolesModel::sideBySide() const {
  return _selected && space::settingsWide(_width);
}

// Rebuilds all rows from the selected server and marks the chosen one. It runs on every change of
// servers or selection, so it is also where a chosen role that no longer exists gets noticed.
void RolesModel::_refresh() {
  const auto s = _state ? _state->server() : std::nullopt;
  const QList<UiRole> sorted = s ? moderation::rolesForList(s->roles) : QList<UiRole>{};
  const QList<UiPermission> named = permissionList();
  bool found = false;
  QList<QVariantMap> rows;
  for (const UiRole& r : sorted) {
    const bool chosen = _selected && *_selected == r.id;
    found = found || chosen;
    rows << QVariantMap{
        {QStringLiteral("key"), key(r.id)},
        {QStringLiteral("id"), idValue(r.id)},
        {QStringLiteral("name"), r.name},
        {QStringLiteral("color"), static_cast<int>(r.color)},
        {QStringLiteral("count"), QString::number(moderation::permCount(r.permissions, named)) +
                                      QStringLiteral(" permissions")},
        {QStringLiteral("isDefault"), r.isDefault},
        {QStringLiteral("chosen"), chosen}};
  }
  _rows.assign(rows);
  // The chosen id is missing after its role was deleted or another server was selected. No row was
  // marked as chosen in that case, so the rows assigned above stay right and only the layout has
  // to follow.
  if (_selected && !found) {
    _selected.reset();
    Q_EMIT layoutChanged();
  }
  Q_EMIT serverChanged();
}

// The refresh comes before the signal, so an id that is not in the list has already been dropped
// again when listeners ask for the layout.
void RolesModel::select(const QVariant& role) {
  _selected = idFrom(role);
  _refresh();
  Q_EMIT layoutChanged();
}

void RolesModel::clearSelection() {
  _selected.reset();
  _refresh();
  Q_EMIT layoutChanged();
}

// Creates the role, reloads the servers and then selects the new role, in that order. A failure of
// either request ends in failed() with the selection unchanged.
void RolesModel::createRole() {
  const auto s = _state ? _state->server() : std::nullopt;
  if (!s || !canManage())
    return;
  // The reply may arrive after the AppState is gone, so the continuation holds a guarded pointer
  // and not the member.
  QPointer<AppState> st = _state;
  // The name, colour and permissions of a new role.
  QFuture<qint64> made =
      _state->core()
          .createRole(s->id, QStringLiteral("new role"), 0x6C7CFF, 0)
          .then(uiContext(),
                [st](qint64 id) {
                  // The id is handed on only once the servers are reloaded: select() runs
                  // _refresh(), which would drop an id that the role list does not contain yet.
                  return (st ? st->refreshServers() : QtFuture::makeReadyFuture())
                      .then(uiContext(), [id] { return id; });
                })
          .unwrap();
  space::whenDone(
      this, made, [this](qint64 id) { select(idValue(id)); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// ------------------------------------------------------------ role editor

RoleEditorModel::RoleEditorModel(QObject* parent) : QObject(parent) {}

// A change of the servers only emits roleChanged and does not call _start(), so edits in progress
// survive a reload caused by something else.
void RoleEditorModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::serversChanged, this, &RoleEditorModel::roleChanged);
  Q_EMIT stateChanged();
  _start();
}

// Setting the same id again returns early and keeps the unsaved edits; another id discards them
// through _start().
void RoleEditorModel::setRoleId(const QVariant& id) {
  const auto next = idFrom(id);
  if (next == _roleId)
    return;
  _roleId = next;
  _start();
}

// From here on the rows list these permissions in place of permissionList(). The edited permission
// bits themselves stay as they are.
void RoleEditorModel::setNamedPermissions(QList<UiPermission> named) {
  _named = std::move(named);
  _showPerms();
}

// Looks the role up in the selected server on each call and returns a copy. Once the role or the
// server is gone the result is empty, which makes save() and remove() do nothing.
std::optional<UiRole> RoleEditorModel::_role() const {
  const auto s = _state ? _state->server() : std::nullopt;
  if (!s || !_roleId)
    return std::nullopt;
  for (const UiRole& r : s->roles) {
    if (r.id == *_roleId)
      return r;
  }
  return std::nullopt;
}

// Copies the stored role into the three edit fields and announces them. Only a new state or a new
// role id leads here.
void RoleEditorModel::_start() {
  // A new role starts from what is stored; the same role keeps the edits.
  const auto r = _role();
  // Without a role the fields fall back to an empty name, colour 0 and no permissions, so nothing
  // of the previous role stays in the editor.
  _name = r ? r->name : QString();
  _color = r ? r->color : 0;
  _perms = r ? r->permissions : 0;
  Q_EMIT roleChanged();
  Q_EMIT editChanged();
  _showPerms();
}

void RoleEditorModel::_showPerms() {
  const QList<UiPermission> named = _named ? *_named : permissionList();
  QList<QVariantMap> rows;
  for (const UiPermission& p : named) {
    // An entry is on only when all of its bits are set. For an entry with the bits 0b11,
    // permissions of 0b01 leave it off and 0b111 turn it on.
    rows << QVariantMap{{QStringLiteral("key"), key(p.bit)},
                        {QStringLiteral("bit"), p.bit},
                        {QStringLiteral("label"), p.label},
                        {QStringLiteral("description"), p.description},
                        {QStringLiteral("on"), (_perms & p.bit) == p.bit}};
  }
  _permRows.assign(rows);
}

QString RoleEditorModel::title() const {
  const auto r = _role();
  return QStringLiteral("Edit ") + (r ? r->name : QString());
}

// False also when there is no role, so a caller cannot tell a missing role from an ordinary one by
// this alone.
bool RoleEditorModel::isDefault() const {
  const auto r = _role();
  return r && r->isDefault;
}

bool RoleEditorModel::canManage() const {
  return _state && _state->can(moderation::kManageRoles);
}

void RoleEditorModel::setName(const QString& name) {
  if (name == _name)
    return;
  _name = name;
  Q_EMIT editChanged();
}

// The colour travels as a signed int with the same 32 bits, so one with the top bit set arrives
// negative: -9667329 stands for 0xFF6C7CFF. Both the comparison and the stored value use the
// unsigned form.
void RoleEditorModel::setColor(int color) {
  if (!canManage() || static_cast<quint32>(color) == _color)
    return;
  _color = static_cast<quint32>(color);
  Q_EMIT editChanged();
}

// Uses the same signed form that setColor() casts back, so an entry of this list can be passed to
// it unchanged.
QVariantList RoleEditorModel::colours() {
  QVariantList out;
  for (quint32 c : moderation::roleColours())
    out << static_cast<int>(c);
  return out;
}

// Edits only the local copy; nothing is sent before save(). When the bits come out the same,
// neither the signal nor the rebuilding of the rows takes place.
void RoleEditorModel::setPermission(qint64 bit, bool on) {
  if (!canManage())
    return;
  const qint64 next = moderation::withPermission(_perms, bit, on);
  if (next == _perms)
    return;
  _perms = next;
  Q_EMIT editChanged();
  _showPerms();
}

// Runs one change and the server reload after it. Busy is set before the request and cleared in
// both handlers, and save() and remove() refuse to start while it is set. A failed reload counts
// as a failure too, so deleted() is emitted only after both steps succeeded.
void RoleEditorModel::_run(QFuture<void> action, bool closes) {
  _busy = true;
  Q_EMIT busyChanged();
  space::whenDone(
      this, thenRefresh(std::move(action), _state),
      [this, closes] {
        _busy = false;
        Q_EMIT busyChanged();
        if (closes)
          Q_EMIT deleted();
      },
      [this](const QString& error) {
        _busy = false;
        Q_EMIT busyChanged();
        Q_EMIT failed(error);
      });
}

// Sends name, colour and permissions together, whichever of them was edited. The stored role is
// looked up again first, so a role deleted meanwhile is not sent.
void RoleEditorModel::save() {
  const auto r = _role();
  if (!r || _busy || !canManage())
    return;
  // The default role keeps its name.
  const QString name = r->isDefault ? r->name : _name.trimmed();
  _run(_state->core().updateRole(r->id, name, _color, _perms), false);
}

// The default role cannot be deleted here. For other roles the second argument of _run() makes
// success emit deleted().
void RoleEditorModel::remove() {
  const auto r = _role();
  if (!r || r->isDefault || _busy || !canManage())
    return;
  _run(_state->core().deleteRole(r->id), true);
}

// ------------------------------------------------------- channel settings

ChannelSettingsModel::ChannelSettingsModel(QObject* parent) : QObject(parent) {}

// Loads nothing by itself. Loading starts in setChannelId(), which returns early without a state,
// so the state has to be set before the channel.
void ChannelSettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::serversChanged, this, &ChannelSettingsModel::_show);
  Q_EMIT stateChanged();
}

// Without a channel the variant holds a null pointer, which QML reads as null.
QVariant ChannelSettingsModel::channelIdValue() const {
  return _channel ? idValue(_channel->id) : QVariant::fromValue(nullptr);
}

// Finds the channel by its id and remembers the id of its server, so that _show() can read that
// server's roles anew each time. An unknown id leaves the channel shown so far in place.
void ChannelSettingsModel::setChannelId(const QVariant& id) {
  const auto wanted = idFrom(id);
  if (!_state || !wanted || (_channel && _channel->id == *wanted))
    return;
  const auto found = _state->channelById(*wanted);
  if (!found)
    return;
  _server = found->first.id;
  _channel = found->second;
  Q_EMIT channelChanged();
  _load();
}

bool ChannelSettingsModel::divider() const {
  return _channel && _channel->kind == UiChannelKind::divider;
}

QString ChannelSettingsModel::title() const {
  if (!_channel)
    return {};
  return divider() ? _channel->name : QStringLiteral("# ") + _channel->name;
}

QString ChannelSettingsModel::name() const {
  return _channel ? _channel->name : QString();
}

QString ChannelSettingsModel::topic() const {
  return _channel ? _channel->topic : QString();
}

QString ChannelSettingsModel::nameLabel() const {
  return divider() ? QStringLiteral("Divider name") : QStringLiteral("Channel name");
}

QString ChannelSettingsModel::postingNote() const {
  if (_channel && _channel->announcement)
    return QStringLiteral(
        "An announcement channel: @everyone is set to \"Can't post\". Allow the roles that "
        "should post.");
  return QStringLiteral(
      "Default follows the role's \"Send messages\" permission. Everyone can still react.");
}

QString ChannelSettingsModel::membersHeading() const {
  return _channel && _channel->everyone ? QStringLiteral("Members (everyone on the server)")
                                        : QStringLiteral("Members");
}

// A channel that is open to everyone on the server has nobody left to add.
bool ChannelSettingsModel::canAddMembers() const {
  return _channel && !_channel->everyone;
}

QString ChannelSettingsModel::deleteTitle() const {
  return divider() ? QStringLiteral("Delete divider?")
                   : QStringLiteral("Delete #") + name() + QStringLiteral("?");
}

QString ChannelSettingsModel::deleteText() const {
  return divider() ? QStringLiteral("The channels under it stay.")
                   : QStringLiteral("All its messages are deleted for everyone.");
}

// No channel counts as slow mode 0.
int ChannelSettingsModel::slowIndex() const {
  return moderation::slowModeIndex(_channel ? _channel->slowmode : 0);
}

// The labels keep the order of slowModeChoices(), because setSlowMode() takes an index into that
// same list.
QStringList ChannelSettingsModel::slowLabels() {
  QStringList out;
  for (quint32 s : moderation::slowModeChoices())
    out << moderation::slowModeLabel(s);
  return out;
}

// False until the settings have been fetched, and for a divider, which has none to fetch.
bool ChannelSettingsModel::historyVisible() const {
  return _settings && _settings->historyVisible;
}

// Compares trimmed text, so "news " against a stored "news" is no change. The topic is left out
// for a divider.
bool ChannelSettingsModel::changed(const QString& name, const QString& topic) const {
  if (!_channel)
    return false;
  return name.trimmed() != _channel->name || (!divider() && topic.trimmed() != _channel->topic);
}

bool ChannelSettingsModel::canSave(const QString& name, const QString& topic) const {
  return changed(name, topic) && !_busy && !name.trimmed().isEmpty();
}

// Fetches the settings, then the overrides, and shows both in one step. A divider needs neither
// and is loaded at once.
void ChannelSettingsModel::_load() {
  if (!_channel)
    return;
  if (divider()) {
    _loaded = true;
    Q_EMIT loadedChanged();
    return;
  }
  const qint64 channel = _channel->id;
  // Each load takes the next number, and its result is used only while that number is the latest.
  // If load 2 starts before load 1 has answered, the result of load 1 is dropped, even when it
  // arrives last.
  const int asked = ++_asked;
  QPointer<AppState> st = _state;
  // A failure of the overrides counts as none.
  QFuture<std::pair<UiChannelSettings, QList<UiChannelOverride>>> both =
      _state->core()
          .channelSettings(channel)
          .then(uiContext(),
                [st, channel](UiChannelSettings settings) {
                  using Pair = std::pair<UiChannelSettings, QList<UiChannelOverride>>;
                  // The second request needs the state. If it is gone, the settings go on with an
                  // empty list of overrides.
                  if (!st)
                    return QtFuture::makeReadyFuture(Pair{settings, {}});
                  return st->core().channelOverrides(channel).then(
                      uiContext(), [settings](QFuture<QList<UiChannelOverride>> f) {
                        QList<UiChannelOverride> list;
                        // result() rethrows a failed request. Catching it here keeps the failure
                        // out of the chain, so the settings that did arrive are still shown.
                        try {
                          list = f.result();
                        } catch (...) {
                        }
                        return Pair{settings, list};
                      });
                })
          .unwrap();
  space::whenDone(
      this, both,
      [this, asked](std::pair<UiChannelSettings, QList<UiChannelOverride>> got) {
        if (asked != _asked)
          return;
        _settings = std::move(got.first);
        _overrides = std::move(got.second);
        _loaded = true;
        // The rows are filled before the signal, so whoever reacts to loadedChanged finds them in
        // place.
        _show();
        Q_EMIT loadedChanged();
      },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// Combines the server's current roles with the overrides and members of the last load. It also
// runs when the servers change, so a renamed role shows up without a new fetch. Before the
// settings arrive both lists are empty.
void ChannelSettingsModel::_show() {
  const auto s = _state && _server ? _state->serverById(*_server) : std::nullopt;
  QList<QVariantMap> roles;
  if (s && _settings) {
    for (const UiRole& r : moderation::rolesForPosting(s->roles)) {
      std::optional<UiChannelOverride> o;
      // If a role had several overrides the last would win, as in setPosting(). Without any, the
      // optional stays empty and is passed on like that.
      for (const UiChannelOverride& x : _overrides) {
        if (x.role == r.id)
          o = x;
      }
      const QString posting = moderation::postingOf(o);
      // The number for posting is the position in kChoices of setPosting(): 0 default, 1 allow, 2
      // deny. Any other word counts as 0, and the two places have to keep the same order.
      roles << QVariantMap{
          {QStringLiteral("key"), key(r.id)},
          {QStringLiteral("id"), idValue(r.id)},
          {QStringLiteral("name"), r.name},
          {QStringLiteral("color"), static_cast<int>(r.color)},
          {QStringLiteral("posting"),
           posting == QLatin1String("allow") ? 1 : (posting == QLatin1String("deny") ? 2 : 0)}};
    }
  }
  _roleRows.assign(roles);
  QList<QVariantMap> members;
  if (_settings) {
    // The user's own row is marked as not removable.
    const qint64 me = _state ? _state->myId() : 0;
    for (qint64 user : _settings->members) {
      members << QVariantMap{{QStringLiteral("key"), key(user)},
                             {QStringLiteral("user"), idValue(user)},
                             {QStringLiteral("removable"), user != me}};
    }
  }
  _memberRows.assign(members);
}

// Reloads after a failure as well, so the screen returns to what is stored instead of keeping a
// choice that was refused.
void ChannelSettingsModel::_run(QFuture<void> action) {
  space::whenDone(
      this, std::move(action), [this] { _load(); },
      [this](const QString& error) {
        Q_EMIT failed(error);
        _load();
      });
}

// canSave() has already ruled out a blank name, a save without changes and a second save while one
// is running.
void ChannelSettingsModel::save(const QString& name, const QString& topic) {
  if (!_channel || !_state || !canSave(name, topic))
    return;
  const QString n = name.trimmed();
  const QString t = topic.trimmed();
  // Only fields that differ are sent; an empty optional marks one as unchanged. With "news" stored
  // and " news " typed beside a new topic, only the topic goes out.
  std::optional<QString> sendName = n == _channel->name ? std::nullopt : std::optional(n);
  std::optional<QString> sendTopic;
  if (!divider() && t != _channel->topic)
    sendTopic = t;
  _busy = true;
  Q_EMIT busyChanged();
  space::whenDone(
      this, thenRefresh(_state->core().updateChannel(_channel->id, sendName, sendTopic), _state),
      [this] {
        _busy = false;
        Q_EMIT busyChanged();
        Q_EMIT notice(QStringLiteral("Saved"));
      },
      [this](const QString& error) {
        _busy = false;
        Q_EMIT busyChanged();
        Q_EMIT failed(error);
      });
}

// A divider has no history setting, so the call does nothing for it.
void ChannelSettingsModel::setHistoryVisible(bool on) {
  if (!_channel || !_state || divider())
    return;
  _run(_state->core().setHistoryVisible(_channel->id, on));
}

// The index counts into slowModeChoices(), and one outside the list is ignored. The screen is
// asked to close only after the change and the server reload both succeeded; a failure leaves it
// open.
void ChannelSettingsModel::setSlowMode(int index) {
  const auto& choices = moderation::slowModeChoices();
  if (!_channel || !_state || index < 0 || index >= choices.size())
    return;
  QFuture<void> stored =
      thenRefresh(_state->core().setSlowMode(_channel->id, choices[index]), _state);
  space::whenDone(
      this, stored, [this] { Q_EMIT closeRequested(); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// Takes the position in kChoices, 0 to 2, and ignores anything else. The change is followed by a
// server reload and then, through _run(), by a new load of the settings.
void ChannelSettingsModel::setPosting(const QVariant& role, int choice) {
  const auto id = idFrom(role);
  if (!_channel || !_state || !id || choice < 0 || choice > 2)
    return;
  std::optional<UiChannelOverride> o;
  for (const UiChannelOverride& x : _overrides) {
    if (x.role == *id)
      o = x;
  }
  static const QString kChoices[] = {QStringLiteral("default"), QStringLiteral("allow"),
                                     QStringLiteral("deny")};
  // The override stored so far goes in together with the choice, and the result is a pair of allow
  // and deny bits that are sent as one override.
  const moderation::OverrideBits bits = moderation::postingOverride(o, kChoices[choice]);
  _run(thenRefresh(_state->core().setChannelOverride(_channel->id, *id, bits.allow, bits.deny),
                   _state));
}

// The handle is trimmed and lowercased, so " Ann " is sent as "ann". Only the channel's settings
// are loaded again afterwards, because the member rows come from them.
void ChannelSettingsModel::addMember(const QString& typed) {
  const QString handle = typed.trimmed().toLower();
  if (!_channel || !_state || handle.isEmpty())
    return;
  _run(_state->core().addMember(_channel->id, handle));
}

void ChannelSettingsModel::removeMember(const QVariant& user) {
  const auto id = idFrom(user);
  if (!_channel || !_state || !id)
    return;
  _run(_state->core().removeMember(_channel->id, *id));
}

// Success needs no handling here, while a failure is reported like the others.
void ChannelSettingsModel::move(int places) {
  if (!_channel || !_state)
    return;
  space::whenDone(
      this, _state->moveChannel(_channel->id, places), [] {},
      [this](const QString& error) { Q_EMIT failed(error); });
}

// Asks to close only after the servers were reloaded too; a failure of either step leaves the
// screen open.
void ChannelSettingsModel::deleteChannel() {
  if (!_channel || !_state)
    return;
  space::whenDone(
      this, thenRefresh(_state->core().deleteChannel(_channel->id), _state),
      [this] { Q_EMIT closeRequested(); }, [this](const QString& error) { Q_EMIT failed(error); });
}

// ------------------------------------------------------------------- bans

BansModel::BansModel(QObject* parent) : QObject(parent) {}

// The server is the one selected at this moment. No signals are connected, so selecting another
// server later does not change the list.
void BansModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
  _server = _state ? _state->serverId() : std::nullopt;
  _load();
}

// Fetches the bans and returns a future that finishes once the rows are replaced or the error is
// stored. A failed fetch does not fail the future; it shows only in _error.
QFuture<void> BansModel::_load() {
  if (!_state || !_server) {
    _error = UiText::friendlyText(QStringLiteral("no server selected"));
    Q_EMIT changed();
    return QtFuture::makeReadyFuture();
  }
  QPromise<void> promise;
  // The future has to be taken before the promise is moved away below.
  QFuture<void> out = promise.future();
  promise.start();
  // A QPromise cannot be copied, and both handlers need it. The shared pointer lets whichever of
  // them runs finish it.
  auto shared = std::make_shared<QPromise<void>>(std::move(promise));
  space::whenDone(
      this, _state->core().bans(*_server),
      [this, shared](QList<UiBan> bans) {
        QList<QVariantMap> rows;
        for (const UiBan& b : bans) {
          rows << QVariantMap{{QStringLiteral("key"), key(b.user)},
                              {QStringLiteral("user"), idValue(b.user)},
                              {QStringLiteral("handle"), b.handle},
                              {QStringLiteral("subtitle"),
                               moderation::banSubtitle(b.reason, UiText::timeLabel(b.atMs))}};
        }
        _rows.assign(rows);
        _loaded = true;
        Q_EMIT changed();
        shared->finish();
      },
      [this, shared](const QString& error) {
        _error = error;
        Q_EMIT changed();
        shared->finish();
      });
  return out;
}

// The notice waits for the new list, so the row is already gone when it appears. As _load() also
// finishes when the fetch fails, only a failure of the unban itself reaches failed().
void BansModel::unban(const QVariant& user, const QString& handle) {
  const auto id = idFrom(user);
  if (!_state || !_server || !id)
    return;
  // The continuation may run after this model is destroyed; without the guarded pointer it would
  // call _load() on a dead object.
  QPointer<BansModel> self(this);
  QFuture<void> done =
      _state->core()
          .unban(*_server, *id)
          .then(uiContext(), [self] { return self ? self->_load() : QtFuture::makeReadyFuture(); })
          .unwrap();
  space::whenDone(
      this, done, [this, handle] { Q_EMIT notice(QStringLiteral("Unbanned @") + handle); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// -------------------------------------------------------------- audit log

AuditLogModel::AuditLogModel(QObject* parent) : QObject(parent) {}

// Takes the server selected at this moment and asks for the first page at once.
void AuditLogModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
  _server = _state ? _state->serverId() : std::nullopt;
  loadOlder();
}

// Appends the next page of older entries. A call during a running request or after the end of the
// log does nothing, so it may be called freely while scrolling.
void AuditLogModel::loadOlder() {
  if (_loading || _ended)
    return;
  if (!_state || !_server) {
    _error = UiText::friendlyText(QStringLiteral("no server selected"));
    Q_EMIT changed();
    return;
  }
  _loading = true;
  Q_EMIT changed();
  // The next page is asked for by the id of the oldest entry shown, which
  // entries added meanwhile cannot move.
  space::whenDone(
      this, _state->core().auditLog(*_server, _oldest),
      [this](QList<UiAuditEntry> page) {
        QList<QVariantMap> rows;
        for (const UiAuditEntry& e : page) {
          rows << QVariantMap{{QStringLiteral("key"), key(e.id)},
                              {QStringLiteral("text"), moderation::auditText(e)},
                              {QStringLiteral("icon"), moderation::auditIcon(e.action)},
                              {QStringLiteral("time"), UiText::timeLabel(e.atMs)}};
        }
        // The last entry of a page is its oldest. An empty page has none, and the position stays
        // where it was.
        if (!page.isEmpty())
          _oldest = page.back().id;
        _rows.insertAt(_rows.count(), rows);
        // A page that is not full is the last one. When the length of the log is an exact multiple
        // of kAuditPage, the end shows only with one more request, which returns an empty page.
        if (page.size() < moderation::kAuditPage)
          _ended = true;
        _loading = false;
        Q_EMIT changed();
      },
      [this](const QString& error) {
        // The position is left alone, so the next call asks for the same page again.
        _error = error;
        _loading = false;
        Q_EMIT changed();
      });
}

// ----------------------------------------------------------------- secret

QString ShownSecret::warning() const {
  // The kind is put into the sentence as it is, so it has to be a word that reads well there, such
  // as "bot" or "webhook".
  return QStringLiteral("This is shown only once. Anyone who has it can post as this ") + _kind +
         QStringLiteral(", so keep it private.");
}

// Clears first, so that an earlier secret is wiped and not merely replaced. Listeners then hear
// changed() twice when something was held before: once for the clearing and once for the new
// content.
void ShownSecret::hold(QString title, QString text, QString value, QString kind, QString example) {
  clear();
  _title = std::move(title);
  _text = std::move(text);
  _value = std::move(value);
  _kind = std::move(kind);
  _example = std::move(example);
  Q_EMIT changed();
}

void ShownSecret::copy() {
  if (_value.isEmpty())
    return;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(_value);
  // The kind also picks the wording: "bot" gives "Bot secret copied", any other kind "Webhook link
  // copied".
  Q_EMIT notice((_kind == QLatin1String("bot") ? QStringLiteral("Bot secret")
                                               : QStringLiteral("Webhook link")) +
                QStringLiteral(" copied"));
}

// Safe to call repeatedly: the signal is emitted only when there was something to clear, which has
// to be noted before the fields are emptied.
void ShownSecret::clear() {
  const bool had = !_value.isEmpty() || !_title.isEmpty();
  wipe(_value);
  // The example is wiped like the value, because for a webhook it contains the whole link.
  wipe(_example);
  _title.clear();
  _text.clear();
  _kind.clear();
  if (had)
    Q_EMIT changed();
}

// ------------------------------------------------------------------- bots

BotsModel::BotsModel(QObject* parent) : QObject(parent) {}

// Keeps the server selected at this moment. Bots come from the member list and the channel names
// of webhooks from the server, so both signals rebuild the rows. What is already known is shown at
// once, before _load() fetches the rest.
void BotsModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  _server = _state ? _state->serverId() : std::nullopt;
  if (_state) {
    connect(_state, &AppState::membersChanged, this, &BotsModel::_showBots);
    connect(_state, &AppState::serversChanged, this, [this] {
      _showBots();
      Q_EMIT changed();
    });
  }
  Q_EMIT stateChanged();
  _showBots();
  _load();
}

// The one source for both channelChoices() and addWebhook(). The user's choice is a position in
// this list, so the two must go through the same filter and order.
QList<UiChannel> BotsModel::_textChannels() const {
  QList<UiChannel> out;
  const auto s = _state && _server ? _state->serverById(*_server) : std::nullopt;
  if (s) {
    for (const UiChannel& c : s->channels) {
      if (c.kind == UiChannelKind::text)
        out << c;
    }
  }
  return out;
}

QStringList BotsModel::channelChoices() const {
  QStringList out;
  for (const UiChannel& c : _textChannels())
    out << QStringLiteral("# ") + c.name;
  return out;
}

// Builds both lists without any request: the bots from the members the state holds, the webhooks
// from the last fetched _hookList. The server is looked up again so that a renamed channel appears
// under its new name.
void BotsModel::_showBots() {
  QList<QVariantMap> rows;
  if (_state && _server) {
    for (const UiMember& m : _state->members().value(*_server)) {
      if (!m.bot)
        continue;
      rows << QVariantMap{{QStringLiteral("key"), key(m.user)},
                          {QStringLiteral("user"), idValue(m.user)},
                          {QStringLiteral("handle"), m.handle}};
    }
  }
  _bots.assign(rows);
  const auto s = _state && _server ? _state->serverById(*_server) : std::nullopt;
  QList<QVariantMap> hooks;
  for (const UiWebhook& w : _hookList) {
    hooks << QVariantMap{{QStringLiteral("key"), key(w.id)},
                         {QStringLiteral("id"), idValue(w.id)},
                         {QStringLiteral("name"), w.name},
                         {QStringLiteral("channel"),
                          QStringLiteral("Posts into #") + moderation::channelName(s, w.channel)}};
  }
  _hooks.assign(hooks);
}

// Fetches the webhooks, then the members, and returns a future that finishes after both. The
// members are loaded even when the webhooks failed, as the list of bots depends on them alone.
QFuture<void> BotsModel::_load() {
  if (!_state || !_server) {
    _error = UiText::friendlyText(QStringLiteral("no server selected"));
    Q_EMIT changed();
    return QtFuture::makeReadyFuture();
  }
  const qint64 server = *_server;
  QPointer<AppState> st = _state;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> out = promise->future();
  space::whenDone(
      this, _state->core().webhooks(server),
      [this, st, server, promise](QList<UiWebhook> hooks) {
        _hookList = std::move(hooks);
        _loaded = true;
        _showBots();
        Q_EMIT changed();
        // The continuation takes the future, so it also runs when loading the members fails.
        // Otherwise the promise would stay open and a caller waiting to show a new secret would
        // never get to it.
        if (st)
          (void)st->loadMembers(server).then(uiContext(),
                                             [promise](QFuture<void>) { promise->finish(); });
        else
          promise->finish();
      },
      [this, st, server, promise](const QString& error) {
        _error = error;
        Q_EMIT changed();
        if (st)
          (void)st->loadMembers(server).then(uiContext(),
                                             [promise](QFuture<void>) { promise->finish(); });
        else
          promise->finish();
      });
  return out;
}

// Creates the bot, reloads the lists and only then shows the secret. _load() finishes after a
// failed fetch too, so the secret is still shown in that case.
void BotsModel::addBot(const QString& name) {
  const QString n = name.trimmed();
  if (!_state || !_server || n.isEmpty())
    return;
  space::whenDone(
      this, _state->core().createBot(*_server, n),
      [this](UiNewBot bot) {
        QString handle = bot.handle;
        // Moved rather than copied, so that no second string shares the characters; wipe()
        // overwrites only a string that is not shared.
        QString secret = std::move(bot.token);
        wipe(bot.token);
        QPointer<BotsModel> self(this);
        // The lambda below is not mutable, so a string captured by value could not be wiped in it.
        // Through the pointer, all copies of the lambda refer to one string.
        auto held = std::make_shared<QString>(std::move(secret));
        (void)_load().then(uiContext(), [self, handle, held](QFuture<void>) {
          // The tab was closed meanwhile: the bot exists; its secret is
          // never shown.
          if (self) {
            self->_secret.hold(
                QStringLiteral("Bot @") + handle + QStringLiteral(" added"),
                QStringLiteral("Give this secret to your bot program (it signs in with it). The "
                               "example bot in the Veyra source answers !ping and !roll."),
                *held, QStringLiteral("bot"),
                QStringLiteral("OVC_BOT_SECRET='<secret>' example-bot"));
            // Emitted after hold(), so a listener that opens the dialog finds it filled.
            Q_EMIT self->secretReady();
          }
          // After hold() the characters are shared with the stored value, so this only drops the
          // extra reference and lets a later clear() overwrite them. If the model is gone, this
          // string may be the last holder and is overwritten here.
          wipe(*held);
        });
      },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// No check for a server is needed: without one the list of channels is empty and every choice
// falls outside it.
void BotsModel::addWebhook(int choice, const QString& name) {
  const QList<UiChannel> channels = _textChannels();
  if (!_state || choice < 0 || choice >= channels.size())
    return;
  QPointer<AppState> st = _state;
  space::whenDone(
      this, _state->core().createWebhook(channels[choice].id, name.trimmed()),
      [this, st](UiNewWebhook hook) {
        // The link is built from the hook's id and token before the token is wiped on the next
        // line. With the state gone it stays empty.
        auto link = std::make_shared<QString>(st ? st->webhookUrl(hook.id, hook.token) : QString());
        wipe(hook.token);
        QPointer<BotsModel> self(this);
        (void)_load().then(uiContext(), [self, link](QFuture<void>) {
          // As in addBot(), the model may have been destroyed during the reload. The link is then
          // never shown, but still wiped below.
          if (self) {
            self->_secret.hold(
                QStringLiteral("Webhook ready"),
                QStringLiteral("Send a POST to this link with JSON like {\"content\": \"Hello\"}. "
                               "Tools made for other chat services' webhooks work too."),
                *link, QStringLiteral("webhook"),
                QStringLiteral("curl -H 'Content-Type: application/json' -d "
                               "'{\"content\":\"Hello\"}' ") +
                    *link);
            Q_EMIT self->secretReady();
          }
          wipe(*link);
        });
      },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// The lists are fetched again only after success; a failure leaves the rows as they are and is
// reported.
void BotsModel::removeBot(const QVariant& user) {
  const auto id = idFrom(user);
  if (!_state || !_server || !id)
    return;
  space::whenDone(
      this, _state->core().deleteBot(*_server, *id), [this] { _load(); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// The webhook's id is enough for the request, so no server is checked here, unlike in removeBot().
void BotsModel::removeWebhook(const QVariant& id) {
  const auto hook = idFrom(id);
  if (!_state || !hook)
    return;
  space::whenDone(
      this, _state->core().deleteWebhook(*hook), [this] { _load(); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

}  // namespace vel::app
