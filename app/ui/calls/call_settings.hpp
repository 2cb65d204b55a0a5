// The calls' dialogs: "Voice & video" (microphone, speaker, call volume),
// the ringtone pickers, the screen picker and one person's volume. The
// plain functions are the rules (the device entries and the selected one,
// the ringtone entries, the percent text, the size limit of an own
// ringtone, the picker's order); the QML elements load and hand them on.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/calls/media.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

// ------------------------------------------------------------------ rules

// One entry of a device list: "System default" (an empty id) first, then
// each device by its label, "Device" when it has none.
struct DeviceChoice {
  QString id;
  QString label;
  bool operator==(const DeviceChoice&) const = default;
};
[[nodiscard]] QList<DeviceChoice> deviceChoices(const QList<MediaDevice>& devices);
// The entry of the saved device when it is listed, else "System default".
[[nodiscard]] int selectedDevice(const QList<DeviceChoice>& choices,
                                 const std::optional<QString>& saved);

// A volume factor as the sliders read it: round(value × 100) and "%".
[[nodiscard]] QString percentText(double value);

// One entry of a ringtone list and its saved value (none: "Default").
struct RingtoneEntry {
  QString label;
  std::optional<QString> value;
  bool operator==(const RingtoneEntry&) const = default;
};
inline const QString kOwnFileChoice = QStringLiteral("__file");
// "Default", "Off (silent)", each mod tune, the chosen own file (when the
// current value is one) and "Your own sound file…".
[[nodiscard]] QList<RingtoneEntry> ringtoneEntries(const QStringList& modTunes,
                                                   const std::optional<QString>& current);
// The entry holding the current value, else "Default" (0).
[[nodiscard]] int ringtoneIndex(const QList<RingtoneEntry>& entries,
                                const std::optional<QString>& current);
// An own ringtone file may hold up to 5,242,880 bytes.
inline constexpr qint64 kMaxOwnRingtoneBytes = 5'242'880;
[[nodiscard]] std::optional<QString> ownRingtoneRefusal(qint64 bytes);

// The screen picker's order: the screens, then the windows, each in the
// order the engine listed them.
[[nodiscard]] QList<ScreenSource> pickerOrder(const QList<ScreenSource>& sources);

// ------------------------------------------------------------ QML elements

// "Voice & video": the device lists (loaded when it opens) and the choices.
class AudioSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY updated)
  Q_PROPERTY(QStringList inputs READ inputs NOTIFY updated)
  Q_PROPERTY(QStringList outputs READ outputs NOTIFY updated)
  Q_PROPERTY(int inputIndex READ inputIndex NOTIFY updated)
  Q_PROPERTY(int outputIndex READ outputIndex NOTIFY updated)
  Q_PROPERTY(QString volumeText READ volumeText NOTIFY updated)
  Q_PROPERTY(QString deviceErrorText READ deviceErrorText NOTIFY updated)
  Q_PROPERTY(QString ringErrorText READ ringErrorText NOTIFY updated)

 public:
  explicit AudioSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool loaded() const { return _loaded; }
  [[nodiscard]] QStringList inputs() const;
  [[nodiscard]] QStringList outputs() const;
  [[nodiscard]] int inputIndex() const;
  [[nodiscard]] int outputIndex() const;
  [[nodiscard]] QString volumeText() const;
  [[nodiscard]] QString deviceErrorText() const;
  [[nodiscard]] QString ringErrorText() const;

  Q_INVOKABLE void chooseInput(int index);
  Q_INVOKABLE void chooseOutput(int index);
  Q_INVOKABLE QString percent(double value) const { return percentText(value); }

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _load();

  QPointer<AppState> _state;
  bool _loaded = false;
  QList<DeviceChoice> _inputs;
  QList<DeviceChoice> _outputs;
};

// One ringtone list (voice or video calls).
class RingtonePickerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY stateChanged)
  Q_PROPERTY(QStringList labels READ labels NOTIFY updated)
  Q_PROPERTY(int index READ index NOTIFY updated)

 public:
  explicit RingtonePickerModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool video() const { return _video; }
  void setVideo(bool video);
  [[nodiscard]] QStringList labels() const;
  [[nodiscard]] int index() const;

  // Saves the entry's value and plays it; answers false for "Your own
  // sound file…", which the view asks a file for first.
  Q_INVOKABLE bool choose(int index);
  // Keeps the own sound file (a local file URL), makes it the ring and
  // plays it; answers the failure's text, empty when it worked.
  Q_INVOKABLE QString chooseFile(const QUrl& file);
  Q_INVOKABLE void play();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  bool _video = false;
  QList<RingtoneEntry> _entries;
  std::optional<QString> _current;
};

// "Share your screen": the screens and windows with their thumbnails,
// asked for when it is made; none while they load.
class ScreenPickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY updated)
  Q_PROPERTY(int count READ count NOTIFY updated)

 public:
  static constexpr int kThumbWidth = 320;
  static constexpr int kThumbHeight = 180;
  enum Role { IdRole = Qt::UserRole + 1, NameRole, ThumbnailRole, HasThumbnailRole };

  explicit ScreenPickerModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool loading() const { return _loading; }
  [[nodiscard]] int count() const { return static_cast<int>(_sources.size()); }

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  QPointer<AppState> _state;
  bool _loading = false;
  QList<ScreenSource> _sources;
};

// A picture handed over from C++ (a screen's thumbnail), drawn to cover
// the item.
class CallThumbnail : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

 public:
  explicit CallThumbnail(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
  [[nodiscard]] const QImage& image() const { return _image; }
  void setImage(const QImage& image);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void imageChanged();

 private:
  QImage _image;
};

}  // namespace vel::app
