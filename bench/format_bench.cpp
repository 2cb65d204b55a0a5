// Message text formatting in the chat view's rows: opening a channel of
// 10,000 loaded messages of mixed formatted text (inline styles, mentions,
// links, spoilers, code blocks) against the same conversation with the
// markers taken out, and rebuilding every row after a change that leaves
// the messages alone (pins), where each body's formatted form is reused.
//
// The state runs on a real core session against an in-process development
// server; the messages are put into its history directly, so the network
// is not measured.
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "app/state/app_state.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "bench/channel_scene.hpp"
#include "bench/ratio_reporter.hpp"

namespace vel::app {

struct AppStateProbe {
  static void setHistory(AppState& state, qint64 channel, QList<UiMessage> list) {
    state._setHistory(channel, std::move(list));
  }
};

}  // namespace vel::app

namespace {

using namespace vel::app;

constexpr int kLength = 10'000;
constexpr qint64 kOther = 1'000'000;

// The formatted bodies, and each as plain text of about the same length.
const QStringList& formattedBodies() {
  static const QStringList bodies = {
      QStringLiteral("**Heads up**: the build for %1 is _green_ again, see https://ci.example/%1"),
      QStringLiteral("Try `make check` before pushing, ~~not after~~ number %1"),
      QStringLiteral("Spoiler for episode %1: ||the **captain** was the mole all along||"),
      QStringLiteral("Patch %1:\n```cpp\nint answer() {\n  return 42;\n}\n```\nLooks right?"),
      QStringLiteral("@river can you review %1? *Quick* one, promise"),
      QStringLiteral("a line of conversation, number %1, with nothing special in it"),
      QStringLiteral("Nested: **bold _italic `code`_ bold** and ||hidden ~~struck~~|| %1"),
      QStringLiteral("Numbers like 2*3*4 and snake_case_names stay as typed in %1"),
  };
  return bodies;
}
const QStringList& plainBodies() {
  static const QStringList bodies = {
      QStringLiteral("Heads up: the build for %1 is green again, see the ci page number %1 now"),
      QStringLiteral("Try make check before pushing, not after number %1"),
      QStringLiteral("Spoiler for episode %1: the captain was the mole all along"),
      QStringLiteral("Patch %1:\nint answer() {\n  return 42;\n}\nLooks right?"),
      QStringLiteral("river can you review %1? Quick one, promise"),
      QStringLiteral("a line of conversation, number %1, with nothing special in it"),
      QStringLiteral("Nested: bold italic code bold and hidden struck %1"),
      QStringLiteral("Numbers like 2 3 4 and snake case names stay as typed in %1"),
  };
  return bodies;
}

struct Scene : bench::ChannelScene {
  Scene() : ChannelScene(QStringLiteral("format_bench")) {}

  void load(bool formatted) {
    const QStringList& bodies = formatted ? formattedBodies() : plainBodies();
    QList<UiMessage> list;
    list.reserve(kLength);
    for (qint64 id = 1; id <= kLength; ++id) {
      UiMessage m;
      m.id = id;
      m.channel = channel;
      m.from = kOther + (id / 4) % 3;
      m.text = bodies.at(id % bodies.size()).arg(id);
      m.sentAtMs = 1'700'000'000'000 + id * 60'000;
      list.append(m);
    }
    AppStateProbe::setHistory(*user->state, channel, std::move(list));
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// How many rows carry a formatted body.
int formattedRows(RowModel& rows) {
  int n = 0;
  for (const QVariantMap& r : rows.rows())
    n += r.value(QStringLiteral("bodyFormat")).toList().isEmpty() ? 0 : 1;
  return n;
}

void open(benchmark::State& bench, bool formatted) {
  Scene& s = scene();
  s.load(formatted);
  int shown = 0;
  for (auto _ : bench) {
    ChatItems items;
    items.setState(s.user->state.get());
    items.setChannel(s.channel);
    const int count = items.rows()->count();
    benchmark::DoNotOptimize(items.rows()->data(items.rows()->index(count - 1), RowModel::RowRole));
    bench.PauseTiming();
    shown = formattedRows(*items.rows());
    bench.ResumeTiming();
  }
  if (formatted ? shown < kLength / 2 : shown != 0)
    bench.SkipWithError("the rows are not formatted as written");
  bench.SetItemsProcessed(bench.iterations() * kLength);
}

void rebuild(benchmark::State& bench, bool formatted) {
  Scene& s = scene();
  s.load(formatted);
  ChatItems items;
  items.setState(s.user->state.get());
  items.setChannel(s.channel);
  AppState& state = *s.user->state;
  for (auto _ : bench) {
    // The pins of the channel changed: every row is built again.
    Q_EMIT state.pinsChanged(s.channel);
    benchmark::DoNotOptimize(items.rows()->count());
  }
  if (formatted ? formattedRows(*items.rows()) < kLength / 2 : formattedRows(*items.rows()) != 0)
    bench.SkipWithError("the rows are not formatted as written");
  bench.SetItemsProcessed(bench.iterations() * kLength);
}

void BM_open_formatted_10000(benchmark::State& bench) {
  open(bench, true);
}
void BM_open_formatted_10000_baseline(benchmark::State& bench) {
  open(bench, false);
}
void BM_rebuild_formatted_10000(benchmark::State& bench) {
  rebuild(bench, true);
}
void BM_rebuild_formatted_10000_baseline(benchmark::State& bench) {
  rebuild(bench, false);
}

BENCHMARK(BM_open_formatted_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_formatted_10000_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rebuild_formatted_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rebuild_formatted_10000_baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vel::bench::RatioReporter reporter("the same conversation as plain text");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
