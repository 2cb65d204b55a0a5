// The detection call: which game and which media the user is running now,
// and the conversion of the UI's activity record into the wire record.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/games.hpp"
#include "core/detect/platform.hpp"
#include "core/detect/records.hpp"
#include "core/wire/records.hpp"

namespace vel::detect {

// What one detection reads from: the three platform sources and the
// installed-games cache. Each must outlive the detections that use it.
struct DetectionPlatform {
  ProcessList& processes;
  GameFolders& game_folders;
  MediaSessions& media;
  InstalledGamesCache& installed_games;
};

// The platform of this process (see linux.hpp), with the process's own
// installed-games cache. Built on first use; lives until the process ends.
DetectionPlatform& system_detection_platform();

// The detection call's arguments as the detection compares them: every
// custom game's executable name and every hidden name lower-cased (full
// Unicode lower-casing); the custom games' names keep their letters.
struct DetectionArguments {
  std::vector<UiCustomGame> custom;
  std::vector<std::string> hidden;
  bool operator==(const DetectionArguments&) const = default;
};
DetectionArguments prepare_detection_arguments(const std::vector<UiCustomGame>& custom,
                                               const std::vector<std::string>& hidden);

// One detection run over prepared arguments: the first running process that
// is a game and not hidden, and the playing media session unless its title
// is hidden. Blocks the calling thread (disk scan, media query); run it off
// the asynchronous runtime's worker threads.
UiDetectedAll collect_activities(DetectionPlatform& platform,
                                 const std::vector<UiCustomGame>& custom,
                                 const std::vector<std::string>& hidden);

// The detection call: prepares the arguments and runs one detection. Never
// fails: a failure inside the run gives the answer with neither game nor
// media. Blocks like collect_activities.
UiDetectedAll detect_activity(DetectionPlatform& platform, const std::vector<UiCustomGame>& custom,
                              const std::vector<std::string>& hidden) noexcept;

// The same on the system's platform.
UiDetectedAll detect_activity(const std::vector<UiCustomGame>& custom,
                              const std::vector<std::string>& hidden) noexcept;

// `activity` with `name`, `detail` and `app` each trimmed of white space at
// both ends and cut to at most 128 Unicode scalar values.
wire::Activity normalize_activity(wire::Activity activity);

// The wire activity for the UI's activity fields: kind "watching" gives
// Watching, "listening" Listening and any other text (compared exactly)
// Playing; the texts are normalised.
wire::Activity activity_from_ui(std::string_view kind, std::string name, std::string detail,
                                std::string app, std::int64_t since_ms);

// Any record with the UI activity's fields (kind, name, detail, app as texts,
// since_ms), such as the session layer's UiActivity.
template <class T>
concept UiActivityRecord = requires(const T& a) {
  { a.kind } -> std::convertible_to<std::string_view>;
  { a.name } -> std::convertible_to<std::string>;
  { a.detail } -> std::convertible_to<std::string>;
  { a.app } -> std::convertible_to<std::string>;
  { a.since_ms } -> std::convertible_to<std::int64_t>;
};

template <UiActivityRecord T>
wire::Activity activity_from_ui(const T& activity) {
  return activity_from_ui(activity.kind, activity.name, activity.detail, activity.app,
                          activity.since_ms);
}

}  // namespace vel::detect
