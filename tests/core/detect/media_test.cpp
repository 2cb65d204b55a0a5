// Choosing the playing media session, cleaning its app id and mapping it to
// listening or watching, over Windows-style app ids.
#include "core/detect/media.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/detect/fakes.hpp"

namespace vel::detect {
namespace {

struct AppCase {
  std::string app_id;
  std::string id;
  std::string display;
};

// Each row fixes the order of the cuts. The part from '_' or '!' goes before the path is split:
// "a_b!c\d" gives "a", not "d", while "x\y!z" drops "!z" first and then keeps "y" after the
// backslash. ".exe" and ".EXE" are stripped but the mixed-case ".Exe" stays, so "player.Exe" is
// displayed as "Exe", the text after its last dot.
TEST(MediaApp, CleaningAndDisplayNames) {
  const std::vector<AppCase> cases = {
      {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "SpotifyAB.SpotifyMusic", "Spotify"},
      {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Microsoft.ZuneMusic",
       "Media Player"},
      {"MSEdge", "MSEdge", "Edge"},
      {"Spotify.exe", "Spotify", "Spotify"},
      {"C:\\Program Files\\foobar2000\\foobar2000.exe", "foobar2000", "foobar2000"},
      {"C:/Tools/Player.EXE", "Player", "Player"},
      {"player.Exe", "player.Exe", "Exe"},
      {"com.example.Radio.Radio", "com.example.Radio.Radio", "Radio"},
      {"Chrome", "Chrome", "Chrome"},
      {"308046B0AF4A39CB", "308046B0AF4A39CB", "308046B0AF4A39CB"},
      {"org.videolan.VLC", "org.videolan.VLC", "VLC"},
      {"a_b!c\\d", "a", "a"},
      {"x\\y!z", "y", "y"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_app_id(c.app_id), c.id) << c.app_id;
    // The display name is taken from the cleaned id, not the raw one, so a row also fails here
    // when cleaning leaves a suffix behind.
    EXPECT_EQ(media_display_name(clean_app_id(c.app_id)), c.display) << c.app_id;
  }
}

MediaSessionInfo playing(std::string title, std::string artist, std::string app_id) {
  return MediaSessionInfo{true, std::move(title), std::move(artist), std::move(app_id)};
}

struct ChoiceCase {
  const char* label;
  std::vector<MediaSessionInfo> sessions;
  std::optional<UiDetected> expected;
};

// The first playing session whose title is not blank decides, and later ones cannot change it. A
// non-blank artist makes it listening whatever the app. Without one, a known music app such as
// Deezer is still listening, while a browser, an unlisted app or an empty app id is watching.
TEST(ChooseMedia, FirstPlayingSessionWithTitle) {
  // Title, artist and a music app id are all filled in, so the false playing flag alone can rule
  // this session out.
  const MediaSessionInfo paused{false, "Paused song", "Artist", "Spotify.exe"};
  const std::vector<ChoiceCase> cases = {
      {"no session", {}, std::nullopt},
      {"only paused", {paused, paused}, std::nullopt},
      {"music app without artist is listening",
       {playing("Song", "", "SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify")},
       UiDetected{"listening", "Song", "", "Spotify"}},
      {"media player",
       {playing("Track", "", "Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic")},
       UiDetected{"listening", "Track", "", "Media Player"}},
      {"browser without artist is watching",
       {playing("A video", "", "MSEdge")},
       UiDetected{"watching", "A video", "", "Edge"}},
      {"browser with artist is listening",
       {playing("A song", "Band", "MSEdge")},
       UiDetected{"listening", "A song", "Band", "Edge"}},
      {"blank artist counts as none",
       {playing("A video", " \u3000\t", "Chrome")},
       UiDetected{"watching", "A video", "", "Chrome"}},
      {"texts are trimmed",
       {playing("\u2003 Title \n", "\tArtist ", "vlc.exe")},
       UiDetected{"listening", "Title", "Artist", "VLC"}},
      {"first without title, second is the answer",
       {playing("", "X", "Spotify.exe"), playing(" \u00A0 ", "X", "Spotify.exe"),
        playing("Second", "", "com.example.Radio.Radio")},
       UiDetected{"watching", "Second", "", "Radio"}},
      {"paused before playing",
       {paused, playing("Live", "", "Deezer")},
       UiDetected{"listening", "Live", "", "Deezer"}},
      {"later playing sessions are not looked at",
       {playing("One", "", "Chrome"), playing("Two", "", "Spotify.exe")},
       UiDetected{"watching", "One", "", "Chrome"}},
      {"empty app id", {playing("Title", "", "")}, UiDetected{"watching", "Title", "", ""}},
      {"empty app id with artist",
       {playing("Title", "Someone", "")},
       UiDetected{"listening", "Title", "Someone", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_media(c.sessions), c.expected) << c.label;
    // The same list also goes through the media source interface, so match_media_app must agree
    // with choose_media on every row, including those that expect no result.
    test::FakeMedia media;
    media.list = c.sessions;
    EXPECT_EQ(match_media_app(media), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace vel::detect
