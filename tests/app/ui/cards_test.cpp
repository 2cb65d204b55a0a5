// The message cards' rules as tables: a poll's counts, shares and the new
// choice a tap makes; an event's badge, time line, answers and avatars; a
// game's marks, playable cells and status line; the box of a received
// picture and the bounded decoding of one. The emoji rules: which picked
// files go up as they are and what the rest become. And, on two real
// sessions against an in-process development server, a server emoji added
// on the settings page reaching the other member's picker and reactions.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <limits>
#include <memory>
#include <variant>

#include "app/content/content.hpp"
#include "app/services/media.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "app/ui/components/media_picture.hpp"
#include "app/ui/emoji/emoji_models.hpp"
#include "app/ui/message/card_rules.hpp"
#include "app/ui/message/link_card.hpp"
#include "app/ui/message/message_commands.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

using namespace vel::app;

namespace {

// The poll table names its voters by these numbers written as text, so the key "1" there is Alice,
// whose view the poll and event tests take.
constexpr qint64 kAlice = 1;
constexpr qint64 kBob = 2;
constexpr qint64 kCarol = 3;

// Three options are fixed here, which is why the lists of counts, shares and choices in the poll
// table have three entries each. The votes map a user to the indexes of the options they hold.
content::Poll pollOf(bool multi, const QMap<qint64, QList<int>>& votes) {
  content::Poll poll;
  poll.question = QStringLiteral("Lunch?");
  poll.options = {QStringLiteral("Pizza"), QStringLiteral("Soup"), QStringLiteral("Salad")};
  poll.multi = multi;
  poll.votes = votes;
  return poll;
}

// A board from nine letters: "a" the creator (Alice), "b" Bob, "." empty.
content::TicTacToe boardOf(const char* cells, bool withSecond) {
  // Cells are read by index 0 to 8, so the text must hold at least nine characters. A "." leaves
  // the cell as a new game has it.
  content::TicTacToe game;
  game.creator = kAlice;
  // The second player is set apart from the letters, so a table row can show a board with a first
  // move on it and nobody yet playing against the creator.
  if (withSecond)
    game.second = kBob;
  for (int i = 0; i < 9; ++i) {
    if (cells[i] == 'a')
      game.cells[static_cast<std::size_t>(i)] = kAlice;
    else if (cells[i] == 'b')
      game.cells[static_cast<std::size_t>(i)] = kBob;
  }
  return game;
}

// Handed to the game view as its lookup from id to name. Any id other than Alice's or Bob's reads
// as carol.
QString nameOf(qint64 user) {
  return user == kAlice ? QStringLiteral("alice")
                        : (user == kBob ? QStringLiteral("bob") : QStringLiteral("carol"));
}

// One flat colour compresses well, so even the 4000 x 3000 pictures used below stay small as files
// while still declaring their full size.
QByteArray pngOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A one-pixel GIF, padded with trailing bytes to `size`.
QByteArray gifOf(qsizetype size) {
  static const unsigned char kGif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  QByteArray bytes(reinterpret_cast<const char*>(kGif), sizeof(kGif));
  // Padding can lengthen the image but not cut it: a size below the image's own length gives the
  // whole image back. With 512,000 asked for, the result is exactly that long, which the limit
  // tests rely on.
  if (size > bytes.size())
    bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

// Bytes that do not decode give a null image of size 0 x 0, so comparing with an expected size
// also proves that the picture could be read.
QSize imageSize(const QByteArray& bytes) {
  return QImage::fromData(bytes).size();
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot with a matching _data slot runs
// once per row of that table: QFETCH reads a column of the row by name, and QTEST compares a value
// with one. The table tests call plain functions with no session behind them; the last test starts
// a server and two users, and cleanupTestCase runs once after everything to stop that server.
class CardsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void poll_data();
  void poll();
  void toggledChoice_data();
  void toggledChoice();
  void event_data();
  void event();
  void answersKeepTheirOrder();
  void game_data();
  void game();
  void pictureBox_data();
  void pictureBox();
  void boundedDecoding();
  void linkAddresses_data();
  void linkAddresses();
  void keptAsIs_data();
  void keptAsIs();
  void preparedPictures();
  void serverEmojiReachesTheOtherMember();
  void cleanupTestCase();

 private:
  QTemporaryDir _dir;
  // Empty until the last test starts it. Being a member and not a local, it outlives the two users
  // of that test, who are destroyed when the slot returns.
  std::unique_ptr<vel::devserver::TestServer> _server;
};

// ------------------------------------------------------------------ poll

void CardsTest::poll_data() {
  // The values streamed into a row must follow the order and types of these columns, and each
  // QFETCH must name the same type as its column.
  QTest::addColumn<bool>("multi");
  QTest::addColumn<QVariantMap>("votes");  // user id as text -> list of options
  QTest::addColumn<QList<int>>("counts");
  QTest::addColumn<QList<double>>("shares");
  QTest::addColumn<QList<bool>>("chosen");  // for Alice
  QTest::addColumn<QString>("footer");
  QTest::addColumn<QString>("hint");

  // With nobody voting the shares are expected to be plain zeros, so the division by the number of
  // voters must not be made.
  QTest::newRow("no votes") << false << QVariantMap{} << QList<int>{0, 0, 0}
                            << QList<double>{0, 0, 0} << QList<bool>{false, false, false}
                            << "0 votes"
                            << "Pick one";
  // One person holding options 0 and 2 gives each of them 1 of 1 voters, a share of 1. The footer
  // counts people too, so it says "1 vote" in the singular although two options were chosen.
  QTest::newRow("one voter, two options")
      << true << QVariantMap{{"1", QVariantList{0, 2}}} << QList<int>{1, 0, 1}
      << QList<double>{1, 0, 1} << QList<bool>{true, false, true} << "1 vote"
      << "Pick any";
  // Alice is in the map with an empty list and must not count as a voter. Bob alone remains, so
  // option 1 has 1 of 1 and not 1 of 2.
  QTest::newRow("a withdrawn vote counts nobody")
      << false << QVariantMap{{"1", QVariantList{}}, {"2", QVariantList{1}}} << QList<int>{0, 1, 0}
      << QList<double>{0, 1, 0} << QList<bool>{false, false, false} << "1 vote"
      << "Pick one";
  // Option 0 is held by users 1, 2 and 4, so 3 of 4 people give 0.75; option 1 has 2 of 4 and
  // option 2 has 1 of 4. The shares add up to 1.5, as a person may count under several options.
  // Dividing by the six choices would give 0.5 for the first instead.
  QTest::newRow("shares of people, not of choices")
      << true
      << QVariantMap{{"1", QVariantList{0}},
                     {"2", QVariantList{0, 1}},
                     {"3", QVariantList{1, 2}},
                     {"4", QVariantList{0}}}
      << QList<int>{3, 2, 1} << QList<double>{0.75, 0.5, 0.25} << QList<bool>{true, false, false}
      << "4 votes"
      << "Pick any";
}

void CardsTest::poll() {
  QFETCH(bool, multi);
  QFETCH(QVariantMap, votes);
  QMap<qint64, QList<int>> byUser;
  for (auto it = votes.begin(); it != votes.end(); ++it) {
    QList<int> chosen;
    for (const QVariant& v : it.value().toList())
      chosen.append(v.toInt());
    // An empty list is inserted as well, so that a withdrawn vote reaches the view as a user
    // without options and not as a missing user.
    byUser.insert(it.key().toLongLong(), chosen);
  }
  // Room for ten options is more than the three there are, so the lists compared below cover the
  // whole poll.
  const cards::PollView view = cards::pollView(pollOf(multi, byUser), kAlice, 10);
  QList<int> counts;
  QList<double> shares;
  QList<bool> chosen;
  for (const cards::PollOption& o : view.options) {
    counts.append(o.count);
    shares.append(o.share);
    chosen.append(o.chosen);
  }
  QTEST(counts, "counts");
  QTEST(shares, "shares");
  QTEST(chosen, "chosen");
  QTEST(view.footer, "footer");
  QTEST(view.hint, "hint");

  // The row shows at most the options it is given room for; none for a
  // negative room.
  QCOMPARE(cards::pollView(pollOf(multi, byUser), kAlice, 2).options.size(), 2);
  QCOMPARE(cards::pollView(pollOf(multi, byUser), kAlice, -5).options.size(), 0);
}

void CardsTest::toggledChoice_data() {
  QTest::addColumn<QList<int>>("mine");
  QTest::addColumn<int>("option");
  QTest::addColumn<bool>("multi");
  // The result is the complete new choice and not a change to apply to the old one: in a multi
  // poll, holding 0 and tapping 2 gives both 0 and 2.
  QTest::addColumn<QList<int>>("next");

  QTest::newRow("single: first pick") << QList<int>{} << 1 << false << QList<int>{1};
  QTest::newRow("single: my choice again clears") << QList<int>{1} << 1 << false << QList<int>{};
  // Option 1 has to go when 2 is tapped, as a poll with a single choice may not end up holding
  // both.
  QTest::newRow("single: another replaces") << QList<int>{1} << 2 << false << QList<int>{2};
  QTest::newRow("multi: adds") << QList<int>{0} << 2 << true << QList<int>{0, 2};
  QTest::newRow("multi: takes out") << QList<int>{0, 2} << 0 << true << QList<int>{2};
  QTest::newRow("multi: last one out withdraws") << QList<int>{2} << 2 << true << QList<int>{};
}

void CardsTest::toggledChoice() {
  QFETCH(QList<int>, mine);
  QFETCH(int, option);
  QFETCH(bool, multi);
  QTEST(cards::toggledChoice(mine, option, multi), "next");
}

// ----------------------------------------------------------------- event

void CardsTest::event_data() {
  QTest::addColumn<qint64>("when");
  QTest::addColumn<int>("going");  // users 100… answering yes, in order
  QTest::addColumn<QString>("month");
  QTest::addColumn<QString>("day");
  QTest::addColumn<QString>("timeLine");
  QTest::addColumn<bool>("ended");
  QTest::addColumn<int>("avatars");
  QTest::addColumn<QString>("more");

  // The test's "now" is noon on Wednesday 3 January 2024, so this Friday lies ahead of it and the
  // Monday below is already past.
  const qint64 friday = QDateTime(QDate(2024, 1, 5), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch();
  const qint64 monday = QDateTime(QDate(2024, 1, 1), QTime(18, 5), Qt::UTC).toMSecsSinceEpoch();
  QTest::newRow("ahead, nobody going") << friday << 0 << "JAN"
                                       << "5"
                                       << "Fri 5 Jan, 09:30" << false << 0 << "";
  // Ten people are going and eight avatars are shown, so the rest reads "+2". Having begun changes
  // the time line but leaves the avatars as they were.
  QTest::newRow("begun: ended, still eight and more")
      << monday << 10 << "JAN"
      << "1"
      << "Mon 1 Jan, 18:05 · ended" << true << 8 << "+2";
  // Eight is the last number that fits, and the text for the rest must then be empty, not "+0".
  QTest::newRow("exactly eight") << friday << 8 << "JAN"
                                 << "5"
                                 << "Fri 5 Jan, 09:30" << false << 8 << "";
  // The largest 64-bit count of milliseconds must still give a readable month, day and time. Held
  // at the calendar's last minute it remains in the future, so it is not ended, while the smallest
  // value in the next row is held at the first minute and is.
  QTest::newRow("a start beyond the calendar is held at its end")
      << std::numeric_limits<qint64>::max() << 1 << "DEC"
      << "31"
      << "Fri 31 Dec, 23:59" << false << 1 << "";
  QTest::newRow("and before its start") << std::numeric_limits<qint64>::min() << 0 << "JAN"
                                        << "1"
                                        << "Mon 1 Jan, 00:00 · ended" << true << 0 << "";
}

void CardsTest::event() {
  QFETCH(qint64, when);
  QFETCH(int, going);
  // The clock is passed in, so whether an event has ended does not depend on the day the test
  // runs. It is in UTC, like the start times and the expected texts.
  const QDateTime now(QDate(2024, 1, 3), QTime(12, 0), Qt::UTC);
  content::EventInfo info;
  info.title = QStringLiteral("Meetup");
  info.when = when;
  // Answers arrive out of id order; the avatars follow the answers.
  for (int i = 0; i < going; ++i) {
    // Ids count down from 200 as the answers come in: 200, 199, 198. A view that sorted by id
    // would put the smallest first and fail the check for 200 at the front.
    const qint64 user = 200 - i;
    // Two containers work together here: the map holds what each user answered, and the list holds
    // the order in which they did. Both need an entry for every user.
    info.rsvps.insert(user, QStringLiteral("yes"));
    info.answered.append(user);
  }
  // Alice's "maybe" and Bob's "no" are added in each row. They must show up in their own counts
  // without raising the number going or taking an avatar, which the rows with nobody going would
  // reveal.
  info.rsvps.insert(kAlice, QStringLiteral("maybe"));
  info.answered.append(kAlice);
  info.rsvps.insert(kBob, QStringLiteral("no"));
  info.answered.append(kBob);
  const cards::EventView view = cards::eventView(info, kAlice, now);
  QTEST(view.month, "month");
  QTEST(view.day, "day");
  QTEST(view.timeLine, "timeLine");
  QTEST(view.ended, "ended");
  QTEST(static_cast<int>(view.avatars.size()), "avatars");
  QTEST(view.moreGoing, "more");
  // Rows with nobody going have no avatars, and reading the front of an empty list is not allowed.
  if (!view.avatars.isEmpty())
    QCOMPARE(view.avatars.front(), 200);
  QCOMPARE(view.going, QStringLiteral("Going %1").arg(going));
  QCOMPARE(view.maybeLabel, QStringLiteral("Maybe 1"));
  QCOMPARE(view.cant, QStringLiteral("Can't 1"));
  QCOMPARE(view.mine, QStringLiteral("maybe"));
}

void CardsTest::answersKeepTheirOrder() {
  // The fold keeps who answered first, whatever their ids; a change of
  // answer keeps the place.
  const QString event = content::eventMessage(
      QStringLiteral("Meetup"),
      std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(0)), {});
  // The key inside the event's envelope is what the answers must carry to be joined to that event.
  const QString key = QString::fromStdString((*content::decodeEnv(event))["k"].get<std::string>());
  // Each answer gets the same 0 in its third field, so the order in which the fold receives them
  // is all that can tell who came first.
  const auto rsvp = [&](qint64 from, const char* answer) {
    return content::Raw{std::nullopt, from, 0,
                        content::rsvpMessage(key, QString::fromLatin1(answer))};
  };
  // User 10 first says no and later yes, and keeps second place. User 40 sends a word that is no
  // known answer and is left out, so the expected order is 30, 10, 20.
  const QList<content::Item> items =
      content::fold({content::Raw{std::nullopt, kAlice, 0, event}, rsvp(30, "yes"), rsvp(10, "no"),
                     rsvp(20, "yes"), rsvp(10, "yes"), rsvp(40, "whatever")});
  // Answers are folded into the event they name and do not become items of their own, so six raw
  // messages give one item.
  QCOMPARE(items.size(), 1);
  QVERIFY(items.front().event);
  QCOMPARE(items.front().event->answered, (QList<qint64>{30, 10, 20}));
  const cards::EventView view =
      cards::eventView(*items.front().event, kAlice, QDateTime::currentDateTimeUtc());
  // User 10 has an avatar only because of the later "yes", yet stands where the first answer put
  // them, between 30 and 20.
  QCOMPARE(view.avatars, (QList<qint64>{30, 10, 20}));
}

// ------------------------------------------------------------------ game

void CardsTest::game_data() {
  QTest::addColumn<QString>("cells");
  QTest::addColumn<bool>("withSecond");
  QTest::addColumn<qint64>("me");
  QTest::addColumn<QString>("players");
  QTest::addColumn<QString>("status");
  // Position in this text is the cell's index, counted row by row from the top left, as it is in
  // the text for the board.
  QTest::addColumn<QString>("playable");  // "1" per cell I may play
  QTest::addColumn<QString>("tinted");
  QTest::addColumn<bool>("myTurn");

  QTest::newRow("new game, mine") << "........." << false << kAlice << "You (✕) vs ? (◯)"
                                  << "Waiting for someone to play…"
                                  << "111111111"
                                  << "000000000" << true;
  // The creator moves first, so on an empty board nobody else can play a cell yet, even though the
  // status line already invites them.
  QTest::newRow("new game, someone else's")
      << "........." << false << kCarol << "alice (✕) vs ? (◯)"
      << "Tap a square to play alice"
      << "000000000"
      << "000000000" << false;
  // Alice has taken cell 4 and there is no second player, so Carol may take any of the other
  // eight: "111101111" has its one zero at index 4.
  QTest::newRow("after the first move anyone else may answer")
      << "....a...." << false << kCarol << "alice (✕) vs ? (◯)"
      << "Tap a square to play alice"
      << "111101111"
      << "000000000" << true;
  // The same board seen by Alice offers nothing, as she cannot answer her own move and become her
  // own opponent.
  QTest::newRow("but not the creator") << "....a...." << false << kAlice << "You (✕) vs ? (◯)"
                                       << "Waiting for someone to play…"
                                       << "000000000"
                                       << "000000000" << false;
  // With one mark each it is the creator's turn again. Cells 0 and 4 are taken, which gives
  // "011101111".
  QTest::newRow("my turn") << "b...a...." << true << kAlice << "You (✕) vs bob (◯)"
                           << "Your turn"
                           << "011101111"
                           << "000000000" << true;
  // Two marks of Alice's against one of Bob's make it Bob's turn, so the free cells are closed to
  // her.
  QTest::newRow("their turn") << "b...a...a" << true << kAlice << "You (✕) vs bob (◯)"
                              << "bob's turn"
                              << "000000000"
                              << "000000000" << false;
  // Cells 0 to 2 make the line. Cells are still free, but a finished game must not offer them, and
  // only the winning three are tinted.
  QTest::newRow("won: the line is tinted, nothing plays")
      << "aaab.b..." << true << kBob << "alice (✕) vs You (◯)"
      << "alice won"
      << "000000000"
      << "111000000" << false;
  QTest::newRow("I won") << "bbbaa.a.." << true << kBob << "alice (✕) vs You (◯)"
                         << "You won! 🎉"
                         << "000000000"
                         << "111000000" << false;
  // Five marks against four fill the board, and no row, column or diagonal holds three of a kind,
  // so nothing is tinted and nobody has the turn.
  QTest::newRow("a full board without a line")
      << "abaabbbaa" << true << kAlice << "You (✕) vs bob (◯)"
      << "It's a draw"
      << "000000000"
      << "000000000" << false;
}

void CardsTest::game() {
  QFETCH(QString, cells);
  QFETCH(bool, withSecond);
  QFETCH(qint64, me);
  // The viewer's own name is replaced by "You" in the players line; other names come from the
  // function passed in.
  const cards::GameView view =
      cards::gameView(boardOf(cells.toLatin1().constData(), withSecond), me, nameOf);
  QTEST(view.players, "players");
  QTEST(view.status, "status");
  QString playable;
  QString tinted;
  for (int i = 0; i < 9; ++i) {
    // Flags are gathered into nine characters, so a failure shows the whole board at once instead
    // of a single cell.
    playable += view.playable[static_cast<std::size_t>(i)] ? QLatin1Char('1') : QLatin1Char('0');
    tinted += view.tinted[static_cast<std::size_t>(i)] ? QLatin1Char('1') : QLatin1Char('0');
    const QChar c = cells.at(i);
    // Marks belong to the creator and the second player, whoever is looking: Alice's are the
    // crosses even when Bob views the game.
    QCOMPARE(view.marks.at(i), c == QLatin1Char('a')   ? QStringLiteral("✕")
                               : c == QLatin1Char('b') ? QStringLiteral("◯")
                                                       : QString());
    QCOMPARE(view.second[static_cast<std::size_t>(i)], c == QLatin1Char('b'));
  }
  QTEST(playable, "playable");
  QTEST(tinted, "tinted");
  QTEST(view.myTurn, "myTurn");
}

// --------------------------------------------------------------- pictures

void CardsTest::pictureBox_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<QSize>("declared");
  QTest::addColumn<int>("height");

  // The width is fixed and the height follows the picture: 440 x 400 / 800 is 220.
  QTest::newRow("its own proportions") << 440 << QSize(800, 400) << 220;
  QTest::newRow("unknown size") << 440 << QSize() << 220;
  QTest::newRow("zero width") << 440 << QSize(0, 300) << 220;
  QTest::newRow("negative height") << 440 << QSize(300, -5) << 220;
  // True proportions would make this box less than one pixel high, so the height is held at 110.
  QTest::newRow("a thread of a picture") << 440 << QSize(100000, 1) << 110;
  // 440 times 2147483647 is far beyond a 32-bit int, so the product must not be formed in one. The
  // height is held at 660.
  QTest::newRow("a tower of a picture") << 440 << QSize(1, 2147483647) << 660;
  // Without any width the height must be zero too; the lower bound from the row for the thread
  // does not apply.
  QTest::newRow("no room") << 0 << QSize(800, 400) << 0;
}

void CardsTest::pictureBox() {
  QFETCH(int, width);
  QFETCH(QSize, declared);
  QTEST(cards::pictureBoxHeight(width, declared, LinkCardModel::kPictureHeight), "height");
}

void CardsTest::boundedDecoding() {
  // Reduced as it decodes to what the box shows.
  QSize declared;
  const QByteArray big = pngOf(QSize(4000, 3000));
  // To cover a 100 x 100 box the shorter side sets the scale: 3000 becomes 100 and 4000 becomes
  // 133.3, rounded up to 134 so that no gap is left. The overhang stays in the decoded image.
  const QImage covered =
      MediaPicture::decodeBounded(big, QSize(100, 100), MediaPicture::kCrop, &declared);
  // The declared size is the one in the picture's header, not that of the reduced image returned.
  QCOMPARE(declared, QSize(4000, 3000));
  QCOMPARE(covered.size(), QSize(134, 100));
  // To fit inside the box the longer side sets the scale instead: 4000 becomes 100 and 3000
  // becomes 75.
  const QImage fitted =
      MediaPicture::decodeBounded(big, QSize(100, 100), MediaPicture::kFit, &declared);
  QCOMPARE(fitted.size(), QSize(100, 75));
  // Never enlarged.
  QCOMPARE(MediaPicture::decodeBounded(pngOf(QSize(20, 10)), QSize(400, 400), MediaPicture::kCrop)
               .size(),
           QSize(20, 10));

  // A picture that declares more pixels than allowed is refused before
  // anything is decoded: a small PNG whose header claims 60000 x 60000.
  QByteArray claims = pngOf(QSize(1, 1));
  const unsigned char huge[] = {0x00, 0x00, 0xEA, 0x60, 0x00, 0x00, 0xEA, 0x60};
  // In a PNG the width and height are two big-endian 32-bit numbers starting at byte 16, after the
  // 8-byte signature and the 8 bytes of the first chunk's length and type.
  claims.replace(16, 8, reinterpret_cast<const char*>(huge), 8);
  QVERIFY(MediaPicture::decodeBounded(claims, QSize(100, 100), MediaPicture::kCrop, &declared)
              .isNull());
  // The variable still held 4000 x 3000 from the calls above, so this also shows that a refusal
  // clears it and leaves no old size behind.
  QVERIFY(!declared.isValid());
  // What is not a picture gives nothing.
  QVERIFY(
      MediaPicture::decodeBounded(QByteArray("not a picture"), QSize(10, 10), MediaPicture::kCrop)
          .isNull());
  QVERIFY(MediaPicture::decodeBounded({}, QSize(10, 10), MediaPicture::kCrop).isNull());
}

void CardsTest::linkAddresses_data() {
  // An address opens only if it is http or https and names a host; each refused row breaks one
  // part of that or cannot be parsed as an address at all.
  QTest::addColumn<QString>("url");
  QTest::addColumn<bool>("opens");
  QTest::newRow("https") << "https://example.org/a?b=c" << true;
  QTest::newRow("http") << "http://example.org" << true;
  QTest::newRow("another scheme") << "file:///etc/passwd" << false;
  QTest::newRow("no host") << "https://" << false;
  QTest::newRow("not an address") << "https://exa mple.org/<>" << false;
  QTest::newRow("empty") << "" << false;
}

void CardsTest::linkAddresses() {
  QFETCH(QString, url);
  QTEST(LinkCardModel::openable(url), "opens");
}

// ------------------------------------------------------------------ emoji

void CardsTest::keptAsIs_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("kept");
  // The limit itself is included: 512,000 bytes are kept and one byte more is not.
  QTest::newRow("a GIF of 512,000 bytes") << gifOf(512'000) << true;
  QTest::newRow("a GIF of 512,001 bytes") << gifOf(512'001) << false;
  QTest::newRow("six bytes are not enough") << QByteArray("GIF89a") << false;
  // Being small is not enough. This PNG is far below the limit and still has to be converted.
  QTest::newRow("a PNG") << pngOf(QSize(4, 4)) << false;
}

void CardsTest::keptAsIs() {
  QFETCH(QByteArray, bytes);
  QTEST(emoji::keptAsIs(bytes), "kept");
}

void CardsTest::preparedPictures() {
  using vel::app::test::get;
  // A GIF within the limit must come back byte for byte, as the comparison is of the whole content
  // and not just the size.
  const QByteArray small = gifOf(512'000);
  QCOMPARE(get(emoji::prepared(small, emoji::kEmojiSize)), small);
  // A large GIF and a landscape PNG become squares of the emoji's or the
  // sticker's size.
  QCOMPARE(imageSize(get(emoji::prepared(gifOf(512'001), emoji::kEmojiSize))), QSize(96, 96));
  const QByteArray png = get(emoji::prepared(pngOf(QSize(4000, 3000)), emoji::kStickerSize));
  // Whatever is converted to a sticker here comes out as a PNG; the escape ends before the P,
  // which is not a hex digit.
  QVERIFY(png.startsWith("\x89PNG"));
  QCOMPARE(imageSize(png), QSize(320, 320));
  // What cannot be read fails.
  QVERIFY_THROWS_EXCEPTION(ImageError, get(emoji::prepared(QByteArray("nope"), 96)));
}

// The sections build on each other: the invite needs the new server, the picker needs the emoji
// added on the settings page, and the card commands need both lists of rows. A failed check
// returns from the slot and skips what follows.
void CardsTest::serverEmojiReachesTheOtherMember() {
  using vel::app::test::get;
  using vel::app::test::registerUser;
  using vel::app::test::waitUntil;
  QVERIFY(_dir.isValid());
  get(VelLib::init(), 30'000);
  _server = std::make_unique<vel::devserver::TestServer>();
  const QString url = QString::fromStdString(_server->ws_url());
  auto owner = registerUser(_dir, url, QStringLiteral("emo_owner"));
  auto member = registerUser(_dir, url, QStringLiteral("emo_member"));
  get(owner->state->start(), 30'000);
  get(member->state->start(), 30'000);
  get(owner->state->createServer(QStringLiteral("Emoji Space")), 30'000);
  // Creating a server leaves it and its channel selected in the owner's state, which is where both
  // ids are read from.
  const qint64 space = *owner->state->serverId();
  const qint64 channel = *owner->state->channelId();
  get(member->core.joinInvite(get(owner->core.createInvite(space, false), 30'000)), 30'000);
  get(member->state->refreshServers(), 30'000);
  get(member->state->selectServer(space, channel), 30'000);

  // The owner may manage; the member sees the page without the controls.
  EmojiSettingsModel settings;
  // The model gets a plain pointer to the state, so the user must outlive it. Here the users are
  // declared first and therefore destroyed last.
  settings.setState(owner->state.get());
  QVERIFY(settings.canManage());
  EmojiSettingsModel theirs;
  theirs.setState(member->state.get());
  QVERIFY(!theirs.canManage());

  // A picked picture that is not one fails the pick and leaves nothing to add.
  QTemporaryDir files;
  const QString broken = files.filePath(QStringLiteral("broken.png"));
  {
    // The inner scope closes the file, so its content is on disk before the picker hands out the
    // path.
    QFile out(broken);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not a picture");
  }
  // The picker is replaced by one that has already answered, so no file dialog opens. The name
  // ends in .png, but the content decides whether the pick succeeds.
  settings.setPicker([broken] { return vel::app::doneFuture(std::optional<QString>(broken)); });
  PendingCall* badPick = settings.pickPicture(false);
  bool pickFailed = false;
  connect(badPick, &PendingCall::failed, this, [&] { pickFailed = true; });
  QVERIFY(waitUntil([&] { return pickFailed; }));

  // Adding: busy until the upload, the add and the reload have ended.
  QFuture<QString> added =
      settings.addPicture(pngOf(QSize(400, 300)), QStringLiteral(" party "), false);
  // The flag must be up as soon as the call returns, before any event is handled, or a second add
  // could be started in between.
  QVERIFY(settings.busy());
  // The spaces around the name are trimmed, and the message shows it between colons.
  QCOMPARE(get(added, 30'000), QStringLiteral("Emoji added: :party:"));
  QVERIFY(waitUntil([&] { return !settings.busy(); }));
  QCOMPARE(settings.emojiRows()->count(), 1);
  QCOMPARE(settings.emojiRows()->get(0).value(QStringLiteral("label")).toString(),
           QStringLiteral(":party:"));
  QCOMPARE(settings.stickerRows()->count(), 0);

  // A failed add clears the busy flag too.
  QFuture<QString> refused =
      settings.addPicture(pngOf(QSize(2, 2)), QStringLiteral("bad name!"), false);
  QVERIFY_THROWS_EXCEPTION(std::exception, get(refused, 30'000));
  QVERIFY(waitUntil([&] { return !settings.busy(); }));

  // The member's picker lists it once their state loads the server's list,
  // and their reaction with it shows as that emoji on the owner's row.
  EmojiList picker;
  picker.setState(member->state.get());
  picker.setServer(space);
  get(member->state->loadEmojis(space), 30'000);
  QVERIFY(waitUntil([&] { return picker.count() == 1; }));
  QCOMPARE(picker.rows()->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("party"));
  QVERIFY(member->state->emojiMap(space).contains(QStringLiteral("party")));
  EmojiList stickers;
  stickers.setState(member->state.get());
  stickers.setServer(space);
  stickers.setStickers(true);
  QCOMPARE(stickers.count(), 0);
  // A list that was given no server has no custom emoji but still offers the built-in ones.
  EmojiList direct;
  direct.setState(member->state.get());
  QCOMPARE(direct.count(), 0);
  QCOMPARE(direct.builtIn().size(), 96);
  // This and the next check fix positions in the built-in list, so adding, removing or moving an
  // earlier entry shows up here.
  QCOMPARE(direct.builtIn().at(2), QStringLiteral("❤️"));
  QCOMPARE(direct.builtIn().at(68), QStringLiteral("✌️"));

  const QString body = QStringLiteral("look at this");
  get(owner->state->sendRaw(content::textMessage(body), channel, std::nullopt), 30'000);
  ChatItems ownerRows;
  ownerRows.setState(owner->state.get());
  ownerRows.setChannel(channel);
  ChatItems memberRows;
  memberRows.setState(member->state.get());
  memberRows.setChannel(channel);
  // Finds a row by its message text. An empty map stands for "not there yet", which lets the waits
  // below call it until the message has come through the server.
  const auto rowWith = [&](ChatItems& items) {
    for (const QVariantMap& r : items.rows()->rows()) {
      if (r.value(QStringLiteral("body")) == body)
        return r;
    }
    return QVariantMap();
  };
  QVERIFY(waitUntil([&] { return !rowWith(memberRows).isEmpty(); }));
  // The reaction names its target by this key. Taken from the member's row, it must lead to the
  // owner's copy of the same message.
  const QString key = rowWith(memberRows).value(QStringLiteral("itemKey")).toString();
  get(member->state->sendRaw(content::reaction(key, QStringLiteral(":party:"), true), channel,
                             std::nullopt),
      30'000);
  // The reaction is sent as ":party:" but the row holds the bare name under "custom", which marks
  // it as a server emoji and not as text.
  QVERIFY(waitUntil([&] {
    const QVariantList reactions = rowWith(ownerRows).value(QStringLiteral("reactions")).toList();
    return reactions.size() == 1 &&
           reactions.front().toMap().value(QStringLiteral("custom")) == QLatin1String("party");
  }));

  // Deleting takes it off the list.
  PendingCall* removed = settings.remove(settings.emojiRows()->get(0).value(QStringLiteral("id")));
  bool gone = false;
  connect(removed, &PendingCall::succeeded, this, [&] { gone = true; });
  // Both conditions are awaited together, as the call's success and the emptied list need not
  // arrive in the same moment.
  QVERIFY(waitUntil([&] { return gone && settings.emojiRows()->count() == 0; }));

  // The cards' commands refuse, without sending anything, what the fold
  // would ignore: a taken cell, a cell out of turn, an option or an answer
  // that is not there, a command on an item of another kind.
  const QString game = content::gameMessage();
  const QString poll = content::pollMessage(QStringLiteral("Which?"),
                                            {QStringLiteral("A"), QStringLiteral("B")}, false);
  get(owner->state->sendRaw(game, channel, std::nullopt), 30'000);
  get(owner->state->sendRaw(poll, channel, std::nullopt), 30'000);
  const auto keyOf = [](const QString& text) {
    return QString::fromStdString((*content::decodeEnv(text))["k"].get<std::string>());
  };
  // The commands keep a pointer to the rows and find their item by key, so the rows must live
  // longer than the commands made from them.
  const auto commandsFor = [&](ChatItems& items, const QString& key) {
    auto commands = std::make_unique<MessageCommands>();
    commands->setItems(&items);
    commands->setItemKey(key);
    return commands;
  };
  QVERIFY(waitUntil([&] {
    return ownerRows.item(keyOf(poll)) != nullptr && memberRows.item(keyOf(poll)) != nullptr;
  }));
  auto ownerGame = commandsFor(ownerRows, keyOf(game));
  auto memberGame = commandsFor(memberRows, keyOf(game));
  auto memberPoll = commandsFor(memberRows, keyOf(poll));
  // Runs the event loop until the call has ended and tells how: true comes from the succeeded
  // signal alone.
  const auto outcome = [&](PendingCall* call) {
    bool done = false;
    bool ok = false;
    connect(call, &PendingCall::succeeded, this, [&] { done = ok = true; });
    connect(call, &PendingCall::failed, this, [&] { done = true; });
    waitUntil([&] { return done; });
    return ok;
  };
  // Counts the channel messages the server has received so far, from both users together.
  // Comparing two counts shows whether a command put anything on the wire.
  const auto channelSends = [&] {
    int n = 0;
    for (const vel::devserver::ReceivedFrame& f : _server->frames())
      n += std::holds_alternative<vel::wire::client_msg::SendChannel>(f.msg()) ? 1 : 0;
    return n;
  };
  const int before = channelSends();
  QVERIFY(!outcome(memberGame->play(4)));  // the creator moves first
  // Cells run from 0 to 8, so 9 is the first index outside the board; in the same way 2 is one
  // past the poll's two options in the next check.
  QVERIFY(!outcome(ownerGame->play(9)));
  QVERIFY(!outcome(memberPoll->toggleOption(2)));
  // "yes" is a valid answer, but the item is a poll and not an event, so the refusal here comes
  // from the kind of item.
  QVERIFY(!outcome(memberPoll->answer(QStringLiteral("yes"))));
  QVERIFY(!outcome(memberGame->answer(QStringLiteral("perhaps"))));
  QVERIFY(!outcome(memberGame->toggleOption(0)));
  QCOMPARE(channelSends(), before);
  // What the fold takes goes out once each.
  QVERIFY(outcome(ownerGame->play(4)));
  // Both sides must have folded the first move before going on, as each command is judged by its
  // own side's rows: the owner's next move has to be refused and the member's accepted.
  QVERIFY(waitUntil([&] {
    const content::Item* theirs = memberRows.item(keyOf(game));
    const content::Item* mine = ownerRows.item(keyOf(game));
    return theirs != nullptr && theirs->game && theirs->game->moves() == 1 && mine != nullptr &&
           mine->game && mine->game->moves() == 1;
  }));
  QVERIFY(!outcome(ownerGame->play(0)));  // not the creator's turn now
  // With this move the member becomes the second player.
  QVERIFY(outcome(memberGame->play(0)));
  QVERIFY(outcome(memberPoll->toggleOption(1)));
  // Three messages were sent: the owner's cell 4, the member's cell 0 and the member's vote. The
  // owner's refused move in between must add none.
  QCOMPARE(channelSends(), before + 3);
  QVERIFY(waitUntil([&] {
    const content::Item* item = ownerRows.item(keyOf(poll));
    return item != nullptr && item->poll && item->poll->count(1) == 1;
  }));
}

void CardsTest::cleanupTestCase() {
  // Runs after the last test even if that one failed. If the server was never started, the reset
  // does nothing.
  _server.reset();
}

// Supplies main with the application object whose event loop the waits need. The generated file
// included next holds the meta-object code for the test class, which is needed here as the class
// is declared in a source file and not in a header.
QTEST_MAIN(CardsTest)
#include "cards_test.moc"
