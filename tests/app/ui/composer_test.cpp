// The composer's and the chat tools' rules: the send path's order (a mod
// command, a replacement, a mention, a link card, the envelope) with its
// time limit on a hand-moved clock, the suggestions, the poll and event
// drafts, the forwarding filter and the pinned items, the search's matching
// and its 200 newest, and the view models on a real state against an
// in-process development server.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/content/content.hpp"
#include "app/content/mods.hpp"
#include "app/services/settings.hpp"
#include "app/ui/composer/chat_tools.hpp"
#include "app/ui/composer/composer_pipeline.hpp"
#include "app/ui/composer/drafts.hpp"
#include "app/ui/composer/message_search.hpp"
#include "app/ui/composer/suggestions.hpp"
#include "core/wire/client_msg.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;
using vel::app::test::get;
using vel::app::test::waitUntil;

namespace {

using Card = std::optional<content::LinkCard>;

// The handle is what mentions are resolved by, while the suggestions also look at
// profile.username. The tests give the two different values where a match on one must be told from
// a match on the other, as with handle "cy" and name "Zed Cy".
UiMember person(qint64 user, const QString& handle, const QString& name) {
  UiMember m;
  m.user = user;
  m.handle = handle;
  m.profile.username = name;
  return m;
}

UiChannel channel(qint64 id, const QString& name, UiChannelKind kind = UiChannelKind::text) {
  UiChannel c;
  c.id = id;
  c.name = name;
  c.kind = kind;
  return c;
}

UiServer server(qint64 id, const QString& name, QList<UiChannel> channels) {
  UiServer s;
  s.id = id;
  s.name = name;
  s.channels = std::move(channels);
  return s;
}

// The time is set by hand because the search orders hits by sentAtMs, so a test decides the
// expected order through this argument and not through the id.
UiMessage message(qint64 id, qint64 ch, qint64 from, qint64 at, const QString& text) {
  UiMessage m;
  m.id = id;
  m.channel = ch;
  m.from = from;
  m.sentAtMs = at;
  m.text = text;
  return m;
}

// A direct message carries no sender id, just whether it is mine. The code under test turns that
// flag into an id from the two ids it is given, which is why the pin and search tests check the
// sender as well.
UiDm dm(bool mine, qint64 at, const QString& text) {
  UiDm d;
  d.mine = mine;
  d.atMs = at;
  d.text = text;
  return d;
}

// The envelope with its random item key replaced by "KEY".
QString keyless(const QString& envelope) {
  // The pattern asks for exactly ten characters between the quotes, so an attachment's own "k"
  // field, such as "k":"file" or "k":"voice", is left as it is. A "key" field does not match
  // either, because the closing quote must follow the k at once. The object is static so that the
  // pattern is built once for all calls.
  static const QRegularExpression kKey(QStringLiteral("\"k\":\"[a-z0-9]{10}\""));
  QString out = envelope;
  return out.replace(kKey, QStringLiteral("\"k\":\"KEY\""));
}

QString env(const char* json) {
  // The prefix is one control character followed by three letters. The hex escape ends by itself
  // before the "o", which is not a hex digit; a prefix going on with a digit or a letter from a to
  // f would be swallowed into the escape and would need a split literal.
  return QStringLiteral("\x01ovc") + QString::fromUtf8(json);
}

// A fetcher that answers each link when the test says so.
struct HeldFetcher {
  // There is one promise for the whole object, so a HeldFetcher serves one link. A test that needs
  // a second answer makes a second holder, as the blocks of the time limit test do.
  std::shared_ptr<QPromise<Card>> promise = std::make_shared<QPromise<Card>>();
  QStringList asked;

