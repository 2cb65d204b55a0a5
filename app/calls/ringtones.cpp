#include "app/calls/ringtones.hpp"

#include <QStringList>
#include <cmath>
#include <optional>
#include <utility>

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

}  // namespace vel::app
