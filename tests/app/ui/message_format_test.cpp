// Message text formatting: the block splitter and the inline parser on
// tables of bodies, mentions by id, links and custom emoji with the
// emoji-only rule, the rich text builder's escaping and spoilers, the
// addresses a link may open, and hostile bodies.
#include "app/ui/message/message_format.hpp"

#include <QtTest>

using namespace vel::app::format;

namespace {

QString blocksText(const QList<Block>& blocks) {
  QStringList out;
  for (const Block& b : blocks)
    out << (b.code ? QStringLiteral("C:") : QStringLiteral("T:")) + b.text;
  return out.join(u'|');
}

QString runsText(const QList<Run>& runs) {
  QStringList out;
  for (const Run& r : runs)
    out << r.toString();
  return out.join(u'|');
}

// "kind:text" per span ("me", "at", "link=<target>"), "[:name:]" per
// emoji ("[:name:44]" when big), "/" per line break, pieces joined by ","
// and paragraphs by " ## " ("code{…}" for code).
QString describe(const Formatted& f) {
  static const char* const kKinds[] = {"", "at", "me", "link"};
  QStringList paragraphs;
  for (const Paragraph& p : f.paragraphs) {
    if (p.code) {
      paragraphs << QStringLiteral("code{%1}").arg(p.text);
      continue;
    }
    QStringList pieces;
    for (const Piece& piece : p.pieces) {
      if (piece.kind == Piece::Kind::Emoji) {
        pieces << QStringLiteral("[:%1:%2]").arg(piece.name, piece.big ? "44" : "");
      } else if (piece.kind == Piece::Kind::Break) {
        pieces << QStringLiteral("/");
      } else {
        QStringList spans;
        for (const Span& s : piece.spans) {
          QString head = QLatin1String(kKinds[int(s.kind)]);
          if (s.kind == SpanKind::Link)
            head += u'=' + s.target;
          const QString formats =
              s.formats != 0 ? Run{QString(), s.formats}.toString().chopped(1) : QString();
          if (!formats.isEmpty())
            head = head.isEmpty() ? formats : head + u'(' + formats + u')';
          spans << (head.isEmpty() ? s.text : head + u':' + s.text);
        }
        pieces << spans.join(u'+');
      }
    }
    paragraphs << pieces.join(u',');
  }
  return paragraphs.join(QStringLiteral(" ## "));
}

Context serverContext() {
  Context c;
  c.people.insert(QStringLiteral("river"), Person{7, QStringLiteral("River Song")});
  c.people.insert(QStringLiteral("me"), Person{1, QStringLiteral("Me Myself")});
  c.emoji.insert(QStringLiteral("wave"), QStringLiteral("media:wave1"));
  c.mentionIds = {7, 1};
  c.myId = 1;
  return c;
}

Style testStyle() {
  return Style{QStringLiteral("#ffeeeeee"), QStringLiteral("#ff5865f2"),
               QStringLiteral("#ff2b2d31"), QStringLiteral("#ff80848e"), 15};
}

}  // namespace

class MessageFormatTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void splitsBlocks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("blocks");
    QTest::newRow("plain") << "plain text"
                           << "T:plain text";
    QTest::newRow("fence") << "```\nx\n```"
                           << "C:x";
    QTest::newRow("language dropped") << "```js\nx```"
                                      << "C:x";
    QTest::newRow("not a language") << "```a b\nx```"
                                    << "C:a b\nx";
    QTest::newRow("between text") << "text```x```more"
                                  << "T:text|C:x|T:more";
    QTest::newRow("empty code") << "``````"
                                << "C:";
    QTest::newRow("trailing space and line feed") << "intro  \n```\nx\n```\n"
                                                  << "T:intro|C:x";
    // Only one line feed leaves the code (an end anchor that also matched
    // before a final line feed would take two).
    QTest::newRow("one line feed removed") << "```\nx\n\n```"
                                           << "C:x\n";
    QTest::newRow("unclosed") << "see ```\nx"
                              << "T:see ```\nx";
    QTest::newRow("rest kept as typed") << "```x```  tail  "
                                        << "C:x|T:  tail  ";
    QTest::newRow("unicode space trimmed") << QStringLiteral(u"a\u3000\u00A0```x```") << "T:a|C:x";
    QTest::newRow("two fences") << "```a```\n```b```"
                                << "C:a|C:b";
  }
  void splitsBlocks() {
    QFETCH(QString, text);
    QFETCH(QString, blocks);
    QCOMPARE(blocksText(splitBlocks(text)), blocks);
  }

  void parsesInline_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::newRow("plain") << "plain text"
                           << "none:plain text";
    QTest::newRow("nested") << "a **b _c_** d"
                            << "none:a |bold:b |bold+italic:c|none: d";
    QTest::newRow("code in bold") << "**`x`**"
                                  << "bold+code:x";
    QTest::newRow("nothing inside code") << "`**x**`"
                                         << "code:**x**";
    QTest::newRow("unclosed bold") << "**x"
                                   << "none:**x";
    QTest::newRow("unclosed italic") << "*x"
                                     << "none:*x";
    QTest::newRow("unclosed code") << "`x"
                                   << "none:`x";
    QTest::newRow("one line only") << "**a\nb**"
                                   << "none:**a\nb**";
    QTest::newRow("snake case") << "snake_case_name"
                                << "none:snake_case_name";
    QTest::newRow("arithmetic") << "2*3*4"
                                << "none:2*3*4";
    QTest::newRow("star italic") << "a *b* c"
                                 << "none:a |italic:b|none: c";
    QTest::newRow("underscore italic") << "a _b_ c"
                                       << "none:a |italic:b|none: c";
    QTest::newRow("spoiler pieces") << "||a **b** c||"
                                    << "spoiler:a |bold+spoiler:b|spoiler: c";
    QTest::newRow("strike") << "~~gone~~ here"
                            << "strike:gone|none: here";
    QTest::newRow("first closer ends") << "**a **b** c**"
                                       << "bold:a |none:b|bold: c";
    QTest::newRow("all at once") << "||~~**_x_**~~||"
                                 << "bold+italic+strike+spoiler:x";
    // The white space the italic markers may not stand next to includes
    // the Unicode spaces.
    QTest::newRow("no-break space after star")
        << QStringLiteral(u"*\u00A0a*") << QStringLiteral(u"none:*\u00A0a*");
    QTest::newRow("em space after underscore")
        << QStringLiteral(u"_\u2003a_") << QStringLiteral(u"none:_\u2003a_");
    QTest::newRow("emoji in italic")
        << QStringLiteral(u"*\U0001F600*") << QStringLiteral(u"italic:\U0001F600");
  }
  void parsesInline() {
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QCOMPARE(runsText(parseInline(text)), runs);
  }

  void formatsMessages_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("direct");  // no custom emoji, nobody but the peer
    QTest::addColumn<QString>("shown");
    QTest::newRow("emoji alone") << ":wave:" << false << "[:wave:44]";
    QTest::newRow("emoji with text") << ":wave: hi" << false << "[:wave:], ,hi";
    QTest::newRow("unknown emoji") << ":nope:" << false << ":nope:";
    QTest::newRow("unknown counts as emoji") << ":wave: :nope:" << false << "[:wave:44], ,:nope:";
    QTest::newRow("bold emoji alone") << "**:wave:**" << false << "[:wave:44]";
    QTest::newRow("direct conversation") << ":wave:" << true << ":wave:";
    QTest::newRow("mention by id") << "hi @River" << false << "hi +at:@River Song";
    QTest::newRow("mention of me") << "@me!" << false << "me:@Me Myself+!";
    QTest::newRow("mention without id") << "@River" << true << "@River";
    QTest::newRow("dot is part of the handle") << "@river." << false << "@river.";
    QTest::newRow("link takes the comma")
        << "see https://a.example/x, ok" << false
        << "see +link=https://a.example/x,:https://a.example/x,+ ok";
    QTest::newRow("mention inside a link")
        << "https://a.example/@river" << false
        << "link=https://a.example/@river:https://a.example/@river";
    QTest::newRow("no link in code") << "`https://a.example`" << false << "code:https://a.example";
    QTest::newRow("bold mention") << "**@river**" << false << "at(bold):@River Song";
    QTest::newRow("code block and text") << "look:\n```py\nprint(1)\n```\n**done**" << false
                                         << "look: ## code{print(1)} ## bold:done";
    QTest::newRow("line break between emoji")
        << ":wave:\n:wave:" << false << "[:wave:44],/,[:wave:44]";
  }
  void formatsMessages() {
    QFETCH(QString, text);
    QFETCH(bool, direct);
    QFETCH(QString, shown);
    Context c = serverContext();
    if (direct) {
      c.emoji.clear();
      c.mentionIds = {1};
    }
    QCOMPARE(describe(formatMessage(text, c)), shown);
  }

  // A page cut inside a code block whose fence closes further on shows the
  // code so far as code; without a closer further on it stays as typed.
  void codeCutByAPage() {
    const QString part = QStringLiteral("see:\n```cpp\nint a;\nint b;");
    QCOMPARE(describe(formatMessage(part, serverContext(), {}, true)),
             QStringLiteral("see: ## code{int a;\nint b;}"));
    QCOMPARE(describe(formatMessage(part, serverContext(), {}, false)),
             QStringLiteral("see:\n```cpp\nint a;\nint b;"));
    QCOMPARE(describe(formatMessage(QStringLiteral("```a```\nb"), serverContext(), {}, true)),
             QStringLiteral("code{a} ## b"));
  }

  // A body without markup, mentions, links or emoji stays one plain span.
  void plainBodiesStayPlain() {
    QVERIFY(
        formatMessage(QStringLiteral("just words, 2*3 and snake_case"), serverContext()).plain());
    QVERIFY(!formatMessage(QStringLiteral("a *b*"), serverContext()).plain());
    QVERIFY(!formatMessage(QStringLiteral("```x```"), serverContext()).plain());
  }

  // Everything the message holds is escaped; the builder's own tags are
  // the only ones.
  void markupEscapesEverything() {
    const Formatted f = formatMessage(
        QStringLiteral("<b>&amp;</b> \"q\" 'a' <img src=x> **<i>** https://a.example/?a=1&b=<2>"),
        serverContext());
    const QString html = markup(f.paragraphs.front().pieces.front().spans, {}, testStyle());
    QVERIFY(!html.contains(QLatin1String("<b>")));
    QVERIFY(!html.contains(QLatin1String("<img")));
    QVERIFY(!html.contains(QLatin1String("<i>")));
    QVERIFY(html.contains(QLatin1String("&lt;b&gt;&amp;amp;&lt;/b&gt; &quot;q&quot; &#39;a&#39;")));
    QVERIFY(html.contains(QLatin1String("&lt;img src=x&gt;")));
    // The address is encoded; its shown text is escaped.
    QVERIFY(html.contains(QLatin1String("href=\"https://a.example/?a=1&amp;b=%3C2%3E\"")));
    QVERIFY(html.contains(QLatin1String(">https://a.example/?a=1&amp;b=&lt;2&gt;</a>")));
    static const QRegularExpression kTag(QStringLiteral("<(/?)([a-z]+)"));
    QSet<QString> tags;
    for (auto it = kTag.globalMatch(html); it.hasNext();)
      tags.insert(it.next().captured(2));
    QCOMPARE(tags, (QSet<QString>{"div", "span", "a"}));
  }

  // A hidden spoiler is an anchor of its own without the links inside it;
  // revealed, it shows them.
  void spoilersHideUntilRevealed() {
    const Formatted f =
        formatMessage(QStringLiteral("||see https://a.example|| and ||two||"), serverContext());
    QCOMPARE(f.spoilers, 2);
    const QList<Span>& spans = f.paragraphs.front().pieces.front().spans;
    const QString hidden = markup(spans, {}, testStyle());
    QVERIFY(hidden.contains(QLatin1String("href=\"spoiler:0\"")));
    QVERIFY(hidden.contains(QLatin1String("href=\"spoiler:1\"")));
    QVERIFY(!hidden.contains(QLatin1String("href=\"https://a.example\"")));
    QVERIFY(hidden.contains(QLatin1String("color:#00000000")));
    const QString one = markup(spans, {0}, testStyle());
    QVERIFY(!one.contains(QLatin1String("spoiler:0")));
    QVERIFY(one.contains(QLatin1String("href=\"https://a.example\"")));
    QVERIFY(one.contains(QLatin1String("href=\"spoiler:1\"")));
    QCOMPARE(spokenText(spans, {}), QStringLiteral("spoiler and spoiler"));
    QCOMPARE(spokenText(spans, {1}), QStringLiteral("spoiler and two"));
    // Colour glyphs ignore the text's colour: a hidden one is not drawn.
    const Formatted cake = formatMessage(QStringLiteral(u"||a \U0001F382||"), serverContext());
    const QList<Span>& cakeSpans = cake.paragraphs.front().pieces.front().spans;
    QVERIFY(!markup(cakeSpans, {}, testStyle()).contains(QStringLiteral(u"\U0001F382")));
    QVERIFY(markup(cakeSpans, {0}, testStyle()).contains(QStringLiteral(u"\U0001F382")));
  }

  // Addresses that open: http and https with a host, nothing else; a span
  // that claims to be a link with another address is no link.
  void linksOpenOnlyTheWeb_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::newRow("https") << "https://a.example/x"
                           << "https://a.example/x";
    QTest::newRow("http with comma") << "http://a.example/x,"
                                     << "http://a.example/x,";
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("app link") << "veyra://invite/abc"
                              << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
  }
  void linksOpenOnlyTheWeb() {
    QFETCH(QString, text);
    QFETCH(QString, target);
    QCOMPARE(linkTarget(text), target);
    const QList<Span> forged = spansFromVariant(
        {QVariantMap{{"t", "x"}, {"f", 0}, {"k", int(SpanKind::Link)}, {"h", text}, {"s", -1}}});
    QCOMPARE(forged.front().target, target);
    QCOMPARE(markup(forged, {}, testStyle()).contains(QLatin1String("<a ")), !target.isEmpty());
  }

  // Long unbroken runs get break opportunities across spans; a code
  // block's text stays exactly as typed (the copy button copies it).
  void longRunsBreakButCodeStays() {
    const QString word(600, u'x');
    const Formatted f =
        formatMessage(word + QStringLiteral("**") + word + QStringLiteral("**"), serverContext());
    int breaks = 0;
    for (const Span& s : f.paragraphs.front().pieces.front().spans)
      breaks += s.text.count(QChar(0x200B));
    QCOMPARE(breaks, 1200 / 256);
    const Formatted code =
        formatMessage(QStringLiteral("```\n") + word + QStringLiteral("```"), serverContext());
    QCOMPARE(code.paragraphs.front().text, word);
  }

  // Hostile bodies: a mebibyte of markers and runaway nesting finish, keep
  // every character that is not a marker, and unpaired surrogates do not
  // turn the formatting off.
  void hostileBodiesStayBounded() {
    QString nested;
    for (int i = 0; i < 400'000 / 12; ++i)
      nested += QStringLiteral("||~~**_*`");
    const Formatted a = formatMessage(nested, serverContext());
    QVERIFY(!a.paragraphs.isEmpty());
    QString markers;
    for (int i = 0; i < (1 << 20) / 4; ++i)
      markers += QStringLiteral("**a\n");
    const Formatted b = formatMessage(markers, serverContext());
    QCOMPARE(b.paragraphs.size(), 1);
    QString shown;
    for (const Span& s : b.paragraphs.front().pieces.front().spans)
      shown += s.text;
    QCOMPARE(shown.size(), markers.size());
    // Bold in bold in bold …: the first closer ends each, so nothing nests
    // deeper than the kinds there are.
    QString deep;
    for (int i = 0; i < 50; ++i)
      deep += QStringLiteral("**~~||_");
    deep += u'x';
    QVERIFY(!parseInline(deep).isEmpty());
    QString broken = QStringLiteral("**bold** ");
    broken += QChar(0xD800);
    QCOMPARE(describe(formatMessage(broken, serverContext())),
             QStringLiteral(u"bold:bold+ \uFFFD"));
  }
};

QTEST_GUILESS_MAIN(MessageFormatTest)
#include "message_format_test.moc"
