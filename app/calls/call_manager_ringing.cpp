// The call manager's ringing and ringtones.
#include "app/calls/call_manager.hpp"
#include "app/calls/call_manager_helpers.hpp"

namespace vel::app {

using namespace call_helpers;

// --------------------------------------------------------------- ringing

void CallManager::_startRinging(const QString& text, bool video) {
  if (_incoming && !_host.foreground()) {
    const QString title = _incoming->name ? *_incoming->name : _host.handleOf(_incoming->from);
    const QString target =
        _incoming->room ? QString() : QStringLiteral("dm:") + QString::number(_incoming->from);
    _host.notify(title, text, target);
  }
  _playRing(video);
}

void CallManager::_playRing(bool video) {
  try {
    const std::optional<QString> path = ringtoneFile(_settings, _services.ringCacheFolder, video);
    if (!path)
      return;
    _player.stop();
    _player.play(*path, true, kRingVolume);
    if (_ringError) {
      _ringError.reset();
      _changed();
    }
  } catch (const RingtoneError& e) {
    _ringError = e.message();
    _changed();
  } catch (const std::exception& e) {
    _ringError = QString::fromUtf8(e.what());
    _changed();
  }
}

void CallManager::_stopRinging() {
  _previewTimer.reset();
  try {
    _player.stop();
  } catch (...) {
  }
}

void CallManager::previewRingtone(bool video) {
  if (_incoming || _call)
    return;
  _playRing(video);
  _previewTimer = _clock.after(kPreviewMs, [this] {
    _previewTimer.reset();
    if (!_incoming)
      _player.stop();
  });
}

QVariant CallManager::ringtoneChoiceValue(bool video) const {
  return optionalText(ringtoneChoice(_settings, video));
}

void CallManager::setRingtoneChoiceValue(const QVariant& value, bool video) {
  setRingtoneChoice(_settings, textFrom(value), video);
  _changed();
}

QString CallManager::keepOwnRingtone(const QString& name, const QByteArray& bytes, bool video) {
  const QString path = keepRingtoneFile(_services.appFolder, name, bytes, video, _clock.nowMs());
  setRingtoneChoice(_settings, QStringLiteral("file:") + path, video);
  _changed();
  return path;
}

}  // namespace vel::app
