// The shared view components' rules: the friendly failure text, the time
// and day labels, initials, the badge count, the typing dots, the icons,
// the picture's placement, the new-channel dialog's decisions, and the
// person and picture views on a real state against an in-process
// development server.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <ctime>
#include <memory>

#include "app/bindings/api.hpp"
#include "app/ui/components/icon_glyph.hpp"
#include "app/ui/components/media_picture.hpp"
#include "app/ui/components/person_view.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/dialogs/channel_draft.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace vel::app::test {

namespace {

// Reads the fields as local time, so the result depends on the zone in force at the call. Data
// functions run after initTestCase, so their rows are built in the zone set there.
qint64 localMs(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

}  // namespace

// Each private slot is a test, run in the order declared. A slot ending in _data is not a test
// itself: it fills the table from which the slot of the same name fetches one row per run. The
// rule tests call static functions and need no session; the person and picture tests, and the
// blank-name check, use the state that initTestCase starts.
class ComponentsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this pair by name, once before the first test and once after the last, so the
  // server and both users are shared by all tests.
  void initTestCase();
  void cleanupTestCase();

  void friendlyError_data();
  void friendlyError();
  void friendlyErrorOfValuesThatAreNotText();
  void timeLabel_data();
  void timeLabel();
  void dayLabel();
  void localZoneAgreesWithLocalTime_data();
  void localZoneAgreesWithLocalTime();
  void initials_data();
  void initials();
  void countText();
  void statusLabels();
  void typingDotsLightOneThirdEach();
  void everyIconTheScreensNameIsDrawn();
  void svgArcsDrawCircles();
  void picturePlacement_data();
  void picturePlacement();
  void channelNames_data();
  void channelNames();
  void channelDraftFollowsItsKind();
  void channelOptionsKeepHiddenSwitches();

  void personViewWaitsForTheProfile();
  void personViewWithoutState();
  void mediaPictureShowsOnlyMediaReferences();

 private:
  // Declared first and so destroyed last: both users are registered with this directory, and it
  // has to outlast them.
  QTemporaryDir _dir;
  std::unique_ptr<vel::devserver::TestServer> _server;
  QString _ws;
  std::unique_ptr<User> _alice;
  std::unique_ptr<User> _bob;
};

