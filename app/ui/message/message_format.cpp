/*
 * Turns a message's text into paragraphs, and their spans into rich text and spoken text.
 * formatMessage splits the text into code blocks and prose, parseInline cuts the prose into styled
 * runs, and Builder finds mentions, addresses and custom emoji in each run and groups them into
 * pieces. toVariant hands the result to QML as maps; MessageFormat takes span maps back, and
 * spansFromVariant rebuilds and checks them before they are rendered. Spoilers are numbered within
 * a message, and that number links the spans, the set of revealed spoilers and the "spoiler:"
 * anchors.
 */
#include "app/ui/message/message_format.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>

#include "app/content/theme.hpp"
#include "app/ui/message/row_bounds.hpp"

namespace vel::app::format {

namespace {

// The patterns' white space, spelled out (PCRE2's \s without Unicode
// properties would be ASCII only), and their word characters.
#define VEL_FMT_SPACE                                                               \
  "\\t\\n\\x{0B}\\f\\r\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}" \
  "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define VEL_FMT_WORD "A-Za-z0-9_"

// A language tag is dropped only when a line feed follows it: "```cpp\nx```" and "```x```" both
// give the code "x". The lazy capture ends at the first closing fence.
const QRegularExpression& fenceRe() {
  // [\s\S] is any character, line feeds included.
  static const QRegularExpression re(QStringLiteral("```(?:[A-Za-z0-9_+-]*\\n)?([\\s\\S]*?)```"));
  return re;
}

// The order of the alternatives matters: code comes first so that marks inside backticks stay
// literal, and the double star is tried before the single one. The look-around keeps single marks
// inside words literal, so snake_case_name and 2*3*4 stay plain. No alternative crosses a line
// feed.
const QRegularExpression& inlineRe() {
  static const QRegularExpression re(QStringLiteral(
      "(`[^`\\n]+`)"
      "|(\\*\\*[^\\n]+?\\*\\*)"
      "|(~~[^\\n]+?~~)"
      "|(\\|\\|[^\\n]+?\\|\\|)"
      "|(?<![" VEL_FMT_WORD "*])(\\*[^*" VEL_FMT_SPACE "][^*\\n]*?\\*)(?![" VEL_FMT_WORD
      "*])"
      "|(?<![" VEL_FMT_WORD "])(_[^_" VEL_FMT_SPACE "][^_\\n]*?_)(?![" VEL_FMT_WORD "])"));
  return re;
}

// The text with every unpaired surrogate replaced (a subject that is not
// valid UTF-16 would match nothing at all).
QString validText(const QString& text) {
  // A copy is made only at the first bad character; an empty `out` means that nothing had to
  // change. Replacements are one for one, so positions stay the same, and the pair test reads the
  // untouched text. A null character is replaced too.
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const bool paired = c.isHighSurrogate()
                            ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                            : !c.isLowSurrogate() || (i > 0 && text.at(i - 1).isHighSurrogate());
    if (!paired || c.isNull()) {
      if (out.isEmpty())
        out = text;
      out[i] = QChar::ReplacementCharacter;
    }
  }
  return out.isEmpty() ? text : out;
}

// Appends the text between matches with the formats so far and parses the inside of each match
// again with one format more. "a **b _c_**" gives "a " plain, "b " bold and "c" bold and italic.
void parseInto(const QString& text, Fmts formats, int depth, QList<Run>& out) {
  qsizetype pos = 0;
  QRegularExpressionMatchIterator it = inlineRe().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const qsizetype start = m.capturedStart();
    if (start > pos)
      out.append(Run{text.mid(pos, start - pos), formats});
    const QString whole = m.captured(0);
    pos = m.capturedEnd();
    // Code is taken as it stands, without a second parse, so marks inside it are shown literally.
    if (whole.startsWith(u'`')) {
      out.append(Run{whole.mid(1, whole.size() - 2), Fmts(formats | kCode)});
      continue;
    }
    // Italic is the case left over: it has two spellings, a single star and a single underscore,
    // both one character wide.
    Fmt kind = kItalic;
    qsizetype cut = 1;
    if (whole.startsWith(QLatin1String("**"))) {
      kind = kBold;
      cut = 2;
    } else if (whole.startsWith(QLatin1String("~~"))) {
      kind = kStrike;
      cut = 2;
    } else if (whole.startsWith(QLatin1String("||"))) {
      kind = kSpoiler;
      cut = 2;
    }
    const QString inner = whole.mid(cut, whole.size() - 2 * cut);
    const Fmts next = formats | kind;
    // At the depth limit the inner text is kept with its marks unparsed, which bounds the
    // recursion however deeply a message nests them.
    if (depth + 1 >= kMaxDepth)
      out.append(Run{inner, next});
    else
      parseInto(inner, next, depth + 1, out);
  }
  if (pos < text.size())
    out.append(Run{text.mid(pos), formats});
}

