/*
 * Holds the arithmetic for call sound: playback volume, amplified samples and the levels that show
 * who is speaking. The functions keep no state; levelsOf condenses one connection's reports, and
 * levelTick compares such readings with the previous values its caller passes in.
 */
#include "app/calls/devices.hpp"

#include <algorithm>
#include <cmath>

namespace vel::app {

// Up to 1 the volume is linear; above, each step counts three times. So 0.5 stays 0.5, 2 gives 4,
// and the cap of 4 gives 10.
double playbackVolume(double callVolume, double userVolume) {
  double v = callVolume * userVolume;
  if (!std::isfinite(v))
    v = 1.0;
  v = std::clamp(v, 0.0, 4.0);
  if (v > 1.0)
    v = (v - 1.0) * 3.0 + 1.0;
  return v;
}

double gainSample(double sample, double gain) {
  const double x = sample * std::max(gain, 0.0);
  if (gain <= 1.0)
    return std::clamp(x, -1.0, 1.0);
  const double a = std::abs(x);
  if (a <= kLimiterKnee)
    return x;
  // Above the knee the excess is squeezed into the headroom left: the
  // curve meets the line with the same slope and tends to 1 without
  // reaching it (e / (1 + e) stays below 1 for every finite e).
  constexpr double headroom = 1.0 - kLimiterKnee;
  // One headroom above the knee, e is 1 and the result lies halfway between knee and 1.
  const double e = (a - kLimiterKnee) / headroom;
  const double bent = kLimiterKnee + headroom * (e / (1.0 + e));
  return std::copysign(bent, x);
}

bool isSpeaking(double level) {
  return level > kSpeakingLevel;
}

bool micRingOn(double level) {
  return level > kMicRingLevel;
}

PeerLevels levelsOf(const QList<StatsReport>& reports) {
  PeerLevels out;
  for (const StatsReport& r : reports) {
    if (!r.audioLevel || !std::isfinite(*r.audioLevel) || r.kind != QLatin1String("audio"))
      continue;
    if (r.type == QLatin1String("inbound-rtp"))
      out.inbound = std::max(out.inbound, *r.audioLevel);
    else if (r.type == QLatin1String("media-source"))
      out.local = std::max(out.local, *r.audioLevel);
  }
  return out;
}

LevelTick levelTick(const QHash<qint64, double>& previous, double previousMic,
                    const QHash<qint64, PeerLevels>& readings, bool muted) {
  LevelTick tick;
  double local = 0;
  for (auto it = readings.constBegin(); it != readings.constEnd(); ++it) {
    const double now = it->inbound;
    // A peer without a previous reading is compared with silence.
    if (std::abs(now - previous.value(it.key(), 0.0)) > kLevelStep)
      tick.changed = true;
    tick.peers.insert(it.key(), now);
    // The loudest local reading stands for the microphone.
    local = std::max(local, it->local);
  }
  tick.mic = muted ? 0.0 : local;
  if (std::abs(tick.mic - previousMic) > kLevelStep)
    tick.changed = true;
  return tick;
}

}  // namespace vel::app
