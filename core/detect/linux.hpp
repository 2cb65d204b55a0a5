// The Linux implementations of the detection platform: processes from /proc,
// Steam's usual Linux folders, and media players over MPRIS on the session
// D-Bus.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/platform.hpp"

namespace vel::detect {

// The path that stands for one process, given the target of its executable
// link and the first entry of its argument vector. A program run under Wine
// (the executable is Wine's loader) is reported by the Windows program that
// its argument vector names, when it names one (an absolute Windows path or
// a name ending in ".exe"); any other process by its executable, without the
// " (deleted)" mark of a replaced file.
std::string process_image_path(std::string_view exe, std::string_view argv0);

// The processes listed in /proc, in process-id order. A process whose
// executable cannot be read (another user's, a kernel thread, one that just
// ended) is left out.
class LinuxProcessList final : public ProcessList {
 public:
  explicit LinuxProcessList(std::string proc_root = "/proc");
  std::vector<std::string> image_paths() override;

 private:
  std::string proc_root_;
};

// The usual Steam folders of a Linux user, in search order: the data folder's
// Steam ($XDG_DATA_HOME/Steam, else ~/.local/share/Steam), ~/.steam/steam, and
// the Flatpak and Snap installations.
std::vector<std::string> linux_steam_root_candidates(const Environment& env);

// Steam's libraries on Linux; there is no Epic Games launcher. The scan's "\"
// separators are read as "/" here.
class LinuxGameFolders final : public GameFolders {
 public:
  explicit LinuxGameFolders(std::vector<std::string> root_candidates);
  // From HOME and XDG_DATA_HOME of the process.
  static LinuxGameFolders from_environment();

  // The candidates that exist as folders, resolved, each once.
  std::vector<std::string> steam_roots() override;
  std::optional<std::string> epic_manifests_folder() override { return std::nullopt; }
  // Entries in byte order of their names.
  std::optional<std::vector<std::string>> list_folder(const std::string& path) override;
  // Regular files only (never blocks on a pipe or device).
  std::optional<std::string> read_text(const std::string& path) override;

 private:
  std::vector<std::string> candidates_;
};

// The session bus's address from the environment: DBUS_SESSION_BUS_ADDRESS,
// else the socket "bus" in XDG_RUNTIME_DIR when it exists; nothing otherwise
// (no bus is ever started).
std::optional<std::string> session_bus_address();

// Media players that publish themselves over MPRIS
// ("org.mpris.MediaPlayer2.*" names on the session bus), in the byte order of
// their bus names. Each D-Bus call waits at most `call_timeout`; no bus, or a
// player that does not answer, gives fewer sessions, never a blocked thread.
// The app id is the player's DesktopEntry, else its bus name after
// "org.mpris.MediaPlayer2.".
class MprisMediaSessions final : public MediaSessions {
 public:
  static constexpr std::chrono::milliseconds kDefaultCallTimeout{1000};

  // `bus_address` is a D-Bus address; nothing: the session bus of the
  // environment, looked up on each query.
  explicit MprisMediaSessions(std::optional<std::string> bus_address,
                              std::chrono::milliseconds call_timeout = kDefaultCallTimeout);
  static MprisMediaSessions from_environment() { return MprisMediaSessions(std::nullopt); }

  std::vector<MediaSessionInfo> sessions() override;

 private:
  std::optional<std::string> bus_address_;
  std::chrono::milliseconds call_timeout_;
};

}  // namespace vel::detect