QString trimmed(const QString& text) {
  qsizetype from = 0;
  while (from < text.size() && isSpace(text.at(from)))
    ++from;
  return trimmedEnd(text.mid(from));
}

// The match of one of the plain-run patterns.
struct Token {
  // Positions in the run's text, with `end` just past the last character.
  qsizetype start = 0;
  qsizetype end = 0;
  QString text;
  QString group;  // the handle or emoji name
};

// Builds the paragraphs of one message.
class Builder {
 public:
  explicit Builder(const Context& context)
      : _ctx(context), _mentioned(context.mentionIds.begin(), context.mentionIds.end()) {}

  // Open prose is finished first, so that it stays ahead of the code in the paragraph list.
  void code(const QString& text) {
    _finish();
    Paragraph p;
    p.code = true;
    p.text = text;
    _out.paragraphs.append(p);
  }

  // One call makes one paragraph at most. The prefix goes in as plain text outside any spoiler and
  // is not parsed, so marks or handles in it stay literal.
  void text(const QString& text, const QString& prefix) {
    _finish();
    _open = true;
    if (!prefix.isEmpty())
      _addText(prefix, 0, -1);
    for (const Run& run : parseInline(text))
      _run(run);
    _finish();
  }

  Formatted result() {
    // The result is moved out, so a builder serves one message only.
    _finish();
    return std::move(_out);
  }

 private:
  // A span, or an emoji (spans empty, name set).
  struct Item {
    Span span;
    QString emoji;
    QString media;
    bool big = false;
  };

