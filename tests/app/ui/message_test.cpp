// The commands of a message's toolbar and action sheet on real states
// against an in-process development server: in a direct conversation a
// keyed message takes reactions (a second press takes it back) and pins,
// while a message that arrived as plain text refuses them and sends
// nothing; copying and the composer's item work on either. And what a row
// lays out of a message, bounded whatever it holds: the pages of a long
// body behind "Show more", the clipped one-line texts and the capped lists,
// as rules and on the rows of a real conversation; and a formatted body's
// paragraphs on a real row, made once per message.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <variant>

#include "app/content/content.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "app/ui/message/message_commands.hpp"
#include "app/ui/message/row_bounds.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;

namespace {

struct Outcome {
  bool done = false;
  bool ok = false;
  QVariant value;
  QString error;
};

// Waits for the call's answer (bounded).
Outcome settle(PendingCall* call) {
  auto outcome = std::make_shared<Outcome>();
  QObject::connect(call, &PendingCall::succeeded, [outcome](const QVariant& v) {
    outcome->done = outcome->ok = true;
    outcome->value = v;
  });
  QObject::connect(call, &PendingCall::failed, [outcome](const QString& e) {
    outcome->done = true;
    outcome->error = e;
  });
  vel::app::test::waitUntil([&] { return outcome->done; });
  return *outcome;
}

// The item row with the body, or an empty map.
QVariantMap rowWith(const RowModel& rows, const QString& body) {
  for (const QVariantMap& r : rows.rows()) {
    if (r.value(QStringLiteral("kind")) == QLatin1String("item") &&
        r.value(QStringLiteral("body")) == body)
      return r;
  }
  return {};
}

// How many direct messages the server has been sent so far.
int directSends(const vel::devserver::TestServer& server) {
  int n = 0;
  for (const vel::devserver::ReceivedFrame& f : server.frames()) {
    if (std::holds_alternative<vel::wire::client_msg::SendDm>(f.msg()) ||
        std::holds_alternative<vel::wire::client_msg::SendDmV2>(f.msg()))
      ++n;
  }
  return n;
}

int reactionCount(const QVariantMap& row, const QString& emoji) {
  for (const QVariant& v : row.value(QStringLiteral("reactions")).toList()) {
    const QVariantMap r = v.toMap();
    if (r.value(QStringLiteral("emoji")) == emoji)
      return r.value(QStringLiteral("count")).toInt();
  }
  return 0;
}

}  // namespace

class MessageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void bodyPages_data();
  void bodyPages();
  void longRunsAndClippedTexts();
  void cappedCounts();
  void directConversationCommands();
  void longBodyAndManyReactionsOnARealRow();
  void formattedBodyOnARealRow();
  void cleanupTestCase();

 private:
  void _start();
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<vel::app::test::User> _alice;
  std::unique_ptr<vel::app::test::User> _bob;
};

