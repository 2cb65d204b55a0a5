// The sound tests' private PulseAudio daemon and their helper processes: headless, with its own
// socket and runtime folder, no autospawn and no session bus, so nothing of the machine's own sound
// set-up is touched.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cmath>
#include <numbers>

namespace vel::app::test {

// Ends a process the test started: asks it to end, and kills it when it has
// not within `ms`.
inline void endProcess(QProcess& process, int ms) {
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(ms)) {
    process.kill();
    process.waitForFinished(ms);
  }
}

// Starts `program` (the daemon) living in `folder`, answering on `socket`,
// with `modules` loaded after its native protocol; whether it started.
inline bool startPrivatePulse(QProcess& daemon, const QString& program, const QString& folder,
                              const QString& socket, const QStringList& modules) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), folder);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
  env.remove(QStringLiteral("PULSE_SERVER"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  daemon.setProcessEnvironment(env);
  daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args = {
      QStringLiteral("-n"),
      QStringLiteral("--daemonize=no"),
      QStringLiteral("--exit-idle-time=-1"),
      QStringLiteral("--use-pid-file=no"),
      QStringLiteral("--disable-shm=yes"),
      QStringLiteral("--log-level=error"),
      QStringLiteral("--log-target=stderr"),
      QStringLiteral("-L"),
      QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket};
  for (const QString& module : modules)
    args << QStringLiteral("-L") << module;
  daemon.start(program, args);
  return daemon.waitForStarted(5'000);
}

// Writes `seconds` of a sine tone of `hz` with the given peak (0 … 1) to
// `path` as raw mono 16-bit little-endian samples at `rate`.
inline bool writeTone(const QString& path, int rate, int seconds, double peak, double hz) {
  QFile tone(path);
  if (!tone.open(QIODevice::WriteOnly))
    return false;
  QByteArray pcm(qsizetype(rate) * seconds * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < qsizetype(rate) * seconds; ++i) {
    const auto s = static_cast<qint16>(std::lround(
        peak * 32767 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    pcm[2 * i] = static_cast<char>(s & 0xFF);
    pcm[2 * i + 1] = static_cast<char>((s >> 8) & 0xFF);
  }
  return tone.write(pcm) == pcm.size();
}

}  // namespace vel::app::test
