#include "app/content/mods.hpp"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QMap>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>

#include "app/calls/ringtones.hpp"

namespace vel::app {

// ---------------------------------------------------------------------------
// Patterns. Mods' patterns run over other people's text, so every match is
// bounded: a search that reaches the match, depth or heap limit counts as no
// match. Patterns are compiled once, when their mod is parsed.
namespace {

constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;
// The compiled matcher keeps its backtracking on a stack of its own. The
// default (32 KiB on the machine stack) runs out after a few thousand
// repetitions of a group, long before the match limit, so the stack may grow
// as far as the interpreter's heap limit lets the interpreter's frames grow.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = PCRE2_SIZE{kHeapLimitKiB} * 1024;

PCRE2_SPTR16 codeUnits(const QString& s) {
  return reinterpret_cast<PCRE2_SPTR16>(s.utf16());
}

class Pattern {
 public:
  // The compiled pattern, or null when it is not a valid pattern.
  static std::shared_ptr<const Pattern> compile(const QString& pattern, std::uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(codeUnits(pattern), static_cast<PCRE2_SIZE>(pattern.size()),
                                     options, &error, &offset, nullptr);
    if (code == nullptr)
      return nullptr;
    // Without JIT (not built in, or out of executable memory) the
    // interpreter runs the same pattern under the same limits.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return std::shared_ptr<const Pattern>(new Pattern(code));
  }

  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() { pcre2_code_free(code_); }

  // The groups of the first match (group 0 is the whole match; a group
  // that took no part is empty), or nothing when there is no match or a
  // limit was reached.
  [[nodiscard]] std::optional<std::vector<std::optional<QString>>> match(
      const QString& subject) const {
    MatchData data(code_);
    if (data.get() == nullptr)
      return std::nullopt;
    const auto units = codeUnits(subject);
    const auto length = static_cast<PCRE2_SIZE>(subject.size());
    pcre2_match_context* const limits = context();
    if (limits == nullptr)  // never a match without its limits
      return std::nullopt;
    int rc = pcre2_match(code_, units, length, 0, 0, data.get(), limits);
    // Should the compiled matcher's stack still not do (or not exist), the
    // interpreter answers, under the same match, depth and heap limits.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(code_, units, length, 0, PCRE2_NO_JIT, data.get(), limits);
    if (rc <= 0)  // no match, a limit, or any other failure
      return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::vector<std::optional<QString>> groups;
    for (int i = 0; i < rc; ++i) {
      const PCRE2_SIZE begin = ovector[2 * i];
      const PCRE2_SIZE end = ovector[2 * i + 1];
      if (begin == PCRE2_UNSET)
        groups.emplace_back();
      else
        groups.emplace_back(
            subject.mid(static_cast<qsizetype>(begin), static_cast<qsizetype>(end - begin)));
    }
    return groups;
  }

  [[nodiscard]] bool search(const QString& subject) const { return match(subject).has_value(); }

 private:
  explicit Pattern(pcre2_code* code) : code_(code) {}

  class MatchData {
   public:
    explicit MatchData(const pcre2_code* code)
        : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    ~MatchData() { pcre2_match_data_free(data_); }
    [[nodiscard]] pcre2_match_data* get() const { return data_; }

   private:
    pcre2_match_data* data_;
  };

  // The limits every match runs under, with the compiled matcher's stack. A
  // stack serves one match at a time, so each thread that matches has its
  // own context and stack, made at its first match.
  class Limits {
   public:
    Limits() : context_(pcre2_match_context_create(nullptr)) {
      if (context_ == nullptr)
        return;
      pcre2_set_match_limit(context_, kMatchLimit);
      pcre2_set_depth_limit(context_, kDepthLimit);
      pcre2_set_heap_limit(context_, kHeapLimitKiB);
      // Without a stack of its own (out of memory) the compiled matcher
      // keeps its small default, and the interpreter takes over where that
      // runs out.
      stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
      if (stack_ != nullptr)
        pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    Limits(const Limits&) = delete;
    Limits& operator=(const Limits&) = delete;
    ~Limits() {
      pcre2_match_context_free(context_);
      pcre2_jit_stack_free(stack_);
    }
    [[nodiscard]] pcre2_match_context* get() const { return context_; }

   private:
    pcre2_match_context* context_;
    pcre2_jit_stack* stack_ = nullptr;
  };

