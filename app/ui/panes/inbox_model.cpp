/*
 * Builds the Home dashboard's rows and header from the servers, messages and counts of the state.
 * Free functions hold the rules for reading a channel, filtering by time and ordering; InboxModel
 * caches what they find per channel and listens to the state's signals to renew just the affected
 * part. Cached digests hold no time limit, so the windows are applied when the rows are made. The
 * header reads the row counts of the unread and mention models, so those rows must be set before
 * `_showHeader` runs.
 */
#include "app/ui/panes/inbox_model.hpp"

#include <QDateTime>
#include <QSet>
#include <algorithm>

#include "app/ui/components/ui_text.hpp"

namespace vel::app {
namespace {

// An empty `factsOf` means the text is parsed here; otherwise the caller's reading is used, which
// lets InboxModel pass the state's own.
content::Facts read(const UiMessage& m, const InboxFactsOf& factsOf) {
  return factsOf ? factsOf(m) : content::factsOf(m.text);
}

// The sort is stable: mentions sent in the same millisecond keep the order they came in, which
// callers set beforehand.
void sortMentions(QList<InboxMention>& mentions) {
  std::stable_sort(mentions.begin(), mentions.end(),
                   [](const InboxMention& a, const InboxMention& b) {
                     return a.message.sentAtMs > b.message.sentAtMs;
                   });
}

void sortEvents(QList<InboxEvent>& events) {
  std::stable_sort(events.begin(), events.end(), [](const InboxEvent& a, const InboxEvent& b) {
    return a.event.when < b.event.when;
  });
}

// Folds the whole message list into items and keeps those that carry an event, in the fold's
// order. Callers pass the full list, not just the messages of kind "ev".
QList<std::pair<QString, content::EventInfo>> eventsOf(const QList<UiMessage>& messages) {
  QList<content::Raw> raws;
  raws.reserve(messages.size());
  for (const UiMessage& m : messages)
    raws << content::Raw{m.id, m.from, m.sentAtMs, m.text};
  QList<std::pair<QString, content::EventInfo>> events;
  for (const content::Item& item : content::fold(raws))
    if (item.event)
      events.append({item.key, *item.event});
  return events;
}

}  // namespace

// Takes no clock, so the result stays valid as time passes and can be cached; callers apply
// `mentionShows` and `eventShows` afterwards. One's own messages never count as mentions.
InboxDigest digestChannel(const QList<UiMessage>& messages, qint64 me,
                          const InboxFactsOf& factsOf) {
  InboxDigest out;
  bool events = false;
  for (const UiMessage& m : messages) {
    const content::Facts facts = read(m, factsOf);
    if (m.from != me && facts.mentionsUser(me))
      out.mentions << m;
    events = events || facts.kind == QLatin1String("ev");
  }
  // Only an event message makes an event: without one there is nothing to
  // fold.
  if (events)
    out.events = eventsOf(messages);
  return out;
}

// The bound is strict: a message exactly 1,209,600,000 ms old no longer shows. One stamped ahead
// of `nowMs` gives a negative age and shows.
bool mentionShows(const UiMessage& message, qint64 nowMs) {
  return nowMs - message.sentAtMs < kMentionWindowMs;
}

// Strict as well: with `nowMs` at 10,000,000, an event at 6,400,000 is hidden and one at 6,400,001
// shows.
bool eventShows(const content::EventInfo& event, qint64 nowMs) {
  return event.when > nowMs - kEventGraceMs;
}

InboxGathering gatherInbox(const QList<UiServer>& servers, const QHash<qint64, int>& unread,
                           const std::function<QList<UiMessage>(qint64 channel)>& messagesOf,
                           qint64 me, qint64 nowMs, const InboxFactsOf& factsOf) {
  InboxGathering out;
  for (const UiServer& server : servers) {
    for (const UiChannel& channel : server.channels) {
      if (channel.kind != UiChannelKind::text)
        continue;
      // A channel missing from `unread` reads as 0 and gets no row, but its messages are still
      // searched for mentions and events.
      if (const int count = unread.value(channel.id); count > 0)
        out.unread << InboxUnread{server, channel, count};
      const InboxDigest digest = digestChannel(messagesOf(channel.id), me, factsOf);
      for (const UiMessage& m : digest.mentions)
        if (mentionShows(m, nowMs))
          out.mentions << InboxMention{server, channel, m};
      for (const auto& [key, event] : digest.events)
        if (eventShows(event, nowMs))
          out.events << InboxEvent{server, channel, key, event};
    }
  }
  // The loops above collected in list and channel order, which the stable sorts keep for equal
  // times.
  sortMentions(out.mentions);
  sortEvents(out.events);
  return out;
}

QString greetingFor(int hour) {
  if (hour < 12)
    return QStringLiteral("Good morning");
  if (hour < 18)
    return QStringLiteral("Good afternoon");
  return QStringLiteral("Good evening");
}

// Zero takes the plural: "0 friend requests".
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
  // Digests depend on the signed-in user and `refresh` keeps those whose channel id it still
  // finds, so without clearing, the old state's findings could pass into the new one.
  _channels.clear();
  _digests.clear();
  _previews.clear();
  if (_state) {
    const auto recent = [this] {
      _showRecent();
      _showHeader();
    };
    connect(_state, &AppState::serversChanged, this, &InboxModel::refresh);
    connect(_state, &AppState::messagesChanged, this, &InboxModel::_onMessages);
    // The row is changed first because the header's summary reads the number of unread rows.
    connect(_state, &AppState::unreadChanged, this, [this](qint64 channel) {
      _putUnread(channel);
      _showHeader();
    });
    connect(_state, &AppState::dmThreadsChanged, this, recent);
    connect(_state, &AppState::dmThreadChanged, this, recent);
    connect(_state, &AppState::unreadDmChanged, this, recent);
    connect(_state, &AppState::friendsChanged, this, &InboxModel::_showHeader);
    connect(_state, &AppState::meChanged, this, &InboxModel::_showHeader);
  }
  Q_EMIT stateChanged();
  refresh();
}

