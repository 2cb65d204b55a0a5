// The formatting of a message body: fenced code blocks, inline markup
// (bold, italic, strike-through, inline code, spoilers, nested in one
// another), mentions, links and the server's custom emoji. It is not
// Markdown: the markers, their nesting and what stays as typed follow the
// patterns below exactly.
//
// Three layers: `splitBlocks` cuts the body into text and code blocks,
// `parseInline` turns a text block into runs with their formats, and
// `formatMessage` resolves the plain runs (mentions by id, links, custom
// emoji by name) into spans that the message row lays out. `markup` is the
// one builder of rich text for a message body: it escapes every character of
// the message and emits only the tags it makes itself.
//
// Every pattern is compiled once. The work stays linear in the text: the
// markers of one line pair up left to right, nesting is cut off after
// kMaxDepth levels, and the row hands in only the bounded part of a body it
// lays out.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

#include <QtQml/qqmlregistration.h>

namespace vel::app::format {

// The inline formats, as bits of a set.
enum Fmt : quint8 {
  kBold = 1,
  kItalic = 2,
  kStrike = 4,
  kCode = 8,
  kSpoiler = 16,
};
using Fmts = quint8;

// Nesting deeper than this is shown as text with the formats reached so far.
inline constexpr int kMaxDepth = 16;

// One block of a message: code or text.
struct Block {
  bool code = false;
  QString text;

  bool operator==(const Block&) const = default;
};

// A stretch of text and the formats that apply to it.
struct Run {
  QString text;
  Fmts formats = 0;

  bool operator==(const Run&) const = default;
  // "bold+italic:text" (the formats in the order of Fmt, "none" for none).
  [[nodiscard]] QString toString() const;
};

// White space as the patterns mean it: tab, line feed, vertical tab, form
// feed, carriage return, every space separator, U+2028, U+2029 and U+FEFF.
[[nodiscard]] bool isSpace(QChar c);
// The text without its trailing white space.
[[nodiscard]] QString trimmedEnd(const QString& text);

// The shared patterns: the composer uses the mention and link patterns too,
// the message row the custom emoji one for reaction keys.
[[nodiscard]] const QRegularExpression& mentionRe();      // "@name", group 1 the handle
[[nodiscard]] const QRegularExpression& urlRe();          // "http(s)://…" up to white space
[[nodiscard]] const QRegularExpression& customEmojiRe();  // ":name:", group 1 the name

// The blocks of a text, in order (see the .cpp for the rules).
[[nodiscard]] QList<Block> splitBlocks(const QString& text);
// The runs of a text block, in order, each with `formats` and what its
// markers add.
[[nodiscard]] QList<Run> parseInline(const QString& text, Fmts formats = 0);

// Someone a message can mention: their id and profile name.
struct Person {
  qint64 user = 0;
  QString name;

  bool operator==(const Person&) const = default;
};

// What the plain runs are resolved against.
struct Context {
  QHash<QString, Person> people;  // by lower-cased handle
  QHash<QString, QString> emoji;  // custom emoji name -> "media:" reference
  QList<qint64> mentionIds;       // whom the message says it mentions
  qint64 myId = 0;                // the signed-in user
};

// What a span shows.
enum class SpanKind : quint8 {
  Text,
  Mention,    // someone else
  MentionMe,  // the signed-in user
  Link,
};

// One styled stretch of a paragraph.
struct Span {
  QString text;  // as shown (break opportunities in long runs included)
  Fmts formats = 0;
  SpanKind kind = SpanKind::Text;
  QString target;    // a link's address
  int spoiler = -1;  // the message's spoiler this span belongs to, or -1

  bool operator==(const Span&) const = default;
};

// A piece of a paragraph: styled text, a custom emoji, or a line break.
struct Piece {
  enum class Kind : quint8 { Text, Emoji, Break };
  Kind kind = Kind::Text;
  QList<Span> spans;  // Text
  QString name;       // Emoji: its name, and its "media:" reference
  QString media;
  bool big = false;  // Emoji: the run holds only emoji (44 px)
  int spoiler = -1;  // Emoji: inside this spoiler

