// Mods: small user scripts in OVScript. A mod names itself, adds colour
// themes and ringtones, defines slash commands and text replacements for
// outgoing messages, and declares rules that react to incoming messages or
// rewrite outgoing ones. `Mod::parse` turns one source into a `Mod`;
// `ModEngine` runs the switched-on mods as one.
#pragma once

#include <QRgb>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/content/theme.hpp"

namespace vel::app {

// The facts about one message that rule conditions test.
struct MsgCtx {
  QString text;
  QString from;     // the author's handle (may be empty)
  QString channel;  // the channel's name, or empty
  QString server;   // the server's name, or empty
  bool mentionsMe = false;
  bool hasAttachment = false;
  bool isDm = false;
};

// A lexing or parsing failure on one line of a mod's source.
class ModError : public std::exception {
 public:
  ModError(int line, QString message);

  int line;
  QString message;

  // "Line <n>: <message>", as the mods editor shows it.
  [[nodiscard]] QString toString() const;
  [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// A map from names to texts that keeps the order in which names first
// appeared; setting a name again replaces its text in place.
class TextTable {
 public:
  using Entry = std::pair<QString, QString>;

  void set(const QString& key, const QString& value);
  [[nodiscard]] const QString* find(const QString& key) const;
  [[nodiscard]] bool contains(const QString& key) const { return find(key) != nullptr; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] QStringList keys() const;

  friend bool operator==(const TextTable&, const TextTable&) = default;

 private:
  std::vector<Entry> entries_;
};

// One parsed mod. Immutable once made.
struct Mod {
  // One `if` of an `on message` or `on send` block: a condition and its
  // actions in source order, each an action name and its text arguments.
  struct Rule {
    std::function<bool(const MsgCtx&)> test;
    std::vector<std::pair<QString, QStringList>> actions;
  };

  QString name = QStringLiteral("Untitled mod");
  std::vector<Palette> themes;
  TextTable commands;  // lower-case name -> text
  std::vector<std::pair<QString, QString>> replacements;
  std::vector<Rule> messageRules;
  std::vector<Rule> sendRules;
  TextTable ringtones;  // name as written -> notes text

  // Lexes and parses one source; throws ModError at the first error.
  static Mod parse(const QString& source);
};

// The lexer, apart for its own tests.
namespace ovscript {

enum class TokenKind { word, string, color, lbrace, rbrace, lparen, rparen, end, eof };

struct Token {
  TokenKind kind;
  QString text;
  int line;

  // The form error messages show: a string in double quotes, "end of line",
  // "end of file", or the text itself.
  [[nodiscard]] QString display() const;
};

// The tokens of a source, always ending with one eof token; throws ModError.
std::vector<Token> lex(const QString& source);

// A colour of three or six hex digits (three are widened by doubling each
// digit), fully opaque.
QRgb color(const QString& hexDigits);

}  // namespace ovscript

// The longest text, in UTF-8 bytes, that the mods may make of an outgoing
// message: the readers of a message refuse a payload of more than 4 MiB, so
// a longer text could never be read.
inline constexpr qsizetype kMaxSentTextBytes = 4 * 1024 * 1024;

// The mods would make an outgoing message too long; the text (which names
// the mod or command) is shown to the user and the message is not sent.
class ModSendError : public std::runtime_error {
 public:
  explicit ModSendError(QString message);
  [[nodiscard]] const QString& message() const { return message_; }

 private:
  QString message_;
};

// What the message rules decided for one message.
struct MsgEffects {
  std::optional<QRgb> highlight;
  bool hide = false;
  bool notify = false;
  bool silence = false;
  QStringList tags;

  friend bool operator==(const MsgEffects&, const MsgEffects&) = default;
};

// The switched-on mods, answering as one. Immutable once made; cheap to copy.
class ModEngine {
 public:
  // An engine without mods.
  ModEngine() = default;

  // Parses each source in order; a source that does not parse is left out.
  static ModEngine fromSources(const QStringList& sources);

  [[nodiscard]] const std::vector<Mod>& mods() const { return *mods_; }

  // The themes of all mods, mod after mod.
  [[nodiscard]] std::vector<Palette> themes() const;
  // The ringtones and the commands of all mods, merged in mod order: a later
  // mod's entry replaces an earlier one's text and keeps its place.
  [[nodiscard]] TextTable ringtones() const;
  [[nodiscard]] TextTable commands() const;

  // The effects of every matching message rule of every mod.
  [[nodiscard]] MsgEffects onMessage(const MsgCtx& ctx) const;
  // The outgoing text after command expansion, the replacements and the send
  // rules. Refuses only what the mods would make too long: throws
  // ModSendError when a step would make the text longer than
  // kMaxSentTextBytes (and longer than it was), before making it where its
  // length tells.
  [[nodiscard]] QString onSend(const QString& text, const MsgCtx& ctx) const;

 private:
  std::shared_ptr<const std::vector<Mod>> mods_ = std::make_shared<std::vector<Mod>>();
};

// Every occurrence of `find` in `text` replaced by `replacement`, found from
// left to right without overlap (plain text). An empty `find` finds nothing
// (the parser refuses one).
QString replaceAllText(const QString& text, const QString& find, const QString& replacement);

}  // namespace vel::app