  static pcre2_match_context* context() {
    thread_local const Limits limits;
    return limits.get();
  }

  pcre2_code* code_;
};

// A mod's `text matches` pattern: case-insensitive, not anchored, and as in
// ECMAScript "$" only at the very end, \uhhhh and \xhh escapes, "[^]" for any
// character. Text that is not valid UTF-16 is matched, not refused.
constexpr std::uint32_t kUserPatternOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS |
                                              PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                                              PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;

// A slash command: "/", the name, then optionally white space and the
// arguments, which may run over several lines.
const Pattern& commandPattern() {
  static const std::shared_ptr<const Pattern> pattern =
      Pattern::compile(QStringLiteral("^/([A-Za-z0-9_\\-]+)(?:\\s+(.*))?\\z"),
                       PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_DOTALL);
  return *pattern;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small shared pieces.

ModError::ModError(int lineNumber, QString text)
    : line(lineNumber), message(std::move(text)), what_(toString().toStdString()) {}

QString ModError::toString() const {
  return QStringLiteral("Line ") + QString::number(line) + QStringLiteral(": ") + message;
}

void TextTable::set(const QString& key, const QString& value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

const QString* TextTable::find(const QString& key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key)
      return &entry.second;
  }
  return nullptr;
}

QStringList TextTable::keys() const {
  QStringList out;
  for (const Entry& entry : entries_)
    out.append(entry.first);
  return out;
}

QString replaceAllText(const QString& text, const QString& find, const QString& replacement) {
  if (find.isEmpty())
    return text;
  QString out = text;
  out.replace(find, replacement, Qt::CaseSensitive);
  return out;
}

ModSendError::ModSendError(QString message)
    : std::runtime_error(message.toStdString()), message_(std::move(message)) {}

namespace {

// The length of a text in UTF-8 bytes; a lone surrogate counts as the three
// bytes of the replacement character it is sent as.
qsizetype utf8Length(QStringView text) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (u < 0x80) {
      n += 1;
    } else if (u < 0x800) {
      n += 2;
    } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
               QChar::isLowSurrogate(text[i + 1].unicode())) {
      n += 4;
      ++i;
    } else {
      n += 3;
    }
  }
  return n;
}

// How many times `find` (not empty) occurs in `text`, from left to right
// without overlap, as QString::replace finds it.
qsizetype occurrences(const QString& text, const QString& find) {
  qsizetype n = 0;
  for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + find.size()))
    ++n;
  return n;
}

// The outgoing text as the steps of onSend rewrite it, none of them beyond
// kMaxSentTextBytes: a step whose result would be longer than that (and
// longer than the text it was given) fails with ModSendError, and a result
// that is too long even in UTF-16 units is refused before it is made.
class SendText {
 public:
  explicit SendText(QString text) : text_(std::move(text)), bytes_(utf8Length(text_)) {}

  [[nodiscard]] const QString& text() const { return text_; }

  // Becomes `next`, the result of a step (made once `allow` let its length
  // pass, where the length can be told beforehand).
  void set(QString next, const QString& who) {
    const qsizetype bytes = utf8Length(next);
    if (bytes > kMaxSentTextBytes && bytes > bytes_)
      tooLong(who);
    text_ = std::move(next);
    bytes_ = bytes;
  }

  // Fails (before anything is made) when a result of `units` UTF-16 code
  // units could not stay within the bound: each unit is at least one byte.
  void allow(qsizetype units, const QString& who) const {
    if (units > kMaxSentTextBytes && units > bytes_)
      tooLong(who);
  }

  void replace(const QString& find, const QString& replacement, const QString& who) {
    if (find.isEmpty())
      return;
    const qsizetype n = occurrences(text_, find);
    if (n == 0)
      return;
    allow(text_.size() + n * (replacement.size() - find.size()), who);
    set(replaceAllText(text_, find, replacement), who);
  }

 private:
  [[noreturn]] static void tooLong(const QString& who) {
    throw ModSendError(who + QStringLiteral(" would make this message too long to send"));
  }

