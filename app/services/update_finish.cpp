/*
 * Swaps a staged new version into the install folder, from a helper process that runs out of that
 * staged copy, and goes back to the old version when the new one does not come up. After the old
 * process has ended, the folders are moved by rename and the new program starts with one end of a
 * socket pair named in its environment. There takeUpdateStartedReport stores the descriptor in
 * gReportFd, and a later reportUpdateStarted sends the message the helper waits for; called in the
 * other order, nothing is sent.
 */
#include "app/services/update_finish.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace vel::app {

using namespace std::chrono_literals;
using namespace update_detail;

namespace update_detail {

QByteArray encoded(const QString& path) {
  return QFile::encodeName(path);
}

QString describeErrno(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString parentOf(const QString& path) {
  return QFileInfo(path).absolutePath();
}

void removeTree(const QString& path) {
  // QDir treats an empty path as the current directory, so without this test an empty argument
  // would delete the folder the process runs in.
  if (!path.isEmpty())
    QDir(path).removeRecursively();
}

std::optional<long long> spawnDetached(const QString& program, const QStringList& args,
                                       const QString& cwd, int reportFd) {
  std::vector<QByteArray> storage;
  storage.push_back(encoded(program));
  for (const QString& arg : args)
    storage.push_back(arg.toLocal8Bit());
  // argv holds raw pointers into storage, so all strings are in place before the first pointer is
  // taken, and storage has to live until posix_spawn returns.
  std::vector<char*> argv;
  for (QByteArray& s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  // The environment as it is, with the report descriptor named when there
  // is one and never an inherited name of one that is not there.
  const QByteArray prefix = QByteArray(kUpdateStartedVariable) + '=';
  QByteArray report;
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.constData(), static_cast<std::size_t>(prefix.size())) != 0)
      envp.push_back(*e);
  }
  if (reportFd >= 0) {
    report = prefix + QByteArray::number(reportFd);
    envp.push_back(report.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // A session of its own detaches the program from this terminal. It remains a child of this
  // process, which the waitpid in startNewVersion relies on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // Its output goes nowhere: the pipes or terminal of this process may be
  // gone while it still runs.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  const QByteArray dir = encoded(cwd);
  if (!cwd.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
  pid_t pid = 0;
  const int r =
      posix_spawn(&pid, storage[0].constData(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0)
    return std::nullopt;
  return static_cast<long long>(pid);
}

}  // namespace update_detail

namespace {

constexpr auto kOldProcessWait = 60s;
constexpr auto kKillWait = 5s;
const QString kRollbackSuffix = QStringLiteral(".previous");
const QString kFailedSuffix = QStringLiteral(".failed");
constexpr char kStartedReport[] = "started\n";

int gReportFd = -1;

class FinishLog {
 public:
  // The log is never opened through a link someone else left in its place.
  explicit FinishLog(const QString& path) {
    const int fd = ::open(encoded(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      _file = ::fdopen(fd, "w");
      if (_file == nullptr)
        ::close(fd);
    }
  }
  ~FinishLog() {
    if (_file != nullptr)
      std::fclose(_file);
  }
  FinishLog(const FinishLog&) = delete;
  FinishLog& operator=(const FinishLog&) = delete;

  void line(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stderr, "veyra update: %s\n", bytes.constData());
    if (_file != nullptr) {
      const std::time_t now = std::time(nullptr);
      char stamp[32] = {};
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
      std::fprintf(_file, "%s %s\n", stamp, bytes.constData());
      std::fflush(_file);
    }
  }

 private:
  std::FILE* _file = nullptr;
};

int millis(std::chrono::milliseconds d) {
  return static_cast<int>(d.count());
}

// Waits until the process `pid` has ended; after the bound it is stopped.
void waitForExit(pid_t pid, FinishLog& log) {
  // A process descriptor stays bound to this one process, so the later SIGKILL cannot hit another
  // one that was given the same pid after it ended.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH)
      return;
    // Without process descriptors: ask until it is gone.
    const auto until = std::chrono::steady_clock::now() + kOldProcessWait;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
      ::usleep(100'000);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  // The descriptor becomes readable when the process ends, so 0 means that 60 s passed with it
  // still running. After the kill it gets up to 5 s to vanish before the folders are moved.
  if (::poll(&p, 1, millis(kOldProcessWait)) == 0) {
    log.line(QStringLiteral("the old program did not end; stopping it"));
    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    ::poll(&p, 1, millis(kKillWait));
  }
  ::close(fd);
}

bool renamePath(const QString& from, const QString& to, FinishLog& log) {
  if (::rename(encoded(from).constData(), encoded(to).constData()) == 0)
    return true;
  log.line(QStringLiteral("Update failed: cannot move %1 to %2 (%3)")
               .arg(from, to, describeErrno(errno)));
  return false;
}

// Reported and Unconfirmed keep the new version; Ended and NotStarted make finishUpdate go back.
// Unconfirmed covers a wait that ran out as well as a start without a socket pair.
enum class Started { Reported, Ended, Unconfirmed, NotStarted };

// Starts the installed new version and waits for it to report its window.
Started startNewVersion(const QString& program, const QString& install) {
  // A socket pair rather than a pipe: a report written after this helper
  // gave up waiting must not end the new program with SIGPIPE.
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return spawnDetached(program, {}, install) ? Started::Unconfirmed : Started::NotStarted;
  // The one end goes to the new program; this process keeps the other.
  ::fcntl(ends[1], F_SETFD, 0);
  // This process closes its copy of ends[1] right after the spawn; while it held one, the read
  // below would not see end of file when the new program ends.
  const std::optional<long long> pid = spawnDetached(program, {}, install, ends[1]);
  ::close(ends[1]);
  if (!pid) {
    ::close(ends[0]);
    return Started::NotStarted;
  }
  QByteArray got;
  Started result = Started::Unconfirmed;
  const auto until = std::chrono::steady_clock::now() + kUpdateStartedWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{ends[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, millis(left));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    char buffer[64];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      result = Started::Ended;
      break;
    }
    got.append(buffer, n);
    // A stream may deliver the report in pieces, say "sta" and then "rted\n", so the bytes are
    // collected in got and searched together.
    if (got.contains(kStartedReport)) {
      result = Started::Reported;
      break;
    }
  }
  ::close(ends[0]);
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  if (result == Started::Ended) {
    // It closed the report without showing a window: make sure it is gone
    // before its folder is moved away.
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    ::waitpid(static_cast<pid_t>(*pid), nullptr, 0);
  }
  return result;
}

int finishUpdate(pid_t oldPid, const QString& installArg, const QString& stagedArg) {
  const QString install = QFileInfo(installArg).absoluteFilePath();
  FinishLog log(install + QStringLiteral(".update.log"));
  const QString staged = QFileInfo(stagedArg).canonicalFilePath();
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  const QString parent = parentOf(install);
  const QString prefix =
      QStringLiteral(".") + QFileInfo(install).fileName() + QStringLiteral(".update-");
  // The work folder: the staged folder's ancestor directly beside the
  // install folder, made by the updater.
  QString work = staged;
  // With install /opt/app and staged /opt/.app.update-1/new/app, this climbs from app to new to
  // .app.update-1, whose parent is /opt.
  while (!work.isEmpty() && work != QStringLiteral("/") && parentOf(work) != parent)
    work = parentOf(work);
  // These conditions come before any move because work is later deleted with everything in it. The
  // added slash keeps /x/app2/run from passing as a file inside /x/app.
  if (staged.isEmpty() || parentOf(work) != parent ||
      !QFileInfo(work).fileName().startsWith(prefix) ||
      !self.startsWith(staged + QLatin1Char('/'))) {
    log.line(
        QStringLiteral("Update failed: %1 is not a staged update of %2").arg(stagedArg, install));
    return 1;
  }
  // For staged /x/app and self /x/app/bin/run this gives bin/run. The same relative path under
  // install names the new program after the swap and the old one after going back.
  const QString program = self.mid(staged.size() + 1);
  const QString installedProgram = install + QLatin1Char('/') + program;

  log.line(QStringLiteral("waiting for process %1 to end").arg(oldPid));
  waitForExit(oldPid, log);

  const QString previous = install + kRollbackSuffix;
  // The older rollback copy is parked in the work folder, so it can be put back until the swap has
  // succeeded and is deleted with that folder afterwards.
  const QString discarded = work + QStringLiteral("/discarded-previous");
  const bool hadPrevious = QFileInfo::exists(previous);
  auto restorePrevious = [&] {
    if (hadPrevious)
      renamePath(discarded, previous, log);
  };
  auto startOld = [&] {
    if (!spawnDetached(installedProgram, {}, install))
      log.line(QStringLiteral("cannot start %1").arg(installedProgram));
    return 1;
  };
  if (hadPrevious && !renamePath(previous, discarded, log))
    return startOld();
  if (!renamePath(install, previous, log)) {
    restorePrevious();
    return startOld();
  }
  // A failure undoes the steps in reverse: moving the old version back to install frees the
  // .previous name for the older copy.
  if (!renamePath(staged, install, log)) {
    renamePath(previous, install, log);
    restorePrevious();
    return startOld();
  }
  // The rest of the download (the older rollback copy, the emptied staging
  // folder) goes before the new version starts.
  removeTree(work);
  log.line(QStringLiteral("installed; starting %1").arg(installedProgram));
  switch (startNewVersion(installedProgram, install)) {
    case Started::Reported:
      log.line(QStringLiteral("the new version is running"));
      return 0;
    case Started::Unconfirmed:
      log.line(QStringLiteral("the new version is running but did not report its window"));
      return 0;
    case Started::NotStarted:
      log.line(QStringLiteral("Update failed: the new version does not start; going back"));
      break;
    case Started::Ended:
      log.line(
          QStringLiteral("Update failed: the new version ended before its window showed; "
                         "going back"));
      break;
  }
  const QString failed = install + kFailedSuffix;
  // A rename cannot replace a folder that has contents, so the leftover of an earlier failure goes
  // first. For the same reason install is moved away before previous takes its place.
  removeTree(failed);
  if (renamePath(install, failed, log))
    renamePath(previous, install, log);
  return startOld();
}

}  // namespace

std::optional<int> runFinishUpdate(const QStringList& args) {
  // No value means an ordinary start. Otherwise the result is 0 when the new version was kept, 1
  // when it was not and 2 for wrong arguments.
  if (args.isEmpty() || args.first() != QLatin1String(kFinishUpdateFlag))
    return std::nullopt;
  bool ok = false;
  const qint64 pid = args.size() == 4 ? args[1].toLongLong(&ok) : 0;
  // ok stays false unless there are exactly 4 arguments, so args[2] and args[3] are not read from
  // a shorter list. A pid of 0 or less is refused because kill would take it as a process group.
  if (!ok || pid <= 0 || args[2].isEmpty() || args[3].isEmpty()) {
    std::fprintf(stderr, "usage: --finish-update <old pid> <install dir> <staged dir>\n");
    return 2;
  }
  return finishUpdate(static_cast<pid_t>(pid), args[2], args[3]);
}

void takeUpdateStartedReport() {
  const char* value = std::getenv(kUpdateStartedVariable);
  if (value == nullptr)
    return;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  ::unsetenv(kUpdateStartedVariable);
  // The whole value has to be a number, so "7x" is refused, and numbers below 3 are the standard
  // streams.
  if (end == value || *end != '\0' || fd < 3 || fd > 1'000'000)
    return;
  // Only a socket is taken: a number that names some other open file is
  // left alone.
  struct stat st {};
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
    return;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  gReportFd = static_cast<int>(fd);
}

void reportUpdateStarted() {
  if (gReportFd < 0)
    return;
  ssize_t n;
  do {
    // The size minus 1 leaves out the terminating zero, so 8 bytes go out. If the helper has
    // stopped listening, MSG_NOSIGNAL makes this an ordinary error instead of a SIGPIPE that would
    // end the program.
    n = ::send(gReportFd, kStartedReport, sizeof kStartedReport - 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  ::close(gReportFd);
  gReportFd = -1;
}

}  // namespace vel::app
