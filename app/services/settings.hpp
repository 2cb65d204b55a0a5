// The user's preferences: one map of named JSON values, kept in memory for
// the whole run and saved whole as "prefs.json". Every change goes through
// `Settings::set`, which tells the listeners and then writes the file.
// Readers read a key at the moment they need it and assume a fixed default
// when it is absent; defaults are never written back, so the file holds only
// what the user chose.
//
// Settings also owns what is derived from the preferences: the running mod
// engine, rebuilt from the switched-on mod sources, and the active colour
// palette, which it hands to the theme controller.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/content/mods.hpp"
#include "app/content/theme.hpp"

namespace vel::app {

// JSON that keeps its keys in insertion order.
using Json = nlohmann::ordered_json;

// Where "prefs.json" is kept. The session store provides it in the
// application-support folder.
class PrefsStorage {
 public:
  enum class State {
    missing,     // there is no file: a first start
    read,        // `text` holds the file's bytes
    unreadable,  // the file is there but could not be read
  };
  struct Loaded {
    State state = State::missing;
    QByteArray text;
  };

  virtual ~PrefsStorage() = default;

  virtual Loaded loadPrefsText() = 0;
  // Replaces the file with `text` (atomically); false when that failed.
  virtual bool savePrefsText(const QByteArray& text) = 0;
  // Moves the present file out of the way under a name no later save
  // writes to, so that its contents survive; false when that failed.
  virtual bool setPrefsAside() = 0;
};

// The keys of the preferences.
namespace pref {
inline constexpr std::string_view setupDone = "setupDone";
inline constexpr std::string_view theme = "theme";
inline constexpr std::string_view accent = "accent";
inline constexpr std::string_view textScale = "textScale";
inline constexpr std::string_view linkPreviews = "linkPreviews";
inline constexpr std::string_view mods = "mods";
inline constexpr std::string_view muted = "muted";
inline constexpr std::string_view push = "push";
inline constexpr std::string_view seenMoments = "seenMoments";
inline constexpr std::string_view closeToTray = "closeToTray";
inline constexpr std::string_view userVolumes = "userVolumes";
inline constexpr std::string_view callVolume = "callVolume";
inline constexpr std::string_view speakerDevice = "speakerDevice";
inline constexpr std::string_view micDevice = "micDevice";
inline constexpr std::string_view ringVoice = "ringVoice";
inline constexpr std::string_view ringVideo = "ringVideo";
inline constexpr std::string_view actGames = "actGames";
inline constexpr std::string_view actMusic = "actMusic";
inline constexpr std::string_view actVideos = "actVideos";
inline constexpr std::string_view actHidden = "actHidden";
inline constexpr std::string_view actCustom = "actCustom";
inline constexpr std::string_view appLock = "appLock";
inline constexpr std::string_view appLockBio = "appLockBio";
inline constexpr std::string_view appLockAfter = "appLockAfter";
}  // namespace pref

// One entry of the mods list as the mods editor shows it.
struct ModEntry {
  QString source;
  bool enabled = true;

