// The mod language and the mod engine: the lexer's tokens (colours against
// comments, strings and their escapes), every parse error with its line, each
// statement, conditions, and the engine's merging and rewriting.
#include "app/content/mods.hpp"

#include <QtTest>

#include "app/state/future.hpp"
#include "app/ui/composer/composer_pipeline.hpp"

using namespace vel::app;
using ovscript::TokenKind;

namespace {

// The tokens of a source in a short form: kind, then ":" and the text for
// words, strings and colours; "end" and "eof" with the line number.
QString tokensOf(const QString& source) {
  // The pieces are joined by single spaces and a string's text goes in unquoted, so a string
  // holding a blank or a line break can only be told apart by its "s:" mark.
  QStringList out;
  for (const ovscript::Token& t : ovscript::lex(source)) {
    switch (t.kind) {
      case TokenKind::word:
        out << QStringLiteral("w:") + t.text;
        break;
      case TokenKind::string:
        out << QStringLiteral("s:") + t.text;
        break;
      case TokenKind::color:
        out << QStringLiteral("c:") + t.text;
        break;
      case TokenKind::end:
        out << QStringLiteral("end") + QString::number(t.line);
        break;
      case TokenKind::eof:
        out << QStringLiteral("eof") + QString::number(t.line);
        break;
      default:
        // Brackets and braces need no mark: their text is their kind.
        out << t.text;
    }
  }
  return out.join(u' ');
}

// The error a source fails with, as the editor shows it; empty when it parses.
QString errorOf(const QString& source) {
  // The parsed mod is thrown away, since just success or failure matters here. An exception of
  // another type passes through and fails the test, so a wrong error type can't look like a parse
  // error.
  try {
    (void)Mod::parse(source);
  } catch (const ModError& e) {
    return e.toString();
  }
  return {};
}

// Sets the text alone; the other fields keep the defaults of MsgCtx. Tests whose conditions look
// at more set those fields themselves.
MsgCtx ctxWith(const QString& text) {
  MsgCtx ctx;
  ctx.text = text;
  return ctx;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data doesn't run by itself: it
// builds the rows for the slot of the same name, which is then called once per row. The two are
// tied by strings, so a column's name and type must match the QFETCH that reads it, and each row
// must give its values in column order.
class ModsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void lexer_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("tokens");
    // "-" and "_" belong to a word, so "a-b" is one token. With no line break in the source there
    // is no end token before the eof.
    QTest::newRow("words lower-cased") << "Theme ON_x a-b"
                                       << "w:theme w:on_x w:a-b eof1";
    QTest::newRow("ends and lines") << "a;b\nc\r\n"
                                    << "w:a end1 w:b end1 w:c end2 eof3";
    QTest::newRow("slash comment") << "a // b \"c\nd"
                                   << "w:a end1 w:d eof2";
    QTest::newRow("punctuation") << "{}()"
                                 << "{ } ( ) eof1";
    // "#": a colour only after code on its line, 3 or 6 digits at a boundary.
    QTest::newRow("colour after code") << "text #fff accent #12ab34"
                                       << "w:text c:fff w:accent c:12ab34 eof1";
    // The first line gives no word tokens at all, just its end. The rest of the line goes with the
    // "#", so x is lost too.
    QTest::newRow("colour at line start is a comment") << "#ff4444 x\ny"
                                                       << "end1 w:y eof2";
    // Blanks before the "#" don't count as code, and neither does the "a" of the line before: the
    // test for code starts again on each line.
    QTest::newRow("indented colour is a comment") << "a\n \t#ff4444 x"
                                                  << "w:a end1 eof2";
    // The first three digits aren't taken as a colour with "d" left over. The whole rest of the
    // line turns into a comment, so b disappears as well.
    QTest::newRow("four digits") << "a #abcd b"
                                 << "w:a eof1";
    QTest::newRow("seven digits") << "a #1234567"
                                  << "w:a eof1";
    QTest::newRow("not hex") << "a #xyz"
                             << "w:a eof1";
    // "}" is a boundary, so a colour may touch the brace that closes its block. The next row has
    // the same three digits followed by "g", which is no boundary.
    QTest::newRow("colour then brace") << "a #abc}"
                                       << "w:a c:abc } eof1";
    QTest::newRow("colour then word char") << "a #abcg"
                                           << "w:a eof1";
    // Once "# note" has begun a comment, the later #fff is part of it, although it has code before
    // it and the right number of digits.
    QTest::newRow("hash comment") << "a # note #fff\nb"
                                  << "w:a end1 w:b eof2";
    // Strings: \" and \n are escapes, any other backslash stays.
    QTest::newRow("escapes") << "\"a\\\"b\\nc\\td\\\\e\""
                             << "s:a\"b\nc\\td\\\\e eof1";
    QTest::newRow("string line") << "\n\n\"x\""
                                 << "end1 end2 s:x eof3";
    // An empty string is still a token, shown as "s:" with nothing behind it. The parser needs
    // that to tell replace "x" "" from a replace with its second text missing.
    QTest::newRow("empty string") << "\"\""
                                  << "s: eof1";
    QTest::newRow("empty source") << ""
                                  << "eof1";
  }
  void lexer() {
    QFETCH(QString, source);
    QFETCH(QString, tokens);
    QCOMPARE(tokensOf(source), tokens);
  }

  // These forms are what the parse errors print after "found". The extra brackets around each
  // Token keep the macro from splitting its arguments at the commas inside the braces.
  void tokenDisplay() {
    QCOMPARE((ovscript::Token{TokenKind::string, QStringLiteral("hi"), 1}.display()),
             QStringLiteral("\"hi\""));
    // An end token reads "end of line" even when a ";" made it, so the errors for both look the
    // same.
    QCOMPARE((ovscript::Token{TokenKind::end, QStringLiteral(";"), 1}.display()),
             QStringLiteral("end of line"));
    QCOMPARE((ovscript::Token{TokenKind::eof, QString(), 1}.display()),
             QStringLiteral("end of file"));
    // A colour token holds its digits without the "#", and is shown that way.
    QCOMPARE((ovscript::Token{TokenKind::color, QStringLiteral("fff"), 1}.display()),
             QStringLiteral("fff"));
  }