// A loaded history wins over the local cache, even when it is empty. A failed cache read counts as
// no messages. `_state` must be set.
QList<UiMessage> InboxModel::_messagesOf(qint64 channel) const {
  const AppState& st = *_state;
  const auto loaded = st.history().constFind(channel);
  if (loaded != st.history().cend())
    return *loaded;
  try {
    return st.core().cachedMessages(channel);
  } catch (const std::exception&) {
    return {};
  }
}

// Renews one channel's digest. With `fromCache` the local cache serves as a fallback for a channel
// not loaded; without it a channel not loaded reads as empty.
void InboxModel::_digest(qint64 channel, bool fromCache) {
  const AppState& st = *_state;
  const QList<UiMessage> messages = fromCache ? _messagesOf(channel) : st.history().value(channel);
  const auto factsOf = [&st](const UiMessage& m) {
    return st.messageFacts(m);
  };
  Digest& d = _digests[channel];
  const qsizetype n = messages.size();
  // Accepts exactly one new message after the last one read. With size 3 and last id 30, the ids
  // 10, 20, 30, 41 pass: four messages, 41 > 30, and 30 stands just before it. An edit leaves the
  // size as it was and older messages put in front leave the last id as it was, so both lead to a
  // full read. The `n == 1` case keeps the index `n - 2` from going below zero.
  const bool appended = !fromCache && n == d.size + 1 && messages.back().id > d.lastId &&
                        (n == 1 || messages[n - 2].id == d.lastId);
  if (appended) {
    const UiMessage& m = messages.back();
    const content::Facts facts = st.messageFacts(m);
    if (m.from != st.myId() && facts.mentionsUser(st.myId()))
      d.found.mentions << m;
    d.hasEvents = d.hasEvents || facts.kind == QLatin1String("ev");
    // Once the channel holds an event message, the fold needs the full list again, even if the new
    // message is of another kind.
    if (d.hasEvents)
      d.found.events = eventsOf(messages);
  } else {
    d.found = digestChannel(messages, st.myId(), factsOf);
    // The fold may yield no event although an event message is there; the second test still sets
    // the flag, so the next appended message is folded with the rest.
    d.hasEvents = !d.found.events.isEmpty() ||
                  std::any_of(messages.begin(), messages.end(), [&](const UiMessage& m) {
                    return st.messageFacts(m).kind == QLatin1String("ev");
                  });
  }
  // Kept for the next call's append test; an empty list resets both to 0.
  d.size = n;
  d.lastId = n > 0 ? messages.back().id : 0;
}

void InboxModel::_onMessages(qint64 channel) {
  if (!_state || _state->signedOut() || !_channels.contains(channel))
    return;
  // A copy, since `_digest` overwrites the stored entry that the comparison below needs.
  const Digest before = _digests.value(channel);
  _digest(channel, false);
  const Digest& after = _digests[channel];
  // Skips the rebuild when no event was or is present and the mentions are equal. Testing `before`
  // as well makes sure that the rows go when a channel loses its last event. The size test comes
  // first as the cheap one.
  if (before.found.mentions.size() == after.found.mentions.size() && !before.hasEvents &&
      !after.hasEvents && before.found.mentions == after.found.mentions)
    return;
  _showMentionsAndEvents();
  _showHeader();
}

