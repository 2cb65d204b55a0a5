// The Linux platform layer: processes from /proc, Steam's folders on disk,
// and media players over MPRIS on a private session bus.
#include "core/detect/linux.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/detect.hpp"
#include "core/detect/games.hpp"
#include "core/detect/media.hpp"
#include "tests/core/detect/child_process.hpp"
#include "tests/core/detect/fakes.hpp"

#ifndef VEL_DETECT_FIXTURES
#error "VEL_DETECT_FIXTURES must name the detection tests' fixture folder"
#endif
#ifndef VEL_FAKE_MPRIS_PLAYER
#error "VEL_FAKE_MPRIS_PLAYER must name the fake player program"
#endif

namespace vel::detect {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

// Runs the Linux platform layer against real processes, real folders and a real message bus. Path
// rules are checked on plain strings first; the other tests build their world in a TempFolder,
// read the fixture folder, or start this helper program as a child. MprisTest gives each test a
// bus of its own: SetUp starts it and reads its address, start_player puts fake players on it, and
// query asks for their sessions. A child counts as ready only when its line has been read.
const std::string kHelper = VEL_FAKE_MPRIS_PLAYER;

// A fresh folder of its own for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp needs the six X's at the end and writes the chosen name over them, so it gets the
    // string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "vel-detect-XXXXXX").string();
    // On failure path_ stays empty. The tests assert on that, and the destructor then removes
    // nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempFolder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path_.empty()) {
      fs::remove_all(path_, ec);
    }
  }
  // Two copies would delete the same folder, one of them while the other was still in use.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode writes the bytes as given.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ProcessImagePath, WineProgramsAndDeletedFiles) {
  struct Case {
    // The target of the process's exe link. Linux adds " (deleted)" to it once the file is gone,
    // and the expected path is without that ending.
    const char* exe;
    const char* argv0;
    const char* expected;
  };
  // argv[0] replaces the path only if the program is one of Wine's loaders and argv[0] looks like
  // a Windows program: a drive letter, a \\server path, or a bare name ending in .exe in any case.
  // "/home/u/Games/setup.exe" begins with a slash and so does not qualify, and neither "notwine"
  // nor "wineserver" is a loader. The last row's byte FF is no valid UTF-8 and becomes U+FFFD.
  const std::vector<Case> cases = {
      {"/usr/bin/sleep", "sleep", "/usr/bin/sleep"},
      {"/opt/game/bin/game (deleted)", "game", "/opt/game/bin/game"},
      {"/usr/lib/wine/wine64-preloader", "C:\\Games\\Foo\\Foo.exe", "C:\\Games\\Foo\\Foo.exe"},
      {"/usr/lib/wine/wine-preloader", "z:/home/u/game.exe", "z:/home/u/game.exe"},
      {"/proton/files/bin/wine64", "\\\\server\\share\\x.EXE", "\\\\server\\share\\x.EXE"},
      {"/usr/bin/wine", "game.EXE", "game.EXE"},
      {"/usr/bin/wine", "/home/u/Games/setup.exe", "/home/u/Games/setup.exe"},
      {"/usr/bin/wine", "/usr/bin/wine", "/usr/bin/wine"},
      {"/usr/bin/wine", "", "/usr/bin/wine"},
      {"/usr/bin/notwine", "C:\\x.exe", "/usr/bin/notwine"},
      {"/usr/bin/wineserver", "C:\\x.exe", "/usr/bin/wineserver"},
      {"/opt/\xFF/run", "run", "/opt/\xEF\xBF\xBD/run"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_image_path(c.exe, c.argv0), c.expected) << c.exe << " " << c.argv0;
  }
}

TEST(LinuxProcessList, FindsItselfAndAProgramRunUnderWine) {
  // A copy of the helper named like Wine's loader, started with the Windows
  // path of a program as its argv[0], as Wine shows its programs.
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const auto loader = temp.path() / "wine64-preloader";
  // It has to be a copy: for a symbolic link the exe entry in /proc would show the helper's own
  // name.
  fs::copy_file(kHelper, loader);
  fs::permissions(loader, fs::perms::owner_all);
  const std::string windows_path = "C:\\Games\\Space Game\\SpaceGame.exe";
  ChildProcess wine(loader.string(), {windows_path, "wait"});
  ASSERT_TRUE(wine.started());
  // The line comes from the helper itself, so from here on /proc shows the helper and its
  // arguments.
  ASSERT_EQ(wine.read_line(), "ready");
  ChildProcess plain(kHelper, {kHelper, "wait"});
  ASSERT_TRUE(plain.started());
  ASSERT_EQ(plain.read_line(), "ready");

  const auto paths = LinuxProcessList().image_paths();
  const auto has = [&](const std::string& p) {
    return std::find(paths.begin(), paths.end(), p) != paths.end();
  };
  // /proc gives paths with links resolved, so the expected ones are resolved too.
  EXPECT_TRUE(has(fs::canonical("/proc/self/exe").string()));
  EXPECT_TRUE(has(fs::canonical(kHelper).string()));
  EXPECT_TRUE(has(windows_path));
  // The Windows path stands in place of the loader's own path, not beside it.
  EXPECT_FALSE(has(fs::canonical(loader).string()));

  // A missing process folder gives an empty list and no exception.
  EXPECT_TRUE(LinuxProcessList(temp.path() / "no-proc").image_paths().empty());
}

