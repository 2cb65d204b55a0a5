// Message content: the envelopes every kind is written as (exact text, key
// order included) and how received ones read back, the fold of raw
// messages into items with every control applied, previews, mentions and
// links, and received envelopes that are hostile.
#include "app/content/content.hpp"

#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <optional>

using namespace vel::app::content;

// QtTest carries column values in QVariant, so a type used with addColumn and QFETCH has to be
// known to Qt's meta-type system. The macro works only outside a namespace, which is why these
// stand before the anonymous one, and it has to come before the first use of the type.
Q_DECLARE_METATYPE(QList<vel::app::content::Raw>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// One UTF-16 unit, so this and the three letters after it take four units in both env() and
// hook(). withKeyNamed() depends on that length when it cuts the prefix off.
const QChar kMarker(0x0001);

// Puts the envelope prefix before the given JSON without checking or escaping it, so a case can
// hand over broken JSON, odd spacing or raw control characters and have them reach the reader
// unchanged.
QString env(const QString& json) {
  return kMarker + QStringLiteral("ovc") + json;
}
QString env(const char* json) {
  return env(QString::fromUtf8(json));
}
// The same shape with the webhook prefix. The two prefixes differ only in their last letter, and
// the cases below check that neither reader accepts the other's.
QString hook(const char* json) {
  return kMarker + QStringLiteral("ovh") + QString::fromUtf8(json);
}

// A channel message (with a server id) and a direct-history message.
Raw ch(qint64 id, qint64 from, const QString& text) {
  // The id also drives the fallback key: a message with id 42 whose text brings no usable key
  // folds to the key "#42". The time rises with the id, so list order, id order and time order
  // agree.
  return Raw{.id = id, .from = from, .sentAtMs = 1000 + id, .text = text};
}
// Without a server id the fold falls back to a counter key such as "#i0". All these messages share
// the time 0, so only their place in the list can order them. A text of nullopt stands for a
// message that could not be decrypted.
Raw dm(qint64 from, const std::optional<QString>& text) {
  return Raw{.id = std::nullopt, .from = from, .sentAtMs = 0, .text = text};
}

// Writes the numbers as "[2,3]", without spaces and in the order given, so the expected strings
// also pin the order of users and mentions.
QString ids(const QList<qint64>& list) {
  QStringList parts;
  for (const qint64 id : list)
    parts << QString::number(id);
  return u'[' + parts.join(u',') + u']';
}

// Declared early because the two overloads call each other: an item describes its replies through
// the list overload, which describes each of its entries through the item overload.
QString describe(const QList<Item>& items);

// One item in one line: key, body (quoted, or "-" for none), its flags,
// mentions, reactions (emoji:users) and nested replies in braces.
QString describe(const Item& item) {
  // A missing body prints as - and an empty one as "", so the expected strings tell a poll, which
  // has no body, from a text message with nothing in it. The body is copied without escaping.
  QString s = item.key + u' ' + (item.body ? u'"' + *item.body + u'"' : QStringLiteral("-"));
  if (item.keyed)
    s += QStringLiteral(" keyed");
  if (item.edited)
    s += QStringLiteral(" edited");
  if (item.pinned)
    s += QStringLiteral(" pinned");
  if (item.system)
    s += QStringLiteral(" system");
  if (item.hookName)
    s += QStringLiteral(" hook=") + *item.hookName;
  if (!item.mentions.isEmpty())
    s += QStringLiteral(" m") + ids(item.mentions);
  // Reactions print in the order the item holds them, for example x*:[3];+:[4], so a change in
  // emoji order or in the order of users fails the comparison.
  if (!item.reactions.isEmpty()) {
    QStringList parts;
    for (const Reaction& r : item.reactions)
      parts << r.emoji + u':' + ids(r.users);
    s += QStringLiteral(" x") + parts.join(u';');
  }
  // Recurses one call level for each level of nested replies, so it suits the shallow trees of the
  // table cases. The long-chain test walks its items with a loop instead.
  if (!item.replies.isEmpty())
    s += QStringLiteral(" {") + describe(item.replies) + u'}';
  return s;
}

// An empty list gives an empty string, which is what the cases expect when a deletion or a re-sync
// marker leaves nothing to show.
QString describe(const QList<Item>& items) {
  QStringList lines;
  for (const Item& item : items)
    lines << describe(item);
  return lines.join(QStringLiteral(" | "));
}

// The JSON text of a built envelope, with its fresh key (when it has one)
// checked and put back as "KEY".
QString withKeyNamed(const QString& text) {
  // Decoding comes first so that a text that is no envelope turns into a readable mismatch instead
  // of a failure while its key is being looked up.
  const auto decoded = decodeEnv(text);
  if (!decoded)
    return QStringLiteral("<not an envelope>");
  // Drops the marker and the three letters. The JSON is compared as the builder wrote it, not
  // parsed and dumped again, so key order and escaping are part of the check.
  QString json = text.sliced(4);
  if (decoded->contains("k")) {
    const QString key = QString::fromStdString((*decoded)["k"].get<std::string>());
    // The key differs on each run, so its shape is tested here before it is replaced by a fixed
    // word. The \A and \z anchors demand the whole string, where a $ would also accept a newline
    // at the end.
    if (!QRegularExpression(QStringLiteral("\\A[a-z0-9]{10}\\z")).match(key).hasMatch())
      return QStringLiteral("<bad key %1>").arg(key);
    // Replaces the whole pair, not the bare key. Attachments also have a "k", which holds their
    // kind, such as "image", and so does not match the ten-character key and stays as it is.
    json.replace(QStringLiteral("\"k\":\"") + key + u'"', QStringLiteral("\"k\":\"KEY\""));
  }
  return json;
}

// A picture has a width and a height but no duration, and voice() below has it the other way
// round. Together they show that an absent measure leaves no field in the JSON.
Attachment picture() {
  Attachment a;
  a.kind = QStringLiteral("image");
  a.name = QStringLiteral("a.png");
  a.mime = QStringLiteral("image/png");
  a.size = 10;
  a.id = QStringLiteral("u1");
  a.key = QStringLiteral("fk");
  a.width = 3;
  a.height = 4;
  return a;
}

Attachment voice() {
  Attachment a;
  a.kind = QStringLiteral("voice");
  a.name = QStringLiteral("Voice message.m4a");
  a.mime = QStringLiteral("audio/mp4");
  a.size = 5;
  a.id = QStringLiteral("u2");
  a.key = QStringLiteral("fk2");
  a.duration = 1200;
  return a;
}

// A text nested `depth` arrays deep inside the body of a text message.
QString nested(int depth) {
  // The outer object adds one level: nested(2) gives {"t":"m","b":"x","z":[[]]}, which is three
  // deep. This is why the cases at the depth limit pass kMaxEnvelopeDepth - 1 for the deepest text
  // that is still read.
  return env(QStringLiteral("{\"t\":\"m\",\"b\":\"x\",\"z\":") + QString(depth, u'[') +
             QString(depth, u']') + u'}');
}

}  // namespace

// QtTest finds the private slots through the meta-object and pairs them by name: a slot with a
// matching _data slot runs once for each row that one adds. Renaming one of a pair without the
// other breaks that link.
class ContentTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void newKeyIsTenLowerAlphanumerics();
  void buildersWriteExactText_data();
  void buildersWriteExactText();
  void decodeEnvAcceptsOnlyObjectsAfterTheMarker_data();
  void decodeEnvAcceptsOnlyObjectsAfterTheMarker();
  void isControlNamesTheEightControlKinds_data();
  void isControlNamesTheEightControlKinds();
  void decodeHookReadsPostsWithDefaults_data();
  void decodeHookReadsPostsWithDefaults();
  void linkCardReadsAndWrites_data();
  void linkCardReadsAndWrites();
  void attachmentReadsAndWrites_data();
  void attachmentReadsAndWrites();
  void recordsServeTheGenericEncoder();

  void foldAppliesControls_data();
  void foldAppliesControls();
  void foldFindsEveryKeyOfALongConversation();
  void foldBoundsLongThreadChains();
  void foldReadsContentFields();
  void foldToleratesWrongTypes();
  void foldCountsVotes_data();
  void foldCountsVotes();
  void foldLargeVote();
  void foldCollectsAnswers();
  void foldPlaysTicTacToe_data();
  void foldPlaysTicTacToe();
  void ticTacToeRules();

  void hostileEnvelopesNeverFail_data();
  void hostileEnvelopesNeverFail();

  void previewGivesOneLine_data();
  void previewGivesOneLine();
  void mentionsUserReadsTheMentionList_data();
  void mentionsUserReadsTheMentionList();
  void factsCacheReadsEachTextOnce();
  void firstLinkFindsTheFirstHttpLink_data();
  void firstLinkFindsTheFirstHttpLink();
};

// ---------------------------------------------------------------------------
// Envelopes

void ContentTest::newKeyIsTenLowerAlphanumerics() {
  // Draws 500 keys and wants them all different. Ten characters out of 36 give about 3.7e15 keys,
  // so with even random drawing the chance of a repeat here is around 3 in 100 billion, and a
  // failure points at the generator.
  const QRegularExpression shape(QStringLiteral("\\A[a-z0-9]{10}\\z"));
  QSet<QString> seen;
  for (int i = 0; i < 500; ++i) {
    const QString key = newKey();
    QVERIFY2(shape.match(key).hasMatch(), qPrintable(key));
    seen.insert(key);
  }
  QCOMPARE(seen.size(), 500);
}

