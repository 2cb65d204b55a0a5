/*
 * Turns the system's media sessions into at most one detection. match_media_app fetches the
 * sessions and hands them to choose_media, which passes the chosen one's app id through
 * clean_app_id and then media_display_name. The resulting name and the artist together decide
 * between listening and watching. No state is kept between calls.
 */
#include "core/detect/media.hpp"

#include <algorithm>

#include "core/detect/unicode.hpp"

namespace vel::detect {

std::string clean_app_id(std::string_view app_id) {
  // When the mark is absent, find gives npos and substr keeps the whole id; the next cut relies on
  // the same.
  std::string_view id = app_id.substr(0, app_id.find('!'));
  id = id.substr(0, id.find('_'));
  const auto slash = id.find_last_of("\\/");
  if (slash != std::string_view::npos) {
    id = id.substr(slash + 1);
  }
  if (id.ends_with(".exe") || id.ends_with(".EXE")) {
    id.remove_suffix(4);
  }
  return std::string(id);
}

std::string media_display_name(std::string_view id) {
  const std::string key = lower_case(id);
  for (const auto& app : kMediaApps) {
    if (key.find(app.fragment) != std::string::npos) {
      return std::string(app.display_name);
    }
  }
  const auto dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

std::optional<UiDetected> choose_media(const std::vector<MediaSessionInfo>& sessions) {
  for (const auto& session : sessions) {
    if (!session.playing) {
      continue;
    }
    const auto title = trim_white_space(session.title);
    if (title.empty()) {
      // Moves on instead of giving up, so an untitled session does not hide a later one with a
      // title.
      continue;
    }
    const auto artist = trim_white_space(session.artist);
    std::string app = media_display_name(clean_app_id(session.app_id));
    // Compares display names, so the spellings in kMusicApps must match those in kMediaApps
    // exactly.
    const bool music = std::find(kMusicApps.begin(), kMusicApps.end(), app) != kMusicApps.end();
    // An artist is enough to count as listening, so a browser playing a track with an artist is
    // not reported as watching.
    const char* kind = music || !artist.empty() ? kListening : kWatching;
    return UiDetected{kind, std::string(title), std::string(artist), std::move(app)};
  }
  return std::nullopt;
}

std::optional<UiDetected> match_media_app(MediaSessions& sessions) {
  return choose_media(sessions.sessions());
}

}  // namespace vel::detect