  void _run(const Run& run) {
    // Each spoiler run takes the next number, counted over the whole message: "||a|| ||b||" gives
    // 0 and 1. Text outside spoilers has -1.
    const int spoiler = (run.formats & kSpoiler) != 0 ? _out.spoilers++ : -1;
    // Code skips the search below, so handles, addresses and emoji names inside it stay text.
    if ((run.formats & kCode) != 0) {
      _addText(run.text, run.formats, spoiler);
      return;
    }
    QList<Token> tokens;
    auto collect = [&](const QRegularExpression& re, bool knownEmoji) {
      QRegularExpressionMatchIterator it = re.globalMatch(run.text);
      while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A name the context does not know makes no token, so it is shown as typed, colons
        // included.
        if (knownEmoji && !_ctx.emoji.contains(m.captured(1)))
          continue;
        tokens.append(Token{m.capturedStart(), m.capturedEnd(), m.captured(0), m.captured(1)});
      }
    };
    collect(mentionRe(), false);
    collect(urlRe(), false);
    bool emojiOnly = false;
    if (!_ctx.emoji.isEmpty()) {
      collect(customEmojiRe(), true);
      // Size is decided per run: ":ok: :ok:" leaves only a space once the codes are removed, so
      // its emoji are big, while "hi :ok:" leaves "hi" and keeps them small.
      QString rest = run.text;
      rest.remove(customEmojiRe());
      emojiOnly = trimmed(rest).isEmpty();
    }
    // The patterns were searched one after another, so their tokens have to be put in text order
    // before the walk below.
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const Token& a, const Token& b) { return a.start < b.start; });
    qsizetype e = 0;
    for (const Token& t : tokens) {
      // A token that begins inside the one before it is dropped: a handle or an emoji name within
      // an address stays part of the address.
      if (t.start < e)
        continue;
      if (t.start > e)
        _addText(run.text.mid(e, t.start - e), run.formats, spoiler);
      // The first character tells the patterns apart: a colon for emoji, an at sign for mentions,
      // anything else is an address.
      if (t.text.startsWith(u':')) {
        Item item;
        item.emoji = t.group;
        item.media = _ctx.emoji.value(t.group);
        item.big = emojiOnly;
        item.span.spoiler = spoiler;
        _items.append(item);
        _hasEmoji = true;
      } else if (t.text.startsWith(u'@')) {
        // A handle becomes a mention only when it belongs to a known person whom the message's ids
        // also name; otherwise it stays as typed. The lookup is in lower case, so the map's keys
        // have to be lower case too.
        const auto person = _ctx.people.constFind(t.group.toLower());
        if (person != _ctx.people.constEnd() && _mentioned.contains(person->user)) {
          Span s;
          s.text = QStringLiteral("@") + person->name;
          s.formats = run.formats;
          s.kind = person->user == _ctx.myId ? SpanKind::MentionMe : SpanKind::Mention;
          s.spoiler = spoiler;
          _addSpan(std::move(s));
        } else {
          _addText(t.text, run.formats, spoiler);
        }
      } else {
        Span s;
        s.text = t.text;
        s.formats = run.formats;
        s.kind = SpanKind::Link;
        s.target = linkTarget(t.text);
        s.spoiler = spoiler;
        _addSpan(std::move(s));
      }
      e = t.end;
    }
    if (e < run.text.size())
      _addText(run.text.mid(e), run.formats, spoiler);
  }

  void _addText(const QString& text, Fmts formats, int spoiler) {
    if (text.isEmpty())
      return;
    // Consecutive plain text of one style is one span.
    if (!_items.isEmpty() && _items.back().emoji.isEmpty()) {
      Span& last = _items.back().span;
      // The spoiler number is compared as well, so two neighbouring spoilers with the same formats
      // stay separate spans and can be revealed one by one.
      if (last.kind == SpanKind::Text && last.formats == formats && last.spoiler == spoiler) {
        last.text += text;
        return;
      }
    }
    Span s;
    s.text = text;
    s.formats = formats;
    s.spoiler = spoiler;
    _addSpan(std::move(s));
  }

  void _addSpan(Span span) {
    Item item;
    item.span = std::move(span);
    _items.append(std::move(item));
  }

  // Ends the open paragraph: one text piece without emoji, else words,
  // emoji and line breaks; break opportunities go into long runs.
  void _finish() {
    // Code, text and result all call this, so a call without an open paragraph has to do nothing.
    if (!_open)
      return;
    _open = false;
    Paragraph p;
    // Passed from one span to the next, so a long word that changes style midway is not counted
    // afresh; it goes back to 0 here after an emoji or a line feed.
    qsizetype run = 0;
    // Without emoji the whole paragraph is one text piece, with its line feeds left inside the
    // spans; splitting into words is needed only where emoji stand between them.
    if (!_hasEmoji) {
      Piece piece;
      for (Item& item : _items) {
        item.span.text = chat::breakLongRuns(item.span.text, run);
        piece.spans.append(std::move(item.span));
      }
      if (!piece.spans.isEmpty())
        p.pieces.append(std::move(piece));
    } else {
      for (Item& item : _items) {
        if (!item.emoji.isEmpty()) {
          run = 0;
          Piece e;
          e.kind = Piece::Kind::Emoji;
          e.name = item.emoji;
          e.media = item.media;
          e.big = item.big;
          e.spoiler = item.span.spoiler;
          _push(p, std::move(e));
          continue;
        }
        Span& s = item.span;
        // A mention or link is never split into words and counts as a finished word, but it still
        // joins an unfinished one before it: "(" and the mention after it share a piece.
        if (s.kind != SpanKind::Text) {
          s.text = chat::breakLongRuns(s.text, run);
          _pushSpan(p, s, true);
          continue;
        }
        // Words with the white space after them, and line breaks.
        qsizetype from = 0;
        const QString& t = s.text;
        while (from < t.size()) {
          if (t.at(from) == u'\n') {
            Piece line;
            line.kind = Piece::Kind::Break;
            _push(p, std::move(line));
            run = 0;
            ++from;
            continue;
          }
          // "hi  you\nx" becomes "hi  ", "you", a break and "x". White space stays with the word
          // before it, and at the start of a span it forms a piece of its own or joins the word
          // left open.
          qsizetype end = from;
          while (end < t.size() && t.at(end) != u'\n' && !isSpace(t.at(end)))
            ++end;
          while (end < t.size() && t.at(end) != u'\n' && isSpace(t.at(end)))
            ++end;
          Span word = s;
          word.text = chat::breakLongRuns(t.mid(from, end - from), run);
          _pushSpan(p, word, end > from && isSpace(t.at(end - 1)));
          from = end;
        }
      }
    }
    // The working state is cleared even when the paragraph came out empty, so nothing leaks into
    // the next one.
    _items.clear();
    _hasEmoji = false;
    _joinNext = false;
    if (!p.pieces.isEmpty())
      _out.paragraphs.append(std::move(p));
  }

  void _push(Paragraph& p, Piece piece) {
    // An emoji or a break ends the word before it, so text after it starts a new piece.
    _joinNext = false;
    if (p.pieces.size() >= kMaxPieces && p.pieces.back().kind == Piece::Kind::Text &&
        piece.kind != Piece::Kind::Text) {
      // Past the cap an emoji stays as its text, a break as a line feed.
      Span s;
      s.text = piece.kind == Piece::Kind::Emoji ? QLatin1Char(':') + piece.name + QLatin1Char(':')
                                                : QStringLiteral("\n");
      s.spoiler = piece.spoiler;
      p.pieces.back().spans.append(s);
      return;
    }
    p.pieces.append(std::move(piece));
  }

  // A span goes into the piece before it when that piece's word is not
  // finished yet (no white space after it) or the cap is reached.
  void _pushSpan(Paragraph& p, const Span& span, bool endsWord) {
    const bool join = !p.pieces.isEmpty() && p.pieces.back().kind == Piece::Kind::Text &&
                      (_joinNext || p.pieces.size() >= kMaxPieces);
    if (join) {
      p.pieces.back().spans.append(span);
    } else {
      Piece piece;
      piece.spans.append(span);
      p.pieces.append(std::move(piece));
    }
    // Remembers for the next span whether this word may still go on, as in "**un**known", whose
    // two spans must not be parted.
    _joinNext = !endsWord;
  }

  // Held by reference, so the context has to outlive the builder.
  const Context& _ctx;
  // The mention ids as a set: a message may name many.
  const QSet<qint64> _mentioned;
  Formatted _out;
  QList<Item> _items;
  bool _open = false;
  bool _hasEmoji = false;
  // True while the last text piece ends in a word with no white space after it.
  bool _joinNext = false;
};