  LinkFetcher fetcher() {
    // The lambda keeps a bare pointer to this holder, so the holder has to be alive whenever the
    // fetcher is called. The link is noted before the future is handed out, which lets a test wait
    // on asked to know that the fetch has begun.
    return [this](const QString& url) {
      asked << url;
      promise->start();
      return promise->future();
    };
  }
  void answer(Card card) {
    // The result has to go in before finish(), since a finished promise takes no further results
    // and the waiting side would then see an end without a card.
    promise->addResult(std::move(card));
    promise->finish();
  }
};

content::LinkCard exampleCard() {
  content::LinkCard card;
  card.url = QStringLiteral("https://ex.com/page");
  card.title = QStringLiteral("Example");
  return card;
}

// One input that touches each stage: the command expands to text with a link and a mention, "teh"
// is to be replaced, "@nobody" matches no one, and "@ANA" repeats the mention in other letters. Bo
// is in the list but is not mentioned, so his id 43 must not turn up. The edit test takes the same
// input to show what an edit leaves out.
ComposeInput pipelineInput() {
  ComposeInput in;
  in.mods = ModEngine::fromSources({QStringLiteral(
      "command ping \"hi @Ana, see https://ex.com/page.\"\nreplace \"teh\" \"the\"")});
  in.text = QStringLiteral("/ping teh end @nobody @ANA");
  in.mentionable = {person(42, QStringLiteral("ana"), QStringLiteral("Ana Lee")),
                    person(43, QStringLiteral("bo"), QStringLiteral("Bo"))};
  in.replyTo = QStringLiteral("rep1");
  in.thread = QStringLiteral("root1");
  return in;
}

QStringList keysOf(const QList<QVariantMap>& rows) {
  QStringList out;
  for (const QVariantMap& r : rows)
    out << r.value(QStringLiteral("key")).toString();
  return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, and each slot with a _data
// partner once per row. The tests near the end share one user, one space and one channel, so
// messages sent by an earlier test are still in the history that a later one reads. The class is
// declared in a .cpp file, so the moc output has to be included at the end of it.
class ComposerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void pipelineOrderAndEnvelopeBytes();
  void pipelineLinkCardLimitAndFailures();
  void pipelineEditAndAttachmentsOnly();
  void mentionIdsTable_data();
  void mentionIdsTable();

  void mentionSuggestionsTable_data();
  void mentionSuggestionsTable();
  void commandSuggestionsTable_data();
  void commandSuggestionsTable();
  void suggestionListsChangeOnlyWhenEntriesDo();
  void pickingAndInserting();
  void plusMenuEntries();
  void sendOrVoiceButton_data();
  void sendOrVoiceButton();

  void pollDraftRules();
  void eventDraftRules();

  void destinationsAndFilter();
  void pinnedItemsAndTiles();
  void searchMatchingAndScopes();
  void searchKeepsThe200Newest();

  void composerSendsRepliesAndEditsOnAState();
  void composerFailureRestoresTheText();
  void composerWithAChannelIgnoresThePeer();
  void pinsForwardAndSearchOnAState();

 private:
  // Members are destroyed in reverse order, so the directory, declared first, goes after the user
  // registered with it even if cleanupTestCase did not get to run.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  std::unique_ptr<test::User> _alice;
  // Both ids are 0 until initTestCase has created the space. The tests that work on a real state
  // rely on them.
  qint64 _general = 0;
  qint64 _space = 0;
};

// The steps build on each other: the library is initialised before anything uses it, the server
// has to be up to have an address to register at, and the state must be started before it can
// create a space. A failed step stops the run, as Qt Test skips the test functions when
// initTestCase fails.
void ComposerTest::initTestCase() {
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  _alice = test::registerUser(_dir, url, QStringLiteral("composer_alice"));
  AppState& state = *_alice->state;
  get(state.start(), 30'000);
  get(state.createServer(QStringLiteral("Studio")), 30'000);
  // Creating the space also selects it together with a channel, and the two optionals are read
  // without a check on that ground. The members are loaded afterwards because the mention
  // suggestions and mention ids in later tests look the user up among them.
  _space = *state.serverId();
  _general = *state.channelId();
  get(state.loadMembers(_space), 30'000);
}

void ComposerTest::cleanupTestCase() {
  // Qt Test calls this also after a failed initTestCase, when there may be no user yet, hence the
  // check. One more call through the core is waited for while the server still runs; then the user
  // goes before the server it is connected to.
  if (_alice)
    (void)get(_alice->core.servers());
  _alice.reset();
  _server.reset();
}

// ---------------------------------------------------------------------------
// The send path

void ComposerTest::pipelineOrderAndEnvelopeBytes() {
  auto clock = std::make_shared<test::ManualClock>();
  HeldFetcher held;
  // The pipeline is a temporary that is gone at the end of this statement, while the future still
  // waits for the card. The pending work therefore must not lean on the pipeline object. The clock
  // is not moved in this test, so the time limit cannot be what finishes the message.
  QFuture<QString> sent = ComposerPipeline(held.fetcher(), clock).compose(pipelineInput());
  // The command was expanded and the replacement made before the link was
  // looked for: the link inside the command's text is the one fetched.
  QCOMPARE(held.asked, QStringList{QStringLiteral("https://ex.com/page")});
  // The message waits for the preview: with the fetch unanswered and the clock standing still,
  // nothing may come out yet. An early finish would mean that the card is left out of messages
  // whose link does have one.
  QVERIFY(!sent.isFinished());
  held.answer(exampleCard());
  const QString text = get(sent);
  // The body keeps the full stop after the link, though the link that was asked for ends before
  // it. "@Ana" and "@ANA" together give the one id 42, and "@nobody" stays as plain text without
  // an id. The whole string is compared, so the order of the JSON fields counts too.
  QCOMPARE(keyless(text),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"hi @Ana, see https://ex.com/page. the end "
               "@nobody @ANA\","
               "\"lp\":{\"u\":\"https://ex.com/"
               "page\",\"t\":\"Example\"},\"th\":\"root1\",\"r\":\"rep1\",\"m\":[42]}"));
}

void ComposerTest::pipelineLinkCardLimitAndFailures() {
  auto clock = std::make_shared<test::ManualClock>();
  // The exclamation mark stands right after the link. It belongs to the sentence, so the fetcher
  // must be asked for the address without it, while the message body keeps it.
  const QString withLink = QStringLiteral("look https://a.example/x!");
  {
    // An answer just inside the limit makes the card.
    HeldFetcher held;
    auto card = fetchLinkCard(withLink, true, held.fetcher(), *clock);
    // This and the next block mark the edge of the limit from both sides: one millisecond before
    // it an answer still counts, and at exactly the limit the wait is over. The clock moves by
    // hand, so no real time passes and a slow machine cannot change the result.
    clock->advance(kLinkPreviewLimitMs - 1);
    held.answer(exampleCard());
    QCOMPARE(get(card), Card(exampleCard()));
    QCOMPARE(held.asked, QStringList{QStringLiteral("https://a.example/x")});
  }
  {
    // At the limit the message goes without a card; the late answer is
    // dropped.
    HeldFetcher held;
    auto card = fetchLinkCard(withLink, true, held.fetcher(), *clock);
    clock->advance(kLinkPreviewLimitMs);
    QCOMPARE(get(card), Card());
    // Answering after the result has been taken must do no harm: the promise is still valid and
    // the other side has simply stopped waiting for it.
    held.answer(exampleCard());
  }
  const LinkFetcher failing = [](const QString&) {
    return failedFuture<Card>(TimeoutError(QStringLiteral("network down")));
  };
  // This fetcher throws before there is a future at all, unlike the one above, whose future ends
  // in an error. Both kinds must come out as an empty card; an exception passing through here
  // would take the message with it.
  const LinkFetcher throwing = [](const QString&) -> QFuture<Card> {
    throw TimeoutError(QStringLiteral("no"));
  };
  // An empty card alone would not show whether a fetch was made, as a failed fetch gives the same
  // result. The counter makes the difference visible: both calls below end without a card and the
  // fetcher is not called once.
  int calls = 0;
  const LinkFetcher counting = [&calls](const QString&) {
    ++calls;
    return doneFuture(Card(exampleCard()));
  };
  QCOMPARE(get(fetchLinkCard(withLink, true, failing, *clock)), Card());
  QCOMPARE(get(fetchLinkCard(withLink, true, throwing, *clock)), Card());
  // No link, or previews not allowed: nothing is asked.
  QCOMPARE(get(fetchLinkCard(QStringLiteral("no link here"), true, counting, *clock)), Card());
  QCOMPARE(get(fetchLinkCard(withLink, false, counting, *clock)), Card());
  QCOMPARE(calls, 0);

  // A failed preview never stops the message.
  ComposeInput in;
  in.text = withLink;
  QCOMPARE(keyless(get(composeMessage(in, failing, clock))),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"look https://a.example/x!\"}"));
}

void ComposerTest::pipelineEditAndAttachmentsOnly() {
  auto clock = std::make_shared<test::ManualClock>();
  int fetches = 0;
  const LinkFetcher counting = [&fetches](const QString&) {
    ++fetches;
    return doneFuture(Card(exampleCard()));
  };
  // An edit carries the rewritten text and the mention ids only.
  ComposeInput edit = pipelineInput();
  // Setting editKey turns the same input into an edit. The mods still run, so the command is
  // expanded and "teh" becomes "the", but the reply, the thread, the attachment and the link card
  // are absent from the result. The edit has no random key of its own, so the envelope is compared
  // without keyless().
  edit.editKey = QStringLiteral("abc");
  content::Attachment file;
  file.kind = QStringLiteral("file");
  file.name = QStringLiteral("a.txt");
  file.mime = QStringLiteral("text/plain");
  file.size = 3;
  file.id = QStringLiteral("u1");
  file.key = QStringLiteral("fk");
  edit.attachments = {file};
  QCOMPARE(get(composeMessage(edit, counting, clock)),
           env("{\"t\":\"e\",\"to\":\"abc\",\"b\":\"hi @Ana, see https://ex.com/page. the end "
               "@nobody @ANA\",\"m\":[42]}"));
  QCOMPARE(fetches, 0);

  // Attachments with an empty text: the mods are not run (a rule that adds
  // a suffix to everything would otherwise write into the body).
  ComposeInput files;
  // The condition holds for every text, the empty one included, since each text contains the empty
  // string. Had the mods run on the attachments-only message, its body would read "!" and not be
  // empty.
  files.mods = ModEngine::fromSources(
      {QStringLiteral("on send { if text contains \"\" { suffix \"!\" } }")});
  files.attachments = {file};
  QCOMPARE(keyless(get(composeMessage(files, counting, clock))),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"\",\"a\":[{\"k\":\"file\",\"n\":\"a.txt\","
               "\"mt\":\"text/plain\",\"s\":3,\"id\":\"u1\",\"key\":\"fk\"}]}"));
  // The counter-check: the same rule does act on a text that is not empty, so the empty body above
  // is due to the mods being passed over and not to a rule that does nothing.
  QCOMPARE(rewriteForSend(QStringLiteral("go"), files.mods, {}), QStringLiteral("go!"));
}

void ComposerTest::mentionIdsTable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QList<qint64>>("ids");
  QTest::newRow("other letter case") << "hey @ANA" << QList<qint64>{42};
  // Each person is listed once, at the place of the first mention: "@bo" gives 43, "@ana" gives
  // 42, and "@Bo" is 43 again and adds nothing. Sorting by id would give 42, 43 and fail here.
  QTest::newRow("twice, first-mention order") << "@bo @ana @Bo" << QList<qint64>{43, 42};
  QTest::newRow("outside the people") << "@carl and @ana" << QList<qint64>{42};
  QTest::newRow("dotted handle") << "to @j.doe." << QList<qint64>{};
  // Dots and underscores inside a handle belong to it. A match that stopped at one of them would
  // look for "d" or "d_x" and find no one in the list.
  QTest::newRow("handle with dot and underscore") << "@d_x.y hi" << QList<qint64>{44};
  QTest::newRow("no at sign") << "ana bo" << QList<qint64>{};
}

void ComposerTest::mentionIdsTable() {
  QFETCH(QString, text);
  QFETCH(QList<qint64>, ids);
  const QList<UiMember> people{person(42, QStringLiteral("ana"), QStringLiteral("Ana")),
                               person(43, QStringLiteral("bo"), QStringLiteral("Bo")),
                               person(44, QStringLiteral("d_x.y"), QStringLiteral("D"))};
  QCOMPARE(mentionIds(text, people), ids);
}