void MessageTest::_start() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  if (_server)
    return;
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  _alice = registerUser(_dir, url, QStringLiteral("msg_alice"));
  _bob = registerUser(_dir, url, QStringLiteral("msg_bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
}

void MessageTest::directConversationCommands() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  _start();
  QVERIFY(_alice && _bob);
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();

  ChatItems items;
  items.setState(&alice);
  items.setPeer(bob);
  const RowModel& rows = *items.rows();
  const QString keyedText = QStringLiteral("keyed words");
  const QString plainText = QStringLiteral("plain words");
  get(alice.sendRaw(content::textMessage(keyedText), std::nullopt, bob));
  get(alice.sendRaw(plainText, std::nullopt, bob));
  QVERIFY(waitUntil([&] { return !rowWith(rows, plainText).isEmpty(); }));

  MessageCommands keyed;
  keyed.setItems(&items);
  keyed.setItemKey(rowWith(rows, keyedText).value(QStringLiteral("itemKey")).toString());
  MessageCommands plain;
  plain.setItems(&items);
  plain.setItemKey(rowWith(rows, plainText).value(QStringLiteral("itemKey")).toString());
  QVERIFY(keyed.found() && plain.found());

  // A reaction and its second press, which takes it back.
  const QString thumbs = QStringLiteral("👍");
  QVERIFY(settle(keyed.react(thumbs)).ok);
  QVERIFY(waitUntil([&] { return reactionCount(rowWith(rows, keyedText), thumbs) == 1; }));
  QVERIFY(settle(keyed.react(thumbs)).ok);
  QVERIFY(waitUntil([&] { return reactionCount(rowWith(rows, keyedText), thumbs) == 0; }));

  // Pinning answers the notice and marks the item; the next toggle unpins.
  Outcome pinned = settle(keyed.togglePin());
  QVERIFY(pinned.ok);
  QCOMPARE(pinned.value.toString(), QStringLiteral("Pinned"));
  QVERIFY(
      waitUntil([&] { return rowWith(rows, keyedText).value(QStringLiteral("pinned")).toBool(); }));
  QCOMPARE(keyed.pinLabel(), QStringLiteral("Unpin"));
  Outcome unpinned = settle(keyed.togglePin());
  QCOMPARE(unpinned.value.toString(), QStringLiteral("Unpinned"));
  QVERIFY(waitUntil(
      [&] { return !rowWith(rows, keyedText).value(QStringLiteral("pinned")).toBool(); }));

  // Plain text here has no key the peer shares: every command that would
  // name it is refused before anything is sent.
  const int sentBefore = directSends(*_server);
  const std::function<PendingCall*()> refusedCalls[] = {[&] { return plain.react(thumbs); },
                                                        [&] { return plain.togglePin(); },
                                                        [&] {
                                                          return plain.deleteItem();
                                                        }};
  for (const auto& call : refusedCalls) {
    const Outcome refused = settle(call());
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("You can't do that with this message"));
  }
  QCOMPARE(directSends(*_server), sentBefore);
  QCOMPARE(reactionCount(rowWith(rows, plainText), thumbs), 0);

  // Copying and the composer's item need no rights.
  QVERIFY(plain.copyText());
  QCOMPARE(QGuiApplication::clipboard()->text(), plainText);
  const QVariantMap forComposer = keyed.composerItem();
  QCOMPARE(forComposer.value(QStringLiteral("key")).toString(), keyed.itemKey());
  QCOMPARE(forComposer.value(QStringLiteral("from")).toLongLong(), alice.myId());
  QCOMPARE(forComposer.value(QStringLiteral("body")).toString(), keyedText);
  QVERIFY(forComposer.contains(QStringLiteral("attachments")));
  QVERIFY(forComposer.value(QStringLiteral("serverId")).isNull());

  // A message that is gone answers so.
  MessageCommands gone;
  gone.setItems(&items);
  gone.setItemKey(QStringLiteral("no such key"));
  QCOMPARE(settle(gone.react(thumbs)).error, QStringLiteral("This message is no longer here"));
  QVERIFY(!gone.copyText());
}

// ------------------------------------------------------- what a row lays out

namespace {

const QChar kZwsp(0x200B);
const QString kEllipsis = QStringLiteral(u"\u2026");

// The shown text without what the row adds: the leading "…" and the break
// opportunities.
QString bareText(const chat::BodyPart& part) {
  QString text = part.text;
  if (part.from > 0 && text.startsWith(kEllipsis))
    text.remove(0, 1);
  return text.remove(kZwsp);
}

// The most a row lays out of a body: four pages, their break opportunities
// and the leading "…".
constexpr qsizetype kWindowChars = chat::kBodyWindowPages * chat::kBodyPageChars;
constexpr qsizetype kWindowBound = kWindowChars + kWindowChars / chat::kLongRun + 1;

}  // namespace

