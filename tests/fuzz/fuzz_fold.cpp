// Folds a conversation made of the input: its parts, separated by NUL bytes,
// are raw messages in order. A part's first byte says whether the message
// has a server id (bit 0), whether it could not be decrypted (bit 1) and
// its author (bits 2 to 4: five users); the rest is its text. The items'
// counts and game rules are read as the cards read them.
#include <QList>
#include <cstdint>
#include <cstdlib>

#include "app/content/content.hpp"
#include "tests/fuzz/app_input.hpp"

namespace {

using namespace vel::app::content;

void read(const QList<Item>& items, int depth) {
  for (const Item& item : items) {
    if (item.poll) {
      (void)item.poll->voters();
      for (qsizetype i = 0; i < item.poll->options.size() && i < 16; ++i)
        (void)item.poll->count(static_cast<int>(i));
    }
    if (item.event)
      (void)item.event->count(QStringLiteral("yes"));
    if (item.game) {
      const TicTacToe& game = *item.game;
      if (game.moves() > 9)
        std::abort();
      (void)game.winner();
      (void)game.turn();
      for (int cell = -1; cell <= 9; ++cell)
        (void)game.canMove(item.from, cell);
    }
    // Replies nest under their roots to a bounded depth.
    if (depth > 64)
      std::abort();
    read(item.replies, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QList<Raw> raws;
  qint64 id = 100;
  for (const std::string_view part :
       vel::fuzz::parts_of(vel::fuzz::bytes_view(data, size), SIZE_MAX)) {
    Raw raw;
    const auto flags = part.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(part.front());
    if ((flags & 1) != 0)
      raw.id = ++id;
    raw.from = 1 + ((flags >> 2) & 7) % 5;
    raw.sentAtMs = 1700000000000 + raws.size();
    if ((flags & 2) == 0)
      raw.text = vel::fuzz::text_of(part.empty() ? part : part.substr(1));
    raws.append(std::move(raw));
  }
  read(fold(raws), 0);
  return 0;
}
