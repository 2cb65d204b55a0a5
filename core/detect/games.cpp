/*
 * Decides whether a process path belongs to a game, and finds the installed games that this
 * decision draws on. The scan reads Steam and Epic Games manifests into folder prefixes with
 * names, and a cache shared by the process keeps the list for about five minutes. Matching
 * lower-cases the path and turns its separators into backslashes, so each stored folder must have
 * that same form. Unreadable or incomplete manifests are skipped, so a scan returns what it could
 * read.
 */
#include "core/detect/games.hpp"

#include <algorithm>
#include <cstddef>

#include "core/detect/json_object.hpp"
#include "core/detect/unicode.hpp"

namespace vel::detect {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The comparison is exact, so the caller must lower-case the name first.
bool is_excluded_tool(std::string_view lower_name) {
  return std::find(kExcludedToolNames.begin(), kExcludedToolNames.end(), lower_name) !=
         kExcludedToolNames.end();
}

// What follows "proton" in the name of one of Proton's builds, after an
// optional " - " or blank: a version number or one of these words.
constexpr std::array<std::string_view, 5> kProtonBuilds = {
    "experimental", "hotfix", "next", "easyanticheat runtime", "battleye runtime"};

// `text` with every "/" turned into "\", the separator the matcher compares by.
std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The rule of the launchers' folders for the path `path` whose lower-cased,
// backslashed form is `lower`: the first row whose fragment occurs decides.
std::optional<UiDetected> match_launcher_folder(std::string_view path, std::string_view lower) {
  for (const auto& row : kLauncherFolders) {
    const auto found = lower.find(row.fragment);
    if (found == std::string_view::npos) {
      continue;
    }
    // Lower-casing may change the length of characters before the fragment,
    // so the matched fragment is found in the original path by counting
    // separators: lower-casing never makes or removes "\" or "/", and the
    // fragment ends with one.
    const auto end = found + row.fragment.size();
    // For C:\Lib\Foo\a.exe and a fragment \lib\, `end` is 7 and two separators are counted. The
    // walk over the original path then stops just past its second separator, at Foo, which keeps
    // its capital letter.
    const auto separators =
        std::count(lower.begin(), lower.begin() + static_cast<std::ptrdiff_t>(end), '\\');
    std::size_t at = 0;
    for (std::ptrdiff_t seen = 0; at < path.size() && seen < separators; ++at) {
      if (is_separator(path[at])) {
        ++seen;
      }
    }
    const auto rest = path.substr(at);
    const auto cut = std::find_if(rest.begin(), rest.end(), is_separator);
    if (cut == rest.end()) {
      return std::nullopt;  // the executable lies in the launcher's folder itself
    }
    const std::string_view game = rest.substr(0, static_cast<std::size_t>(cut - rest.begin()));
    if (game.empty()) {
      return std::nullopt;
    }
    const std::string lower_game = lower_case(game);
    // Returning here, rather than going on to the next row, keeps a tool from being matched by a
    // later fragment.
    if (is_excluded_tool(lower_game) || is_steam_compatibility_tool(lower_game)) {
      return std::nullopt;
    }
    return make_playing(std::string(game), std::string(row.launcher));
  }
  return std::nullopt;
}

std::vector<std::string> steam_libraries(GameFolders& folders) {
  std::vector<std::string> libraries;
  for (const auto& root : folders.steam_roots()) {
    // The root is a library itself and is listed even when its library file can't be read.
    libraries.push_back(root);
    const auto vdf = folders.read_text(root + "\\steamapps\\libraryfolders.vdf");
    if (!vdf) {
      continue;
    }
    for (auto& value : quoted_values(*vdf, "path")) {
      // The file doubles every backslash.
      std::string path;
      path.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        path.push_back(value[i]);
        // Keeps the first backslash of a pair and skips the second, so D:\\Games in the file
        // becomes D:\Games. A lone backslash is kept.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
          ++i;
        }
      }
      libraries.push_back(std::move(path));
    }
  }
  // Sorting brings equal paths together for `unique`, so a root that its own library file also
  // lists is scanned once.
  std::sort(libraries.begin(), libraries.end());
  libraries.erase(std::unique(libraries.begin(), libraries.end()), libraries.end());
  return libraries;
}

