// The platform layer of activity detection: the running processes, the game
// launchers' folders, and the system's media sessions. The detection logic
// works on what these give, in the Windows forms it was defined on; each
// platform supplies its own implementation (see linux.hpp), tests use fakes.
//
// Implementations must be safe to call from several threads at once: two
// detections may overlap.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::detect {

// The running processes.
class ProcessList {
 public:
  virtual ~ProcessList() = default;

  // The full image path of every process that may be queried, as UTF-8 text,
  // in the system's order. Never fails: what cannot be read is left out.
  virtual std::vector<std::string> image_paths() = 0;
};

// Where the game launchers keep their libraries and manifests, and the file
// access that the installed-games scan needs. Paths are texts whose parts are
// separated by "\" (the scan joins them so); an implementation maps them to
// its own file system.
class GameFolders {
 public:
  virtual ~GameFolders() = default;

  // The Steam installation folders, in search order.
  virtual std::vector<std::string> steam_roots() = 0;

  // The Epic Games launcher's manifests folder; nothing where the launcher
  // does not exist.
  virtual std::optional<std::string> epic_manifests_folder() = 0;

  // The names of a folder's entries in listing order (names that are not
  // valid UTF-8 have their invalid parts replaced); nothing when the folder
  // cannot be listed.
  virtual std::optional<std::vector<std::string>> list_folder(const std::string& path) = 0;

  // A file's content; nothing when it cannot be read or is not UTF-8 text.
  virtual std::optional<std::string> read_text(const std::string& path) = 0;
};

// An environment variable's value; nothing when it is not set or not valid
// text.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The Windows layout of the launchers, from the standard environment
// variables: "<ProgramFiles(x86)>\Steam" then "<ProgramFiles>\Steam", each
// when its variable is set.
std::vector<std::string> windows_steam_roots(const Environment& env);

// "<ProgramData>\Epic\EpicGamesLauncher\Data\Manifests", with
// "C:\ProgramData" when "ProgramData" is not set.
std::string windows_epic_manifests_folder(const Environment& env);

// One media session as the system's media controls publish it.
struct MediaSessionInfo {
  bool playing = false;  // the playback status was read and is "playing"
  std::string title;     // empty when it could not be read
  std::string artist;    // empty when it could not be read or there is none
  std::string app_id;    // the publishing app's id; empty when unknown
  bool operator==(const MediaSessionInfo&) const = default;
};

// The system's media sessions.
class MediaSessions {
 public:
  virtual ~MediaSessions() = default;

  // The sessions in the system's order; empty when they cannot be had. May
  // block while the system answers, but only for a bounded time.
  virtual std::vector<MediaSessionInfo> sessions() = 0;
};

}  // namespace vel::detect