// The texts are built while the table is filled, so a row with a key holds a new one on each run.
// The expected JSON says KEY there, and withKeyNamed() makes the two comparable.
void ContentTest::buildersWriteExactText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("json");
  using std::chrono::microseconds;
  using std::chrono::sys_time;

  QTest::newRow("text hi") << textMessage(QStringLiteral("hi"))
                           << R"({"t":"m","k":"KEY","b":"hi"})";
  // Fixes the order of all the optional fields at once. The title is trimmed from "  Title " to
  // "Title", and the two image bytes 00 01 become the base64 text AAE=. The byte array is given
  // its length because it begins with a zero byte, at which a plain C string would end.
  QTest::newRow("text with every option")
      << textMessage(QStringLiteral("body"),
                     {.attachments = {picture()},
                      .forwardedFrom = QStringLiteral("ann"),
                      .link = LinkCard{.url = QStringLiteral("https://x.io"),
                                       .title = QStringLiteral("X"),
                                       .description = QStringLiteral("D"),
                                       .site = QStringLiteral("S"),
                                       .image = QByteArray("\x00\x01", 2)},
                      .mentions = {1, 2},
                      .replyTo = QStringLiteral("par"),
                      .sticker = Sticker{QStringLiteral("media:1"), QStringLiteral("cat")},
                      .thread = QStringLiteral("root"),
                      .title = QStringLiteral("  Title ")})
      << R"({"t":"m","k":"KEY","b":"body","ti":"Title","fw":"ann",)"
         R"("lp":{"u":"https://x.io","t":"X","d":"D","s":"S","i":"AAE="},)"
         R"("st":{"id":"media:1","n":"cat"},"th":"root","r":"par","m":[1,2],)"
         R"("a":[{"k":"image","n":"a.png","mt":"image/png","s":10,"id":"u1","key":"fk","w":3,"h":4}]})";
  // A title of blanks and an empty mention list count as not given, so neither "ti" nor "m" is
  // written. The body is written even when it is empty.
  QTest::newRow("blank title, empty lists")
      << textMessage(QString(), {.mentions = {}, .title = QStringLiteral("   ")})
      << R"({"t":"m","k":"KEY","b":""})";
  QTest::newRow("voice message")
      << textMessage(QString(), {.attachments = {voice()}})
      << R"({"t":"m","k":"KEY","b":"","a":[{"k":"voice","n":"Voice message.m4a",)"
         R"("mt":"audio/mp4","s":5,"id":"u2","key":"fk2","d":1200}]})";
  QTest::newRow("non-ascii unescaped")
      << textMessage(QString::fromUtf8("h\xc3\xa9 \xf0\x9f\x98\x80 \"q\"\n"))
      << QString::fromUtf8(R"({"t":"m","k":"KEY","b":"h)"
                           "\xc3\xa9 \xf0\x9f\x98\x80"
                           R"( \"q\"\n"})");
  QTest::newRow("poll") << pollMessage(QStringLiteral("Lunch?"),
                                       {QStringLiteral("Pizza"), QStringLiteral("Sushi")}, true)
                        << R"({"t":"p","k":"KEY","q":"Lunch?","o":["Pizza","Sushi"],"multi":true})";
  // The time is given in microseconds and written in whole milliseconds: 1700000000123999 becomes
  // 1700000000123, the rest being dropped and not rounded up.
  QTest::newRow("event")
      << eventMessage(QStringLiteral("Party"),
                      sys_time<microseconds>(microseconds(1700000000123999)),
                      QStringLiteral("Hall"))
      << R"({"t":"ev","k":"KEY","title":"Party","when":1700000000123,"where":"Hall"})";
  // One microsecond before 1970 lies in millisecond -1. Plain integer division would cut towards
  // zero and give 0, so this row holds the conversion to rounding down.
  QTest::newRow("event before 1970 floors")
      << eventMessage(QStringLiteral("Old"), sys_time<microseconds>(microseconds(-1)), QString())
      << R"({"t":"ev","k":"KEY","title":"Old","when":-1,"where":""})";
  QTest::newRow("game") << gameMessage() << R"({"t":"g","k":"KEY","g":"ttt"})";
  // The options are written in the order passed, 2 before 0, and not sorted. The fold keeps the
  // order of a vote too, so sorting here would change what the other side stores. A control has no
  // "k" of its own, only the "to" of its target.
  QTest::newRow("vote in set order")
      << voteMessage(QStringLiteral("pk"), {2, 0}) << R"({"t":"v","to":"pk","o":[2,0]})";
  QTest::newRow("rsvp") << rsvpMessage(QStringLiteral("ek"), QStringLiteral("maybe"))
                        << R"({"t":"rsvp","to":"ek","s":"maybe"})";
  QTest::newRow("game move") << gameMove(QStringLiteral("gk"), 4)
                             << R"({"t":"gm","to":"gk","i":4})";
  QTest::newRow("reaction on")
      << reaction(QStringLiteral("k1"), QString::fromUtf8("\xf0\x9f\x91\x8d"), true)
      << QString::fromUtf8("{\"t\":\"x\",\"to\":\"k1\",\"e\":\"\xf0\x9f\x91\x8d\",\"on\":true}");
  QTest::newRow("reaction off") << reaction(QStringLiteral("k1"), QStringLiteral(":ok:"), false)
                                << R"({"t":"x","to":"k1","e":":ok:","on":false})";
  // An empty mention list is left out and not written as []. The fold reads a missing "m" on an
  // edit as no mentions, so the list of the edited message is still cleared.
  QTest::newRow("edit without mentions")
      << editMessage(QStringLiteral("k1"), QStringLiteral("new"), {})
      << R"({"t":"e","to":"k1","b":"new"})";
  QTest::newRow("edit with mentions")
      << editMessage(QStringLiteral("k1"), QStringLiteral("@a"), {7})
      << R"({"t":"e","to":"k1","b":"@a","m":[7]})";
  QTest::newRow("delete") << deleteMessage(QStringLiteral("#42")) << R"({"t":"d","to":"#42"})";
  QTest::newRow("pin") << pinMessage(QStringLiteral("k1"), true)
                       << R"({"t":"pin","to":"k1","on":true})";
  QTest::newRow("unpin") << pinMessage(QStringLiteral("k1"), false)
                         << R"({"t":"pin","to":"k1","on":false})";
  // The kind "z" shows that encodeEnv() writes any object it is given. The inner {true, nullptr}
  // becomes a JSON array, since its elements are not pairs that start with a string, and the keys
  // come out as t, b, a instead of sorted.
  QTest::newRow("encodeEnv keeps insertion order")
      << encodeEnv(Json{{"t", "z"}, {"b", 1}, {"a", {true, nullptr}}})
      << R"({"t":"z","b":1,"a":[true,null]})";
}

void ContentTest::buildersWriteExactText() {
  QFETCH(QString, text);
  QFETCH(QString, json);
  // The marker is checked on the raw text because withKeyNamed() cuts it off and the expected JSON
  // does not show it. The same check demands that the kind is the first field.
  QVERIFY(text.startsWith(kMarker + QStringLiteral("ovc{\"t\":\"")));
  QCOMPARE(withKeyNamed(text), json);
}

// An empty expected string means the text must be refused. The empty object is still told apart
// from that, because it reads back as the two characters {}.
void ContentTest::decodeEnvAcceptsOnlyObjectsAfterTheMarker_data() {
  QTest::addColumn<std::optional<QString>>("text");
  QTest::addColumn<QString>("json");  // empty: not an envelope

  QTest::newRow("null text") << std::optional<QString>() << QString();
  QTest::newRow("plain") << std::optional<QString>(QStringLiteral("hello")) << QString();
  QTest::newRow("no marker") << std::optional<QString>(QStringLiteral("ovc{\"t\":\"m\"}"))
                             << QString();
  QTest::newRow("marker only") << std::optional<QString>(kMarker + QStringLiteral("ovc"))
                               << QString();
  // Two letters after the marker make a text shorter than the full prefix, so the reader has to
  // cope with the length before it cuts anything off.
  QTest::newRow("short") << std::optional<QString>(kMarker + QStringLiteral("ov")) << QString();
  QTest::newRow("bad json") << std::optional<QString>(env("{\"t\":")) << QString();
  // The rest of the text must be exactly one JSON value. A valid object followed by more text is
  // refused as a whole and not read up to where it ends.
  QTest::newRow("trailing text") << std::optional<QString>(env("{} x")) << QString();
  QTest::newRow("array") << std::optional<QString>(env("[1]")) << QString();
  QTest::newRow("string") << std::optional<QString>(env("\"m\"")) << QString();
  QTest::newRow("webhook marker") << std::optional<QString>(hook("{\"b\":\"x\"}")) << QString();
  QTest::newRow("empty object") << std::optional<QString>(env("{}")) << QStringLiteral("{}");
  // The keys come back in the order they were received, b before t, while the spaces between them
  // are gone after the dump.
  QTest::newRow("keys in any order, spaces")
      << std::optional<QString>(env("{ \"b\" : \"x\", \"t\":\"m\" }"))
      << QString::fromUtf8(R"({"b":"x","t":"m"})");
}

void ContentTest::decodeEnvAcceptsOnlyObjectsAfterTheMarker() {
  QFETCH(std::optional<QString>, text);
  QFETCH(QString, json);
  const auto decoded = decodeEnv(text);
  if (json.isEmpty()) {
    QVERIFY(!decoded);
  } else {
    // QVERIFY leaves the function when it fails, so the optional is not dereferenced below unless
    // it holds a value.
    QVERIFY(decoded);
    QCOMPARE(QString::fromStdString(decoded->dump()), json);
  }
}

void ContentTest::isControlNamesTheEightControlKinds_data() {
  QTest::addColumn<std::optional<QString>>("text");
  QTest::addColumn<bool>("control");
  QTest::newRow("plain") << std::optional<QString>(QStringLiteral("x")) << false;
  QTest::newRow("null") << std::optional<QString>() << false;
  // These kinds must not count as controls. "pin2" starts with a control's name and "" is empty,
  // so the kind has to match as a whole and not by its beginning.
  for (const char* kind : {"sys", "m", "p", "ev", "g", "pin2", ""})
    QTest::addRow("kind %s", kind)
        << std::optional<QString>(env(QStringLiteral("{\"t\":\"%1\"}").arg(kind))) << false;
  for (const char* kind : {"x", "e", "d", "v", "rsvp", "rs", "pin", "gm"})
    QTest::addRow("control %s", kind)
        << std::optional<QString>(env(QStringLiteral("{\"t\":\"%1\",\"to\":\"k\"}").arg(kind)))
        << true;
  // The space moves the kind away from its usual position. A quick check for a fixed beginning
  // such as {"t":"x" would miss it, and the control would then be taken for a message.
  QTest::newRow("space after brace is still read")
      << std::optional<QString>(env("{ \"t\":\"x\"}")) << true;
  QTest::newRow("kind not text") << std::optional<QString>(env("{\"t\":1}")) << false;
}

void ContentTest::isControlNamesTheEightControlKinds() {
  QFETCH(std::optional<QString>, text);
  QFETCH(bool, control);
  QCOMPARE(isControl(text), control);
  // factsOf() answers the same question from its shared reading of the text, so both paths are
  // held to one table and cannot drift apart.
  QCOMPARE(factsOf(text).control, control);
}

