// The cost of one pushed channel message with every list view attached: the
// member list of a space, the conversation list, the home inbox, the rail's
// counts and the open channel's rows (read the way a delegate reads a new
// row), against the same burst with no view attached (the baseline). The
// space has 100 or 1,000 members and the account 50 or 500 conversations
// (half direct, half group chats with loaded messages); the extra lines
// compare sizes, so ratios near 1 there mean the cost does not grow with
// them.
//
// The state runs on a real core session against an in-process development
// server; the members, conversations and events are handed to it directly,
// so what is measured is the state's and the views' own work, not the
// network.
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/home/nav_counts.hpp"
#include "app/ui/panes/inbox_model.hpp"
#include "app/ui/panes/member_sections.hpp"
#include "app/ui/social/social_models.hpp"
#include "bench/channel_scene.hpp"
#include "bench/ratio_reporter.hpp"

namespace vel::app {

struct AppStateProbe {
  static void apply(AppState& state, const UiEvent& event) { state._onEvent(event); }
  static void setHistory(AppState& state, qint64 channel, QList<UiMessage> list) {
    state._setHistory(channel, std::move(list));
  }
  static void setMembers(AppState& state, qint64 server, const QList<UiMember>& list) {
    state._setMembers(server, list);
    for (const UiMember& m : list)
      state._setStatus(m.user, m.status);
  }
  static void setServers(AppState& state, const QList<UiServer>& list) { state._setServers(list); }
  static void setThreads(AppState& state, QList<UiDmThread> threads) {
    state._dmThreads = std::move(threads);
    Q_EMIT state.dmThreadsChanged();
  }
};

}  // namespace vel::app

namespace {

using namespace vel::app;

constexpr int kBurst = 200;
constexpr int kLoaded = 50;
constexpr qint64 kPeople = 1'000'000;  // members' and peers' ids start here
constexpr qint64 kGroups = 5'000'000;  // synthetic group servers' ids, channels at + 1
constexpr qint64 kT0 = 1'700'000'000'000;

UiMessage message(qint64 channel, qint64 id, qint64 from) {
  UiMessage m;
  m.id = id;
  m.channel = channel;
  m.from = from;
  m.text = content::textMessage(QStringLiteral("a line of conversation, number %1").arg(id));
  m.sentAtMs = kT0 + id * 1'000;
  return m;
}

struct Scene : vel::app::bench::ChannelScene {
  Scene() : ChannelScene(QStringLiteral("events")) {
    AppState& state = *user->state;
    space = *state.serverId();
    real = state.servers();
    QObject::connect(state.messageModel(), &QAbstractItemModel::rowsInserted, &context,
                     [&state](const QModelIndex&, int first, int last) {
                       auto* model = state.messageModel();
                       const int recordRole = Qt::UserRole + model->roleNames().size();
                       for (int row = first; row <= last; ++row)
                         benchmark::DoNotOptimize(model->data(model->index(row), recordRole));
                     });
  }

  // A space of `members` members (every third offline) and `conversations`
  // conversations, half direct and half group chats of a few messages.
  void resize(int members, int conversations) {
    AppState& state = *user->state;
    QList<UiServer> servers = real;
    QList<UiDmThread> threads;
    const int groups = conversations / 2;
    for (int i = 0; i < groups; ++i) {
      UiServer g;
      g.id = kGroups + 2 * i;
      g.name = QStringLiteral("group %1").arg(i);
      g.group = true;
      UiChannel c;
      c.id = g.id + 1;
      c.name = QStringLiteral("general");
      c.kind = UiChannelKind::text;
      g.channels = {c};
      servers << g;
    }
    AppStateProbe::setServers(state, servers);
    for (int i = 0; i < groups; ++i) {
      const qint64 c = kGroups + 2 * i + 1;
      QList<UiMessage> list;
      for (qint64 n = 1; n <= 3; ++n)
        list << message(c, c * 10 + n, kPeople + n);
      AppStateProbe::setHistory(state, c, std::move(list));
    }
    for (int i = conversations - groups; i > 0; --i)
      threads << UiDmThread{kPeople + i, content::textMessage(QStringLiteral("hi")),
                            kT0 - i * 60'000};
    AppStateProbe::setThreads(state, threads);
    QList<UiMember> list;
    for (int i = 0; i < members; ++i) {
      UiMember m;
      m.user = kPeople + i;
      m.handle = QStringLiteral("member%1").arg(i);
      m.profile.username = m.handle;
      m.status = i % 3 == 0 ? UiStatus::offline : UiStatus::online;
      list << m;
    }
    AppStateProbe::setMembers(state, space, list);
  }

  void attach(bool on) {
    AppState* state = on ? user->state.get() : nullptr;
    members.setState(state);
    conversations.setState(state);
    inbox.setState(state);
    counts.setState(state);
  }

  qint64 space = 0;
  QList<UiServer> real;
  QObject context;
  MemberSections members;
  ConversationListModel conversations;
  InboxModel inbox;
  NavCounts counts;
};

Scene& scene() {
  static Scene s;
  return s;
}

void burst(benchmark::State& bench, bool views) {
  Scene& s = scene();
  AppState& state = *s.user->state;
  s.attach(false);
  s.resize(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
  s.attach(views);
  if (views && s.members.rows()->count() != bench.range(0) + 2)
    bench.SkipWithError("the member list is not shown");
  const qint64 from = kPeople + 1;
  for (auto _ : bench) {
    bench.PauseTiming();
    QList<UiMessage> loaded;
    for (qint64 id = 1; id <= kLoaded; ++id)
      loaded << message(s.channel, id, from);
    AppStateProbe::setHistory(state, s.channel, std::move(loaded));
    QList<UiEvent> events;
    events.reserve(kBurst);
    for (qint64 i = 1; i <= kBurst; ++i)
      events.append(UiEvent::channelMessage(message(s.channel, kLoaded + i, from)));
    bench.ResumeTiming();
    for (const UiEvent& event : events)
      AppStateProbe::apply(state, event);
  }
  if (state.history().value(s.channel).size() != kLoaded + kBurst)
    bench.SkipWithError("the burst did not reach the history");
  bench.SetItemsProcessed(bench.iterations() * kBurst);
  s.attach(false);
}

void BM_push(benchmark::State& bench) {
  burst(bench, true);
}
void BM_push_baseline(benchmark::State& bench) {
  burst(bench, false);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int members : {100, 1'000})
    for (const int conversations : {50, 500})
      b->Args({members, conversations});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_push)->Apply(sizes);
BENCHMARK(BM_push_baseline)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using vel::bench::Reference;
  return vel::bench::run_with_ratios(
      argc, argv, "the same burst with no view attached",
      {Reference{"BM_push/1000/500", "BM_push/100/500", "100 members (500 conversations)"},
       Reference{"BM_push/1000/500", "BM_push/1000/50", "50 conversations (1,000 members)"},
       Reference{"BM_push/1000/500", "BM_push/100/50", "100 members and 50 conversations"}});
}
