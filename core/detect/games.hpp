// Finding the game among the running processes: the matcher that decides by
// a process's image path, the installed-games scan of the Steam and Epic
// Games launchers, and the cache that keeps that scan for five minutes.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/platform.hpp"
#include "core/detect/records.hpp"

namespace vel::detect {

// File-name fragments of helpers, installers and anti-cheat services; a
// process whose lower-cased file name contains any of them is no game.
inline constexpr std::array<std::string_view, 16> kExcludedFileFragments = {
    "crash",    "anticheat", "eac_",       "beservice",      "battleye", "unins",
    "redist",   "vcredist",  "dxsetup",    "helper",         "updater",  "reporter",
    "uploader", "webhelper", "cefprocess", "launcherpatcher"};

// Launcher tools and redistributables, never reported as games; compared with
// a whole lower-cased name.
inline constexpr std::array<std::string_view, 9> kExcludedToolNames = {"steamvr",
                                                                       "launcher",
                                                                       "riot client",
                                                                       "directxredist",
                                                                       "_commonredist",
                                                                       "common redist",
                                                                       "steamworks shared",
                                                                       "epic online services",
                                                                       "steam controller configs"};

// Steam's compatibility tools for running Windows games on Linux: Proton
// ("Proton 8.0", "Proton Experimental", "Proton Hotfix", "Proton
// EasyAntiCheat Runtime", ..., installed in folders such as "Proton -
// Experimental"), the Steam Linux Runtime ("Steam Linux Runtime 3.0
// (sniper)", in "SteamLinuxRuntime_sniper") and the Steamworks Common
// Redistributables. Steam installs them as apps beside the games, and their
// processes (Wine's server, the runtime's container) run before the game's
// own, so they are never reported as games. `lower_name` is a lower-cased
// manifest name or install folder name. A game whose name merely begins
// with "Proton" ("Proton Pulse") is not one of them.
bool is_steam_compatibility_tool(std::string_view lower_name);

// Executables that name their game directly.
struct SpecialGameExe {
  std::string_view file_name;          // lower-cased
  std::string_view path_must_contain;  // in the lower-cased path; empty: no condition
  std::string_view game;
};
inline constexpr std::array<SpecialGameExe, 8> kSpecialGameExes = {{
    {"osu!.exe", "", "osu!"},
    {"java.exe", "minecraft", "Minecraft"},
    {"javaw.exe", "minecraft", "Minecraft"},
    {"robloxplayerbeta.exe", "", "Roblox"},
    {"minecraft.windows.exe", "", "Minecraft"},
    {"league of legends.exe", "", "League of Legends"},
    {"valorant-win64-shipping.exe", "", "VALORANT"},
    {"fortniteclient-win64-shipping.exe", "", "Fortnite"},
}};

// The well-known install folders of game launchers, in the order they are
// tried: a fragment of the lower-cased path and the launcher's name.
struct LauncherFolder {
  std::string_view fragment;
  std::string_view launcher;
};
inline constexpr std::array<LauncherFolder, 10> kLauncherFolders = {{
    {"\\steamapps\\common\\", "Steam"},
    {"\\epic games\\", "Epic Games"},
    {"\\xboxgames\\", "Xbox"},
    {"\\ubisoft game launcher\\games\\", "Ubisoft Connect"},
    {"\\riot games\\", "Riot"},
    {"\\ea games\\", "EA"},
    {"\\gog galaxy\\games\\", "GOG"},
    {"\\gog games\\", "GOG"},
    {"\\rockstar games\\", "Rockstar"},
    {"\\battle.net\\", "Battle.net"},
}};

// The game that one process is, decided by its image path alone. `custom`
// holds the user's games with lower-cased executable names; `installed` is
// the scan's list. Rules in order: the user's games, the excluded fragments,
// the special executables, the installed games' folders, the launchers'
// folders. Paths may use "\" or "/".
std::optional<UiDetected> match_game_process(std::string_view path,
                                             const std::vector<UiCustomGame>& custom,
                                             const std::vector<InstalledGame>& installed);

// The values of every line of `text` that begins with the quoted `key`, in
// text order (the line-based reading of Steam's key-value files). Escapes in
// values are kept as they are.
std::vector<std::string> quoted_values(std::string_view text, std::string_view key);

// One uncached scan: the Steam games (libraries in byte order, each in
// listing order) followed by the Epic games. Never fails; what cannot be read
// is passed over.
std::vector<InstalledGame> scan_game_folders(GameFolders& folders);

// The installed-games list of the last scan and when it was made. A list at
// most 299 whole seconds old is answered as it is; an older one (or none) is
// replaced by a new scan. One lock covers the check and the scan, so callers
// that overlap wait for one scan and share its result.
class InstalledGamesCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit InstalledGamesCache(Clock now = [] { return std::chrono::steady_clock::now(); });

  std::vector<InstalledGame> get(GameFolders& folders);

 private:
  std::mutex mutex_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> made_;
  std::vector<InstalledGame> games_;
};

// The process's own installed-games cache.
InstalledGamesCache& installed_games_cache();

// The installed games, from the process's cache when it is fresh.
std::vector<InstalledGame> scan_installed_games(GameFolders& folders);

}  // namespace vel::detect
