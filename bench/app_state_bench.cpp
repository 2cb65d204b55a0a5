// The application state applying a burst of 1,000 pushed channel messages to
// the open channel, with its message list model attached and read the way a
// view reads a new row: the cost per event on a conversation of 10,000 loaded
// messages against the same burst on one of 100 (the baseline). A ratio near
// 1 means the cost of a new message does not grow with the conversation.
//
// The state runs on a real core session against an in-process development
// server; the events are handed to it directly, so what is measured is the
// state's own work (history, unread rule, typing, the model, the save
// debounce), not the network.
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "app/bindings/api.hpp"
#include "app/state/app_state.hpp"
#include "bench/channel_scene.hpp"
#include "bench/ratio_reporter.hpp"
#include "devserver/server.hpp"
#include "tests/app/app_state_fixture.hpp"
#include "tests/app/async_wait.hpp"

namespace vel::app {

struct AppStateProbe {
  static void apply(AppState& state, const UiEvent& event) { state._onEvent(event); }
  static void setHistory(AppState& state, qint64 channel, QList<UiMessage> list) {
    state._setHistory(channel, std::move(list));
  }
};

}  // namespace vel::app

namespace {

using namespace vel::app;
using vel::app::test::get;

constexpr int kBurst = 1'000;
constexpr qint64 kOther = 1'000'000;  // the sender: not the user, not blocked

struct Scene : bench::ChannelScene {
  Scene() : ChannelScene(QStringLiteral("bench")) {
    AppState& state = *user->state;
    // A view that reads every new row's record, as a delegate does.
    QObject::connect(state.messageModel(), &QAbstractItemModel::rowsInserted, &context,
                     [&state](const QModelIndex&, int first, int last) {
                       auto* model = state.messageModel();
                       const int recordRole = Qt::UserRole + model->roleNames().size();
                       for (int row = first; row <= last; ++row)
                         benchmark::DoNotOptimize(model->data(model->index(row), recordRole));
                     });
  }

  static UiMessage message(qint64 channel, qint64 id) {
    UiMessage m;
    m.id = id;
    m.channel = channel;
    m.from = kOther;
    m.text = QStringLiteral("a line of conversation, number %1").arg(id);
    m.sentAtMs = 1'700'000'000'000 + id * 1'000;
    return m;
  }

  void load(int length) {
    QList<UiMessage> list;
    list.reserve(length);
    for (qint64 id = 1; id <= length; ++id)
      list.append(message(channel, id));
    AppStateProbe::setHistory(*user->state, channel, std::move(list));
  }

  QObject context;
};

Scene& scene() {
  static Scene s;
  return s;
}

void burst(benchmark::State& bench, int length) {
  Scene& s = scene();
  AppState& state = *s.user->state;
  for (auto _ : bench) {
    bench.PauseTiming();
    s.load(length);
    QList<UiEvent> events;
    events.reserve(kBurst);
    for (qint64 i = 1; i <= kBurst; ++i)
      events.append(UiEvent::channelMessage(Scene::message(s.channel, length + i)));
    bench.ResumeTiming();
    for (const UiEvent& event : events)
      AppStateProbe::apply(state, event);
  }
  if (state.history().value(s.channel).size() != length + kBurst)
    bench.SkipWithError("the burst did not reach the history");
  bench.SetItemsProcessed(bench.iterations() * kBurst);
}

void BM_burst_on_10000(benchmark::State& bench) {
  burst(bench, 10'000);
}
void BM_burst_on_10000_baseline(benchmark::State& bench) {
  burst(bench, 100);
}

BENCHMARK(BM_burst_on_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_burst_on_10000_baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vel::bench::RatioReporter reporter("the same burst on 100 loaded messages");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