// Whether the character at i starts or continues a pictograph: the emoji
// planes, the older symbol blocks, and the joiners, variation selectors and
// keycap marks that stay with them.
bool isEmojiAt(const QString& text, qsizetype i) {
  const QChar c = text.at(i);
  // A surrogate pair is judged by the code point it forms: the pair for U+1F600 lies above the
  // limit and counts.
  if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
    return QChar::surrogateToUcs4(c, text.at(i + 1)) >= 0x1F000;
  // The second half of a pair takes the answer of the first, so a change of face never falls
  // between the two.
  if (c.isLowSurrogate())
    return i > 0 && isEmojiAt(text, i - 1);
  const char16_t u = c.unicode();
  return (u >= 0x2600 && u <= 0x27BF) || (u >= 0x2B00 && u <= 0x2BFF) || u == 0x200D ||
         u == 0xFE0F || u == 0x20E3;
}

// The text escaped for rich text: markup characters as entities, line
// feeds as line breaks; pictographs in the colour emoji face, which the
// rich text would otherwise draw from the text's face, small and grey.
// Colour glyphs ignore the text's colour, so where the text is hidden
// (`hide`) each pictograph is an em space instead.
QString escaped(const QString& text, bool hide = false) {
  QString out;
  out.reserve(text.size() + 16);
  // In shown text this tells whether the emoji face's tag is open; in hidden text, whether the
  // character before was a pictograph.
  bool emoji = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const bool pictograph = isEmojiAt(text, i);
    if (hide) {
      // Neighbouring pictographs share a single em space, so a joined sequence of several code
      // points takes the room of one.
      if (pictograph && !emoji)
        out += QChar(0x2003);
      emoji = pictograph;
      if (pictograph)
        continue;
    } else if (pictograph != emoji) {
      // The tag is written only where the kind of character changes, so a row of pictographs
      // shares one. The face's name is in single quotes because the attribute is in double ones.
      out += pictograph ? QLatin1String("<span style=\"font-family:'Noto Color Emoji'\">")
                        : QLatin1String("</span>");
      emoji = pictograph;
    }
    // Without the entities a "<" or "&" typed in a message would be read as markup. Carriage
    // returns are dropped, so "\r\n" gives one line break.
    switch (c.unicode()) {
      case u'&':
        out += QLatin1String("&amp;");
        break;
      case u'<':
        out += QLatin1String("&lt;");
        break;
      case u'>':
        out += QLatin1String("&gt;");
        break;
      case u'"':
        out += QLatin1String("&quot;");
        break;
      case u'\'':
        out += QLatin1String("&#39;");
        break;
      case u'\n':
        out += QLatin1String("<br>");
        break;
      case u'\r':
        break;
      default:
        out += c;
    }
  }
  // Closes the face's tag when the text ends on a pictograph.
  if (emoji && !hide)
    out += QLatin1String("</span>");
  return out;
}