// ---------------------------------------------------------------------------
// Suggestions

void ComposerTest::mentionSuggestionsTable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("base");
  QTest::addColumn<QList<qint64>>("users");
  // Seven people are in the list and a bare "@" matches them all, but six are offered, so Bobby
  // with id 7 falls off the end. The people keep the order of the list they come from.
  const QList<qint64> firstSix{1, 2, 3, 4, 5, 6};
  QTest::newRow("at sign alone") << "@" << -1 << firstSix;
  QTest::newRow("after a space") << "hi @" << -1 << firstSix;
  QTest::newRow("after a line break") << "hi\n@an" << -1 << QList<qint64>{1};
  // An at sign with a letter right before it does not begin a mention; otherwise typing an e-mail
  // address would open the list. A space, a line break or the start of the text has to come first,
  // as the rows above show.
  QTest::newRow("inside a word (e-mail)") << "me@an" << -1 << QList<qint64>{};
  QTest::newRow("by handle, any case") << "@AN" << -1 << QList<qint64>{1};
  QTest::newRow("by display name") << "@zed" << -1 << QList<qint64>{3};
  // The base is the caret position, and -1 stands for the end of the text. With the caret at 2
  // just "@b" lies before it, and that finds Bob by his handle and Bobby by his display name,
  // whose handle "gus" does not match.
  QTest::newRow("caret back inside the mention") << "@bob" << 2 << QList<qint64>{2, 7};
  QTest::newRow("caret past the end is clamped") << "@bo" << 99 << QList<qint64>{2, 7};
  QTest::newRow("space after the handle") << "@ana " << -1 << QList<qint64>{};
  // A line break ends the mention just as a space does. The case has its own row because a pattern
  // anchored at the end of the text can easily let one trailing line break through.
  QTest::newRow("text ends in a line break") << "@ana\n" << -1 << QList<qint64>{};
  QTest::newRow("no one matches") << "@qq" << -1 << QList<qint64>{};
}

void ComposerTest::mentionSuggestionsTable() {
  QFETCH(QString, text);
  QFETCH(int, base);
  QFETCH(QList<qint64>, users);
  const QList<UiMember> people{
      person(1, QStringLiteral("ana"), QStringLiteral("Ana")),
      person(2, QStringLiteral("bob"), QStringLiteral("Robert")),
      person(3, QStringLiteral("cy"), QStringLiteral("Zed Cy")),
      person(4, QStringLiteral("dee"), QStringLiteral("Dee")),
      person(5, QStringLiteral("eve"), QStringLiteral("Eve")),
      person(6, QStringLiteral("fay"), QStringLiteral("Fay")),
      person(7, QStringLiteral("gus"), QStringLiteral("Bobby")),
  };
  QList<qint64> got;
  for (const UiMember& m : mentionSuggestions(textBeforeCaret(text, base), people))
    got << m.user;
  QCOMPARE(got, users);
}

void ComposerTest::commandSuggestionsTable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("names");
  // The table holds nine commands and a bare slash shows six of them. The b1 between a2 and a3
  // shows that the order is that of the table: a sorted list would put it after the a-commands.
  QTest::newRow("slash alone: the first six")
      << "/" << QStringList{"a1", "a2", "b1", "a3", "a4", "a5"};
  // Seven names begin with "a", so the limit of six applies after the prefix filter and a7 is the
  // one left out. Cutting to six first would have lost a6 as well, because b1 takes one of the
  // first places.
  QTest::newRow("prefix, table order") << "/a" << QStringList{"a1", "a2", "a3", "a4", "a5", "a6"};
  QTest::newRow("capitals are lower-cased") << "/B" << QStringList{"b1"};
  QTest::newRow("dash and underscore") << "/x-" << QStringList{"x-y_z"};
  QTest::newRow("slash and a space") << "/ " << QStringList{};
  QTest::newRow("text before the slash") << "hi /a" << QStringList{};
  QTest::newRow("a line break after") << "/a\n" << QStringList{};
  QTest::newRow("no such command") << "/q" << QStringList{};
}

void ComposerTest::commandSuggestionsTable() {
  QFETCH(QString, text);
  QFETCH(QStringList, names);
  TextTable table;
  for (const char* n : {"a1", "a2", "b1", "a3", "a4", "a5", "a6", "a7", "x-y_z"})
    table.set(QString::fromLatin1(n), QStringLiteral("text of ") + QString::fromLatin1(n));
  QStringList got;
  for (const auto& [name, body] : commandSuggestions(text, table)) {
    // Each suggestion brings the command's text along with its name. The text is derived from the
    // name in this table, so a pair put together from two different entries would be noticed here.
    QCOMPARE(body, QStringLiteral("text of ") + name);
    got << name;
  }
  QCOMPARE(got, names);
}

void ComposerTest::suggestionListsChangeOnlyWhenEntriesDo() {
  const QList<UiMember> ab{person(1, "a", "A"), person(2, "b", "B")};
  const QList<UiMember> ba{person(2, "b", "B"), person(1, "a", "A")};
  const QList<UiMember> ac{person(1, "a", "A"), person(3, "c", "C")};
  QVERIFY(!mentionsDiffer(ab, ab));
  // The same people in another order do not count as a change, so a list that is merely reordered
  // causes no redraw. A replaced person and a shorter list do count, as the next two checks show.
  QVERIFY(!mentionsDiffer(ab, ba));
  QVERIFY(mentionsDiffer(ab, ac));
  QVERIFY(mentionsDiffer(ab, {ab[0]}));
  using Cmds = QList<std::pair<QString, QString>>;
  QVERIFY(!commandsDiffer(Cmds{{"a", "1"}, {"b", "2"}}, Cmds{{"b", "2"}, {"a", "1"}}));
  QVERIFY(commandsDiffer(Cmds{{"a", "1"}}, Cmds{{"c", "1"}}));
  QVERIFY(commandsDiffer(Cmds{{"a", "1"}}, Cmds{}));

  // On a real state: the composer's own member list in the space, no
  // change signal while the same people keep matching.
  AppState& state = *_alice->state;
  Suggestions s;
  s.setState(&state);
  s.setServerId(_space);
  // The spy is connected after the state and the server are set, so signals from the setup are not
  // counted. The first update goes from an empty list to one person and gives the first signal;
  // the two longer prefixes still match that person and give none; "compoX" empties the list and
  // gives the second.
  QSignalSpy mentions(&s, &Suggestions::mentionsChanged);
  s.update(QStringLiteral("hi @"), -1);
  QCOMPARE(mentions.count(), 1);
  QCOMPARE(s.mentionList().size(), qsizetype{1});
  QCOMPARE(s.mentionList()[0].handle, QStringLiteral("composer_alice"));
  s.update(QStringLiteral("hi @comp"), -1);
  s.update(QStringLiteral("hi @compo"), -1);
  QCOMPARE(mentions.count(), 1);
  s.update(QStringLiteral("hi @compoX"), -1);
  QCOMPARE(mentions.count(), 2);
  QVERIFY(s.mentionList().isEmpty());
  // The caret at 8 stands right after "@comp". The five characters from position 3 on are replaced
  // by the at sign, the handle of 14 characters and a space, 16 in all, so the caret lands at 3 +
  // 16 = 19. The space that was already before "tail" stays, which makes two in a row.
  const QVariantMap picked =
      s.pickMention(QStringLiteral("hi @comp tail"), 8, QStringLiteral("composer_alice"));
  QCOMPARE(picked.value("text").toString(), QStringLiteral("hi @composer_alice  tail"));
  QCOMPARE(picked.value("caret").toInt(), 19);
}