  bool operator==(const Piece&) const = default;
};

// A code block, or a paragraph of pieces. A paragraph without custom emoji
// is one text piece (one rich text); with custom emoji it is cut into
// words, emoji and line breaks that the row flows into lines.
struct Paragraph {
  bool code = false;
  QString text;  // the code
  QList<Piece> pieces;

  bool operator==(const Paragraph&) const = default;
};

struct Formatted {
  QList<Paragraph> paragraphs;
  int spoilers = 0;
  // One paragraph of one unstyled span: the row shows it as plain text.
  [[nodiscard]] bool plain() const;
};

// A paragraph with emoji is cut into at most this many pieces; the rest of
// it stays in the last one.
inline constexpr qsizetype kMaxPieces = 200;

// The formatted form of a body (or of the part of it a row lays out).
// `prefix` is shown unstyled before it ("…" for a later page). A part cut
// inside a code block (`fenceContinues`: the body goes on and closes the
// fence later) shows the code up to the cut as a code block.
[[nodiscard]] Formatted formatMessage(const QString& text, const Context& context,
                                      const QString& prefix = {}, bool fenceContinues = false);

// The form the row hands to QML: a list of paragraph maps
// {"code", "text", "pieces": [{"kind": "text"|"emoji"|"break", "spans": [{"t", "f", "k",
// "h", "s"}], "name", "media", "big", "spoiler"}]}.
[[nodiscard]] QVariantList toVariant(const Formatted& formatted);
[[nodiscard]] QList<Span> spansFromVariant(const QVariantList& spans);

// Colours and size of the rich text.
struct Style {
  QString text;    // "#AARRGGBB" each
  QString accent;  // links, mentions
  QString raised;  // inline code, a revealed spoiler
  QString faint;   // a hidden spoiler
  int pixelSize = 15;
};

// The rich text of a text piece: every character of the spans escaped,
// line feeds as line breaks, white space kept; a hidden spoiler is an
// anchor "spoiler:<n>" of transparent text on the faint colour (without the
// links it holds), a link an anchor of its address.
[[nodiscard]] QString markup(const QList<Span>& spans, const QSet<int>& revealed,
                             const Style& style);

// What a screen reader reads of a text piece: its text, each hidden
// spoiler as the word "spoiler", break opportunities left out.
[[nodiscard]] QString spokenText(const QList<Span>& spans, const QSet<int>& revealed);

// The address a link opens: an http or https URL with a host, else empty.
[[nodiscard]] QString linkTarget(const QString& text);

}  // namespace vel::app::format

namespace vel::app {

// What the message body's views ask of the formatting; QML reads it as the
// singleton `MessageFormat`.
class MessageFormat : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit MessageFormat(QObject* parent = nullptr) : QObject(parent) {}

  // The rich text of a text piece's spans (a "spans" list of the row's
  // paragraphs) in the active palette, with the spoilers whose numbers are
  // in `revealed` shown. `revision` is the theme's, so that a binding
  // follows palette changes.
  Q_INVOKABLE static QString markup(const QVariantList& spans, const QVariantList& revealed,
                                    int pixelSize, int revision);
  Q_INVOKABLE static QString spoken(const QVariantList& spans, const QVariantList& revealed);
  // The numbers of the spoilers a text piece's spans hold, in order.
  Q_INVOKABLE static QVariantList spoilers(const QVariantList& spans);
  // Opens an http or https link in the system's browser; anything else
  // opens nothing. True when it was handed on.
  Q_INVOKABLE static bool openLink(const QString& address);
  // Puts a code block's text on the clipboard.
  Q_INVOKABLE static void copyCode(const QString& code);
};

}  // namespace vel::app