// An address for an attribute: escaped, without the emoji face.
QString escapedAddress(const QString& text) {
  QString out = text;
  // The ampersand has to go first; later it would also catch those of the new entities and turn
  // "&quot;" into "&amp;quot;".
  out.replace(u'&', QLatin1String("&amp;")).replace(u'"', QLatin1String("&quot;"));
  out.replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
  return out;
}

// The style attribute of a span's formats; `hidden` leaves out colours and
// backgrounds (the text of a hidden spoiler stays transparent).
QString spanStyle(const Span& s, const Style& style, bool hidden) {
  QString css;
  if ((s.formats & kBold) != 0)
    css += QLatin1String("font-weight:800;");
  if ((s.formats & kItalic) != 0)
    css += QLatin1String("font-style:italic;");
  // Underline and strike share one CSS property, in which a second declaration would replace the
  // first, so a struck link needs both words in one.
  const bool underline = s.kind == SpanKind::Link && !hidden;
  if ((s.formats & kStrike) != 0)
    css += underline ? QLatin1String("text-decoration:underline line-through;")
                     : QLatin1String("text-decoration:line-through;");
  else if (underline)
    css += QLatin1String("text-decoration:underline;");
  if ((s.formats & kCode) != 0) {
    // Code is set slightly smaller than the text around it: 15 pixels give 14.
    css +=
        QStringLiteral("font-family:monospace;font-size:%1px;").arg(qRound(style.pixelSize * 0.92));
    if (!hidden)
      css += QStringLiteral("background-color:%1;").arg(style.raised);
  }
  if (s.kind == SpanKind::Mention || s.kind == SpanKind::MentionMe) {
    css += QLatin1String("font-weight:600;");
    if (!hidden) {
      const QColor accent = QColor::fromString(style.accent);
      QColor back = accent;
      // A mention of the user gets a stronger background and the normal text colour; other
      // mentions get a faint background and the accent colour.
      back.setAlphaF(s.kind == SpanKind::MentionMe ? 0.45f : 0.18f);
      css += QStringLiteral("color:%1;background-color:%2;")
                 .arg(s.kind == SpanKind::MentionMe ? style.text : style.accent,
                      back.name(QColor::HexArgb));
    }
  }
  if (s.kind == SpanKind::Link && !hidden)
    css += QStringLiteral("color:%1;").arg(style.accent);
  return css;
}

void appendSpan(QString& out, const Span& s, const Style& style, bool hidden) {
  const QString css = spanStyle(s, style, hidden);
  const QString text = escaped(s.text, hidden);
  // A hidden link is written without its address, since it lies inside the spoiler's own anchor
  // and a click there must not open it. The three values go into one arg call, so a "%1" in the
  // message is not taken for a placeholder.
  if (s.kind == SpanKind::Link && !hidden && !s.target.isEmpty()) {
    out += QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
               .arg(escapedAddress(s.target), css, text);
  } else if (css.isEmpty()) {
    out += text;
  } else {
    out += QStringLiteral("<span style=\"%1\">%2</span>").arg(css, text);
  }
}

}  // namespace

