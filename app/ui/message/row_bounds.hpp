// What one message row lays out, bounded whatever the message holds. Text
// layout grows with the text (an unbroken run of a million characters
// takes minutes to wrap) and every chip or card is an item of its own, so
// the row shows a body a page at a time behind "Show more", clips one-line
// texts (names, titles, previews, reaction keys), and lays out only the
// first reactions, attachments and poll options, summing up the rest as
// "+N".
#pragma once

#include <QString>

namespace vel::app::chat {

// A body page ends after this many characters or line breaks, whichever
// comes first (at white space or a character's end before that).
inline constexpr qsizetype kBodyPageChars = 2'000;
inline constexpr qsizetype kBodyPageLines = 30;
// At most this many pages are laid out at once; past them the oldest page
// gives way to the next.
inline constexpr int kBodyWindowPages = 4;
// A run of characters without white space gets a break opportunity (a
// zero-width space) after this many characters, so that wrapping it stays
// linear in its length.
inline constexpr qsizetype kLongRun = 256;
// One-line texts and reaction keys are clipped to this many characters.
inline constexpr qsizetype kLineChars = 256;
inline constexpr qsizetype kReactionChars = 40;  // room for ":" + a 32-letter name + ":"
// What one row lays out of its lists.
inline constexpr qsizetype kReactionsShown = 20;
inline constexpr qsizetype kAttachmentsShown = 10;
inline constexpr qsizetype kPollOptionsShown = 10;

// The stretch of a body that the row lays out.
struct BodyPart {
  QString text;        // the stretch as laid out: "…" first when text stands
                       // before it, break opportunities in long runs
  qsizetype from = 0;  // the stretch's offsets in the body
  qsizetype to = 0;
  bool more = false;  // text follows: the row offers "Show more"

  bool operator==(const BodyPart&) const = default;
};

// The end of the page that begins at `from`: after at most kBodyPageChars
// characters and kBodyPageLines line breaks, moved back to just after white
// space near the cut, else to the end of a whole character; the body's
// length when the rest fits.
[[nodiscard]] qsizetype pageEnd(const QString& body, qsizetype from);

// The part of the body shown after `steps` presses of "Show more": pages
// 0 … steps, of which the last kBodyWindowPages.
[[nodiscard]] BodyPart bodyPart(const QString& body, int steps);

// The text with a zero-width space after every kLongRun characters of a run
// without white space (never inside a surrogate pair or before a combining
// mark, a joiner or a variation selector).
[[nodiscard]] QString breakLongRuns(const QString& text);
// The same for a text that continues a run of `run` characters (pieces of
// one paragraph laid out together); `run` is left at the length of the run
// at the text's end.
[[nodiscard]] QString breakLongRuns(const QString& text, qsizetype& run);

// The text cut to at most `maxChars` UTF-16 units at a character's end,
// followed by "…" when it was cut.
[[nodiscard]] QString clipped(const QString& text, qsizetype maxChars = kLineChars);

// How many of `count` entries a row lays out, and the summary of the rest.
struct Capped {
  qsizetype shown = 0;
  qsizetype rest = 0;
  QString summary;  // "+N" for the rest, empty when all are shown

  bool operator==(const Capped&) const = default;
};
[[nodiscard]] Capped capped(qsizetype count, qsizetype cap);

}  // namespace vel::app::chat
