// The call manager's devices, volumes and speaking levels.
#include "app/calls/call_manager.hpp"
#include "app/calls/call_manager_helpers.hpp"

namespace vel::app {

using namespace call_helpers;

// ------------------------------------------------- devices and volumes

QFuture<QList<MediaDevice>> CallManager::devices(const QString& kind) {
  const auto hasAudio = [](const QList<MediaDevice>& list) {
    return std::any_of(list.begin(), list.end(), [](const MediaDevice& d) {
      return d.kind == kAudioInput || d.kind == kAudioOutput;
    });
  };
  QFuture<QList<MediaDevice>> listed;
  // An engine that throws at once is turned into a failed future, so that both kinds of failure
  // reach the last continuation.
  try {
    listed = _media.enumerateDevices();
  } catch (...) {
    listed = QtFuture::makeExceptionalFuture<QList<MediaDevice>>(std::current_exception());
  }
  QFuture<QList<MediaDevice>> all =
      after(this, listed, [this, hasAudio](const QList<MediaDevice>& first) {
        // With the microphone already open in a call, a list without audio devices is taken as it
        // stands and no second stream is opened.
        if (hasAudio(first) || _localStream)
          return readyFuture(first);
        // The engine names audio devices only once the microphone was
        // opened: open it once, let it go, and ask again.
        return after(this, _media.getUserMedia({{"audio", true}, {"video", false}}),
                     [this](const StreamPtr& stream) {
                       stopAll(stream);
                       return _media.enumerateDevices();
                     })
            .unwrap();
      }).unwrap();
  // Takes the future instead of its value, so a failed listing or a refused microphone is caught
  // here: the caller gets an empty list and the text goes to `_deviceError`.
  return after(this, all, [this, kind](QFuture<QList<MediaDevice>> done) {
    QList<MediaDevice> out;
    try {
      for (const MediaDevice& d : done.result()) {
        if (d.kind == kind && !d.deviceId.isEmpty())
          out.append(d);
      }
      // An earlier error is cleared by the next listing that works; `changed` fires only if there
      // was one.
      if (_deviceError) {
        _deviceError.reset();
        _changed();
      }
    } catch (...) {
      _deviceError = failureText(std::current_exception());
      _changed();
      out.clear();
    }
    return out;
  });
}

std::optional<QString> CallManager::speakerDevice() const {
  return _settings.speakerDevice();
}

std::optional<QString> CallManager::micDevice() const {
  return _settings.micDevice();
}

void CallManager::_applyOutput() {
  (void)after(this, devices(kAudioOutput), [this](const QList<MediaDevice>& outputs) {
    // Also the result of a failed listing; the current output is then left as it is.
    if (outputs.isEmpty())
      return;
    // A saved speaker that is not listed now gives way to the first output. The setting is kept,
    // so the speaker is used again once a later run finds it.
    QString chosen = outputs.front().deviceId;
    if (const std::optional<QString> saved = speakerDevice()) {
      if (std::any_of(outputs.begin(), outputs.end(),
                      [&](const MediaDevice& d) { return d.deviceId == *saved; }))
        chosen = *saved;
    }
    // The engine can fail by throwing or through its future; neither may disturb the call.
    try {
      ignoreFailure(this, _media.selectAudioOutput(chosen));
    } catch (...) {
    }
  });
}

void CallManager::chooseSpeaker(const std::optional<QString>& device) {
  _settings.set(pref::speakerDevice, device ? Json(device->toStdString()) : Json(nullptr));
  _applyOutput();
  _changed();
}

void CallManager::chooseMic(const std::optional<QString>& device) {
  _settings.set(pref::micDevice, device ? Json(device->toStdString()) : Json(nullptr));
  // Without an open stream only the setting changes. Clearing the choice does not switch a running
  // microphone either.
  if (device && _localStream) {
    try {
      ignoreFailure(this, _media.selectAudioInput(*device));
    } catch (...) {
    }
  }
  _changed();
}

double CallManager::callVolume() const {
  return _settings.callVolume();
}

void CallManager::setCallVolume(double volume) {
  _settings.set(pref::callVolume, volume);
  _applyVolumes();
  _changed();
}

double CallManager::userVolume(qint64 user) const {
  return _settings.userVolume(user);
}

// Copies the stored map, sets one entry and writes the whole map back, so other people's volumes
// survive. Keys are decimal ids: user 42 is stored under "42". A stored value that is not an
// object is replaced by a new map.
void CallManager::setUserVolume(qint64 user, double volume) {
  Json volumes = Json::object();
  if (const Json* stored = _settings.value(pref::userVolumes); stored && stored->is_object())
    volumes = *stored;
  volumes[QString::number(user).toStdString()] = volume;
  _settings.set(pref::userVolumes, volumes);
  _applyVolumes();
  _changed();
}

void CallManager::_applyVolumes() {
  if (!_call)
    return;
  for (auto& [user, peer] : _call->peers)
    _applyVolume(peer);
}

void CallManager::_applyVolume(const PeerHandle& peer) {
  // No audio has arrived from this person yet, so there is nothing to set.
  if (!peer->audioTrack)
    return;
  try {
    peer->audioTrack->setVolume(playbackVolume(callVolume(), userVolume(peer->user)));
  } catch (...) {
  }
}

double CallManager::peerLevel(qint64 user) const {
  if (!_call)
    return 0;
  const auto it = _call->peers.find(user);
  return it == _call->peers.end() ? 0 : it->second->level;
}

bool CallManager::speaking(qint64 user) const {
  return isSpeaking(peerLevel(user));
}

void CallManager::_watchLevels() {
  _levelTimer.reset();
  // A reading still out for an earlier call must not hold this one back.
  _levelsPending = false;
  _levelTimer = _clock.every(kLevelTickMs, [this] { _levelTick(); });
}

void CallManager::_levelTick() {
  // The timer ends itself on the first tick after the call is gone.
  if (!_call) {
    _levelTimer.reset();
    return;
  }
  // A round that takes longer than one tick is not overtaken by a second one.
  if (_levelsPending)
    return;
  struct Round {
    QHash<qint64, PeerLevels> readings;
    int waiting = 0;
  };
  auto round = std::make_shared<Round>();
  const CallPtr call = _call;
  QList<std::pair<qint64, QFuture<QList<StatsReport>>>> asks;
  for (auto& [user, peer] : call->peers) {
    if (!peer->connection)
      continue;
    // A peer that throws here is never added to `asks`, so the round does not wait for it.
    try {
      asks.append({user, peer->connection->getStats()});
    } catch (...) {
    }
  }
  const auto finish = [this, call, round] {
    _levelsPending = false;
    // The call ended or was replaced while the readings were out, so they are dropped.
    if (_call != call)
      return;
    QHash<qint64, double> previous;
    for (auto& [user, peer] : call->peers)
      previous.insert(user, peer->level);
    const LevelTick tick = levelTick(previous, _micLevel, round->readings, _muted);
    for (auto it = tick.peers.constBegin(); it != tick.peers.constEnd(); ++it) {
      // Looked up again because the person may have left since the round began.
      if (const auto p = call->peers.find(it.key()); p != call->peers.end())
        p->second->level = it.value();
    }
    _micLevel = tick.mic;
    if (tick.changed) {
      Q_EMIT levelsChanged();
      _changed();
    }
  };
  // With nobody to ask, no continuation would ever call `finish`, so it runs directly with empty
  // readings.
  if (asks.isEmpty()) {
    finish();
    return;
  }
  _levelsPending = true;
  // Set to the full number before any continuation is attached. With three peers it runs 3, 2, 1,
  // 0, and only the last answer calls `finish`.
  round->waiting = static_cast<int>(asks.size());
  for (auto& [user, stats] : asks) {
    (void)after(this, stats, [round, user, finish](QFuture<QList<StatsReport>> done) {
      try {
        round->readings.insert(user, levelsOf(done.result()));
      } catch (...) {
        // This peer is skipped this tick.
      }
      // Counted down outside the try, so a failed reading also counts; otherwise the round would
      // stay pending and block later ticks.
      if (--round->waiting == 0)
        finish();
    });
  }
}

}  // namespace vel::app