QString Run::toString() const {
  // The order follows the format bits: with the two lowest set, the text "c" reads
  // "bold+italic:c".
  static const char* const kNames[] = {"bold", "italic", "strike", "code", "spoiler"};
  QStringList names;
  for (int i = 0; i < 5; ++i) {
    if ((formats & (1 << i)) != 0)
      names << QLatin1String(kNames[i]);
  }
  return (names.isEmpty() ? QStringLiteral("none") : names.join(u'+')) + u':' + text;
}

// Lists the same characters as VEL_FMT_SPACE; the two have to change together, or the patterns and
// the word splitting would disagree on where a word ends.
bool isSpace(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

QString trimmedEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && isSpace(text.at(end - 1)))
    --end;
  return text.left(end);
}

const QRegularExpression& mentionRe() {
  static const QRegularExpression re(QStringLiteral("@([A-Za-z0-9_.]+)"));
  return re;
}

const QRegularExpression& urlRe() {
  static const QRegularExpression re(QStringLiteral("https?://[^" VEL_FMT_SPACE "]+"));
  return re;
}

const QRegularExpression& customEmojiRe() {
  static const QRegularExpression re(QStringLiteral(":([A-Za-z0-9_]{2,32}):"));
  return re;
}

// "a \n```x\ny\n```\nb" gives prose "a", code "y" and prose "b": white space before a fence, the
// line feed before its closer and the one after it are dropped. White space alone before a fence
// gives no block, and an empty text gives an empty list.
QList<Block> splitBlocks(const QString& text) {
  QList<Block> out;
  qsizetype p = 0;
  QRegularExpressionMatchIterator it = fenceRe().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart() > p) {
      const QString before = trimmedEnd(text.mid(p, m.capturedStart() - p));
      if (!before.isEmpty())
        out.append(Block{false, before});
    }
    QString code = m.captured(1);
    if (code.endsWith(u'\n'))
      code.chop(1);
    out.append(Block{true, code});
    p = m.capturedEnd();
    if (p < text.size() && text.at(p) == u'\n')
      ++p;
  }
  if (p < text.size())
    out.append(Block{false, text.mid(p)});
  return out;
}

QList<Run> parseInline(const QString& text, Fmts formats) {
  QList<Run> out;
  parseInto(text, formats, 0, out);
  return out;
}

bool Formatted::plain() const {
  // No paragraphs at all counts as plain; two or more, or a single code block, do not.
  if (paragraphs.size() != 1 || paragraphs.front().code)
    return paragraphs.isEmpty();
  const QList<Piece>& pieces = paragraphs.front().pieces;
  return pieces.size() == 1 && pieces.front().kind == Piece::Kind::Text &&
         pieces.front().spans.size() == 1 && pieces.front().spans.front().formats == 0 &&
         pieces.front().spans.front().kind == SpanKind::Text;
}

Formatted formatMessage(const QString& text, const Context& context, const QString& prefix,
                        bool fenceContinues) {
  // The text is repaired before it is split, so every pattern below runs on valid UTF-16.
  Builder b(context);
  QList<Block> blocks = splitBlocks(validText(text));
  // The first fence in the text after the last block is one without a
  // closer here; when the body closes it later, the rest is its code.
  if (fenceContinues && !blocks.isEmpty() && !blocks.back().code) {
    const QString rest = blocks.back().text;
    // "see ```py\nx=1" becomes prose "see" and code "x=1"; the tag goes only together with its
    // line feed, as in a closed fence.
    const qsizetype open = rest.indexOf(QLatin1String("```"));
    if (open >= 0) {
      static const QRegularExpression kLanguage(QStringLiteral("\\A[A-Za-z0-9_+-]*\\n"));
      QString code = rest.mid(open + 3);
      const QRegularExpressionMatch language = kLanguage.match(code);
      if (language.hasMatch())
        code.remove(0, language.capturedLength());
      blocks.removeLast();
      const QString before = trimmedEnd(rest.left(open));
      if (!before.isEmpty())
        blocks.append(Block{false, before});
      blocks.append(Block{true, code});
    }
  }
  bool first = true;
  for (const Block& block : blocks) {
    // Only the first block gets the prefix. When that block is code, the prefix becomes a
    // paragraph of its own above it.
    const QString lead = first ? prefix : QString();
    if (block.code) {
      if (!lead.isEmpty())
        b.text(QString(), lead);
      b.code(block.text);
    } else {
      b.text(block.text, lead);
    }
    first = false;
  }
  // A message without any text still shows its prefix.
  if (blocks.isEmpty() && !prefix.isEmpty())
    b.text(QString(), prefix);
  return b.result();
}

