/*
 * Shows and edits which activities may be shared, and the desktop switches for the tray and start
 * at login. The rules at the top are pure: they take a list and return a changed copy, which the
 * activity model turns into JSON and stores under one key. Such a store is followed by a new
 * activity check, so what is reported follows the setting. Neither model caches settings; both
 * read them on each call and forward Settings::changed to their own changed signal. The one cached
 * value is the start at login answer, filled by query.
 */
#include "activity_settings_model.hpp"

#include <QRegularExpression>
#include <algorithm>

#include "app/desktop/desktop.hpp"
#include "app/services/activity.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"

namespace vel::app {

namespace activity_rules {

QString programFileName(const QString& path) {
  // lastIndexOf gives -1 when a separator is missing, so the larger result is the last separator
  // of either kind. With none at all, cut is -1 and mid(0) returns the whole text.
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return path.mid(cut + 1);
}

QString proposedGameName(const QString& fileName) {
  QString name = fileName;
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
    name.chop(4);
  // Static, so the pattern is built once. "my-cool__game.exe" first loses its four-letter ending,
  // then becomes "my cool game".
  static const QRegularExpression runs(QStringLiteral("[-_]+"));
  name.replace(runs, QStringLiteral(" "));
  return name;
}

std::optional<QList<UiCustomGame>> withGame(const QList<UiCustomGame>& games,
                                            const QString& fileName, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty())
    return std::nullopt;
  QList<UiCustomGame> next;
  for (const UiCustomGame& game : games) {
    // Dropping the old entry first keeps one entry per program: adding "Game.exe" replaces a
    // stored "game.exe" and moves it to the end of the list.
    if (game.exe.compare(fileName, Qt::CaseInsensitive) != 0)
      next.append(game);
  }
  UiCustomGame added;
  added.exe = fileName;
  added.name = trimmed;
  next.append(added);
  return next;
}

QList<UiCustomGame> withoutGame(const QList<UiCustomGame>& games, const QString& fileName) {
  QList<UiCustomGame> next;
  for (const UiCustomGame& game : games) {
    // Exact comparison, unlike withGame: the caller has to pass the file name just as it is
    // stored.
    if (game.exe != fileName)
      next.append(game);
  }
  return next;
}

QStringList withHidden(const QStringList& hidden, const QString& name) {
  if (hidden.contains(name))
    return hidden;
  QStringList next = hidden;
  next.append(name);
  return next;
}

QStringList withoutHidden(const QStringList& hidden, const QString& name) {
  QStringList next = hidden;
  next.removeAll(name);
  return next;
}

// A current activity wins over a detection, so FoundNotShared means that something was detected
// while nothing is current.
Status statusOf(bool hasCurrent, const std::optional<UiDetectedAll>& detected) {
  if (hasCurrent)
    return Status::Current;
  if (detected && (detected->game || detected->media))
    return Status::FoundNotShared;
  return Status::Nothing;
}

}  // namespace activity_rules

