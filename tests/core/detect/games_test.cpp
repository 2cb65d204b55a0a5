// The game matcher, the Steam and Epic manifest scan and its cache, over
// Windows-style fixtures.
#include "core/detect/games.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/json_object.hpp"
#include "core/detect/unicode.hpp"
#include "tests/core/detect/fakes.hpp"

namespace vel::detect {
namespace {

using test::FakeGameFolders;

// Checks how a process path becomes a game, and how the list of installed games behind that
// decision is gathered and kept. The first tests feed paths and names straight to the matcher and
// its helpers. The scan tests run over the in-memory disk built by windows_disk, and the cache
// tests add a clock that they move by hand. Most tests are tables checked in one loop, so a
// failing row prints its label or input and the remaining rows still run.
struct MatchCase {
  const char* label;
  std::string path;
  std::optional<UiDetected> expected;
};

// Pins the order of the rules: custom names, exclusions, special programs, installed games, and
// last the launcher folders. Several paths fit two rules at once, so changing the order shows up
// as a wrong name or launcher.
TEST(MatchGameProcess, Rules) {
  // Names are given in lower case, the form they are compared in: GAME.EXE in the first row still
  // finds game.exe. The second entry would be excluded as an uninstaller if custom games were not
  // looked up first.
  const std::vector<UiCustomGame> custom = {{"game.exe", "My Game"},
                                            {"unins000.exe", "Uninstaller Game"},
                                            {"hl2.exe", "Custom Half-Life"}};
  // Folders are in lower case and end with a separator. Without that ending, "dota 2 beta" would
  // also be a prefix of "dota 2 beta2", which one row checks. The first two entries share a
  // folder, so the result shows which of them wins.
  const std::vector<InstalledGame> installed = {
      {"c:\\program files (x86)\\steam\\steamapps\\common\\dota 2 beta\\", "Dota 2", "Steam"},
      {"c:\\program files (x86)\\steam\\steamapps\\common\\dota 2 beta\\", "Dota Twice", "Steam"},
      {"d:\\epic games\\fortnite\\", "Fortnite Installed", "Epic Games"}};
  // An expected nullopt means that no game is reported. Names taken from a launcher folder keep
  // the spelling of the path, as in "Half-Life 2", although the matching ignores case. The row
  // with U+0130 has letters whose lower-case form takes a different number of bytes, so a position
  // found in the lower-cased path cannot be used unchanged in the original one.
  const std::vector<MatchCase> cases = {
      {"custom game, any folder and case", "C:\\Games\\Whatever\\GAME.EXE",
       make_playing("My Game", "")},
      {"custom game comes before the exclusions", "C:\\Games\\Tool\\unins000.exe",
       make_playing("Uninstaller Game", "")},
      {"excluded fragment", "C:\\Games\\Tool\\unins001.exe", std::nullopt},
      {"excluded fragment inside a launcher folder",
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Game\\CrashReporter.exe", std::nullopt},
      {"launcher folder", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Half-Life 2\\hl.exe",
       make_playing("Half-Life 2", "Steam")},
      {"special exe before launcher folders",
       "D:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-Win64-Shipping.exe",
       make_playing("VALORANT", "")},
      {"special exe without condition", "C:\\Users\\u\\AppData\\Local\\osu!\\osu!.exe",
       make_playing("osu!", "")},
      {"javaw below .minecraft", "C:\\Users\\u\\AppData\\Roaming\\.minecraft\\runtime\\javaw.exe",
       make_playing("Minecraft", "")},
      {"javaw elsewhere falls through to later rules", "C:\\Program Files\\Java\\bin\\javaw.exe",
       std::nullopt},
      {"javaw elsewhere, later rule decides",
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Some Mod\\jre\\javaw.exe",
       make_playing("Some Mod", "Steam")},
      {"installed game, first in list wins",
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta\\game\\bin\\dota2.exe",
       make_playing("Dota 2", "Steam")},
      {"installed folder matches only inside it",
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta2\\x.exe",
       make_playing("dota 2 beta2", "Steam")},
      {"special exe before installed games",
       "D:\\Epic Games\\Fortnite\\FortniteClient-Win64-Shipping.exe", make_playing("Fortnite", "")},
      {"installed epic game", "D:\\Epic Games\\Fortnite\\Launcher.exe",
       make_playing("Fortnite Installed", "Epic Games")},
      {"the first row found decides (row 1 before row 5)",
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Riot Games\\x\\game2.exe",
       make_playing("Riot Games", "Steam")},
      {"exe directly in the launcher folder", "E:\\SteamLibrary\\steamapps\\common\\game2.exe",
       std::nullopt},
      {"first fragment row wins even when it fails", "E:\\Riot Games\\steamapps\\common\\thing.exe",
       std::nullopt},
      {"excluded tool folder", "C:\\Steam\\steamapps\\common\\SteamVR\\bin\\vrserver.exe",
       std::nullopt},
      {"excluded tool folder of epic",
       "C:\\Program Files (x86)\\Epic "
       "Games\\Launcher\\Portal\\Binaries\\Win64\\EpicGamesLauncher.exe",
       std::nullopt},
      {"slash separators", "C:/Program Files (x86)/Steam/steamapps/common/Half-Life 2/hl.exe",
       make_playing("Half-Life 2", "Steam")},
      {"mixed separators keep the folder's own case",
       "C:/Games/Battle.net\\Overwatch/_retail_/Overwatch.exe",
       make_playing("Overwatch", "Battle.net")},
      {"lower-casing that changes lengths before the fragment",
       "C:\\\u0130\u0130\u0130 \u1E9E\\XboxGames\\Forza Horizon\\Content\\forza.exe",
       make_playing("Forza Horizon", "Xbox")},
      {"non-ASCII folder name keeps its letters", "C:\\GOG Games\\\u00C9TUDE \u0394\\bin\\run.exe",
       make_playing("\u00C9TUDE \u0394", "GOG")},
      {"Proton's folder", "C:\\Steam\\steamapps\\common\\Proton - Experimental\\files\\x.exe",
       std::nullopt},
      {"the Steam Linux Runtime's folder",
       "C:\\Steam\\steamapps\\common\\SteamLinuxRuntime_sniper\\run.exe", std::nullopt},
      {"a game whose name begins with Proton",
       "C:\\Steam\\steamapps\\common\\Proton Pulse\\ProtonPulse.exe",
       make_playing("Proton Pulse", "Steam")},
      {"no rule", "C:\\Windows\\explorer.exe", std::nullopt},
      {"no separator at all", "hl2.exe", make_playing("Custom Half-Life", "")},
      {"empty path", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_game_process(c.path, custom, installed), c.expected) << c.label;
  }
}

// A tool must match as a whole name or a known pattern, not merely begin with "proton": "proton
// 8.0" is a tool, while "proton pulse" and "proton experimental 2: the game" are games. Both the
// names in manifests and the folder names, such as steamlinuxruntime_soldier, are covered.
TEST(SteamCompatibilityTools, ManifestAndFolderNames) {
  struct Case {
    // Must already be in lower case; the function is not asked to convert it.
    const char* lower_name;
    bool tool;
  };
  const std::vector<Case> cases = {
      {"proton experimental", true},
      {"proton - experimental", true},
      {"proton 8.0", true},
      {"proton 5.0-10", true},
      {"proton hotfix", true},
      {"proton next", true},
      {"proton easyanticheat runtime", true},
      {"proton battleye runtime", true},
      {"steam linux runtime", true},
      {"steam linux runtime 3.0 (sniper)", true},
      {"steamlinuxruntime", true},
      {"steamlinuxruntime_soldier", true},
      {"steamworks common redistributables", true},
      {"proton", false},
      {"proton pulse", false},
      {"protonball", false},
      {"proton experimental 2: the game", false},
      {"half-life 2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_steam_compatibility_tool(c.lower_name), c.tool) << c.lower_name;
  }
}

TEST(MatchGameProcess, ComparesFullyLowerCasedNames) {
  // Lower-casing in context: a final capital sigma becomes "ς". The custom
  // name, prepared by the same lower-casing as the path, still matches.
  const std::vector<UiCustomGame> custom = {{lower_case("ΣΑΣ"), "Sas"}};
  // Checks the lower-casing on its own first. Converting letter by letter would end in "σ" and not
  // "ς", and a failure of the match below would then be hard to place.
  ASSERT_EQ(custom[0].exe, "σας");
  EXPECT_EQ(match_game_process("/opt/games/ΣΑΣ", custom, {}), make_playing("Sas", ""));
}

// Each line counts by itself: a quoted key, white space, a quoted value. The key must match
// exactly, so "paths" and "Path" give nothing.
TEST(QuotedValues, Lines) {
  // Mixes CRLF and LF line ends and puts the wide spaces U+3000 and U+2003 around a key and its
  // value. Near the end come a value with a single quote mark, a key without a value and an
  // unquoted value, which are all skipped, and then an empty value, which counts.
  const std::string vdf =
      "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"C:\\\\Program Files "
      "(x86)\\\\Steam\"\r\n"
      "\t\t\"label\"\t\t\"\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n"
      "\u3000\"path\"\u2003\"E:\\\\Games\"\u3000\n"
      "\"paths\" \"not this\"\n\"Path\" \"nor this\"\n\"path\" \"\n\"path\"\n\"path\" unquoted\n"
      "\"path\" \"\"\n";
  // The backslashes come back doubled, just as they stand in the text. Undoing the doubling is
  // left to the scan, whose test below finds D:\SteamLibrary from such a value.
  EXPECT_EQ(quoted_values(vdf, "path"),
            (std::vector<std::string>{"C:\\\\Program Files (x86)\\\\Steam", "D:\\\\SteamLibrary",
                                      "E:\\\\Games", ""}));
  EXPECT_EQ(quoted_values(vdf, "label"), std::vector<std::string>{""});
  EXPECT_TRUE(quoted_values("", "path").empty());
}

// A Windows machine with two Steam libraries and the Epic launcher.
FakeGameFolders windows_disk() {
  FakeGameFolders disk;
  // ProgramData points to D: so that the Epic folder has to follow the variable and cannot come
  // from a fixed C: path.
  disk.env = {{"ProgramFiles(x86)", "C:\\Program Files (x86)"},
              {"ProgramFiles", "C:\\Program Files"},
              {"ProgramData", "D:\\Data"}};
  const std::string root = "C:\\Program Files (x86)\\Steam";
  // Library 0 is the root itself and must not be scanned twice. Library 2 is the same folder in
  // another case, and paths are compared with case, so it counts as a further library.
  disk.files[root + "\\steamapps\\libraryfolders.vdf"] =
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
      "(x86)\\\\Steam\"\n\t}\n"
      "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n"
      "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"c:\\\\program files (x86)\\\\steam\"\n\t}\n}\n";
  // Of these names only 570 and 7 end up as games. The others fail on the upper-case extension,
  // the name of a tool, the missing install folder, or a name that does not end in .acf.
  disk.folders[root + "\\steamapps"] = {"appmanifest_570.acf",    "appmanifest_1.ACF",
                                        "appmanifest_228980.acf", "appmanifest_250820.acf",
                                        "appmanifest_7.acf",      "libraryfolders.vdf",
                                        "appmanifest_8.acf",      "appmanifest_9.acf.bak"};
  // The name occurs twice; the first value, "Dota 2", is the one expected.
  disk.files[root + "\\steamapps\\appmanifest_570.acf"] =
      "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"Dota 2\"\n"
      "\t\"installdir\"\t\t\"dota 2 beta\"\n\t\"name\"\t\t\"Second name\"\n}\n";
  disk.files[root + "\\steamapps\\appmanifest_1.ACF"] =
      "\"name\" \"Upper-case extension\"\n\"installdir\" \"upper\"\n";
  disk.files[root + "\\steamapps\\appmanifest_228980.acf"] =
      "\"name\" \"Steamworks Common Redistributables\"\n\"installdir\" \"Steamworks Shared\"\n";
  disk.files[root + "\\steamapps\\appmanifest_250820.acf"] =
      "\"name\" \"SteamVR\"\n\"installdir\" \"SteamVR\"\n";
  // Begins like the redistributables but is an ordinary game, so it must be kept. Its folder SWX
  // becomes swx in the result, while the display name is left alone.
  disk.files[root + "\\steamapps\\appmanifest_7.acf"] =
      "\"name\" \"steamworks x\"\n\"installdir\" \"SWX\"\n";
  disk.files[root + "\\steamapps\\appmanifest_8.acf"] = "\"name\" \"No install dir\"\n";
  disk.files[root + "\\steamapps\\appmanifest_9.acf.bak"] =
      "\"name\" \"Backup\"\n\"installdir\" \"bak\"\n";
  disk.folders["D:\\SteamLibrary\\steamapps"] = {"appmanifest_10.acf", "appmanifest_11.acf"};
  disk.files["D:\\SteamLibrary\\steamapps\\appmanifest_10.acf"] =
      "\"name\" \"Half-Life 2\"\n\"installdir\" \"Half-Life 2\"\n";
  // appmanifest_11.acf is listed but cannot be read.
  disk.folders["c:\\program files (x86)\\steam\\steamapps"] = {"appmanifest_570.acf"};
  // The same game again under the differently cased root, which makes a second, equal entry in the
  // result.
  disk.files["c:\\program files (x86)\\steam\\steamapps\\appmanifest_570.acf"] =
      "\"name\" \"Dota 2\"\n\"installdir\" \"dota 2 beta\"\n";
  // "C:\Program Files\Steam" exists in the environment only.

  const std::string epic = "D:\\Data\\Epic\\EpicGamesLauncher\\Data\\Manifests";
  // Only A, B and G give games. C has an upper-case extension, D lacks the location, E has a
  // number for its name, and F lacks the closing brace and so is not valid JSON.
  disk.folders[epic] = {"A.item", "B.item", "C.ITEM", "D.item", "E.item", "F.item", "G.item"};
  disk.files[epic + "\\A.item"] =
      R"({"DisplayName": "Fortnite", "InstallLocation": "D:/Epic Games/Fortnite/", "Size": 1})";
  // The raw string passes its escapes on to the JSON parser, which reads a path with two
  // backslashes at its end. The scan must bring them down to one.
  disk.files[epic + "\\B.item"] =
      R"({"DisplayName": "Rocket League", "InstallLocation": "E:\\Games\\RocketLeague\\\\"})";
  disk.files[epic + "\\C.ITEM"] = R"({"DisplayName": "Upper", "InstallLocation": "X:\\U"})";
  disk.files[epic + "\\D.item"] = R"({"DisplayName": "No location"})";
  disk.files[epic + "\\E.item"] = R"({"DisplayName": 5, "InstallLocation": "X:\\E"})";
  disk.files[epic + "\\F.item"] = R"({"DisplayName": "Broken", "InstallLocation": "X:\\F")";
  // The name holds an escape for one letter and a surrogate pair for one emoji. In the folder the
  // capital É must become é, so lower-casing has to go beyond ASCII.
  disk.files[epic + "\\G.item"] =
      R"({"DisplayName": "\u00c9tude \ud83c\udfae", "InstallLocation": "F:\\\u00c9TUDE"})";
  return disk;
}

TEST(ScanGameFolders, SteamLibrariesAndEpicManifests) {
  auto disk = windows_disk();
  // The order is part of the check: Steam libraries in the order they are met, each in its listing
  // order, then the Epic games. Equal entries are not merged; match_game_process takes the first
  // that fits.
  const std::vector<InstalledGame> expected = {
      // "C:\Program Files (x86)\Steam" (root and first library entry, once).
      {"c:\\program files (x86)\\steam\\steamapps\\common\\dota 2 beta\\", "Dota 2", "Steam"},
      {"c:\\program files (x86)\\steam\\steamapps\\common\\swx\\", "steamworks x", "Steam"},
      // "D:\SteamLibrary".
      {"d:\\steamlibrary\\steamapps\\common\\half-life 2\\", "Half-Life 2", "Steam"},
      // "c:\program files (x86)\steam": differs in case, so it is scanned too.
      {"c:\\program files (x86)\\steam\\steamapps\\common\\dota 2 beta\\", "Dota 2", "Steam"},
      {"d:\\epic games\\fortnite\\", "Fortnite", "Epic Games"},
      {"e:\\games\\rocketleague\\", "Rocket League", "Epic Games"},
      {"f:\\\u00e9tude\\", "\u00c9tude \U0001F3AE", "Epic Games"},
  };
  EXPECT_EQ(scan_game_folders(disk), expected);
}

TEST(ScanGameFolders, UnsetEnvironment) {
  auto disk = windows_disk();
  // The files of the old disk stay in place, so a scan that still reached them would report more
  // than "Z".
  disk.env.clear();
  // No Steam root, and the Epic manifests under C:\ProgramData.
  disk.folders["C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests"] = {"Z.item"};
  disk.files["C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\Z.item"] =
      R"({"DisplayName": "Z", "InstallLocation": "Z:\\Z"})";
  EXPECT_EQ(scan_game_folders(disk), (std::vector<InstalledGame>{{"z:\\z\\", "Z", "Epic Games"}}));

  // On a disk with nothing on it each lookup misses, and the result is an empty list and not an
  // error.
  FakeGameFolders empty;
  EXPECT_TRUE(scan_game_folders(empty).empty());
}

// The age of a scan is counted in whole seconds, and a new scan is due at 300. The number of disk
// accesses proves which answers came from the cache, since equal lists alone would not.
TEST(InstalledGamesCache, KeepsAScanFor299WholeSeconds) {
  using namespace std::chrono_literals;
  auto disk = windows_disk();
  std::chrono::steady_clock::time_point now{1000s};
  // The clock reads now by reference, so assigning to now moves the time for the cache.
  InstalledGamesCache cache([&] { return now; });

  const auto first = cache.get(disk);
  ASSERT_FALSE(first.empty());
  const int per_scan = disk.accesses;
  // With no accesses in the first scan, the comparisons below would hold without proving anything.
  ASSERT_GT(per_scan, 0);

  // The disk changes; a fresh cache does not see it.
  disk.files["D:\\SteamLibrary\\steamapps\\appmanifest_11.acf"] =
      "\"name\" \"New Game\"\n\"installdir\" \"New\"\n";
  for (const auto later : {10s, 299s}) {
    now = std::chrono::steady_clock::time_point{1000s + later};
    EXPECT_EQ(cache.get(disk), first) << later.count();
  }
  // The fraction is dropped: 299.999 s counts as 299 and the stored list is still good. Rounding
  // to the nearest second would scan again here.
  now = std::chrono::steady_clock::time_point{1000s + 299s + 999ms};
  EXPECT_EQ(cache.get(disk), first) << "299.999 s is 299 whole seconds";
  EXPECT_EQ(disk.accesses, per_scan);

  now = std::chrono::steady_clock::time_point{1000s + 300s};
  const auto second = cache.get(disk);
  // Exactly double, although a file was added: the first scan had already tried to read the listed
  // appmanifest_11.acf, and a miss is counted too. The extra game therefore adds no access.
  EXPECT_EQ(disk.accesses, 2 * per_scan);
  EXPECT_EQ(second.size(), first.size() + 1);

  // The new scan starts a new period.
  now = std::chrono::steady_clock::time_point{1000s + 599s};
  // The second scan was made at 1300 s, so at 1599 s it is 299 s old and still valid. Counted from
  // the first scan it would have expired.
  EXPECT_EQ(cache.get(disk), second);
  EXPECT_EQ(disk.accesses, 2 * per_scan);
}

// An empty list must not be mistaken for nothing stored, or a machine without games would be
// scanned on every call.
TEST(InstalledGamesCache, EmptyScanIsCachedToo) {
  test::FakeGameFolders empty;
  std::chrono::steady_clock::time_point now{};
  InstalledGamesCache cache([&] { return now; });
  EXPECT_TRUE(cache.get(empty).empty());
  const int accesses = empty.accesses;
  now += std::chrono::seconds(100);
  EXPECT_TRUE(cache.get(empty).empty());
  EXPECT_EQ(empty.accesses, accesses);
}

// Only string members of the outermost object are returned. nullopt means the text is not one
// valid JSON object, while an empty map means a valid object without such members.
TEST(JsonStringMembers, Documents) {
  using Members = std::map<std::string, std::string>;
  // With a repeated key the last value decides, even if it is no string: "x" followed by 1 leaves
  // no member. Strings inside nested values are checked for syntax but not reported. A surrogate
  // half without its partner and a raw line break in a string make the whole text invalid.
  const std::vector<std::pair<std::string, std::optional<Members>>> cases = {
      {R"({})", Members{}},
      {" \t\r\n{\"a\":\"b\"} \n", Members{{"a", "b"}}},
      {R"({"a":"x","a":"y"})", Members{{"a", "y"}}},
      {R"({"a":"x","a":1})", Members{}},
      {R"({"e":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00"})",
       Members{{"e", "\"\\/\b\f\n\r\tA\u00e9\u20ac\U0001F600"}}},
      {R"({"n":[1,-0.5e+3,true,false,null,{"in":"side"},[]],"s":"v"})", Members{{"s", "v"}}},
      {R"([])", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"a":"b"} x)", std::nullopt},
      {R"({"a":"b",})", std::nullopt},
      {R"({"a":01})", std::nullopt},
      {R"({"a":1.})", std::nullopt},
      {R"({'a':"b"})", std::nullopt},
      {R"({"a":"\ud800"})", std::nullopt},
      {R"({"a":"\udc00"})", std::nullopt},
      {R"({"a":"\x"})", std::nullopt},
      {"{\"a\":\"line\nbreak\"}", std::nullopt},
      {R"({"a":tru})", std::nullopt},
      {"", std::nullopt},
      {R"({"a")", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(json_string_members(text), expected) << text;
  }
  // The outer object is level 1, so 127 arrays inside it reach level 128, the deepest allowed. The
  // member "b" behind them shows that parsing goes on normally after the nested part.
  std::string deep = "{\"a\":";
  for (int i = 0; i < 127; ++i) {
    deep += "[";
  }
  deep += std::string(127, ']') + ",\"b\":\"c\"}";
  EXPECT_EQ(json_string_members(deep), (Members{{"b", "c"}})) << "128 levels";
  // One array more, and otherwise well formed, so the depth alone must be the reason for the
  // refusal.
  std::string too_deep = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_EQ(json_string_members(too_deep), std::nullopt) << "129 levels";
  // Very deep input must end in nullopt as well and not use up the stack.
  EXPECT_EQ(json_string_members("{\"a\":" + std::string(100000, '[')), std::nullopt);
}

}  // namespace
}  // namespace vel::detect