// Gives no row for a channel outside `_channels`, such as one that is not a text channel, or for a
// count of zero. `_state` must be set, as it is read before either test.
std::optional<std::pair<SortedRows::Rank, QVariantMap>> InboxModel::_unreadRow(
    qint64 channel) const {
  const auto place = _channels.constFind(channel);
  const int count = _state->unreadOf(channel);
  if (place == _channels.constEnd() || count <= 0)
    return std::nullopt;
  return std::pair{place->rank, QVariantMap{{QStringLiteral("key"),
                                             QStringLiteral("u:") + QString::number(channel)},
                                            {QStringLiteral("server"), recordMap(place->server)},
                                            {QStringLiteral("serverId"), place->server.id},
                                            {QStringLiteral("serverName"), place->server.name},
                                            {QStringLiteral("channel"), place->channel.id},
                                            {QStringLiteral("channelName"), place->channel.name},
                                            {QStringLiteral("count"), count}}};
}

// A count that falls to zero removes the row by the same "u:" key that `_unreadRow` gives it. The
// header is left to the caller.
void InboxModel::_putUnread(qint64 channel) {
  if (!_state || _state->signedOut() || !_channels.contains(channel))
    return;
  if (const auto row = _unreadRow(channel))
    _unreadSorted.put(row->first, row->second);
  else
    _unreadSorted.remove(QStringLiteral("u:") + QString::number(channel));
}

// Rebuilds both sections from the cached digests without reading any channel again. Callers make
// sure that `_state` is set.
void InboxModel::_showMentionsAndEvents() {
  const AppState& st = *_state;
  const qint64 now = st.nowMs();
  QList<InboxMention> found;
  QList<InboxEvent> events;
  for (auto it = _digests.cbegin(); it != _digests.cend(); ++it) {
    const auto place = _channels.constFind(it.key());
    if (place == _channels.constEnd())
      continue;
    for (const UiMessage& m : it->found.mentions)
      if (mentionShows(m, now))
        found << InboxMention{place->server, place->channel, m};
    for (const auto& [key, event] : it->found.events)
      if (eventShows(event, now))
        events << InboxEvent{place->server, place->channel, key, event};
  }
  // In list and channel order before the sorts, as the gathering has them.
  const auto byPlace = [this](const auto& a, const auto& b) {
    // `_digests` is a hash and yields channels in no set order, so the rows are first put in place
    // order. Every entry's channel was found in `_channels` above, so the lookup has a real rank.
    return _channels.value(a.channel.id).rank < _channels.value(b.channel.id).rank;
  };
  std::stable_sort(found.begin(), found.end(), byPlace);
  std::stable_sort(events.begin(), events.end(), byPlace);
  // Time decides now, and place only breaks ties: two mentions sent in the same millisecond in the
  // first and second server keep that order.
  sortMentions(found);
  sortEvents(events);

  QList<QVariantMap> mentions;
  // Cut after sorting, so the newest ten remain; a shorter list is taken whole.
  for (const InboxMention& m : found.mid(0, kMentionRows))
    mentions << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("m:") + QString::number(m.message.id)},
        {QStringLiteral("serverId"), m.server.id},
        {QStringLiteral("channel"), m.channel.id},
        {QStringLiteral("channelName"), m.channel.name},
        {QStringLiteral("author"), m.message.from},
        {QStringLiteral("sentAtMs"), m.message.sentAtMs},
        {QStringLiteral("preview"), st.messageFacts(m.message).preview}};
  QList<QVariantMap> eventRows;
  // The key holds the channel id too, which keeps equal item keys of two channels apart: item "5"
  // in channel 12 gives "e:12:5".
  for (const InboxEvent& e : events.mid(0, kEventRows))
    eventRows << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("e:%1:%2").arg(e.channel.id).arg(e.key)},
        {QStringLiteral("serverId"), e.server.id},
        {QStringLiteral("serverName"), e.server.name},
        {QStringLiteral("channel"), e.channel.id},
        {QStringLiteral("channelName"), e.channel.name},
        {QStringLiteral("title"), e.event.title},
        {QStringLiteral("when"), e.event.when},
        {QStringLiteral("going"), e.event.rsvps.value(st.myId()) == QLatin1String("yes")}};
  _mentions.assign(mentions);
  _events.assign(eventRows);
}