void ContentTest::decodeHookReadsPostsWithDefaults_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("body");
  QTest::addColumn<qint64>("id");
  QTest::addColumn<QString>("name");

  QTest::newRow("full") << hook(R"({"b":"Build ok","n":"CI","id":12})") << true << "Build ok"
                        << 12LL << "CI";
  QTest::newRow("no name") << hook(R"({"b":"x","id":1})") << true << "x" << 1LL << "Webhook";
  QTest::newRow("no body") << hook(R"({"n":"CI","id":1})") << true << "" << 1LL << "CI";
  QTest::newRow("no id") << hook(R"({"b":"x","n":"CI"})") << true << "x" << 0LL << "CI";
  // A missing id means 0, but an id of another type makes the whole post invalid, even though its
  // body could be read.
  QTest::newRow("id as text") << hook(R"({"b":"x","id":"12"})") << false << "" << 0LL << "";
  // Fractions are cut towards zero, so -3.9 gives -3 and not -4. Body and name take their defaults
  // in the same row.
  QTest::newRow("id fraction truncates")
      << hook(R"({"id":-3.9})") << true << "" << -3LL << "Webhook";
  // A body or name that is not text is kept in its JSON form, 5 as "5" and [1] as "[1]". Only the
  // id is strict about its type.
  QTest::newRow("body and name in text form")
      << hook(R"({"b":5,"n":[1]})") << true << "5" << 0LL << "[1]";
  QTest::newRow("bad json") << hook("{\"b\":") << false << "" << 0LL << "";
  QTest::newRow("not an object") << hook("[]") << false << "" << 0LL << "";
  QTest::newRow("own-kind marker") << env(R"({"b":"x"})") << false << "" << 0LL << "";
  QTest::newRow("plain text") << QStringLiteral("ovh{}") << false << "" << 0LL << "";
}

void ContentTest::decodeHookReadsPostsWithDefaults() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  const auto post = decodeHook(text);
  QCOMPARE(post.has_value(), valid);
  // The rest of the row has no meaning for an invalid post, and there is no value to dereference.
  // The QCOMPARE above has already ended the test if the two sides disagree.
  if (!valid)
    return;
  QFETCH(QString, body);
  QFETCH(qint64, id);
  QFETCH(QString, name);
  QCOMPARE(post->body, body);
  QCOMPARE(post->id, id);
  QCOMPARE(post->name, name);
}

// Each card is read and then written again, so one string shows both which fields were taken and
// the order in which they are written. An empty string means that no card may come out.
void ContentTest::linkCardReadsAndWrites_data() {
  QTest::addColumn<QString>("json");
  QTest::addColumn<QString>("read");  // the card written back, or empty for none

  QTest::newRow("full") << R"({"u":"https://a.b","t":"T","d":"D","s":"S","i":"AQI="})"
                        << R"({"u":"https://a.b","t":"T","d":"D","s":"S","i":"AQI="})";
  // Whatever order the fields arrive in, they are written as u, t, d, s, i. The unknown field x is
  // not carried along.
  QTest::newRow("keys in any order") << R"({"i":"AQI=","s":"S","u":"http://a.b","x":1})"
                                     << R"({"u":"http://a.b","s":"S","i":"AQI="})";
  QTest::newRow("url only") << R"({"u":"http://a.b"})"
                            << R"({"u":"http://a.b"})";
  // A picture that cannot be decoded costs the card only its picture. A wrong type in one of the
  // other optional fields is treated the same way, and only the address can make the whole card
  // fail.
  QTest::newRow("bad base64 drops only the image")
      << R"({"u":"https://a.b","t":"T","i":"not base64!"})"
      << R"({"u":"https://a.b","t":"T"})";
  QTest::newRow("image not text") << R"({"u":"https://a.b","i":5})"
                                  << R"({"u":"https://a.b"})";
  QTest::newRow("fields of wrong type are absent") << R"({"u":"https://a.b","t":1,"d":[],"s":{}})"
                                                   << R"({"u":"https://a.b"})";
  QTest::newRow("other scheme") << R"({"u":"ftp://a.b"})"
                                << "";
  // The scheme is compared with its case, so HTTPS is refused like any other scheme. firstLink()
  // has the same rule further down.
  QTest::newRow("scheme in capitals") << R"({"u":"HTTPS://a.b"})"
                                      << "";
  QTest::newRow("no url") << R"({"t":"T"})"
                          << "";
  QTest::newRow("url not text") << R"({"u":7})"
                                << "";
  QTest::newRow("not an object") << R"(["https://a.b"])"
                                 << "";
}

void ContentTest::linkCardReadsAndWrites() {
  QFETCH(QString, json);
  QFETCH(QString, read);
  // Json::parse throws on broken JSON, so the strings in this table have to be valid JSON even
  // where the card itself is to be refused.
  const auto card = LinkCard::fromJson(Json::parse(json.toStdString()));
  QCOMPARE(card.has_value(), !read.isEmpty());
  if (card)
    QCOMPARE(QString::fromStdString(card->toJson().dump()), read);
}

void ContentTest::attachmentReadsAndWrites_data() {
  QTest::addColumn<QString>("json");
  QTest::addColumn<QString>("read");  // the attachment written back, or empty for none

  // Kind, id and key are required, while name, type and size have defaults. These are written out,
  // so an attachment read without them comes back with "file", "application/octet-stream" and 0.
  QTest::newRow("defaults")
      << R"({"k":"file","id":"u","key":"fk"})"
      << R"({"k":"file","n":"file","mt":"application/octet-stream","s":0,"id":"u","key":"fk"})";
  // The size 12.9 is cut to 12, and the fields come out in their fixed order whatever order they
  // were read in.
  QTest::newRow("full, any order")
      << R"({"d":900,"key":"fk","id":"u","s":12.9,"mt":"audio/mp4","n":"v.m4a","k":"voice","h":2,"w":1})"
      << R"({"k":"voice","n":"v.m4a","mt":"audio/mp4","s":12,"id":"u","key":"fk","w":1,"h":2,"d":900})";
  // 1e300 is a valid double but far beyond a 64-bit integer, and converting it directly would be
  // undefined behaviour in C++. It is held to the largest value, 9223372036854775807.
  QTest::newRow("huge size held to range")
      << R"({"k":"file","id":"u","key":"fk","s":1e300})"
      << R"({"k":"file","n":"file","mt":"application/octet-stream","s":9223372036854775807,"id":"u","key":"fk"})";
  // A null counts as absent, so the name takes its default. A name of another type, as in a row
  // below, refuses the whole attachment, which is stricter than the link card's handling of its
  // optional fields.
  QTest::newRow("null optional is absent")
      << R"({"k":"file","id":"u","key":"fk","n":null})"
      << R"({"k":"file","n":"file","mt":"application/octet-stream","s":0,"id":"u","key":"fk"})";
  QTest::newRow("no key") << R"({"k":"file","id":"u"})"
                          << "";
  QTest::newRow("no id") << R"({"k":"file","key":"fk"})"
                         << "";
  QTest::newRow("no kind") << R"({"id":"u","key":"fk"})"
                           << "";
  QTest::newRow("name not text") << R"({"k":"file","id":"u","key":"fk","n":1})"
                                 << "";
  QTest::newRow("width not a number") << R"({"k":"image","id":"u","key":"fk","w":"3"})"
                                      << "";
  QTest::newRow("id not text") << R"({"k":"file","id":1,"key":"fk"})"
                               << "";
  QTest::newRow("not an object") << R"("file")"
                                 << "";
}

void ContentTest::attachmentReadsAndWrites() {
  QFETCH(QString, json);
  QFETCH(QString, read);
  const auto attachment = Attachment::fromJson(Json::parse(json.toStdString()));
  QCOMPARE(attachment.has_value(), !read.isEmpty());
  if (attachment)
    QCOMPARE(QString::fromStdString(attachment->toJson().dump()), read);
}

// Assigning a list of attachments or a card straight to a Json has to give the same text as their
// own toJson(), so the records can be placed inside other JSON values without a call for each.
void ContentTest::recordsServeTheGenericEncoder() {
  const Json list = std::vector<Attachment>{voice()};
  const std::string listJson =
      R"([{"k":"voice","n":"Voice message.m4a","mt":"audio/mp4","s":5,"id":"u2","key":"fk2","d":1200}])";
  QCOMPARE(list.dump(), listJson);
  const Json card = LinkCard{.url = QStringLiteral("https://a.b")};
  const std::string cardJson = R"({"u":"https://a.b"})";
  QCOMPARE(card.dump(), cardJson);
}

// ---------------------------------------------------------------------------
// The fold

