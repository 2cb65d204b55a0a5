// The chat view on a long conversation against a short one: opening a
// channel of 10,000 loaded messages against one of 100, as the view model
// alone (the fold and the rows the list reads) and as the QML chat view in
// a window up to its first frame drawn at the newest message (offscreen);
// and the cost per new message pushed into the open conversation (the
// state's own work and the view's appended rows) on each. Opening to the
// first frame should stay within 25 ms and within 2x of the short one; the
// cost of a new message must not grow with the length (a ratio within 2).
//
// The state runs on a real core session against an in-process development
// server; the events are handed to it directly, so the network is not
// measured.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QList>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "app/bindings/api.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/chat/chat_items.hpp"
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

constexpr int kBurst = 200;
constexpr qint64 kOther = 1'000'000;  // the sender: not the user, not blocked

struct Scene : bench::ChannelScene {
  Scene() : ChannelScene(QStringLiteral("chat_bench")) {}

  // Groups of a few messages a minute apart, a new author every fourth.
  static UiMessage message(qint64 channel, qint64 id) {
    UiMessage m;
    m.id = id;
    m.channel = channel;
    m.from = kOther + (id / 4) % 3;
    m.text = QStringLiteral("a line of conversation, number %1").arg(id);
    m.sentAtMs = 1'700'000'000'000 + id * 60'000;
    return m;
  }

  void load(int length) {
    QList<UiMessage> list;
    list.reserve(length);
    for (qint64 id = 1; id <= length; ++id)
      list.append(message(channel, id));
    AppStateProbe::setHistory(*user->state, channel, std::move(list));
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// A view reads the rows the way a list's delegates do: the new ones.
void readNewRows(RowModel& rows, QObject& context) {
  QObject::connect(&rows, &QAbstractItemModel::rowsInserted, &context,
                   [&rows](const QModelIndex&, int first, int last) {
                     for (int row = first; row <= last; ++row)
                       benchmark::DoNotOptimize(rows.data(rows.index(row), RowModel::RowRole));
                   });
}

void open(benchmark::State& bench, int length) {
  Scene& s = scene();
  s.load(length);
  int count = 0;
  for (auto _ : bench) {
    ChatItems items;
    items.setState(s.user->state.get());
    items.setChannel(s.channel);
    count = items.rows()->count();
    benchmark::DoNotOptimize(items.rows()->data(items.rows()->index(count - 1), RowModel::RowRole));
  }
  if (count <= length)
    bench.SkipWithError("the rows do not hold the conversation");
}

// One window with an engine that knows the app's module, made once.
struct Stage {
  Stage() {
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data"));
    component.setData("import App\nChatView {}\n",
                      QUrl(QStringLiteral("qrc:/chat_bench/view.qml")));
    if (component.isError())
      throw std::runtime_error(component.errorString().toStdString());
    window.resize(900, 700);
    window.show();
  }
  QQmlEngine engine;
  QQmlComponent component{&engine};
  QQuickWindow window;
};

Stage& stage() {
  static Stage s;
  return s;
}

// Makes the chat view of the scene's channel and waits for the first frame
// drawn once it stands at the newest message.
void firstFrame(benchmark::State& bench, int length) {
  Scene& s = scene();
  s.load(length);
  Stage& st = stage();
  const auto place = s.user->state->channelById(s.channel);
  if (!place) {
    bench.SkipWithError("no channel");
    return;
  }
  const QVariantMap channel = recordMap(place->second);
  int count = 0;
  for (auto _ : bench) {
    bool drawn = false;
    QObject* made = st.component.beginCreate(st.engine.rootContext());
    auto* view = qobject_cast<QQuickItem*>(made);
    if (view == nullptr) {
      bench.SkipWithError("the chat view was not made");
      return;
    }
    view->setProperty("state", QVariant::fromValue(static_cast<QObject*>(s.user->state.get())));
    view->setProperty("channel", channel);
    view->setSize(QSizeF(st.window.width(), st.window.height()));
    view->setParentItem(st.window.contentItem());
    st.component.completeCreate();
    const auto frames = QObject::connect(&st.window, &QQuickWindow::frameSwapped, view,
                                         [&] { drawn = view->property("settled").toBool(); });
    while (!drawn) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
      if (!drawn && view->property("settled").toBool())
        st.window.update();
    }
    bench.PauseTiming();
    QObject::disconnect(frames);
    const QVariant rows = view->property("chat").value<QObject*>()->property("rows");
    count = rows.value<QObject*>()->property("count").toInt();
    delete view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    bench.ResumeTiming();
  }
  if (count <= length)
    bench.SkipWithError("the rows do not hold the conversation");
}

void append(benchmark::State& bench, int length) {
  Scene& s = scene();
  AppState& state = *s.user->state;
  for (auto _ : bench) {
    bench.PauseTiming();
    s.load(length);
    auto items = std::make_unique<ChatItems>();
    items->setState(&state);
    items->setChannel(s.channel);
    QObject context;
    readNewRows(*items->rows(), context);
    const int folds = items->fullFolds();
    const int before = items->rows()->count();
    QList<UiEvent> events;
    events.reserve(kBurst);
    for (qint64 i = 1; i <= kBurst; ++i)
      events.append(UiEvent::channelMessage(Scene::message(s.channel, length + i)));
    bench.ResumeTiming();
    for (const UiEvent& event : events)
      AppStateProbe::apply(state, event);
    bench.PauseTiming();
    if (items->fullFolds() != folds || items->rows()->count() < before + kBurst)
      bench.SkipWithError("a new message was not appended in place");
    items.reset();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * kBurst);
}

void BM_open_10000(benchmark::State& bench) {
  open(bench, 10'000);
}
void BM_open_10000_baseline(benchmark::State& bench) {
  open(bench, 100);
}
void BM_first_frame_10000(benchmark::State& bench) {
  firstFrame(bench, 10'000);
}
void BM_first_frame_10000_baseline(benchmark::State& bench) {
  firstFrame(bench, 100);
}
void BM_append_on_10000(benchmark::State& bench) {
  append(bench, 10'000);
}
void BM_append_on_10000_baseline(benchmark::State& bench) {
  append(bench, 100);
}

BENCHMARK(BM_open_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_10000_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_frame_10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_first_frame_10000_baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_append_on_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_append_on_10000_baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The view draws offscreen (the software renderer).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vel::bench::RatioReporter reporter("the same on a conversation of 100 messages");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
