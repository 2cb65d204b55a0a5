// The ringtones' files and the saved choice: the cache of synthesised tunes,
// the user's own sound files, and the player of builds without sound.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

#include <sys/stat.h>

#include "app/calls/call_signal.hpp"
#include "app/calls/ringtones.hpp"
#include "app/services/settings.hpp"

namespace vel::app {

void ensurePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder))
    throw RingtoneError(QStringLiteral("Couldn't make the folder %1").arg(folder));
  const QByteArray path = QFile::encodeName(folder);
  // lstat looks at the folder's own entry, so a link is refused instead of followed, and the owner
  // is checked before the mode is changed.
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    throw RingtoneError(QStringLiteral("The folder %1 isn't a private folder").arg(folder));
  // Only the group and other bits matter: 0755 leaves 055 and is tightened to 0700, while 0700 is
  // left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
    throw RingtoneError(QStringLiteral("Couldn't make the folder %1 private").arg(folder));
}

std::optional<QString> ringtoneChoice(const Settings& settings, bool video) {
  return video ? settings.ringVideo() : settings.ringVoice();
}

void setRingtoneChoice(Settings& settings, const std::optional<QString>& value, bool video) {
  settings.set(video ? pref::ringVideo : pref::ringVoice,
               value ? Json(value->toStdString()) : Json(nullptr));
}

namespace {

// Writes `bytes` at `path` unless a file is there already: into a fresh
// file that no one else can have made (O_EXCL), then moved into place.
void writeOnce(const QString& path, const QByteArray& bytes) {
  if (QFileInfo::exists(path))
    return;
  // The part file sits in the target's folder so that the rename stays within one file system, and
  // its random name keeps two writers apart.
  const QString part = path + u'.' + randomId() + QStringLiteral(".part");
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    file.remove();
    throw RingtoneError(QStringLiteral("Couldn't write the ringtone %1").arg(path));
  }
  file.close();
  // Another writer may have got there first; its file holds the same sound.
  if (!QFile::rename(part, path))
    QFile::remove(part);
  // The rename doesn't replace an existing file, so losing the race is fine; a target still
  // missing here means the rename itself failed.
  if (!QFileInfo::exists(path))
    throw RingtoneError(QStringLiteral("Couldn't write the ringtone %1").arg(path));
}

}  // namespace

std::optional<QString> ringtoneFile(const Settings& settings, const QString& cacheFolder,
                                    bool video) {
  const std::optional<QString> choice = ringtoneChoice(settings, video);
  if (choice == QStringLiteral("off"))
    return std::nullopt;
  // An own file that is gone falls through to the built-in tune. The saved choice stays, so the
  // file rings again once it is back.
  if (choice && choice->startsWith(QStringLiteral("file:"))) {
    const QString path = choice->mid(5);
    if (!path.isEmpty() && QFileInfo(path).isFile())
      return path;
  }
  std::vector<TuneNote> tune = builtInTune(video);
  // A cached file is reused by name alone, so changed built-in notes or synthesis need a new name
  // here, or the old sound keeps ringing.
  QString part = video ? QStringLiteral("video_v3") : QStringLiteral("voice_v3");
  if (choice && choice->startsWith(QStringLiteral("mod:"))) {
    const TextTable tunes = settings.engine().ringtones();
    if (const QString* text = tunes.find(choice->mid(4))) {
      try {
        // Parsing comes first: if it throws, tune and name both still belong to the built-in tune,
        // which is then not cached under the mod's hash.
        tune = parseTune(*text);
        part = QStringLiteral("mod3_") + QString::number(tuneHash(*text), 16);
      } catch (const TuneFormatError&) {
        // The built-in tune rings instead.
      }
    }
  }
  ensurePrivateFolder(cacheFolder);
  const QString path = cacheFolder + QStringLiteral("/ovc_ring_") + part + QStringLiteral(".wav");
  writeOnce(path, bellWav(tune));
  return path;
}

QString keepRingtoneFile(const QString& appFolder, const QString& name, const QByteArray& bytes,
                         bool video, qint64 nowMs) {
  const QString folder = appFolder + QStringLiteral("/ringtones");
  ensurePrivateFolder(folder);
  QString extension;
  if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0) {
    // Only the extension is taken from the given name: "Song.MP3" gives ".mp3", "a.b c" gives
    // none. \z matches at the very end, where $ would also accept a trailing line break.
    static const QRegularExpression pattern(QStringLiteral("^\\.[a-z0-9]{1,5}\\z"));
    const QString candidate = name.mid(dot).toLower();
    if (pattern.match(candidate).hasMatch())
      extension = candidate;
  }
  const QString path = folder + u'/' + (video ? QStringLiteral("video") : QStringLiteral("voice")) +
                       u'_' + QString::number(nowMs) + extension;
  QFile file(path);
  // NewOnly makes a second file of the same kind, millisecond and extension fail instead of
  // overwriting the first.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    // The reason is read before remove can reset it. A file that never opened may be an earlier
    // one, so it stays.
    const QString why = file.errorString();
    if (file.isOpen())
      file.remove();
    throw RingtoneError(QStringLiteral("Couldn't keep the sound file: ") + why);
  }
  return path;
}

void SilentRingPlayer::play(const QString&, bool, double) {
  throw RingtoneError(QStringLiteral("Ringtones can't play on this build"));
}

}  // namespace vel::app