void ComponentsTest::initTestCase() {
  // A zone with summer time, set before anything reads the zone: the labels
  // are checked against the C library's local time in it.
  qputenv("TZ", "Europe/Berlin");
  // Makes the C library take up the TZ value just set; the local times it computes would otherwise
  // depend on when it first reads the variable.
  tzset();
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  // The server comes first because both registrations need its address.
  _server = std::make_unique<vel::devserver::TestServer>();
  _ws = QString::fromStdString(_server->ws_url());
  // Only Alice's state is started below. Bob is registered so that there is a second person to
  // look up, and the person view test expects him to be offline.
  _alice = vel::app::test::registerUser(_dir, _ws, QStringLiteral("alice"));
  _bob = vel::app::test::registerUser(_dir, _ws, QStringLiteral("bob"));
  get(_alice->state->start(), 30'000);
}

// The users go before the server they are connected to. Resetting an empty pointer does nothing,
// so a setup that stopped halfway is handled too.
void ComponentsTest::cleanupTestCase() {
  _alice.reset();
  _bob.reset();
  _server.reset();
}

// Each row pairs a raw failure text with the sentence shown for it. Taken together, the rows
// expect the first line alone to be used, the wrappers and known prefixes to be removed, and the
// first letter of the rest to be raised; when nothing is left, a general sentence stands in.
void ComponentsTest::friendlyError_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("shown");
  // Wraps a text in the form of a printed exception: "server: banned" becomes
  // "TrevinException(server: banned)".
  const auto core = [](const QString& text) {
    return QStringLiteral("TrevinException(") + text + QLatin1Char(')');
  };
  QTest::newRow("core failure") << core("server: not a member of this server")
                                << "Not a member of this server";
  // The cut at the first line feed also takes away the closing bracket, which stands at the very
  // end. The opening wrapper must therefore be removed even when no bracket closes it.
  QTest::newRow("cause chain") << core("server: rate limited\n\nCaused by:\n    too many requests")
                               << "Rate limited";
  QTest::newRow("plain exception") << "Exception: connection: closed"
                                   << "Closed";
  QTest::newRow("unexpected reply") << "Exception: unexpected reply pong"
                                    << "Pong";
  // The two prefixes are each tried once, "server: " before "connection: ". Here both go, leaving
  // "lost". In the next row the text does not begin with "server: ", so only "connection: " goes
  // and "server: lost" is left, with its first letter raised.
  QTest::newRow("both prefixes in order") << core("server: connection: lost") << "Lost";
  QTest::newRow("prefixes out of order") << core("connection: server: lost") << "Server: lost";
  // The wrapped text ends in two brackets, "(3))", and both are kept. In the first row the single
  // closing bracket is dropped.
  QTest::newRow("bracket kept beside another") << core("bad value (3)") << "Bad value (3))";
  QTest::newRow("empty") << ""
                         << "Something went wrong";
  QTest::newRow("spaces") << "   "
                          << "Something went wrong";
  // The first line is empty, and the text after the line feed is not used in its place.
  QTest::newRow("line feed first") << "\nserver: lost"
                                   << "Something went wrong";
  QTest::newRow("empty core text") << core("") << "Something went wrong";
  // Both wrappers are removed, one inside the other, and nothing remains to show.
  QTest::newRow("only the wrappers") << "Exception: TrevinException()"
                                     << "Something went wrong";
  QTest::newRow("notice") << "copied"
                          << "Copied";
  QTest::newRow("two-line notice") << "saved\nand more"
                                   << "Saved";
  QTest::newRow("core text as a failed call gives it") << "server: banned"
                                                       << "Banned";
  // This letter takes two UTF-16 units and has no capital form. Raising the first letter must
  // leave the pair whole and unchanged.
  QTest::newRow("first letter beyond the basic plane") << "\U0001D51Eb"
                                                       << "\U0001D51Eb";
  QTest::newRow("accented first letter") << "élan"
                                         << "Élan";
}

void ComponentsTest::friendlyError() {
  QFETCH(QString, value);
  QFETCH(QString, shown);
  QCOMPARE(UiText::friendlyError(value), shown);
}

// A null of either kind, an invalid QVariant or one holding nullptr, counts as no text. A number
// is shown in its text form.
void ComponentsTest::friendlyErrorOfValuesThatAreNotText() {
  QCOMPARE(UiText::friendlyError(QVariant()), QStringLiteral("Something went wrong"));
  QCOMPARE(UiText::friendlyError(QVariant::fromValue(nullptr)),
           QStringLiteral("Something went wrong"));
  QCOMPARE(UiText::friendlyError(QVariant(42)), QStringLiteral("42"));
}

void ComponentsTest::timeLabel_data() {
  QTest::addColumn<qint64>("at");
  QTest::addColumn<QString>("label");
  // Zero means that there is no time, not the start of 1970, and gives an empty label.
  QTest::newRow("none") << qint64(0) << "";
  QTest::newRow("today") << localMs(2024, 3, 7, 9, 5) << "Today at 09:05";
  QTest::newRow("today, later than now") << localMs(2024, 3, 7, 23, 0) << "Today at 23:00";
  QTest::newRow("yesterday") << localMs(2024, 3, 6, 23, 59) << "Yesterday at 23:59";
  // The days are compared by calendar date, not by elapsed hours: this time is 36.5 hours before
  // the fixed "now" and is still yesterday.
  QTest::newRow("yesterday, early") << localMs(2024, 3, 6, 0, 0) << "Yesterday at 00:00";
  QTest::newRow("two days ago") << localMs(2024, 3, 5, 14, 7) << "05/03/2024 14:07";
  // Future days have no word of their own and get the full date, while a later hour of the current
  // day, as above, still reads "Today".
  QTest::newRow("tomorrow") << localMs(2024, 3, 8, 8, 0) << "08/03/2024 08:00";
  QTest::newRow("years ago") << localMs(1999, 12, 31, 0, 1) << "31/12/1999 00:01";
}