  friend bool operator==(const ModEntry&, const ModEntry&) = default;
};

// The text form of a JSON value: a text as itself, anything else as compact
// JSON.
QString jsonText(const Json& value);

class Settings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString themeName READ themeName NOTIFY changed)
  Q_PROPERTY(double textScale READ textScale NOTIFY changed)
  Q_PROPERTY(bool linkPreviews READ linkPreviews NOTIFY changed)

 public:
  explicit Settings(std::shared_ptr<PrefsStorage> store, QObject* parent = nullptr);

  // Reads "prefs.json" and makes the engine and the palette current. Once,
  // at start-up. A file that cannot be read or holds no JSON object gives
  // empty preferences; it is first moved aside so that nothing the user had
  // is overwritten by the next save.
  void load();
  // Stores one value (null included), rebuilds what depends on it, tells the
  // listeners, then saves the file. The one way preferences change.
  void set(std::string_view key, Json value);
  // Writes the whole map. A failed write is not reported; the in-memory
  // values stay and the next successful save stores them.
  void save();

  // The whole map, and one value: none when absent or null.
  [[nodiscard]] const Json& prefs() const { return _prefs; }
  [[nodiscard]] const Json* value(std::string_view key) const;

  // Typed reads with the caller's default. A value of another JSON type than
  // expected reads as the default (and is reported once in the log).
  [[nodiscard]] bool flag(std::string_view key, bool fallback) const;
  [[nodiscard]] double number(std::string_view key, double fallback) const;
  [[nodiscard]] std::optional<QString> text(std::string_view key) const;
  // A list's elements in their text form; an empty list when absent.
  [[nodiscard]] QStringList texts(std::string_view key) const;

  // Every preference with its default.
  [[nodiscard]] bool setupDone() const { return flag(pref::setupDone, false); }
  [[nodiscard]] QString themeName() const;
  [[nodiscard]] std::optional<QRgb> accent() const;
  [[nodiscard]] double textScale() const { return number(pref::textScale, 1.0); }
  [[nodiscard]] bool linkPreviews() const { return flag(pref::linkPreviews, true); }
  [[nodiscard]] QList<ModEntry> modList() const;
  [[nodiscard]] QStringList muted() const { return texts(pref::muted); }
  [[nodiscard]] bool push() const { return flag(pref::push, false); }
  // The newest moment time seen in a channel, none when not recorded.
  [[nodiscard]] std::optional<qint64> seenMoments(qint64 channel) const;
  [[nodiscard]] bool closeToTray() const { return flag(pref::closeToTray, true); }
  [[nodiscard]] double userVolume(qint64 user) const;
  [[nodiscard]] double callVolume() const { return number(pref::callVolume, 1.0); }
  // Device ids; none for the system default.
  [[nodiscard]] std::optional<QString> speakerDevice() const { return text(pref::speakerDevice); }
  [[nodiscard]] std::optional<QString> micDevice() const { return text(pref::micDevice); }
  // Ring choices; none for the built-in tone.
  [[nodiscard]] std::optional<QString> ringVoice() const { return text(pref::ringVoice); }
  [[nodiscard]] std::optional<QString> ringVideo() const { return text(pref::ringVideo); }
  [[nodiscard]] bool actGames() const { return flag(pref::actGames, true); }
  [[nodiscard]] bool actMusic() const { return flag(pref::actMusic, true); }
  [[nodiscard]] bool actVideos() const { return flag(pref::actVideos, false); }
  [[nodiscard]] QStringList actHidden() const { return texts(pref::actHidden); }
  [[nodiscard]] QList<UiCustomGame> actCustom() const;
  [[nodiscard]] bool appLock() const { return flag(pref::appLock, false); }
  [[nodiscard]] bool appLockBio() const { return flag(pref::appLockBio, false); }
  [[nodiscard]] double appLockAfter() const { return number(pref::appLockAfter, 60); }

  // The built-in palettes, then the switched-on mods' own, in engine order.
  [[nodiscard]] std::vector<Palette> themes() const;
  // `set` of "mods" with the list.
  void saveMods(const QList<ModEntry>& mods);
  // Makes the chosen palette (with the chosen accent) the active one.
  void applyTheme();

  // The switched-on mods; replaced whenever the mods list changes.
  [[nodiscard]] const ModEngine& engine() const { return _engine; }

 Q_SIGNALS:
  // After every `set`, before the file is written.
  void changed();

 private:
  void _rebuildMods();
  void _typeMismatch(std::string_view key, const char* expected) const;

  std::shared_ptr<PrefsStorage> _store;
  Json _prefs = Json::object();
  ModEngine _engine;
  // Set when a damaged file could not be moved aside: saving would destroy
  // it, so this run keeps its changes in memory only.
  bool _saveBlocked = false;
};

}  // namespace vel::app