void ContentTest::foldAppliesControls_data() {
  QTest::addColumn<QList<Raw>>("raws");
  QTest::addColumn<QString>("items");

  const QString up = QString::fromUtf8("\xf0\x9f\x91\x8d");  // thumbs up
  // Builds a reaction whose "on" is given as raw JSON or left out, because reaction() always
  // writes a boolean there and could not produce cases such as a missing "on" or "on":0.
  const auto x = [](const char* to, const char* e, const char* on = nullptr) {
    QString json = QStringLiteral("{\"t\":\"x\",\"to\":\"%1\",\"e\":\"%2\"").arg(to, e);
    if (on != nullptr)
      json += QStringLiteral(",\"on\":%1").arg(on);
    return env(json + u'}');
  };
  // `more` is raw JSON that starts with a comma and goes in behind the body. All three values are
  // filled in by one arg() call, so a percent sign inside one of them is not taken for a
  // placeholder.
  const auto m = [](const char* key, const char* body, const char* more = "") {
    return env(QStringLiteral("{\"t\":\"m\",\"k\":\"%1\",\"b\":\"%2\"%3}").arg(key, body, more));
  };

  // Keys.
  QTest::newRow("empty") << QList<Raw>{} << "";
  QTest::newRow("direct history falls back to a counter")
      << QList<Raw>{dm(1, QStringLiteral("a")), dm(2, QStringLiteral("b"))}
      << R"(#i0 "a" | #i1 "b")";
  // The counter is the position in the raw list and not the number of items shown. The reaction at
  // position 1 finds no target and shows nothing, yet "b" at position 2 still gets #i2.
  QTest::newRow("controls count towards the counter")
      << QList<Raw>{dm(1, QStringLiteral("a")), dm(1, x("nothing", "y")),
                    dm(2, QStringLiteral("b"))}
      << R"(#i0 "a" | #i2 "b")";
  // A text message counts as keyed even without a "k", in which case its key is made from the
  // server id. Plain text with a server id gets the same form of key but is not keyed.
  QTest::newRow("channel message without k")
      << QList<Raw>{ch(42, 1, env(R"({"t":"m","b":"hi"})"))} << R"(#42 "hi" keyed)";
  QTest::newRow("k that is not text")
      << QList<Raw>{ch(5, 1, env(R"({"t":"m","k":7,"b":"hi"})"))} << R"(#5 "hi" keyed)";
  // A message that brings its own key can be reached by its server id as well. Both reactions land
  // on the one item, in the order they came.
  QTest::newRow("reaction by #id reaches a keyed item")
      << QList<Raw>{ch(10, 1, m("abc", "x")), ch(11, 2, x("#10", "+")), ch(12, 3, x("abc", "+"))}
      << R"(abc "x" keyed x+:[2,3])";
  // A "k" that looks like a server id is ignored, so the first message falls back to #1. The
  // reaction to #2 then reaches the message that really has id 2 and not the one that claimed the
  // name.
  QTest::newRow("k posing as a server id is not taken")
      << QList<Raw>{ch(1, 2, m("#2", "spoof")), ch(2, 1, QStringLiteral("real")),
                    ch(3, 3, x("#2", "+"))}
      << R"(#1 "spoof" keyed | #2 "real" x+:[3])";

  // Reactions.
  QTest::newRow("reaction without on adds")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "+"))} << R"(k "a" keyed x+:[2])";
  QTest::newRow("same reaction twice counts once")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "+", "true")),
                    ch(3, 2, x("k", "+", "true"))}
      << R"(k "a" keyed x+:[2])";
  // User 3 takes back a reaction that only user 2 gave. Nothing may change, so a removal has to
  // look for the sender and not simply lower a count.
  QTest::newRow("taking back a reaction never given")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "+")), ch(3, 3, x("k", "+", "false"))}
      << R"(k "a" keyed x+:[2])";
  QTest::newRow("the last reaction taken back drops the emoji")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "+")), ch(3, 2, x("k", "+", "false"))}
      << R"(k "a" keyed)";
  // User 2 takes back the only +, so that entry goes and * is first. The last reaction brings +
  // again, behind *. Its "on" is 0, which is not the boolean false and therefore adds.
  QTest::newRow("emoji keep the order of first reaction")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "+")), ch(3, 3, x("k", "*")),
                    ch(4, 2, x("k", "+", "false")), ch(5, 4, x("k", "+", "0"))}
      << R"(k "a" keyed x*:[3];+:[4])";
  QTest::newRow("empty or missing emoji is ignored")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, x("k", "")),
                    ch(3, 2, env(R"({"t":"x","to":"k","e":5})"))}
      << R"(k "a" keyed)";
  QTest::newRow("non-ascii emoji")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, reaction("k", up, true))}
      << (QString::fromUtf8(R"(k "a" keyed x)") + up + QStringLiteral(":[2]"));

  // Edits.
  QTest::newRow("edit by the author")
      << QList<Raw>{ch(1, 1, m("k", "old", R"(,"m":[5])")), ch(2, 1, editMessage("k", "new", {6}))}
      << R"(k "new" keyed edited m[6])";
  // Body and mentions are handled separately: without a "b" the old body stays, while the mention
  // list is replaced whole. The "8" is text and is dropped, which leaves only 7.
  QTest::newRow("edit without b keeps the body, replaces mentions")
      << QList<Raw>{ch(1, 1, m("k", "old", R"(,"m":[5])")),
                    ch(2, 1, env(R"({"t":"e","to":"k","m":[7,"8"]})"))}
      << R"(k "old" keyed edited m[7])";
  // A missing "m" means an empty list and not an unchanged one. Otherwise an edit that removes the
  // last mention could not be expressed, since editMessage() leaves out an empty list.
  QTest::newRow("edit without m clears mentions")
      << QList<Raw>{ch(1, 1, m("k", "old", R"(,"m":[5])")),
                    ch(2, 1, env(R"({"t":"e","to":"k","b":"new"})"))}
      << R"(k "new" keyed edited)";
  QTest::newRow("edit by someone else")
      << QList<Raw>{ch(1, 1, m("k", "old")), ch(2, 2, editMessage("k", "new", {}))}
      << R"(k "old" keyed)";
  QTest::newRow("edit of plain text by #id")
      << QList<Raw>{ch(7, 1, QStringLiteral("old")), ch(8, 1, editMessage("#7", "new", {}))}
      << R"(#7 "new" edited)";
  // Only text can be edited. All three edits come from the sender of their target, so it is the
  // kind of the item that stops them, and none of the items gets the edited mark.
  QTest::newRow("edit of a poll, an event, a webhook post")
      << QList<Raw>{ch(1, 1, env(R"({"t":"p","k":"p","q":"Q","o":["a"]})")),
                    ch(2, 1, env(R"({"t":"ev","k":"e","title":"T","when":1})")),
                    ch(3, 1, hook(R"({"b":"hook","n":"CI","id":4})")),
                    ch(4, 1, editMessage("p", "x", {})),
                    ch(5, 1, editMessage("e", "x", {})),
                    ch(6, 1, editMessage("#3", "x", {}))}
      << R"(p - keyed | e - keyed | #3 "hook" hook=CI)";

  // Deletions.
  QTest::newRow("deletion by the author")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 1, deleteMessage("k"))} << "";
  QTest::newRow("deletion by #id of a keyed item")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 1, deleteMessage("#1"))} << "";
  QTest::newRow("deletion by someone else")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, deleteMessage("k"))} << R"(k "a" keyed)";
  // Two authors use the key k, and the first to use it keeps it. User 2's deletion therefore finds
  // user 1's message and fails on the author check, and the later reaction goes to that same
  // message.
  QTest::newRow("spoofed deletion through a copied key")
      << QList<Raw>{ch(1, 1, m("k", "mine")), ch(2, 2, m("k", "copy")),
                    ch(3, 2, deleteMessage("k")), ch(4, 3, x("k", "+"))}
      << R"(k "mine" keyed x+:[3] | k "copy" keyed)";
  // When one author repeats a key, it leads to the newer message. The deletion finds "second" and
  // removes that alone, although "first" has the same key and the same author.
  QTest::newRow("a deletion marks only the item it found")
      << QList<Raw>{ch(1, 1, m("k", "first")), ch(2, 1, m("k", "second")),
                    ch(3, 1, deleteMessage("k"))}
      << R"(k "first" keyed)";
  QTest::newRow("deletion in direct history by key")
      << QList<Raw>{dm(1, m("k", "a")), dm(2, QStringLiteral("b")), dm(1, deleteMessage("k"))}
      << R"(#i1 "b")";

  // Pins.
  QTest::newRow("pin") << QList<Raw>{dm(1, m("k", "a")), dm(2, pinMessage("k", true))}
                       << R"(k "a" keyed pinned)";
  // Unlike edits and deletions, pins are not tied to the author: user 2 pins user 1's message, and
  // user 1 takes the pin off again.
  QTest::newRow("pin then unpin") << QList<Raw>{dm(1, m("k", "a")), dm(2, pinMessage("k", true)),
                                                dm(1, pinMessage("k", false))}
                                  << R"(k "a" keyed)";
  // Only the boolean false takes a pin off. Both a missing "on" and the number 0 pin the message,
  // just as such values add a reaction.
  QTest::newRow("pin without on, or on not a boolean")
      << QList<Raw>{dm(1, m("k", "a")), dm(1, m("j", "b")), dm(2, env(R"({"t":"pin","to":"k"})")),
                    dm(2, env(R"({"t":"pin","to":"j","on":0})"))}
      << R"(k "a" keyed pinned | j "b" keyed pinned)";

  // Controls that find nothing.
  QTest::newRow("control before its item")
      << QList<Raw>{ch(1, 2, x("k", "+")), ch(2, 2, pinMessage("k", true)), ch(3, 1, m("k", "a"))}
      << R"(k "a" keyed)";
  QTest::newRow("control with to of another type")
      << QList<Raw>{ch(1, 1, m("k", "a")), ch(2, 2, env(R"({"t":"pin","to":["k"]})"))}
      << R"(k "a" keyed)";
  // Both items show their "k" as their key but are not entered as targets. The reactions to s and
  // n find nothing, and neither does the one to #1, although that is the notice's server id.
  QTest::newRow("notices and unknown kinds are not targets")
      << QList<Raw>{ch(1, 1, env(R"({"t":"sys","k":"s","b":"gone"})")),
                    ch(2, 1, env(R"({"t":"new","k":"n"})")), ch(3, 2, x("s", "+")),
                    ch(4, 2, x("n", "+")), ch(5, 2, x("#1", "+"))}
      << QString::fromUtf8(
             "s \"\xf0\x9f\x94\x92 gone\" system | n \"Update Veyra to see this message.\"");
  QTest::newRow("re-sync marker shows nothing") << QList<Raw>{ch(1, 1, env(R"({"t":"rs"})"))} << "";

  // Items of other kinds.
  QTest::newRow("notice without b, and b in text form")
      << QList<Raw>{dm(1, env(R"({"t":"sys"})")), dm(1, env(R"({"t":"sys","b":5})"))}
      << QString::fromUtf8("#i0 \"\xf0\x9f\x94\x92 \" system | #i1 \"\xf0\x9f\x94\x92 5\" system");
  QTest::newRow("no kind, kind not text")
      << QList<Raw>{ch(1, 1, env(R"({"b":"x"})")), ch(2, 1, env(R"({"t":["m"],"b":"x"})"))}
      << R"(#1 "Update Veyra to see this message." | #2 "Update Veyra to see this message.")";
  // JSON that cannot be read turns the message into plain text, marker included. Nothing received
  // disappears, and the item gets its key from the server id.
  QTest::newRow("malformed envelope shows as plain text")
      << QList<Raw>{ch(1, 1, env(R"({"t":"m","b":"x")"))}
      << (QStringLiteral("#1 \"") + env(R"({"t":"m","b":"x")") + u'"');
  QTest::newRow("undecrypted") << QList<Raw>{dm(1, std::nullopt)} << "#i0 -";
  QTest::newRow("webhook post") << QList<Raw>{ch(9, 0, hook(R"({"b":"deployed","id":3})")),
                                              ch(10, 2, x("#9", "+"))}
                                << R"(#9 "deployed" hook=Webhook x+:[2])";

  // Threads.
  const char* inK = R"(,"th":"k")";
  QTest::newRow("a reply nests under its root")
      << QList<Raw>{ch(1, 1, m("k", "root")), ch(2, 2, m("r", "reply", inK)),
                    ch(3, 3, QStringLiteral("after"))}
      << R"(k "root" keyed {r "reply" keyed} | #3 "after")";
  // Nesting cannot depend on having seen the root first, so the result is the same as when the
  // root leads.
  QTest::newRow("a reply before its root")
      << QList<Raw>{ch(1, 2, m("r", "reply", inK)), ch(2, 1, m("k", "root"))}
      << R"(k "root" keyed {r "reply" keyed})";
  // Once the root is gone its reply has nothing to nest under and moves to the top level, so
  // deleting one message does not hide what others wrote.
  QTest::newRow("a deleted root's replies surface")
      << QList<Raw>{ch(1, 1, m("k", "root")), ch(2, 2, m("r", "reply", inK)),
                    ch(3, 1, deleteMessage("k"))}
      << R"(r "reply" keyed)";
  QTest::newRow("root deleted by someone else keeps its replies")
      << QList<Raw>{ch(1, 1, m("k", "root")), ch(2, 2, m("r", "reply", inK)),
                    ch(3, 2, deleteMessage("k"))}
      << R"(k "root" keyed {r "reply" keyed})";
  // A message that names itself as its root would be its own parent and never be reached from the
  // top, so that link is ignored.
  QTest::newRow("a reply naming itself stays on top")
      << QList<Raw>{ch(1, 1, m("k", "self", inK))} << R"(k "self" keyed)";
  QTest::newRow("a reply whose root is missing stays on top")
      << QList<Raw>{ch(1, 1, m("r", "reply", inK))} << R"(r "reply" keyed)";
  QTest::newRow("replies keep their order")
      << QList<Raw>{ch(1, 1, m("k", "root")), ch(2, 2, m("a", "1", inK)),
                    ch(3, 3, m("b", "2", inK))}
      << R"(k "root" keyed {a "1" keyed | b "2" keyed})";
  QTest::newRow("a chain nests deeper")
      << QList<Raw>{ch(1, 1, m("k", "q")), ch(2, 2, m("r", "r", inK)),
                    ch(3, 3, m("x", "x", R"(,"th":"r")"))}
      << R"(k "q" keyed {r "r" keyed {x "x" keyed}})";
  // a names b by its server id, b names a, and c hangs on b. Followed strictly, none of them would
  // be on the top level. The ring is cut at its earliest item, so a goes on top with b below it
  // and c below b.
  QTest::newRow("a ring opens at its earliest item")
      << QList<Raw>{ch(1, 1, m("a", "a", R"(,"th":"#2")")), ch(2, 2, m("b", "b", R"(,"th":"a")")),
                    ch(3, 3, m("c", "c", R"(,"th":"b")"))}
      << R"(a "a" keyed {b "b" keyed {c "c" keyed}})";
  // The first-holder rule applies to threads as well: the reply goes under "root", and the later
  // message by another author that repeats the key gets nothing.
  QTest::newRow("a thread key held by another author's item")
      << QList<Raw>{ch(1, 1, m("k", "root")), ch(2, 2, m("k", "fake")),
                    ch(3, 3, m("r", "reply", inK))}
      << R"(k "root" keyed {r "reply" keyed} | k "fake" keyed)";
}

void ContentTest::foldAppliesControls() {
  QFETCH(QList<Raw>, raws);
  QFETCH(QString, items);
  QCOMPARE(describe(fold(raws)), items);
}

// Each item gets two reactions, user 100 by its own key and user 101 by its server id. Items have
// the ids 1 to 3000, the reactions 3001 to 9000, and the last one, at 9001, names a key that
// nobody has.
void ContentTest::foldFindsEveryKeyOfALongConversation() {
  constexpr int kItems = 3000;
  QList<Raw> raws;
  for (int i = 0; i < kItems; ++i)
    raws.append(
        ch(i + 1, 1 + i % 7, env(QStringLiteral("{\"t\":\"m\",\"k\":\"k%1\",\"b\":\"\"}").arg(i))));
  for (int i = 0; i < kItems; ++i) {
    raws.append(ch(kItems + 2 * i + 1, 100, reaction(QStringLiteral("k%1").arg(i), "+", true)));
    raws.append(ch(kItems + 2 * i + 2, 101, reaction(QStringLiteral("#%1").arg(i + 1), "+", true)));
  }
  raws.append(ch(3 * kItems + 1, 5, reaction("k-missing", "+", true)));
  const QList<Item> items = fold(raws);
  QCOMPARE(items.size(), kItems);
  for (int i = 0; i < kItems; ++i) {
    QCOMPARE(items[i].key, QStringLiteral("k%1").arg(i));
    // One emoji with both users proves that the two ways of naming an item lead to the same one. A
    // wrong look-up would leave some item with a user missing or too many.
    QCOMPARE(items[i].reactions.size(), 1);
    QCOMPARE(items[i].reactions[0].users, (QList<qint64>{100, 101}));
  }
}

void ContentTest::foldBoundsLongThreadChains() {
  // Each message replies in the thread of the one before: 32 levels nest,
  // the 33rd reply starts a new top-level item, and nothing is lost.
  constexpr int kChain = 10000;
  QList<Raw> raws;
  for (int i = 0; i < kChain; ++i) {
    // The first message starts the chain and has no thread. Each of the others names the key of
    // the message just before it.
    const QString thread = i == 0 ? QString() : QStringLiteral(",\"th\":\"k%1\"").arg(i - 1);
    raws.append(
        ch(i + 1, 1,
           env(QStringLiteral("{\"t\":\"m\",\"k\":\"k%1\",\"b\":\"\"%2}").arg(i).arg(thread))));
  }
  const QList<Item> items = fold(raws);
  // A full group is one top item and 32 levels below it, so 33 messages. This is the division
  // rounded up: (10000 + 32) / 33 is 304, made of 303 full groups with 9999 messages and one group
  // with the last message.
  QCOMPARE(items.size(), (kChain + 32) / 33);
  int total = 0;
  for (const Item& top : items) {
    int depth = 0;
    // Walks down with a pointer, since each item here has exactly one reply or none. The depth
    // counts steps below the top item, so the group holds depth + 1 messages.
    const Item* item = &top;
    while (!item->replies.isEmpty()) {
      QCOMPARE(item->replies.size(), 1);
      item = &item->replies[0];
      ++depth;
    }
    QVERIFY(depth <= 32);
    total += depth + 1;
  }
  // The sum over all groups shows that cutting the chain loses no message, which the number of
  // top-level items alone would not prove.
  QCOMPARE(total, kChain);
  QCOMPARE(items[1].key, QStringLiteral("k33"));
}

void ContentTest::foldReadsContentFields() {
  const QString text = textMessage(
      QStringLiteral("body"),
      {.attachments = {picture(), voice()},
       .forwardedFrom = QStringLiteral("ann"),
       .link = LinkCard{.url = QStringLiteral("https://x.io"), .image = QByteArray("img")},
       .mentions = {3, 4},
       .replyTo = QStringLiteral("par"),
       .sticker = Sticker{QStringLiteral("media:9"), QStringLiteral("cat")},
       .thread = QStringLiteral("nowhere"),
       .title = QStringLiteral(" Topic ")});
  // The thread "nowhere" matches no key, so the item stays on the top level while its thread field
  // is still filled in. The item tells what it was told, even if the root is not there.
  const QList<Item> items = fold({Raw{.id = 77, .from = 5, .sentAtMs = 1234, .text = text}});
  QCOMPARE(items.size(), 1);
  const Item& item = items[0];
  QCOMPARE(item.key, decodeEnv(text)->at("k").get<std::string>().c_str());
  QCOMPARE(item.id, std::optional<qint64>(77));
  QCOMPARE(item.from, 5);
  QCOMPARE(item.sentAtMs, 1234);
  QCOMPARE(item.body, std::optional<QString>(QStringLiteral("body")));
  QVERIFY(item.keyed);
  QCOMPARE(item.replyTo, std::optional<QString>(QStringLiteral("par")));
  QCOMPARE(item.forwardedFrom, std::optional<QString>(QStringLiteral("ann")));
  QCOMPARE(item.thread, std::optional<QString>(QStringLiteral("nowhere")));
  QCOMPARE(item.mentions, (QList<qint64>{3, 4}));
  QCOMPARE(item.attachments, (QList<Attachment>{picture(), voice()}));
  QVERIFY(item.link);
  QCOMPARE(item.link->url, QStringLiteral("https://x.io"));
  QCOMPARE(item.link->image, std::optional<QByteArray>("img"));
  QCOMPARE(item.sticker,
           (std::optional<Sticker>(Sticker{QStringLiteral("media:9"), QStringLiteral("cat")})));
  QCOMPARE(item.title, std::optional<QString>(QStringLiteral("Topic")));
  QVERIFY(!item.poll && !item.event && !item.game && !item.hookName && !item.system);

  // Kinds other than text, with some values that are not clean. The option 5 and the null turn
  // into text and keep their places, so the indexes in a vote still fit. The fraction of the time
  // is dropped, and a game named "chess" is still read as a game.
  const QList<Item> others = fold({
      ch(1, 1, env(R"({"t":"p","k":"p","q":"Lunch?","o":["a",5,null],"multi":true})")),
      ch(2, 1, env(R"({"t":"ev","k":"e","title":"Party","when":1700000000123.9,"where":"Hall"})")),
      ch(3, 1, env(R"({"t":"g","k":"g","g":"chess"})")),
  });
  QCOMPARE(others.size(), 3);
  QVERIFY(others[0].poll && !others[0].body && others[0].keyed);
  QCOMPARE(others[0].poll->question, QStringLiteral("Lunch?"));
  QCOMPARE(others[0].poll->options, (QStringList{"a", "5", "null"}));
  QVERIFY(others[0].poll->multi);
  QVERIFY(others[1].event && !others[1].body);
  QCOMPARE(others[1].event->title, QStringLiteral("Party"));
  QCOMPARE(others[1].event->when, 1700000000123);
  QCOMPARE(others[1].event->where, QStringLiteral("Hall"));
  QVERIFY(others[2].game && !others[2].body && others[2].keyed);
  QCOMPARE(others[2].game->creator, 1);
  QCOMPARE(others[2].game->moves(), 0);
}

// One message for each group of wrong types. A bad field costs that field and not the message, so
// all five items have to appear.
void ContentTest::foldToleratesWrongTypes() {
  const QList<Item> items = fold({
      ch(1, 1,
         env(R"({"t":"m","k":"a","b":{"x":1},"r":1,"fw":[],"th":false,"m":[1,"2",3.7,null,true,-0.5],)"
             R"("a":[{"k":"file","id":"u","key":"f"},{"k":"file"},"x",{"k":"file","id":"v","key":"g","s":"big"}],)"
             R"("lp":{"u":"javascript:x"},"st":{"id":"http://x","n":"s"},"ti":"   "})")),
      ch(2, 1, env(R"({"t":"m","k":"b","a":"x","m":{},"lp":5,"st":{"id":"media:1"},"ti":7})")),
      ch(3, 1, env(R"({"t":"m","k":"c","st":{"id":"media:1","n":5}})")),
      ch(4, 1, env(R"({"t":"p","k":"p","q":1,"o":"abc","multi":"true"})")),
      ch(5, 1, env(R"({"t":"ev","k":"e","title":[],"when":"soon","where":{}})")),
  });
  QCOMPARE(items.size(), 5);
  QCOMPARE(items[0].body, std::optional<QString>(QString()));
  QVERIFY(!items[0].replyTo && !items[0].forwardedFrom && !items[0].thread && !items[0].link &&
          !items[0].sticker && !items[0].title);
  // Numbers are cut towards zero, 3.7 to 3 and -0.5 to 0. The text "2", the null and the true are
  // not numbers and are left out.
  QCOMPARE(items[0].mentions, (QList<qint64>{1, 3, 0}));
  // Only the first of the four entries survives: the second has no id and key, the third is no
  // object, and the size of the fourth is text, which refuses that attachment but not the others.
  QCOMPARE(items[0].attachments.size(), 1);
  QCOMPARE(items[0].attachments[0].id, QStringLiteral("u"));
  QVERIFY(items[1].attachments.isEmpty() && items[1].mentions.isEmpty() && !items[1].link &&
          !items[1].title);
  QCOMPARE(items[1].body, std::optional<QString>(QString()));
  // A sticker without a name is called "sticker", while a name that is not text is kept in text
  // form, here "5". An id that does not have the media form, as in the first message, means no
  // sticker at all.
  QCOMPARE(items[1].sticker->name, QStringLiteral("sticker"));
  QCOMPARE(items[2].sticker->name, QStringLiteral("5"));
  // The question is strict where the options are not: a number becomes an empty question. The text
  // "true" is not the boolean, so the poll stays single choice.
  QCOMPARE(items[3].poll->question, QString());
  QVERIFY(items[3].poll->options.isEmpty());
  QVERIFY(!items[3].poll->multi);
  QCOMPARE(items[4].event->title, QString());
  QCOMPARE(items[4].event->when, 0);
  QCOMPARE(items[4].event->where, QString());
}

void ContentTest::foldCountsVotes_data() {
  QTest::addColumn<bool>("multi");
  QTest::addColumn<QStringList>("votes");  // "from:o-array" in order
  QTest::addColumn<QString>("result");     // "user:[indexes]" joined by spaces
  QTest::addColumn<int>("voters");
  QTest::addColumn<QList<int>>("counts");  // per option 0..2

  // In a single-choice poll only the first valid entry counts, so [1,1,0] gives [1]. With several
  // choices allowed, the same vote gives [1,0] in the next row.
  QTest::newRow("single choice keeps the first")
      << false << QStringList{"2:[1,1,0]"} << "2:[1]" << 1 << QList<int>{0, 1, 0};
  QTest::newRow("multiple choice without repeats")
      << true << QStringList{"2:[1,1,0]"} << "2:[1,0]" << 1 << QList<int>{1, 1, 0};
  QTest::newRow("a later vote replaces") << true << QStringList{"2:[0]", "3:[2]", "2:[1,2]"}
                                         << "2:[1,2] 3:[2]" << 2 << QList<int>{0, 1, 2};
  // The voter stays in the map with an empty list but is no longer counted by voters(). Code that
  // needs the number of voters must not use the size of the map.
  QTest::newRow("an empty vote withdraws")
      << false << QStringList{"2:[0]", "2:[]"} << "2:[]" << 0 << QList<int>{0, 0, 0};
  // Of the eight entries only 2.9 survives, cut to 2. The -0.5 is dropped and not cut to 0, so the
  // range is checked before the fraction goes. The huge values must not wrap round into a valid
  // index.
  QTest::newRow("out of range and odd entries dropped")
      << true << QStringList{R"(2:[3,-1,-0.5,"1",null,1e300,18446744073709551615,2.9])"} << "2:[2]"
      << 1 << QList<int>{0, 0, 1};
  QTest::newRow("o not an array withdraws")
      << false << QStringList{"2:[1]", "2:{}"} << "2:[]" << 0 << QList<int>{0, 0, 0};
  // A vote may name no more options than the poll has, however long it is.
  QStringList repeats;
  // Produces 2,7,1,7,0,7,2,7 and so on. The 7s are out of range and the rest repeats, so the
  // options in order of first appearance are 2, 1, 0.
  for (int i = 0; i < 20000; ++i)
    repeats << QString::number(2 - i % 3) << QStringLiteral("7");
  QTest::newRow("a long vote names each option once")
      << true << QStringList{QStringLiteral("2:[") + repeats.join(u',') + u']'} << "2:[2,1,0]" << 1
      << QList<int>{1, 1, 1};
  // The leading 9 is out of range and is skipped without using up the one choice. The next entry,
  // 2, is the vote.
  QTest::newRow("a long single-choice vote names one")
      << false << QStringList{QStringLiteral("2:[9,") + repeats.join(u',') + u']'} << "2:[2]" << 1
      << QList<int>{0, 0, 1};
}

// A poll of many options and a vote naming every one of them, twice and
// with indexes beyond them: each option is chosen once, in the vote's order
// (each entry is one look-up: this fold took seconds when every entry
// searched the options chosen so far).
void ContentTest::foldLargeVote() {
  constexpr int kOptions = 50000;
  QStringList options;
  for (int i = 0; i < kOptions; ++i)
    options << QString::number(i);
  QList<Raw> raws{ch(1, 1, pollMessage("Q", options, true))};
  // pollMessage() makes a new key on each call, so it is read back from the text before a vote can
  // name it.
  const QString key = QString::fromStdString(decodeEnv(raws[0].text)->at("k").get<std::string>());
  QStringList named;
  for (int round = 0; round < 2; ++round) {
    // Runs from the last option down and puts an index beyond the poll after each one. The
    // expected order is therefore falling, and a fold that sorted the choices would fail. The
    // second round holds only repeats.
    for (int i = kOptions - 1; i >= 0; --i)
      named << QString::number(i) << QString::number(kOptions + i);
  }
  raws.append(
      ch(2, 2,
         env(QStringLiteral("{\"t\":\"v\",\"to\":\"%1\",\"o\":[%2]}").arg(key, named.join(u',')))));
  const QList<Item> items = fold(raws);
  QCOMPARE(items.size(), 1);
  QList<int> reversed;
  for (int i = kOptions - 1; i >= 0; --i)
    reversed << i;
  QCOMPARE(items[0].poll->votes.value(2), reversed);
}

void ContentTest::foldCountsVotes() {
  QFETCH(bool, multi);
  QFETCH(QStringList, votes);
  QFETCH(QString, result);
  QFETCH(int, voters);
  QFETCH(QList<int>, counts);

  QList<Raw> raws{ch(1, 1, pollMessage("Q", {"a", "b", "c"}, multi))};
  const QString key = QString::fromStdString(decodeEnv(raws[0].text)->at("k").get<std::string>());
  for (const QString& vote : votes) {
    // Splits "2:[1,2]" at the first colon into the user and the raw JSON of "o". Whatever stands
    // after it is passed on as it is, which lets a row send {} in place of an array.
    const qsizetype colon = vote.indexOf(u':');
    raws.append(ch(
        raws.size() + 1, vote.left(colon).toLongLong(),
        env(QStringLiteral("{\"t\":\"v\",\"to\":\"%1\",\"o\":%2}").arg(key, vote.mid(colon + 1)))));
  }
  const QList<Item> items = fold(raws);
  QCOMPARE(items.size(), 1);
  const Poll& poll = *items[0].poll;
  QStringList got;
  // The expected text lists users by rising id, so this loop relies on the votes being walked in
  // the order of their keys.
  for (auto it = poll.votes.cbegin(); it != poll.votes.cend(); ++it) {
    QStringList chosen;
    for (const int i : it.value())
      chosen << QString::number(i);
    got << QStringLiteral("%1:[%2]").arg(it.key()).arg(chosen.join(u','));
  }
  QCOMPARE(got.join(u' '), result);
  // Checked apart from the map, since an empty vote has an entry there but is not a voter.
  QCOMPARE(poll.voters(), voters);
  for (int option = 0; option < 3; ++option)
    QCOMPARE(poll.count(option), counts[option]);
}

void ContentTest::foldCollectsAnswers() {
  const QList<Item> items = fold({
      ch(1, 1, env(R"({"t":"ev","k":"e","title":"T","when":5,"where":"W"})")),
      ch(2, 2, rsvpMessage("e", "yes")),
      ch(3, 3, rsvpMessage("e", "maybe")),
      ch(4, 4, rsvpMessage("e", "no")),
      ch(5, 4, rsvpMessage("e", "yes")),  // replaces "no"
      ch(6, 5, rsvpMessage("e", "YES")),  // not one of the three
      ch(7, 6, env(R"({"t":"rsvp","to":"e","s":1})")),
      ch(8, 7, rsvpMessage("#9", "yes")),  // not an event (and later)
      ch(9, 1, QStringLiteral("plain")),
  });
  const EventInfo& event = *items[0].event;
  // Users 2, 3 and 4 remain. The second answer of user 4 replaces the first, so "yes" counts 2 and
  // "no" counts 0. "YES" and the number 1 are no valid answers, and the answer to #9 comes before
  // that message, which is no event anyway.
  QCOMPARE(event.rsvps.size(), 3);
  QCOMPARE(event.count(QStringLiteral("yes")), 2);
  QCOMPARE(event.count(QStringLiteral("maybe")), 1);
  QCOMPARE(event.count(QStringLiteral("no")), 0);
  QCOMPARE(event.rsvps.value(4), QStringLiteral("yes"));
}

void ContentTest::foldPlaysTicTacToe_data() {
  QTest::addColumn<QStringList>("moves");  // "user:i" (i as JSON)
  QTest::addColumn<QString>("board");      // cells 0..8, "." for empty
  QTest::addColumn<qint64>("second");      // 0: none
  QTest::addColumn<qint64>("winner");      // 0: none
  QTest::addColumn<qint64>("turn");        // 0: none

  // After the opening move no second player is known yet, so turn() names nobody, and 0 stands for
  // that in the table.
  QTest::newRow("creator opens") << QStringList{"1:4"} << "....1...." << 0LL << 0LL << 0LL;
  // The first other user to make a valid move becomes the second player, and from then on the turn
  // passes between these two.
  QTest::newRow("another user becomes second")
      << QStringList{"1:4", "2:0"} << "2...1...." << 2LL << 0LL << 1LL;
  QTest::newRow("creator cannot move twice")
      << QStringList{"1:4", "1:0"} << "....1...." << 0LL << 0LL << 0LL;
  QTest::newRow("only the creator opens") << QStringList{"2:4"} << "........." << 0LL << 0LL << 1LL;
  QTest::newRow("a third user cannot join")
      << QStringList{"1:4", "2:0", "1:8", "3:1"} << "2...1...1" << 2LL << 0LL << 2LL;
  QTest::newRow("occupied cell") << QStringList{"1:4", "2:4"} << "....1...." << 0LL << 0LL << 0LL;
  // The creator fills cells 0, 1 and 2 and wins. The move to cell 5 comes after that and is
  // ignored, so the cell stays empty, and a finished game has no turn.
  QTest::newRow("top row wins, then nothing moves")
      << QStringList{"1:0", "2:3", "1:1", "2:4", "1:2", "2:5"} << "11122...." << 2LL << 1LL << 0LL;
  QTest::newRow("full board without a line")
      << QStringList{"1:0", "2:1", "1:2", "2:4", "1:3", "2:5", "1:7", "2:6", "1:8"} << "121122211"
      << 2LL << 0LL << 0LL;
  // Refused moves do not use up the turn: after five of them the creator may still open. 4.7 is a
  // number and is cut to 4, while the text "4" is not taken for one.
  QTest::newRow("cells out of range or not numbers")
      << QStringList{"1:9", "1:-1", "1:1e300", "1:\"4\"", "1:null", "1:4.7"} << "....1...." << 0LL
      << 0LL << 0LL;
}

void ContentTest::foldPlaysTicTacToe() {
  QFETCH(QStringList, moves);
  QFETCH(QString, board);
  QFETCH(qint64, second);
  QFETCH(qint64, winner);
  QFETCH(qint64, turn);

  // Direct messages, so the plain text at position 1 has the key #i1. It serves as a target that
  // exists but is not a game.
  QList<Raw> raws{dm(1, env(R"({"t":"g","k":"g1","g":"ttt"})")),
                  dm(2, QStringLiteral("not a game"))};
  for (const QString& move : moves) {
    const qsizetype colon = move.indexOf(u':');
    raws.append(
        dm(move.left(colon).toLongLong(),
           env(QStringLiteral("{\"t\":\"gm\",\"to\":\"g1\",\"i\":%1}").arg(move.mid(colon + 1)))));
    // Follows each real move with one by the creator that is aimed at the plain text. If it
    // reached the game it could fill cell 0 and spoil the expected board.
    raws.append(dm(1, env(QStringLiteral("{\"t\":\"gm\",\"to\":\"#i1\",\"i\":0}"))));  // not a game
  }
  const QList<Item> items = fold(raws);
  QCOMPARE(items.size(), 2);
  const TicTacToe& game = *items[0].game;
  QString cells;
  for (const auto& cell : game.cells)
    cells += cell ? QString::number(*cell) : QStringLiteral(".");
  QCOMPARE(cells, board);
  // The users in these cases start at 1, so 0 can stand for "none" in the second player, the
  // winner and the turn.
  QCOMPARE(game.second.value_or(0), second);
  QCOMPARE(game.winner().value_or(0), winner);
  QCOMPARE(game.turn().value_or(0), turn);
}

void ContentTest::ticTacToeRules() {
  TicTacToe game;
  game.creator = 1;
  QVERIFY(game.canMove(1, 0));
  QVERIFY(!game.canMove(2, 0));
  QVERIFY(!game.canMove(1, 9));
  QVERIFY(!game.canMove(1, -1));
  // The cell is set directly, not through the fold, so the board has an opening move while the
  // second player is still unknown. The checks that follow depend on exactly that state.
  game.cells[0] = 1;
  QVERIFY(game.canMove(2, 1));  // anyone but the creator while the second is unknown
  QVERIFY(game.canMove(3, 1));
  QVERIFY(!game.canMove(1, 1));
  QVERIFY(!game.canMove(2, 0));
  game.second = 2;
  QVERIFY(!game.canMove(3, 1));
  QCOMPARE(game.turn(), std::optional<qint64>(2));

  // Overwrites cell 0 as well, so the top row belongs to user 2. With cells 4 and 8 five cells are
  // taken: the game is won but the board is not full.
  for (const int i : {0, 1, 2})
    game.cells[i] = 2;
  game.cells[4] = 1;
  game.cells[8] = 1;
  QCOMPARE(game.line(), (std::optional<std::array<int, 3>>({0, 1, 2})));
  QCOMPARE(game.winner(), std::optional<qint64>(2));
  QVERIFY(!game.turn());
  QVERIFY(!game.canMove(1, 3));
  QVERIFY(!game.full());

  // A line is found in the listed order: the column before the diagonal.
  TicTacToe later;
  later.creator = 1;
  // These five cells complete two lines at once, the column 2, 5, 8 and the diagonal 2, 4, 6. Only
  // one can be reported, so the order of the search decides.
  for (const int i : {2, 5, 8, 4, 6})
    later.cells[i] = 1;
  QCOMPARE(later.line(), (std::optional<std::array<int, 3>>({2, 5, 8})));
}

// ---------------------------------------------------------------------------
// Hostile envelopes

void ContentTest::hostileEnvelopesNeverFail_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("body");     // the folded item's body: "plain" (not an envelope:
                                         // the text itself), "none" (no item), "-" or quoted
  QTest::addColumn<QString>("preview");  // with "plain": the text itself

  const QString plain = QStringLiteral("plain");
  // With arrays this deep, a reader that calls itself for each level could use up the stack. The
  // text has to be refused because of its depth and then shown as it is.
  QTest::newRow("deep nesting is plain text") << nested(200000) << plain << QString();
  // The string of braces is turned into nested objects by replacing each { with {"a":, so objects
  // have to count towards the depth like arrays.
  QTest::newRow("deep object nesting")
      << env(QStringLiteral("{\"t\":\"m\",\"b\":\"x\",\"z\":") +
             QString(100000, u'{').replace(QStringLiteral("{"), QStringLiteral("{\"a\":")) + u'1' +
             QString(100000, u'}') + u'}')
      << plain << QString();
  QTest::newRow("nesting at the limit is read") << nested(kMaxEnvelopeDepth - 1) << "\"x\""
                                                << "x";
  QTest::newRow("nesting one past the limit") << nested(kMaxEnvelopeDepth) << plain << QString();
  // Counting brackets has to skip strings, and the escaped quote must not be taken for the end of
  // one. Otherwise the brackets and the brace in the body would add to the depth.
  QTest::newRow("brackets inside strings do not count")
      << env(QStringLiteral("{\"t\":\"m\",\"b\":\"") + QString(100, u'[') +
             QStringLiteral("\\\"{\"}"))
      << (u'"' + QString(100, u'[') + QStringLiteral("\"{\""))
      << (QString(100, u'[') + QStringLiteral("\"{"));
  // 1e400 does not fit a double, so the JSON parser itself fails and the text is shown raw. The
  // 1e300 of the next row does fit, so that envelope is read and its numbers are held to range
  // afterwards.
  QTest::newRow("number overflow is plain text")
      << env(R"({"t":"ev","k":"e","when":1e400})") << plain << QString();
  QTest::newRow("huge numbers held to range")
      << env(R"({"t":"ev","k":"e","title":"T","when":-1e300,"m":[1e300,18446744073709551615,-9223372036854775809]})")
      << "-" << QString::fromUtf8("\xf0\x9f\x93\x85 T");
  QTest::newRow("lone surrogate escape is plain text")
      << env(R"({"t":"m","b":"\ud800"})") << plain << QString();
  // The four invalid bytes are replaced one by one when the QString is made, before any JSON is
  // read. The envelope is therefore valid and shows four replacement characters.
  QTest::newRow("bad UTF-8 bytes arrive replaced")
      << QString::fromUtf8("\x01ovc{\"t\":\"m\",\"b\":\"a\xff\xfe\xc0\x80z\"}")
      << (QStringLiteral("\"a") + QString(4, QChar::ReplacementCharacter) + QStringLiteral("z\""))
      << (QStringLiteral("a") + QString(4, QChar::ReplacementCharacter) + QStringLiteral("z"));
  QTest::newRow("lone surrogate in the text arrives as ?")
      << (env(R"({"t":"m","b":"a)") + QChar(0xD800) + QStringLiteral("\"}")) << "\"a?\""
      << "a?";
  // An escaped zero is legal JSON and stays inside the body, so the text must not be handled as a
  // C string, which would end after the "a". A raw zero byte, in the next row, is not allowed in
  // JSON.
  QTest::newRow("escaped NUL inside") << env(QStringLiteral("{\"t\":\"m\",\"b\":\"a\\u0000b\"}"))
                                      << (QStringLiteral("\"a") + QChar(0) + QStringLiteral("b\""))
                                      << (QStringLiteral("a") + QChar(0) + u'b');
  QTest::newRow("raw NUL is not JSON")
      << (env(R"({"t":"m","b":"a)") + QChar(0) + QStringLiteral("\"}")) << plain << QString();
  QTest::newRow("every field of the wrong type")
      << env(R"({"t":"m","k":{},"b":[],"ti":{},"st":"x","a":{"k":"voice"},"lp":[],"m":"1","r":{},"fw":2,"th":[]})")
      << "\"\""
      << "Message";
  // The preview looks only at whether the list has a first entry, while the fold drops an entry
  // that is no object. The item has no attachment, yet its preview names one.
  QTest::newRow("first attachment not an object")
      << env(R"({"t":"m","b":"","a":[1]})") << "\"\""
      << QString::fromUtf8("\xf0\x9f\x93\x8e Attachment");
  QTest::newRow("controls of the wrong types") << env(R"({"t":"gm","to":{},"i":[]})") << "none"
                                               << "Made a move";
  QTest::newRow("duplicate keys: the last wins") << env(R"({"t":"m","b":"a","b":"b"})") << "\"b\""
                                                 << "b";
}

