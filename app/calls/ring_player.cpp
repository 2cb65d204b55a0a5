/*
 * Rings a sound file on a thread of its own: the samples are read or decoded, scaled to the volume
 * and written in small pieces to the sound server until the ring ends or is stopped. A Playback
 * holds the ring's thread and its stop flag, the one piece of state that the thread shares with
 * the player. A new ring first stops the one before; stopping sets the flag and hands the Playback
 * to a one-thread pool for release, because ending a thread means waiting for it.
 */
#include "app/calls/ring_player.hpp"

#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/codec/sound_codec_loader.hpp"

namespace vel::app {

namespace {

constexpr int kDecodeRate = 44'100;
constexpr int kDecodeChannels = 2;

// Ends finished players' threads off the caller's thread.
QThreadPool& reaper() {
  // The pool is allocated once and not deleted, so no pool destructor waits for unfinished rings
  // when the program exits.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

void applyGain(QByteArray& pcm, double volume) {
  // A volume that isn't finite counts as 1, because std::clamp would let a NaN through. With a
  // gain of 0 to 1 no scaled sample can leave the 16-bit range.
  const double gain = std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 1.0);
  auto* data = reinterpret_cast<uchar*>(pcm.data());
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    const auto s = static_cast<qint16>(data[i] | (data[i + 1] << 8));
    const auto scaled = static_cast<qint16>(std::lround(s * gain));
    data[i] = static_cast<uchar>(scaled & 0xFF);
    data[i + 1] = static_cast<uchar>((static_cast<quint16>(scaled) >> 8) & 0xFF);
  }
}

}  // namespace

struct PulseRingPlayer::Playback {
  std::atomic<bool> stopping{false};
  std::thread worker;

  ~Playback() {
    // The flag comes before the join, or a looping ring would never end; without the join,
    // destroying a running std::thread would terminate the program.
    stopping = true;
    if (worker.joinable())
      worker.join();
  }

  void run(const QString& path, bool loop, double volume, const EventHandler& handler) {
    const auto tell = [&handler](Event event, const QString& text) {
      if (handler)
        handler(event, text);
    };
    std::optional<WaveData> wave = ringSamples(path);
    if (!wave) {
      wave = readWave(bellWav(builtInTune(false)));
      tell(Event::FellBack, QStringLiteral("The ringtone file can't be played"));
    }
    if (!wave || stopping)
      return;
    // The volume is applied to the samples themselves, so that a ring never
    // plays louder than the file.
    applyGain(wave->pcm, volume);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(wave->rate);
    spec.channels = static_cast<uint8_t>(wave->channels);
    const SoundServerApi* server = nullptr;
    try {
      server = &soundServer();
    } catch (const SoundCodecError& e) {
      tell(Event::Failed, QStringLiteral("Couldn't play the ringtone: ") + e.message());
      return;
    }
    int error = 0;
    pa_simple* stream = server->newStream(nullptr, "Veyra", PA_STREAM_PLAYBACK, nullptr, "Ringtone",
                                          &spec, nullptr, nullptr, &error);
    if (stream == nullptr) {
      tell(Event::Failed, QStringLiteral("Couldn't play the ringtone: ") +
                              QString::fromUtf8(server->strerror(error)));
      return;
    }
    tell(Event::Playing, QString());
    // Writes of a twentieth of a second each, so that a stop is heard at once.
    const std::size_t chunk = static_cast<std::size_t>(wave->rate / 20) * 2 * wave->channels;
    const auto* bytes = reinterpret_cast<const uint8_t*>(wave->pcm.constData());
    const auto total = static_cast<std::size_t>(wave->pcm.size());
    bool ok = true;
    // Repeats go to the same stream, so it isn't reopened between them. The samples are never
    // empty here; with none, a looping ring would spin without writing until stopped.
    do {
      for (std::size_t at = 0; ok && at < total && !stopping; at += chunk) {
        int err = 0;
        ok = server->write(stream, bytes + at, std::min(chunk, total - at), &err) >= 0;
      }
    } while (ok && loop && !stopping);
    if (ok && !stopping)
      (void)server->drain(stream, &error);
    // Freeing the stream cuts what the server still holds buffered.
    server->free(stream);
  }
};

std::optional<WaveData> PulseRingPlayer::ringSamples(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
    return std::nullopt;
  // One byte beyond the limit is asked for, so a file that grew after the size check is still
  // refused.
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes)
    return std::nullopt;
  if (auto wave = readWave(bytes))
    return wave;
  try {
    const std::vector<int16_t> pcm =
        decodeSound(path, kDecodeRate, kDecodeChannels,
                    static_cast<std::size_t>(kDecodeRate) * kMaxDecodedSeconds);
    WaveData wave;
    wave.rate = kDecodeRate;
    wave.channels = kDecodeChannels;
    wave.pcm = QByteArray(reinterpret_cast<const char*>(pcm.data()),
                          static_cast<qsizetype>(pcm.size() * sizeof(int16_t)));
    if (wave.pcm.isEmpty())
      return std::nullopt;
    return wave;
  } catch (const SoundCodecError&) {
    return std::nullopt;
  }
}

PulseRingPlayer::PulseRingPlayer() = default;

PulseRingPlayer::~PulseRingPlayer() {
  stop();
}

void PulseRingPlayer::play(const QString& path, bool loop, double volume) {
  stop();
  auto playback = std::make_shared<Playback>();
  Playback* p = playback.get();
  // The thread gets a plain pointer: with a shared one it could become the last owner, and the
  // destructor would then join the thread from within itself.
  p->worker = std::thread(
      [p, path, loop, volume, handler = _handler] { p->run(path, loop, volume, handler); });
  _playback = std::move(playback);
}

void PulseRingPlayer::setOutcomeHandler(Outcome handler) {
  // An empty handler clears the slot, because wrapping it would give a callable that passes run's
  // check and then throws.
  if (!handler) {
    _handler = nullptr;
    return;
  }
  _handler = [handler = std::move(handler)](Event event, const QString& text) {
    if (event == Event::Playing)
      handler(std::nullopt);
    else if (event == Event::Failed)
      handler(text);
  };
}

void PulseRingPlayer::stop() {
  if (!_playback)
    return;
  // The worker ends within one write; it is waited for elsewhere.
  auto playback = std::move(_playback);
  playback->stopping = true;
  QThreadPool& pool = reaper();
  pool.start([playback]() mutable { playback.reset(); });
}

}  // namespace vel::app