void InboxModel::_showRecent() {
  if (!_state || _state->signedOut())
    return;
  const AppState& st = *_state;
  QList<QVariantMap> recent;
  for (const UiDmThread& t : st.dmThreads().mid(0, kRecentRows)) {
    // A preview is made again only when the peer's last text differs from the cached one, so a
    // changed unread count alone doesn't parse the text again.
    auto cached = _previews.find(t.peer);
    if (cached == _previews.end() || cached->first != t.lastText)
      cached = _previews.insert(t.peer, {t.lastText, content::preview(t.lastText)});
    recent << QVariantMap{{QStringLiteral("key"), QStringLiteral("d:") + QString::number(t.peer)},
                          {QStringLiteral("peer"), t.peer},
                          {QStringLiteral("preview"), cached->second},
                          {QStringLiteral("unread"), st.unreadDmOf(t.peer)}};
  }
  // Keeps the cache from growing as the recent peers change: past 32 entries it is emptied, and
  // the next call makes at most eight previews again. This comes after the loop, which still uses
  // the entries.
  if (_previews.size() > 4 * kRecentRows)
    _previews.clear();
  _recent.assign(recent);
}

void InboxModel::_showHeader() {
  if (!_state || _state->signedOut())
    return;
  const AppState& st = *_state;
  const qint64 now = st.nowMs();
  // Before the user's record is there, the name is empty and the greeting ends after the comma and
  // space.
  const QString name = st.me() ? st.me()->username : QString();
  const QString greeting = greetingFor(localTime(now).time().hour()) + QStringLiteral(", ") + name;
  // A mention counts for as long as it has a row, whatever the unread counts are. Direct
  // conversations are checked in the state's full counts, as the recent rows hold just the first
  // eight.
  const bool missed = _unread.count() > 0 || _mentions.count() > 0 ||
                      std::any_of(st.unreadDm().cbegin(), st.unreadDm().cend(),
                                  [](int count) { return count > 0; });
  const QString summary =
      missed ? QStringLiteral("Here's what you missed.") : QStringLiteral("You're all caught up.");
  const int requests = st.incomingRequests();
  // One signal serves all three values, and it is sent only if at least one of them differs.
  if (greeting != _greeting || summary != _summary || requests != _requests) {
    _greeting = greeting;
    _summary = summary;
    _requests = requests;
    Q_EMIT updated();
  }
}

// Rebuilds the channel table, then the digests, then the rows, then the header; each step reads
// what the one before it left.
void InboxModel::refresh() {
  // Once signed out the session is gone: the rows keep what they showed
  // until the screen goes.
  if (_state && _state->signedOut())
    return;
  if (!_state) {
    // Cleared through `_unreadSorted`, not in `_unread` directly, as the sorted rows are what
    // writes to that model.
    _unreadSorted.assign({});
    for (RowModel* rows : {&_mentions, &_events, &_recent})
      rows->assign({});
    return;
  }
  const AppState& st = *_state;
  QHash<qint64, Channel> channels;
  qint64 serverIndex = 0;
  for (const UiServer& server : st.servers()) {
    qint64 channelIndex = 0;
    for (const UiChannel& channel : server.channels) {
      if (channel.kind == UiChannelKind::text)
        channels.insert(channel.id, Channel{server, channel, {serverIndex, channelIndex, 0}});
      // Counts channels of every kind, so a rank matches the place in the server's list: text,
      // divider, text gives the text channels 0 and 2.
      ++channelIndex;
    }
    ++serverIndex;
  }
  _channels = std::move(channels);
  // Drops the digests of channels that are gone; `erase` returns the next valid iterator, so the
  // loop must not advance on its own then.
  for (auto it = _digests.begin(); it != _digests.end();)
    it = _channels.contains(it.key()) ? std::next(it) : _digests.erase(it);
  // Reads just the channels without a digest. Those already read stay current through
  // `_onMessages`.
  for (auto it = _channels.cbegin(); it != _channels.cend(); ++it)
    if (!_digests.contains(it.key()))
      _digest(it.key(), true);

  // Each row carries its rank, since the hash gives the channels in no set order.
  QList<std::pair<SortedRows::Rank, QVariantMap>> unread;
  for (auto it = _channels.cbegin(); it != _channels.cend(); ++it)
    if (auto row = _unreadRow(it.key()))
      unread << std::move(*row);
  _unreadSorted.assign(std::move(unread));
  // Must come before `_showHeader`, which counts the mention rows set here.
  _showMentionsAndEvents();
  _showRecent();
  _showHeader();
}

}  // namespace vel::app