void ComponentsTest::timeLabel() {
  QFETCH(qint64, at);
  QFETCH(QString, label);
  // A fixed "now" is passed in, so the rows do not depend on the day the test runs.
  const QDateTime now(QDate(2024, 3, 7), QTime(12, 30));
  QCOMPARE(UiText::timeLabel(at, now), label);
}

// The first and last minute of one day give the same label, and the day number has no leading
// zero.
void ComponentsTest::dayLabel() {
  QCOMPARE(UiText::dayLabel(localMs(2025, 1, 1, 0, 0)), QStringLiteral("1 January 2025"));
  QCOMPARE(UiText::dayLabel(localMs(2025, 1, 1, 23, 59)), QStringLiteral("1 January 2025"));
  QCOMPARE(UiText::dayLabel(localMs(2024, 3, 5, 14, 7)), QStringLiteral("5 March 2024"));
  QCOMPARE(UiText::dayLabel(localMs(2023, 12, 25, 12, 0)), QStringLiteral("25 December 2023"));
}

// The cached zone gives the date and time the C library gives, on both sides
// of each summer-time change, and the labels' day follows it.
void ComponentsTest::localZoneAgreesWithLocalTime_data() {
  QTest::addColumn<qint64>("ms");
  // Both changes in 2024 fall at 01:00 UTC. In spring the local clock goes from 02:00 to 03:00; in
  // autumn it goes from 03:00 back to 02:00.
  const qint64 spring = QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
  const qint64 autumn = QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
  // The last millisecond before the change, the change itself, the last millisecond of the hour
  // after it, and the next one. In autumn the offsets from 0 to 3599999 cover the local hour from
  // 02:00 as it occurs for the second time.
  for (const qint64 delta : {qint64(-1), qint64(0), qint64(3'599'999), qint64(3'600'000)}) {
    QTest::addRow("spring %lld", static_cast<long long>(delta)) << spring + delta;
    QTest::addRow("autumn %lld", static_cast<long long>(delta)) << autumn + delta;
  }
  // The last millisecond of 1 July: one more would move the label to the next day.
  QTest::newRow("before midnight, summer") << localMs(2024, 7, 1, 23, 59) + 59'999;
  QTest::newRow("midnight, winter") << localMs(2025, 1, 1, 0, 0);
  QTest::newRow("epoch") << qint64(0);
  QTest::newRow("before the epoch") << qint64(-86'400'000);
  QTest::newRow("far ahead") << localMs(2100, 6, 15, 12, 0);
}

void ComponentsTest::localZoneAgreesWithLocalTime() {
  QFETCH(qint64, ms);
  // 7200 seconds is the two-hour summer offset. It proves that the cached zone is the one set in
  // initTestCase; in a zone without summer time the comparisons below could agree and show
  // nothing.
  QCOMPARE(localZone().offsetFromUtc(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC)), 7200);
  const QDateTime libc = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  const QDateTime cached = localTime(ms);
  QCOMPARE(cached.date(), libc.date());
  QCOMPARE(cached.time(), libc.time());
  QCOMPARE(toLocalZone(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)).time(), libc.time());
  // The expected label is built from noon of the C library's date, an hour that is far from
  // midnight and from either change of the clock.
  QCOMPARE(UiText::dayLabel(ms), UiText::dayLabel(localMs(libc.date().year(), libc.date().month(),
                                                          libc.date().day(), 12, 0)));
}

// The two results differ in how they treat space. The single initial is the first character as it
// stands, so a leading space is returned and an empty name gives "?". The pair is taken from the
// first two words, skipping empty pieces, and can be empty.
void ComponentsTest::initials_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("initial");
  QTest::addColumn<QString>("initials");
  QTest::newRow("one word") << "chat"
                            << "C"
                            << "C";
  QTest::newRow("spaced words") << "  my   cool server  "
                                << " "
                                << "MC";
  QTest::newRow("two words") << "alice smith"
                             << "A"
                             << "AS";
  QTest::newRow("empty") << ""
                         << "?"
                         << "";
  QTest::newRow("white space only") << "   "
                                    << " "
                                    << "";
  // A character here is what a reader sees as one, not a code point: the hand and its skin tone
  // stay together, and the next word adds "W".
  QTest::newRow("emoji with skin tone") << "\U0001F44B\U0001F3FD wave"
                                        << "\U0001F44B\U0001F3FD"
                                        << "\U0001F44B\U0001F3FDW";
  // The accent is a code point of its own after the "e". Raising the letter must keep it attached.
  QTest::newRow("combining accent") << "e\u0301clair"
                                    << "E\u0301"
                                    << "E\u0301";
  // Three emoji held together by zero-width joiners (U+200D) count as one initial.
  QTest::newRow("family emoji") << "\U0001F468\u200D\U0001F469\u200D\U0001F467 home"
                                << "\U0001F468\u200D\U0001F469\u200D\U0001F467"
                                << "\U0001F468\u200D\U0001F469\u200D\U0001F467H";
  // Tabs and line feeds part words as spaces do. The third word is left out.
  QTest::newRow("tabs and line feeds") << "a\tb\nc"
                                       << "A"
                                       << "AB";
}