void ContentTest::hostileEnvelopesNeverFail() {
  QFETCH(QString, text);
  QFETCH(QString, body);
  QFETCH(QString, preview);

  // The same text is folded as two messages, so the count of two shows that the first did not
  // disturb the reading of the one after it.
  const QList<Item> items = fold({ch(1, 1, text), ch(2, 2, text)});
  if (body == QStringLiteral("plain")) {
    QVERIFY(!decodeEnv(text));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].body, std::optional<QString>(text));
    // The qualified name is needed because the fetched column `preview` hides the function of that
    // name in this scope.
    QCOMPARE(vel::app::content::preview(text), text);
  } else {
    QVERIFY(decodeEnv(text));
    if (body == QStringLiteral("none")) {
      QVERIFY(items.isEmpty());
    } else {
      QCOMPARE(items.size(), 2);
      QCOMPARE(items[0].body ? u'"' + *items[0].body + u'"' : QStringLiteral("-"), body);
    }
    QCOMPARE(vel::app::content::preview(text), preview);
  }
  // The other readers take the same text without failing.
  (void)isControl(text);
  (void)mentionsUser(text, 1);
  (void)factsOf(text);
  QVERIFY(!decodeHook(hook("").left(4) + text.mid(4)) || text.size() > 4);
}

// ---------------------------------------------------------------------------
// One-line readers

