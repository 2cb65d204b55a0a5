// The last step of an update, run by the new program itself before anything
// else in its main (it needs nothing of the app's library, so a staged
// version whose library is broken can still swap and go back):
//
//   --finish-update <old pid> <install dir> <staged dir>
//
// waits for the old process to end, swaps the install folder for the staged
// one by rename (the old one stays beside it as "<install dir>.previous"),
// and starts the new version with a socket on which the new program reports
// that it showed its window. A new version that ends without that report
// is taken out again ("<install dir>.failed") and the previous one is put
// back and started. The helper writes its steps to "<install dir>.update.log".
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace vel::app {

inline constexpr const char* kFinishUpdateFlag = "--finish-update";
// The environment variable that names the descriptor on which an updated
// program reports its first window.
inline constexpr const char* kUpdateStartedVariable = "VEYRA_UPDATE_STARTED_FD";

// How long the helper waits for the new version's report before it leaves
// it running unconfirmed (a slow start is no failure).
inline constexpr std::chrono::seconds kUpdateStartedWait{120};

// Handles `--finish-update ...` when `args` (the arguments after the
// program's path) begin with it: the exit code, or none when the arguments
// are not for it.
[[nodiscard]] std::optional<int> runFinishUpdate(const QStringList& args);

// The program started by the helper: takes the report descriptor from the
// environment (first thing in main; the variable is removed, the descriptor
// kept from any further program) and, once the window is shown,
// `reportUpdateStarted` writes the report and closes it. Without the
// variable both do nothing.
void takeUpdateStartedReport();
void reportUpdateStarted();

namespace update_detail {
// Shared with the updater.
[[nodiscard]] QByteArray encoded(const QString& path);
[[nodiscard]] QString describeErrno(int error);
[[nodiscard]] QString parentOf(const QString& path);
void removeTree(const QString& path);
// Starts `program` with `args` in `cwd` (or here) in a session of its own,
// not waited for; it outlives this process. Its process id, or none.
std::optional<long long> spawnDetached(const QString& program, const QStringList& args,
                                       const QString& cwd, int reportFd = -1);
}  // namespace update_detail

}  // namespace vel::app