QVariantList toVariant(const Formatted& formatted) {
  // Indexed by the value of Piece::Kind, so the order has to follow that enum.
  static const QString kKinds[] = {QStringLiteral("text"), QStringLiteral("emoji"),
                                   QStringLiteral("break")};
  QVariantList out;
  out.reserve(formatted.paragraphs.size());
  for (const Paragraph& p : formatted.paragraphs) {
    QVariantMap para;
    para.insert(QStringLiteral("code"), p.code);
    // A code paragraph carries "text" and no "pieces"; a prose paragraph is the other way round.
    if (p.code) {
      para.insert(QStringLiteral("text"), p.text);
      out.append(para);
      continue;
    }
    QVariantList pieces;
    pieces.reserve(p.pieces.size());
    for (const Piece& piece : p.pieces) {
      QVariantMap m;
      m.insert(QStringLiteral("kind"), kKinds[static_cast<int>(piece.kind)]);
      if (piece.kind == Piece::Kind::Emoji) {
        m.insert(QStringLiteral("name"), piece.name);
        m.insert(QStringLiteral("media"), piece.media);
        m.insert(QStringLiteral("big"), piece.big);
        m.insert(QStringLiteral("spoiler"), piece.spoiler);
      } else if (piece.kind == Piece::Kind::Text) {
        // The one-letter keys are the ones spansFromVariant reads; a change here needs the same
        // change there.
        QVariantList spans;
        spans.reserve(piece.spans.size());
        for (const Span& s : piece.spans)
          spans.append(QVariantMap{{QStringLiteral("t"), s.text},
                                   {QStringLiteral("f"), int(s.formats)},
                                   {QStringLiteral("k"), int(s.kind)},
                                   {QStringLiteral("h"), s.target},
                                   {QStringLiteral("s"), s.spoiler}});
        m.insert(QStringLiteral("spans"), spans);
      }
      pieces.append(m);
    }
    para.insert(QStringLiteral("pieces"), pieces);
    out.append(para);
  }
  return out;
}

QList<Span> spansFromVariant(const QVariantList& spans) {
  QList<Span> out;
  out.reserve(spans.size());
  for (const QVariant& v : spans) {
    const QVariantMap m = v.toMap();
    Span s;
    s.text = m.value(QStringLiteral("t")).toString();
    // Only the five known format bits are kept, and a kind out of range falls back to plain text,
    // so a map altered on the way cannot produce an invalid enum value.
    s.formats = Fmts(m.value(QStringLiteral("f")).toInt() & 31);
    const int kind = m.value(QStringLiteral("k")).toInt();
    s.kind = kind >= 0 && kind <= int(SpanKind::Link) ? SpanKind(kind) : SpanKind::Text;
    // An address is checked again: the map may have gone through QML.
    s.target =
        s.kind == SpanKind::Link ? linkTarget(m.value(QStringLiteral("h")).toString()) : QString();
    // A missing number has to read as -1, because 0 is the first spoiler.
    s.spoiler = m.value(QStringLiteral("s"), -1).toInt();
    out.append(s);
  }
  return out;
}