  QString text_;
  qsizetype bytes_;
};

QString modNamed(const Mod& mod) {
  return QStringLiteral("The mod \"") + mod.name + u'"';
}

}  // namespace

// ---------------------------------------------------------------------------
// The lexer.
namespace ovscript {

QString Token::display() const {
  switch (kind) {
    case TokenKind::string:
      return u'"' + text + u'"';
    case TokenKind::eof:
      return QStringLiteral("end of file");
    case TokenKind::end:
      return QStringLiteral("end of line");
    default:
      return text;
  }
}

namespace {

bool isHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A word character of the "\b" test: [A-Za-z0-9_].
bool isWordChar(QChar c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_';
}

// How many hex digits of a colour stand after the "#" at `at` (6 or 3,
// followed by a word boundary), or 0.
qsizetype colorDigits(const QString& s, qsizetype at) {
  for (const qsizetype n : {6, 3}) {
    qsizetype i = at + 1;
    while (i < s.size() && i < at + 1 + n && isHexDigit(s[i]))
      ++i;
    if (i == at + 1 + n && (i == s.size() || !isWordChar(s[i])))
      return n;
  }
  return 0;
}

// Whether something other than blanks and tabs stands before `at` on its line.
bool lineHasCode(const QString& s, qsizetype at) {
  for (qsizetype i = at - 1; i >= 0 && s[i] != u'\n'; --i) {
    if (s[i] != u' ' && s[i] != u'\t')
      return true;
  }
  return false;
}

qsizetype skipToLineEnd(const QString& s, qsizetype i) {
  while (i < s.size() && s[i] != u'\n')
    ++i;
  return i;
}

}  // namespace

std::vector<Token> lex(const QString& s) {
  std::vector<Token> tokens;
  int line = 1;
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n) {
    const QChar c = s[i];
    if (c == u'\n') {
      tokens.push_back({TokenKind::end, QStringLiteral("\n"), line});
      ++line;
      ++i;
    } else if (c == u';') {
      tokens.push_back({TokenKind::end, QStringLiteral(";"), line});
      ++i;
    } else if (c == u' ' || c == u'\t' || c == u'\r') {
      ++i;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'/') {
      i = skipToLineEnd(s, i);
    } else if (c == u'#') {
      const qsizetype digits = colorDigits(s, i);
      if (digits > 0 && i > 0 && lineHasCode(s, i)) {
        tokens.push_back({TokenKind::color, s.mid(i + 1, digits), line});
        i += 1 + digits;
      } else {
        i = skipToLineEnd(s, i);
      }
    } else if (c == u'"') {
      const int startLine = line;
      QString text;
      ++i;
      for (;;) {
        if (i >= n || s[i] == u'\n')
          throw ModError(startLine, QStringLiteral("text is missing its closing \""));
        const QChar d = s[i];
        if (d == u'"') {
          ++i;
          break;
        }
        if (d == u'\\' && i + 1 < n && s[i + 1] == u'"') {
          text.append(u'"');
          i += 2;
        } else if (d == u'\\' && i + 1 < n && s[i + 1] == u'n') {
          text.append(u'\n');
          i += 2;
        } else {
          text.append(d);
          ++i;
        }
      }
      tokens.push_back({TokenKind::string, text, startLine});
    } else if (c == u'{' || c == u'}' || c == u'(' || c == u')') {
      // Literal texts: a source of brackets makes no allocation per token.
      if (c == u'{')
        tokens.push_back({TokenKind::lbrace, QStringLiteral("{"), line});
      else if (c == u'}')
        tokens.push_back({TokenKind::rbrace, QStringLiteral("}"), line});
      else if (c == u'(')
        tokens.push_back({TokenKind::lparen, QStringLiteral("("), line});
      else
        tokens.push_back({TokenKind::rparen, QStringLiteral(")"), line});
      ++i;
    } else if (isAsciiLetter(c) || c == u'_') {
      qsizetype j = i + 1;
      while (j < n && (isWordChar(s[j]) || s[j] == u'-'))
        ++j;
      tokens.push_back({TokenKind::word, s.mid(i, j - i).toLower(), line});
      i = j;
    } else {
      // A character outside the basic plane is shown whole.
      const qsizetype len = c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate() ? 2 : 1;
      throw ModError(line, QStringLiteral("unexpected \"") + s.mid(i, len) + u'"');
    }
  }
  tokens.push_back({TokenKind::eof, QString(), line});
  return tokens;
}

