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
  _ringVideo = video;
  // Without a view of the call there is nothing to answer or silence it
  // with: the ring waits for one.
  if (incomingViewShown())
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
  _ringVideo.reset();
  _previewTimer.reset();
  try {
    _player.stop();
  } catch (...) {
  }
}

void CallManager::registerIncomingView(QObject* view) {
  if (view == nullptr || _incomingViews.contains(view))
    return;
  _incomingViews.append(view);
  connect(view, &QObject::destroyed, this, [this, view] { unregisterIncomingView(view); });
  // The first view of a call that already rings starts its sound.
  if (_incomingViews.size() == 1 && _incoming && _ringVideo)
    _playRing(*_ringVideo);
}

void CallManager::unregisterIncomingView(QObject* view) {
  if (!_incomingViews.removeOne(view))
    return;
  disconnect(view, &QObject::destroyed, this, nullptr);
  // The last view gone: the call rings on silently until it is answered,
  // declined or times out.
  if (_incomingViews.isEmpty() && _ringVideo) {
    try {
      _player.stop();
    } catch (...) {
    }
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
