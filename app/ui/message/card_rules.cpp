/*
 * Turns folded polls, events and games into the strings, counts and flags their cards show, and
 * works out a tapped poll choice and a picture box's height. The functions share no state: the
 * viewer's id, the current time and the name lookup come in as arguments, and each call returns a
 * fresh value. Numbers from the content are clamped or checked before they are divided by,
 * converted or used as an index.
 */
#include "app/ui/message/card_rules.hpp"

#include <QTimeZone>
#include <algorithm>

namespace vel::app::cards {

namespace {

// Indexed by QDate's month and weekday less one, since QDate counts January and Monday as 1.
const std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The calendar's reach: the first moment of year 1 to the last of 9999.
constexpr qint64 kEarliestMs = -62'135'596'800'000LL;
constexpr qint64 kLatestMs = 253'402'300'799'999LL;

}  // namespace

// ------------------------------------------------------------------ poll

QString votesLabel(int voters) {
  return voters == 1 ? QStringLiteral("1 vote") : QStringLiteral("%1 votes").arg(voters);
}

PollView pollView(const content::Poll& poll, qint64 me, int shown) {
  PollView view;
  view.hint = poll.multi ? QStringLiteral("Pick any") : QStringLiteral("Pick one");
  view.voters = poll.voters();
  view.footer = votesLabel(view.voters);
  // A user without a vote gets an empty list here, so no option is marked as chosen.
  const QList<int> mine = poll.votes.value(me);
  // A negative `shown` becomes 0 first, because std::clamp needs its bounds in order. Five options
  // with `shown` 3 give three rows.
  const int n = std::clamp<qsizetype>(poll.options.size(), 0, std::max(shown, 0));
  view.options.reserve(n);
  for (int i = 0; i < n; ++i) {
    PollOption option;
    option.text = poll.options.at(i);
    option.count = poll.count(i);
    // The share is of voters, not of votes, so in a multiple-choice poll the shares can add up to
    // more than 1: with 4 voters, counts of 3 and 2 give 0.75 and 0.5.
    option.share = view.voters > 0
                       ? std::clamp(static_cast<double>(option.count) / view.voters, 0.0, 1.0)
                       : 0.0;
    option.chosen = mine.contains(i);
    view.options.append(option);
  }
  return view;
}

// With {0, 2} in a multiple-choice poll, a tap on 2 gives {0} and a tap on 1 gives {0, 2, 1}. With
// {0} in a single-choice poll, a tap on 2 gives {2} and a tap on 0 gives an empty list.
QList<int> toggledChoice(const QList<int>& mine, int option, bool multi) {
  const bool had = mine.contains(option);
  QList<int> next;
  if (multi) {
    for (const int i : mine) {
      if (i != option)
        next.append(i);
    }
  }
  if (!had)
    next.append(option);
  return next;
}

// ----------------------------------------------------------------- event

EventView eventView(const content::EventInfo& event, qint64 me, const QDateTime& now) {
  EventView view;
  const qint64 when = std::clamp(event.when, kEarliestMs, kLatestMs);
  // The time zone is taken from `now`, so the caller decides which local time the card shows.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(when).toTimeZone(now.timeZone());
  const QDate date = at.date();
  const QTime time = at.time();
  view.ended = when < now.toMSecsSinceEpoch();
  // An invalid date has month and weekday 0, which would index the name tables at -1.
  if (date.isValid()) {
    const QString month = QString::fromLatin1(kMonths[date.month() - 1]);
    view.month = month.toUpper();
    view.day = QString::number(date.day());
    view.timeLine = QStringLiteral("%1 %2 %3, %4:%5")
                        .arg(QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]))
                        .arg(date.day())
                        .arg(month)
                        .arg(time.hour(), 2, 10, QLatin1Char('0'))
                        .arg(time.minute(), 2, 10, QLatin1Char('0'));
  }
  if (view.ended)
    view.timeLine += QStringLiteral(" · ended");
  view.yes = event.count(QStringLiteral("yes"));
  view.maybe = event.count(QStringLiteral("maybe"));
  view.no = event.count(QStringLiteral("no"));
  view.going = QStringLiteral("Going %1").arg(view.yes);
  view.maybeLabel = QStringLiteral("Maybe %1").arg(view.maybe);
  view.cant = QStringLiteral("Can't %1").arg(view.no);
  // The order of first answers; users the order misses (an older fold)
  // follow by id.
  QList<qint64> order = event.answered;
  for (auto it = event.rsvps.begin(); it != event.rsvps.end(); ++it) {
    if (!order.contains(it.key()))
      order.append(it.key());
  }
  int going = 0;
  for (const qint64 user : order) {
    if (event.rsvps.value(user) != QLatin1String("yes"))
      continue;
    // The counter goes on past the cap while the list stops: ten people going give eight avatars
    // and "+2".
    if (++going <= kEventAvatars)
      view.avatars.append(user);
  }
  if (going > kEventAvatars)
    view.moreGoing = QStringLiteral("+%1").arg(going - kEventAvatars);
  view.mine = event.rsvps.value(me);
  return view;
}