void ComponentsTest::initials() {
  QFETCH(QString, name);
  QFETCH(QString, initial);
  QFETCH(QString, initials);
  QCOMPARE(UiText::initial(name), initial);
  QCOMPARE(UiText::initials(name), initials);
}

// 99 is the last count written out; 100 and above share one text, which keeps the badge narrow.
void ComponentsTest::countText() {
  QCOMPARE(UiText::countText(1), QStringLiteral("1"));
  QCOMPARE(UiText::countText(99), QStringLiteral("99"));
  QCOMPARE(UiText::countText(100), QStringLiteral("99+"));
  QCOMPARE(UiText::countText(12345), QStringLiteral("99+"));
}

void ComponentsTest::statusLabels() {
  QCOMPARE(UiText::statusLabel(QStringLiteral("online")), QStringLiteral("Online"));
  QCOMPARE(UiText::statusLabel(QStringLiteral("idle")), QStringLiteral("Idle"));
  QCOMPARE(UiText::statusLabel(QStringLiteral("doNotDisturb")), QStringLiteral("Do not disturb"));
  QCOMPARE(UiText::statusLabel(QStringLiteral("offline")), QStringLiteral("Offline"));
  // An empty status, as when none is known, reads as offline.
  QCOMPARE(UiText::statusLabel(QString()), QStringLiteral("Offline"));
}

// The phase runs from 0 up to 1 and each dot is lit for a third of it: 0.34 times 3 is 1.02, which
// lights dot 1, and 0.67 times 3 is 2.01, which lights dot 2. The inner loop also checks that the
// other two dots are dark.
void ComponentsTest::typingDotsLightOneThirdEach() {
  const struct {
    double phase;
    int lit;
  } cases[] = {{0.0, 0}, {0.2, 0}, {0.34, 1}, {0.5, 1}, {0.67, 2}, {0.99, 2}};
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i)
      QCOMPARE(UiText::dotLit(c.phase, i), i == c.lit);
  }
}

void ComponentsTest::everyIconTheScreensNameIsDrawn() {
  // Names written out by hand: an icon that a screen starts to use is covered once it is added
  // here.
  const QStringList used = {
      "home",         "home-filled", "chat",    "sparkle",    "people",     "person",
      "person-add",   "hash",        "lock",    "megaphone",  "forum",      "speaker",
      "sound-wave",   "cog",         "headset", "plus",       "dots",       "chevron-right",
      "chevron-down", "search",      "compass", "bell",       "bell-off",   "crown",
      "door",         "trophy",      "badge",   "rule",       "back",       "phone",
      "video",        "pin",         "broom",   "group",      "cloud-off",  "block",
      "login",        "update",      "edit",    "qr",         "workspaces", "close",
      "check",        "moon",        "shield",  "palette",    "mic",        "monitor",
      "activity",     "key",         "logout",  "plus-circle"};
  for (const QString& name : used) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the fill the count below could include
    // leftovers.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    IconGlyph::draw(painter, name, QRectF(0, 0, 24, 24), Qt::white);
    // Painting has to end before the pixels are read.
    painter.end();
    int inked = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // A glyph covers a fair part of its square, and stays inside it.
    QVERIFY2(inked >= 20, qPrintable(name));
    // The bounds are taken from the paths, not from the image, since the image would clip whatever
    // lies outside it and hide the error.
    QRectF bounds;
    for (const auto& part : IconGlyph::parts(name))
      bounds |= part.path.boundingRect();
    QVERIFY2(QRectF(0.5, 0.5, 23, 23).contains(bounds), qPrintable(name));
  }
  // An unknown name gives no parts, so a misspelt one would draw nothing; the list above guards
  // against that.
  QVERIFY(IconGlyph::parts(QStringLiteral("no-such-icon")).empty());
}