void ContentTest::previewGivesOneLine_data() {
  QTest::addColumn<std::optional<QString>>("text");
  QTest::addColumn<QString>("line");
  const auto row = [](const char* name, const QString& text, const char* line) {
    QTest::newRow(name) << std::optional<QString>(text) << QString::fromUtf8(line);
  };

  QTest::newRow("undecrypted") << std::optional<QString>() << "Encrypted message";
  row("webhook", hook(R"({"b":"Build ok","n":"CI","id":1})"), "CI: Build ok");
  row("webhook without name", hook(R"({"b":"x"})"), "Webhook: x");
  row("plain", QStringLiteral("hello there"), "hello there");
  // The preview follows the fold here: JSON that cannot be read is shown as it came, with the
  // marker in front.
  row("malformed envelope", env(R"({"t":"m")"), "\x01ovc{\"t\":\"m\"");
  // The preview takes the title untrimmed, so " T " follows the emoji and its space with a second
  // space. The fold trims the title when it makes an item.
  row("title before body", env(R"({"t":"m","b":"body","ti":" T "})"), "\xf0\x9f\x92\xac  T ");
  row("body", env(R"({"t":"m","b":"body","st":{"id":"media:1"}})"), "body");
  row("sticker", env(R"({"t":"m","b":"","st":{"id":"media:1","n":"cat"}})"),
      "\xf0\x9f\x96\xbc Sticker");
  // Only the kind of the first attachment decides the wording, as the next row shows with the two
  // swapped. The entries have no id or key and would be dropped by the fold, but the preview does
  // not ask for those.
  row("voice first", env(R"({"t":"m","b":"","a":[{"k":"voice"},{"k":"image"}]})"),
      "\xf0\x9f\x8e\xa4 Voice message");
  row("picture first", env(R"({"t":"m","b":"","a":[{"k":"image"},{"k":"voice"}]})"),
      "\xf0\x9f\x93\x8e Attachment");
  row("empty text message", env(R"({"t":"m","b":"","a":[],"ti":""})"), "Message");
  row("body not text", env(R"({"t":"m","b":5})"), "Message");
  row("poll", env(R"({"t":"p","q":"Lunch?"})"), "\xf0\x9f\x93\x8a Lunch?");
  row("poll without question", env(R"({"t":"p"})"), "\xf0\x9f\x93\x8a Poll");
  row("game", env(R"({"t":"g"})"), "\xf0\x9f\x8e\xae Tic-tac-toe");
  row("move", env(R"({"t":"gm"})"), "Made a move");
  row("event", env(R"({"t":"ev","title":"Party"})"), "\xf0\x9f\x93\x85 Party");
  row("event without title", env(R"({"t":"ev"})"), "\xf0\x9f\x93\x85 Event");
  row("reaction", reaction("k", "+", true), "Reacted +");
  row("reaction without emoji", env(R"({"t":"x"})"), "Reacted");
  row("edit", editMessage("k", "b", {}), "Edited a message");
  row("deletion", deleteMessage("k"), "Deleted a message");
  row("vote", voteMessage("k", {0}), "Voted in a poll");
  row("rsvp", rsvpMessage("k", "yes"), "Replied to an event");
  // A notice has the same preview whatever its body says, while the fold shows the body behind the
  // lock.
  row("notice", env(R"({"t":"sys","b":"x"})"), "\xf0\x9f\x94\x92 Message couldn't be decrypted");
  row("re-sync marker", env(R"({"t":"rs"})"), "");
  row("pin", pinMessage("k", true), "Message");
  row("unknown kind", env(R"({"t":"zz"})"), "Message");
  row("no kind", env(R"({"b":"x"})"), "Message");
}

