// The fold of a conversation's raw messages into display items, on 100,
// 1,000 and 10,000 channel messages with a realistic mix of kinds: text
// messages (some with mentions, replies, link cards, attachments or a thread
// key), plain text, webhook posts and lock notices, polls, events and games,
// and the controls that change them (reactions, edits, deletions, votes,
// answers, moves, pins). Its baseline reads the same envelopes and nothing
// else, so the ratio is what the fold adds to decoding. Items per second
// show whether the cost grows linearly with the conversation.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/content/content.hpp"
#include "bench/ratio_reporter.hpp"

namespace {

namespace c = vel::app::content;

// Senders and mentioned users are both drawn as 1 + pick(kUsers), so ids run from 1 to 25 and
// never reach 0.
constexpr int kUsers = 25;

// A message that later ones can point at. Only texts, polls, events and games are recorded;
// webhook posts, lock notices, controls and fillers are not, so nothing replies to or changes
// those.
struct Made {
  QString key;
  // Edits and deletions are sent under this id; the other controls keep the sender drawn for their
  // own message.
  qint64 from;
  enum Kind { Text, Poll, Event, Game } kind;
};

// A deterministic conversation of n channel messages.
QList<c::Raw> conversation(int n) {
  // The seed depends only on n, so fold and fold_baseline get the same sequence of draws for a
  // given size. Sizes have different seeds, so the 100-message conversation is not the start of
  // the 1,000-message one.
  std::mt19937 rng(12345u + static_cast<unsigned>(n));
  // Returns 0 to below - 1. The argument must be positive, because it is the divisor; callers
  // check that a list has entries before drawing from it.
  const auto pick = [&](int below) {
    return static_cast<int>(rng() % static_cast<unsigned>(below));
  };
  std::vector<Made> made;
  QList<c::Raw> raws;
  raws.reserve(n);
  const QStringList emoji{QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F602"),
                          QStringLiteral(":party:"), QStringLiteral("\u2764")};
  // Draws up to eight times among the 200 newest entries and returns the first of the wanted kind,
  // or null. The pointer goes into made, so it must be used before the next push_back, which may
  // move the entries.
  const auto earlier = [&](Made::Kind kind) -> const Made* {
    for (int tries = 0; tries < 8 && !made.empty(); ++tries) {
      // Counts back from the end: with 500 entries pick gives 0 to 199, hence indexes 499 down to
      // 300; with 3 entries, 2 down to 0.
      const Made& m = made[made.size() - 1 -
                           static_cast<std::size_t>(
                               pick(static_cast<int>(std::min<std::size_t>(made.size(), 200))))];
      if (m.kind == kind)
        return &m;
    }
    return nullptr;
  };

  for (qint64 id = 1; id <= n; ++id) {
    const qint64 from = 1 + pick(kUsers);
    const int roll = pick(100);
    QString text;
    const Made* target = nullptr;
    // The first message is a text whatever the roll, so every later one has at least one entry to
    // refer to.
    if (roll < 45 || made.empty()) {
      c::TextOptions options;
      if (pick(10) == 0)
        options.mentions = {1 + pick(kUsers), 1 + pick(kUsers)};
      // Unlike earlier(), a reply may reach back over the whole conversation and to any recorded
      // kind.
      if (pick(8) == 0 && !made.empty())
        options.replyTo = made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))].key;
      if (pick(15) == 0)
        options.link =
            c::LinkCard{.url = QStringLiteral("https://example.org/article/%1").arg(id),
                        .title = QStringLiteral("An article"),
                        .description = QStringLiteral("What it says, in a sentence or two."),
                        .site = QStringLiteral("Example")};
      if (pick(20) == 0) {
        c::Attachment a;
        a.kind = QStringLiteral("image");
        a.name = QStringLiteral("photo.jpg");
        a.mime = QStringLiteral("image/jpeg");
        a.size = 123456;
        a.id = QStringLiteral("upload-%1").arg(id);
        a.key = QStringLiteral("a2V5IG9mIHRoZSBmaWxlIGZvciB0aGlzIHVwbG9hZA==");
        a.width = 1024;
        a.height = 768;
        options.attachments = {a};
      }
      if (pick(12) == 0) {
        if (const Made* root = earlier(Made::Text))
          options.thread = root->key;
      }
      text = c::textMessage(
          QStringLiteral("Message number %1 with a few words of ordinary chat text in it").arg(id),
          options);
      // The key is made inside textMessage, so it is read back from the envelope's "k". This needs
      // a text that decodes and has a string there.
      made.push_back({c::decodeEnv(text)->at("k").get<std::string>().c_str(), from, Made::Text});
    } else if (roll < 55) {
      text = QStringLiteral("plain message %1 from an older client").arg(id);
      // Plain text has no envelope to carry a key, so it is recorded under its id: message 7
      // becomes "#7".
      made.push_back({QStringLiteral("#%1").arg(id), from, Made::Text});
    } else if (roll < 57) {
      text = QStringLiteral("\u0001ovh{\"b\":\"Build %1 passed\",\"n\":\"CI\",\"id\":7}").arg(id);
    } else if (roll < 58) {
      text = QStringLiteral("\u0001ovc{\"t\":\"sys\",\"b\":\"A message couldn't be decrypted.\"}");
    } else if (roll < 60) {
      text = c::pollMessage(
          QStringLiteral("Where do we meet?"),
          {QStringLiteral("Here"), QStringLiteral("There"), QStringLiteral("Online")},
          pick(2) == 0);
      made.push_back({c::decodeEnv(text)->at("k").get<std::string>().c_str(), from, Made::Poll});
    } else if (roll < 61) {
      text = c::eventMessage(QStringLiteral("Game night"),
                             std::chrono::sys_time<std::chrono::microseconds>(
                                 std::chrono::microseconds(1'700'000'000'000'000 + id)),
                             QStringLiteral("Voice room"));
      made.push_back({c::decodeEnv(text)->at("k").get<std::string>().c_str(), from, Made::Event});
    } else if (roll < 62) {
      text = c::gameMessage();
      made.push_back({c::decodeEnv(text)->at("k").get<std::string>().c_str(), from, Made::Game});
    } else if (roll < 80) {
      target = earlier(Made::Text);
      if (target != nullptr)
        text = c::reaction(target->key, emoji[pick(emoji.size())], pick(6) != 0);
    } else if (roll < 85) {
      target = earlier(Made::Text);
      if (target != nullptr)
        text = c::editMessage(target->key, QStringLiteral("Edited text of a message"), {});
    } else if (roll < 87) {
      target = earlier(Made::Text);
      if (target != nullptr)
        text = c::deleteMessage(target->key);
    } else if (roll < 93) {
      target = earlier(Made::Poll);
      // The polls above have three options, so a vote is one index from 0 to 2.
      if (target != nullptr)
        text = c::voteMessage(target->key, {pick(3)});
    } else if (roll < 95) {
      target = earlier(Made::Event);
      if (target != nullptr)
        text = c::rsvpMessage(target->key,
                              pick(2) == 0 ? QStringLiteral("yes") : QStringLiteral("maybe"));
    } else if (roll < 98) {
      target = earlier(Made::Game);
      // The move is drawn without regard to earlier ones, so a game can receive the same number
      // twice.
      if (target != nullptr)
        text = c::gameMove(target->key, pick(9));
    } else {
      target = earlier(Made::Text);
      if (target != nullptr)
        text = c::pinMessage(target->key, true);
    }
    // Edits and deletions come from the target's author, as the app sends them.
    const qint64 author = target != nullptr && (roll >= 80 && roll < 87) ? target->from : from;
    // A control that found no target leaves the text empty. Filling it in keeps the conversation
    // at exactly n messages.
    if (text.isEmpty())
      text = QStringLiteral("filler %1").arg(id);
    raws.append(
        c::Raw{.id = id, .from = author, .sentAtMs = 1'700'000'000'000 + id * 1000, .text = text});
  }
  return raws;
}

