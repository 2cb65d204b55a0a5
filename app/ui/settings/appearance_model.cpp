/*
 * Turns stored settings into what the appearance page, the mods list and the mod editor show, and
 * writes choices back. Each model gets its Settings through setState, or directly through
 * setSettings. The appearance and list models do not update themselves on a write: they store the
 * value and read again when Settings signals a change. The editor does not listen; it keeps a
 * draft and its parse result until it is saved. List rows and the editor's position are both
 * indexes into the same stored mod list, so its order ties them together.
 */
#include "appearance_model.hpp"

#include <QColor>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/content/theme.hpp"
#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

namespace appearance_rules {

int scaleStep(double scale) {
  // NaN would pass through clamp, and lround has no defined result for it, so a value that is not
  // finite counts as normal size.
  if (!std::isfinite(scale))
    scale = 1.0;
  const double clamped = std::clamp(scale, kMinScale, kMaxScale);
  // Rounded, not truncated, because multiples of 0.05 are not exact in binary: a scale 0.10 above
  // the minimum may divide to just under 2 and still has to give step 2.
  return static_cast<int>(std::lround((clamped - kMinScale) / 0.05));
}

double scaleAt(int step) {
  // Steps outside 0 to kScaleSteps land on the nearest end, so a stored scale made here stays in
  // range.
  const int within = std::clamp(step, 0, kScaleSteps);
  // Rounded to two places, so that 0.9 is stored as 0.9.
  return std::round((kMinScale + within * 0.05) * 100.0) / 100.0;
}

QString scaleLabel(double scale) {
  // Rounded because a product such as 1.1 * 100.0 is not exactly 110.
  return QStringLiteral("%1%").arg(std::lround(scale * 100.0));
}

int accentIndex(std::optional<QRgb> stored) {
  // Three kinds of answer: 0 for no accent stored, 1 and up for an entry of kAccents (the first
  // entry is 1), and -1 for a stored colour that is not in the list. chooseAccent uses the same
  // numbering.
  if (!stored)
    return 0;
  const auto* at = std::find(std::begin(kAccents), std::end(kAccents), *stored);
  return at == std::end(kAccents) ? -1 : static_cast<int>(at - std::begin(kAccents)) + 1;
}

namespace {
// Adds a plain "s" except for exactly one: 1 gives "1 theme", 3 gives "3 themes". Words with
// another plural would not fit.
QString counted(std::size_t n, const char* word) {
  return QStringLiteral("%1 %2%3")
      .arg(n)
      .arg(QLatin1String(word))
      .arg(n == 1 ? QString() : QStringLiteral("s"));
}
// Rules for received and for sent messages count together, here and in looksGood.
std::size_t rulesOf(const Mod& mod) {
  return mod.messageRules.size() + mod.sendRules.size();
}
}  // namespace

QString modSummary(const Mod& mod) {
  QStringList parts;
  if (!mod.themes.empty())
    parts << counted(mod.themes.size(), "theme");
  if (!mod.commands.empty())
    parts << counted(mod.commands.size(), "command");
  if (!mod.replacements.empty())
    parts << counted(mod.replacements.size(), "replacement");
  if (rulesOf(mod) != 0)
    parts << counted(rulesOf(mod), "rule");
  // Parts with a zero count were left out above, so a mod with two themes and one rule reads "2
  // themes · 1 rule". A mod with only a ringtone has no part and gets the fallback text.
  return parts.isEmpty() ? QStringLiteral("Does nothing yet") : parts.join(QStringLiteral(" · "));
}

QString looksGood(const Mod& mod) {
  return QStringLiteral("Looks good: %1 themes, %2 commands, %3 replacements, %4 rules.")
      .arg(mod.themes.size())
      .arg(mod.commands.size())
      .arg(mod.replacements.size())
      .arg(rulesOf(mod));
}

// Describes the language that Mod::parse reads. The two are tied only by hand, so a change to the
// syntax needs a matching change here.
const char* const kGuideText =
    "OVScript guide\n"
    "\n"
    "name \"Mod name\"             what the mod is called\n"
    "\n"
    "theme \"Name\" { key #rrggbb ... }\n"
    "    keys: background sidebar rail raised input border text muted faint accent\n"
    "\n"
    "ringtone \"Name\" \"notes\"     a ringtone to pick in You > Voice & video\n"
    "    notes like E5 C#4 Bb3; G5:2 holds a note 2 beats (up to 4); - is a pause\n"
    "    up to 32 notes, e.g. ringtone \"Arcade\" \"C5 E5 G5 C6:2 - G5 C6:2\"\n"
    "\n"
    "command NAME \"text\"         typing /NAME sends the text (anything after /NAME is added)\n"
    "replace \"from\" \"to\"         swaps text in messages you send\n"
    "\n"
    "on message { rules }        for messages you receive\n"
    "on send { rules }           for messages you send\n"
    "\n"
    "if CONDITION { actions }    rules; conditions can use and, or, not and ( )\n"
    "    text contains \"x\"    text starts with \"x\"    text ends with \"x\"\n"
    "    text is \"x\"          text matches \"regex\"    from is \"name\"\n"
    "    channel is \"name\"    server is \"name\"        mentions me\n"
    "    has attachment       is dm\n"
    "\n"
    "actions in on message:\n"
    "    highlight #rrggbb   notify   silence   hide   tag \"label\"\n"
    "actions in on send:\n"
    "    prefix \"x\"   suffix \"x\"   upper   lower   replace \"a\" \"b\"\n";

// The editor loads this for a new mod and parses it at once, so a syntax error here would greet
// the user with an error. It is UTF-8 and has to be read with fromUtf8 because of the symbols in
// it.
const char* const kStarterText =
    "# My first mod. Lines starting with # are comments.\n"
    "name \"My mod\"\n"
    "\n"
    "# A theme you can pick in Appearance.\n"
    "theme \"Neon\" {\n"
    "  background #0b0b14\n"
    "  sidebar    #10101c\n"
    "  rail       #07070d\n"
    "  raised     #1a1a2e\n"
    "  input      #1d1d33\n"
    "  border     #26264a\n"
    "  text       #f5f5ff\n"
    "  muted      #a5a5c8\n"
    "  faint      #6d6d96\n"
    "  accent     #ff2bd6\n"
    "}\n"
    "\n"
    "# A ringtone you can pick in Voice & video (notes, :2 = held longer, - = pause).\n"
    "ringtone \"Arcade\" \"C5 E5 G5 C6:2 - G5 C6:2\"\n"
    "\n"
    "# Type /shrug to send ¯\\_(ツ)_/¯\n"
    "command shrug \"¯\\_(ツ)_/¯\"\n"
    "command tableflip \"(╯°□°)╯︵ ┻━┻\"\n"
    "\n"
    "# Swap text when you send it.\n"
    "replace \":)\" \"🙂\"\n"
    "\n"
    "# Rules for messages you receive.\n"
    "on message {\n"
    "  if mentions me {\n"
    "    highlight #ffb020\n"
    "  }\n"
    "  if text contains \"giveaway\" and not from is \"admin\" {\n"
    "    hide\n"
    "  }\n"
    "}\n"
    "\n"
    "# Rules for messages you send.\n"
    "on send {\n"
    "  if text starts with \"!!\" {\n"
    "    upper\n"
    "  }\n"
    "}\n";

}  // namespace appearance_rules

