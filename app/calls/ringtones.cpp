#include "app/calls/ringtones.hpp"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "app/calls/call_signal.hpp"
#include "app/services/settings.hpp"

namespace vel::app {

namespace {

constexpr int kMaxPieces = 32;
constexpr double kBeatSeconds = 0.2;

struct Piece {
  std::optional<int> semitones;  // distance from A4; empty for a rest
  int beats = 1;
};

// One piece of the notation: ([A-Ga-g])([#b]?)([2-7]) or "-", then
// optionally ":" and 1 to 4.
std::optional<Piece> readPiece(const QString& piece) {
  Piece out;
  qsizetype i = 0;
  const qsizetype n = piece.size();
  if (n > 0 && piece[0] == u'-') {
    i = 1;
  } else {
    if (i >= n)
      return std::nullopt;
    static constexpr int kFromA[] = {0, 2, -9, -7, -5, -4, -2};  // A B C D E F G
    const char16_t letter = piece[i].toUpper().unicode();
    if (letter < u'A' || letter > u'G' || piece[i].unicode() > 0x7F)
      return std::nullopt;
    int distance = kFromA[letter - u'A'];
    ++i;
    if (i < n && (piece[i] == u'#' || piece[i] == u'b')) {
      distance += piece[i] == u'#' ? 1 : -1;
      ++i;
    }
    if (i >= n || piece[i] < u'2' || piece[i] > u'7')
      return std::nullopt;
    const int octave = piece[i].unicode() - u'0';
    ++i;
    out.semitones = distance + 12 * octave - 48;
  }
  if (i < n) {
    if (piece[i] != u':' || i + 2 != n || piece[i + 1] < u'1' || piece[i + 1] > u'4')
      return std::nullopt;
    out.beats = piece[i + 1].unicode() - u'0';
    i = n;
  }
  if (i != n)
    return std::nullopt;
  return out;
}

}  // namespace

std::vector<TuneNote> parseTune(const QString& text) {
  QStringList pieces;
  QString current;
  for (const QChar c : text) {
    if (c.isSpace()) {
      if (!current.isEmpty())
        pieces.append(std::exchange(current, QString()));
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty())
    pieces.append(current);

  if (pieces.isEmpty())
    throw TuneFormatError(QStringLiteral("the tune has no notes"));
  if (pieces.size() > kMaxPieces)
    throw TuneFormatError(QStringLiteral("a tune can have at most 32 notes"));

  std::vector<TuneNote> notes;
  double time = 0;
  for (const QString& word : pieces) {
    const std::optional<Piece> piece = readPiece(word);
    if (!piece)
      throw TuneFormatError(u'"' + word +
                            QStringLiteral("\" isn't a note (try E5, C#4, Bb3, G5:2 or -)"));
    if (piece->semitones) {
      notes.push_back(TuneNote{440.0 * std::pow(2.0, *piece->semitones / 12.0), time,
                               piece->beats == 1 ? 3.2 : 2.2, 0.3});
    }
    time += piece->beats * kBeatSeconds;
  }
  if (notes.empty())
    throw TuneFormatError(QStringLiteral("the tune has only rests"));
  return notes;
}

const std::vector<TuneNote>& builtInTune(bool video) {
  static const std::vector<TuneNote> voice = {{659.25, 0.0, 2.6, 0.32}, {523.25, 0.42, 2.2, 0.32}};
  static const std::vector<TuneNote> videoTune = {{523.25, 0.0, 3.2, 0.32},
                                                  {659.25, 0.16, 3.2, 0.32},
                                                  {783.99, 0.32, 2.4, 0.32},
                                                  {659.25, 1.1, 3.2, 0.2},
                                                  {783.99, 1.26, 2.4, 0.22}};
  return video ? videoTune : voice;
}

namespace {

void put16(QByteArray& out, int value) {
  const auto v = static_cast<quint16>(static_cast<qint16>(value));
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, quint32 v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.append(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

QByteArray bellWav(const std::vector<TuneNote>& notes) {
  double latest = 0;
  for (const TuneNote& n : notes)
    latest = std::max(latest, n.start);
  const double duration = std::max(2.4, latest + 1.6);
  const auto count = static_cast<qsizetype>(std::round(duration * kWavRate));
  std::vector<double> samples(static_cast<std::size_t>(count), 0.0);
  constexpr double twoPi = 2.0 * std::numbers::pi;
  for (const TuneNote& n : notes) {
    const auto s0 = static_cast<qsizetype>(std::round(n.start * kWavRate));
    for (qsizetype k = 0; s0 + k < count; ++k) {
      const double t = static_cast<double>(k) / kWavRate;
      const double attack = std::min(1.0, t / 0.01);
      const double e = attack * std::exp(-n.decay * t);
      if (t > 0.01 && e < 0.002)
        break;
      const double f = n.frequency;
      samples[static_cast<std::size_t>(s0 + k)] +=
          n.gain * e *
          (std::sin(twoPi * f * t) + 0.25 * std::sin(2 * twoPi * f * t) +
           0.08 * std::sin(3 * twoPi * f * t));
    }
  }
  const auto dataBytes = static_cast<quint32>(2 * count);
  QByteArray out;
  out.reserve(44 + static_cast<qsizetype>(dataBytes));
  out.append("RIFF", 4);
  put32(out, 36 + dataBytes);
  out.append("WAVE", 4);
  out.append("fmt ", 4);
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kWavRate);
  put32(out, kWavRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.append("data", 4);
  put32(out, dataBytes);
  for (const double s : samples)
    put16(out, static_cast<int>(std::round(std::clamp(s, -1.0, 1.0) * 32767.0)));
  return out;
}

quint32 tuneHash(const QString& tune) {
  quint32 h = 2166136261u;
  for (const char c : tune.toUtf8()) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void ensurePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder))
    throw RingtoneError(QStringLiteral("Couldn't make the folder %1").arg(folder));
  const QByteArray path = QFile::encodeName(folder);
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    throw RingtoneError(QStringLiteral("The folder %1 isn't a private folder").arg(folder));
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
  if (!QFileInfo::exists(path))
    throw RingtoneError(QStringLiteral("Couldn't write the ringtone %1").arg(path));
}

}  // namespace

std::optional<QString> ringtoneFile(const Settings& settings, const QString& cacheFolder,
                                    bool video) {
  const std::optional<QString> choice = ringtoneChoice(settings, video);
  if (choice == QStringLiteral("off"))
    return std::nullopt;
  if (choice && choice->startsWith(QStringLiteral("file:"))) {
    const QString path = choice->mid(5);
    if (!path.isEmpty() && QFileInfo(path).isFile())
      return path;
  }
  std::vector<TuneNote> tune = builtInTune(video);
  QString part = video ? QStringLiteral("video_v3") : QStringLiteral("voice_v3");
  if (choice && choice->startsWith(QStringLiteral("mod:"))) {
    const TextTable tunes = settings.engine().ringtones();
    if (const QString* text = tunes.find(choice->mid(4))) {
      try {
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
    static const QRegularExpression pattern(QStringLiteral("^\\.[a-z0-9]{1,5}\\z"));
    const QString candidate = name.mid(dot).toLower();
    if (pattern.match(candidate).hasMatch())
      extension = candidate;
  }
  const QString path = folder + u'/' + (video ? QStringLiteral("video") : QStringLiteral("voice")) +
                       u'_' + QString::number(nowMs) + extension;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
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