void ComponentsTest::svgArcsDrawCircles() {
  // Two half arcs make the circle of radius 3 around (12, 12).
  const QPainterPath circle =
      IconGlyph::parsePath(QStringLiteral("M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0"));
  // The first arc goes from (9, 12) to (15, 12) and the second comes back, so the box must run
  // from 9 to 15 both ways. The tolerance is there because a painter path approximates arcs with
  // curves.
  const QRectF bounds = circle.boundingRect();
  QVERIFY(qAbs(bounds.left() - 9) < 0.01 && qAbs(bounds.right() - 15) < 0.01);
  QVERIFY(qAbs(bounds.top() - 9) < 0.01 && qAbs(bounds.bottom() - 15) < 0.01);
  // Relative commands, implicit repeats and compact numbers.
  const QPainterPath lines = IconGlyph::parsePath(QStringLiteral("M1 1l2 0 0 2h-1.5.5z"));
  // Six elements: the move to (1, 1), lines to (3, 1) and (3, 3), then (1.5, 3) and (2, 3) from
  // "-1.5.5" read as two numbers, and the closing line back to the start.
  QCOMPARE(lines.elementCount(), 6);
  QCOMPARE(lines.currentPosition(), QPointF(1, 1));
}

// The source is the part of the picture that is used, the target the part of the 40 by 40 box it
// fills. Cover takes the middle square of 200 by 100, starting at x = (200 - 100) / 2 = 50.
// Contain scales by 40 / 200 = 0.2 to 40 by 20 and centres it at y = (40 - 20) / 2 = 10.
void ComponentsTest::picturePlacement_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QSizeF>("size");
  QTest::addColumn<QRectF>("source");
  QTest::addColumn<QRectF>("target");
  const QRectF box(0, 0, 40, 40);
  QTest::newRow("cover, wide") << MediaPicture::kCrop << QSizeF(200, 100) << QRectF(50, 0, 100, 100)
                               << box;
  QTest::newRow("cover, tall") << MediaPicture::kCrop << QSizeF(100, 200) << QRectF(0, 50, 100, 100)
                               << box;
  QTest::newRow("contain, wide") << MediaPicture::kFit << QSizeF(200, 100) << QRectF(0, 0, 200, 100)
                                 << QRectF(0, 10, 40, 20);
  QTest::newRow("stretch") << MediaPicture::kStretch << QSizeF(200, 100) << QRectF(0, 0, 200, 100)
                           << box;
}

void ComponentsTest::picturePlacement() {
  QFETCH(int, mode);
  QFETCH(QSizeF, size);
  QFETCH(QRectF, source);
  QFETCH(QRectF, target);
  QRectF s;
  QRectF t;
  // The last two arguments are results, written through references.
  MediaPicture::placement(size, QRectF(0, 0, 40, 40), mode, s, t);
  QCOMPARE(s, source);
  QCOMPARE(t, target);
}

// Text, news and forum names are trimmed, put in lower case, and each run of white space becomes
// one hyphen. Voice and divider names are only trimmed, so the two spaces inside "Chill  Room"
// stay.
void ComponentsTest::channelNames_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("name");
  QTest::newRow("text") << "text"
                        << "  My   Cool\tChannel "
                        << "my-cool-channel";
  QTest::newRow("news") << "news"
                        << "Big News"
                        << "big-news";
  QTest::newRow("forum") << "forum"
                         << "Ask Here"
                         << "ask-here";
  QTest::newRow("voice keeps its spelling") << "voice"
                                            << "  Chill  Room "
                                            << "Chill  Room";
  QTest::newRow("divider keeps its spelling") << "divider"
                                              << " Text Channels "
                                              << "Text Channels";
  QTest::newRow("blank") << "text"
                         << "   "
                         << "";
  QTest::newRow("blank divider") << "divider"
                                 << " \t "
                                 << "";
  // U+00A0 counts as white space here, as a tab does.
  QTest::newRow("non-breaking space") << "text"
                                      << "a\u00A0b"
                                      << "a-b";
}