namespace {

Settings* settingsOf(AppState* state) {
  return state ? state->services().settings : nullptr;
}

// The keys are the names by which QML reads a theme, so renaming one breaks its readers without a
// compile error.
QVariantMap paletteMap(const Palette& p) {
  auto color = [](QRgb c) {
    return QVariant::fromValue(QColor::fromRgba(c));
  };
  return {{QStringLiteral("name"), p.name},          {QStringLiteral("dark"), p.isDark()},
          {QStringLiteral("rail"), color(p.rail)},   {QStringLiteral("sidebar"), color(p.sidebar)},
          {QStringLiteral("chat"), color(p.chat)},   {QStringLiteral("raised"), color(p.raised)},
          {QStringLiteral("input"), color(p.input)}, {QStringLiteral("border"), color(p.border)},
          {QStringLiteral("text"), color(p.text)},   {QStringLiteral("muted"), color(p.muted)},
          {QStringLiteral("faint"), color(p.faint)}, {QStringLiteral("accent"), color(p.accent)}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Appearance

AppearanceModel::AppearanceModel(QObject* parent) : QObject(parent) {}

void AppearanceModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  // Emits changed itself, so every property has been refreshed before stateChanged goes out.
  setSettings(settingsOf(state));
  Q_EMIT stateChanged();
}

void AppearanceModel::setSettings(Settings* settings) {
  disconnect(_connection);
  _settings = settings;
  if (_settings)
    _connection = connect(_settings, &Settings::changed, this, [this] {
      // The theme list is rebuilt before changed is emitted, so that a binding woken by changed
      // finds the new themes.
      _refreshThemes();
      Q_EMIT changed();
    });
  // Also runs for null settings, where the list falls back to the built-in palettes.
  _refreshThemes();
  Q_EMIT changed();
}

void AppearanceModel::setBuiltInOnly(bool only) {
  if (_builtInOnly == only)
    return;
  _builtInOnly = only;
  _refreshThemes();
}

void AppearanceModel::_refreshThemes() {
  const std::vector<Palette> palettes =
      _builtInOnly || !_settings ? builtinPalettes() : _settings->themes();
  QVariantList themes;
  for (const Palette& p : palettes)
    themes.append(paletteMap(p));
  // Settings::changed also fires for unrelated values; comparing first spares the view a rebuild
  // of its theme list on each of them.
  if (themes == _themes)
    return;
  _themes = std::move(themes);
  Q_EMIT themesChanged();
}

QString AppearanceModel::selectedTheme() const {
  // Without settings the first built-in palette counts as selected, so that list must not be
  // empty.
  return _settings ? _settings->themeName() : builtinPalettes().front().name;
}

QVariantList AppearanceModel::accents() {
  QVariantList list;
  for (const QRgb c : appearance_rules::kAccents)
    list.append(QVariant::fromValue(QColor::fromRgba(c)));
  return list;
}

int AppearanceModel::accentIndex() const {
  return appearance_rules::accentIndex(_settings ? _settings->accent() : std::nullopt);
}

int AppearanceModel::scaleStep() const {
  return appearance_rules::scaleStep(_settings ? _settings->textScale() : 1.0);
}

QString AppearanceModel::scaleLabel() const {
  // Goes through the step, so the label shows the slider's position: a stored scale between two
  // steps is shown as the nearer one.
  return appearance_rules::scaleLabel(appearance_rules::scaleAt(scaleStep()));
}

void AppearanceModel::chooseTheme(const QString& name) {
  if (_settings)
    _settings->set(pref::theme, name.toStdString());
}

void AppearanceModel::chooseAccent(int index) {
  // The upper bound is inclusive because 0 means no accent: with n accents the valid indexes are 0
  // to n, and index n picks kAccents[n - 1].
  if (!_settings || index < 0 || index > static_cast<int>(std::size(appearance_rules::kAccents)))
    return;
  // A null value clears the choice, which accentIndex then reads as 0.
  if (index == 0)
    _settings->set(pref::accent, nullptr);
  else
    _settings->set(pref::accent, static_cast<std::int64_t>(appearance_rules::kAccents[index - 1]));
}

void AppearanceModel::chooseScaleStep(int step) {
  // Choosing the step already shown writes nothing, so a stored scale between two steps is not
  // snapped just by setting the slider to its place.
  if (!_settings || step == scaleStep())
    return;
  _settings->set(pref::textScale, appearance_rules::scaleAt(step));
}

// ---------------------------------------------------------------------------
// The mods list

ModListModel::ModListModel(QObject* parent) : QAbstractListModel(parent) {}

void ModListModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  setSettings(settingsOf(state));
  Q_EMIT stateChanged();
}

void ModListModel::setSettings(Settings* settings) {
  disconnect(_connection);
  _settings = settings;
  if (_settings)
    _connection = connect(_settings, &Settings::changed, this, &ModListModel::_reload);
  _reload();
}

void ModListModel::_reload() {
  // The new rows are built in full first and then compared with the old ones, so that views get
  // small updates instead of a reset and can keep their scroll position and delegates.
  std::vector<Row> rows;
  if (_settings) {
    for (const ModEntry& entry : _settings->modList()) {
      Row row;
      try {
        // Throws ModError when the source does not parse.
        const Mod mod = Mod::parse(entry.source);
        row.title = mod.name;
        row.summary = appearance_rules::modSummary(mod);
        row.enabled = entry.enabled;
      } catch (const ModError& e) {
        // A mod that fails to parse still gets a row. Row numbers therefore equal positions in the
        // stored list, which setEnabled relies on.
        row.title = QStringLiteral("Broken mod");
        row.summary = e.toString();
        row.broken = true;
      }
      rows.push_back(std::move(row));
    }
  }
  // Rows are matched by position. Going from 3 rows to 5, rows 0 to 2 are compared and rows 3 to 4
  // inserted; going from 5 to 3, rows 3 to 4 are removed. Deleting a mod in the middle thus shows
  // as changed rows and a removal at the end.
  const int common = static_cast<int>(std::min(rows.size(), _rows.size()));
  for (int i = 0; i < common; ++i) {
    if (rows[i] == _rows[i])
      continue;
    _rows[i] = rows[i];
    Q_EMIT dataChanged(index(i), index(i));
  }
  if (rows.size() > _rows.size()) {
    // The range is inclusive, and _rows may change only between the begin and end calls, as Qt's
    // model contract demands.
    beginInsertRows({}, common, static_cast<int>(rows.size()) - 1);
    _rows.insert(_rows.end(), rows.begin() + common, rows.end());
    endInsertRows();
    Q_EMIT countChanged();
  } else if (rows.size() < _rows.size()) {
    beginRemoveRows({}, common, static_cast<int>(_rows.size()) - 1);
    _rows.resize(rows.size());
    endRemoveRows();
    Q_EMIT countChanged();
  }
}

int ModListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: an item has no children, so a valid parent gives 0.
  return parent.isValid() ? 0 : count();
}