// ------------------------------------------------------------------ game

GameView gameView(const content::TicTacToe& game, qint64 me,
                  const std::function<QString(qint64)>& name) {
  GameView view;
  const auto nameOf = [&](qint64 user) {
    return user == me ? QStringLiteral("You") : (name ? name(user) : QString());
  };
  const auto line = game.line();
  for (int i = 0; i < 9; ++i) {
    const auto& cell = game.cells[static_cast<std::size_t>(i)];
    const bool creators = cell && *cell == game.creator;
    view.marks.append(!cell ? QString() : (creators ? QStringLiteral("✕") : QStringLiteral("◯")));
    view.second[static_cast<std::size_t>(i)] = cell && !creators;
    // Whether a cell can be played is left to the game's own rules; one playable cell is enough to
    // make it the user's turn.
    view.playable[static_cast<std::size_t>(i)] = game.canMove(me, i);
    view.myTurn = view.myTurn || view.playable[static_cast<std::size_t>(i)];
  }
  if (line) {
    for (const int i : *line)
      view.tinted[static_cast<std::size_t>(i)] = true;
  }
  view.players =
      QStringLiteral("%1 (✕) vs %2 (◯)")
          .arg(nameOf(game.creator), game.second ? nameOf(*game.second) : QStringLiteral("?"));
  // The winner is asked for before the full board, since the ninth mark can both fill the board
  // and win.
  if (const auto winner = game.winner()) {
    view.status =
        *winner == me ? QStringLiteral("You won! 🎉") : nameOf(*winner) + QStringLiteral(" won");
  } else if (game.full()) {
    view.status = QStringLiteral("It's a draw");
  } else if (!game.second) {
    view.status = me == game.creator
                      ? QStringLiteral("Waiting for someone to play…")
                      : QStringLiteral("Tap a square to play ") + nameOf(game.creator);
  } else if (game.turn() == me) {
    view.status = QStringLiteral("Your turn");
  } else {
    view.status = nameOf(game.turn().value_or(0)) + QStringLiteral("'s turn");
  }
  return view;
}

// --------------------------------------------------------------- pictures

int pictureBoxHeight(int width, QSize declared, int fallback) {
  // A width of 440 allows heights from 110 to 660: a 1600 by 900 picture gets 247, and one of 1 by
  // 1000 is held at 660.
  if (width <= 0)
    return 0;
  const int lowest = std::max(1, width / 4);
  const int highest = width * 3 / 2;
  if (declared.width() <= 0 || declared.height() <= 0)
    return std::clamp(fallback, lowest, highest);
  // Computed as a double so that width times height cannot overflow an int, and clamped before the
  // cast, which is undefined for a value an int cannot hold.
  const double height = static_cast<double>(width) * declared.height() / declared.width();
  return static_cast<int>(
      std::clamp(height, static_cast<double>(lowest), static_cast<double>(highest)));
}

}  // namespace vel::app::cards
