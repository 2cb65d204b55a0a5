// The version check and the updater.
//
// The server publishes its newest Linux build at "/api/app-version" (a path
// to the archive, its version and release notes). `isNewer` decides whether
// an offered version is above this build's. `Updater::installUpdate`
// downloads the archive and runs nothing of it until it is proven genuine:
//
//   1. the archive is fetched over https (plain http only to the loopback
//      address, for tests), size-capped, into a fresh private folder (0700)
//      beside the install folder, never under a fixed name in a shared one;
//   2. its signature, fetched from the archive's address + ".sig" (64 raw
//      bytes), must be a valid Ed25519 signature, by the update key built
//      into the program, of `signedUpdateMessage(version, SHA-256(archive))`;
//      any doubt fails closed;
//   3. it is unpacked into a staging folder that refuses absolute paths,
//      "..", links and device files; the result must hold the program at the
//      same place as the running install;
//   4. the caller's `persist` saves the session;
//   5. the new program is started with `--finish-update <old pid> <install
//      dir> <staged dir>` and this process ends with code 0. That helper
//      (`runFinishUpdate`, update_finish.hpp) waits for the old process,
//      swaps the install folder for the staged one by rename (keeping the
//      old one beside it as "<install dir>.previous") and starts the new
//      version, going back to the previous one when it cannot show its
//      window.
//
// Every failure before step 5 deletes what was downloaded and changes
// nothing else; the program keeps running. A program installed where the
// user cannot write (a system package) never updates itself.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "app/bindings/exceptions.hpp"
#include "app/services/update_finish.hpp"

namespace vel::app {

// An update could not be installed; the message is for the user.
class UpdateError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] UpdateError* clone() const override { return new UpdateError(*this); }
};

// Whether `offered` is a newer version than `own`: both are split at "." into
// decimal pieces (a piece that is not a decimal integer counts as 0, a
// missing one as 0) and the first three pieces decide; later ones are ignored.
[[nodiscard]] bool isNewerThan(const QString& offered, const QString& own);
// The same against this build's version (appVersion).
[[nodiscard]] bool isNewer(const QString& offered);

// The bytes the update key signs: "veyra-update" 0x00, the version (UTF-8),
// 0x00, then the 32-byte SHA-256 of the archive.
[[nodiscard]] QByteArray signedUpdateMessage(const QString& version, const QByteArray& sha256);
// The update key built into this program (32 bytes), a build setting.
[[nodiscard]] QByteArray builtInUpdateKey();

// The message shown instead of installing when the program cannot replace
// its own files.
[[nodiscard]] QString packageManagerMessage();
// The message shown instead of installing when the install folder holds
// more than the program (another program's files, or a shared prefix such
// as ~/.local), which replacing it would take away.
[[nodiscard]] QString sharedFolderMessage();

class Updater final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The Ed25519 public key that must have signed the update.
    QByteArray publicKey = builtInUpdateKey();
    // The running program; empty: this process's own file.
    QString programPath;
    // The folder that is replaced; empty: the folder above the program's
    // folder when that is named "bin" (bin/, lib/, ...), else the program's
    // folder itself.
    QString installDir;
    qint64 maxDownloadBytes = qint64{512} << 20;
    qint64 maxUnpackedBytes = qint64{2} << 30;
    // Without a byte for this long (also while connecting) a download fails.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(20);
    // Saves the session before the program is replaced; may be empty.
    std::function<QFuture<void>()> persist;
    // Starts the finishing helper detached; returns whether it started.
    std::function<bool(const QString& program, const QStringList& args)> startDetached;
    // Ends this process with the code; by default the application's event
    // loop is left with it.
    std::function<void(int)> exit;
  };

  explicit Updater(Options options, QObject* parent = nullptr);
  ~Updater() override;

  [[nodiscard]] const QString& programPath() const { return _programPath; }
  [[nodiscard]] const QString& installDir() const { return _installDir; }

  // Whether this install may replace its own files: the install folder and
  // the folder holding it are writable by the user, it is not a system
  // location, and it holds the program alone (`holdsOnlyTheProgram`).
  [[nodiscard]] bool canUpdateItself() const;
  // Whether the install folder holds nothing but the program's tree: at its
  // top only bin/, lib/ and share/ (or, for a flat folder, the program and
  // its data/), in bin/ only the program and data/, in share/ only
  // applications/ and icons/.
  [[nodiscard]] bool holdsOnlyTheProgram() const;

  // Downloads, checks and stages the archive at `url` published as
  // `version`, then hands over to the helper and exits. `progress` gets the
  // fraction received (only when the size is announced). The future fails
  // with UpdateError; on success the process ends instead. One install at
  // a time: a second call while one runs fails.
  QFuture<void> installUpdate(const QUrl& url, const QString& version,
                              std::function<void(double)> progress = {});

 private:
  class Job;

  Options _options;
  QString _programPath;
  QString _installDir;
  Job* _job = nullptr;
  QThreadPool _pool;
};

}  // namespace vel::app
