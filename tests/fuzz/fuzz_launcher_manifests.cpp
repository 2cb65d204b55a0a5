// Feeds arbitrary text to the installed-games scan as the launchers' files
// would hold it, through an in-memory launcher layout: the input's parts,
// separated by NUL bytes, are Steam's libraryfolders.vdf, an appmanifest
// (found in every Steam library the list names), an Epic Games manifest, and
// process image paths (one a line) matched against the scan's games; the
// last line and the part after it also go through the reading of a Linux
// process's executable and argument vector.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/detect/games.hpp"
#include "core/detect/json_object.hpp"
#include "core/detect/linux.hpp"
#include "core/wire/utf8.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::detect;

constexpr std::string_view kSteamRoot = "C:\\Program Files (x86)\\Steam";
constexpr std::string_view kEpicFolder =
    "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests";

class FakeFolders final : public GameFolders {
 public:
  FakeFolders(std::string library_folders, std::string app_manifest, std::string epic_item)
      : library_folders_(std::move(library_folders)),
        app_manifest_(std::move(app_manifest)),
        epic_item_(std::move(epic_item)) {}

  std::vector<std::string> steam_roots() override { return {std::string(kSteamRoot)}; }
  std::optional<std::string> epic_manifests_folder() override { return std::string(kEpicFolder); }
  std::optional<std::vector<std::string>> list_folder(const std::string& path) override {
    if (path == kEpicFolder)
      return std::vector<std::string>{"0123456789ABCDEF.item", "notes.txt"};
    if (path.ends_with("\\steamapps"))
      return std::vector<std::string>{"appmanifest_440.acf", "libraryfolders.vdf"};
    return std::nullopt;
  }
  // As the platform promises: text only when it is UTF-8.
  std::optional<std::string> read_text(const std::string& path) override {
    const std::string* text = nullptr;
    if (path.ends_with("\\libraryfolders.vdf"))
      text = &library_folders_;
    else if (path.ends_with("\\appmanifest_440.acf"))
      text = &app_manifest_;
    else if (path.ends_with(".item"))
      text = &epic_item_;
    if (text == nullptr || !vel::wire::is_valid_utf8(vel::fuzz::text_bytes(*text)))
      return std::nullopt;
    return *text;
  }

 private:
  std::string library_folders_;
  std::string app_manifest_;
  std::string epic_item_;
};

std::vector<std::string> split(std::string_view text, char separator, std::size_t at_most) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < at_most) {
    const auto end = text.find(separator);
    if (end == std::string_view::npos)
      break;
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.emplace_back(text);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parts = split(input, '\0', 5);
  parts.resize(5);

  FakeFolders folders(parts[0], parts[1], parts[2]);
  const std::vector<InstalledGame> games = scan_game_folders(folders);
  (void)json_string_members(parts[2]);

  const std::vector<UiCustomGame> custom = {UiCustomGame{"mygame.exe", "My Game"}};
  const auto paths = split(parts[3], '\n', SIZE_MAX);
  for (const auto& path : paths)
    (void)match_game_process(path, custom, games);
  (void)match_game_process(process_image_path(paths.back(), parts[4]), custom, games);
  return 0;
}