void ContentTest::previewGivesOneLine() {
  QFETCH(std::optional<QString>, text);
  QFETCH(QString, line);
  QCOMPARE(preview(text), line);
  // The shared reading answers the same.
  QCOMPARE(factsOf(text).preview, line);
}

void ContentTest::mentionsUserReadsTheMentionList_data() {
  QTest::addColumn<std::optional<QString>>("text");
  QTest::addColumn<bool>("mentioned");
  const auto row = [](const char* name, const QString& text, bool mentioned) {
    QTest::newRow(name) << std::optional<QString>(text) << mentioned;
  };
  row("text message", textMessage("hi", {.mentions = {3, 7}}), true);
  row("edit", editMessage("k", "hi", {7}), true);
  row("someone else", textMessage("hi", {.mentions = {3}}), false);
  row("m not an array", env(R"({"t":"m","m":7})"), false);
  // The comparison is by value, so 7.0 names user 7 but 7.5 names nobody. The fold cuts fractions
  // when it fills an item's mention list, so the two readers differ on such a number.
  row("as a float", env(R"({"t":"e","m":[7.0]})"), true);
  row("a fraction", env(R"({"t":"e","m":[7.5]})"), false);
  row("as text", env(R"({"t":"e","m":["7"]})"), false);
  // Neither number fits a user id. Both have to be dropped and not converted in a way that could
  // come out as some other id.
  row("huge", env(R"({"t":"e","m":[18446744073709551615,1e300]})"), false);
  row("plain text naming the id", QStringLiteral("[7]"), false);
  QTest::newRow("null") << std::optional<QString>() << false;
}

