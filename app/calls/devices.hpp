// The audio rules of calls that do not depend on the engine: the playback
// volume of a person from the call and personal volumes, the limiter that
// keeps a gain above 1 from clipping, and one tick of the level watcher.
#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>
#include <optional>

#include "app/calls/media.hpp"

namespace vel::app {

// The level watcher reads statistics this often.
inline constexpr int kLevelTickMs = 300;
// A level must move by more than this for the screens to redraw.
inline constexpr double kLevelStep = 0.02;
// The call screen shows a person speaking above this level, and the own
// microphone ring above kMicRingLevel.
inline constexpr double kSpeakingLevel = 0.03;
inline constexpr double kMicRingLevel = 0.02;

// The playback volume for a person: the product of the call volume and the
// person's volume, clamped to 0 … 4; above 1 it is stretched so that 2
// plays at 4 and 4 at 10 ((v − 1) × 3 + 1); below 1 it is used as is.
double playbackVolume(double callVolume, double userVolume);

// One sample (−1 … 1) played at `gain`: linear while the result stays
// below the knee, then bent smoothly towards full scale, which it never
// reaches, so that a loud voice turned up does not clip. Gains up to 1
// are purely linear.
double gainSample(double sample, double gain);
inline constexpr double kLimiterKnee = 0.8;

[[nodiscard]] bool isSpeaking(double level);
[[nodiscard]] bool micRingOn(double level);

// The levels of one statistics reading of one peer: the greatest
// "inbound-rtp" audio level (the person) and the greatest "media-source"
// audio level (the own microphone as sent), 0 when none.
struct PeerLevels {
  double inbound = 0;
  double local = 0;
};
PeerLevels levelsOf(const QList<StatsReport>& reports);

// One watcher tick: the new levels of the peers that answered, the local
// level over all of them, and whether anything moved by more than the step.
struct LevelTick {
  QHash<qint64, double> peers;  // user -> new level
  double mic = 0;
  bool changed = false;
};
// `previous` holds every peer's current level; `readings` the peers that
// answered this tick (a peer whose statistics failed is left out and keeps
// its level). The own level is 0 while muted.
LevelTick levelTick(const QHash<qint64, double>& previous, double previousMic,
                    const QHash<qint64, PeerLevels>& readings, bool muted);

}  // namespace vel::app
