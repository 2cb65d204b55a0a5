// Ring playback: reading an uncompressed WAVE file (the synthesised tunes
// and the user's own WAVE files), and the player that loops it on the
// desktop's sound server through PulseAudio's simple API (PipeWire serves
// it too).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "app/calls/ringtones.hpp"

namespace vel::app {

// 16-bit PCM samples of a WAVE file, interleaved, little-endian.
struct WaveData {
  int rate = 0;
  int channels = 0;
  QByteArray pcm;
};

// The samples of a mono or stereo 16-bit PCM WAVE file; none for anything
// else (another encoding, a damaged or truncated header, no samples). A
// sample chunk that claims more bytes than the file holds is cut to what
// is there.
std::optional<WaveData> readWave(const QByteArray& bytes);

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
