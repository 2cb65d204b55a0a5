// Steam's libraries in the usual folders of a Linux user.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>

#include <sys/stat.h>

#include "core/detect/linux.hpp"
#include "core/wire/utf8.hpp"

namespace vel::detect {
namespace {

std::string as_text(const std::string& bytes) {
  return wire::utf8_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The scan joins with "\"; on this file system the separator is "/".
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Unset, empty and non-UTF-8 values all count as missing, so linux_steam_root_candidates falls
// back for each of them in the same way.
std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  // Copied at once, because the pointer from getenv may stop being valid when the environment is
  // changed later.
  const std::string text(value);
  if (!wire::is_valid_utf8(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::vector<std::string> linux_steam_root_candidates(const Environment& env) {
  std::vector<std::string> roots;
  const auto home = env("HOME");
  const auto data = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, and the folder under HOME is taken instead. With
  // XDG_DATA_HOME "/data" the first candidate is "/data/Steam"; with "data" and HOME "/home/u" it
  // is "/home/u/.local/share/Steam".
  if (data && data->starts_with('/')) {
    roots.push_back(*data + "/Steam");
  } else if (home) {
    roots.push_back(*home + "/.local/share/Steam");
  }
  if (home) {
    roots.push_back(*home + "/.steam/steam");
    roots.push_back(*home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
    roots.push_back(*home + "/snap/steam/common/.local/share/Steam");
  }
  return roots;
}

LinuxGameFolders::LinuxGameFolders(std::vector<std::string> root_candidates)
    : candidates_(std::move(root_candidates)) {}

LinuxGameFolders LinuxGameFolders::from_environment() {
  return LinuxGameFolders(linux_steam_root_candidates(environment));
}

std::vector<std::string> LinuxGameFolders::steam_roots() {
  std::vector<std::string> roots;
  for (const auto& candidate : candidates_) {
    std::error_code ec;
    // The error-code overload does not throw for a path that cannot be examined; such a candidate
    // is passed over like a missing one.
    if (!std::filesystem::is_directory(candidate, ec)) {
      continue;
    }
    // ~/.steam/steam is usually a link to the real folder; processes show
    // the resolved path, so the library is named by it, and only once.
    auto resolved = std::filesystem::canonical(candidate, ec);
    // When resolving fails, the folder is still kept under its unresolved name.
    std::string root = ec ? candidate : as_text(resolved.string());
    // A linear search instead of a sorted set keeps the candidates' search order, with the first
    // of two equal roots staying.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
      roots.push_back(std::move(root));
    }
  }
  return roots;
}

std::optional<std::vector<std::string>> LinuxGameFolders::list_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(native(path), ec);
  // Nothing means the folder could not be opened; an empty folder gives an empty list.
  if (ec) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  // The error-code increment does not throw; a failure midway ends the loop and the names read so
  // far are still returned.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    names.push_back(as_text(it->path().filename().string()));
  }
  // The file system lists entries in no fixed order, so sorting makes results repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> LinuxGameFolders::read_text(const std::string& path) {
  // O_NONBLOCK matters at the open itself: opening a pipe for reading would otherwise wait for a
  // writer, before its type could be checked.
  const int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::string> text;
  // Checks the opened descriptor, not the path, so the file that is tested is the one that is
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string content;
    std::array<char, 16 * 1024> buffer{};
    bool failed = false;
    for (;;) {
      const auto n = ::read(fd, buffer.data(), buffer.size());
      if (n == 0) {
        break;
      }
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        // A read error discards everything read so far, so a caller never gets a cut-off file as
        // if it were whole.
        failed = true;
        break;
      }
      content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // Validated only once complete, since a multi-byte character may be split between two reads.
    if (!failed && wire::is_valid_utf8(std::span(
                       reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))) {
      text = std::move(content);
    }
  }
  ::close(fd);
  return text;
}

}  // namespace vel::detect
