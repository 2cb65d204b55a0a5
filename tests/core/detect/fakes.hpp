// Fakes of the detection platform, holding Windows-style data.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/detect/platform.hpp"
#include "core/detect/records.hpp"

namespace vel::detect {

// Readable test failures.
inline void PrintTo(const UiDetected& d, std::ostream* os) {
  *os << "{" << d.kind << ", \"" << d.name << "\", \"" << d.detail << "\", \"" << d.app << "\"}";
}
// GoogleTest finds PrintTo through the argument's namespace, so these overloads stand beside the
// types and not in the test namespace.
inline void PrintTo(const InstalledGame& g, std::ostream* os) {
  *os << "{\"" << g.folder << "\", \"" << g.name << "\", " << g.launcher << "}";
}
inline void PrintTo(const MediaSessionInfo& s, std::ostream* os) {
  *os << "{" << (s.playing ? "playing" : "not playing") << ", \"" << s.title << "\", \"" << s.artist
      << "\", \"" << s.app_id << "\"}";
}

}  // namespace vel::detect

namespace vel::detect::test {

class FakeProcesses final : public ProcessList {
 public:
  std::vector<std::string> paths;
  bool fail = false;  // throws instead of answering
  std::vector<std::string> image_paths() override {
    if (fail) {
      throw std::runtime_error("process list failed");
    }
    return paths;
  }
};

// A Windows disk: environment variables, folders and files keyed by their
// full "\"-separated paths. Counts the disk accesses.
class FakeGameFolders final : public GameFolders {
 public:
  // A name missing here counts as unset. Changes take effect at the next call, since lookup reads
  // the map each time.
  std::map<std::string, std::string> env;
  // The values are bare entry names, not full paths.
  std::map<std::string, std::vector<std::string>> folders;
  std::map<std::string, std::string> files;
  // Counts misses as well as hits, but not environment lookups. The cache tests use it to tell a
  // new scan from a stored one.
  int accesses = 0;

  std::vector<std::string> steam_roots() override { return windows_steam_roots(lookup()); }
  std::optional<std::string> epic_manifests_folder() override {
    return windows_epic_manifests_folder(lookup());
  }
  std::optional<std::vector<std::string>> list_folder(const std::string& path) override {
    ++accesses;
    const auto it = folders.find(path);
    // An unknown folder gives nullopt, while a known folder without entries gives an empty list.
    // Paths are compared exactly, including case.
    if (it == folders.end()) {
      return std::nullopt;
    }
    return it->second;
  }
  std::optional<std::string> read_text(const std::string& path) override {
    ++accesses;
    const auto it = files.find(path);
    if (it == files.end()) {
      return std::nullopt;
    }
    return it->second;
  }

 private:
  // The returned function keeps a pointer to this fake and must not outlive it.
  Environment lookup() const {
    return [this](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      if (it == env.end()) {
        return std::nullopt;
      }
      return it->second;
    };
  }
};

class FakeMedia final : public MediaSessions {
 public:
  // Handed out as it stands, in this order; left empty, it means no media.
  std::vector<MediaSessionInfo> list;
  std::vector<MediaSessionInfo> sessions() override { return list; }
};

}  // namespace vel::detect::test