void scan_steam(GameFolders& folders, std::vector<InstalledGame>& games) {
  for (const auto& library : steam_libraries(folders)) {
    const std::string apps = library + "\\steamapps";
    const auto entries = folders.list_folder(apps);
    if (!entries) {
      continue;
    }
    for (const auto& entry : *entries) {
      if (!entry.starts_with("appmanifest_") || !entry.ends_with(".acf")) {
        continue;
      }
      const auto manifest = folders.read_text(apps + "\\" + entry);
      if (!manifest) {
        continue;
      }
      auto names = quoted_values(*manifest, "name");
      const auto dirs = quoted_values(*manifest, "installdir");
      if (names.empty() || dirs.empty()) {
        continue;
      }
      // The first value of each key is taken; `quoted_values` ignores nesting, so a later line
      // with the same key has no effect.
      std::string& name = names.front();
      const std::string lower_name = lower_case(name);
      // Either the display name or the install folder is enough to mark an entry as a
      // compatibility tool.
      if (is_excluded_tool(lower_name) || (name.size() >= 10 && name.starts_with("Steamworks")) ||
          is_steam_compatibility_tool(lower_name) ||
          is_steam_compatibility_tool(lower_case(dirs.front()))) {
        continue;
      }
      games.push_back(
          InstalledGame{backslashed(lower_case(apps + "\\common\\" + dirs.front() + "\\")),
                        std::move(name), "Steam"});
    }
  }
}

void scan_epic(GameFolders& folders, std::vector<InstalledGame>& games) {
  const auto manifests = folders.epic_manifests_folder();
  if (!manifests) {
    return;
  }
  const auto entries = folders.list_folder(*manifests);
  if (!entries) {
    return;
  }
  for (const auto& entry : *entries) {
    if (!entry.ends_with(".item")) {
      continue;
    }
    const auto text = folders.read_text(*manifests + "\\" + entry);
    if (!text) {
      continue;
    }
    auto members = json_string_members(*text);
    if (!members) {
      continue;
    }
    const auto name = members->find("DisplayName");
    const auto location = members->find("InstallLocation");
    if (name == members->end() || location == members->end()) {
      continue;
    }
    std::string folder = backslashed(location->second);
    while (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
    folder = lower_case(folder);
    folder.push_back('\\');
    games.push_back(InstalledGame{std::move(folder), name->second, "Epic Games"});
  }
}

}  // namespace

// Takes a lower-cased name. "proton 8.0" leaves "8.0" and is a tool by its digit; "proton -
// experimental" is one by the word list; "proton pulse" is not, and neither is "proton" alone.
bool is_steam_compatibility_tool(std::string_view lower_name) {
  if (lower_name.starts_with("steam linux runtime") ||
      lower_name.starts_with("steamlinuxruntime") ||
      lower_name == "steamworks common redistributables") {
    return true;
  }
  constexpr std::string_view kProton = "proton";
  if (!lower_name.starts_with(kProton)) {
    return false;
  }
  std::string_view build = lower_name.substr(kProton.size());
  // Must be tested before the single blank, which would also match and leave "- experimental", a
  // text not in the list.
  if (build.starts_with(" - ")) {
    build.remove_prefix(3);
  } else if (build.starts_with(' ')) {
    build.remove_prefix(1);
  } else {
    return false;
  }
  if (!build.empty() && build.front() >= '0' && build.front() <= '9') {
    return true;
  }
  return std::find(kProtonBuilds.begin(), kProtonBuilds.end(), build) != kProtonBuilds.end();
}

