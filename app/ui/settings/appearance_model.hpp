// The appearance page and the mods editor: the theme, the accent colour and
// the text size (each stored the moment it is chosen), the list of the
// user's mods with what each adds, and the editor of one mod with its check
// on every keystroke. The first-run setup's theme step uses the same model.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/content/mods.hpp"

namespace vel::app {

class AppState;
class Settings;

namespace appearance_rules {

// The accent colours offered after the theme's own, as ARGB.
inline constexpr QRgb kAccents[] = {0xFF6C7CFF, 0xFF8B5CF6, 0xFFEC4899, 0xFFFB7185, 0xFFF97316,
                                    0xFFF59E0B, 0xFF34D399, 0xFF10B981, 0xFF22D3EE, 0xFF3B82F6};
inline constexpr double kMinScale = 0.85;
inline constexpr double kMaxScale = 1.40;
inline constexpr int kScaleSteps = 11;  // 12 positions, 0.05 apart

// The slider's position (0 to 11) for a stored scale, the nearest one
// within the bounds, and the scale of a position.
[[nodiscard]] int scaleStep(double scale);
[[nodiscard]] double scaleAt(int step);
// "85%" to "140%": the factor times 100, to the nearest whole number.
[[nodiscard]] QString scaleLabel(double scale);
// The swatch chosen for a stored accent: 0 for the theme's own colour (none
// stored), 1 to 10 for an offered colour, -1 for a colour not offered.
[[nodiscard]] int accentIndex(std::optional<QRgb> stored);

// A mod tile's summary: its themes, commands, replacements and rules (those
// of both blocks), only those not 0, joined by " · "; "Does nothing yet"
// when all are 0.
[[nodiscard]] QString modSummary(const Mod& mod);
// The editor strip while the text parses.
[[nodiscard]] QString looksGood(const Mod& mod);

// The language guide and a new mod's starting text.
extern const char* const kGuideText;
extern const char* const kStarterText;

}  // namespace appearance_rules

// The "Appearance" tab and the setup's theme step.
class AppearanceModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // Only the built-in palettes (the setup's step); else the mods' too.
  Q_PROPERTY(bool builtInOnly READ builtInOnly WRITE setBuiltInOnly NOTIFY themesChanged)
  // {name, dark, rail, sidebar, chat, raised, input, border, text, muted,
  // faint, accent} per palette, in order; changes only with the palettes.
  Q_PROPERTY(QVariantList themes READ themes NOTIFY themesChanged)
  Q_PROPERTY(QString selectedTheme READ selectedTheme NOTIFY changed)
  // The offered colours (ARGB as numbers), after the theme's own swatch.
  Q_PROPERTY(QVariantList accents READ accents CONSTANT)
  Q_PROPERTY(int accentIndex READ accentIndex NOTIFY changed)
  Q_PROPERTY(int scaleStep READ scaleStep NOTIFY changed)
  Q_PROPERTY(int scaleSteps READ scaleSteps CONSTANT)
  Q_PROPERTY(QString scaleLabel READ scaleLabel NOTIFY changed)

 public:
  explicit AppearanceModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  // Works on these settings without a state (tests).
  void setSettings(Settings* settings);
  [[nodiscard]] bool builtInOnly() const { return _builtInOnly; }
  void setBuiltInOnly(bool only);
  [[nodiscard]] const QVariantList& themes() const { return _themes; }
  [[nodiscard]] QString selectedTheme() const;
  [[nodiscard]] static QVariantList accents();
  [[nodiscard]] int accentIndex() const;
  [[nodiscard]] int scaleStep() const;
  [[nodiscard]] static int scaleSteps() { return appearance_rules::kScaleSteps; }
  [[nodiscard]] QString scaleLabel() const;

  Q_INVOKABLE void chooseTheme(const QString& name);
  // 0: the theme's own colour (null stored); 1 to 10: an offered colour.
  Q_INVOKABLE void chooseAccent(int index);
  Q_INVOKABLE void chooseScaleStep(int step);

 Q_SIGNALS:
  void stateChanged();
  void themesChanged();
  void changed();

 private:
  void _refreshThemes();

  QPointer<AppState> _state;
  QPointer<Settings> _settings;
  QMetaObject::Connection _connection;
  bool _builtInOnly = false;
  QVariantList _themes;
};

// The user's mods as tiles, row for row as the settings hold them; changed
// rows change in place.
class ModListModel : public QAbstractListModel {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString guide READ guide CONSTANT)

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SummaryRole, BrokenRole, EnabledRole };

  explicit ModListModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  void setSettings(Settings* settings);
  [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }
  [[nodiscard]] static QString guide() { return QString::fromUtf8(appearance_rules::kGuideText); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // The switch of a tile; a broken mod's cannot be turned on.
  Q_INVOKABLE void setEnabled(int row, bool on);

 Q_SIGNALS:
  void stateChanged();
  void countChanged();

 private:
  struct Row {
    QString title;
    QString summary;
    bool broken = false;
    bool enabled = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  void _reload();

  QPointer<AppState> _state;
  QPointer<Settings> _settings;
  QMetaObject::Connection _connection;
  std::vector<Row> _rows;
};

// The editor page of one mod (or of a new one): the text, parsed again on
// every change.
class ModEditorModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The mod's place in the list; -1 for a new mod.
  Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool parses READ parses NOTIFY textChanged)
  Q_PROPERTY(QString title READ title NOTIFY textChanged)
  Q_PROPERTY(QString strip READ strip NOTIFY textChanged)

 public:
  explicit ModEditorModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  void setSettings(Settings* settings);
  [[nodiscard]] int position() const { return _position; }
  void setPosition(int position);
  [[nodiscard]] const QString& text() const { return _text; }
  void setText(const QString& text);
  [[nodiscard]] bool parses() const { return _mod.has_value(); }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString strip() const;

  // Stores the text (a new mod at the end, switched on; an existing one
  // keeps its switch). Nothing while the text does not parse.
  Q_INVOKABLE bool save();
  // Removes the mod from the list.
  Q_INVOKABLE void remove();

 Q_SIGNALS:
  void stateChanged();
  void positionChanged();
  void textChanged();

 private:
  void _load();
  void _parse();

  QPointer<AppState> _state;
  QPointer<Settings> _settings;
  int _position = -1;
  bool _loaded = false;
  QString _text;
  std::optional<Mod> _mod;
  QString _error;
};

}  // namespace vel::app