QRgb color(const QString& hex) {
  QString six = hex;
  if (hex.size() == 3) {
    six.clear();
    for (const QChar d : hex) {
      six.append(d);
      six.append(d);
    }
  }
  bool ok = false;
  const uint rgb = six.toUInt(&ok, 16);
  return ok ? (0xFF000000u | (rgb & 0xFFFFFFu)) : 0xFF000000u;
}

}  // namespace ovscript

// ---------------------------------------------------------------------------
// The parser.
namespace {

using ovscript::Token;
using ovscript::TokenKind;
using Condition = std::function<bool(const MsgCtx&)>;

enum class Event { message, send };

// How deeply "not" and brackets may nest in one condition. The parser and
// the conditions it makes recurse once per level, so a source of many
// thousands of "(" or "not" would otherwise exhaust the stack (and mods are
// parsed at every start).
constexpr int kMaxConditionDepth = 64;

const std::array<const char*, 10> kColourNames = {"background", "sidebar", "rail", "raised",
                                                  "input",      "border",  "text", "muted",
                                                  "faint",      "accent"};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Mod mod() {
    Mod out;
    for (;;) {
      skipEnds();
      const Token t = next();
      if (t.kind == TokenKind::eof)
        return out;
      if (t.kind != TokenKind::word)
        fail(t.line, QStringLiteral(
                         "expected name, theme, ringtone, command, replace or on \u2014 found ") +
                         t.display());
      if (t.text == u"name") {
        out.name = string(QStringLiteral("a name in quotes"));
      } else if (t.text == u"theme") {
        out.themes.push_back(theme());
      } else if (t.text == u"ringtone") {
        const QString name = string(QStringLiteral("a ringtone name in quotes"));
        const QString notes = string(QStringLiteral("the notes in quotes, like \"E5 G5 C6:2\""));
        try {
          (void)parseTune(notes);
        } catch (const TuneFormatError& e) {
          fail(t.line, e.message());
        }
        out.ringtones.set(name, notes);
      } else if (t.text == u"command") {
        const Token nameToken = next();
        if (nameToken.kind != TokenKind::word && nameToken.kind != TokenKind::string)
          fail(nameToken.line, QStringLiteral("expected a command name"));
        const QString text = string(QStringLiteral("the text the command sends"));
        out.commands.set(nameToken.text.toLower(), text);
      } else if (t.text == u"replace") {
        const QString find = string(QStringLiteral("the text to replace"));
        if (find.isEmpty())
          fail(t.line, QStringLiteral("replace needs something to look for"));
        const QString replacement = string(QStringLiteral("the replacement text"));
        out.replacements.emplace_back(find, replacement);
      } else if (t.text == u"on") {
        const Token event = next();
        const QString expected = QStringLiteral("expected \"message\" or \"send\"");
        if (event.kind != TokenKind::word)
          fail(event.line, expected + QStringLiteral(", found ") + event.display());
        if (event.text == u"message")
          rules(Event::message, out.messageRules);
        else if (event.text == u"send")
          rules(Event::send, out.sendRules);
        else
          fail(event.line, expected);
      } else {
        fail(t.line, QStringLiteral("unknown statement \"") + t.text + u'"');
      }
    }
  }

 private:
  [[noreturn]] static void fail(int line, const QString& message) { throw ModError(line, message); }

  [[nodiscard]] const Token& current() const { return tokens_[pos_]; }

  // The current token; never moves past the final eof.
  Token next() {
    const Token t = tokens_[pos_];
    if (t.kind != TokenKind::eof)
      ++pos_;
    return t;
  }

  Token expect(TokenKind kind, const QString& description) {
    const Token& t = current();
    if (t.kind != kind)
      fail(t.line,
           QStringLiteral("expected ") + description + QStringLiteral(", found ") + t.display());
    return next();
  }

