#include "app/ui/message/row_bounds.hpp"

#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace vel::app::chat {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);
constexpr QChar kJoiner(0x200D);
// How far back from a page's cut white space is looked for.
constexpr qsizetype kSpaceLookBack = 80;

bool isLineBreak(QChar c) {
  return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The last character (grapheme) boundary in (from, limit] of the text. A
// single character longer than the room is cut, but never inside a
// surrogate pair. The finder reads only the stretch and a few characters
// after it, so the cost follows the room, not the text.
qsizetype characterEnd(const QString& text, qsizetype from, qsizetype limit) {
  if (limit >= text.size())
    return text.size();
  const qsizetype ahead = std::min<qsizetype>(text.size() - limit, 8);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                             QStringView(text).mid(from, limit - from + ahead));
  finder.setPosition(limit - from);
  if (finder.isAtBoundary())
    return limit;
  const qsizetype previous = finder.toPreviousBoundary();
  if (previous > 0)
    return from + previous;
  if (text.at(limit - 1).isHighSurrogate())
    return limit - 1 > from ? limit - 1 : limit + 1;
  return limit;
}

// Whether a break opportunity may stand before text[i] without splitting
// what is drawn as one character.
bool mayBreakBefore(const QString& text, qsizetype i) {
  const QChar c = text.at(i);
  if (c.isLowSurrogate() || c == kJoiner || (i > 0 && text.at(i - 1) == kJoiner))
    return false;
  const char32_t code =
      c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
          ? QChar::surrogateToUcs4(c, text.at(i + 1))
          : c.unicode();
  switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:  // also the variation selectors
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Symbol_Modifier:  // also the skin tones
      return false;
    default:
      return true;
  }
}

}  // namespace

qsizetype pageEnd(const QString& body, qsizetype from) {
  const qsizetype size = body.size();
  from = std::clamp<qsizetype>(from, 0, size);
  const qsizetype limit = std::min(size, from + kBodyPageChars);
  qsizetype lines = 0;
  for (qsizetype i = from; i < limit; ++i) {
    if (isLineBreak(body.at(i)) && ++lines == kBodyPageLines)
      return i + 1;
  }
  if (limit == size)
    return size;
  const qsizetype floor = std::max(from + 1, limit - kSpaceLookBack);
  for (qsizetype i = limit; i > floor; --i) {
    if (body.at(i - 1).isSpace())
      return i;
  }
  return characterEnd(body, from, limit);
}

BodyPart bodyPart(const QString& body, int steps) {
  // The starts of the pages shown so far; the window is the last few.
  QList<qsizetype> starts;
  qsizetype end = 0;
  do {
    starts.append(end);
    end = pageEnd(body, end);
  } while (starts.size() <= steps && end < body.size());
  BodyPart part;
  part.from = starts.at(std::max<qsizetype>(0, starts.size() - kBodyWindowPages));
  part.to = end;
  part.more = end < body.size();
  const QString shown = breakLongRuns(body.mid(part.from, part.to - part.from));
  part.text = part.from > 0 ? QStringLiteral(u"\u2026") + shown : shown;
  return part;
}

QString breakLongRuns(const QString& text) {
  qsizetype run = 0;
  return breakLongRuns(text, run);
}

QString breakLongRuns(const QString& text, qsizetype& run) {
  QString out;
  out.reserve(text.size() + text.size() / kLongRun + 1);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isSpace() || c == kZeroWidthSpace) {
      run = 0;
    } else {
      if (run >= kLongRun && mayBreakBefore(text, i)) {
        out.append(kZeroWidthSpace);
        run = 0;
      }
      ++run;
    }
    out.append(c);
  }
  return out;
}

QString clipped(const QString& text, qsizetype maxChars) {
  if (text.size() <= maxChars)
    return text;
  return text.left(characterEnd(text, 0, std::max<qsizetype>(1, maxChars))) +
         QStringLiteral(u"\u2026");
}

Capped capped(qsizetype count, qsizetype cap) {
  Capped c;
  c.shown = std::clamp<qsizetype>(count, 0, std::max<qsizetype>(0, cap));
  c.rest = std::max<qsizetype>(0, count - c.shown);
  if (c.rest > 0)
    c.summary = QStringLiteral("+%1").arg(c.rest);
  return c;
}

}  // namespace vel::app::chat