void MessageTest::bodyPages_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("steps");
  QTest::addColumn<qsizetype>("from");
  QTest::addColumn<qsizetype>("to");
  QTest::addColumn<bool>("more");

  const QString words = QStringLiteral("words ").repeated(1000);  // 6,000
  const QString unbroken = QString(20'000, QLatin1Char('x'));
  const QString emoji = QStringLiteral("a") + QStringLiteral("😀").repeated(1500);
  const QString zalgo = QStringLiteral("a") + QString(5'000, QChar(0x0300));
  const QString lines = QStringLiteral("line\n").repeated(100);
  QTest::newRow("short, whole") << QStringLiteral("hello world") << 0 << qsizetype(0)
                                << qsizetype(11) << false;
  QTest::newRow("empty") << QString() << 0 << qsizetype(0) << qsizetype(0) << false;
  QTest::newRow("exactly one page")
      << QString(2'000, QLatin1Char('y')) << 0 << qsizetype(0) << qsizetype(2'000) << false;
  // The page ends after the last space before the cut.
  QTest::newRow("words, first page") << words << 0 << qsizetype(0) << qsizetype(1'998) << true;
  QTest::newRow("words, all") << words << 5 << qsizetype(0) << qsizetype(6'000) << false;
  QTest::newRow("unbroken, first page")
      << unbroken << 0 << qsizetype(0) << qsizetype(2'000) << true;
  QTest::newRow("unbroken, four pages")
      << unbroken << 3 << qsizetype(0) << qsizetype(8'000) << true;
  // Past four pages the oldest gives way.
  QTest::newRow("unbroken, fifth page")
      << unbroken << 4 << qsizetype(2'000) << qsizetype(10'000) << true;
  QTest::newRow("unbroken, last page")
      << unbroken << 9 << qsizetype(12'000) << qsizetype(20'000) << false;
  QTest::newRow("unbroken, pressed past the end")
      << unbroken << 50 << qsizetype(12'000) << qsizetype(20'000) << false;
  // A cut never splits a surrogate pair; one character longer than a page
  // is cut anyway.
  QTest::newRow("emoji") << emoji << 0 << qsizetype(0) << qsizetype(1'999) << true;
  QTest::newRow("combining marks") << zalgo << 0 << qsizetype(0) << qsizetype(2'000) << true;
  // Thirty line breaks end a page however short its lines.
  QTest::newRow("many lines") << lines << 0 << qsizetype(0) << qsizetype(150) << true;
  QTest::newRow("many lines, second page") << lines << 1 << qsizetype(0) << qsizetype(300) << true;
}

void MessageTest::bodyPages() {
  QFETCH(QString, body);
  QFETCH(int, steps);
  QFETCH(qsizetype, from);
  QFETCH(qsizetype, to);
  QFETCH(bool, more);
  const chat::BodyPart part = chat::bodyPart(body, steps);
  QCOMPARE(part.from, from);
  QCOMPARE(part.to, to);
  QCOMPARE(part.more, more);
  QCOMPARE(part.text.startsWith(kEllipsis), from > 0);
  QCOMPARE(bareText(part), body.mid(from, to - from));
  QVERIFY(part.text.size() <= kWindowBound);
}

void MessageTest::longRunsAndClippedTexts() {
  const QString a256(256, QLatin1Char('a'));
  const struct {
    QString text;
    QString broken;
  } runs[] = {
      {QStringLiteral("short words stay"), QStringLiteral("short words stay")},
      {a256 + QLatin1Char(' ') + a256, a256 + QLatin1Char(' ') + a256},
      {QString(600, QLatin1Char('a')), a256 + kZwsp + a256 + kZwsp + QString(88, QLatin1Char('a'))},
      // Not before a combining mark, nor inside a surrogate pair.
      {a256 + QChar(0x0301) + QLatin1Char('b'), a256 + QChar(0x0301) + kZwsp + QLatin1Char('b')},
      {a256.left(255) + QStringLiteral("😀b"),
       a256.left(255) + QStringLiteral("😀") + kZwsp + QLatin1Char('b')},
      // Not around a joiner either.
      {a256 + QChar(0x200D) + QLatin1Char('b') + QLatin1Char('c'),
       a256 + QChar(0x200D) + QLatin1Char('b') + kZwsp + QLatin1Char('c')},
  };
  for (const auto& c : runs)
    QCOMPARE(chat::breakLongRuns(c.text), c.broken);

  const struct {
    QString text;
    qsizetype max;
    QString clipped;
  } clips[] = {
      {QStringLiteral("short"), 256, QStringLiteral("short")},
      {a256, 256, a256},
      {a256 + QLatin1Char('b'), 256, a256 + kEllipsis},
      {a256.left(255) + QStringLiteral("😀"), 256, a256.left(255) + kEllipsis},
      {QStringLiteral("e") + QChar(0x0301) + QStringLiteral("xyz"), 1,
       QStringLiteral("e") + kEllipsis},
      {QStringLiteral("ab") + QChar(0x0301) + QStringLiteral("xyz"), 2,
       QStringLiteral("a") + kEllipsis},
  };
  for (const auto& c : clips)
    QCOMPARE(chat::clipped(c.text, c.max), c.clipped);

  // A forum post's card shows two lines of its title and body: both clipped.
  content::Item post;
  post.title = QString(100'000, QLatin1Char('t'));
  post.body = QString(100'000, QLatin1Char('b'));
  const chat::ForumCard card = chat::forumCard(post);
  QCOMPARE(card.heading, QString(chat::kLineChars, QLatin1Char('t')) + kEllipsis);
  QCOMPARE(card.body, QString(chat::kLineChars, QLatin1Char('b')) + kEllipsis);
}

void MessageTest::cappedCounts() {
  const struct {
    qsizetype count;
    qsizetype cap;
    chat::Capped expected;
  } cases[] = {
      {0, 20, {0, 0, QString()}},
      {20, 20, {20, 0, QString()}},
      {21, 20, {20, 1, QStringLiteral("+1")}},
      {2'000, 20, {20, 1'980, QStringLiteral("+1980")}},
      {3, 10, {3, 0, QString()}},
  };
  for (const auto& c : cases)
    QCOMPARE(chat::capped(c.count, c.cap), c.expected);
}

void MessageTest::longBodyAndManyReactionsOnARealRow() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  _start();
  QVERIFY(_alice && _bob);
  AppState& alice = *_alice->state;
  ChatItems items;
  items.setState(&alice);
  items.setPeer(_bob->state->myId());
  const RowModel& rows = *items.rows();
  // One unbroken run that reads differently at every offset.
  QString body;
  for (int i = 0; body.size() < 12'500; ++i)
    body += QString::number(i);
  body.truncate(12'500);
  get(alice.sendRaw(content::textMessage(body), std::nullopt, _bob->state->myId()));
  QVERIFY(waitUntil([&] { return !rowWith(rows, body).isEmpty(); }));
  const auto row = [&] {
    return rowWith(rows, body);
  };
  const QString key = row().value(QStringLiteral("itemKey")).toString();
  MessageCommands commands;
  commands.setItems(&items);
  commands.setItemKey(key);
  for (int i = 0; i < 25; ++i)
    QVERIFY(settle(commands.react(QStringLiteral("r%1").arg(i))).ok);
  QVERIFY(waitUntil(
      [&] { return row().value(QStringLiteral("reactionsMore")) == QStringLiteral("+5"); }));
  const QVariantList reactions = row().value(QStringLiteral("reactions")).toList();
  QCOMPARE(reactions.size(), chat::kReactionsShown);
  QCOMPARE(reactions.front().toMap().value(QStringLiteral("emoji")).toString(),
           QStringLiteral("r0"));

  // "Show more" brings one page after the other into the row, at most four
  // laid out at once, until the end shows; the row changes in place.
  const QString rowKey = row().value(QStringLiteral("key")).toString();
  const qsizetype rowCount = rows.count();
  QStringList shown;
  for (int presses = 0; presses < 20 && row().value(QStringLiteral("bodyMore")).toBool();
       ++presses) {
    shown << row().value(QStringLiteral("bodyText")).toString();
    items.showMore(key);
  }
  QCOMPARE(shown.size(), 6);  // pages end at 2,000 … 12,000, then 12,500
  const QString last = row().value(QStringLiteral("bodyText")).toString();
  QVERIFY(last.startsWith(kEllipsis));
  QVERIFY(QString(last).remove(kZwsp).endsWith(body.right(100)));
  QVERIFY(last.size() <= kWindowBound);
  for (qsizetype i = 1; i < shown.size(); ++i)
    QVERIFY(shown[i] != shown[i - 1]);
  QCOMPARE(rows.count(), rowCount);
  QCOMPARE(row().value(QStringLiteral("key")).toString(), rowKey);
  // A press with nothing left changes nothing; another conversation starts
  // every body at its first page again.
  items.showMore(key);
  QCOMPARE(row().value(QStringLiteral("bodyText")).toString(), last);
  items.setPeer(QVariant());
  items.setPeer(_bob->state->myId());
  QVERIFY(waitUntil([&] { return !row().isEmpty(); }));
  QCOMPARE(row().value(QStringLiteral("bodyText")).toString(), shown.front());
}

// A formatted body's row carries its paragraphs, with a mention of the user
// resolved by id; a change of the row that leaves the body alone reuses
// them, an edit makes them anew.
void MessageTest::formattedBodyOnARealRow() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  _start();
  QVERIFY(_alice && _bob);
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();
  ChatItems items;
  items.setState(&alice);
  items.setPeer(bob);
  const RowModel& rows = *items.rows();
  const QString body = QStringLiteral("**look** @msg_alice ||twist||");
  content::TextOptions options;
  options.mentions = {alice.myId()};
  const QString text = content::textMessage(body, options);
  get(alice.sendRaw(text, std::nullopt, bob));
  const auto row = [&] {
    return rowWith(rows, body);
  };
  const auto spansOf = [](const QVariantMap& r) {
    const QVariantList paragraphs = r.value(QStringLiteral("bodyFormat")).toList();
    if (paragraphs.size() != 1)
      return QVariantList();
    const QVariantList pieces = paragraphs.front().toMap().value(QStringLiteral("pieces")).toList();
    return pieces.size() == 1 ? pieces.front().toMap().value(QStringLiteral("spans")).toList()
                              : QVariantList();
  };
  // The mention shows the profile name.
  QVERIFY(waitUntil([&] {
    const QVariantList spans = spansOf(row());
    return spans.size() == 5 && spans.at(2).toMap().value(QStringLiteral("k")).toInt() ==
                                    int(format::SpanKind::MentionMe);
  }));
  const QVariantList spans = spansOf(row());
  QCOMPARE(spans.at(0).toMap().value(QStringLiteral("t")).toString(), QStringLiteral("look"));
  QCOMPARE(spans.at(0).toMap().value(QStringLiteral("f")).toInt(), int(format::kBold));
  QCOMPARE(spans.at(2).toMap().value(QStringLiteral("t")).toString(),
           QStringLiteral("@") + alice.me()->username);
  QCOMPARE(spans.at(4).toMap().value(QStringLiteral("s")).toInt(), 0);

  // A reaction changes the row, not its formatted body: the same list.
  const void* before = row().value(QStringLiteral("bodyFormat")).toList().constData();
  const QString key = row().value(QStringLiteral("itemKey")).toString();
  MessageCommands commands;
  commands.setItems(&items);
  commands.setItemKey(key);
  QVERIFY(settle(commands.react(QStringLiteral("r"))).ok);
  QVERIFY(waitUntil([&] { return row().value(QStringLiteral("reactions")).toList().size() == 1; }));
  QCOMPARE(row().value(QStringLiteral("bodyFormat")).toList().constData(), before);

  // An edit to plain words leaves a plain body.
  get(alice.sendRaw(content::editMessage(key, QStringLiteral("plain now"), {}), std::nullopt, bob));
  QVERIFY(waitUntil([&] { return !rowWith(rows, QStringLiteral("plain now")).isEmpty(); }));
  QVERIFY(rowWith(rows, QStringLiteral("plain now"))
              .value(QStringLiteral("bodyFormat"))
              .toList()
              .isEmpty());
}

void MessageTest::cleanupTestCase() {
  if (_alice) {
    (void)vel::app::test::get(_alice->core.servers());
    (void)vel::app::test::get(_bob->core.servers());
  }
  _bob.reset();
  _alice.reset();
  _server.reset();
}

QTEST_MAIN(MessageTest)
#include "message_test.moc"