  void word(const char* w) {
    const Token& t = current();
    if (t.kind != TokenKind::word || t.text != QLatin1String(w))
      fail(t.line, QStringLiteral("expected \"") + QLatin1String(w) + QStringLiteral("\", found ") +
                       t.display());
    next();
  }

  QString string(const QString& description) { return expect(TokenKind::string, description).text; }

  [[nodiscard]] bool atWord(const char* w) const {
    return current().kind == TokenKind::word && current().text == QLatin1String(w);
  }

  void skipEnds() {
    while (current().kind == TokenKind::end)
      next();
  }

  Palette theme() {
    const QString name = string(QStringLiteral("a theme name in quotes"));
    expect(TokenKind::lbrace, QStringLiteral("{"));
    QMap<QString, QRgb> colors;
    for (;;) {
      skipEnds();
      if (current().kind == TokenKind::rbrace) {
        next();
        break;
      }
      const Token key = expect(TokenKind::word, QStringLiteral("a colour name"));
      if (std::find_if(kColourNames.begin(), kColourNames.end(), [&key](const char* n) {
            return key.text == QLatin1String(n);
          }) == kColourNames.end()) {
        QStringList names;
        for (const char* n : kColourNames)
          names.append(QLatin1String(n));
        fail(key.line, QStringLiteral("unknown colour \"") + key.text + QStringLiteral("\" (use ") +
                           names.join(QStringLiteral(", ")) + u')');
      }
      const Token value = expect(TokenKind::color, QStringLiteral("a colour like #12ab34"));
      colors.insert(key.text, ovscript::color(value.text));
    }
    const auto background = colors.constFind(QStringLiteral("background"));
    const bool light =
        background != colors.constEnd() && relativeLuminance(background.value()) > 0.5;
    const Palette& base = builtinPalettes()[light ? 1 : 0];  // "Airy" or "Airy Dark"
    return base.copyWith(std::nullopt, colors, name);
  }

  void rules(Event event, std::vector<Mod::Rule>& into) {
    expect(TokenKind::lbrace, QStringLiteral("{"));
    for (;;) {
      skipEnds();
      if (current().kind == TokenKind::rbrace) {
        next();
        return;
      }
      word("if");
      Mod::Rule rule;
      rule.test = orCondition();
      expect(TokenKind::lbrace, QStringLiteral("{"));
      for (;;) {
        skipEnds();
        if (current().kind == TokenKind::rbrace) {
          next();
          break;
        }
        rule.actions.push_back(action(event));
      }
      into.push_back(std::move(rule));
    }
  }

  Condition orCondition() {
    std::vector<Condition> terms{andCondition()};
    while (atWord("or")) {
      next();
      terms.push_back(andCondition());
    }
    if (terms.size() == 1)
      return std::move(terms.front());
    return [terms = std::move(terms)](const MsgCtx& ctx) {
      for (const Condition& term : terms) {
        if (term(ctx))
          return true;
      }
      return false;
    };
  }

  Condition andCondition() {
    std::vector<Condition> terms{unary()};
    while (atWord("and")) {
      next();
      terms.push_back(unary());
    }
    if (terms.size() == 1)
      return std::move(terms.front());
    return [terms = std::move(terms)](const MsgCtx& ctx) {
      for (const Condition& term : terms) {
        if (!term(ctx))
          return false;
      }
      return true;
    };
  }

  Condition unary() {
    if (atWord("not")) {
      const Nested nested(*this);
      next();
      return [inner = unary()](const MsgCtx& ctx) {
        return !inner(ctx);
      };
    }
    if (current().kind == TokenKind::lparen) {
      const Nested nested(*this);
      next();
      Condition inner = orCondition();
      expect(TokenKind::rparen, QStringLiteral(")"));
      return inner;
    }
    return test();
  }

  // One level of "not" or brackets, from the current token on; past the
  // limit, an error on that token's line.
  class Nested {
   public:
    explicit Nested(Parser& parser) : parser_(parser) {
      if (parser_.depth_ >= kMaxConditionDepth)
        fail(parser_.current().line,
             QStringLiteral("a condition can nest \"not\" and brackets at most ") +
                 QString::number(kMaxConditionDepth) + QStringLiteral(" deep"));
      ++parser_.depth_;
    }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    ~Nested() { --parser_.depth_; }