QString markup(const QList<Span>& spans, const QSet<int>& revealed, const Style& style) {
  QString out = QStringLiteral("<div style=\"white-space:pre-wrap;line-height:135%\">");
  // The index is not advanced in the loop's head: a plain span steps by one, and a spoiler takes
  // all its spans at once.
  for (qsizetype i = 0; i < spans.size();) {
    const int spoiler = spans.at(i).spoiler;
    if (spoiler < 0) {
      appendSpan(out, spans.at(i), style, false);
      ++i;
      continue;
    }
    // A spoiler's spans together, behind its box, with a little room
    // where the box meets text outside spoilers.
    const bool hidden = !revealed.contains(spoiler);
    const bool roomBefore = i == 0 || spans.at(i - 1).spoiler < 0;
    // The anchor's address carries the spoiler's number, so a click tells which one to reveal. The
    // text is transparent over the box, which keeps its width.
    if (hidden)
      out += QStringLiteral(
                 "<a href=\"spoiler:%1\" style=\"color:#00000000;background-color:%2;"
                 "text-decoration:none\">")
                 .arg(spoiler)
                 .arg(style.faint);
    else
      out += QStringLiteral("<span style=\"background-color:%1\">").arg(style.raised);
    if (roomBefore)
      out += QStringLiteral("&#8202;");
    // Leaves the index at the first span behind the spoiler, which the check after it and the
    // outer loop go on from.
    for (; i < spans.size() && spans.at(i).spoiler == spoiler; ++i)
      appendSpan(out, spans.at(i), style, hidden);
    if (i == spans.size() || spans.at(i).spoiler < 0)
      out += QStringLiteral("&#8202;");
    out += hidden ? QLatin1String("</a>") : QLatin1String("</span>");
  }
  out += QLatin1String("</div>");
  return out;
}

QString spokenText(const QList<Span>& spans, const QSet<int>& revealed) {
  QString out;
  int lastHidden = -1;
  for (const Span& s : spans) {
    if (s.spoiler >= 0 && !revealed.contains(s.spoiler)) {
      // The spans of one hidden spoiler are announced once and their text is left out, so a screen
      // reader does not give it away.
      if (s.spoiler != lastHidden)
        out += QStringLiteral(" spoiler ");
      lastHidden = s.spoiler;
      continue;
    }
    lastHidden = -1;
    out += s.text;
  }
  // Zero-width spaces are removed so that long words are read whole; simplified() then reduces the
  // padding around "spoiler" and the line feeds to single spaces.
  out.remove(QChar(0x200B));
  return out.simplified();
}

// Gives the address in its fully encoded form, or an empty string unless it is a valid http or
// https one with a host. QUrl lowers the scheme's case, so "HTTPS" passes too.
QString linkTarget(const QString& text) {
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty())
    return {};
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return {};
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace vel::app::format

namespace vel::app {

QString MessageFormat::markup(const QVariantList& spans, const QVariantList& revealed,
                              int pixelSize, int revision) {
  // The value is not read; as an argument it makes a QML binding run again when it changes, and
  // the colours below are then fetched anew.
  Q_UNUSED(revision)
  auto name = [](QRgb c) {
    // The form with alpha keeps a see-through theme colour as it is in the style sheet.
    return QColor::fromRgba(c).name(QColor::HexArgb);
  };
  format::Style style;
  style.text = name(OV::text());
  style.accent = name(OV::accent());
  style.raised = name(OV::raised());
  style.faint = name(OV::faint());
  style.pixelSize = pixelSize;
  QSet<int> shown;
  for (const QVariant& v : revealed)
    shown.insert(v.toInt());
  return format::markup(format::spansFromVariant(spans), shown, style);
}

QString MessageFormat::spoken(const QVariantList& spans, const QVariantList& revealed) {
  QSet<int> shown;
  for (const QVariant& v : revealed)
    shown.insert(v.toInt());
  return format::spokenText(format::spansFromVariant(spans), shown);
}

// Lists each spoiler number once, in the order of first appearance, however many spans the spoiler
// has.
QVariantList MessageFormat::spoilers(const QVariantList& spans) {
  QVariantList out;
  for (const format::Span& s : format::spansFromVariant(spans)) {
    if (s.spoiler >= 0 && !out.contains(s.spoiler))
      out.append(s.spoiler);
  }
  return out;
}

bool MessageFormat::openLink(const QString& address) {
  // The address is checked once more at the click, since it comes back from QML as plain text; a
  // refused one returns false and opens nothing.
  const QString target = format::linkTarget(address);
  if (target.isEmpty())
    return false;
  return QDesktopServices::openUrl(QUrl(target, QUrl::StrictMode));
}

void MessageFormat::copyCode(const QString& code) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(code);
}

}  // namespace vel::app