QVariant ModListModel::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || at.row() >= count())
    return {};
  const Row& row = _rows[static_cast<std::size_t>(at.row())];
  switch (role) {
    case TitleRole:
      return row.title;
    case SummaryRole:
      return row.summary;
    case BrokenRole:
      return row.broken;
    case EnabledRole:
      return row.enabled;
    default:
      return {};
  }
}

QHash<int, QByteArray> ModListModel::roleNames() const {
  return {{TitleRole, "title"},
          {SummaryRole, "summary"},
          {BrokenRole, "broken"},
          {EnabledRole, "switchedOn"}};
}

void ModListModel::setEnabled(int row, bool on) {
  // A broken mod cannot be switched; its row carries the error text instead.
  if (!_settings || row < 0 || row >= count() || _rows[static_cast<std::size_t>(row)].broken)
    return;
  // Works on a fresh copy from the settings, not on _rows, which hold only titles and summaries
  // and could not be saved. The size is checked again because this copy may differ from the rows.
  QList<ModEntry> mods = _settings->modList();
  if (row >= mods.size())
    return;
  mods[row].enabled = on;
  // The row itself is not touched here; it follows through Settings::changed and _reload.
  _settings->saveMods(mods);
}

// ---------------------------------------------------------------------------
// The editor

ModEditorModel::ModEditorModel(QObject* parent) : QObject(parent) {
  // Sets the mod or the error from the start, so title and strip have something to show before any
  // settings arrive.
  _parse();
}

void ModEditorModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  setSettings(settingsOf(state));
  Q_EMIT stateChanged();
}

void ModEditorModel::setSettings(Settings* settings) {
  _settings = settings;
  // No connection to Settings::changed is made: a reload on some other change would overwrite what
  // the user is typing.
  _load();
}

void ModEditorModel::setPosition(int position) {
  if (_position == position)
    return;
  _position = position;
  // Another position means another mod, so the text has to be loaded again; the draft for the old
  // position is dropped.
  _loaded = false;
  Q_EMIT positionChanged();
  _load();
}

void ModEditorModel::_load() {
  // Loads once per position. When the position is set before the settings, this returns early and
  // the later setSettings does the loading.
  if (_loaded || !_settings)
    return;
  _loaded = true;
  const QList<ModEntry> mods = _settings->modList();
  // A position outside the list, such as -1, means a new mod, which starts from the sample text.
  if (_position >= 0 && _position < mods.size())
    _text = mods[_position].source;
  else
    _text = QString::fromUtf8(appearance_rules::kStarterText);
  _parse();
  Q_EMIT textChanged();
}

void ModEditorModel::setText(const QString& text) {
  if (_text == text)
    return;
  _text = text;
  // Parsed before textChanged goes out, so that readers of title and strip see the result for the
  // new text.
  _parse();
  Q_EMIT textChanged();
}

void ModEditorModel::_parse() {
  try {
    // After each parse either _mod is set and _error is empty, or _mod is empty and _error tells
    // why. title, strip and save depend on this.
    _mod = Mod::parse(_text);
    _error.clear();
  } catch (const ModError& e) {
    _mod.reset();
    _error = e.toString();
  }
}

QString ModEditorModel::title() const {
  return _mod ? _mod->name : QStringLiteral("Edit mod");
}

QString ModEditorModel::strip() const {
  return _mod ? appearance_rules::looksGood(*_mod) : _error;
}

bool ModEditorModel::save() {
  // Text that does not parse is refused, and false tells the caller that nothing was stored.
  if (!_settings || !_mod)
    return false;
  QList<ModEntry> mods = _settings->modList();
  // An existing mod only gets a new source, so its enabled flag is kept; a new one goes to the
  // end, switched on.
  if (_position >= 0 && _position < mods.size())
    mods[_position].source = _text;
  else
    mods.append(ModEntry{_text, true});
  _settings->saveMods(mods);
  return true;
}

void ModEditorModel::remove() {
  if (!_settings)
    return;
  QList<ModEntry> mods = _settings->modList();
  // For a mod not stored yet there is nothing to remove, and the list is not written.
  if (_position < 0 || _position >= mods.size())
    return;
  mods.removeAt(_position);
  _settings->saveMods(mods);
}

AppState* AppearanceModel::state() const {
  return _state;
}

AppState* ModListModel::state() const {
  return _state;
}

AppState* ModEditorModel::state() const {
  return _state;
}

}  // namespace vel::app
