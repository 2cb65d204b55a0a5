// The records of activity detection as the UI sees them (the bridge encodes
// them), and the installed game that the launcher scan finds.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/session/ui_records.hpp"

namespace vel::detect {

// The records the UI sees, generated from the bridge definition with the
// others (core/session/ui_records.hpp):
//   UiCustomGame   a game that the user added by hand: the file name of its
//                  executable (for example game.exe) and the name to show
//   UiDetected     one detection. `kind` is "playing" for a game, "listening"
//                  or "watching" for media. A game has its name, an empty
//                  detail and the launcher's name (or nothing) as `app`; media
//                  has the title, the artist (may be empty) and the media
//                  app's display name
//   UiDetectedAll  the answer of one detection: at most one game and one
//                  media session
using session::UiCustomGame;
using session::UiDetected;
using session::UiDetectedAll;

// A game that a launcher installed. `folder` is its install folder,
// lower-cased, with "\" separators and one "\" at the end: a process whose
// lower-cased path starts with it belongs to the game.
struct InstalledGame {
  std::string folder;
  std::string name;
  std::string launcher;  // "Steam" or "Epic Games"
  bool operator==(const InstalledGame&) const = default;
};

inline constexpr const char* kPlaying = "playing";
inline constexpr const char* kListening = "listening";
inline constexpr const char* kWatching = "watching";

// A game detection: kind "playing", the name, an empty detail and the app.
inline UiDetected make_playing(std::string name, std::string app) {
  return UiDetected{kPlaying, std::move(name), {}, std::move(app)};
}

}  // namespace vel::detect