   private:
    Parser& parser_;
  };

  Condition test() {
    const Token t = expect(TokenKind::word, QStringLiteral("a condition"));
    if (t.text == u"mentions") {
      word("me");
      return [](const MsgCtx& ctx) {
        return ctx.mentionsMe;
      };
    }
    if (t.text == u"has") {
      word("attachment");
      return [](const MsgCtx& ctx) {
        return ctx.hasAttachment;
      };
    }
    if (t.text == u"is") {
      word("dm");
      return [](const MsgCtx& ctx) {
        return ctx.isDm;
      };
    }
    if (t.text == u"text")
      return textTest();
    if (t.text == u"from") {
      word("is");
      const QString s = string(QStringLiteral("a name in quotes")).toLower();
      return [s](const MsgCtx& ctx) {
        const QString from = ctx.from.toLower();
        return from == s || u'@' + from == s;
      };
    }
    if (t.text == u"channel") {
      word("is");
      const QString s = string(QStringLiteral("a name in quotes")).toLower();
      return [s](const MsgCtx& ctx) {
        const QString channel = ctx.channel.toLower();
        return channel == s || u'#' + channel == s;
      };
    }
    if (t.text == u"server") {
      word("is");
      const QString s = string(QStringLiteral("a name in quotes")).toLower();
      return [s](const MsgCtx& ctx) {
        return ctx.server.toLower() == s;
      };
    }
    fail(t.line, QStringLiteral("unknown condition \"") + t.text + u'"');
  }

  Condition textTest() {
    const Token op =
        expect(TokenKind::word, QStringLiteral("contains, starts, ends, is or matches"));
    const QString quoted = QStringLiteral("text in quotes");
    if (op.text == u"contains") {
      const QString s = string(quoted).toLower();
      return [s](const MsgCtx& ctx) {
        return ctx.text.toLower().contains(s);
      };
    }
    if (op.text == u"starts") {
      word("with");
      const QString s = string(quoted).toLower();
      return [s](const MsgCtx& ctx) {
        return ctx.text.toLower().startsWith(s);
      };
    }
    if (op.text == u"ends") {
      word("with");
      const QString s = string(quoted).toLower();
      return [s](const MsgCtx& ctx) {
        return ctx.text.toLower().endsWith(s);
      };
    }
    if (op.text == u"is") {
      const QString s = string(quoted).toLower();
      return [s](const MsgCtx& ctx) {
        return ctx.text.toLower() == s;
      };
    }
    if (op.text == u"matches") {
      const QString source = string(QStringLiteral("a pattern in quotes"));
      std::shared_ptr<const Pattern> pattern = Pattern::compile(source, kUserPatternOptions);
      if (!pattern)
        fail(op.line, QStringLiteral("that pattern isn't valid"));
      return [pattern = std::move(pattern)](const MsgCtx& ctx) {
        return pattern->search(ctx.text);
      };
    }
    fail(op.line, QStringLiteral("expected contains, starts with, ends with, is or matches"));
  }

  std::pair<QString, QStringList> action(Event event) {
    const Token t = expect(TokenKind::word, QStringLiteral("an action"));
    const QString& a = t.text;
    if (event == Event::message) {
      if (a == u"highlight")
        return {a, {expect(TokenKind::color, QStringLiteral("a colour like #ff4444")).text}};
      if (a == u"tag")
        return {a, {string(QStringLiteral("a label in quotes"))}};
      if (a == u"notify" || a == u"silence" || a == u"hide")
        return {a, {}};
      fail(t.line, QStringLiteral("unknown action \"") + a +
                       QStringLiteral("\" (use highlight, notify, silence, hide, tag)"));
    }
    if (a == u"prefix" || a == u"suffix")
      return {a, {string(QStringLiteral("text in quotes"))}};
    if (a == u"upper" || a == u"lower")
      return {a, {}};
    if (a == u"replace") {
      const QString find = string(QStringLiteral("the text to replace"));
      // As for the replace statement: an empty text would be found before
      // every character.
      if (find.isEmpty())
        fail(t.line, QStringLiteral("replace needs something to look for"));
      return {a, {find, string(QStringLiteral("the replacement"))}};
    }
    fail(t.line, QStringLiteral("unknown send action \"") + a +
                     QStringLiteral("\" (use prefix, suffix, upper, lower, replace)"));
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;  // levels of "not" and brackets around the current token
};

}  // namespace

