// The tune notation, the synthesis of tunes and the reading of WAVE files:
// pure functions of their input (the choice and the files of ringtones are
// in ringtone_files.cpp).
#include "app/calls/ringtones.hpp"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace vel::app {

namespace {

// Rests count too. The longest tune has 31 pieces of 4 beats before a last note, which starts at
// 24.8 s, so bellWav makes at most 26.4 s of it.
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
    // Octaves are numbered from C, so A and B lie above the C to G of the same number: C4 is 9
    // semitones below A4, B4 is 2 above.
    static constexpr int kFromA[] = {0, 2, -9, -7, -5, -4, -2};  // A B C D E F G
    const char16_t letter = piece[i].toUpper().unicode();
    if (letter < u'A' || letter > u'G' || piece[i].unicode() > 0x7F)
      return std::nullopt;
    int distance = kFromA[letter - u'A'];
    ++i;
    if (i < n && (piece[i] == u'#' || piece[i] == u'b')) {
      // Odd spellings are simply added up: Cb4 comes to -10, the same as B3.
      distance += piece[i] == u'#' ? 1 : -1;
      ++i;
    }
    if (i >= n || piece[i] < u'2' || piece[i] > u'7')
      return std::nullopt;
    const int octave = piece[i].unicode() - u'0';
    ++i;
    // 48 is 12 times octave 4, which makes A4 zero: E5 is -5 + 60 - 48 = 7, Bb3 is 2 - 1 + 36 - 48
    // = -11.
    out.semitones = distance + 12 * octave - 48;
  }
  if (i < n) {
    // The length test comes before the digit is read, so "E5:" is refused without reading past the
    // end, and "E5:12" is refused too.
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
      // Notes longer than one beat decay more slowly. The length otherwise only moves the next
      // start, so notes ring into each other: "E5:2 - C5" starts E5 at 0 and C5 at 0.6 s.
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
  // Going through unsigned keeps sign bits out of the shift: -2 becomes the bytes FE FF.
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
  // The built-in voice tune comes to 0.42 + 1.6 = 2.02 s and is raised to 2.4 s, or 52,920
  // samples; no notes at all give 2.4 s of silence.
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
      // The envelope starts at zero, so the cut-off waits until the attack is over; with a decay
      // of 3.2 it comes after about 1.94 s.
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
  // The RIFF size leaves out its own tag and size field, so it is the 44-byte header less 8, plus
  // the samples.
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
  // Overlapping notes add up and may pass 1, so each sum is clamped before it is scaled to 16
  // bits.
  for (const double s : samples)
    put16(out, static_cast<int>(std::round(std::clamp(s, -1.0, 1.0) * 32767.0)));
  return out;
}

quint32 tuneHash(const QString& tune) {
  quint32 h = 2166136261u;
  for (const char c : tune.toUtf8()) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits. The result
    // names cached files, so it has to stay the same across builds.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

namespace {

quint32 le32(const QByteArray& b, qsizetype at) {
  // The caller makes sure that four bytes are there. Each goes through quint8 because a signed
  // char would spread its sign over the higher bits.
  return static_cast<quint32>(static_cast<quint8>(b[at])) |
         (static_cast<quint32>(static_cast<quint8>(b[at + 1])) << 8) |
         (static_cast<quint32>(static_cast<quint8>(b[at + 2])) << 16) |
         (static_cast<quint32>(static_cast<quint8>(b[at + 3])) << 24);
}

quint16 le16(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}

}  // namespace

std::optional<WaveData> readWave(const QByteArray& bytes) {
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
    return std::nullopt;
  std::optional<WaveData> format;
  std::optional<QByteArray> samples;
  qsizetype at = 12;
  // Each round moves on by at least the 8 header bytes, so the walk ends even on empty chunks.
  // Unknown chunks are skipped, and format and data may come in either order.
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const quint64 size = le32(bytes, at + 4);
    const qsizetype body = at + 8;
    const auto left = static_cast<quint64>(bytes.size() - body);
    if (id == "fmt ") {
      if (size < 16 || size > left)
        return std::nullopt;
      const quint16 encoding = le16(bytes, body);
      const quint16 channels = le16(bytes, body + 2);
      const quint32 rate = le32(bytes, body + 4);
      const quint16 bits = le16(bytes, body + 14);
      if (encoding != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 8'000 ||
          rate > 192'000)
        return std::nullopt;
      format = WaveData{static_cast<int>(rate), channels, {}};
    } else if (id == "data") {
      samples = bytes.mid(body, static_cast<qsizetype>(std::min(size, left)));
    }
    if (size > left)
      break;
    // Chunks are padded to an even length.
    at = body + static_cast<qsizetype>(size) + static_cast<qsizetype>(size & 1);
  }
  if (!format || !samples)
    return std::nullopt;
  // A cut chunk may end inside a frame: 10 bytes of stereo become 8. Fewer bytes than one frame
  // leave nothing, which counts as no samples.
  const qsizetype frame = 2 * format->channels;
  samples->truncate(samples->size() - samples->size() % frame);
  if (samples->isEmpty())
    return std::nullopt;
  format->pcm = std::move(*samples);
  return format;
}

}  // namespace vel::app