  // Each row pairs a source with the full error text, line number included. An empty error means
  // that the source must parse, which the rows at the nesting limit use.
  void errors_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    // Lexer
    QTest::newRow("unclosed string") << "name \"x\n"
                                     << "Line 1: text is missing its closing \"";
    // The quote after the backslash is text, not the closing quote, so the string is still open
    // when the source ends.
    QTest::newRow("unclosed at end") << "\n\nname \"x\\\""
                                     << "Line 3: text is missing its closing \"";
    // One slash begins no comment; it takes two.
    QTest::newRow("lone slash") << "\n/"
                                << "Line 2: unexpected \"/\"";
    QTest::newRow("digit") << "name 5"
                           << "Line 1: unexpected \"5\"";
    // The emoji is two UTF-16 units but one character. The error has to quote it whole, since half
    // of the pair would be broken text.
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80")
                           << QString::fromUtf8("Line 1: unexpected \"\xf0\x9f\x98\x80\"");
    // Statements
    QTest::newRow("not a word") << "\n\"x\""
                                << QString::fromUtf8(
                                       "Line 2: expected name, theme, ringtone, command, replace "
                                       "or on \xe2\x80\x94 found \"x\"");
    QTest::newRow("brace") << "{"
                           << QString::fromUtf8(
                                  "Line 1: expected name, theme, ringtone, command, "
                                  "replace or on \xe2\x80\x94 found {");
    // Any word may stand where a statement starts as far as the lexer goes; the parser is what
    // rejects the name.
    QTest::newRow("unknown statement") << "\nfoo"
                                       << "Line 2: unknown statement \"foo\"";
    QTest::newRow("name needs string") << "name\nx"
                                       << "Line 1: expected a name in quotes, found end of line";
    QTest::newRow("name at eof") << "name"
                                 << "Line 1: expected a name in quotes, found end of file";
    QTest::newRow("command name") << "command {"
                                  << "Line 1: expected a command name";
    QTest::newRow("command text") << "command hi x"
                                  << "Line 1: expected the text the command sends, found x";
    // The two strings are both there, so this is a check on the value, not on the kind of token.
    // The replacement itself may be empty.
    QTest::newRow("replace empty") << "\nreplace \"\" \"x\""
                                   << "Line 2: replace needs something to look for";
    QTest::newRow("replace find") << "replace x"
                                  << "Line 1: expected the text to replace, found x";
    // The ";" closes the statement before its second text and is reported as "end of line".
    QTest::newRow("replace with") << "replace \"a\" ;"
                                  << "Line 1: expected the replacement text, found end of line";
    QTest::newRow("ringtone name") << "ringtone x"
                                   << "Line 1: expected a ringtone name in quotes, found x";
    QTest::newRow("ringtone notes")
        << "ringtone \"a\" x"
        << "Line 1: expected the notes in quotes, like \"E5 G5 C6:2\", found x";
    // The tune is checked when the mod is parsed, so the error can name the line and the bad note.
    // "E5" passes and "Q" is the first part that fails.
    QTest::newRow("ringtone tune") << "\nringtone \"a\" \"E5 Q\""
                                   << "Line 2: \"Q\" isn't a note (try E5, C#4, Bb3, G5:2 or -)";
    // Each "-" is a valid part, but a tune needs at least one note that sounds.
    QTest::newRow("ringtone rests") << "ringtone \"a\" \"- -\""
                                    << "Line 1: the tune has only rests";
    QTest::newRow("on other word") << "on\nfoo"
                                   << "Line 1: expected \"message\" or \"send\", found end of line";
    // A wrong word gets the short error without "found"; any other token, as in the rows on either
    // side, is named.
    QTest::newRow("on word") << "on foo {}"
                             << "Line 1: expected \"message\" or \"send\"";
    // Keywords must be bare words. The quotes in "found" show why a string with the right letters
    // is still refused.
    QTest::newRow("on string") << "on \"message\""
                               << "Line 1: expected \"message\" or \"send\", found \"message\"";
    // Rules
    QTest::newRow("brace on next line") << "on message\n{}"
                                        << "Line 1: expected {, found end of line";
    // The brace must be on the line of its "if" too. Line ends are skipped between rules and
    // actions, but not between a condition and its brace.
    QTest::newRow("if brace on next line") << "on message {\n if is dm\n { }\n}"
                                           << "Line 2: expected {, found end of line";
    // A rule block holds "if" blocks and nothing else at its top level; an action needs a
    // condition around it.
    QTest::newRow("no if") << "on message {\n  tag \"x\" }"
                           << "Line 2: expected \"if\", found tag";
    QTest::newRow("unclosed rules") << "on message {"
                                    << "Line 1: expected \"if\", found end of file";
    QTest::newRow("unclosed actions") << "on message { if is dm {\n"
                                      << "Line 2: expected an action, found end of file";
    // Conditions
    QTest::newRow("condition") << "on message { if { } }"
                               << "Line 1: expected a condition, found {";
    QTest::newRow("unknown condition") << "on message { if foo { } }"
                                       << "Line 1: unknown condition \"foo\"";
    QTest::newRow("mentions") << "on message { if mentions you {} }"
                              << "Line 1: expected \"me\", found you";
    QTest::newRow("has") << "on message { if has file {} }"
                         << "Line 1: expected \"attachment\", found file";
    QTest::newRow("is") << "on message { if is \"dm\" {} }"
                        << "Line 1: expected \"dm\", found \"dm\"";
    QTest::newRow("starts with") << "on message { if text starts \"a\" {} }"
                                 << "Line 1: expected \"with\", found \"a\"";
    QTest::newRow("from is") << "on message { if from \"a\" {} }"
                             << "Line 1: expected \"is\", found \"a\"";
    // A token that isn't a word gets the list of single words and a "found". The next row has a
    // word in the same place that is no operator, and gets the longer list with "starts with" and
    // "ends with".
    QTest::newRow("text op")
        << "on message { if text \"a\" {} }"
        << "Line 1: expected contains, starts, ends, is or matches, found \"a\"";
    QTest::newRow("text op word")
        << "on message {\n if text has \"a\" {} }"
        << "Line 2: expected contains, starts with, ends with, is or matches";
    QTest::newRow("text string") << "on message { if text contains x {} }"
                                 << "Line 1: expected text in quotes, found x";
    QTest::newRow("pattern string") << "on message { if text matches x {} }"
                                    << "Line 1: expected a pattern in quotes, found x";
    // The pattern is tried while parsing, so a broken one is an error with its line rather than a
    // rule that silently matches nothing later.
    QTest::newRow("bad pattern") << "on message {\n\n if text matches \"(\" {} }"
                                 << "Line 3: that pattern isn't valid";
    QTest::newRow("name string") << "on message { if channel is x {} }"
                                 << "Line 1: expected a name in quotes, found x";
    QTest::newRow("rparen") << "on message { if (is dm {} }"
                            << "Line 1: expected ), found {";
    // "and" must have a condition on its right; the brace can't stand in for one.
    QTest::newRow("and at brace") << "on message { if is dm and { } }"
                                  << "Line 1: expected a condition, found {";
    // Actions
    QTest::newRow("action") << "on message { if is dm { \"x\" } }"
                            << "Line 1: expected an action, found \"x\"";
    // The two kinds of rule have separate sets of actions. prefix is a send action, so a message
    // rule treats it as unknown, and the row after this one does the same with tag in a send rule.
    QTest::newRow("unknown action")
        << "on message { if is dm { prefix \"x\" } }"
        << "Line 1: unknown action \"prefix\" (use highlight, notify, silence, hide, tag)";
    QTest::newRow("unknown send action")
        << "on send { if is dm {\n tag \"x\" } }"
        << "Line 2: unknown send action \"tag\" (use prefix, suffix, upper, lower, replace)";
    // Colour names aren't understood, just the "#" form.
    QTest::newRow("highlight colour") << "on message { if is dm { highlight red } }"
                                      << "Line 1: expected a colour like #ff4444, found red";
    QTest::newRow("tag label") << "on message { if is dm { tag x } }"
                               << "Line 1: expected a label in quotes, found x";
    QTest::newRow("prefix text") << "on send { if is dm { prefix x } }"
                                 << "Line 1: expected text in quotes, found x";
    QTest::newRow("send replace find") << "on send { if is dm { replace x } }"
                                       << "Line 1: expected the text to replace, found x";
    QTest::newRow("send replace with") << "on send { if is dm { replace \"a\" x } }"
                                       << "Line 1: expected the replacement, found x";
    // An empty text to find would be found before every character.
    QTest::newRow("send replace empty find")
        << "on send {\n if is dm {\n  suffix \"!\" replace \"\" \"xx\" } }"
        << "Line 3: replace needs something to look for";
    // Nesting of "not" and brackets is bounded (the parser recurses once per
    // level): 64 levels parse, the 65th is an error on its line.
    QTest::newRow("brackets at the limit")
        << QStringLiteral("on message { if ") + QString(64, u'(') + QStringLiteral("is dm") +
               QString(64, u')') + QStringLiteral(" { } }")
        << "";
    // "not" and "(" count one level each, so 32 times "not (" is 64. There are 32 closing brackets
    // because "not" has nothing to close.
    QTest::newRow("not at the limit")
        << QStringLiteral("on message { if ") + QStringLiteral("not (").repeated(32) +
               QStringLiteral("is dm") + QString(32, u')') + QStringLiteral(" { } }")
        << "";
    QTest::newRow("brackets past the limit")
        << QStringLiteral("on message {\n if ") + QString(65, u'(') + QStringLiteral("is dm") +
               QString(65, u')') + QStringLiteral(" { } }")
        << "Line 2: a condition can nest \"not\" and brackets at most 64 deep";
    // 65 plain "not"s without a bracket: the limit holds for them alone as well.
    QTest::newRow("not past the limit")
        << QStringLiteral("on message {\n if ") + QStringLiteral("not ").repeated(65) +
               QStringLiteral("is dm { } }")
        << "Line 2: a condition can nest \"not\" and brackets at most 64 deep";
    // 32 pairs make 64 levels and the last "not" is the 65th, so the two kinds share one count.
    QTest::newRow("mixed past the limit")
        << QStringLiteral("on message { if ") + QStringLiteral("not (").repeated(32) +
               QStringLiteral("not is dm") + QString(32, u')') + QStringLiteral(" { } }")
        << "Line 1: a condition can nest \"not\" and brackets at most 64 deep";
    // Themes
    QTest::newRow("theme name") << "theme {"
                                << "Line 1: expected a theme name in quotes, found {";
    QTest::newRow("theme brace") << "theme \"t\"\n{"
                                 << "Line 1: expected {, found end of line";
    QTest::newRow("colour name") << "theme \"t\" {\n \"x\" }"
                                 << "Line 2: expected a colour name, found \"x\"";
    // The mod language calls this colour "background"; chat is the name of the Palette field it
    // sets, and isn't accepted in a mod.
    QTest::newRow("unknown colour")
        << "theme \"t\" {\n chat #fff }"
        << "Line 2: unknown colour \"chat\" (use background, sidebar, rail, raised, input, border, "
           "text, muted, faint, accent)";
    QTest::newRow("colour value") << "theme \"t\" { text red }"
                                  << "Line 1: expected a colour like #12ab34, found red";
    // A colour on a line of its own is a comment, so the value is missing.
    QTest::newRow("colour alone on its line")
        << "theme \"t\" { text\n#ffffff }"
        << "Line 1: expected a colour like #12ab34, found end of line";
    QTest::newRow("unclosed theme") << "theme \"t\" {"
                                    << "Line 1: expected a colour name, found end of file";
  }
  void errors() {
    QFETCH(QString, source);
    QFETCH(QString, error);
    QCOMPARE(errorOf(source), error);
  }

  // The line and the bare message stay readable on their own, while toString() and what() give the
  // same joined text, so a handler that knows just std::exception shows the same error.
  void modErrorForm() {
    const ModError e(12, QStringLiteral("oops"));
    QCOMPARE(e.line, 12);
    QCOMPARE(e.message, QStringLiteral("oops"));
    QCOMPARE(e.toString(), QStringLiteral("Line 12: oops"));
    QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Line 12: oops"));
  }

  void emptyMods_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("empty") << "";
    // The ";;" gives two empty statements, which are skipped, and "#fff" at the start of its line
    // is a comment. A source without a statement is a valid mod, not an error.
    QTest::newRow("comments and blank lines") << "// hi\n\n# note\n  ;;\n#fff\n";
  }
  void emptyMods() {
    QFETCH(QString, source);
    const Mod mod = Mod::parse(source);
    // A mod that doesn't name itself gets this name, which also turns up in the send errors
    // further down.
    QCOMPARE(mod.name, QStringLiteral("Untitled mod"));
    QVERIFY(mod.themes.empty() && mod.commands.empty() && mod.replacements.empty() &&
            mod.messageRules.empty() && mod.sendRules.empty() && mod.ringtones.empty());
  }

  void statements() {
    // One source with each statement but theme. Keywords are mixed in case and several statements
    // share a line without a ";", because each one knows where its arguments end.
    const Mod mod = Mod::parse(QStringLiteral(
        "NAME \"first\"; name \"Mine\"\n"
        "Command Shrug \"a\"  command \"Shrug\" \"b\"  command wave \"hi\\nthere\"\n"
        "replace \"teh\" \"the\"\nreplace \"x\" \"\"\n"
        "ringtone \"Bell\" \"E5 G5 C6:2\"  ringtone \"Low\" \"C3\"  ringtone \"Bell\" \"A4\"\n"
        "ON MESSAGE { IF IS DM { NOTIFY } }\n"
        "on message {\n  if mentions me { highlight #f5a tag \"me\" hide silence }\n"
        "  if has attachment { }\n}\n"
        "on send { if is dm { prefix \">\" suffix \"<\" upper lower replace \"a\" \"-\" } }\n"));
    // A repeated name isn't an error: the last one counts.
    QCOMPARE(mod.name, QStringLiteral("Mine"));
    // Shrug is given twice, once as a word and once in quotes. Both are lower-cased to the same
    // key, so two commands remain and the later text "b" replaces "a".
    QCOMPARE(mod.commands.keys(), (QStringList{QStringLiteral("shrug"), QStringLiteral("wave")}));
    QCOMPARE(*mod.commands.find(QStringLiteral("shrug")), QStringLiteral("b"));
    QCOMPARE(*mod.commands.find(QStringLiteral("wave")), QStringLiteral("hi\nthere"));
    QCOMPARE(mod.replacements.size(), 2u);
    QCOMPARE(mod.replacements[0], std::make_pair(QStringLiteral("teh"), QStringLiteral("the")));
    // An empty replacement is allowed and takes the found text out.
    QCOMPARE(mod.replacements[1], std::make_pair(QStringLiteral("x"), QString()));
    // Ringtone names keep their capitals, unlike command names. The second "Bell" replaces the
    // notes of the first without adding a key.
    QCOMPARE(mod.ringtones.keys(), (QStringList{QStringLiteral("Bell"), QStringLiteral("Low")}));
    QCOMPARE(*mod.ringtones.find(QStringLiteral("Bell")), QStringLiteral("A4"));
    // Rules from separate "on message" blocks go into one list in source order: one from the first
    // block and two from the second.
    QCOMPARE(mod.messageRules.size(), 3u);
    QCOMPARE(mod.messageRules[0].actions.size(), 1u);
    QCOMPARE(mod.messageRules[0].actions[0].first, QStringLiteral("notify"));
    using Action = std::pair<QString, QStringList>;
    // An action is kept as its name and its arguments as text. The colour is still the three
    // digits "f5a" at this point, not a colour value.
    const std::vector<Action> mentionActions = {
        {QStringLiteral("highlight"), {QStringLiteral("f5a")}},
        {QStringLiteral("tag"), {QStringLiteral("me")}},
        {QStringLiteral("hide"), {}},
        {QStringLiteral("silence"), {}}};
    QCOMPARE(mod.messageRules[1].actions, mentionActions);
    // An empty block is a rule that does nothing, not an error.
    QVERIFY(mod.messageRules[2].actions.empty());
    QCOMPARE(mod.sendRules.size(), 1u);
    const std::vector<Action> sendActions = {
        {QStringLiteral("prefix"), {QStringLiteral(">")}},
        {QStringLiteral("suffix"), {QStringLiteral("<")}},
        {QStringLiteral("upper"), {}},
        {QStringLiteral("lower"), {}},
        {QStringLiteral("replace"), {QStringLiteral("a"), QStringLiteral("-")}}};
    QCOMPARE(mod.sendRules[0].actions, sendActions);
  }

  void themes() {
    const Mod mod =
        Mod::parse(QStringLiteral("theme \"Paper\" { background #FFF accent #f5a text #123456 }\n"
                                  "theme \"Night\" {\n  sidebar #101010\n  sidebar #202020\n}\n"
                                  "theme \"Grey\" { background #808080 }"));
    QCOMPARE(mod.themes.size(), 3u);
    // The bases are taken by position, light at 1 and dark at 0, so changing the order of the
    // built-in palettes breaks this test.
    const Palette& airy = builtinPalettes()[1];
    const Palette& airyDark = builtinPalettes()[0];

    // A white background takes "Airy" as its base; three digits are doubled.
    Palette paper = airy;
    // The expected palette is a copy of the base with the named fields changed. Comparing it whole
    // also proves that the fields the theme doesn't mention were left alone.
    paper.name = QStringLiteral("Paper");
    // "background" sets chat. Colours are stored with the alpha byte first and full, so #FFF
    // becomes FFFFFF and then 0xFFFFFFFF.
    paper.chat = 0xFFFFFFFF;
    paper.accent = 0xFFFF55AA;
    paper.text = 0xFF123456;
    QCOMPARE(mod.themes[0], paper);

    // No background: "Airy Dark"; a repeated colour keeps the last.
    Palette night = airyDark;
    night.name = QStringLiteral("Night");
    // The theme sets sidebar to #101010 and then to #202020.
    night.sidebar = 0xFF202020;
    QCOMPARE(mod.themes[1], night);

    // A dark background: "Airy Dark" with that background.
    QVERIFY(mod.themes[2].brightness == Brightness::dark);
    // The middle grey 808080 counts as dark, so it gets the dark base.
    QCOMPARE(mod.themes[2].chat, 0xFF808080u);
    QCOMPARE(mod.themes[2].rail, airyDark.rail);
    // Doubling each digit turns f5a into ff55aa, so both spellings must give one value.
    QCOMPARE(ovscript::color(QStringLiteral("f5a")), ovscript::color(QStringLiteral("ff55aa")));
  }

  // Each condition on a message context: true when the rule's tag appears.
  void conditions_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("mentionsMe");
    QTest::addColumn<bool>("isDm");
    QTest::addColumn<bool>("holds");
    const QString t = QStringLiteral("Hello World");
    QTest::newRow("mentions me") << "mentions me" << t << ""
                                 << "" << true << false << true;
    QTest::newRow("mentions me no") << "mentions me" << t << ""
                                    << "" << false << false << false;
    // Capitals in the condition are accepted, as keywords ignore case.
    QTest::newRow("is dm") << "IS DM" << t << ""
                           << "" << false << true << true;
    // "LO wo" is found across the blank in "Hello World": comparing text ignores case and doesn't
    // stop at words.
    QTest::newRow("contains") << "text contains \"LO wo\"" << t << ""
                              << "" << false << false << true;
    QTest::newRow("starts with") << "text starts with \"hE\"" << t << ""
                                 << "" << false << false << true;
    // "world" is in the text but not at its start, so this separates "starts with" from
    // "contains".
    QTest::newRow("starts with no") << "text starts with \"world\"" << t << ""
                                    << "" << false << false << false;
    QTest::newRow("ends with") << "text ends with \"WORLD\"" << t << ""
                               << "" << false << false << true;
    QTest::newRow("text is") << "text is \"hello world\"" << t << ""
                             << "" << false << false << true;
    // "is" compares the whole text; a part of it isn't enough.
    QTest::newRow("text is no") << "text is \"hello\"" << t << ""
                                << "" << false << false << false;
    // "w.r" finds "Wor" in the middle of the text: a pattern may match anywhere and ignores case.
    // The next row adds "^", which ties it to the start, and then it fails.
    QTest::newRow("matches") << "text matches \"w.r\"" << t << ""
                             << "" << false << false << true;
    QTest::newRow("matches anywhere") << "text matches \"^world\"" << t << ""
                                      << "" << false << false << false;
    // "$" is the very end, not the place before a final line break.
    QTest::newRow("dollar end") << "text matches \"world$\"" << (t + u'\n') << ""
                                << "" << false << false << false;
    QTest::newRow("ecmascript escapes") << "text matches \"\\u0041[^]\\x42\""
                                        << "a\nb"
                                        << ""
                                        << "" << false << false << true;
    // "Ä" in the pattern has to match "ä" in the text, so ignoring case isn't limited to ASCII
    // letters.
    QTest::newRow("unicode case") << QString::fromUtf8("text matches \"\xc3\x84PFEL\"")
                                  << QString::fromUtf8("\xc3\xa4pfel") << ""
                                  << "" << false << false << true;
    QTest::newRow("from is") << "from is \"Alice\"" << t << "alice"
                             << "" << false << false << true;
    // The "@" in the rule is dropped before comparing, since the context holds the bare name. A
    // "#" before a channel name is treated the same way below.
    QTest::newRow("from is at") << "from is \"@alice\"" << t << "ALICE"
                                << "" << false << false << true;
    QTest::newRow("from is other") << "from is \"bob\"" << t << "alice"
                                   << "" << false << false << false;
    QTest::newRow("channel is hash") << "channel is \"#General\"" << t << ""
                                     << "general" << false << false << true;
    QTest::newRow("channel is") << "channel is \"general\"" << t << ""
                                << "general" << false << false << true;
    // not binds tightest, and tighter than or.
    const QString mixed = QStringLiteral("not mentions me or is dm and has attachment");
    // All facts are false here. "not mentions me" is true, which makes the "or" true. If "or" were
    // read before "and", the missing attachment would make it false.
    QTest::newRow("precedence 1") << mixed << t << ""
                                  << "" << false << false << true;
    // "not mentions me" is false, and "is dm and has attachment" fails for want of the attachment,
    // so neither side of the "or" holds.
    QTest::newRow("precedence 2") << mixed << t << ""
                                  << "" << true << true << false;
    // The brackets decide the result: inside them "is dm" is true and "not" turns it to false.
    // Without them "is dm" alone would make the whole condition true.
    QTest::newRow("parens") << "not (mentions me or is dm)" << t << ""
                            << "" << false << true << false;
    QTest::newRow("and") << "is dm and text contains \"hello\"" << t << ""
                         << "" << false << true << true;
    QTest::newRow("not not") << "not not is dm" << t << ""
                             << "" << false << true << true;
  }
  void conditions() {
    QFETCH(QString, condition);
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, channel);
    QFETCH(bool, mentionsMe);
    QFETCH(bool, isDm);
    QFETCH(bool, holds);
    // The condition is wrapped in a mod with one rule that adds a tag, so a tag in the result
    // means that the condition held.
    const ModEngine engine = ModEngine::fromSources(
        {QStringLiteral("on message { if ") + condition + QStringLiteral(" { tag \"y\" } }")});
    // fromSources leaves out a source that doesn't parse. Without this check a mistyped condition
    // would give no tag and pass in each row that expects false.
    QCOMPARE(engine.mods().size(), 1u);
    MsgCtx ctx = ctxWith(text);
    ctx.from = from;
    ctx.channel = channel;
    ctx.mentionsMe = mentionsMe;
    ctx.isDm = isDm;
    QCOMPARE(!engine.onMessage(ctx).tags.isEmpty(), holds);
  }

  void serverIs() {
    const ModEngine engine =
        ModEngine::fromSources({QStringLiteral("on message { if server is \"Den\" { hide } }")});
    MsgCtx ctx;
    ctx.server = QStringLiteral("DEN");
    QVERIFY(engine.onMessage(ctx).hide);
    // The "#" counts as part of a server's name here, so "#den" is not "Den", though capitals made
    // no difference above.
    ctx.server = QStringLiteral("#den");
    QVERIFY(!engine.onMessage(ctx).hide);
  }

  // A pattern that backtracks without end stops at its limits and counts as
  // no match, though a match exists further on.
  void hostilePatternHitsLimit() {
    const ModEngine engine = ModEngine::fromSources(
        {QStringLiteral("on message { if text matches \"(a+)+c|aaa!\" { tag \"hit\" } }")});
    // The short text shows that the pattern itself works, through its second branch. The empty
    // result for the long text therefore comes from the limit.
    QCOMPARE(engine.onMessage(ctxWith(QStringLiteral("aaa!"))).tags, QStringList{"hit"});
    // The text does end in "aaa!". But from the first "a" the nested repetition can split the run
    // in a huge number of ways before it gives up on finding "c", and the limit is reached first.
    const QString hostile = QString(5000, u'a') + u'!';
    QVERIFY(engine.onMessage(ctxWith(hostile)).tags.isEmpty());
    const ModEngine nested = ModEngine::fromSources(
        {QStringLiteral("on message { if text matches \"^(\\w+\\s?)*$\" { tag \"hit\" } }")});
    // This text has no match in any case because of the "!". What is tested is that the call comes
    // back at all, and the next line shows that the pattern does match ordinary words.
    QVERIFY(nested.onMessage(ctxWith(QString(20000, u'x') + u'!')).tags.isEmpty());
    QCOMPARE(nested.onMessage(ctxWith(QStringLiteral("two words"))).tags, QStringList{"hit"});
  }

  // The compiled matcher has a stack of its own: long messages still match
  // (its default stack ran out after about 2,000 characters of repetitions,
  // which counted as no match).
  void longTextsMatch_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("length");
    // "hello" is 5 characters and " w" is 2, so 1,000 repetitions give exactly 2,005.
    QTest::newRow("greeting 2,005") << "(hello|hi)( \\w+)*"
                                    << " w" << 2005;
    QTest::newRow("greeting 1 MiB") << "(hello|hi)( \\w+)*"
                                    << " w" << (1 << 20);
    // "hello" and then "word " 3,999 times is 20,000 characters. The text ends in a blank, which
    // the "\s?" takes before "$".
    QTest::newRow("words 20,000") << "^(\\w+\\s?)*$"
                                  << "word " << 20000;
    QTest::newRow("words 200,000") << "^(\\w+\\s?)*$"
                                   << "word " << 200000;
  }
  void longTextsMatch() {
    QFETCH(QString, pattern);
    QFETCH(QString, unit);
    QFETCH(int, length);
    const ModEngine engine =
        ModEngine::fromSources({QStringLiteral("on message { if text matches \"") + pattern +
                                QStringLiteral("\" { hide } }")});
    QCOMPARE(engine.mods().size(), 1u);
    QString text = QStringLiteral("hello");
    // The loop can run past the wanted length by less than one unit, so this much room saves any
    // regrowth.
    text.reserve(length + unit.size());
    while (text.size() < length)
      text += unit;
    QVERIFY(engine.onMessage(ctxWith(text)).hide);
  }

  // Mods are parsed at every start: a source nested far beyond the limit is
  // left out (it used to overflow the stack), and the other mods stay.
  void deepSourcesAreLeftOut() {
    // The brackets are never closed and the block is missing, yet the expected error is about
    // nesting: the parser has to stop at the limit, long before it could notice the rest.
    const QString brackets =
        QStringLiteral("on message { if ") + QString(100000, u'(') + QStringLiteral("is dm");
    // Apart from its depth this source is complete, so the depth is the one reason to refuse it.
    const QString nots = QStringLiteral("on message { if ") +
                         QStringLiteral("not ").repeated(120000) +
                         QStringLiteral("is dm { hide } }");
    QVERIFY(errorOf(brackets).startsWith(QStringLiteral("Line 1: a condition can nest")));
    QVERIFY(errorOf(nots).startsWith(QStringLiteral("Line 1: a condition can nest")));
    // No exception is expected from fromSources, although two of the three sources fail. The good
    // one comes last, which shows that loading goes on after a failure.
    const ModEngine engine = ModEngine::fromSources(
        {brackets, nots, QStringLiteral("name \"kept\"\non message { if is dm { tag \"dm\" } }")});
    QCOMPARE(engine.mods().size(), 1u);
    QCOMPARE(engine.mods().front().name, QStringLiteral("kept"));
  }

  void invalidUtf16Text() {
    const ModEngine engine = ModEngine::fromSources(
        {QStringLiteral("on message { if text matches \"b\" { tag \"hit\" } }")});
    // 0xD800 is the first half of a surrogate pair without its second half. Such a text must still
    // be searched, so the "b" behind it is found.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    QCOMPARE(engine.onMessage(ctxWith(broken)).tags, QStringList{"hit"});
  }

  void engineWithoutMods() {
    const ModEngine engine;
    QCOMPARE(engine.onMessage(ctxWith(QStringLiteral("hi"))), MsgEffects{});
    // Without mods the text comes back as it was, with its outer blanks, even though it looks like
    // a command.
    QCOMPARE(engine.onSend(QStringLiteral("  /shrug x "), {}), QStringLiteral("  /shrug x "));
    QVERIFY(engine.commands().empty() && engine.ringtones().empty() && engine.themes().empty());
  }

  void engineMerges() {
    const ModEngine engine = ModEngine::fromSources({
        QStringLiteral("command a \"1\"\ncommand b \"2\"\nringtone \"R\" \"C4\"\n"
                       "theme \"T1\" {}\ntheme \"T2\" {}"),
        QStringLiteral("name \"broken\"\nfoo"),  // left out
        QStringLiteral("command c \"3\"\ncommand a \"4\"\nringtone \"S\" \"D4\"\n"
                       "ringtone \"R\" \"E4\"\ntheme \"T3\" {}"),
    });
    // The second source sets its name before it fails at "foo". Nothing of it is kept: a source is
    // taken whole or not at all.
    QCOMPARE(engine.mods().size(), 2u);
    const TextTable commands = engine.commands();
    QCOMPARE(commands.keys(),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Both loaded mods define a, and the later one wins. The key still appears once in the merged
    // table.
    QCOMPARE(*commands.find(QStringLiteral("a")), QStringLiteral("4"));
    const TextTable ringtones = engine.ringtones();
    QCOMPARE(ringtones.keys(), (QStringList{QStringLiteral("R"), QStringLiteral("S")}));
    QCOMPARE(*ringtones.find(QStringLiteral("R")), QStringLiteral("E4"));
    QStringList themeNames;
    for (const Palette& p : engine.themes())
      themeNames << p.name;
    // Themes are strung together in the order of the mods, and within a mod in the order of its
    // source.
    QCOMPARE(themeNames,
             (QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}));
    // The command is looked up in lower case, and the text sent is the one from the later mod.
    QCOMPARE(engine.onSend(QStringLiteral("/A"), {}), QStringLiteral("4"));
  }

  void onMessageMerges() {
    const ModEngine engine = ModEngine::fromSources({
        QStringLiteral(
            "on message { if text contains \"x\" { highlight #111111 tag \"t\" notify } }"),
        QStringLiteral("on message { if text contains \"x\" { tag \"t\" highlight #f00 silence }\n"
                       " if text contains \"nothing\" { hide } }"),
    });
    MsgEffects expected;
    // Both rules set a highlight and the later mod's #f00 replaces #111111, in full form with
    // alpha.
    expected.highlight = 0xFFFF0000;
    // notify and silence don't cancel each other: both are reported, and the choice is left to the
    // caller.
    expected.notify = true;
    expected.silence = true;
    // Tags add up without removing duplicates, one from each mod.
    expected.tags = QStringList{QStringLiteral("t"), QStringLiteral("t")};
    QCOMPARE(engine.onMessage(ctxWith(QStringLiteral("x"))), expected);
    // A text that no rule matches gives the plain default, so nothing is carried over from the
    // call before.
    QCOMPARE(engine.onMessage(ctxWith(QStringLiteral("y"))), MsgEffects{});
  }

  void onSend_data() {
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isDm");
    QTest::addColumn<QString>("sent");
    // In the mod source the backslash stands before "_", which is no escape, so it stays in the
    // command's text.
    const QStringList shrug{QStringLiteral("command shrug \"¯\\_(ツ)_/¯\"")};
    const QString face = QStringLiteral("¯\\_(ツ)_/¯");
    QTest::newRow("command with words")
        << shrug << "/shrug oh well" << false << (face + QStringLiteral(" oh well"));
    QTest::newRow("command alone") << shrug << "/shrug" << false << face;
    // Blanks before the slash, between the name and the words, and at the end are dropped; one
    // blank is put between the command's text and the rest. Line breaks inside the rest stay, as
    // the next row shows.
    QTest::newRow("command capitals and blanks") << shrug << "  /SHRUG  x \n"
                                                 << false << (face + QStringLiteral(" x"));
    QTest::newRow("command over lines")
        << shrug << "/shrug a\nb\n\nc" << false << (face + QStringLiteral(" a\nb\n\nc"));
    // Text that names no known command is sent untouched, with its outer blanks.
    QTest::newRow("unknown command") << shrug << "  /nope x  " << false << "  /nope x  ";
    QTest::newRow("not a command") << shrug << "x /shrug" << false << "x /shrug";
    // The name must be followed by white space or the end of the text, so "shrug!" isn't shrug.
    QTest::newRow("no space after name") << shrug << "/shrug!" << false << "/shrug!";
    // The command is expanded first and the replacements then work on its text: "hello teh world",
    // "hello the world", "hello a world". Each replacement sees what the one before it left.
    QTest::newRow("replacements after command")
        << QStringList{QStringLiteral("command hi \"hello teh world\""),
                       QStringLiteral("replace \"teh\" \"the\"\nreplace \"the\" \"a\"")}
        << "/hi" << false << "hello a world";
    // "aab" becomes "bbb" in the first mod and "ccc" in the second, so the original b is changed
    // just once but ends like the others.
    QTest::newRow("replacements across mods")
        << QStringList{QStringLiteral("replace \"a\" \"b\""), QStringLiteral("replace \"b\" \"c\"")}
        << "aab" << false << "ccc";
    // The prefix is added before upper runs, so it is in capitals too. "ß" becomes "SS", which
    // shows that changing case can make a text longer.
    QTest::newRow("prefix then upper")
        << QStringList{QStringLiteral("on send { if is dm { prefix \"re: \" upper } }")} << "straße"
        << true << "RE: STRASSE";
    QTest::newRow("rule not holding")
        << QStringList{QStringLiteral("on send { if is dm { upper } }")} << "quiet" << false
        << "quiet";
    // The condition is tested on the text as it stands: "LOUD" doesn't end with "!", but after the
    // first mod it is "LOUD!" and the second rule holds.
    QTest::newRow("later rule sees earlier result")
        << QStringList{QStringLiteral("on send { if is dm { suffix \"!\" } }"),
                       QStringLiteral("on send { if text ends with \"!\" { lower } }")}
        << "LOUD" << true << "loud!";
    // Both letters next to the emoji are replaced and its two halves stay together. The literal is
    // split because a "b" directly after \x80 would be read as one more hex digit.
    QTest::newRow("send replace beside surrogates")
        << QStringList{QStringLiteral("on send { if not is dm { replace \"b\" \"-\" } }")}
        << QString::fromUtf8(
               "ab\xf0\x9f\x98\x80"
               "b")
        << false << QString::fromUtf8("a-\xf0\x9f\x98\x80-");
    // Both facts are set to true by the test slot, so the text staying in small letters proves
    // that send rules don't get them.
    QTest::newRow("mentions me never on send")
        << QStringList{QStringLiteral("on send { if mentions me or has attachment { upper } }")}
        << "x" << false << "x";
    // Every text contains the empty text, so this condition always holds. "go" becomes "go ok" and
    // then "g0 0k": the replace also reaches the suffix added just before it.
    QTest::newRow("suffix and send replace")
        << QStringList{QStringLiteral(
               "on send { if text contains \"\" { suffix \" ok\" replace \"o\" \"0\" } }")}
        << "go" << false << "g0 0k";
  }
  void onSend() {
    QFETCH(QStringList, sources);
    QFETCH(QString, text);
    QFETCH(bool, isDm);
    QFETCH(QString, sent);
    const ModEngine engine = ModEngine::fromSources(sources);
    // A source that failed to parse would be missing here. Rows that expect an unchanged text
    // would otherwise pass for the wrong reason.
    QCOMPARE(engine.mods().size(), static_cast<std::size_t>(sources.size()));
    MsgCtx ctx;
    ctx.isDm = isDm;
    ctx.mentionsMe = true;  // the send context never passes these on
    ctx.hasAttachment = true;
    QCOMPARE(engine.onSend(text, ctx), sent);
  }

  void sendRuleContext() {
    const ModEngine engine = ModEngine::fromSources(
        {QStringLiteral("on send { if from is \"me\" and channel is \"#dev\" and server is \"lab\" "
                        "{ prefix \"!\" } }")});
    MsgCtx ctx;
    ctx.from = QStringLiteral("me");
    ctx.channel = QStringLiteral("dev");
    ctx.server = QStringLiteral("Lab");
    QCOMPARE(engine.onSend(QStringLiteral("x"), ctx), QStringLiteral("!x"));
    // With the server empty, one part of the "and" fails and the prefix isn't added. The first
    // call shows that from, channel and server all reach a send rule.
    ctx.server.clear();
    QCOMPARE(engine.onSend(QStringLiteral("x"), ctx), QStringLiteral("x"));
  }

  // What the mods make of a message is bounded by the longest message that
  // can be read: a step beyond it is an error that names the mod or the
  // command (the composer shows it), found before the text is made where its
  // length can be told. Growth up to the bound passes; a text that was
  // already longer is not refused for what it was.
  void sendBound_data() {
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");  // empty: sent, of the given length
    QTest::addColumn<qsizetype>("length");
    constexpr qsizetype kMax = kMaxSentTextBytes;
    const QString sixteen(16, u'x');
    // Forty replacements that each multiply the text by 16 (the attack was
    // forty empty-find replacements: gigabytes per message).
    QString grow = QStringLiteral("name \"Grow\"\non send { if is dm or not is dm {");
    // Each step turns every x into sixteen, so the length runs 1, 16, 256, 4,096 and so on.
    // Carried out in full, the chain would reach 16 to the power of 40, so it has to stop early.
    for (int i = 0; i < 40; ++i)
      grow += QStringLiteral(" replace \"x\" \"") + sixteen + u'"';
    grow += QStringLiteral(" } }");
    QTest::newRow("replace chain")
        << QStringList{grow} << "x"
        << "The mod \"Grow\" would make this message too long to send" << qsizetype{0};
    // The text starts at a 200th of the bound. The first mod makes it 16/200 of the bound, which
    // passes; the second makes it 256/200, which doesn't. The error names the mod whose step goes
    // too far, not the first one that made the text grow.
    QTest::newRow("replace statements")
        << QStringList{QStringLiteral("replace \"x\" \"") + sixteen + u'"',
                       QStringLiteral("name \"Second\"\nreplace \"x\" \"") + sixteen + u'"'}
        << QString(kMax / 200, u'x')
        << "The mod \"Second\" would make this message too long to send" << qsizetype{0};
    // Half the bound doubled is the bound itself, and that length is still allowed.
    QTest::newRow("up to the bound") << QStringList{QStringLiteral("replace \"x\" \"xx\"")}
                                     << QString(kMax / 2, u'x') << "" << kMax;
    // Multi-byte characters count in UTF-8: "é" is two bytes.
    QTest::newRow("bytes, not characters")
        << QStringList{QStringLiteral("on send { if is dm or not is dm { suffix \"") + QChar(0xE9) +
                       QStringLiteral("\" } }")}
        << QString(kMax / 2, QChar(0xE9))
        << "The mod \"Untitled mod\" would make this message too long to send" << qsizetype{0};
    // The text fills the bound exactly, so one more byte is enough to fail.
    QTest::newRow("prefix past the bound")
        << QStringList{QStringLiteral("on send { if is dm or not is dm { prefix \"!\" } }")}
        << QString(kMax, u'x')
        << "The mod \"Untitled mod\" would make this message too long to send" << qsizetype{0};
    // 1,000 from the command, one blank and the bound less 1,000 make one byte too many. The
    // joining blank counts, and the error names the command instead of its mod.
    QTest::newRow("command past the bound")
        << QStringList{QStringLiteral("command big \"") + QString(1000, u'b') + u'"'}
        << QStringLiteral("/big ") + QString(kMax - 1000, u'a')
        << "The command /big would make this message too long to send" << qsizetype{0};
    // Neither step changes the length, so the text passes although it is 10 over the bound from
    // the start.
    QTest::newRow("already longer, not grown")
        << QStringList{QStringLiteral(
               "on send { if is dm or not is dm { upper replace \"x\" \"y\" } }")}
        << QString(kMax + 10, u'x') << "" << kMax + 10;
  }
  void sendBound() {
    QFETCH(QStringList, sources);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(qsizetype, length);
    const ModEngine engine = ModEngine::fromSources(sources);
    QCOMPARE(engine.mods().size(), static_cast<std::size_t>(sources.size()));
    try {
      const QString sent = engine.onSend(text, {});
      // Reached when nothing was thrown, so a row that expects an error fails here. A row that
      // expects none but gets one fails in the handler, where its message is compared with the
      // empty text.
      QVERIFY2(error.isEmpty(), "the text was sent");
      // size() counts UTF-16 units, not bytes. The rows that are sent hold just ASCII letters, for
      // which the two are equal.
      QCOMPARE(sent.size(), length);
    } catch (const ModSendError& e) {
      QCOMPARE(e.message(), error);
      QCOMPARE(QString::fromUtf8(e.what()), error);
    }
  }

  // The composer sends through the mods: a text they would make too long
  // fails the send, with the error text the composer shows.
  void composerShowsTheTooLongError() {
    ComposeInput in;
    in.mods = ModEngine::fromSources(
        {QStringLiteral("name \"Echo\"\nreplace \"x\" \"") + QString(64, u'x') + u'"'});
    // This text is a 32nd of the bound and would pass by itself. The mod makes it 64 times as
    // long, twice the bound.
    in.text = QString(kMaxSentTextBytes / 32, u'x');
    const QFuture<QString> sent = composeMessage(in, {}, nullptr);
    // Checked before result(), which would wait for a future that isn't finished. The error is
    // known as soon as the mods have run, so no event loop is needed.
    QVERIFY(sent.isFinished());
    try {
      (void)sent.result();
      QFAIL("the message was composed");
    } catch (...) {
      // The handler takes any type because result() rethrows whatever the future stored.
      // current_exception() has to be called inside the handler, while that exception is still
      // being handled.
      QCOMPARE(failureText(std::current_exception()),
               QStringLiteral("The mod \"Echo\" would make this message too long to send"));
    }
  }
};

// Builds a main with a QCoreApplication, so the tests need no display. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ModsTest)
#include "mods_test.moc"
