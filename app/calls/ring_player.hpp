// Ring playback: the player that loops an uncompressed WAVE file (read by
// readWave) on the desktop's sound server through PulseAudio's simple API
// (PipeWire serves it too).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "app/calls/ringtones.hpp"

namespace vel::app {

// Plays a WAVE file on a worker thread, looping until `stop`. `play` opens
// the sound server at once, so a missing server fails the call (and the
// ring error shows it) instead of failing silently later.
class PulseRingPlayer final : public RingPlayer {
 public:
  static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

  PulseRingPlayer();
  ~PulseRingPlayer() override;
  PulseRingPlayer(const PulseRingPlayer&) = delete;
  PulseRingPlayer& operator=(const PulseRingPlayer&) = delete;

  void play(const QString& path, bool loop, double volume) override;
  void stop() override;

 private:
  struct Playback;
  std::unique_ptr<Playback> _playback;
};

}  // namespace vel::app
