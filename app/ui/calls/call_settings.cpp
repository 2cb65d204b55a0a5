/*
 * Turns the call manager's devices, ringtones and screen sources into rows for the settings and
 * pickers. The free functions hold the rules for order, labels and selection, and the models keep
 * the resulting rows. The choices themselves live in the CallManager, reached through the state:
 * choosing writes there, and its `changed` signal brings the audio and ringtone models up to date.
 * Device and screen lists arrive through futures that continue on the UI thread and first check
 * that the model still exists.
 */
#include "app/ui/calls/call_settings.hpp"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>
#include <cmath>

#include "app/calls/call_manager.hpp"
#include "app/content/mods.hpp"
#include "app/state/future.hpp"

namespace vel::app {

// ------------------------------------------------------------------ rules

QList<DeviceChoice> deviceChoices(const QList<MediaDevice>& devices) {
  // Row 0 is the system default with an empty id, so device i of the list is row i + 1.
  // selectedDevice() and idAt() rely on this.
  QList<DeviceChoice> out{{QString(), QStringLiteral("System default")}};
  for (const MediaDevice& d : devices)
    out.append({d.deviceId, d.label.isEmpty() ? QStringLiteral("Device") : d.label});
  return out;
}

// A saved device that isn't listed, such as one that is unplugged, shows as the default; the saved
// choice itself isn't touched. With two devices and the second one saved, the answer is 2.
int selectedDevice(const QList<DeviceChoice>& choices, const std::optional<QString>& saved) {
  if (!saved || saved->isEmpty())
    return 0;
  for (int i = 1; i < choices.size(); ++i) {
    if (choices[i].id == *saved)
      return i;
  }
  return 0;
}

QString percentText(double value) {
  // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would otherwise
  // show as 28%.
  return QString::number(std::lround(value * 100)) + QLatin1Char('%');
}

// Each value is what gets stored for its row: nothing for the default, "off", or a text with the
// prefix "mod:" or "file:". An own file has a row only while it is the current choice.
QList<RingtoneEntry> ringtoneEntries(const QStringList& modTunes,
                                     const std::optional<QString>& current) {
  QList<RingtoneEntry> out{{QStringLiteral("Default"), std::nullopt},
                           {QStringLiteral("Off (silent)"), QStringLiteral("off")}};
  for (const QString& tune : modTunes)
    out.append({tune + QStringLiteral(" (mod)"), QStringLiteral("mod:") + tune});
  if (current && current->startsWith(QLatin1String("file:"))) {
    const QString path = current->mid(5);
    // Either kind of slash ends the folder part. For C:\Tunes\ring.ogg the last slash is at -1 and
    // the last backslash at 8, so the label starts at 9: ring.ogg. With neither, the cut is -1 and
    // the whole text is the label.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    out.append({path.mid(cut + 1), *current});
  }
  // Not a ringtone but a marker: choose() recognises it and doesn't store it.
  out.append({QStringLiteral("Your own sound file…"), kOwnFileChoice});
  return out;
}

int ringtoneIndex(const QList<RingtoneEntry>& entries, const std::optional<QString>& current) {
  for (int i = 0; i < entries.size(); ++i) {
    // Two empty optionals are equal, so having no choice matches the default row. A value without
    // a row, such as a tune whose mod is gone, falls back to row 0 below.
    if (entries[i].value == current)
      return i;
  }
  return 0;
}

std::optional<QString> ownRingtoneRefusal(qint64 bytes) {
  // A file of exactly the limit is accepted.
  if (bytes > kMaxOwnRingtoneBytes)
    return QStringLiteral("Ringtones can be up to 5 MB");
  return std::nullopt;
}

// Whole screens come before everything else, and within each group the order is kept: window:1,
// screen:0, window:2, screen:1 becomes screen:0, screen:1, window:1, window:2.
QList<ScreenSource> pickerOrder(const QList<ScreenSource>& sources) {
  QList<ScreenSource> out;
  for (const ScreenSource& s : sources) {
    if (s.id.startsWith(QLatin1String("screen:")))
      out.append(s);
  }
  for (const ScreenSource& s : sources) {
    if (!s.id.startsWith(QLatin1String("screen:")))
      out.append(s);
  }
  return out;
}

// -------------------------------------------------------- AudioSettingsModel

namespace {

QStringList labelsOf(const QList<DeviceChoice>& choices) {
  QStringList out;
  for (const DeviceChoice& c : choices)
    out.append(c.label);
  return out;
}

// Row 0 and any index outside the list, -1 included, mean the system default, which is expressed
// as no id.
std::optional<QString> idAt(const QList<DeviceChoice>& choices, int index) {
  if (index <= 0 || index >= choices.size())
    return std::nullopt;
  return choices[index].id;
}

}  // namespace

AudioSettingsModel::AudioSettingsModel(QObject* parent) : QObject(parent) {}

void AudioSettingsModel::setState(AppState* state) {
  if (_state == state)
    return;
  // Otherwise the previous state's call manager would go on updating this model.
  if (_state)
    disconnect(&_state->calls(), nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(&_state->calls(), &CallManager::changed, this, &AudioSettingsModel::updated);
  Q_EMIT stateChanged();
  _load();
}

// Shows lists with just the default row at once and fills them when the devices are known.
// `_loaded` stays false until then, which keeps deviceErrorText() quiet during the listing.
void AudioSettingsModel::_load() {
  _loaded = false;
  _inputs = deviceChoices({});
  _outputs = deviceChoices({});
  Q_EMIT updated();
  if (!_state)
    return;
  QPointer<AudioSettingsModel> self(this);
  // Inputs first, then outputs; the lists show when both are in. (A failed
  // listing answers an empty list and sets the manager's device error.)
  const auto listed = [](QFuture<QList<MediaDevice>> f) {
    try {
      return f.result();
    } catch (...) {
      return QList<MediaDevice>();
    }
  };
  _state->calls()
      .devices(QStringLiteral("audioinput"))
      .then(uiContext(), [self, listed](QFuture<QList<MediaDevice>> inputs) {
        // The second listing is asked through the state, so both must still be there; the inner
        // step needs only the model.
        if (!self || !self->_state)
          return;
        const QList<MediaDevice> in = listed(inputs);
        self->_state->calls()
            .devices(QStringLiteral("audiooutput"))
            .then(uiContext(), [self, in, listed](QFuture<QList<MediaDevice>> outputs) {
              if (!self)
                return;
              self->_inputs = deviceChoices(in);
              self->_outputs = deviceChoices(listed(outputs));
              // Set before the signal, because the getters that are read in answer to it depend on
              // it.
              self->_loaded = true;
              Q_EMIT self->updated();
            });
      });
}

QStringList AudioSettingsModel::inputs() const {
  return labelsOf(_inputs);
}

QStringList AudioSettingsModel::outputs() const {
  return labelsOf(_outputs);
}

// Worked out on each read from the manager's saved device, so a change made elsewhere shows after
// the next `updated`.
int AudioSettingsModel::inputIndex() const {
  return _state ? selectedDevice(_inputs, _state->calls().micDevice()) : 0;
}

int AudioSettingsModel::outputIndex() const {
  return _state ? selectedDevice(_outputs, _state->calls().speakerDevice()) : 0;
}

QString AudioSettingsModel::volumeText() const {
  return percentText(_state ? _state->calls().callVolume() : 1.0);
}

QString AudioSettingsModel::deviceErrorText() const {
  // The error appears only when neither list has more than its default row; a single device found
  // in either list hides it.
  if (!_state || !_loaded || _inputs.size() > 1 || _outputs.size() > 1)
    return {};
  const auto& error = _state->calls().deviceError();
  return error ? QStringLiteral("Couldn't list your devices: ") + *error : QString();
}

QString AudioSettingsModel::ringErrorText() const {
  if (!_state)
    return {};
  const auto& error = _state->calls().ringError();
  return error ? QStringLiteral("Couldn't play the ringtone: ") + *error : QString();
}

void AudioSettingsModel::chooseInput(int index) {
  if (_state)
    _state->calls().chooseMic(idAt(_inputs, index));
}

void AudioSettingsModel::chooseOutput(int index) {
  if (_state)
    _state->calls().chooseSpeaker(idAt(_outputs, index));
}

// ------------------------------------------------------- RingtonePickerModel

RingtonePickerModel::RingtonePickerModel(QObject* parent) : QObject(parent) {}

void RingtonePickerModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(&_state->calls(), nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(&_state->calls(), &CallManager::changed, this, &RingtonePickerModel::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

// The manager is asked for a ringtone per kind of call, so switching the kind reads the other
// choice and rebuilds the rows.
void RingtonePickerModel::setVideo(bool video) {
  if (_video == video)
    return;
  _video = video;
  Q_EMIT stateChanged();
  _refresh();
}

// Rebuilds `_current` and `_entries` together, since index() looks one up in the other. A stored
// value that isn't a string counts as no choice and selects the default.
void RingtonePickerModel::_refresh() {
  _current.reset();
  QStringList tunes;
  if (_state) {
    const QVariant value = _state->calls().ringtoneChoiceValue(_video);
    if (value.typeId() == QMetaType::QString)
      _current = value.toString();
    tunes = _state->modEngine().ringtones().keys();
  }
  _entries = ringtoneEntries(tunes, _current);
  Q_EMIT updated();
}

QStringList RingtonePickerModel::labels() const {
  QStringList out;
  for (const RingtoneEntry& e : _entries)
    out.append(e.label);
  return out;
}

int RingtonePickerModel::index() const {
  return ringtoneIndex(_entries, _current);
}

// False means that the row for an own file was picked: nothing is stored, and the caller has to
// get a file and pass it to chooseFile(). An index outside the list is ignored and answers true.
bool RingtonePickerModel::choose(int index) {
  if (!_state || index < 0 || index >= _entries.size())
    return true;
  const std::optional<QString>& value = _entries[index].value;
  if (value == kOwnFileChoice)
    return false;
  // `value` refers into `_entries`, which _refresh() replaces, so it must not be used after this
  // call. The default is stored as an invalid QVariant.
  _state->calls().setRingtoneChoiceValue(value ? QVariant(*value) : QVariant(), _video);
  _refresh();
  play();
  return true;
}

// Answers an empty text on success, or the message to show. A URL that isn't a local file has an
// empty path and ends as unreadable.
QString RingtonePickerModel::chooseFile(const QUrl& file) {
  if (!_state)
    return {};
  QFile in(file.toLocalFile());
  if (!in.open(QIODevice::ReadOnly))
    return QStringLiteral("Couldn't read that file");
  // Checked by size first, so that an oversized file isn't read into memory.
  if (const auto refusal = ownRingtoneRefusal(in.size()))
    return *refusal;
  // Read one byte past the limit: a file that grew meanwhile is refused too.
  const QByteArray bytes = in.read(kMaxOwnRingtoneBytes + 1);
  if (const auto refusal = ownRingtoneRefusal(bytes.size()))
    return *refusal;
  // Only the file's name goes along, without its folder. Anything thrown while keeping it becomes
  // the answer, and the rows stay as they were.
  try {
    (void)_state->calls().keepOwnRingtone(QFileInfo(in.fileName()).fileName(), bytes, _video);
  } catch (...) {
    return failureText(std::current_exception());
  }
  _refresh();
  play();
  return {};
}

// Plays what the manager has stored, so callers store the choice first.
void RingtonePickerModel::play() {
  if (_state)
    _state->calls().previewRingtone(_video);
}

// --------------------------------------------------------- ScreenPickerModel

ScreenPickerModel::ScreenPickerModel(QObject* parent) : QAbstractListModel(parent) {}

int ScreenPickerModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows have no children, as a list model must answer for a valid parent.
  return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> ScreenPickerModel::roleNames() const {
  return {{IdRole, "sourceId"},
          {NameRole, "name"},
          {ThumbnailRole, "thumbnail"},
          {HasThumbnailRole, "hasThumbnail"}};
}

QVariant ScreenPickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count())
    return {};
  const ScreenSource& s = _sources[index.row()];
  switch (role) {
    case IdRole:
      return s.id;
    case NameRole:
      return s.name;
    case ThumbnailRole:
      return s.thumbnail;
    case HasThumbnailRole:
      return !s.thumbnail.isNull();
    default:
      return {};
  }
}

void ScreenPickerModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
  if (!_state)
    return;
  _loading = true;
  Q_EMIT updated();
  QPointer<ScreenPickerModel> self(this);
  _state->calls()
      .screenSources(QSize(kThumbWidth, kThumbHeight))
      .then(uiContext(), [self](QFuture<QList<ScreenSource>> listed) {
        if (!self)
          return;
        QList<ScreenSource> sources;
        try {
          sources = pickerOrder(listed.result());
        } catch (...) {
          // A failed request shows an empty list.
        }
        // An empty list is skipped because the insertion would run from row 0 to row -1, which
        // beginInsertRows() doesn't allow.
        if (!sources.isEmpty()) {
          self->beginInsertRows({}, 0, static_cast<int>(sources.size()) - 1);
          self->_sources = std::move(sources);
          self->endInsertRows();
        }
        // Cleared after a failed request too, so the view doesn't stay in its loading state.
        self->_loading = false;
        Q_EMIT self->updated();
      });
}

// ------------------------------------------------------------- CallThumbnail

void CallThumbnail::setImage(const QImage& image) {
  _image = image;
  Q_EMIT imageChanged();
  update();
}

// Fills the box and crops the overhang evenly. A picture of 100×100 in a box of 200×100 is scaled
// to 200×200 and drawn from y = -50, so the clip cuts 50 from the top and 50 from the bottom.
// Without the clip it would paint over neighbouring items.
void CallThumbnail::paint(QPainter* painter) {
  if (_image.isNull())
    return;
  const QSizeF box = size();
  const QSizeF picture = _image.size();
  const QSizeF scaled = picture.scaled(box, Qt::KeepAspectRatioByExpanding);
  const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                      scaled.width(), scaled.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipRect(QRectF(QPointF(0, 0), box));
  painter->drawImage(target, _image);
}

}  // namespace vel::app
