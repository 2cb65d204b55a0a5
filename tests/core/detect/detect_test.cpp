// The detection call over fake platforms, its prepared arguments, and the
// conversion of the UI's activity into the wire record.
#include "core/detect/detect.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/unicode.hpp"
#include "core/session/ui_event.hpp"
#include "tests/core/detect/fakes.hpp"

namespace vel::detect {
namespace {

using test::FakeGameFolders;
using test::FakeMedia;
using test::FakeProcesses;

// Runs activity detection against an in-memory machine and checks the text handling around it. A
// detection test fills in the fakes and passes the platform to detect_activity; the platform comes
// last because it is built from the members before it, and it sees changes made to them later. The
// cache's clock returns the same time point on every call, so no time passes for it. The remaining
// tests cover lower-casing the arguments, turning UI activity into the wire record, and the
// Unicode functions for trimming, cutting and lower-casing.
struct Machine {
  FakeProcesses processes;
  FakeGameFolders folders;
  FakeMedia media;
  InstalledGamesCache cache{[] {
    return std::chrono::steady_clock::time_point{};
  }};
  DetectionPlatform platform{processes, folders, media, cache};
};

TEST(DetectActivity, NothingRunning) {
  Machine m;
  m.processes.paths = {"C:\\Windows\\explorer.exe", "C:\\Windows\\System32\\svchost.exe"};
  EXPECT_EQ(detect_activity(m.platform, {}, {}), UiDetectedAll{});
}

TEST(DetectActivity, GamesAndMedia) {
  Machine m;
  m.folders.env = {{"ProgramFiles(x86)", "C:\\Program Files (x86)"}};
  m.folders.folders["C:\\Program Files (x86)\\Steam\\steamapps"] = {"appmanifest_570.acf"};
  // The manifest links the folder "dota 2 beta" to the name "Dota 2", so the expected game name
  // differs from the folder in the process path.
  m.folders.files["C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_570.acf"] =
      "\"name\" \"Dota 2\"\n\"installdir\" \"dota 2 beta\"\n";
  // Three of these can give a game, in this order: the custom one, Dota 2 and Half-Life 2. The
  // last has no manifest here, and its expected name equals its install folder.
  m.processes.paths = {
      "C:\\Windows\\explorer.exe",
      "D:\\Stuff\\game.exe",
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta\\game\\bin\\dota2.exe",
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Half-Life 2\\hl2.exe",
  };
  m.media.list = {{true, "Song Title", "", "SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify"}};
  const std::vector<UiCustomGame> custom = {{"Game.EXE", "My Game"}};

  const auto all = detect_activity(m.platform, custom, {});
  // The custom entry "Game.EXE" matches game.exe in spite of the case, and the answer keeps the
  // user's spelling of the name.
  EXPECT_EQ(all.game, (UiDetected{"playing", "My Game", "", ""}));
  EXPECT_EQ(all.media, (UiDetected{"listening", "Song Title", "", "Spotify"}));

  // A hidden game is passed over and the next process may still give one;
  // hidden names and detections compare lower-cased.
  EXPECT_EQ(detect_activity(m.platform, custom, {"MY GAME"}).game,
            (UiDetected{"playing", "Dota 2", "", "Steam"}));
  EXPECT_EQ(detect_activity(m.platform, custom, {"my game", "dota 2"}).game,
            (UiDetected{"playing", "Half-Life 2", "", "Steam"}));
  EXPECT_EQ(detect_activity(m.platform, custom, {"my game", "dota 2", "half-life 2"}).game,
            std::nullopt);

  // A hidden title hides the media even though it plays; the game stays.
  const auto hidden_media = detect_activity(m.platform, custom, {"SONG TITLE"});
  EXPECT_EQ(hidden_media.media, std::nullopt);
  EXPECT_EQ(hidden_media.game, all.game);

  // The first matching process in list order wins.
  std::swap(m.processes.paths[1], m.processes.paths[3]);
  // The swap puts hl2.exe ahead of both dota2.exe and game.exe, so a custom game has no priority
  // over a Steam one.
  EXPECT_EQ(detect_activity(m.platform, custom, {}).game,
            (UiDetected{"playing", "Half-Life 2", "", "Steam"}));
}

TEST(DetectActivity, FailedRunIsTheEmptyAnswer) {
  Machine m;
  m.media.list = {{true, "Song", "", "Spotify"}};
  // The media fake still has a playing entry, so the empty result shows that a failed process
  // listing drops the media too.
  m.processes.fail = true;
  EXPECT_EQ(detect_activity(m.platform, {}, {}), UiDetectedAll{});
}

TEST(PrepareDetectionArguments, LowerCasesExeAndHiddenNamesOnly) {
  const auto args =
      prepare_detection_arguments({{"Game.EXE", "My Game"}, {"\u0130STANBUL.exe", "\u0130stanbul"}},
                                  {"My Game", "\u1E9E", "\u039F\u0394\u03A3"});
  // Display names keep their case. U+0130 lower-cases to two code points, i and U+0307, so the
  // text can grow.
  EXPECT_EQ(args.custom, (std::vector<UiCustomGame>{{"game.exe", "My Game"},
                                                    {"i\u0307stanbul.exe", "\u0130stanbul"}}));
  // The capital sigma ends its word and so becomes the final form U+03C2, not U+03C3.
  EXPECT_EQ(args.hidden, (std::vector<std::string>{"my game", "\u00DF", "\u03BF\u03B4\u03C2"}));
}

TEST(ActivityFromUi, KindIsExactAndTextsAreNormalised) {
  struct KindCase {
    const char* kind;
    wire::ActivityKind expected;
  };
  // A kind that is not an exact match falls back to Playing, whether it differs by case, by a
  // leading space or by being empty.
  for (const auto& c : std::vector<KindCase>{{"watching", wire::ActivityKind::Watching},
                                             {"listening", wire::ActivityKind::Listening},
                                             {"playing", wire::ActivityKind::Playing},
                                             {"Watching", wire::ActivityKind::Playing},
                                             {" listening", wire::ActivityKind::Playing},
                                             {"", wire::ActivityKind::Playing}}) {
    const session::UiActivity ui{c.kind, "n", "d", "a", 7};
    EXPECT_EQ(activity_from_ui(ui), (wire::Activity{c.expected, "n", "d", "a", 7})) << c.kind;
  }

  const std::string two_hundred(200, 'x');
  // 200 characters in 400 bytes. Cutting to 128 characters leaves 256 bytes, while a limit counted
  // in bytes would leave only 64 characters.
  const std::string two_byte_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) {
      s += "\u00E9";
    }
    return s;
  }();
  const session::UiActivity ui{"listening", "  \t" + two_hundred, "\u3000" + two_byte_200 + " ",
                               "\n App \u2028", -5};
  const auto activity = activity_from_ui(ui);
  EXPECT_EQ(activity.kind, wire::ActivityKind::Listening);
  EXPECT_EQ(activity.name, std::string(128, 'x'));
  EXPECT_EQ(activity.detail, two_byte_200.substr(0, 256)) << "128 characters, 256 bytes";
  EXPECT_EQ(activity.app, "App");
  // A negative start time passes through unchanged.
  EXPECT_EQ(activity.since_ms, -5);
}