void ComposerTest::pickingAndInserting() {
  struct Case {
    const char* what;
    Edited got;
    Edited expected;
  };
  // Positions count UTF-16 units, and an emoji takes two: put over "bc" in "abcd" it begins at 1
  // and the caret ends at 3. A caret of -1 means the end of the text. Where there is no at sign to
  // complete, the text and the caret come back unchanged, so the caller may apply the result
  // without asking first.
  const Case cases[] = {
      {"mention at the end", pickMention("hi @an", -1, "ana"), {"hi @ana ", 8}},
      {"mention before more text", pickMention("@a rest", 2, "ana"), {"@ana  rest", 5}},
      {"the last at sign before the caret", pickMention("@x @y", 5, "zed"), {"@x @zed ", 8}},
      {"no at sign", pickMention("plain", 3, "ana"), {"plain", 3}},
      {"emoji over a selection", insertText("abcd", 1, 3, "😀"), {"a😀d", 3}},
      {"emoji without a selection", insertText("ab", -1, -1, "👍"), {"ab👍", 4}},
      {"emoji at the caret", insertText("ab", 1, 1, ":x:"), {"a:x:b", 4}},
      {"command", pickCommand("shrug"), {"/shrug ", 7}},
  };
  for (const Case& c : cases) {
    QVERIFY2(c.got == c.expected, c.what);
  }
}

void ComposerTest::plusMenuEntries() {
  QStringList withServer, direct;
  for (const PlusEntry& e : plusMenu(true))
    withServer << e.result;
  for (const PlusEntry& e : plusMenu(false))
    direct << e.result;
  // The sticker entry is offered in a server and not in a direct conversation. It is the last one,
  // so the positions of the others are the same in both menus.
  QCOMPARE(withServer, (QStringList{"photo", "file", "poll", "event", "game", "sticker"}));
  QCOMPARE(direct, (QStringList{"photo", "file", "poll", "event", "game"}));
  QCOMPARE(plusMenu(false)[4].label, QStringLiteral("Tic-tac-toe"));
  QCOMPARE(plusMenu(false)[4].subtitle, QStringLiteral("The first person to answer plays you"));

  // A sticker goes as a reply in the thread; nothing else of the composer.
  ComposerModel composer;
  composer.setThreadRoot(QStringLiteral("root1"));
  QCOMPARE(keyless(composer.stickerMessage(QStringLiteral("media:7"), QStringLiteral("cat"))),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"\",\"st\":{\"id\":\"media:7\",\"n\":"
               "\"cat\"},\"th\":\"root1\"}"));
  composer.replyTo({{"key", "rep1"}, {"from", 5}});
  QVERIFY(composer.stickerMessage(QStringLiteral("media:7"), QStringLiteral("cat"))
              .endsWith(QStringLiteral("\"th\":\"root1\",\"r\":\"rep1\"}")));
  // A voice message carries its one attachment and the thread, no reply.
  QCOMPARE(keyless(composer.voiceMessage({{"k", "voice"},
                                          {"n", "Voice message.m4a"},
                                          {"mt", "audio/mp4"},
                                          {"s", 9},
                                          {"id", "u2"},
                                          {"key", "fk"},
                                          {"d", 1200}})),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"\",\"th\":\"root1\",\"a\":[{\"k\":\"voice\","
               "\"n\":\"Voice message.m4a\",\"mt\":\"audio/mp4\",\"s\":9,\"id\":\"u2\",\"key\":"
               "\"fk\",\"d\":1200}]}"));
  // A map that cannot be read as an attachment gives an empty string and not a message with
  // nothing in it, so the caller has to treat an empty result as nothing to send.
  QCOMPARE(composer.voiceMessage({{"n", "not an attachment"}}), QString());
}

void ComposerTest::sendOrVoiceButton_data() {
  QTest::addColumn<bool>("editing");
  QTest::addColumn<bool>("fieldEmpty");
  QTest::addColumn<bool>("attachments");
  QTest::addColumn<bool>("send");
  // The send button shows when at least one of three things holds: an edit is open, the field has
  // text, or there are attachments. Any character counts as text for the button, spaces included,
  // whereas send() itself refuses a text of blanks.
  QTest::newRow("idle and empty: voice") << false << true << false << false;
  QTest::newRow("any character") << false << false << false << true;
  QTest::newRow("attachments only") << false << true << true << true;
  QTest::newRow("an edit with the field emptied: Save") << true << true << false << true;
  QTest::newRow("an edit with text") << true << false << false << true;
}

// The model follows the rule as the field, the edit and the attachments
// change, and a saved edit or a cancelled one gives the voice button back.
void ComposerTest::sendOrVoiceButton() {
  QFETCH(bool, editing);
  QFETCH(bool, fieldEmpty);
  QFETCH(bool, attachments);
  QFETCH(bool, send);
  QCOMPARE(showsSendButton(editing, fieldEmpty, attachments), send);

  ComposerModel composer;
  // A new model takes its field to be empty and shows the voice button. The rest drives the real
  // model through the same row as the plain function above, so the two cannot drift apart
  // unnoticed.
  QVERIFY(!composer.showsSend());
  if (editing)
    (void)composer.edit({{"key", "k1"}, {"body", "b"}});
  composer.setFieldEmpty(fieldEmpty);
  if (attachments)
    composer.addAttachment({{"k", "file"},
                            {"n", "a.txt"},
                            {"mt", "text/plain"},
                            {"s", 3},
                            {"id", "u1"},
                            {"key", "fk"}});
  QCOMPARE(composer.showsSend(), send);
  // Esc ends an edit and empties the field; a reply alone never shows it.
  (void)composer.cancel();
  // The model does not hold the field's text, just whether it is empty, so the test reports the
  // emptied field as the view would. Cancelling keeps the attachments, and they alone decide the
  // final value: a row with attachments still shows send, and a reply makes no difference.
  composer.setFieldEmpty(true);
  composer.replyTo({{"key", "k1"}, {"from", 1}});
  QCOMPARE(composer.showsSend(), attachments);
}

// ---------------------------------------------------------------------------
// Poll and event

void ComposerTest::pollDraftRules() {
  // A poll starts with two option fields and cannot go below two, so removing one at this point
  // does nothing. Adding and removing concern the fields; whether the poll can be posted depends
  // on how many of them hold more than blanks.
  PollDraft poll;
  QCOMPARE(poll.options().size(), qsizetype{2});
  QVERIFY(!poll.canRemove() && poll.canAdd() && !poll.canPost());
  QCOMPARE(PollDraft::optionLabel(0), QStringLiteral("Option 1"));
  poll.removeOption(0);  // two options stay
  QCOMPARE(poll.options().size(), qsizetype{2});

  poll.setQuestion(QStringLiteral("   "));
  poll.setOption(0, QStringLiteral("x"));
  poll.setOption(1, QStringLiteral("y"));
  QVERIFY2(!poll.canPost(), "a question of spaces");
  poll.setQuestion(QStringLiteral("  Lunch?  "));
  QVERIFY(poll.canPost());

  // Three fields, the first empty: two options, those of fields 2 and 3.
  poll.addOption();
  QVERIFY(poll.canRemove());
  // Blank fields are skipped when the poll is posted, and what remains is trimmed: "  ", " Pizza "
  // and "Soup" give the options "Pizza" and "Soup". The draft itself keeps the text as typed, as
  // the list still holding "  " after the removal below shows.
  poll.setOption(0, QStringLiteral("  "));
  poll.setOption(1, QStringLiteral(" Pizza "));
  poll.setOption(2, QStringLiteral("Soup"));
  QVERIFY(poll.canPost());
  poll.setMultiple(true);
  QCOMPARE(keyless(poll.message()), env("{\"t\":\"p\",\"k\":\"KEY\",\"q\":\"Lunch?\",\"o\":["
                                        "\"Pizza\",\"Soup\"],\"multi\":true}"));
  poll.removeOption(1);
  QCOMPARE(poll.options(), (QStringList{"  ", "Soup"}));
  QVERIFY(!poll.canPost());
  // With one filled option left the draft gives an empty message and not an invalid poll, in step
  // with canPost(). A caller that skips the check therefore gets nothing to send.
  QVERIFY(poll.message().isEmpty());

  // There are more calls than free places on purpose. Adding at the maximum is ignored and is not
  // an error, so the loop ends with exactly kMaxOptions fields.
  for (int i = 0; i < 20; ++i)
    poll.addOption();
  QCOMPARE(poll.options().size(), qsizetype{PollDraft::kMaxOptions});
  QVERIFY(!poll.canAdd());

  // The fields' limits.
  poll.setQuestion(QString(250, QLatin1Char('q')));
  QCOMPARE(poll.question().size(), qsizetype{200});
  // The emoji is two UTF-16 units, so this text is 81 units long. A cut between the two halves
  // would leave a broken character at the end, so the whole emoji is dropped and 79 units remain.
  poll.setOption(0, QString(79, QLatin1Char('o')) + QStringLiteral("😀"));
  QCOMPARE(poll.options()[0], QString(79, QLatin1Char('o')));
}

