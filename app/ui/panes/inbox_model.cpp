#include "app/ui/panes/inbox_model.hpp"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "app/ui/components/ui_text.hpp"

namespace vel::app {

InboxGathering gatherInbox(const QList<UiServer>& servers, const QHash<qint64, int>& unread,
                           const std::function<QList<UiMessage>(qint64 channel)>& messagesOf,
                           qint64 me, qint64 nowMs) {
  InboxGathering out;
  for (const UiServer& server : servers) {
    for (const UiChannel& channel : server.channels) {
      if (channel.kind != UiChannelKind::text)
        continue;
      if (const int count = unread.value(channel.id); count > 0)
        out.unread << InboxUnread{server, channel, count};
      const QList<UiMessage> messages = messagesOf(channel.id);
      QList<content::Raw> raws;
      raws.reserve(messages.size());
      for (const UiMessage& m : messages) {
        if (m.from != me && content::mentionsUser(m.text, me) &&
            nowMs - m.sentAtMs < kMentionWindowMs)
          out.mentions << InboxMention{server, channel, m};
        raws << content::Raw{m.id, m.from, m.sentAtMs, m.text};
      }
      for (const content::Item& item : content::fold(raws))
        if (item.event && item.event->when > nowMs - kEventGraceMs)
          out.events << InboxEvent{server, channel, item.key, *item.event};
    }
  }
  std::stable_sort(out.mentions.begin(), out.mentions.end(),
                   [](const InboxMention& a, const InboxMention& b) {
                     return a.message.sentAtMs > b.message.sentAtMs;
                   });
  std::stable_sort(
      out.events.begin(), out.events.end(),
      [](const InboxEvent& a, const InboxEvent& b) { return a.event.when < b.event.when; });
  return out;
}

QString greetingFor(int hour) {
  if (hour < 12)
    return QStringLiteral("Good morning");
  if (hour < 18)
    return QStringLiteral("Good afternoon");
  return QStringLiteral("Good evening");
}

QString friendRequestsText(int count) {
  return QString::number(count) + QStringLiteral(" friend request") +
         (count == 1 ? QString() : QStringLiteral("s"));
}

InboxModel::InboxModel(QObject* parent) : QObject(parent) {}

void InboxModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &InboxModel::_schedule);
  Q_EMIT stateChanged();
  refresh();
}

void InboxModel::_schedule() {
  if (_scheduled)
    return;
  _scheduled = true;
  QTimer::singleShot(0, this, [this] {
    if (_scheduled)
      refresh();
  });
}

void InboxModel::refresh() {
  _scheduled = false;
  // Once signed out the session is gone: the rows keep what they showed
  // until the screen goes.
  if (_state && _state->signedOut())
    return;
  if (!_state) {
    for (RowModel* rows : {&_unread, &_mentions, &_events, &_recent})
      rows->assign({});
    return;
  }
  AppState& st = *_state;
  const qint64 now = st.nowMs();
  const MessengerAppImpl& core = st.core();
  const auto messagesOf = [&](qint64 channel) -> QList<UiMessage> {
    const auto loaded = st.history().constFind(channel);
    if (loaded != st.history().cend())
      return *loaded;
    try {
      return core.cachedMessages(channel);
    } catch (const std::exception&) {
      return {};
    }
  };
  const InboxGathering found = gatherInbox(st.servers(), st.unread(), messagesOf, st.myId(), now);

  QList<QVariantMap> unread;
  for (const InboxUnread& u : found.unread)
    unread << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("u:") + QString::number(u.channel.id)},
        {QStringLiteral("server"), recordMap(u.server)},
        {QStringLiteral("serverId"), u.server.id},
        {QStringLiteral("serverName"), u.server.name},
        {QStringLiteral("channel"), u.channel.id},
        {QStringLiteral("channelName"), u.channel.name},
        {QStringLiteral("count"), u.count}};
  QList<QVariantMap> mentions;
  for (const InboxMention& m : found.mentions.mid(0, kMentionRows))
    mentions << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("m:") + QString::number(m.message.id)},
        {QStringLiteral("serverId"), m.server.id},
        {QStringLiteral("channel"), m.channel.id},
        {QStringLiteral("channelName"), m.channel.name},
        {QStringLiteral("author"), m.message.from},
        {QStringLiteral("sentAtMs"), m.message.sentAtMs},
        {QStringLiteral("preview"), content::preview(m.message.text)}};
  QList<QVariantMap> events;
  for (const InboxEvent& e : found.events.mid(0, kEventRows))
    events << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("e:%1:%2").arg(e.channel.id).arg(e.key)},
        {QStringLiteral("serverId"), e.server.id},
        {QStringLiteral("serverName"), e.server.name},
        {QStringLiteral("channel"), e.channel.id},
        {QStringLiteral("channelName"), e.channel.name},
        {QStringLiteral("title"), e.event.title},
        {QStringLiteral("when"), e.event.when},
        {QStringLiteral("going"), e.event.rsvps.value(st.myId()) == QLatin1String("yes")}};
  QList<QVariantMap> recent;
  QList<UiDmThread> threads;
  try {
    threads = core.dmThreads();
  } catch (const std::exception&) {
  }
  for (const UiDmThread& t : threads.mid(0, kRecentRows))
    recent << QVariantMap{{QStringLiteral("key"), QStringLiteral("d:") + QString::number(t.peer)},
                          {QStringLiteral("peer"), t.peer},
                          {QStringLiteral("preview"), content::preview(t.lastText)},
                          {QStringLiteral("unread"), st.unreadDmOf(t.peer)}};
  _unread.assign(unread);
  _mentions.assign(mentions);
  _events.assign(events);
  _recent.assign(recent);

  const QString name = st.me() ? st.me()->username : QString();
  const QString greeting = greetingFor(localTime(now).time().hour()) + QStringLiteral(", ") + name;
  const bool missed = !found.unread.isEmpty() || !found.mentions.isEmpty() ||
                      std::any_of(st.unreadDm().cbegin(), st.unreadDm().cend(),
                                  [](int count) { return count > 0; });
  const QString summary =
      missed ? QStringLiteral("Here's what you missed.") : QStringLiteral("You're all caught up.");
  const int requests = st.incomingRequests();
  if (greeting != _greeting || summary != _summary || requests != _requests) {
    _greeting = greeting;
    _summary = summary;
    _requests = requests;
    Q_EMIT updated();
  }
}

}  // namespace vel::app