Mod Mod::parse(const QString& source) {
  return Parser(ovscript::lex(source)).mod();
}

// ---------------------------------------------------------------------------
// The engine.

ModEngine ModEngine::fromSources(const QStringList& sources) {
  auto mods = std::make_shared<std::vector<Mod>>();
  for (const QString& source : sources) {
    try {
      mods->push_back(Mod::parse(source));
    } catch (...) {
      // A mod that does not parse (or cannot be held) is left out, whatever
      // went wrong: the others still work and the program starts. The mods
      // editor shows why.
    }
  }
  ModEngine engine;
  engine.mods_ = std::move(mods);
  return engine;
}

std::vector<Palette> ModEngine::themes() const {
  std::vector<Palette> out;
  for (const Mod& mod : *mods_)
    out.insert(out.end(), mod.themes.begin(), mod.themes.end());
  return out;
}

TextTable ModEngine::ringtones() const {
  TextTable out;
  for (const Mod& mod : *mods_) {
    for (const auto& [name, notes] : mod.ringtones)
      out.set(name, notes);
  }
  return out;
}

TextTable ModEngine::commands() const {
  TextTable out;
  for (const Mod& mod : *mods_) {
    for (const auto& [name, text] : mod.commands)
      out.set(name, text);
  }
  return out;
}

MsgEffects ModEngine::onMessage(const MsgCtx& ctx) const {
  MsgEffects effects;
  for (const Mod& mod : *mods_) {
    for (const Mod::Rule& rule : mod.messageRules) {
      if (!rule.test(ctx))
        continue;
      for (const auto& [action, args] : rule.actions) {
        if (action == u"highlight")
          effects.highlight = ovscript::color(args.front());
        else if (action == u"tag")
          effects.tags.append(args.front());
        else if (action == u"notify")
          effects.notify = true;
        else if (action == u"silence")
          effects.silence = true;
        else if (action == u"hide")
          effects.hide = true;
      }
    }
  }
  return effects;
}

QString ModEngine::onSend(const QString& original, const MsgCtx& ctx) const {
  SendText text(original);
  if (const auto groups = commandPattern().match(original.trimmed())) {
    const TextTable table = commands();
    const QString name = (*groups)[1]->toLower();
    if (const QString* expansion = table.find(name)) {
      const QString who = QStringLiteral("The command /") + name;
      const bool withArguments = groups->size() > 2 && (*groups)[2].has_value();
      const QString arguments = withArguments ? *(*groups)[2] : QString();
      text.allow(expansion->size() + (withArguments ? 1 + arguments.size() : 0), who);
      text.set(withArguments ? *expansion + u' ' + arguments : *expansion, who);
    }
  }

  for (const Mod& mod : *mods_) {
    for (const auto& [find, replacement] : mod.replacements)
      text.replace(find, replacement, modNamed(mod));
  }

  for (const Mod& mod : *mods_) {
    for (const Mod::Rule& rule : mod.sendRules) {
      MsgCtx sendCtx;
      sendCtx.text = text.text();
      sendCtx.from = ctx.from;
      sendCtx.channel = ctx.channel;
      sendCtx.server = ctx.server;
      sendCtx.isDm = ctx.isDm;
      if (!rule.test(sendCtx))
        continue;
      const QString who = modNamed(mod);
      for (const auto& [action, args] : rule.actions) {
        const QString& current = text.text();
        if (action == u"prefix" || action == u"suffix") {
          text.allow(current.size() + args.front().size(), who);
          text.set(action == u"prefix" ? args.front() + current : current + args.front(), who);
        } else if (action == u"upper") {
          text.set(current.toUpper(), who);
        } else if (action == u"lower") {
          text.set(current.toLower(), who);
        } else if (action == u"replace") {
          text.replace(args[0], args[1], who);
        }
      }
    }
  }
  return text.text();
}

}  // namespace vel::app