void ComposerTest::eventDraftRules() {
  EventDraft ev;
  // The odd time shows what opening does: the draft proposes the next day at the same full hour,
  // so 14:37:12.500 on 4 March becomes 14:00 on 5 March. The earliest day on offer is the one
  // before the opening day.
  const QDateTime opened(QDate(2027, 3, 4), QTime(14, 37, 12, 500));
  ev.open(opened);
  QCOMPARE(ev.dateText(), QStringLiteral("5/3/2027"));
  QCOMPARE(ev.timeText(), QStringLiteral("14:00"));
  QCOMPARE(ev.firstDate(), QDate(2027, 3, 3));
  QCOMPARE(ev.lastDate(), QDate(2100, 1, 1));
  QVERIFY(!ev.canPost());

  QVERIFY(ev.pickTime(9, 5));
  QCOMPARE(ev.timeText(), QStringLiteral("09:05"));
  QCOMPARE(ev.dateText(), QStringLiteral("5/3/2027"));
  QVERIFY(ev.pickDate(QDate(2027, 12, 31)));
  QCOMPARE(ev.dateText(), QStringLiteral("31/12/2027"));
  QCOMPARE(ev.timeText(), QStringLiteral("09:05"));
  // The refused picks in the following lines report false and change nothing: the date is still 3
  // March from this accepted pick and the time is still 09:05. The date and the time are picked
  // separately, and neither resets the other.
  QVERIFY2(ev.pickDate(QDate(2027, 3, 3)), "yesterday is offered");
  QVERIFY2(!ev.pickDate(QDate(2027, 3, 2)), "nothing earlier");
  QVERIFY(!ev.pickDate(QDate(2100, 1, 2)));
  QVERIFY(!ev.pickTime(24, 0));
  QCOMPARE(ev.dateText(), QStringLiteral("3/3/2027"));

  ev.setTitle(QStringLiteral("   "));
  QVERIFY(!ev.canPost());
  ev.setTitle(QStringLiteral(" Launch "));
  // The expected value is built from local date and time just as the event is, so the test holds
  // in any time zone. It has no seconds, which also checks that the 12.5 seconds of the opening
  // moment are gone.
  const qint64 when = QDateTime(QDate(2027, 3, 3), QTime(9, 5)).toMSecsSinceEpoch();
  // env() takes a plain character pointer, so the text with the time filled in has to pass through
  // toUtf8(). That temporary lives until the whole comparison is done, and env() has made its own
  // copy by then. An event may be posted without a place; the field is then sent empty and not
  // left out.
  QCOMPARE(keyless(ev.message()),
           env(QStringLiteral(
                   "{\"t\":\"ev\",\"k\":\"KEY\",\"title\":\"Launch\",\"when\":%1,\"where\":\"\"}")
                   .arg(when)
                   .toUtf8()
                   .constData()));
  ev.setPlace(QStringLiteral("  Roof "));
  QVERIFY(ev.message().endsWith(QStringLiteral("\"where\":\"Roof\"}")));

  // The date picker's month pages: weeks from Monday, only offered days
  // enabled, the event's day selected, no paging past the range.
  QVERIFY(!ev.pickDay(2027, 3, 2));
  // A day that does not exist in the calendar is refused in the same way as one outside the range,
  // so the picker may hand over raw numbers.
  QVERIFY(!ev.pickDay(2027, 2, 30));
  const auto cell = [](const QVariantMap& page, int i) {
    return page.value(QStringLiteral("cells")).toList().at(i).toMap();
  };
  const QVariantMap march = ev.monthView(2027, 3);
  QCOMPARE(march.value(QStringLiteral("title")).toString(), QStringLiteral("March 2027"));
  QCOMPARE(march.value(QStringLiteral("cells")).toList().size(), 35);
  QCOMPARE(march.value(QStringLiteral("canBack")).toBool(), false);
  QCOMPARE(march.value(QStringLiteral("canForward")).toBool(), true);
  // In March 2027 the 1st is a Monday, so cell 0 is day 1 and cell 30 is day 31. Four cells with
  // day 0 fill the fifth week, which makes 35. The 1st and 2nd lie before the first offered day
  // and are disabled; the 3rd, in cell 2, is both the first offered day and the one now picked.
  const struct {
    int index;
    int day;
    bool enabled;
    bool selected;
  } marchCells[] = {{0, 1, false, false},  {1, 2, false, false},  {2, 3, true, true},
                    {30, 31, true, false}, {31, 0, false, false}, {34, 0, false, false}};
  for (const auto& c : marchCells) {
    const QVariantMap m = cell(march, c.index);
    QCOMPARE(m.value(QStringLiteral("day")).toInt(), c.day);
    QCOMPARE(m.value(QStringLiteral("enabled")).toBool(), c.enabled);
    QCOMPARE(m.value(QStringLiteral("selected")).toBool(), c.selected);
  }
  QCOMPARE(ev.monthView(2027, 4).value(QStringLiteral("canBack")).toBool(), true);
  // The last page has a single day to pick. The 1st falls on a Friday, so cells 0 to 3 are blank,
  // cell 4 is enabled, and cell 5, the 2nd, already lies past the last date. Paging on from here
  // would reach a month with nothing to offer.
  const QVariantMap last = ev.monthView(2100, 1);
  QCOMPARE(last.value(QStringLiteral("title")).toString(), QStringLiteral("January 2100"));
  QCOMPARE(last.value(QStringLiteral("canForward")).toBool(), false);
  QCOMPARE(cell(last, 3).value(QStringLiteral("day")).toInt(), 0);  // the 1st is a Friday
  QCOMPARE(cell(last, 4).value(QStringLiteral("enabled")).toBool(), true);
  QCOMPARE(cell(last, 5).value(QStringLiteral("enabled")).toBool(), false);
  QVERIFY(ev.monthView(2027, 13).isEmpty());
  QVERIFY(ev.pickDay(2100, 1, 1));
  QCOMPARE(ev.dateText(), QStringLiteral("1/1/2100"));
  QCOMPARE(ev.year(), 2100);
  QCOMPARE(ev.hour(), 9);
  QCOMPARE(ev.minute(), 5);
}

// ---------------------------------------------------------------------------
// Pins, forwarding, search

