/*
 * Turns the stored preferences text into one in-memory JSON map, answers typed reads from it and
 * derives the mod engine and the active palette. In load the mods list feeds the engine, whose
 * palettes join the built-in ones when the theme is applied. A change through set takes the same
 * path: value, derived state, signal, file. Reads check the JSON type first, so a value of the
 * wrong type gives a default instead of an exception. Until load has run the map is empty and
 * reads answer with defaults.
 */
#include "app/services/settings.hpp"

#include <QDebug>
#include <set>
#include <utility>

namespace vel::app {

namespace {

// Compact JSON in UTF-8; text that is not valid UTF-8 becomes U+FFFD rather
// than failing the whole write.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Callers check is_string first: get_ref throws a type error for any other JSON type.
QString textOf(const Json& value) {
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// The text form of a field of an object: empty when absent or null.
QString fieldText(const Json& object, const char* field) {
  // An absent field and a null both give the empty text, whereas jsonText alone would turn null
  // into the word "null".
  const auto it = object.find(field);
  if (it == object.end() || it->is_null())
    return {};
  return jsonText(*it);
}

}  // namespace

QString jsonText(const Json& value) {
  if (value.is_string())
    return textOf(value);
  return QString::fromStdString(compact(value));
}

Settings::Settings(std::shared_ptr<PrefsStorage> store, QObject* parent)
    : QObject(parent), _store(std::move(store)) {}

// ------------------------------------------------------------ load and save

void Settings::load() {
  const PrefsStorage::Loaded loaded = _store->loadPrefsText();
  Json prefs = Json::object();
  bool damaged = false;
  switch (loaded.state) {
    case PrefsStorage::State::missing:
      break;
    case PrefsStorage::State::unreadable:
      damaged = true;
      break;
    case PrefsStorage::State::read: {
      // With exceptions turned off, malformed or empty text parses to a discarded value. is_object
      // is false for that and for valid JSON such as [1, 2], so both count as damaged.
      Json parsed = Json::parse(loaded.text.begin(), loaded.text.end(), nullptr, false);
      if (parsed.is_object())
        prefs = std::move(parsed);
      else
        damaged = true;
      break;
    }
  }
  if (damaged) {
    // The preferences start empty, as on a first start; what the file held
    // (mod sources among it) is kept aside instead of being overwritten.
    if (_store->setPrefsAside()) {
      qWarning(
          "prefs.json could not be read as preferences; it was kept aside and the "
          "preferences start empty");
    } else {
      _saveBlocked = true;
      qWarning(
          "prefs.json could not be read as preferences nor moved aside; changes of "
          "preferences are not saved in this run, so that the file stays as it is");
    }
  }
  _prefs = std::move(prefs);

  // Preferences saved before first-run setup existed skip the setup.
  if (!_prefs.empty() && !_prefs.contains(std::string(pref::setupDone))) {
    // Written into the map directly, so no changed signal goes out here. An empty map, as after a
    // first start or a damaged file, does not get the key, and setupDone() still reads false.
    _prefs[std::string(pref::setupDone)] = true;
    save();
  }
  // The engine comes first because applyTheme looks through its palettes; in the other order a
  // chosen mod palette would not be found and the first built-in one would be applied.
  _rebuildMods();
  applyTheme();
}

void Settings::set(std::string_view key, Json value) {
  _prefs[std::string(key)] = std::move(value);
  if (key == pref::mods)
    _rebuildMods();
  if (key == pref::mods || key == pref::theme || key == pref::accent)
    applyTheme();
  // Listeners connected directly already see the new value, engine and palette here. If one calls
  // set itself, the inner call saves first and the outer save then writes the same whole map
  // again.
  Q_EMIT changed();
  save();
}

void Settings::save() {
  if (_saveBlocked)
    return;
  (void)_store->savePrefsText(QByteArray::fromStdString(compact(_prefs)));
}

// ------------------------------------------------------------------ reading

const Json* Settings::value(std::string_view key) const {
  // The result points into _prefs itself. The ordered map keeps its entries in a vector, so adding
  // a key can move them: use the pointer before the next set or load and do not keep it.
  const auto it = _prefs.find(std::string(key));
  if (it == _prefs.end() || it->is_null())
    return nullptr;
  return &*it;
}

void Settings::_typeMismatch(std::string_view key, const char* expected) const {
  // Once per key and process: a reader runs on every rebuild of a screen.
  static std::set<std::string, std::less<>> reported;
  if (reported.emplace(key).second)
    qWarning().noquote() << "the preference" << QString::fromUtf8(key.data(), key.size())
                         << "is not" << expected << "and reads as its default";
}

bool Settings::flag(std::string_view key, bool fallback) const {
  const Json* v = value(key);
  if (v == nullptr)
    return fallback;
  if (!v->is_boolean()) {
    _typeMismatch(key, "a boolean");
    return fallback;
  }
  return v->get<bool>();
}

double Settings::number(std::string_view key, double fallback) const {
  const Json* v = value(key);
  if (v == nullptr)
    return fallback;
  if (!v->is_number()) {
    _typeMismatch(key, "a number");
    return fallback;
  }
  return v->get<double>();
}

std::optional<QString> Settings::text(std::string_view key) const {
  const Json* v = value(key);
  if (v == nullptr)
    return std::nullopt;
  if (!v->is_string()) {
    _typeMismatch(key, "a text");
    return std::nullopt;
  }
  return textOf(*v);
}

QStringList Settings::texts(std::string_view key) const {
  QStringList out;
  const Json* v = value(key);
  if (v == nullptr)
    return out;
  if (!v->is_array()) {
    _typeMismatch(key, "a list");
    return out;
  }
  // A list such as [5, "a"] gives "5" and "a", so ids stored as numbers can be compared as text.
  for (const Json& element : *v)
    out << jsonText(element);
  return out;
}

QString Settings::themeName() const {
  return text(pref::theme).value_or(builtinPalettes().front().name);
}

std::optional<QRgb> Settings::accent() const {
  const Json* v = value(pref::accent);
  if (v == nullptr || !v->is_number_integer())
    return std::nullopt;
  // The low 32 bits are the colour, alpha in the top byte.
  const auto bits = v->is_number_unsigned() ? v->get<std::uint64_t>()
                                            : static_cast<std::uint64_t>(v->get<std::int64_t>());
  // Converting to unsigned keeps the low 32 bits, so a colour stored as a negative number reads
  // the same: -13408615 and 4281558681 both give 0xFF336699.
  return static_cast<QRgb>(bits & 0xFFFF'FFFFu);
}

QList<ModEntry> Settings::modList() const {
  QList<ModEntry> out;
  const Json* v = value(pref::mods);
  if (v == nullptr)
    return out;
  if (!v->is_array()) {
    _typeMismatch(pref::mods, "a list");
    return out;
  }
  for (const Json& element : *v) {
    if (!element.is_object())
      continue;
    // Only a stored boolean false switches a mod off; a missing "enabled", or one such as 0 or
    // "no", leaves it on.
    const auto enabled = element.find("enabled");
    out.push_back(
        ModEntry{fieldText(element, "source"),
                 !(enabled != element.end() && enabled->is_boolean() && !enabled->get<bool>())});
  }
  return out;
}

std::optional<qint64> Settings::seenMoments(qint64 channel) const {
  const Json* v = value(pref::seenMoments);
  if (v == nullptr || !v->is_object())
    return std::nullopt;
  const auto it = v->find(std::to_string(channel));
  if (it == v->end() || !it->is_number())
    return std::nullopt;
  return it->get<qint64>();
}

double Settings::userVolume(qint64 user) const {
  const Json* v = value(pref::userVolumes);
  if (v == nullptr || !v->is_object())
    return 1.0;
  const auto it = v->find(std::to_string(user));
  if (it == v->end() || !it->is_number())
    return 1.0;
  return it->get<double>();
}

QList<UiCustomGame> Settings::actCustom() const {
  QList<UiCustomGame> out;
  const Json* v = value(pref::actCustom);
  if (v == nullptr)
    return out;
  if (!v->is_array()) {
    _typeMismatch(pref::actCustom, "a list");
    return out;
  }
  for (const Json& element : *v) {
    // Elements that are not objects are skipped, while an object without "exe" or "name" is still
    // listed, with empty text in that place.
    if (element.is_object())
      out.push_back(UiCustomGame{fieldText(element, "exe"), fieldText(element, "name")});
  }
  return out;
}

// ------------------------------------------------------- themes and mods

std::vector<Palette> Settings::themes() const {
  std::vector<Palette> out = builtinPalettes();
  for (Palette& p : _engine.themes())
    out.push_back(std::move(p));
  return out;
}

void Settings::saveMods(const QList<ModEntry>& mods) {
  Json list = Json::array();
  for (const ModEntry& m : mods)
    list.push_back(Json{{"source", m.source.toStdString()}, {"enabled", m.enabled}});
  set(pref::mods, std::move(list));
}

void Settings::applyTheme() {
  const std::vector<Palette> all = themes();
  const QString name = themeName();
  Palette palette = builtinPalettes().front();
  // The first match wins and themes() lists the built-in palettes first, so a mod palette that
  // shares a built-in name is not reached. A name that matches nothing, such as one from a
  // switched-off mod, leaves the first built-in palette.
  for (const Palette& p : all) {
    if (p.name == name) {
      palette = p;
      break;
    }
  }
  if (const auto colour = accent())
    palette = palette.copyWith(*colour);
  ThemeController::instance().apply(palette);
}

void Settings::_rebuildMods() {
  QStringList sources;
  for (const ModEntry& m : modList()) {
    if (m.enabled)
      sources << m.source;
  }
  _engine = ModEngine::fromSources(sources);
}

}  // namespace vel::app
