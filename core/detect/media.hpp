// What the system's media sessions are playing: the first playing session
// with a title, its app's display name, and whether it counts as listening or
// watching.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/platform.hpp"
#include "core/detect/records.hpp"

namespace vel::detect {

// Fragments of a lower-cased app id and the display name each gives, in the
// order they are tried.
struct MediaApp {
  std::string_view fragment;
  std::string_view display_name;
};
inline constexpr std::array<MediaApp, 14> kMediaApps = {{
    {"spotify", "Spotify"},
    {"msedge", "Edge"},
    {"chrome", "Chrome"},
    {"firefox", "Firefox"},
    {"opera", "Opera"},
    {"brave", "Brave"},
    {"zunemusic", "Media Player"},
    {"applemusic", "Apple Music"},
    {"itunes", "iTunes"},
    {"vlc", "VLC"},
    {"tidal", "TIDAL"},
    {"deezer", "Deezer"},
    {"amazonmusic", "Amazon Music"},
    {"youtubemusic", "YouTube Music"},
}};

// Display names whose media is always "listening".
inline constexpr std::array<std::string_view, 8> kMusicApps = {
    "Spotify", "Media Player", "Apple Music",  "iTunes",
    "TIDAL",   "Deezer",       "Amazon Music", "YouTube Music"};

// An app id without its entry point ("!..."), publisher suffix ("_..."),
// folders and ".exe"/".EXE" ending: SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify
// gives SpotifyAB.SpotifyMusic.
std::string clean_app_id(std::string_view app_id);

// The display name for a cleaned app id: the first matching row of
// kMediaApps, else the id's part after its last ".".
std::string media_display_name(std::string_view id);

// The detection for the first session that is playing and has a non-blank
// title; nothing when there is none.
std::optional<UiDetected> choose_media(const std::vector<MediaSessionInfo>& sessions);

// What `sessions` is playing now. Blocks while the system answers; never fails.
std::optional<UiDetected> match_media_app(MediaSessions& sessions);

}  // namespace vel::detect