TEST(NormalizeActivity, TrimsThenCuts) {
  // Trimming comes first, so white space after the 128th character of the
  // untrimmed text does not count; white space inside is kept, and a cut may
  // leave white space at the end.
  std::string name = "   " + std::string(127, 'a') + " b";
  const auto out = normalize_activity(
      wire::Activity{wire::ActivityKind::Watching, name, "\U0001F3AE x \U0001F3AE", "", 42});
  // Trimming leaves 129 characters: 127 a's, a space and b. The cut to 128 drops the b and keeps
  // the space. Cutting first would have left only 125 a's after the three leading spaces.
  EXPECT_EQ(out.name, std::string(127, 'a') + " ");
  EXPECT_EQ(out.detail, "\U0001F3AE x \U0001F3AE");
  EXPECT_EQ(out.kind, wire::ActivityKind::Watching);
  EXPECT_EQ(out.since_ms, 42);
}

TEST(UnicodeText, TrimAndCut) {
  EXPECT_EQ(trim_white_space("\u0085\u00A0\u1680 x y\u2000\u205F\u3000"), "x y");
  EXPECT_EQ(trim_white_space("\u200B x \uFEFF"), "\u200B x \uFEFF") << "not White_Space";
  EXPECT_EQ(trim_white_space(" \t\r\n"), "");
  // Bytes that are not valid UTF-8 are not white space; they stay in place and protect the spaces
  // inside them.
  EXPECT_EQ(trim_white_space("\xFF x \xFF"), "\xFF x \xFF");
  // The four scalars take 1, 2, 3 and 4 bytes, so the limit of 4 keeps 10 bytes.
  EXPECT_EQ(first_scalars("a\u00E9\u20AC\U0001F600b", 4), "a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  // Each invalid byte counts as one, which leaves room for a single letter. The literal is split
  // because the hex escape would otherwise take in the letters abc.
  EXPECT_EQ(first_scalars("\xFF\xFE"
                          "abc",
                          3),
            "\xFF\xFE"
            "a");
  // One word shows both sigma forms: U+03C3 at the start and U+03C2 at the end. The Kelvin sign
  // U+212A becomes a plain k.
  EXPECT_EQ(lower_case("\u0130 \u03A3\u0391\u03A3 \u212A \u00C0"),
            "i\u0307 \u03C3\u03B1\u03C2 k \u00E0");
}

}  // namespace
}  // namespace vel::detect
