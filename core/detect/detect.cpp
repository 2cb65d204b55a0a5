/*
 * Finds the game and the media session to show as the user's activity, and turns UI activity
 * fields into the wire record. A detection first lower-cases its arguments, then walks the running
 * processes against the custom and installed games, then asks for media, dropping hidden names on
 * the way. The outer calls turn any exception into an empty answer.
 */
#include "core/detect/detect.hpp"

#include <algorithm>
#include <utility>

#include "core/detect/linux.hpp"
#include "core/detect/media.hpp"
#include "core/detect/unicode.hpp"

namespace vel::detect {
namespace {

constexpr std::size_t kMaxActivityText = 128;

// Only `name` is lower-cased here; the entries of `hidden` must be so already, or they never
// match.
bool is_hidden(const std::vector<std::string>& hidden, const std::string& name) {
  return std::find(hidden.begin(), hidden.end(), lower_case(name)) != hidden.end();
}

// Trimming comes first so that leading blanks don't use up the limit: three blanks and 130 letters
// give the first 128 letters.
std::string normalized(const std::string& text) {
  return std::string(first_scalars(trim_white_space(text), kMaxActivityText));
}

}  // namespace

DetectionPlatform& system_detection_platform() {
  // `platform` keeps references to the other statics, so it must stay declared after them: they
  // are then built before it and destroyed after it.
  static LinuxProcessList processes;
  static LinuxGameFolders folders = LinuxGameFolders::from_environment();
  static MprisMediaSessions media = MprisMediaSessions::from_environment();
  static DetectionPlatform platform{processes, folders, media, installed_games_cache()};
  return platform;
}

DetectionArguments prepare_detection_arguments(const std::vector<UiCustomGame>& custom,
                                               const std::vector<std::string>& hidden) {
  DetectionArguments args;
  args.custom.reserve(custom.size());
  for (const auto& game : custom) {
    args.custom.push_back(UiCustomGame{lower_case(game.exe), game.name});
  }
  args.hidden.reserve(hidden.size());
  for (const auto& name : hidden) {
    args.hidden.push_back(lower_case(name));
  }
  return args;
}

UiDetectedAll collect_activities(DetectionPlatform& platform,
                                 const std::vector<UiCustomGame>& custom,
                                 const std::vector<std::string>& hidden) {
  UiDetectedAll all;
  // Fetched once per run, since a stale cache means a disk scan.
  const auto installed = platform.installed_games.get(platform.game_folders);
  for (const auto& path : platform.processes.image_paths()) {
    auto game = match_game_process(path, custom, installed);
    // A hidden game does not end the search; a later process may still supply the answer.
    if (game && !is_hidden(hidden, game->name)) {
      all.game = std::move(game);
      break;
    }
  }
  auto media = match_media_app(platform.media);
  if (media && !is_hidden(hidden, media->name)) {
    all.media = std::move(media);
  }
  return all;
}

UiDetectedAll detect_activity(DetectionPlatform& platform, const std::vector<UiCustomGame>& custom,
                              const std::vector<std::string>& hidden) noexcept {
  try {
    const auto args = prepare_detection_arguments(custom, hidden);
    return collect_activities(platform, args.custom, args.hidden);
  } catch (...) {
    // A failed run (out of memory, a platform fault) means nothing detected;
    // the caller's reply never carries an error.
    return {};
  }
}

UiDetectedAll detect_activity(const std::vector<UiCustomGame>& custom,
                              const std::vector<std::string>& hidden) noexcept {
  // Building the platform on first use can throw, outside the inner call's own handler; without
  // this block the exception would end the process.
  try {
    return detect_activity(system_detection_platform(), custom, hidden);
  } catch (...) {
    return {};
  }
}

wire::Activity normalize_activity(wire::Activity activity) {
  activity.name = normalized(activity.name);
  activity.detail = normalized(activity.detail);
  activity.app = normalized(activity.app);
  return activity;
}

wire::Activity activity_from_ui(std::string_view kind, std::string name, std::string detail,
                                std::string app, std::int64_t since_ms) {
  wire::Activity activity;
  if (kind == "watching") {
    activity.kind = wire::ActivityKind::Watching;
  } else if (kind == "listening") {
    activity.kind = wire::ActivityKind::Listening;
  } else {
    // Unknown and empty kinds land here too, so no text is rejected.
    activity.kind = wire::ActivityKind::Playing;
  }
  activity.name = std::move(name);
  activity.detail = std::move(detail);
  activity.app = std::move(app);
  activity.since_ms = since_ms;
  return normalize_activity(std::move(activity));
}

}  // namespace vel::detect
