#include "app/calls/call_manager.hpp"

#include <QUuid>

#include "app/settings.hpp"
#include "app/state/future.hpp"

namespace vel::app {

namespace {

QFuture<void> unavailable() {
  QPromise<void> promise;
  promise.start();
  promise.setException(
      std::make_exception_ptr(CallError(QStringLiteral("Calls aren't available in this build"))));
  promise.finish();
  return promise.future();
}

}  // namespace

CallManager::CallManager(AppState& state, Settings& settings, QObject* parent)
    : QObject(parent),
      _state(state),
      _settings(settings),
      _deviceSession(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

std::optional<UiVoiceRoom> CallManager::room(qint64 channel) const {
  const auto it = _rooms.constFind(channel);
  if (it == _rooms.constEnd())
    return std::nullopt;
  return *it;
}

void CallManager::onRoom(const UiVoiceRoom& room) {
  if (room.members.isEmpty())
    _rooms.remove(room.channel);
  else
    _rooms.insert(room.channel, room);
  Q_EMIT roomChanged(room.channel);
  Q_EMIT changed();
}

QFuture<void> CallManager::onSignal(qint64 from, qint64 channel, const QString& body) {
  Q_UNUSED(from);
  Q_UNUSED(channel);
  Q_UNUSED(body);
  return doneFuture();
}

QFuture<void> CallManager::hangUp() {
  if (_call) {
    _call.reset();
    Q_EMIT changed();
  }
  return doneFuture();
}

QFuture<void> CallManager::startCall(qint64 peer, bool video) {
  Q_UNUSED(peer);
  Q_UNUSED(video);
  return unavailable();
}

QFuture<void> CallManager::joinRoom(qint64 channel, bool video) {
  Q_UNUSED(channel);
  Q_UNUSED(video);
  return unavailable();
}

void CallManager::setUserVolume(qint64 user, double volume) {
  Json volumes = Json::object();
  if (const Json* stored = _settings.value(pref::userVolumes); stored && stored->is_object())
    volumes = *stored;
  volumes[QString::number(user).toStdString()] = volume;
  _settings.set(pref::userVolumes, volumes);
  Q_EMIT changed();
}

void CallManager::setCallVolume(double volume) {
  _settings.set(pref::callVolume, volume);
  Q_EMIT changed();
}

void CallManager::chooseSpeaker(const QString& device) {
  _settings.set(pref::speakerDevice, device.toStdString());
  Q_EMIT changed();
}

void CallManager::chooseMic(const std::optional<QString>& device) {
  _settings.set(pref::micDevice, device ? Json(device->toStdString()) : Json(nullptr));
  Q_EMIT changed();
}

}  // namespace vel::app
