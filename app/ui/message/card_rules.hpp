// What the message cards show of a folded poll, event or game, and what a
// tap on them asks for: the counts and shares of a poll and the user's new
// choice, the date badge, time line and answers of an event, the marks,
// playable cells and status line of a tic-tac-toe game, and the box a
// received picture gets. The chat view puts the results into its rows; the
// cards only lay them out.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "app/content/content.hpp"

namespace vel::app::cards {

// ------------------------------------------------------------------ poll

struct PollOption {
  QString text;
  int count = 0;
  double share = 0;  // count / voters, 0 without voters; never above 1
  bool chosen = false;
};

struct PollView {
  QString hint;  // "Pick any" or "Pick one"
  QList<PollOption> options;
  int voters = 0;
  QString footer;  // "1 vote", "3 votes"
};

// The first `shown` options of the poll as the user sees them.
[[nodiscard]] PollView pollView(const content::Poll& poll, qint64 me, int shown);
// "0 votes", "1 vote", "2 votes".
[[nodiscard]] QString votesLabel(int voters);
// The user's new choice after a tap on `option`: in a multiple-choice poll
// the option is added or taken out; in a single-choice poll a tap on the
// chosen option clears the choice and any other becomes the only one.
[[nodiscard]] QList<int> toggledChoice(const QList<int>& mine, int option, bool multi);

// ----------------------------------------------------------------- event

inline constexpr int kEventAvatars = 8;

struct EventView {
  QString month;     // "JAN" … "DEC"
  QString day;       // "5"
  QString timeLine;  // "Fri 5 Jan, 09:30", with " · ended" once it began
  bool ended = false;
  int yes = 0;
  int maybe = 0;
  int no = 0;
  QString going;  // "Going 3"
  QString maybeLabel;
  QString cant;
  QList<qint64> avatars;  // the first people going, in order of their answers
  QString moreGoing;      // "+2" beyond the avatars, else empty
  QString mine;           // "yes", "maybe", "no" or empty
};

// The event in local time at `now`. A start time beyond what a calendar
// shows is held at the nearest date it can show.
[[nodiscard]] EventView eventView(const content::EventInfo& event, qint64 me, const QDateTime& now);

// ------------------------------------------------------------------ game

struct GameView {
  QStringList marks;  // 9 cells: "", "✕" (the creator) or "◯"
  std::array<bool, 9> playable{};
  std::array<bool, 9> tinted{};  // the winning line
  std::array<bool, 9> second{};  // the mark is the second player's
  QString players;               // "You (✕) vs ? (◯)"
  QString status;
  bool myTurn = false;  // some cell is mine to play
};

// `name` gives a user's handle in the conversation (empty when unknown);
// the user is "You".
[[nodiscard]] GameView gameView(const content::TicTacToe& game, qint64 me,
                                const std::function<QString(qint64)>& name);

// --------------------------------------------------------------- pictures

// The height of a picture box `width` wide for a picture that declares
// `declared` pixels: its own proportions, held between a strip and a
// square-and-a-half so that no declared size (zero, negative, a thousand to
// one) breaks the row; `fallback` when the size is unknown.
[[nodiscard]] int pictureBoxHeight(int width, QSize declared, int fallback);

}  // namespace vel::app::cards