void ComposerTest::destinationsAndFilter() {
  QList<UiDmThread> threads(2);
  // The peers are deliberately not in ascending order: 9 before 8 has to come out as "d9", "d8".
  // The conversations keep the order of the threads and come before the channels, which follow
  // server by server. The divider is a heading and cannot receive a message, so channel 10 is
  // missing.
  threads[0].peer = 9;
  threads[1].peer = 8;
  const QList<UiServer> servers{server(1, "Studio",
                                       {channel(10, "Text", UiChannelKind::divider),
                                        channel(11, "general"), channel(12, "art")}),
                                server(2, "Home", {channel(20, "kitchen")})};
  const QList<Destination> all = destinations(threads, servers);
  QStringList keys;
  for (const Destination& d : all)
    keys << d.key();
  QCOMPARE(keys, (QStringList{"d9", "d8", "c11", "c12", "c20"}));

  // The filter gets the names of the peers through this function, as a destination is built from
  // the peer id alone. The capital in "Nina" shows that the names are lower-cased too, since the
  // query "nin" has to find her.
  const auto handleOf = [](qint64 peer) {
    return peer == 9 ? QStringLiteral("Nina") : QStringLiteral("otto");
  };
  const struct {
    const char* query;
    QStringList keys;
  } cases[] = {
      {"", {"d9", "d8", "c11", "c12", "c20"}},
      {"  STUDIO ", {"c11", "c12"}},  // a server's name lists all its text channels
      {"kit", {"c20"}},
      {"nin", {"d9"}},
      {"Home", {"c20"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    QStringList got;
    for (const Destination& d : filterDestinations(all, QString::fromUtf8(c.query), handleOf))
      got << d.key();
    QVERIFY2(got == c.keys, c.query);
  }

  // The forwarded copy: the body, the attachments and the name, nothing
  // else.
  content::Item item;
  // A message of attachments alone may have no body at all; the copy then carries an empty one.
  // The reply, the mentions and the link card are set just to show that they do not travel along.
  // The attachment keeps its id and key, so the copy refers to the same file.
  item.body = std::nullopt;
  item.replyTo = QStringLiteral("r");
  item.mentions = {4};
  item.link = exampleCard();
  content::Attachment photo;
  photo.kind = QStringLiteral("image");
  photo.name = QStringLiteral("p.png");
  photo.mime = QStringLiteral("image/png");
  photo.size = 7;
  photo.id = QStringLiteral("u");
  photo.key = QStringLiteral("k");
  item.attachments = {photo};
  QCOMPARE(keyless(forwardCopy(item, QStringLiteral("Ana"))),
           env("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"\",\"fw\":\"Ana\",\"a\":[{\"k\":\"image\",\"n\":"
               "\"p.png\",\"mt\":\"image/png\",\"s\":7,\"id\":\"u\",\"key\":\"k\"}]}"));
}

void ComposerTest::pinnedItemsAndTiles() {
  const QString a = content::textMessage(QStringLiteral("first"));
  const QString b = content::textMessage(QStringLiteral("second"));
  // The key is random, so it has to be read back from the envelope to build a pin message for it.
  // QString copies the characters at once, so the temporary standard string may go at the end of
  // the line.
  const QString keyA = content::decodeEnv(a)->at("k").get<std::string>().c_str();
  const QString keyB = content::decodeEnv(b)->at("k").get<std::string>().c_str();
  const QList<UiDm> history{
      dm(true, 100, a), dm(false, 200, b), dm(false, 300, content::pinMessage(keyA, true)),
      dm(true, 400, content::pinMessage(keyB, true)), dm(true, 500, QStringLiteral("plain"))};
  const QList<content::Item> pinned = pinnedInDm(history, 1, 2);
  QCOMPARE(pinned.size(), qsizetype{2});
  QCOMPARE(pinned[0].key, keyB);  // the latest first
  QCOMPARE(pinned[0].from, qint64{2});
  QCOMPARE(pinned[1].key, keyA);
  QCOMPARE(pinned[1].from, qint64{1});
  QVERIFY(pinnedInDm({dm(true, 1, QStringLiteral("x"))}, 1, 2).isEmpty());

  // Channel pins keep the server's order.
  const QList<content::Item> pins = pinnedInChannel(
      {message(3, 5, 1, 300, QStringLiteral("c")), message(1, 5, 1, 100, QStringLiteral("a"))});
  QCOMPARE(pins.size(), qsizetype{2});
  QCOMPARE(*pins[0].id, qint64{3});
  QCOMPARE(*pins[1].id, qint64{1});

  // The same item gains one field at a time and each new field takes over the line: an event wins
  // over the body, a poll over the event, and a text over the attachment's name. An empty body
  // counts as none, so the file name stays until there is real text. The lambda holds the item by
  // reference and sees each change.
  content::Item item;
  const auto subtitle = [&] {
    return tileSubtitle(item);
  };
  QCOMPARE(subtitle(), QString());
  content::Attachment f;
  f.name = QStringLiteral("notes.pdf");
  item.attachments = {f};
  QCOMPARE(subtitle(), QStringLiteral("📎 notes.pdf"));
  item.body = QStringLiteral("");
  QCOMPARE(subtitle(), QStringLiteral("📎 notes.pdf"));
  item.body = QStringLiteral("hello");
  QCOMPARE(subtitle(), QStringLiteral("hello"));
  item.event = content::EventInfo{QStringLiteral("Party"), 0, {}, {}, {}};
  QCOMPARE(subtitle(), QStringLiteral("📅 Party"));
  item.poll = content::Poll{QStringLiteral("Tea?"), {}, false, {}};
  QCOMPARE(subtitle(), QStringLiteral("📊 Tea?"));
  QCOMPARE(tileMeta(std::nullopt, 0), QString());
  QCOMPARE(tileMeta(QStringLiteral("DM"), 0), QStringLiteral("DM"));
  // The check stops after the separator because what follows comes from the time given. A time of
  // 0, as in the two lines above, adds neither a separator nor a time.
  QVERIFY(tileMeta(QStringLiteral("#a"), 1'700'000'000'000).startsWith(QStringLiteral("#a · ")));
}

void ComposerTest::searchMatchingAndScopes() {
  QCOMPARE(searchWords(QStringLiteral("  Hello \t WORLD\n")), (QStringList{"hello", "world"}));
  QVERIFY(searchWords(QStringLiteral("   ")).isEmpty());

  content::Item item;
  item.body = QStringLiteral("Hello there");
  item.poll = content::Poll{QStringLiteral("Best cat?"), {}, false, {}};
  content::Attachment f;
  f.name = QStringLiteral("Plan.PDF");
  item.attachments = {f};
  // The text is one lower-cased string with the body, the poll's question and the file name. The
  // comparison is exact and includes the two spaces before the file name, so a change in how the
  // parts are joined will show up here.
  QCOMPARE(searchableText(item), QStringLiteral("hello there best cat?  plan.pdf"));
  // Each word of the query has to occur somewhere, in any order and also inside a longer word:
  // "at?" is found in "cat?". One missing word is enough to fail, as with "hello world". A query
  // without words matches nothing; without that rule an empty search field would list every
  // message.
  const struct {
    const char* query;
    bool found;
  } cases[] = {{"hello", true},        {"there HELLO", true}, {"cat", true},  {"plan.pdf", true},
               {"hello world", false}, {"", false},           {"   ", false}, {"at?", true}};
  for (const auto& c : cases)
    QVERIFY2(matchesWords(item, searchWords(QString::fromUtf8(c.query))) == c.found, c.query);

  // The scopes: here with a peer, here with a channel of the selected
  // server, everywhere; thread replies are not searched, their roots are.
  const QString root = content::textMessage(QStringLiteral("root words"));
  const QString rootKey = content::decodeEnv(root)->at("k").get<std::string>().c_str();
  content::TextOptions inThread;
  inThread.thread = rootKey;
  const QString reply = content::textMessage(QStringLiteral("reply words"), inThread);
  SearchSources sources;
  const UiServer studio = server(
      1, "Studio",
      {channel(10, "general"), channel(11, "art"), channel(12, "Text", UiChannelKind::divider)});
  sources.servers = {studio};
  sources.peers = {7};
  sources.myId = 1;
  // Any channel other than 10 and 11 gets a message timed 999, later than all the rest. If the
  // divider, or the unknown channel 99 further down, were searched by mistake, this message would
  // head the result and could not be missed.
  sources.channelMessages = [&](qint64 ch) -> QList<UiMessage> {
    if (ch == 10)
      return {message(1, 10, 2, 100, root), message(2, 10, 3, 200, reply)};
    if (ch == 11)
      return {message(3, 11, 2, 300, QStringLiteral("art words"))};
    return {message(4, ch, 2, 999, QStringLiteral("divider words"))};
  };
  sources.dmMessages = [&](qint64 peer) -> QList<UiDm> {
    return peer == 7 ? QList<UiDm>{dm(true, 250, QStringLiteral("dm words"))} : QList<UiDm>{};
  };
  const auto places = [&](const SearchScope& scope, const char* query) {
    QStringList out;
    for (const SearchHit& h : searchMessages(searchWords(QString::fromUtf8(query)), scope, sources))
      out << h.place + QLatin1Char('/') + h.destination.key() + QLatin1Char('/') +
                 h.item.body.value_or(QString());
    return out;
  };
  // The hits are merged over channels and conversations, newest first: 300 in #art, 250 in the
  // direct conversation, 100 in #general. The thread reply at 200 also contains "words" and would
  // stand third if replies were searched.
  QCOMPARE(places({}, "words"),
           (QStringList{"#art/c11/art words", "DM/d7/dm words", "#general/c10/root words"}));
  QCOMPARE(places({7, std::nullopt, studio}, "words"), (QStringList{"DM/d7/dm words"}));
  QCOMPARE(places({std::nullopt, 11, studio}, "words"), (QStringList{"#art/c11/art words"}));
  // A channel scope needs a server that contains the channel. With channel 99 outside the server,
  // or with no server given in the next line, the search finds nothing and does not widen to
  // everywhere.
  QCOMPARE(places({std::nullopt, 99, studio}, "words"), QStringList{});
  QCOMPARE(places({std::nullopt, 11, std::nullopt}, "words"), QStringList{});
  QCOMPARE(places({}, "reply"), QStringList{});
  // A hit's sender in a direct conversation: mine is myId.
  const QList<SearchHit> dmHits = searchMessages({"dm"}, {7, std::nullopt, std::nullopt}, sources);
  // Reading with value(0) gives a default hit when the list is empty, so a failed search shows up
  // as a wrong sender and does not end the run.
  QCOMPARE(dmHits.value(0).item.from, qint64{1});
}

void ComposerTest::searchKeepsThe200Newest() {
  // 150 matches in each of two channels, interleaved in time, and some
  // that do not match: the 200 latest remain, newest first.
  SearchSources sources;
  sources.servers = {server(1, "S", {channel(10, "a"), channel(11, "b")})};
  sources.channelMessages = [](qint64 ch) {
    QList<UiMessage> list;
    for (int i = 0; i < 150; ++i) {
      // Channel 10 takes the even milliseconds from 1000 to 1298 and channel 11 the odd ones from
      // 1001 to 1299, so the 300 matches fill the range without a gap or a tie. The newest 200 are
      // then 1299 down to 1100, with hits from both channels. The "hay" messages are 10 seconds
      // newer than their partners and would push the matches out if the limit were applied before
      // the text is compared.
      const qint64 at = 1'000 + i * 2 + (ch == 11 ? 1 : 0);
      list << message(ch * 1'000 + i, ch, 2, at, QStringLiteral("needle %1").arg(at));
      list << message(ch * 1'000 + 500 + i, ch, 2, at + 10'000, QStringLiteral("hay"));
    }
    return list;
  };
  const QList<SearchHit> hits = searchMessages({"needle"}, {}, sources);
  QCOMPARE(hits.size(), qsizetype{kSearchHitLimit});
  QCOMPARE(hits.front().item.sentAtMs, qint64{1'299});
  QCOMPARE(hits.back().item.sentAtMs, qint64{1'100});
  // Strictly greater, not greater or equal: as each time occurs once among the matches, this also
  // shows that no message is listed twice.
  for (qsizetype i = 1; i < hits.size(); ++i)
    QVERIFY(hits[i - 1].item.sentAtMs > hits[i].item.sentAtMs);
}

// ---------------------------------------------------------------------------
// On a real state

void ComposerTest::composerSendsRepliesAndEditsOnAState() {
  AppState& state = *_alice->state;
  get(state.selectServer(_space, _general), 30'000);
  auto clock = std::make_shared<test::ManualClock>();
  ComposerModel composer;
  composer.setState(&state);
  composer.setChannelId(_general);
  composer.setServerId(_space);
  composer.setClock(clock);
  HeldFetcher held;
  composer.setLinkFetcher(held.fetcher());

  // Nothing to send: no call, and the field keeps its spaces.
  QVERIFY(composer.send(QStringLiteral("   ")) == nullptr);
  QVERIFY(!composer.showsSend());
  // The button's signal is for changes: one when the field gets text and one when it is emptied
  // again, which makes the two counted below.
  QSignalSpy showsSend(&composer, &ComposerModel::showsSendChanged);
  composer.setFieldEmpty(false);
  QVERIFY(composer.showsSend());
  composer.setFieldEmpty(true);
  QVERIFY(!composer.showsSend());
  QCOMPARE(showsSend.count(), 2);

  composer.replyTo({{"key", "root1"}, {"from", state.myId()}});
  QCOMPARE(composer.banner(), QStringLiteral("Replying"));
  // The blanks around the text are trimmed before sending. The mention is in capitals and still
  // resolves to the sender's own id, because the composer takes the space's members as the people
  // who can be mentioned.
  PendingCall* call = composer.send(QStringLiteral(" hi @COMPOSER_ALICE https://ex.com/page "));
  QVERIFY(call != nullptr);
  QSignalSpy succeeded(call, &PendingCall::succeeded);
  QVERIFY(composer.sending());
  // One send at a time.
  QVERIFY(composer.send(QStringLiteral("again")) == nullptr);
  // The preview never answers: after 8 seconds on the clock the message
  // goes without a card.
  QVERIFY(waitUntil([&] { return !held.asked.isEmpty(); }));
  clock->advance(kLinkPreviewLimitMs);
  QVERIFY(waitUntil([&] { return succeeded.count() == 1; }));
  const QString sent = succeeded[0][0].toString();
  QCOMPARE(keyless(sent),
           env(QStringLiteral("{\"t\":\"m\",\"k\":\"KEY\",\"b\":\"hi @COMPOSER_ALICE "
                              "https://ex.com/page\",\"r\":\"root1\",\"m\":[%1]}")
                   .arg(state.myId())
                   .toUtf8()
                   .constData()));
  QVERIFY(!composer.sending());
  QCOMPARE(composer.banner(), QString());
  // The call's success and the message's arrival in the history are waited for separately, as the
  // test does not assume that one implies the other. The list is copied inside the condition
  // because the history may change between two looks.
  QVERIFY(waitUntil([&] {
    const auto list = state.history().value(_general);
    return !list.isEmpty() && list.back().text == sent;
  }));

  // Saving an edit sends the edit envelope; pending attachments go when it
  // succeeds.
  const QString key = content::decodeEnv(sent)->at("k").get<std::string>().c_str();
  composer.addAttachment(
      {{"k", "file"}, {"n", "a.txt"}, {"mt", "text/plain"}, {"s", 3}, {"id", "u1"}, {"key", "fk"}});
  // A map that is not an attachment is ignored, which the count of one confirms; it must not turn
  // into an empty entry in the next message.
  composer.addAttachment({{"n", "not an attachment"}});
  QCOMPARE(composer.attachments().size(), 1);
  // edit() returns the body so that the view can put it into the field; the model itself holds no
  // text. Starting the edit keeps the pending attachment, which is not part of the edit envelope
  // and is cleared once the edit is saved.
  QCOMPARE(composer.edit({{"key", key}, {"body", "hi"}}), QStringLiteral("hi"));
  QCOMPARE(composer.banner(), QStringLiteral("Editing message"));
  QVERIFY(composer.showsSend());  // "Save", also with the field empty
  PendingCall* save = composer.send(QStringLiteral("hello"));
  QSignalSpy saved(save, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return saved.count() == 1; }));
  QCOMPARE(saved[0][0].toString(), content::editMessage(key, QStringLiteral("hello"), {}));
  QVERIFY(composer.attachments().isEmpty());
  QCOMPARE(composer.banner(), QString());
  // The saved edit leaves the empty field with the voice button.
  QVERIFY(!composer.showsSend());

  // Esc: an edit empties the field, a reply keeps it.
  composer.edit({{"key", key}, {"body", "x"}});
  composer.replyTo({{"key", key}, {"from", 1}});
  QCOMPARE(composer.banner(), QStringLiteral("Replying"));
  QVERIFY(!composer.cancel());
  composer.edit({{"key", key}, {"body", "x"}});
  QVERIFY(composer.cancel());
  QCOMPARE(composer.banner(), QString());
}

void ComposerTest::composerFailureRestoresTheText() {
  AppState& state = *_alice->state;
  ComposerModel composer;
  composer.setState(&state);
  composer.setChannelId(_general);
  composer.setServerId(_space);
  composer.setLinkFetcher([](const QString&) { return doneFuture(Card()); });
  composer.replyTo({{"key", "root9"}, {"from", 1}});
  // The server is told to answer this user's channel message with an error. The next test sends to
  // the same channel and expects success, so the error has to be used up by the one send here. It
  // must be set before send() is called.
  _server->script<vel::wire::client_msg::SendChannel>(vel::devserver::Script::error("slow down"),
                                                      state.myId());
  // This spy is connected before the send, as the text is given back while the call fails. What
  // comes back is the trimmed text, and the reply stays in place, so the user can simply try
  // again.
  QSignalSpy restored(&composer, &ComposerModel::restoreText);
  PendingCall* call = composer.send(QStringLiteral("  keep me  "));
  QSignalSpy failed(call, &PendingCall::failed);
  QVERIFY(waitUntil([&] { return failed.count() == 1; }));
  QCOMPARE(restored.count(), 1);
  QCOMPARE(restored[0][0].toString(), QStringLiteral("keep me"));
  QCOMPARE(composer.banner(), QStringLiteral("Replying"));
  QVERIFY(!composer.sending());
}

// A peer given beside the channel (the selection keeps the last direct
// peer while a server is open) changes nothing: the composer mentions the
// server's members, counts as a channel for the mods and sends there.
void ComposerTest::composerWithAChannelIgnoresThePeer() {
  AppState& state = *_alice->state;
  ComposerModel composer;
  composer.setState(&state);
  // The peer is set first and stays stored: dmPeer() reports nothing while a channel is set, and
  // the same id is back once the channel is cleared. An invalid QVariant stands for "no channel".
  composer.setDmPeer(qint64{777'777});
  composer.setChannelId(_general);
  composer.setServerId(_space);
  composer.setLinkFetcher([](const QString&) { return doneFuture(Card()); });
  QCOMPARE(composer.channelId(), QVariant(_general));
  QVERIFY(!composer.dmPeer().isValid());
  // inputFor() shows what send() hands to the pipeline, so the context for the mods and the people
  // who can be mentioned can be checked without sending anything.
  const ComposeInput in = composer.inputFor(QStringLiteral("hi"));
  QVERIFY(!in.modCtx.isDm);
  QVERIFY(std::any_of(in.mentionable.cbegin(), in.mentionable.cend(),
                      [&](const UiMember& m) { return m.user == state.myId(); }));

  PendingCall* call = composer.send(QStringLiteral("to the channel, not the peer"));
  QSignalSpy sent(call, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return sent.count() == 1; }));
  const QString text = sent[0][0].toString();
  QVERIFY(waitUntil([&] {
    const auto list = state.history().value(_general);
    return !list.isEmpty() && list.back().text == text;
  }));

  // Without the channel the peer is the conversation again.
  composer.setChannelId(QVariant());
  QCOMPARE(composer.dmPeer(), QVariant(qint64{777'777}));
  QVERIFY(composer.inputFor(QStringLiteral("hi")).modCtx.isDm);
}

void ComposerTest::pinsForwardAndSearchOnAState() {
  AppState& state = *_alice->state;
  get(state.selectServer(_space, _general), 30'000);
  for (const char* text : {"alpha words", "beta words", "gamma words"})
    get(state.sendRaw(content::textMessage(QString::fromUtf8(text)), _general, std::nullopt));
  get(state.loadHistory(_general), 30'000);
  QList<qint64> ids;
  // The earlier tests left their own messages in this channel, so the three new ones are picked by
  // the ending of their text. Messages without a text are passed over before the preview is made.
  // The ids follow the history's order, so the first and last of them are pinned and "beta words"
  // is not.
  for (const UiMessage& m : state.history().value(_general))
    if (m.text && content::preview(m.text).endsWith(QStringLiteral(" words")))
      ids << m.id;
  QCOMPARE(ids.size(), qsizetype{3});
  get(state.setPinned(_general, ids[0], true), 30'000);
  get(state.setPinned(_general, ids[2], true), 30'000);

  PinsList pins;
  pins.setState(&state);
  pins.setChannelId(_general);
  // For a channel the pins come from the server, so the list is loading right after the call and
  // the test waits for it to leave that phase. The rows are then compared with a fresh answer from
  // the server, so no fixed order is assumed here.
  pins.load();
  QCOMPARE(pins.phase(), QStringLiteral("loading"));
  QVERIFY(waitUntil([&] { return pins.phase() != QLatin1String("loading"); }));
  QCOMPARE(pins.phase(), QStringLiteral("list"));
  QCOMPARE(pins.rows()->count(), 2);
  QStringList subtitles;
  for (const QVariantMap& r : pins.rows()->rows()) {
    subtitles << r.value("subtitle").toString();
    QCOMPARE(r.value("serverId").toLongLong(), _space);
  }
  const QList<UiMessage> fromServer = get(state.loadPins(_general));
  QStringList expected;
  for (const UiMessage& m : fromServer)
    expected << content::preview(m.text);
  QCOMPARE(subtitles, expected);

  // A direct conversation without pins.
  PinsList none;
  none.setState(&state);
  none.setDmPeer(qint64{999'999});
  none.load();
  // Unlike the channel's list, this one is settled as soon as load() returns. With no messages
  // held for that peer there is nothing to show, and the phase is "empty" and not an empty "list".
  QCOMPARE(none.phase(), QStringLiteral("empty"));

  // Forwarding: the space's name finds its text channel; the copy arrives.
  ForwardTargets targets;
  targets.setState(&state);
  targets.setQuery(QStringLiteral(" studio"));
  // The query has a leading space and a small letter, while the space is called "Studio"; it
  // matches by the server's name, which lists its channels. The row's key is the same string that
  // forward() takes below to find the destination.
  QCOMPARE(keysOf(targets.rows()->rows()), QStringList{QStringLiteral("c%1").arg(_general)});
  PendingCall* fw =
      targets.forward(QStringLiteral("c%1").arg(_general), QStringLiteral("alpha words"), {},
                      QStringLiteral("composer_alice"));
  QSignalSpy forwarded(fw, &PendingCall::succeeded);
  QVERIFY(waitUntil([&] { return forwarded.count() == 1; }));
  // The forwarded copy gets a fresh envelope, so it is recognised by its "fw" field at the end of
  // the history. Reading the last message needs no check for an empty list, as three messages were
  // sent before.
  QVERIFY(waitUntil([&] {
    const auto env = content::decodeEnv(state.history().value(_general).back().text);
    return env && env->contains("fw");
  }));
  // A key that belongs to no known destination starts no call, so callers have to expect a null
  // pointer here as they do from send().
  QVERIFY(targets.forward(QStringLiteral("c123456"), {}, {}, {}) == nullptr);

  // Search: opened from the channel, "This chat" first; both word orders
  // find the same messages; blanks show nothing.
  MessageSearch search;
  search.setState(&state);
  search.setChannelId(_general);
  QVERIFY(search.hasChoice() && search.here());
  search.setQuery(QStringLiteral("   "));
  QCOMPARE(search.phase(), QStringLiteral("none"));
  search.setQuery(QStringLiteral("Words ALPHA"));
  QCOMPARE(search.phase(), QStringLiteral("hits"));
  // The copy forwarded above carries the same body and is a message of its own, so it counts as a
  // second hit. Removing the forwarding step from this test would change this number.
  QCOMPARE(search.rows()->count(), 2);  // the message and its forwarded copy
  const QVariantMap hit = search.rows()->rows()[0];
  QCOMPARE(hit.value("place").toString(), QStringLiteral("#general · Studio"));
  search.setQuery(QStringLiteral("alpha zeta"));
  QCOMPARE(search.phase(), QStringLiteral("noHits"));
  search.setHere(false);
  search.setQuery(QStringLiteral("gamma"));
  QCOMPARE(search.rows()->count(), 1);
  MessageSearch top;
  top.setState(&state);
  // Without a channel or a peer there is no "This chat" to choose, and the search covers
  // everywhere from the start.
  QVERIFY(!top.hasChoice());
  top.setQuery(QStringLiteral("beta"));
  QCOMPARE(top.rows()->count(), 1);

  // Tapping a hit opens its conversation.
  get(state.selectServer(std::nullopt), 30'000);
  top.open(top.rows()->rows()[0].value("key").toString());
  QVERIFY(waitUntil([&] { return state.channelId() == std::optional<qint64>(_general); }));
}

QTEST_GUILESS_MAIN(ComposerTest)

#include "composer_test.moc"