TEST(LinuxGameFolders, SteamLibrariesOnDisk) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  // Resolved first, because the roots are compared as text below and the temporary folder may
  // itself lie behind a link.
  const auto home = fs::canonical(temp.path());
  const auto steam = home / ".local/share/Steam";
  const auto library = home / "Games/Steam Library";
  write_file(steam / "steamapps/libraryfolders.vdf",
             "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                 "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
  write_file(
      steam / "steamapps/appmanifest_10.acf",
      "\"AppState\"\n{\n\t\"name\"\t\t\"The Real Name\"\n\t\"installdir\"\t\t\"My Game\"\n}\n");
  write_file(library / "steamapps/appmanifest_20.acf",
             "\"name\" \"Other Game\"\n\"installdir\" \"Other\"\n");
  // The byte FF makes the text invalid UTF-8; without it this would be a complete manifest and a
  // third game.
  write_file(library / "steamapps/appmanifest_21.acf",
             "\"name\" \"bad \xFF\"\n\"installdir\" \"x\"\n");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(steam, home / ".steam/steam");
  // Opening a pipe for reading blocks until someone writes to it. A reader that opened it like a
  // normal file would hang the test.
  ASSERT_EQ(mkfifo((library / "steamapps/appmanifest_22.acf").c_str(), 0600), 0);

  const std::string home_text = home.string();
  // Only HOME is answered, so the variables of the machine running the test have no influence on
  // the roots.
  auto folders = LinuxGameFolders(
      linux_steam_root_candidates([&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") {
          return home_text;
        }
        return std::nullopt;
      }));
  // The data folder's Steam and the ~/.steam/steam link to it are one root.
  EXPECT_EQ(folders.steam_roots(), std::vector<std::string>{steam.string()});

  // The invalid-UTF-8 manifest and the pipe are passed over without blocking.
  const auto games = scan_game_folders(folders);
  ASSERT_EQ(games.size(), 2U);
  const std::vector<UiCustomGame> none;
  // The folder is called "My Game", so the expected name can only come from the manifest.
  EXPECT_EQ(match_game_process((steam / "steamapps/common/My Game/bin/game.x86_64").string(), none,
                               games),
            make_playing("The Real Name", "Steam"));
  EXPECT_EQ(match_game_process((library / "steamapps/common/Other/run").string(), none, games),
            make_playing("Other Game", "Steam"));
  EXPECT_FALSE(folders.epic_manifests_folder().has_value());
}

// The fixture is a Linux user's Steam folder holding two games and Steam's
// compatibility tools, which Steam installs as apps beside the games. A game
// run through Proton inside the Steam Linux Runtime's container: the tools'
// own processes start first, and none of them is reported as the game.
TEST(LinuxGameFolders, SteamCompatibilityToolsAreNoGames) {
  const auto root = fs::canonical(fs::path(VEL_DETECT_FIXTURES) / "steam_linux");
  LinuxGameFolders folders({root.string()});
  std::vector<std::string> names;
  for (const auto& game : scan_game_folders(folders)) {
    names.push_back(game.name);
  }
  // Proton Pulse is in the list because it is a game, although its name begins like the tools.
  EXPECT_EQ(names, (std::vector<std::string>{"FINAL FANTASY XIII", "Proton Pulse"}));

  const std::string common = root.string() + "/steamapps/common/";
  // Wine shows the Linux root as drive Z:, so the game's path is the same folder written in
  // Windows form.
  std::string windows_common = "Z:" + common;
  std::replace(windows_common.begin(), windows_common.end(), '/', '\\');
  test::FakeProcesses processes;
  // The tools come first and also lie below steamapps/common, so taking the first launcher folder
  // found would report one of them. The game is last and must still be reached.
  processes.paths = {
      common + "SteamLinuxRuntime_sniper/pressure-vessel/libexec/steam-runtime-tools-0/pv-adverb",
      common + "SteamLinuxRuntime/scout-on-soldier-entry-point-v2",
      common + "Proton - Experimental/files/bin/wineserver",
      common + "Proton 8.0/files/bin/wine64-preloader",
      common + "Proton EasyAntiCheat Runtime/v2/lib64/start_protected_game",
      "C:\\windows\\system32\\services.exe",
      windows_common + "FINAL FANTASY XIII\\ffxiiiimg.exe",
  };
  test::FakeMedia media;
  InstalledGamesCache cache;
  DetectionPlatform platform{processes, folders, media, cache};
  EXPECT_EQ(collect_activities(platform, {}, {}).game, make_playing("FINAL FANTASY XIII", "Steam"));
}