void ComponentsTest::channelNames() {
  QFETCH(QString, kind);
  QFETCH(QString, typed);
  QFETCH(QString, name);
  QCOMPARE(ChannelDraft::channelName(kind, typed), name);
}

// One draft goes through all the kinds, so every text must follow the current kind and none may be
// left over from the one before.
void ComponentsTest::channelDraftFollowsItsKind() {
  ChannelDraft draft;
  QCOMPARE(draft.kind(), QStringLiteral("text"));
  QCOMPARE(draft.title(), QStringLiteral("New channel"));
  QCOMPARE(draft.nameLabel(), QStringLiteral("Channel name"));
  QCOMPARE(draft.nameHint(), QStringLiteral("e.g. memes"));
  QCOMPARE(draft.nameIcon(), QStringLiteral("hash"));
  QVERIFY(draft.showsSwitches());
  const struct {
    const char* kind;
    bool switches;
    const char* title;
  } cases[] = {{"news", true, "New channel"},
               {"forum", true, "New channel"},
               {"voice", false, "New channel"},
               {"divider", false, "New divider"}};
  for (const auto& c : cases) {
    draft.setKind(QString::fromLatin1(c.kind));
    QCOMPARE(draft.showsSwitches(), c.switches);
    QCOMPARE(draft.title(), QString::fromLatin1(c.title));
  }
  // These checks rely on the divider being the last case of the loop above.
  QCOMPARE(draft.nameLabel(), QStringLiteral("Divider name"));
  QCOMPARE(draft.nameHint(), QStringLiteral("e.g. Gaming"));
  QCOMPARE(draft.nameIcon(), QStringLiteral("rule"));
  QCOMPARE(draft.description(),
           QStringLiteral("A divider is a heading that groups the channels under it."));
  // An unknown kind is a text channel.
  draft.setKind(QStringLiteral("bogus"));
  // The kind before was a divider, so the result shows a real fall back to text and not a value
  // left unchanged.
  QCOMPARE(draft.kind(), QStringLiteral("text"));
  QStringList labels;
  for (const QVariant& k : ChannelDraft::kinds())
    labels << k.toMap().value(QStringLiteral("label")).toString();
  // The order counts too, as the lists are compared item by item.
  QCOMPARE(labels, QStringList({"Text", "Announcements", "Forum", "Voice", "Divider"}));
}

void ComponentsTest::channelOptionsKeepHiddenSwitches() {
  // The switches are hidden for a divider, but their last values go along.
  const QVariantMap divider = ChannelDraft::channelOptions(QStringLiteral("divider"), false, false);
  QCOMPARE(divider.value("divider").toBool(), true);
  QCOMPARE(divider.value("everyone").toBool(), false);
  QCOMPARE(divider.value("historyVisible").toBool(), false);
  QCOMPARE(divider.value("announcement").toBool(), false);
  // The kind becomes separate flags, and a news channel sets its own without setting the forum's.
  const QVariantMap news = ChannelDraft::channelOptions(QStringLiteral("news"), true, true);
  QCOMPARE(news.value("announcement").toBool(), true);
  QCOMPARE(news.value("forum").toBool(), false);
  QCOMPARE(
      ChannelDraft::channelOptions(QStringLiteral("forum"), true, true).value("forum").toBool(),
      true);
  // A blank name creates nothing.
  ChannelDraft draft;
  draft.setName(QStringLiteral("   "));
  // A started state is passed, so the null result comes from the blank name and not from a state
  // that is absent.
  QCOMPARE(draft.create(_alice->state.get()), nullptr);
}