void ContentTest::mentionsUserReadsTheMentionList() {
  QFETCH(std::optional<QString>, text);
  QFETCH(bool, mentioned);
  QCOMPARE(mentionsUser(text, 7), mentioned);
  QCOMPARE(factsOf(text).mentionsUser(7), mentioned);
}

// A message is read again only when its text changed (it became readable);
// a full cache turns over and still answers for what it held.
void ContentTest::factsCacheReadsEachTextOnce() {
  // Room for two entries only, so the loop further down is sure to push older ones out.
  FactsCache cache(2);
  const QString mention = textMessage("hi", {.mentions = {7}});
  // The message is asked for first without a text and then with one under the same id. The cache
  // must not return the earlier answer, or a message decrypted later would stay "Encrypted
  // message".
  QCOMPARE(cache.of(1, std::nullopt).preview, QStringLiteral("Encrypted message"));
  const Facts readable = cache.of(1, mention);
  QVERIFY(readable.mentionsUser(7));
  QCOMPARE(readable.preview, QStringLiteral("hi"));
  QCOMPARE(readable.modText, QStringLiteral("hi"));
  QCOMPARE(cache.of(2, reaction("k", "+", true)).kind, QStringLiteral("x"));
  QVERIFY(cache.of(2, reaction("k", "+", true)).control);
  // Five more ids go through a cache of two, so it has to turn over more than once.
  for (qint64 id = 3; id < 8; ++id)
    QCOMPARE(cache.of(id, QStringLiteral("plain %1").arg(id)).preview,
             QStringLiteral("plain %1").arg(id));
  // Whether or not id 1 is still held, the answer has to be right, because the caller passes the
  // text each time and it can be read again.
  QCOMPARE(cache.of(1, mention).preview, QStringLiteral("hi"));
  // An id used a moment ago with a different text. The text decides whether the entry can be used,
  // so an old reading is not returned.
  QCOMPARE(cache.of(7, QStringLiteral("other")).preview, QStringLiteral("other"));
  // A webhook post is no envelope: the mods read its raw text.
  const QString post = hook(R"({"b":"Build ok","n":"CI"})");
  QCOMPARE(cache.of(9, post).modText, post);
  QCOMPARE(cache.of(9, post).preview, QStringLiteral("CI: Build ok"));
}

void ContentTest::firstLinkFindsTheFirstHttpLink_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("link");  // empty: none

  QTest::newRow("ends a sentence") << "See https://a.io/x."
                                   << "https://a.io/x";
  // The whole run of punctuation at the end is taken off, not just one character. The ? inside the
  // address stays, since more of the address follows it.
  QTest::newRow("a run of punctuation") << "wow http://a.io/?q=1!?:;,."
                                        << "http://a.io/?q=1";
  // The closing parenthesis is not part of the address, so a link set in brackets comes out
  // without it.
  QTest::newRow("in parentheses") << "(see https://a.io/p)"
                                  << "https://a.io/p";
  QTest::newRow("angle brackets end it") << "<https://a.io>"
                                         << "https://a.io";
  QTest::newRow("the first of two") << "http://one.io and https://two.io"
                                    << "http://one.io";
  QTest::newRow("scheme in capitals") << "HTTPS://a.io"
                                      << "";
  QTest::newRow("no link") << "nothing here"
                           << "";
  // The no-break space U+00A0 ends the link like an ordinary space, so the search cannot look for
  // ASCII blanks alone.
  QTest::newRow("unicode space ends it")
      << QStringLiteral(u"https://a.io\u00a0next") << "https://a.io";
  QTest::newRow("punctuation inside stays") << "https://a.io/a.b,c"
                                            << "https://a.io/a.b,c";
}

void ContentTest::firstLinkFindsTheFirstHttpLink() {
  QFETCH(QString, text);
  QFETCH(QString, link);
  const auto found = firstLink(text);
  // An empty expected string means no link may be found, and the value is compared only when there
  // is one.
  QCOMPARE(found.has_value(), !link.isEmpty());
  if (found)
    QCOMPARE(*found, link);
}

// Runs the slots with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code that moc makes for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(ContentTest)
#include "content_test.moc"
