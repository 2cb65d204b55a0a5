// Ring playback: the player that loops a ringtone on the desktop's sound
// server through PulseAudio's simple API (PipeWire serves it too). An
// uncompressed WAVE file (read by readWave) plays as it is; any other sound
// file goes through the sound codec (opened on first use); a file that
// cannot be played rings the built-in tune instead.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/calls/ringtones.hpp"

namespace vel::app {

// Plays a ringtone on a worker thread, looping until `stop`. Reading and
// decoding the file and connecting to the sound server happen on that
// thread, so `play` never waits for the sound server; what became of a
// ring is told to the event handler, from the worker thread.
class PulseRingPlayer final : public RingPlayer {
 public:
  static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
  // The longest part of a decoded file that rings (it loops).
  static constexpr int kMaxDecodedSeconds = 60;

  enum class Event {
    Playing,   // the sound server took the ring
    FellBack,  // the file could not be played: the built-in tune rings
    Failed,    // nothing rings (the text says why)
  };
  using EventHandler = std::function<void(Event, const QString&)>;

  PulseRingPlayer();
  ~PulseRingPlayer() override;
  PulseRingPlayer(const PulseRingPlayer&) = delete;
  PulseRingPlayer& operator=(const PulseRingPlayer&) = delete;

  // Called on the worker thread; set before the first play.
  void setEventHandler(EventHandler handler) { _handler = std::move(handler); }

  void play(const QString& path, bool loop, double volume) override;
  void stop() override;
  // Playing tells none, Failed its text; a fallback to the built-in tune is
  // no failure.
  void setOutcomeHandler(Outcome handler) override;

  // The samples a ringtone file plays as: the WAVE file's own, else the
  // codec's decoding of it; none when neither reads it. Blocking.
  static std::optional<WaveData> ringSamples(const QString& path);

 private:
  struct Playback;
  std::shared_ptr<Playback> _playback;
  EventHandler _handler;
};

}  // namespace vel::app
