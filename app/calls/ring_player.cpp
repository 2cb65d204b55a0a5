#include "app/calls/ring_player.hpp"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace vel::app {

struct PulseRingPlayer::Playback {
  pa_simple* stream = nullptr;
  std::atomic<bool> stopping{false};
  std::thread worker;

  ~Playback() {
    stopping = true;
    if (worker.joinable())
      worker.join();
    if (stream != nullptr)
      pa_simple_free(stream);
  }
};

PulseRingPlayer::PulseRingPlayer() = default;

PulseRingPlayer::~PulseRingPlayer() {
  stop();
}

void PulseRingPlayer::play(const QString& path, bool loop, double volume) {
  stop();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw RingtoneError(QStringLiteral("Couldn't open the ringtone: ") + file.errorString());
  if (file.size() > kMaxFileBytes)
    throw RingtoneError(QStringLiteral("The ringtone file is too large"));
  std::optional<WaveData> wave = readWave(file.readAll());
  if (!wave)
    throw RingtoneError(QStringLiteral("Only uncompressed WAVE sounds can ring"));

  // The volume is applied to the samples themselves, so that a ring never
  // plays louder than the file.
  const double gain = std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 1.0);
  auto* data = reinterpret_cast<uchar*>(wave->pcm.data());
  for (qsizetype i = 0; i + 1 < wave->pcm.size(); i += 2) {
    const auto s = static_cast<qint16>(data[i] | (data[i + 1] << 8));
    const auto scaled = static_cast<qint16>(std::lround(s * gain));
    data[i] = static_cast<uchar>(scaled & 0xFF);
    data[i + 1] = static_cast<uchar>((static_cast<quint16>(scaled) >> 8) & 0xFF);
  }

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(wave->rate);
  spec.channels = static_cast<uint8_t>(wave->channels);
  int error = 0;
  auto playback = std::make_unique<Playback>();
  playback->stream = pa_simple_new(nullptr, "Veyra", PA_STREAM_PLAYBACK, nullptr, "Ringtone", &spec,
                                   nullptr, nullptr, &error);
  if (playback->stream == nullptr)
    throw RingtoneError(QStringLiteral("Couldn't play the ringtone: ") +
                        QString::fromUtf8(pa_strerror(error)));

  // Writes of a twentieth of a second each, so that a stop is heard at once.
  const std::size_t chunk = static_cast<std::size_t>(wave->rate / 20) * 2 * wave->channels;
  Playback* p = playback.get();
  p->worker = std::thread([p, pcm = std::move(wave->pcm), loop, chunk] {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.constData());
    const auto total = static_cast<std::size_t>(pcm.size());
    do {
      for (std::size_t at = 0; at < total && !p->stopping; at += chunk) {
        int err = 0;
        if (pa_simple_write(p->stream, bytes + at, std::min(chunk, total - at), &err) < 0)
          return;
      }
    } while (loop && !p->stopping);
    if (!p->stopping) {
      int err = 0;
      (void)pa_simple_drain(p->stream, &err);
    }
  });
  _playback = std::move(playback);
}

void PulseRingPlayer::stop() {
  if (!_playback)
    return;
  // The worker ends within one write; freeing the stream then cuts what the
  // server still holds buffered.
  _playback.reset();
}

}  // namespace vel::app
