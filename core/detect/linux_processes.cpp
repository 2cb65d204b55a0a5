// Processes from /proc: the executable link of each process, or for a program
// run under Wine the Windows program that it runs.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/detect/linux.hpp"
#include "core/wire/utf8.hpp"

namespace vel::detect {
namespace {

// Executable names of Wine's loader; Proton uses the same ones.
constexpr std::array<std::string_view, 4> kWineLoaders = {"wine-preloader", "wine64-preloader",
                                                          "wine", "wine64"};

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts a drive letter with a separator ("C:\Games", "Z:/home") or a leading double backslash (a
// network path). "C:game.exe" is not absolute, as it depends on the drive's current folder.
bool is_windows_absolute(std::string_view path) {
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.starts_with("\\\\");
}

bool ends_with_exe(std::string_view path) {
  // Without this check the subtraction below would wrap around for a short name and substr would
  // throw.
  if (path.size() < 4) {
    return false;
  }
  std::string tail(path.substr(path.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return tail == ".exe";
}

std::string as_text(std::string_view bytes) {
  return wire::utf8_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(4096, '\0');
  const auto n = ::readlink(path.c_str(), target.data(), target.size());
  // readlink neither terminates the text nor reports that it was cut, so a completely filled
  // buffer is treated as a failure. The longest target accepted is 4095 bytes.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The first entry of a process's argument vector (up to its first NUL).
std::string read_argv0(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::string out;
  std::array<char, 4096> buffer{};
  // An argument vector can be long; only its first entry is needed, which a
  // path limit bounds.
  while (out.size() < 64 * 1024) {
    const auto n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    const auto nul = chunk.find('\0');
    // Without a NUL in the chunk, substr takes all of it and the loop reads on; an entry may span
    // several reads.
    out.append(chunk.substr(0, nul));
    if (nul != std::string_view::npos) {
      break;
    }
  }
  ::close(fd);
  return out;
}

// Keeps the numeric folders of /proc and turns away entries such as "self" and "meminfo".
bool is_process_id(const char* name) {
  if (*name == '\0') {
    return false;
  }
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string process_image_path(std::string_view exe, std::string_view argv0) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The mark has to go before the file name is compared, or "wine64-preloader (deleted)" would not
  // be recognised as a loader.
  if (exe.ends_with(kDeleted)) {
    exe.remove_suffix(kDeleted.size());
  }
  const auto slash = exe.rfind('/');
  const auto name = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
  const bool wine = std::find(kWineLoaders.begin(), kWineLoaders.end(), name) != kWineLoaders.end();
  // Both conditions are needed: with "/usr/bin/wine64-preloader" and "C:\Games\Foo\foo.exe" the
  // result is the Windows path, but with "wine" as the first argument it stays the loader's own
  // path. For other executables argv0 is ignored, since a program can put any text there.
  if (wine && (is_windows_absolute(argv0) || ends_with_exe(argv0))) {
    return as_text(argv0);
  }
  return as_text(exe);
}

LinuxProcessList::LinuxProcessList(std::string proc_root) : proc_root_(std::move(proc_root)) {}

std::vector<std::string> LinuxProcessList::image_paths() {
  // The number comes first in the pair so that sorting is numeric, with 9 before 10; the text is
  // kept to build the path. If the folder cannot be opened, the list stays empty.
  std::vector<std::pair<unsigned long, std::string>> ids;
  if (DIR* dir = ::opendir(proc_root_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (is_process_id(entry->d_name)) {
        ids.emplace_back(std::strtoul(entry->d_name, nullptr, 10), entry->d_name);
      }
    }
    ::closedir(dir);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> paths;
  paths.reserve(ids.size());
  for (const auto& [id, name] : ids) {
    const std::string base = proc_root_ + "/" + name;
    const auto exe = read_link(base + "/exe");
    if (!exe) {
      continue;
    }
    // The process may end after its link was read. The argument vector then reads as empty, and
    // process_image_path answers with the executable.
    paths.push_back(process_image_path(*exe, read_argv0(base + "/cmdline")));
  }
  return paths;
}

}  // namespace vel::detect