// A private session bus for one test, started with dbus-run-session; skips
// the test when that is not installed.
class MprisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-run-session", X_OK) != 0) {
      GTEST_SKIP() << "dbus-run-session is not installed";
    }
    // dbus-run-session starts a bus, passes its address to the helper in the environment, and ends
    // the bus when the helper ends.
    bus_ = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-run-session",
        std::vector<std::string>{"dbus-run-session", "--", kHelper, "bus-address"});
    ASSERT_TRUE(bus_->started());
    const auto address = bus_->read_line();
    ASSERT_TRUE(address && !address->empty()) << "no private bus";
    address_ = *address;
  }

  // Players go before the bus, so that none loses its connection while still running.
  void TearDown() override {
    players_.clear();
    bus_.reset();
  }

  // Starts a fake player on the private bus and waits until it owns its name.
  void start_player(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kHelper, "player"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Points the player at the private bus and keeps it off the user's own session.
    auto player = std::make_unique<ChildProcess>(
        kHelper, argv, std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_}});
    ASSERT_TRUE(player->started());
    // The player reports ready after it owns its name, so a query made afterwards can find it.
    ASSERT_EQ(player->read_line(), "ready") << args.front();
    players_.push_back(std::move(player));
  }

  // Queries the sessions on another thread, waiting far longer than the
  // time-outs allow but not without end.
  std::vector<MediaSessionInfo> query() {
    MprisMediaSessions media(address_);
    // The async policy forces a thread. A deferred call would not start until get, and wait_for
    // would return at once.
    auto result = std::async(std::launch::async, [&] { return media.sessions(); });
    if (result.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      ADD_FAILURE() << "the media query blocked beyond its time-outs";
    }
    return result.get();
  }

  std::string address_;
  std::unique_ptr<ChildProcess> bus_;
  // In the order they were started, which lets a test end a certain player by its position.
  std::vector<std::unique_ptr<ChildProcess>> players_;
};

// Players are started out of order on purpose: the sessions are expected sorted by bus name, alpha
// before spotify.
TEST_F(MprisTest, PlayersAreFoundAndMapped) {
  start_player({"spotify", "Playing", "Song", "Artist One|Artist Two", "spotify"});
  start_player({"alpha", "Paused", "Paused Song", "Someone", "alpha"});
  // Without a desktop entry, the part of the bus name after the MPRIS prefix becomes the app id.
  start_player({"vlc.instance4242", "Playing", "A Film", "-", "-"});
  start_player({"zeta", "Playing", "", "-", "zeta"});

  const auto sessions = query();
  // The app id stays empty for alpha, which is paused, and for zeta, which has no title, although
  // both offer a desktop entry.
  const std::vector<MediaSessionInfo> expected = {
      {false, "Paused Song", "Someone", ""},
      {true, "Song", "Artist One, Artist Two", "spotify"},
      {true, "A Film", "", "vlc.instance4242"},
      {true, "", "", ""},
  };
  EXPECT_EQ(sessions, expected);
  EXPECT_EQ(choose_media(sessions),
            (UiDetected{"listening", "Song", "Artist One, Artist Two", "Spotify"}));

  players_.erase(players_.begin());  // spotify ends
  // With spotify gone, the choice falls to the next playing session that has a title; alpha is
  // paused.
  EXPECT_EQ(choose_media(query()), (UiDetected{"watching", "A Film", "", "VLC"}));
}

TEST_F(MprisTest, PlayerThatNeverAnswersIsPassedOver) {
  // "aaa" sorts first, so the query meets it before the answering player.
  start_player({"aaa", "Playing", "Hung", "-", "aaa", "hang"});
  start_player({"bbb", "Playing", "Answered", "-", "org.example.Radio"});
  const auto sessions = query();
  // The silent player is left out altogether, and its time-out must not cost the answer of the
  // next one.
  EXPECT_EQ(sessions, (std::vector<MediaSessionInfo>{{true, "Answered", "", "org.example.Radio"}}));
  // Of the app id org.example.Radio only the last part is shown.
  EXPECT_EQ(choose_media(sessions), (UiDetected{"watching", "Answered", "", "Radio"}));
}

TEST_F(MprisTest, EmptyBus) {
  EXPECT_TRUE(query().empty());
}

// Needs no bus, so it does not use the fixture and also runs where dbus-run-session is not
// installed.
TEST(Mpris, NoBusMeansNoMedia) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  // A well-formed address with nothing behind it fails on connecting, while the text further down
  // is no address at all. Both must give an empty list.
  MprisMediaSessions media("unix:path=" + (temp.path() / "no-bus").string());
  EXPECT_TRUE(media.sessions().empty());
  MprisMediaSessions garbage("not a bus address");
  EXPECT_TRUE(garbage.sessions().empty());
}

}  // namespace
}  // namespace vel::detect