void fold(benchmark::State& state, int n) {
  const QList<c::Raw> raws = conversation(n);
  for (auto _ : state) {
    // The result is destroyed at the end of each pass, so freeing the items is part of the
    // measured time.
    QList<c::Item> items = c::fold(raws);
    benchmark::DoNotOptimize(items.data());
  }
  // Counts raw messages, not resulting items, so both benchmarks give their rate over the same n.
  state.SetItemsProcessed(state.iterations() * n);
}

// Reads every envelope (and webhook post) of the same messages and counts
// the item-making ones, which a fold turns into items.
void fold_baseline(benchmark::State& state, int n) {
  const QList<c::Raw> raws = conversation(n);
  // Counts by isControl, while the timed loop counts by kind name; the two must agree for a run to
  // stand.
  const auto countItems = [&] {
    std::int64_t items = 0;
    for (const c::Raw& raw : raws) {
      if (c::decodeHook(raw.text)) {
        ++items;
        continue;
      }
      const auto env = c::decodeEnv(raw.text);
      if (!env) {
        ++items;
        continue;
      }
      const auto t = env->find("t");
      if (t != env->end() && t->is_string() && !c::isControl(raw.text))
        ++items;
    }
    return items;
  };
  const std::int64_t expected = countItems();
  // Each message adds at most one item, so a count above n or of zero means the input or the
  // counting has changed.
  if (expected <= 0 || expected > n)
    throw std::logic_error("the conversation has no items");
  for (auto _ : state) {
    std::int64_t items = 0;
    for (const c::Raw& raw : raws) {
      // Using the body's size keeps the compiler from dropping the decoding as unused work.
      if (const auto hook = c::decodeHook(raw.text)) {
        benchmark::DoNotOptimize(hook->body.size());
        ++items;
        continue;
      }
      const auto env = c::decodeEnv(raw.text);
      if (!env) {
        ++items;
        continue;
      }
      const auto t = env->find("t");
      if (t != env->end() && t->is_string()) {
        const std::string& kind = t->get_ref<const std::string&>();
        // These are the kinds that count as items here. If conversation() gains another
        // item-making kind, it must be added, or the count falls short of expected and the run is
        // skipped with an error.
        if (kind == "m" || kind == "p" || kind == "ev" || kind == "g" || kind == "sys")
          ++items;
      }
    }
    if (items != expected)
      state.SkipWithError("the baseline counted other items");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv) {
  // Registers fold_100 beside fold_100_baseline, and so on for each size. This has to happen
  // before run_with_ratios, which runs what is registered.
  for (const int n : {100, 1000, 10000}) {
    const std::string name = "fold_" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), fold, n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "_baseline").c_str(), fold_baseline, n)
        ->Unit(benchmark::kMicrosecond);
  }
  return vel::bench::run_with_ratios(argc, argv, "decoding the envelopes alone");
}