// Follows one view from the placeholder to a loaded profile and on to a second person. The checks
// made right after a setter run before the event loop does, so they show what a screen would draw
// first.
void ComponentsTest::personViewWaitsForTheProfile() {
  AppState* state = _alice->state.get();
  const qint64 bob = _bob->core.userId();
  PersonView view;
  QSignalSpy loaded(&view, &PersonView::profileChanged);
  view.setState(state);
  view.setUserId(bob);
  // Not known yet: the id stands in, and the initial is "?".
  QCOMPARE(view.name(), QStringLiteral("user ") + QString::number(bob));
  QCOMPARE(view.initial(), QStringLiteral("?"));
  QVERIFY(waitUntil([&] { return view.loaded(); }));
  QCOMPARE(view.name(), QStringLiteral("bob"));
  QCOMPARE(view.initial(), QStringLiteral("B"));
  QCOMPARE(view.status(), QStringLiteral("offline"));
  // The absent colour is a QVariant holding nullptr, which QML sees as null; an invalid QVariant
  // would not compare equal.
  QCOMPARE(view.roleColor(), QVariant::fromValue(nullptr));
  // A second view of the same person is answered from the shared request.
  PersonView again;
  again.setState(state);
  again.setUserId(bob);
  // There is no wait here: the profile must be at hand as soon as the id is set.
  QVERIFY(again.loaded());
  QCOMPARE(again.name(), QStringLiteral("bob"));
  // Another person: absent again until that profile arrives. Their status
  // is announced at once (a binding to it must not keep the last person's).
  QSignalSpy status(&view, &PersonView::statusChanged);
  // Both spies are attached before the id changes and read without a wait, so the signals must
  // come from within the setter, once each.
  QSignalSpy role(&view, &PersonView::roleColorChanged);
  view.setUserId(state->myId());
  QCOMPARE(status.count(), 1);
  QCOMPARE(role.count(), 1);
  // Bob's profile had been loaded already, so this wait only has meaning because changing the id
  // makes the view unloaded again.
  QVERIFY(waitUntil([&] { return view.loaded(); }));
  QCOMPARE(view.name(), QStringLiteral("alice"));
  QCOMPARE(view.status(), QStringLiteral("online"));
}

// With no state there is nothing to ask for a profile, and the view must still give each value a
// usable default.
void ComponentsTest::personViewWithoutState() {
  PersonView view;
  view.setUserId(42);
  QCOMPARE(view.name(), QStringLiteral("user 42"));
  QCOMPARE(view.initial(), QStringLiteral("?"));
  QCOMPARE(view.status(), QStringLiteral("offline"));
  // The tile's colour is chosen by the negated user id, here -42.
  QCOMPARE(view.tileColor(), QColor::fromRgba(OV::forId(-42)));
}

// Takes pictures through a refused reference, a download, kept bytes, a failed download and a
// cleared reference. The order matters: the second view can be ready at once only because the
// first has already fetched the same reference.
void ComponentsTest::mediaPictureShowsOnlyMediaReferences() {
  AppState* state = _alice->state.get();
  QImage red(8, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray png;
  // Encodes the image in memory: the buffer writes into the byte array, which then holds the whole
  // PNG file for the upload.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QVERIFY(red.save(&buffer, "PNG"));
  const QString reference = get(_alice->core.uploadMedia(png));

  MediaPicture picture;
  picture.setState(state);
  // Another form of reference never leaves the placeholder.
  picture.setReference(QStringLiteral("https://example.invalid/a.png"));
  QVERIFY(!picture.ready());
  picture.setReference(reference);
  QVERIFY(waitUntil([&] { return picture.ready(); }));
  // Kept bytes show at once, in the same call.
  MediaPicture second;
  second.setState(state);
  second.setReference(reference);
  QVERIFY(second.ready());
  // An id the server does not know: the download fails, no picture.
  second.setReference(QStringLiteral("media:does-not-exist"));
  QVERIFY(second.ready());  // the old picture stays while the new one loads
  QVERIFY(waitUntil([&] { return !second.ready(); }));
  // Clearing the reference takes the picture away at once, unlike changing to another reference,
  // which keeps the old one during the load.
  picture.setReference({});
  QVERIFY(!picture.ready());
}

}  // namespace vel::app::test

// Stands outside the namespace because it defines main. Unlike the guiless form, it starts a GUI
// application when the GUI module is in use.
QTEST_MAIN(vel::app::test::ComponentsTest)

#include "components_test.moc"