namespace {

nlohmann::ordered_json gamesJson(const QList<UiCustomGame>& games) {
  auto list = nlohmann::ordered_json::array();
  // The nested braces of two-element pairs make a JSON object per game, with "exe" before "name"
  // because the type keeps insertion order.
  for (const UiCustomGame& game : games)
    list.push_back({{"exe", game.exe.toStdString()}, {"name", game.name.toStdString()}});
  return list;
}

nlohmann::ordered_json textsJson(const QStringList& texts) {
  auto list = nlohmann::ordered_json::array();
  for (const QString& text : texts)
    list.push_back(text.toStdString());
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Activity

ActivitySettingsModel::ActivitySettingsModel(QObject* parent) : QObject(parent) {}

void ActivitySettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  // This connection's sender is the Settings object, so the disconnect from _state below would not
  // remove it.
  disconnect(_connection);
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  // _settings() reads through _state, so this has to come after the assignment above.
  if (Settings* settings = _settings())
    _connection = connect(settings, &Settings::changed, this, &ActivitySettingsModel::changed);
  if (_state)
    connect(_state, &AppState::changed, this, &ActivitySettingsModel::changed);
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

Settings* ActivitySettingsModel::_settings() const {
  // Null without a state, and callers test for it; the getters then answer false or an empty list.
  return _state ? _state->services().settings : nullptr;
}

bool ActivitySettingsModel::games() const {
  return _settings() != nullptr && _settings()->actGames();
}
bool ActivitySettingsModel::music() const {
  return _settings() != nullptr && _settings()->actMusic();
}
bool ActivitySettingsModel::videos() const {
  return _settings() != nullptr && _settings()->actVideos();
}

QString ActivitySettingsModel::status() const {
  if (!_state || _state->signedOut())
    return QStringLiteral("nothing");
  ActivityManager& activity = _state->activity();
  switch (activity_rules::statusOf(activity.current().has_value(), activity.detected())) {
    case activity_rules::Status::Current:
      return QStringLiteral("current");
    case activity_rules::Status::FoundNotShared:
      return QStringLiteral("found");
    case activity_rules::Status::Nothing:
      // Leaves the switch for the shared return below, which gives the same word as the signed-out
      // case.
      break;
  }
  return QStringLiteral("nothing");
}

QString ActivitySettingsModel::statusText() const {
  const QString kind = status();
  if (kind == QLatin1String("current"))
    return activityText(*_state->activity().current());
  if (kind == QLatin1String("found"))
    return QStringLiteral("Found something, but sharing it is off.");
  return QStringLiteral("Nothing playing right now.");
}

QVariantList ActivitySettingsModel::customGames() const {
  QVariantList list;
  if (const Settings* settings = _settings()) {
    for (const UiCustomGame& game : settings->actCustom())
      list.append(
          QVariantMap{{QStringLiteral("exe"), game.exe}, {QStringLiteral("name"), game.name}});
  }
  return list;
}

QStringList ActivitySettingsModel::hidden() const {
  const Settings* settings = _settings();
  return settings ? settings->actHidden() : QStringList();
}

void ActivitySettingsModel::_check(bool resend) {
  if (!_state || _state->signedOut())
    return;
  (void)_state->activity().check(resend).then(uiContext(),
                                              guarded(this, [this] { Q_EMIT changed(); }));
}

void ActivitySettingsModel::_set(std::string_view key, const nlohmann::ordered_json& value) {
  Settings* settings = _settings();
  if (!settings)
    return;
  // Stored before the check starts, so that the detection already works with the new value. The
  // changed signal below does not wait for the check's result.
  settings->set(key, value);
  _check(true);
  Q_EMIT changed();
}

void ActivitySettingsModel::setShare(const QString& which, bool on) {
  // Any other word matches no branch and stores nothing.
  if (which == QLatin1String("games"))
    _set(pref::actGames, on);
  else if (which == QLatin1String("music"))
    _set(pref::actMusic, on);
  else if (which == QLatin1String("videos"))
    _set(pref::actVideos, on);
}

void ActivitySettingsModel::hideCurrent() {
  // The name hidden below is read from the current activity, so there must be one.
  if (!_state || _state->signedOut() || !_state->activity().current())
    return;
  _set(pref::actHidden,
       textsJson(activity_rules::withHidden(hidden(), _state->activity().current()->name)));
}

void ActivitySettingsModel::unhide(const QString& name) {
  _set(pref::actHidden, textsJson(activity_rules::withoutHidden(hidden(), name)));
}

void ActivitySettingsModel::removeGame(const QString& fileName) {
  if (const Settings* settings = _settings())
    _set(pref::actCustom, gamesJson(activity_rules::withoutGame(settings->actCustom(), fileName)));
}

void ActivitySettingsModel::addGame(const QString& fileName, const QString& name) {
  const Settings* settings = _settings();
  if (!settings)
    return;
  // A blank name yields no list, so nothing is stored and no check is started.
  if (const auto next = activity_rules::withGame(settings->actCustom(), fileName, name))
    _set(pref::actCustom, gamesJson(*next));
}

void ActivitySettingsModel::refresh() {
  _check(false);
}

// ---------------------------------------------------------------------------
// Desktop

DesktopSettingsModel::DesktopSettingsModel(QObject* parent) : QObject(parent) {}

void DesktopSettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  // The old settings object must stop signalling here before another one is connected.
  disconnect(_connection);
  _state = state;
  if (_state && _state->services().settings)
    _connection = connect(_state->services().settings, &Settings::changed, this,
                          &DesktopSettingsModel::changed);
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

bool DesktopSettingsModel::closeToTray() const {
  // On by default: without a state or settings the answer is true, otherwise the stored value.
  return !_state || !_state->services().settings || _state->services().settings->closeToTray();
}

QVariant DesktopSettingsModel::startsAtLogin() const {
  // An invalid QVariant reaches QML as undefined, which keeps "not asked yet" apart from false.
  return _startsAtLogin ? QVariant(*_startsAtLogin) : QVariant();
}

void DesktopSettingsModel::setCloseToTray(bool on) {
  if (_state && _state->services().settings)
    _state->services().settings->set(pref::closeToTray, on);
}

void DesktopSettingsModel::query() {
  Desktop* desktop = _state ? _state->services().desktop : nullptr;
  // Without the desktop integration there is no entry: off.
  _startsAtLogin = desktop != nullptr && desktop->startsWithWindows();
  Q_EMIT changed();
}

QString DesktopSettingsModel::setStartsAtLogin(bool on) {
  Desktop* desktop = _state ? _state->services().desktop : nullptr;
  // The failure is reported as text and the cached answer stays as it was.
  if (!desktop)
    return QStringLiteral("Couldn't change the startup setting: no desktop integration");
  const QString failure = desktop->setStartWithWindows(on);
  // Read back after success and failure alike, so that the switch shows the system's real entry
  // and not the requested one.
  query();
  return failure;
}

AppState* ActivitySettingsModel::state() const {
  return _state;
}

AppState* DesktopSettingsModel::state() const {
  return _state;
}

}  // namespace vel::app