// The rules run from most to least specific and the first that applies decides: custom games,
// excluded files, special executables, installed folders, launcher folders. `custom` must hold
// lower-cased executable names, because they are compared with the lower-cased file name.
std::optional<UiDetected> match_game_process(std::string_view path,
                                             const std::vector<UiCustomGame>& custom,
                                             const std::vector<InstalledGame>& installed) {
  const std::string lower = backslashed(lower_case(path));
  const auto last = lower.rfind('\\');
  // `file` is a view into `lower`, which must stay alive and unchanged while it is used. A path
  // without a separator is taken whole as the file name.
  const std::string_view file = last == std::string::npos
                                    ? std::string_view(lower)
                                    : std::string_view(lower).substr(last + 1);

  // The user's own games come before every exclusion.
  for (const auto& game : custom) {
    if (game.exe == file) {
      return make_playing(game.name, "");
    }
  }
  // A match ends the search for this process, even if the file lies in an installed game's folder.
  for (const auto fragment : kExcludedFileFragments) {
    if (contains(file, fragment)) {
      return std::nullopt;
    }
  }
  for (const auto& special : kSpecialGameExes) {
    if (special.file_name == file &&
        (special.path_must_contain.empty() || contains(lower, special.path_must_contain))) {
      return make_playing(std::string(special.game), "");
    }
  }
  // The list has Steam entries before Epic Games ones, so Steam wins if both name the same folder.
  for (const auto& game : installed) {
    if (lower.starts_with(game.folder)) {
      return make_playing(game.name, game.launcher);
    }
  }
  // The original path goes along because the game's name is cut from it with its letters
  // unchanged.
  return match_launcher_folder(path, lower);
}

// Works line by line: key and value must share a line, and the key's case must match. The line
// "path" "D:\\Lib" gives D:\\Lib for the key path; escapes are left as they are, so the caller has
// to undo them.
std::vector<std::string> quoted_values(std::string_view text, std::string_view key) {
  std::vector<std::string> values;
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "x" + string + "x".
  std::string quoted_key;
  quoted_key.reserve(key.size() + 2);
  quoted_key += '"';
  quoted_key += key;
  quoted_key += '"';
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    // Set before the `continue` below, so a skipped line still moves the loop on. After the last
    // line it lies past the end and stops the loop.
    start = end + 1;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = trim_white_space(line);
    if (!line.starts_with(quoted_key)) {
      continue;
    }
    const auto rest = trim_white_space(line.substr(quoted_key.size()));
    // The length test keeps a single quote from counting as both the opening and the closing one;
    // an empty pair of quotes gives an empty value.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
      values.emplace_back(rest.substr(1, rest.size() - 2));
    }
  }
  return values;
}

std::vector<InstalledGame> scan_game_folders(GameFolders& folders) {
  std::vector<InstalledGame> games;
  scan_steam(folders, games);
  scan_epic(folders, games);
  return games;
}

std::vector<std::string> windows_steam_roots(const Environment& env) {
  std::vector<std::string> roots;
  for (const char* name : {"ProgramFiles(x86)", "ProgramFiles"}) {
    if (auto value = env(name)) {
      roots.push_back(*value + "\\Steam");
    }
  }
  return roots;
}

std::string windows_epic_manifests_folder(const Environment& env) {
  // The fixed path stands in only when the variable is unset.
  return env("ProgramData").value_or("C:\\ProgramData") +
         "\\Epic\\EpicGamesLauncher\\Data\\Manifests";
}

InstalledGamesCache::InstalledGamesCache(Clock now) : now_(std::move(now)) {}

std::vector<InstalledGame> InstalledGamesCache::get(GameFolders& folders) {
  // Held during the scan as well, so callers arriving meanwhile wait and then share the new list
  // instead of scanning again.
  const std::lock_guard lock(mutex_);
  if (made_) {
    // The cast drops fractions: at 299.9 seconds the age is 299 and the list is still served, at
    // 300 it is rebuilt.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now_() - *made_);
    if (age <= std::chrono::seconds(299)) {
      return games_;
    }
  }
  games_ = scan_game_folders(folders);
  // Set after the scan, so the age counts from its end, and a scan that throws leaves the old list
  // and time in place.
  made_ = now_();
  return games_;
}

InstalledGamesCache& installed_games_cache() {
  static InstalledGamesCache cache;
  return cache;
}

std::vector<InstalledGame> scan_installed_games(GameFolders& folders) {
  // Shares its list with the system platform's detections, so the result may be almost 300 seconds
  // old.
  return installed_games_cache().get(folders);
}

}  // namespace vel::detect
