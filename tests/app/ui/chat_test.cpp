// The chat view's rules: grouping by author and day at the gap's edges, the
// rights of a message's action sheet and toolbar, the typing and posting
// texts and the duration words; and on real states against an in-process
// development server, the rows of a channel changed in place by a pushed
// message, an edit, a deletion and an older page.
#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/content/content.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "app/ui/chat/chat_models.hpp"
#include "app/ui/chat/chat_rules.hpp"
#include "app/ui/components/ui_text.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using content::Item;

// The data tables hand these types through addColumn and QFETCH, which carry values by their meta
// type. The macro specializes a Qt template, so it has to stand at global scope with the fully
// qualified name, outside the unnamed namespaces below.
Q_DECLARE_METATYPE(vel::app::content::Item)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Builds a time in March 2024 in the machine's own zone, so at(5, 23, 59) and at(6, 0, 1) fall on
// two local days wherever the test runs. The millisecond value itself differs between zones and is
// never written out in a test.
qint64 at(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

// The smallest readable message: a key, an author, a time and a body. Id, keyed flag, hook name,
// poll and the rest keep their defaults, so each case sets only the field whose effect it checks.
Item item(const QString& key, qint64 from, qint64 ms) {
  Item i;
  i.key = key;
  i.from = from;
  i.sentAtMs = ms;
  i.body = QStringLiteral("text");
  return i;
}

// "day", "H" (a row beginning a group) or "c" (a row continuing one), one
// per line.
QString outline(const QList<chat::Line>& lines) {
  QStringList out;
  // The null check has to come before head is looked at, because a line without an item is a day
  // separator and its head flag says nothing about a group.
  for (const chat::Line& l : lines)
    out << (l.item == nullptr ? QStringLiteral("day")
            : l.head          ? QStringLiteral("H")
                              : QStringLiteral("c"));
  return out.join(QLatin1Char(' '));
}

// The kinds and item keys of a model's rows.
QStringList rowKeys(const RowModel& rows) {
  // Takes the key of every row, day separators included, so the last entry belongs to the model's
  // last row.
  QStringList out;
  for (const QVariantMap& r : rows.rows())
    out << r[QStringLiteral("key")].toString();
  return out;
}

// Leaves the day separators out, so key lists taken before and after an insertion can be compared
// even when a separator was added or now stands elsewhere.
QStringList itemRowKeys(const RowModel& rows) {
  QStringList out;
  for (const QVariantMap& r : rows.rows()) {
    if (r[QStringLiteral("kind")] == QLatin1String("item"))
      out << r[QStringLiteral("key")].toString();
  }
  return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, and the later ones depend on
// it. The rule tests up to newForumPostText need no server. channelRowsChangeInPlace starts it,
// and the slots after it reuse its users, its channel and the messages already sent, such as the
// "hi bob" of the direct conversation. Moving a slot can therefore break another one.
class ChatTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void groupingByAuthorAndDay_data();
  void groupingByAuthorAndDay();
  void durationWords();
  void rightsOfTheActionSheet_data();
  void rightsOfTheActionSheet();
  void reactionToggles();
  void replyPreviewAndThreadTexts();
  void spokenContentOfAMessage_data();
  void spokenContentOfAMessage();
  void typingAndPostingTexts();
  void oneConversationPerView_data();
  void oneConversationPerView();
  void introAboveTheOldestMessage();
  void forumSearchOrderAndCards();
  void newForumPostText();
  void channelRowsChangeInPlace();
  void olderPageIsPrependedKeepingTheRows();
  void rowsCarryRepliesThreadsReactionsAndMentions();
  void directConversationAppendsInPlace();
  void aChannelViewIgnoresTheLastDirectPeer();
  void eventsLeaveTheRowsOfAFreshView_data();
  void eventsLeaveTheRowsOfAFreshView();
  void cleanupTestCase();

 private:
  // Declared outside the slots section so that Qt Test does not run it as a test of its own.
  void startServer();

  // Declared ahead of the users that are registered with it, so that it is destroyed after them
  // and the directory outlives whatever they keep in it.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _url;
  std::unique_ptr<vel::app::test::User> _alice;
  std::unique_ptr<vel::app::test::User> _bob;
  // Both ids stay 0 until startServer has run. The tests on real states check _general against 0
  // first, so they stop at once when the setup did not happen.
  qint64 _space = 0;
  qint64 _general = 0;
  // The view kept open across the rows of the events' table, and the
  // messages the events act on.
  std::unique_ptr<ChatItems> _live;
  // Filled by the first row of the events' table that runs and reused by the rows after it.
  QString _rootKey;
  QString _replyKey;
};

// ------------------------------------------------------------ grouping

void ChatTest::groupingByAuthorAndDay_data() {
  QTest::addColumn<QList<Item>>("items");
  QTest::addColumn<QString>("expected");
  // Noon keeps the offsets of a few minutes used below, in both directions, on the same day, so no
  // case crosses midnight by accident.
  const qint64 t = at(5, 12, 0);
  // Same author and only one minute after "a", so nothing but replyTo can make this item begin a
  // group.
  Item reply = item("r", 1, t + 60'000);
  reply.replyTo = QStringLiteral("a");
  // The three webhook items share author 1 and lie one second apart, which leaves the hook name as
  // the only thing that can split them.
  Item hookA = item("h1", 1, t);
  hookA.hookName = QStringLiteral("CI");
  Item hookB = item("h2", 1, t + 1'000);
  hookB.hookName = QStringLiteral("Alerts");
  Item hookA2 = item("h3", 1, t + 2'000);
  hookA2.hookName = QStringLiteral("Alerts");

  // 299'999 ms is one millisecond short of five minutes and still continues the group. The next
  // row's 300'000 ms is exactly five minutes and begins a new one, so the two rows pin the limit
  // from both sides.
  QTest::newRow("4:59 apart: one group")
      << QList<Item>{item("a", 1, t), item("b", 1, t + 299'999)} << "day H c";
  QTest::newRow("5:00 apart: two groups")
      << QList<Item>{item("a", 1, t), item("b", 1, t + 300'000)} << "day H H";
  QTest::newRow("another author") << QList<Item>{item("a", 1, t), item("b", 2, t + 1'000)}
                                  << "day H H";
  QTest::newRow("a reply begins a group") << QList<Item>{item("a", 1, t), reply} << "day H H";
  // The gap is minus one minute, at 11:59 on the same day. A negative gap counts as a small one
  // and starts neither a group nor a day.
  QTest::newRow("a time running backwards continues")
      << QList<Item>{item("a", 1, t), item("b", 1, t - 60'000)} << "day H c";
  // The two items are only two minutes apart and by one author, so the change of day alone causes
  // both the separator and the new head.
  QTest::newRow("after midnight: a separator and a new group")
      << QList<Item>{item("a", 1, at(5, 23, 59)), item("b", 1, at(6, 0, 1))} << "day H day H";
  // "CI" to "Alerts" begins a group and "Alerts" to "Alerts" continues it, although the author id
  // is the same in all three.
  QTest::newRow("webhook names differ, the same one continues")
      << QList<Item>{hookA, hookB, hookA2} << "day H H c";
  QTest::newRow("a webhook post and its author's own message")
      << QList<Item>{hookA, item("b", 1, t + 1'000)} << "day H H";
  // The item with time 0 gets no day of its own, and it does not make the view forget the day
  // either: "b" falls on the same day as "a" and gets no second separator, only a new head.
  QTest::newRow("time 0: no separator, and the next begins a group")
      << QList<Item>{item("a", 1, t), item("z", 1, 0), item("b", 1, t + 1'000)} << "day H H H";
  // With nothing before it the timeless item still gets no separator. The day line appears ahead
  // of the first item that has a real time.
  QTest::newRow("time 0 first") << QList<Item>{item("z", 1, 0), item("a", 1, t)} << "H day H";
}

void ChatTest::groupingByAuthorAndDay() {
  QFETCH(QList<Item>, items);
  QFETCH(QString, expected);
  QList<const Item*> visible;
  // Binds by reference because the pointers go into the list and come back inside the lines. They
  // must point into items, which outlives both, and not at a copy made for one pass of the loop.
  for (const Item& i : items)
    visible << &i;
  const QList<chat::Line> lines = chat::groupLines(visible);
  QCOMPARE(outline(lines), expected);
  // A separator holds the time of the first item of its day.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Reading the next line is within bounds because the outline was compared just above and
    // QCOMPARE returns on a mismatch: no expected outline ends in "day" or holds two of them in a
    // row.
    if (lines[i].item == nullptr)
      QCOMPARE(lines[i].timeMs, lines[i + 1].item->sentAtMs);
  }
}

void ChatTest::durationWords() {
  const QList<std::pair<qint64, QString>> cases{
      {1, "1 second"},       {59, "59 seconds"}, {60, "1 minute"},    {90, "2 minutes"},
      {3'599, "60 minutes"}, {3'600, "1 hour"},  {21'600, "6 hours"}, {86'399, "24 hours"},
      {86'400, "1 day"},     {129'600, "2 days"}};
  for (const auto& [seconds, words] : cases)
    QCOMPARE(chat::durationLabel(seconds), words);
}

// ------------------------------------------------------------ rights

namespace {

// The two ids only have to differ. kMe is passed to the rules as the viewer, and an item from kMe
// is the viewer's own.
constexpr qint64 kMe = 7;
constexpr qint64 kOther = 8;

// The sheet's entries in order, as one line.
QString sheet(const chat::MessageRights& r) {
  // Thread and pin add the label that the rights carry rather than a fixed word, so one string
  // checks which entries are offered, their order and the wording of those two.
  QStringList out;
  if (r.reactions)
    out << "react";
  if (r.reply)
    out << "reply";
  if (r.thread)
    out << r.threadLabel;
  if (r.edit)
    out << "edit";
  if (r.pin)
    out << r.pinLabel;
  if (r.forward)
    out << "forward";
  if (r.copy)
    out << "copy";
  if (r.remove)
    out << "delete";
  return out.join(QStringLiteral(", "));
}

}  // namespace

void ChatTest::rightsOfTheActionSheet_data() {
  QTest::addColumn<Item>("it");
  QTest::addColumn<bool>("dm");
  QTest::addColumn<bool>("threadMode");
  QTest::addColumn<bool>("canManage");
  QTest::addColumn<bool>("pinned");
  QTest::addColumn<QString>("expected");
  // Kept apart from the sheet's column because the two may differ: a message can have sheet
  // entries and no toolbar at all.
  QTest::addColumn<QString>("toolbar");  // "none", or the toolbar's flags

  // An ordinary channel message, with both an id and the keyed flag. The other items below leave
  // out one or both of these, or change what the message holds.
  Item mine = item("k1", kMe, 1);
  mine.id = 10;
  mine.keyed = true;
  Item theirs = item("k2", kOther, 1);
  theirs.id = 11;
  theirs.keyed = true;
  // Has neither an id nor the keyed flag, the state in which reacting, replying, threads, editing,
  // pinning and deleting are all withheld.
  Item plainDm = item("#i0", kOther, 1);  // arrived as plain text in a DM
  Item ownPlainDm = item("#i1", kMe, 1);
  // Keyed but without an id. Set against the two plain items above, it shows that the keyed flag
  // is enough for the full set of entries in a direct conversation.
  Item keyedDm = item("k3", kMe, 1);
  keyedDm.keyed = true;
  // No body and a poll instead. The body has to be reset because item() fills it in, and text
  // would bring the copy and forward entries into play.
  Item poll = item("p", kMe, 1);
  poll.body.reset();
  poll.id = 12;
  poll.keyed = true;
  poll.poll = content::Poll{};
  // Written under the viewer's own id, so the missing edit entry comes from the hook name and not
  // from a foreign author.
  Item hook = item("#13", kMe, 1);
  hook.id = 13;
  hook.hookName = QStringLiteral("CI");
  Item notice = item("s", kOther, 1);
  notice.id = 14;
  notice.system = true;
  // The same notice without its id, which takes reacting and replying away and leaves only copy.
  Item dmNotice = notice;
  dmNotice.id.reset();
  Item withReplies = theirs;
  withReplies.replies = {item("x", kOther, 2)};
  // Neither a body nor a poll, event or game, which is how a message that cannot be read looks to
  // the rules.
  Item locked = item("#15", kOther, 1);
  locked.id = 15;
  locked.body.reset();

  QTest::newRow("own channel message")
      << mine << false << false << false << false
      << "react, reply, Reply in thread, edit, forward, copy, delete"
      << "act delete edit";
  QTest::newRow("someone else's, no manage right") << theirs << false << false << false << false
                                                   << "react, reply, Reply in thread, forward, copy"
                                                   << "act";
  // Managing adds pin and delete to another member's message but never edit, which stays with the
  // author.
  QTest::newRow("someone else's, manage right: delete and pin")
      << theirs << false << false << true << false
      << "react, reply, Reply in thread, Pin, forward, copy, delete"
      << "act delete";
  QTest::newRow("pinned reads Unpin") << theirs << false << false << true << true
                                      << "react, reply, Reply in thread, Unpin, forward, copy, "
                                         "delete"
                                      << "act delete";
  QTest::newRow("with replies: Open thread") << withReplies << false << false << false << false
                                             << "react, reply, Open thread, forward, copy"
                                             << "act";
  // The same item as in the first row with threadMode set, so the thread entry is the only
  // difference between the two results.
  QTest::newRow("in a thread: no thread entry")
      << mine << false << true << false << false << "react, reply, edit, forward, copy, delete"
      << "act delete edit";
  // canManage is set here, so pin is offered. Edit is missing although the poll is the viewer's
  // own, and with no text there is nothing to forward or copy.
  QTest::newRow("a poll is never edited")
      << poll << false << false << true << false << "react, reply, Reply in thread, Pin, delete"
      << "act delete";
  QTest::newRow("a webhook post is never edited")
      << hook << false << false << false << false
      << "react, reply, Reply in thread, forward, copy, delete"
      << "act delete";
  QTest::newRow("a channel notice: no thread, no forward")
      << notice << false << false << false << false << "react, reply, copy"
      << "act";
  QTest::newRow("DM plain text: forward and copy only")
      << plainDm << true << false << false << false << "forward, copy"
      << "none";
  // Being the author does not help here: without an id or the keyed flag even the viewer's own
  // message cannot be deleted.
  QTest::newRow("DM own plain text: no delete, no toolbar")
      << ownPlainDm << true << false << false << false << "forward, copy"
      << "none";
  // Pin is offered although canManage is false, so in a direct conversation it does not hang on
  // that right.
  QTest::newRow("DM own keyed message")
      << keyedDm << true << false << false << false
      << "react, reply, Reply in thread, edit, Pin, forward, copy, delete"
      << "act delete edit";
  QTest::newRow("DM notice: copy only") << dmNotice << true << false << false << false << "copy"
                                        << "none";
  QTest::newRow("an unreadable message offers neither forward nor copy")
      << locked << false << false << false << false << "react, reply, Reply in thread"
      << "act";
}

void ChatTest::rightsOfTheActionSheet() {
  QFETCH(Item, it);
  QFETCH(bool, dm);
  QFETCH(bool, threadMode);
  QFETCH(bool, canManage);
  QFETCH(bool, pinned);
  QFETCH(QString, expected);
  QFETCH(QString, toolbar);
  // The context is filled by position and its first four fields are all bool, so two swapped ones
  // would still compile. The order is dm, threadMode, canManage, pinned and then the viewer's id.
  const chat::MessageRights r =
      chat::messageRights(it, chat::ActionContext{dm, threadMode, canManage, pinned, kMe});
  QCOMPARE(sheet(r), expected);
  // The flags count only when the toolbar is shown at all. An item may allow actions in its sheet
  // and still give an empty bar, which is written as "none" below.
  QStringList bar;
  if (r.toolbar) {
    if (r.canAct)
      bar << "act";
    if (r.remove)
      bar << "delete";
    if (r.toolbarEdit)
      bar << "edit";
  }
  QCOMPARE(bar.isEmpty() ? QStringLiteral("none") : bar.join(QLatin1Char(' ')), toolbar);
  // Whatever the case, the row's thread action and the sheet's thread entry have to agree.
  QCOMPARE(r.threadAction, r.thread);
}

void ChatTest::reactionToggles() {
  Item it = item("k", kOther, 1);
  // Taken from the list by its position and then checked against its code points, so a reordering
  // of the quick reactions shows up here.
  const QString heart = chat::quickReactions()[1];
  // The second code point is the variation selector. QString compares code units, so the same
  // heart without it would be a different string and would not match a reaction stored with it.
  QCOMPARE(heart, QStringLiteral(u"\u2764\uFE0F"));
  QCOMPARE(chat::quickReactions().size(), qsizetype{6});
  // Pressing turns the reaction on unless the viewer is among those who already gave it. With
  // nobody, and with only kOther, the answer is on; with kOther and kMe it is off.
  QVERIFY(chat::reactionTurnsOn(it, heart, kMe));
  it.reactions = {content::Reaction{heart, {kOther}}};
  QVERIFY(chat::reactionTurnsOn(it, heart, kMe));
  it.reactions = {content::Reaction{heart, {kOther, kMe}}};
  QVERIFY(!chat::reactionTurnsOn(it, heart, kMe));
}

void ChatTest::spokenContentOfAMessage_data() {
  QTest::addColumn<Item>("message");
  QTest::addColumn<QString>("spoken");
  // Starts each case from the same readable message and lets the row's lambda alter it. The
  // parameter is auto because every row passes a lambda of its own type.
  const auto with = [](auto change) {
    Item i = item(QStringLiteral("k"), 1, 1);
    change(i);
    return i;
  };
  QTest::newRow("text") << with([](Item&) {}) << QStringLiteral("text");
  // The edited mark is a line of its own after the content, joined by a line break.
  QTest::newRow("edited text") << with([](Item& i) { i.edited = true; })
                               << QStringLiteral("text\nEdited");
  // With the body gone and no poll, event or game in its place, the reader hears a sentence rather
  // than silence.
  QTest::newRow("locked") << with([](Item& i) { i.body.reset(); })
                          << QStringLiteral("This message can't be read on this device yet.");
  QTest::newRow("poll") << with([](Item& i) {
    i.body.reset();
    i.poll = content::Poll{QStringLiteral("Lunch?"), {}, false, {}};
  }) << QStringLiteral("Poll: Lunch?");
  QTest::newRow("event") << with([](Item& i) {
    i.body.reset();
    i.event = content::EventInfo{QStringLiteral("Meetup"), 0, {}, {}, {}};
  }) << QStringLiteral("Event: Meetup");
  QTest::newRow("game") << with([](Item& i) {
    i.body.reset();
    i.game = content::TicTacToe{};
  }) << QStringLiteral("Tic-tac-toe game");
  // An empty text with a sticker and attachments says only those; a
  // forwarded forum post says its title and origin first.
  QTest::newRow("sticker and attachments") << with([](Item& i) {
    // The body is present but empty, unlike the one reset in the "locked" row, so no unreadable
    // notice is spoken and no blank line is added.
    i.body = QString();
    i.sticker = content::Sticker{QStringLiteral("s1"), QStringLiteral("wave")};
    content::Attachment image;
    image.kind = QStringLiteral("image");
    image.name = QStringLiteral("cat.png");
    // Left without a name on purpose: a voice attachment is spoken by its kind alone, while image
    // and file say their names.
    content::Attachment voice;
    voice.kind = QStringLiteral("voice");
    content::Attachment file;
    file.kind = QStringLiteral("file");
    file.name = QStringLiteral("notes.txt");
    i.attachments = {image, voice, file};
  }) << QStringLiteral("Sticker: wave\nImage: cat.png\nVoice message\nFile: notes.txt");
  // The body keeps its default "text" and comes last, which fixes the order as title, origin,
  // body.
  QTest::newRow("forwarded post") << with([](Item& i) {
    i.title = QStringLiteral("Plans");
    i.forwardedFrom = QStringLiteral("#general");
  }) << QStringLiteral("Plans\nForwarded from #general\ntext");
}

void ChatTest::spokenContentOfAMessage() {
  QFETCH(Item, message);
  QFETCH(QString, spoken);
  QCOMPARE(chat::spokenContent(message), spoken);
}

void ChatTest::replyPreviewAndThreadTexts() {
  // A null pointer is a valid argument and means that the answered message is not among the loaded
  // ones. A message that is loaded but unreadable gives an empty text instead, as the locked item
  // below shows.
  QCOMPARE(chat::replyPreview(nullptr), QStringLiteral("Original message not loaded"));
  Item poll = item("p", 1, 1);
  poll.body.reset();
  poll.poll = content::Poll{QStringLiteral("Lunch?"), {}, false, {}};
  QCOMPARE(chat::replyPreview(&poll), QStringLiteral(u"\U0001F4CA Lunch?"));
  Item event = item("e", 1, 1);
  event.body.reset();
  event.event = content::EventInfo{QStringLiteral("Meetup"), 0, {}, {}, {}};
  QCOMPARE(chat::replyPreview(&event), QStringLiteral(u"\U0001F4C5 Meetup"));
  Item locked = item("l", 1, 1);
  locked.body.reset();
  QCOMPARE(chat::replyPreview(&locked), QString());

  Item root = item("r", 1, 1);
  // Zero takes the plural and one takes the singular, so both edges of the count are checked here
  // and just below.
  QCOMPARE(chat::threadHeader(&root), QStringLiteral(u"Thread \u00B7 0 replies"));
  QCOMPARE(chat::threadHeader(nullptr),
           QStringLiteral("This thread's first message isn't loaded."));
  root.replies = {item("a", 2, 2)};
  QCOMPARE(chat::threadHeader(&root), QStringLiteral(u"Thread \u00B7 1 reply"));
  // Three replies by two people show two authors; five people, the first
  // three in the order of their first reply.
  root.replies = {item("a", 2, 2), item("b", 3, 3), item("c", 2, 4)};
  QCOMPARE(chat::repliesLabel(root.replies.size()), QStringLiteral("3 replies"));
  QCOMPARE(chat::threadAuthors(root), (QList<qint64>{2, 3}));
  // Author 5 replies twice but takes only one place, so the fourth reply, by 3, still makes the
  // list. Authors 2 and 1 come after the three places are full.
  root.replies = {item("a", 5, 2), item("b", 4, 3), item("c", 5, 4),
                  item("d", 3, 5), item("e", 2, 6), item("f", 1, 7)};
  QCOMPARE(chat::threadAuthors(root), (QList<qint64>{5, 4, 3}));
}

void ChatTest::typingAndPostingTexts() {
  // The name is used only when exactly one person types. For several the text gives just their
  // number, so an empty name does no harm there.
  QCOMPARE(chat::typingText({}, QString()), QString());
  QCOMPARE(chat::typingText({4}, QStringLiteral("bob")), QStringLiteral(u"bob is typing\u2026"));
  QCOMPARE(chat::typingText({4, 5, 6}, QString()), QStringLiteral(u"3 people are typing\u2026"));

  chat::PostingInput channel;
  channel.channelName = QStringLiteral("general");
  channel.canSend = true;
  // 90 seconds pass through the same rounding as durationLabel and read "2 minutes" in the text
  // below.
  channel.slowmode = 90;
  chat::Posting p = chat::postingFor(channel);
  QVERIFY(p.canPost);
  QCOMPARE(p.hint, QStringLiteral("Message #general"));
  QCOMPARE(p.slowModeText, QStringLiteral("Slow mode: one message every 2 minutes"));
  // Someone who manages the channel never sees slow mode.
  channel.canManage = true;
  QCOMPARE(chat::postingFor(channel).slowModeText, QString());

  // Copied from the channel input with its name still set, so the thread wording has to win over
  // "Message #general".
  chat::PostingInput thread = channel;
  thread.threadMode = true;
  QCOMPARE(chat::postingFor(thread).hint, QStringLiteral("Reply in thread"));
  // Nothing but dm is set. canSend is left at its default and posting is still allowed, so a
  // direct conversation does not ask for that right.
  chat::PostingInput dm;
  dm.dm = true;
  p = chat::postingFor(dm);
  QVERIFY(p.canPost);
  QCOMPARE(p.hint, QStringLiteral("Message"));

  // Who may not post: a time-out first, in an announcement channel too; then
  // the announcement; then the plain refusal.
  chat::PostingInput denied;
  // canSend is left unset here, which is what refuses the post. All the reasons are set at once
  // and then removed one by one, so each step shows the next in rank.
  denied.channelName = QStringLiteral("news");
  denied.announcement = true;
  // A slow mode is set, yet its text stays empty, since it would mean nothing to someone who
  // cannot post at all.
  denied.slowmode = 30;
  const qint64 until = at(5, 14, 7);
  denied.timeoutUntilMs = until;
  p = chat::postingFor(denied);
  QVERIFY(!p.canPost);
  QCOMPARE(p.slowModeText, QString());
  QCOMPARE(p.noticeKind, QStringLiteral("timeout"));
  // The expected time goes through the same UiText::timeLabel, so the check does not depend on how
  // the machine writes a time of day.
  QCOMPARE(p.notice, QStringLiteral("You're timed out on this server until ") +
                         UiText::timeLabel(until) + QStringLiteral(". You can still read."));
  denied.timeoutUntilMs.reset();
  p = chat::postingFor(denied);
  QCOMPARE(p.noticeKind, QStringLiteral("announcement"));
  QCOMPARE(p.notice, QStringLiteral("Only some roles post in #news. You can still react."));
  denied.announcement = false;
  QCOMPARE(chat::postingFor(denied).notice,
           QStringLiteral("You don't have permission to send messages here."));
}

using OptId = std::optional<qint64>;

void ChatTest::oneConversationPerView_data() {
  QTest::addColumn<OptId>("channel");
  QTest::addColumn<OptId>("peer");
  QTest::addColumn<OptId>("shownChannel");
  QTest::addColumn<OptId>("shownPeer");
  QTest::newRow("a channel") << OptId(7) << OptId() << OptId(7) << OptId();
  QTest::newRow("a direct conversation") << OptId() << OptId(9) << OptId() << OptId(9);
  // The deciding row: with both given, the channel is shown and the peer comes back empty, rather
  // than both being passed on.
  QTest::newRow("a channel beside the last peer") << OptId(7) << OptId(9) << OptId(7) << OptId();
  QTest::newRow("nothing") << OptId() << OptId() << OptId() << OptId();
}

// A chat view shows exactly one conversation: a channel when one is given,
// whatever peer comes with it.
void ChatTest::oneConversationPerView() {
  QFETCH(OptId, channel);
  QFETCH(OptId, peer);
  QFETCH(OptId, shownChannel);
  QFETCH(OptId, shownPeer);
  const chat::Conversation shown = chat::conversationOf(channel, peer);
  // Both halves are checked in every row, so a result that named the right conversation but kept
  // the other one as well would fail.
  QCOMPARE(shown.channel, shownChannel);
  QCOMPARE(shown.peer, shownPeer);
}

void ChatTest::introAboveTheOldestMessage() {
  // everyone is left at its default, which gives the "hash" icon here. Only setting it to false
  // below turns the icon into the lock.
  chat::IntroInput channel;
  channel.channelName = QStringLiteral("general");
  channel.topic = QStringLiteral("Say hi");
  chat::Intro i = chat::introFor(channel);
  QCOMPARE(i.kind, QStringLiteral("channel"));
  QCOMPARE(i.icon, QStringLiteral("hash"));
  QCOMPARE(i.title, QStringLiteral("Welcome to #general!"));
  QCOMPARE(i.topic, QStringLiteral("Say hi"));
  QCOMPARE(i.text, QStringLiteral(
                       "This is the start of #general. Messages here are end-to-end encrypted."));
  channel.everyone = false;  // a private channel wears the lock
  QCOMPARE(chat::introFor(channel).icon, QStringLiteral("lock"));

  chat::IntroInput dm;
  dm.dm = true;
  i = chat::introFor(dm);
  QCOMPARE(i.kind, QStringLiteral("dm"));
  QCOMPARE(i.text, QStringLiteral("This is the start of your direct messages. Only the two of "
                                  "you can read them."));

  // In a thread the header stands there, in a channel or a direct
  // conversation alike.
  chat::IntroInput thread = channel;
  thread.threadMode = true;
  thread.threadHeader = chat::threadHeader(nullptr);
  i = chat::introFor(thread);
  QCOMPARE(i.kind, QStringLiteral("thread"));
  QCOMPARE(i.title, QStringLiteral("This thread's first message isn't loaded."));
  QCOMPARE(i.text, QString());
}

void ChatTest::forumSearchOrderAndCards() {
  // The oldest post by its own time, 1 March, but its second reply dates from 4 March at 10:00,
  // later than anything else in the list.
  Item old = item(QStringLiteral("old"), 1, at(1, 9, 0));
  old.title = QStringLiteral("Release Notes");
  old.body = QStringLiteral("what changed");
  // A reply a minute ago lifts the oldest post above newer ones.
  old.replies = {item(QStringLiteral("r1"), 2, at(4, 9, 0)),
                 item(QStringLiteral("r2"), 3, at(4, 10, 0))};
  Item mid = item(QStringLiteral("mid"), 2, at(3, 9, 0));
  mid.title = QStringLiteral("Bugs");
  mid.body = QString();
  // Has neither a title nor a body, so the search finds no text in it and its card needs a
  // fallback heading.
  Item poll = item(QStringLiteral("poll"), 3, at(2, 9, 0));
  poll.body.reset();
  poll.poll = content::Poll{};
  Item plain = item(QStringLiteral("plain"), 1, at(2, 10, 0));
  plain.body = QStringLiteral("Lunch on Friday?");
  // Poll stands before plain here although plain is an hour newer, so the expected order cannot
  // come from leaving the input as it is.
  const QList<const Item*> posts{&old, &mid, &poll, &plain};

  const auto keys = [](const QList<const Item*>& list) {
    QStringList out;
    for (const Item* i : list)
      out << i->key;
    return out;
  };
  QCOMPARE(chat::lastActivity(old), at(4, 10, 0));
  QCOMPARE(chat::lastActivity(mid), at(3, 9, 0));
  struct Case {
    const char* query;
    QStringList keys;
  };
  // The order by last activity is old (4 March, 10:00), mid (3 March, 9:00), plain (2 March,
  // 10:00), poll (2 March, 9:00). An empty query keeps every post, even the poll without any text.
  const QList<Case> cases{
      {"", {"old", "mid", "plain", "poll"}},
      {"  release ", {"old"}},  // trimmed, not case-sensitive
      {"CHANGED", {"old"}},     // the body counts
      {"notes what", {"old"}},  // title and body joined by a space
      {"lunch", {"plain"}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases)
    QCOMPARE(keys(chat::forumPosts(posts, QString::fromUtf8(c.query))), c.keys);

  struct CardCase {
    const Item* post;
    const char* heading;
    const char* body;
  };
  // When the body has moved up to be the heading, the card's body stays empty so that the same
  // words are not shown twice.
  const QList<CardCase> cards{
      {&old, "Release Notes", "what changed"},
      {&mid, "Bugs", ""},                // a title with an empty message
      {&plain, "Lunch on Friday?", ""},  // no title: the body heads the card
      {&poll, "Post", ""},               // neither
  };
  for (const CardCase& c : cards) {
    const chat::ForumCard card = chat::forumCard(*c.post);
    QCOMPARE(card.heading, QString::fromUtf8(c.heading));
    QCOMPARE(card.body, QString::fromUtf8(c.body));
  }
  QCOMPARE(chat::forumEmptyText(true), QStringLiteral("No posts match."));
  QCOMPARE(chat::forumEmptyText(false), QStringLiteral("No posts yet. Start the first one!"));
}

void ChatTest::newForumPostText() {
  // A title of spaces counts as missing, and without a title there is no post: the result is empty
  // even though a body was given.
  QCOMPARE(chat::newPostText(QStringLiteral("   "), QStringLiteral("body")), QString());
  QCOMPARE(chat::newPostText(QString(), QString()), QString());
  const QString text = chat::newPostText(QStringLiteral("  Ideas "), QStringLiteral("\n more \n"));
  // Checked by a round trip: the text is folded back into an item as if it had been received, so
  // what matters is what a reader gets and not the encoded form. Title and body both come back
  // trimmed.
  const QList<Item> items = content::fold({content::Raw{1, 7, at(1, 9, 0), text}});
  QCOMPARE(items.size(), 1);
  QCOMPARE(items[0].title, std::optional<QString>(QStringLiteral("Ideas")));
  QCOMPARE(items[0].body, std::optional<QString>(QStringLiteral("more")));
}

// ------------------------------------------------------------ real states

void ChatTest::startServer() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  // A failed check here returns only from this helper, not from the test that called it. That is
  // why the caller goes on to test _general.
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  // The server has to run before its address is known, and the address has to be known before the
  // users are registered against it.
  _server = std::make_unique<vel::devserver::TestServer>();
  _url = QString::fromStdString(_server->ws_url());
  _alice = registerUser(_dir, _url, QStringLiteral("chat_alice"));
  _bob = registerUser(_dir, _url, QStringLiteral("chat_bob"));
  get(_alice->state->start(), 30'000);
  get(_bob->state->start(), 30'000);
  get(_alice->state->createServer(QStringLiteral("Chat")), 30'000);
  // Creating the server leaves it and a channel of it selected in Alice's state, and the ids are
  // read from there. A missing selection gives 0, which the tests' guards catch.
  _space = _alice->state->serverId().value_or(0);
  _general = _alice->state->channelId().value_or(0);
}

void ChatTest::cleanupTestCase() {
  // Every request sent so far is answered before the sessions go (one
  // connection answers in order).
  _live.reset();
  // The users are null when no server test ran, for instance when a single rule test was chosen on
  // the command line. _live is dropped before this because it was given Bob's state, which goes
  // below.
  if (_alice) {
    (void)vel::app::test::get(_alice->core.servers());
    (void)vel::app::test::get(_bob->core.servers());
  }
  // The users go first and the server last, the reverse of the order in which startServer makes
  // them, so no session outlives the server it talks to.
  _bob.reset();
  _alice.reset();
  _server.reset();
}

// A pushed message inserts its rows without a reset and without folding the
// conversation again; an edit changes its one row; a deletion removes it.
void ChatTest::channelRowsChangeInPlace() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  // The one call that sets up the server, made here because this is the first slot that needs it.
  // A later slot run alone stops at its own check of _general.
  startServer();
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;

  ChatItems items;
  items.setState(&alice);
  items.setChannel(_general);
  RowModel& rows = *items.rows();
  QCOMPARE(rows.count(), 0);
  // The spies are attached once the state and channel are set, so filling the view at the start is
  // not counted.
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changedRows(&rows, &QAbstractItemModel::dataChanged);
  // fullFolds is a running count, so it is remembered here and compared after the messages have
  // arrived.
  const int folds = items.fullFolds();

  const QString first = content::textMessage(QStringLiteral("hello"));
  // The key is read out of the encoded message before it is sent, which lets the test look for
  // exactly this message in the rows later.
  const QString key = QString::fromStdString((*content::decodeEnv(first))["k"].get<std::string>());
  get(alice.sendRaw(first, _general, std::nullopt));
  // The first message of the channel brings two rows, the day separator at 0 and the message at 1.
  QVERIFY(waitUntil([&] { return rows.count() == 2; }));
  QCOMPARE(rows.rows()[0][QStringLiteral("kind")].toString(), QStringLiteral("day"));
  QCOMPARE(rows.rows()[1][QStringLiteral("key")].toString(), key);
  QVERIFY(rows.rows()[1][QStringLiteral("head")].toBool());
  get(alice.sendRaw(content::textMessage(QStringLiteral("again")), _general, std::nullopt));
  QVERIFY(waitUntil([&] { return rows.count() == 3; }));
  // Sent by the same author moments later, so it continues the group.
  QVERIFY(!rows.rows()[2][QStringLiteral("head")].toBool());
  QCOMPARE(rows.rows()[2][QStringLiteral("body")].toString(), QStringLiteral("again"));
  QCOMPARE(resets.count(), 0);
  QCOMPARE(removed.count(), 0);
  QCOMPARE(items.fullFolds(), folds);  // appended, not folded again
  // Rights reach the row: the owner may act and delete.
  QVERIFY(rows.rows()[2][QStringLiteral("toolbarEdit")].toBool());

  // An edit: the first row changes, nothing else moves.
  inserted.clear();
  changedRows.clear();
  get(alice.sendRaw(content::editMessage(key, QStringLiteral("hello there"), {}), _general,
                    std::nullopt));
  // Waits on the flag and not on the row count, which an edit leaves at 3.
  QVERIFY(waitUntil([&] { return rows.rows()[1][QStringLiteral("edited")].toBool(); }));
  QCOMPARE(rows.rows()[1][QStringLiteral("body")].toString(), QStringLiteral("hello there"));
  QCOMPARE(rows.count(), 3);
  QCOMPARE(inserted.count(), 0);
  QCOMPARE(removed.count(), 0);
  QCOMPARE(changedRows.count(), 1);
  // The first argument of dataChanged is the top left index. Row 1 is the edited message because
  // the day separator holds row 0.
  QCOMPARE(changedRows.first()[0].toModelIndex().row(), 1);

  // The message actions follow the item.
  MessageActions actions;
  // The actions find their message through the view and its key, so their labels follow the row:
  // "Pin" here turns into "Unpin" once the pin has come through, without setting anything again.
  actions.setItems(&items);
  actions.setItemKey(key);
  QVERIFY(actions.found() && actions.edit() && actions.remove());
  QVERIFY(actions.pin());  // the owner manages the channel
  QCOMPARE(actions.pinLabel(), QStringLiteral("Pin"));

  // A pin reaches the row once the channel's pins are fetched again.
  get(alice.setPinned(_general, *items.item(key)->id, true));
  QVERIFY(waitUntil([&] { return rows.rows()[1][QStringLiteral("pinned")].toBool(); }));
  QCOMPARE(actions.pinLabel(), QStringLiteral("Unpin"));

  // A deletion removes the second row.
  const QString secondKey = rows.rows()[2][QStringLiteral("key")].toString();
  get(alice.deleteItem(_general, std::nullopt, *items.item(secondKey)));
  QVERIFY(waitUntil([&] { return rows.count() == 2; }));
  // With the second message gone, the last row is the first message again, and its day separator
  // is still above it.
  QCOMPARE(rowKeys(rows).last(), key);
  QCOMPARE(removed.count(), 1);
  QCOMPARE(resets.count(), 0);
}

// An older page goes in above the loaded rows, which stay as they were.
void ChatTest::olderPageIsPrependedKeepingTheRows() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;
  // Five more than one page, besides what the slot before left in the channel, so at least one
  // older page remains after the first load.
  for (int i = 0; i < AppState::kHistoryPage + 5; ++i)
    get(alice.core().sendChannel(_general, QStringLiteral("line %1").arg(i)));

  // bob joins afterwards: his first load holds the newest page only.
  AppState& bob = *_bob->state;
  get(bob.joinServer(get(_alice->core.createInvite(_space, false))), 30'000);
  // The exact size shows that one full page was loaded and no more. Opening the view earlier could
  // make "before" a partial page.
  QVERIFY(
      waitUntil([&] { return bob.history().value(_general).size() == AppState::kHistoryPage; }));
  ChatItems items;
  items.setState(&bob);
  items.setChannel(_general);
  RowModel& rows = *items.rows();
  const QStringList before = itemRowKeys(rows);
  QVERIFY(!before.isEmpty());
  // The reading position sits on a message row, never on the day above it.
  QCOMPARE(rows.rows()[0][QStringLiteral("kind")].toString(), QStringLiteral("day"));
  // Row 0 is the day separator, so a position above the list lands on row 1. A row that is already
  // a message is kept, and a position past the end gives -1.
  QCOMPARE(items.readingAnchor(-1), 1);
  QCOMPARE(items.readingAnchor(2), 2);
  QCOMPARE(items.readingAnchor(rows.count()), -1);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);

  // The flag is checked right after the call with no waiting in between, so loadOlder has to set
  // it at once. The second call then arrives while the first load is still running.
  items.loadOlder();
  QVERIFY(items.loadingOlder());
  items.loadOlder();  // one load at a time
  QVERIFY(waitUntil([&] { return !items.loadingOlder(); }));
  const QStringList after = itemRowKeys(rows);
  QVERIFY(after.size() > before.size());
  // The old keys must form the tail of the new list, in the same order. With 50 rows before and 56
  // after, mid(6) has to return the same 50.
  QCOMPARE(after.mid(after.size() - before.size()), before);
  QCOMPARE(resets.count(), 0);
  QCOMPARE(removed.count(), 0);
  // How many rows, the day separator included, now stand above the message rows that were there
  // before.
  const int above = rows.count() - static_cast<int>(before.size());
  for (const auto& args : inserted)
    QVERIFY(args[2].toInt() < above);  // every new row stands above the kept ones
  // The oldest of the channel's first messages now shows.
  QCOMPARE(rows.rows()[0][QStringLiteral("kind")].toString(), QStringLiteral("day"));
}

// What a row shows on another member's view: the mention highlight, the
// reply preview (loaded or not), the thread chip and the reactions; the
// thread view holds the root and its reply.
void ChatTest::rowsCarryRepliesThreadsReactionsAndMentions() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  ChatItems items;
  items.setState(&bob);
  items.setChannel(_general);
  const RowModel& rows = *items.rows();
  // Gives an empty map when the key is not shown, so a wait can ask for a row that has not arrived
  // yet and a check can prove that a message has no row.
  const auto row = [&](const QString& key) {
    for (const QVariantMap& r : rows.rows()) {
      if (r[QStringLiteral("key")] == key)
        return r;
    }
    return QVariantMap();
  };
  // Reads the message's own key from its encoded form, so replies and threads can name a message
  // before it is sent.
  const auto keyOf = [](const QString& text) {
    return QString::fromStdString((*content::decodeEnv(text))["k"].get<std::string>());
  };

  const QString root = content::textMessage(QStringLiteral("root"));
  content::TextOptions mention;
  mention.replyTo = keyOf(root);
  mention.mentions = {bob.myId()};
  const QString reply = content::textMessage(QStringLiteral("@chat_bob look"), mention);
  content::TextOptions lost;
  // A key that no message carries, which puts the row in the state of answering something not
  // loaded.
  lost.replyTo = QStringLiteral("nothing-here");
  const QString orphan = content::textMessage(QStringLiteral("what?"), lost);
  content::TextOptions inThread;
  inThread.thread = keyOf(root);
  const QString threadReply = content::textMessage(QStringLiteral("in thread"), inThread);
  for (const QString& text : {root, reply, orphan, threadReply})
    get(alice.sendRaw(text, _general, std::nullopt));
  const QString thumbs = chat::quickReactions()[0];
  get(bob.sendRaw(content::reaction(keyOf(root), thumbs, true), _general, std::nullopt));

  // Waits for the effects of both senders: the reaction is Bob's, and the thread chip needs the
  // last of Alice's four messages.
  QVERIFY(waitUntil([&] {
    return !row(keyOf(root))[QStringLiteral("reactions")].toList().isEmpty() &&
           row(keyOf(root))[QStringLiteral("threadChip")].toBool() && !row(keyOf(orphan)).isEmpty();
  }));
  const QVariantMap r = row(keyOf(reply));
  QCOMPARE(r[QStringLiteral("highlight")].toString(), QStringLiteral("mention"));
  QCOMPARE(r[QStringLiteral("highlightColor")].toString(), QStringLiteral("#fff0b232"));
  QVERIFY(r[QStringLiteral("head")].toBool());  // a reply begins a group
  QVERIFY(r[QStringLiteral("replyLoaded")].toBool());
  QCOMPARE(r[QStringLiteral("replyFrom")].toLongLong(), alice.myId());
  QCOMPARE(r[QStringLiteral("replyText")].toString(), QStringLiteral("root"));
  const QVariantMap o = row(keyOf(orphan));
  QVERIFY(!o[QStringLiteral("replyLoaded")].toBool());
  QCOMPARE(o[QStringLiteral("replyText")].toString(),
           QStringLiteral("Original message not loaded"));
  // The mention highlight depends on the mentions list, and this message names nobody.
  QCOMPARE(o[QStringLiteral("highlight")].toString(), QString());
  const QVariantMap top = row(keyOf(root));
  QCOMPARE(top[QStringLiteral("repliesLabel")].toString(), QStringLiteral("1 reply"));
  QCOMPARE(top[QStringLiteral("threadAuthors")].toList(), QVariantList{alice.myId()});
  const QVariantMap chip = top[QStringLiteral("reactions")].toList().first().toMap();
  QCOMPARE(chip[QStringLiteral("emoji")].toString(), thumbs);
  QCOMPARE(chip[QStringLiteral("count")].toInt(), 1);
  // Bob reacted and this is his view, so the one reaction counted is his own.
  QVERIFY(chip[QStringLiteral("mine")].toBool());
  // The thread reply is not a row of its own, and bob may not delete
  // alice's messages.
  QVERIFY(row(keyOf(threadReply)).isEmpty());
  QVERIFY(!top[QStringLiteral("canDelete")].toBool());

  MessageActions actions;
  actions.setItems(&items);
  actions.setItemKey(keyOf(root));
  // The row already holds Bob's reaction, so pressing the same one would take it back.
  QVERIFY(!actions.reactionTurnsOn(thumbs));  // pressed again, it is taken back
  QCOMPARE(actions.threadLabel(), QStringLiteral("Open thread"));

  ChatItems thread;
  thread.setState(&bob);
  thread.setChannel(_general);
  // The same channel as above, narrowed to one thread. The thread reply, which had no row of its
  // own in the channel's view, becomes one here below its root.
  thread.setThreadRoot(keyOf(root));
  QVERIFY(thread.rootLoaded());
  QCOMPARE(thread.threadHeader(), QStringLiteral(u"Thread \u00B7 1 reply"));
  QCOMPARE(itemRowKeys(*thread.rows()), (QStringList{keyOf(root), keyOf(threadReply)}));
  // Inside a thread there is no thread action, so no chip.
  QVERIFY(!thread.rows()->rows()[1][QStringLiteral("threadChip")].toBool());
  // The same view moves to a key that is not loaded. It has to drop the old thread's rows as well
  // as change its header.
  thread.setThreadRoot(QStringLiteral("not-loaded"));
  QCOMPARE(thread.threadHeader(), QStringLiteral("This thread's first message isn't loaded."));
  QCOMPARE(thread.rows()->count(), 0);
}

// A direct conversation is read from the local cache on every change; a
// sent message is appended without folding the conversation again.
void ChatTest::directConversationAppendsInPlace() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();
  ChatItems items;
  items.setState(&alice);
  items.setPeer(bob);
  const RowModel& rows = *items.rows();
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  // Taken after the peer is set, so the fold that opens the conversation is not counted against
  // the two messages.
  const int folds = items.fullFolds();

  get(alice.sendRaw(content::textMessage(QStringLiteral("hi bob")), std::nullopt, bob));
  // Counts message rows only, since the first message may bring a day separator with it.
  QVERIFY(waitUntil([&] { return itemRowKeys(rows).size() == 1; }));
  get(alice.sendRaw(QStringLiteral("plain words"), std::nullopt, bob));
  QVERIFY(waitUntil([&] { return itemRowKeys(rows).size() == 2; }));
  QCOMPARE(items.fullFolds(), folds);
  QCOMPARE(resets.count(), 0);
  const QVariantMap plain = rows.rows().last();
  // The plain text carries no key, so its row is named by its position in the conversation,
  // counted from 0. "hi bob" is message 0 and this one is 1.
  QCOMPARE(plain[QStringLiteral("key")].toString(), QStringLiteral("#i1"));
  // Plain text is grouped like any other message: same author, no gap, so no new head.
  QVERIFY(!plain[QStringLiteral("head")].toBool());
  // Plain text in a direct conversation cannot be acted on.
  QVERIFY(!plain[QStringLiteral("canAct")].toBool());
  QVERIFY(!plain[QStringLiteral("canDelete")].toBool());
  QVERIFY(!plain[QStringLiteral("toolbar")].toBool());
  QVERIFY(!plain[QStringLiteral("toolbarEdit")].toBool());
}

// After a direct conversation the selection keeps its peer while a space's
// channel is open: views given both show the channel's messages, its
// intro, its posting rules and its typing line.
void ChatTest::aChannelViewIgnoresTheLastDirectPeer() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;
  const qint64 bob = _bob->state->myId();
  alice.selectDm(bob);
  get(alice.selectServer(_space, _general));
  // Holds the situation under test in place: the channel is open and the state still names Bob as
  // the direct peer.
  QCOMPARE(alice.dmPeer(), OptId(bob));
  const auto hasBody = [](const RowModel& rows, const QString& body) {
    for (const QVariantMap& row : rows.rows())
      if (row.value(QStringLiteral("body")).toString() == body)
        return true;
    return false;
  };

  ChatItems items;
  items.setState(&alice);
  // The peer is set first and the channel second, so the view passes through the direct
  // conversation before the channel takes over.
  items.setPeer(bob);
  items.setChannel(_general);
  // The view reports only what it shows. The hidden peer is kept inside, as its return at the end
  // proves, but reads as an invalid value for now.
  QVERIFY(!items.peer().isValid());
  QCOMPARE(items.channel(), QVariant(_general));
  QVERIFY(waitUntil([&] { return !itemRowKeys(*items.rows()).isEmpty(); }));
  // The message was sent to Bob directly in the slot before this one, so its absence means that
  // the direct conversation is really not shown.
  QVERIFY(!hasBody(*items.rows(), QStringLiteral("hi bob")));
  QCOMPARE(items.intro().value(QStringLiteral("kind")).toString(), QStringLiteral("channel"));

  PostingState posting;
  posting.setState(&alice);
  posting.setPeer(bob);
  posting.setChannel(_general);
  QCOMPARE(posting.hint(), QStringLiteral("Message #general"));

  // Bob types to Alice directly: the channel's line stays empty.
  TypingLine typing;
  typing.setState(&alice);
  typing.setPeer(bob);
  typing.setChannel(_general);
  get(_bob->core.typing(std::nullopt, alice.myId()));
  // Waits until the typing notice has reached Alice's state. Checking the line's count straight
  // away could pass simply because nothing had arrived.
  QVERIFY(waitUntil([&] { return alice.typingIn(std::nullopt, bob) == QList<qint64>{bob}; }));
  QCOMPARE(typing.count(), 0);

  // Without the channel the same view is the direct conversation again.
  items.setChannel(QVariant());
  QCOMPARE(items.peer(), QVariant(bob));
  QVERIFY(waitUntil([&] { return hasBody(*items.rows(), QStringLiteral("hi bob")); }));
}

// Each kind of event that touches the open conversation leaves the view
// kept open (every row of it read before, so kept rows are made again only
// where the event reaches them) with the rows a view opened afresh shows;
// an event elsewhere changes none of its rows.
void ChatTest::eventsLeaveTheRowsOfAFreshView_data() {
  QTest::addColumn<QString>("event");
  // The order matters because the rows share one view and its messages. "delete" removes the root
  // that the edits, the reaction, the pin and the thread reply act on, so only events that do not
  // need it may follow.
  for (const char* event : {"message", "edit", "reaction", "pin", "thread reply", "reply edited",
                            "delete", "typing", "elsewhere"})
    QTest::newRow(event) << QString::fromLatin1(event);
}

void ChatTest::eventsLeaveTheRowsOfAFreshView() {
  using vel::app::test::get;
  using vel::app::test::waitUntil;
  QFETCH(QString, event);
  QVERIFY(_general != 0);
  AppState& alice = *_alice->state;
  AppState& bob = *_bob->state;
  const auto keyOf = [](const QString& text) {
    return QString::fromStdString((*content::decodeEnv(text))["k"].get<std::string>());
  };
  // Runs for whichever row comes first, so any single row of the table can also be run alone once
  // the server is up.
  if (!_live) {
    // Alice's message and Bob's reply to it, read through Bob's view.
    const QString root = content::textMessage(QStringLiteral("table root"));
    content::TextOptions answer;
    answer.replyTo = keyOf(root);
    const QString reply = content::textMessage(QStringLiteral("table reply"), answer);
    _rootKey = keyOf(root);
    _replyKey = keyOf(reply);
    get(alice.sendRaw(root, _general, std::nullopt));
    get(bob.sendRaw(reply, _general, std::nullopt));
    _live = std::make_unique<ChatItems>();
    _live->setState(&bob);
    _live->setChannel(_general);
    // The reply is the later of the two messages, so its row shows that the view is ready before
    // the first event.
    QVERIFY(waitUntil([&] { return _live->indexOfKey(_replyKey) >= 0; }));
  }
  RowModel& rows = *_live->rows();
  // Reading all rows here also makes sure that each has been built before the event. A row left
  // stale by the event would then show its old contents in the comparison at the end.
  const QList<QVariantMap> before = rows.rows();
  // New spies for each row of the table, so they count this event only and not the ones before it.
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  const auto row = [&](const QString& key) {
    const int at = _live->indexOfKey(key);
    return at < 0 ? QVariantMap() : rows.get(at);
  };

  // The event, and what shows that it reached the view.
  std::function<bool()> arrived;
  int rowsChanged = -1;  // how many rows change in place; -1: not counted
  if (event == QLatin1String("message")) {
    const QString text = content::textMessage(QStringLiteral("table next"));
    get(alice.sendRaw(text, _general, std::nullopt));
    // The key is captured by value because text ends with this branch, while the lambda is first
    // called after it.
    arrived = [&, key = keyOf(text)] {
      return _live->indexOfKey(key) >= 0;
    };
    // The new message is inserted, and none of the rows already there may be reported as changed.
    rowsChanged = 0;
  } else if (event == QLatin1String("edit")) {
    get(bob.sendRaw(content::editMessage(_replyKey, QStringLiteral("table reply, edited"), {}),
                    _general, std::nullopt));
    arrived = [&] {
      return row(_replyKey)[QStringLiteral("edited")].toBool();
    };
    // Only the reply itself: no row answers it, so no other preview depends on its text.
    rowsChanged = 1;
  } else if (event == QLatin1String("reaction")) {
    get(bob.sendRaw(content::reaction(_rootKey, chat::quickReactions()[0], true), _general,
                    std::nullopt));
    arrived = [&] {
      return !row(_rootKey)[QStringLiteral("reactions")].toList().isEmpty();
    };
    rowsChanged = 1;
  } else if (event == QLatin1String("pin")) {
    get(alice.setPinned(_general, *_live->item(_rootKey)->id, true));
    arrived = [&] {
      return row(_rootKey)[QStringLiteral("pinned")].toBool();
    };
    rowsChanged = 1;
  } else if (event == QLatin1String("thread reply")) {
    // A thread reply gets no row in the channel. It shows only as the chip on the root, so one row
    // changes and nothing may be inserted.
    content::TextOptions inThread;
    inThread.thread = _rootKey;
    get(alice.sendRaw(content::textMessage(QStringLiteral("table thread"), inThread), _general,
                      std::nullopt));
    arrived = [&] {
      return row(_rootKey)[QStringLiteral("threadChip")].toBool();
    };
    rowsChanged = 1;
  } else if (event == QLatin1String("reply edited")) {
    // The reply's preview follows the message it answers.
    get(alice.sendRaw(content::editMessage(_rootKey, QStringLiteral("table root, edited"), {}),
                      _general, std::nullopt));
    // Waits on the preview in the reply's row and not on the root's own text, because that second
    // row is the one an update could miss.
    arrived = [&] {
      return row(_replyKey)[QStringLiteral("replyText")].toString() ==
             QLatin1String("table root, edited");
    };
    // The edited root and the reply that quotes it, each reported once.
    rowsChanged = 2;
  } else if (event == QLatin1String("delete")) {
    get(alice.deleteItem(_general, std::nullopt, *_live->item(_rootKey)));
    // rowsChanged stays at -1 here, so the count of changed rows is left open and the comparison
    // with a fresh view alone judges the rows that remain.
    arrived = [&] {
      return _live->indexOfKey(_rootKey) < 0;
    };
  } else if (event == QLatin1String("typing")) {
    get(_alice->core.typing(_general, std::nullopt));
    arrived = [&] {
      return bob.typingIn(_general, std::nullopt) == QList<qint64>{alice.myId()};
    };
    rowsChanged = 0;
  } else {
    // A message in a direct conversation of the same users.
    const int unread = bob.unreadDm().value(alice.myId());
    get(alice.sendRaw(content::textMessage(QStringLiteral("table elsewhere")), std::nullopt,
                      bob.myId()));
    // unread is captured by value since it belongs to this branch. Comparing with the earlier
    // number is needed because other direct messages may be unread already.
    arrived = [&, unread] {
      return bob.unreadDm().value(alice.myId()) > unread;
    };
    rowsChanged = 0;
  }
  QVERIFY(waitUntil(arrived));

  ChatItems fresh;
  fresh.setState(&bob);
  fresh.setChannel(_general);
  // Compares every field of every row, so a value the event should have changed but did not shows
  // up here whatever the event was.
  QCOMPARE(rows.rows(), fresh.rows()->rows());
  if (rowsChanged >= 0)
    QCOMPARE(changed.count(), rowsChanged);
  // A new message and a deletion are the two events that may add or remove rows. All the others
  // have to leave the list's length alone, without removing a row and inserting it again.
  if (event != QLatin1String("message") && event != QLatin1String("delete")) {
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
  }
  // Typing and an event elsewhere must leave the contents exactly as they were. "message" also
  // expects no changed rows but adds one, so it cannot equal the earlier list.
  if (rowsChanged == 0 && event != QLatin1String("message"))
    QCOMPARE(rows.rows(), before);
}

// Runs on a QCoreApplication: the models and rules need an event loop for the waits but no window.
// The generated file is included after it because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_GUILESS_MAIN(ChatTest)
#include "chat_test.moc"
