/*
 * Finds messages that contain every word of a query, in one conversation or across the text
 * channels and direct conversations the state knows. MessageSearch gathers the scope and the
 * reading functions from AppState in refresh(), and searchMessages() folds each conversation into
 * items, tests them, sorts the hits and cuts the list. refresh() then turns the hits into rows,
 * and open() looks a row up by its key to go to its conversation. The setters lead to refresh(),
 * so rows and phase follow the current query and scope.
 */
#include "app/ui/composer/message_search.hpp"

#include <QRegularExpression>
#include <algorithm>

#include "app/state/records.hpp"

namespace vel::app {

namespace {

// The words must come from searchWords() or be lower-cased the same way, because the text they are
// compared with is lower case.
void addHits(QList<SearchHit>& hits, const QList<content::Item>& items, const QStringList& words,
             const QString& place, const Destination& destination) {
  for (const content::Item& item : items)
    if (matchesWords(item, words))
      hits.append(SearchHit{item, place, destination});
}

// A reading function that is not set counts as an empty conversation. The destination carries
// server and channel and no peer, and refresh() relies on that when it reads the server's name.
void searchChannel(QList<SearchHit>& hits, const QStringList& words, const UiServer& server,
                   const UiChannel& channel, const SearchSources& sources) {
  const QList<UiMessage> messages =
      sources.channelMessages ? sources.channelMessages(channel.id) : QList<UiMessage>{};
  addHits(hits, content::fold(channelRaws(messages)), words, QStringLiteral("#") + channel.name,
          Destination{std::nullopt, server, channel});
}

// The destination holds the peer alone, which is how refresh() tells a direct message hit from a
// channel hit.
void searchDm(QList<SearchHit>& hits, const QStringList& words, qint64 peer,
              const SearchSources& sources) {
  const QList<UiDm> dms = sources.dmMessages ? sources.dmMessages(peer) : QList<UiDm>{};
  addHits(hits, content::fold(dmRaws(dms, sources.myId, peer)), words, QStringLiteral("DM"),
          Destination{peer, std::nullopt, std::nullopt});
}

}  // namespace

QStringList searchWords(const QString& query) {
  // With the Unicode option \s also covers blanks such as the no-break space. "  Big  Cat "
  // becomes "big" and "cat".
  static const QRegularExpression kBlanks(QStringLiteral(R"(\s+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return query.toLower().split(kBlanks, Qt::SkipEmptyParts);
}

// Search words hold no white space, so the blank between two parts keeps a word from matching
// across them. Missing parts add just an empty string.
QString searchableText(const content::Item& item) {
  QStringList parts{item.body.value_or(QString()), item.poll ? item.poll->question : QString(),
                    item.event ? item.event->title : QString()};
  for (const content::Attachment& a : item.attachments)
    parts << a.name;
  return parts.join(QLatin1Char(' ')).toLower();
}

bool matchesWords(const content::Item& item, const QStringList& words) {
  // all_of is true for an empty list, so without this check a blank query would match every item.
  if (words.isEmpty())
    return false;
  const QString text = searchableText(item);
  // Words match as substrings and in any order: "cat" is found in "concatenate".
  return std::all_of(words.begin(), words.end(),
                     [&](const QString& w) { return text.contains(w); });
}

QList<SearchHit> searchMessages(const QStringList& words, const SearchScope& scope,
                                const SearchSources& sources) {
  QList<SearchHit> hits;
  if (words.isEmpty())
    return hits;
  // A peer takes precedence over a channel. A channel without a selected server, or one not in
  // that server's list, gives no hits.
  if (scope.peer) {
    searchDm(hits, words, *scope.peer, sources);
  } else if (scope.channel) {
    if (scope.selected) {
      const auto& channels = scope.selected->channels;
      const auto found = std::find_if(channels.begin(), channels.end(),
                                      [&](const UiChannel& c) { return c.id == *scope.channel; });
      if (found != channels.end())
        searchChannel(hits, words, *scope.selected, *found, sources);
    }
  } else {
    // Only this branch filters by channel kind. A single chosen channel is searched whatever its
    // kind.
    for (const UiServer& server : sources.servers)
      for (const UiChannel& channel : server.channels)
        if (channel.kind == UiChannelKind::text)
          searchChannel(hits, words, server, channel, sources);
    for (const qint64 peer : sources.peers)
      searchDm(hits, words, peer, sources);
  }
  // Hits with the same time keep the order in which the places were searched. The cut has to
  // follow the sort: of 250 hits the 50 oldest go, not the last ones found.
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    return a.item.sentAtMs > b.item.sentAtMs;
  });
  if (hits.size() > kSearchHitLimit)
    hits.resize(kSearchHitLimit);
  return hits;
}

// ---------------------------------------------------------------------------

void MessageSearch::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT configChanged();
  refresh();
}
QVariant MessageSearch::channelId() const {
  return idValue(_channel);
}
void MessageSearch::setChannelId(const QVariant& id) {
  // setHere() returns early when the choice stays the same, so the refresh() at the end is needed
  // to search again after one conversation replaces another.
  _channel = idFrom(id);
  // Opened from a conversation, the search starts in it.
  setHere(hasChoice());
  Q_EMIT configChanged();
  refresh();
}
QVariant MessageSearch::dmPeer() const {
  return idValue(_dm);
}
void MessageSearch::setDmPeer(const QVariant& id) {
  _dm = idFrom(id);
  setHere(hasChoice());
  Q_EMIT configChanged();
  refresh();
}

void MessageSearch::setHere(bool here) {
  // Without a conversation to search in, a request for "here" falls back to everywhere.
  here = here && hasChoice();
  if (here == _here)
    return;
  _here = here;
  Q_EMIT hereChanged();
  refresh();
}

void MessageSearch::setQuery(const QString& query) {
  if (query == _query)
    return;
  _query = query;
  Q_EMIT queryChanged();
  refresh();
}

// Rebuilds hits, rows and phase from scratch. With no state or a signed-out one the hits stay
// empty, so old rows disappear, and a query with words then shows "noHits".
void MessageSearch::refresh() {
  const QStringList words = searchWords(_query);
  _hits.clear();
  if (_state && !_state->signedOut() && !words.isEmpty()) {
    AppState* st = _state;
    SearchSources sources;
    sources.servers = st->servers();
    sources.myId = st->myId();
    // History held by the state comes first, and the core's cache is read only for channels not in
    // it. A read that throws counts as no messages, so one failing conversation does not end the
    // whole search.
    sources.channelMessages = [st](qint64 channel) -> QList<UiMessage> {
      const auto found = st->history().constFind(channel);
      if (found != st->history().constEnd())
        return *found;
      try {
        return st->core().cachedMessages(channel);
      } catch (...) {
        return {};
      }
    };
    sources.dmMessages = [st](qint64 peer) -> QList<UiDm> {
      try {
        return st->core().dmHistory(peer);
      } catch (...) {
        return {};
      }
    };
    SearchScope scope;
    if (_here) {
      scope.peer = _dm;
      // The channel is dropped when a peer is set, so the scope names one place at most.
      scope.channel = _dm ? std::nullopt : _channel;
      scope.selected = st->server();
    } else {
      for (const UiDmThread& t : st->dmThreads())
        sources.peers.append(t.peer);
    }
    _hits = searchMessages(words, scope, sources);
  }
  QList<QVariantMap> rows;
  for (const SearchHit& hit : _hits) {
    const Destination& d = hit.destination;
    const QString place = d.peer ? hit.place : hit.place + QStringLiteral(" · ") + d.server->name;
    QVariantMap row =
        tileRow(hit.item, d.server ? std::optional<qint64>(d.server->id) : std::nullopt, place);
    // The destination's key is put in front of the item's key to tie the row to its conversation.
    // open() finds the row by this string.
    row.insert(QStringLiteral("key"), d.key() + QLatin1Char(':') + hit.item.key);
    row.insert(QStringLiteral("place"), place);
    row.insert(QStringLiteral("kind"), d.peer ? QStringLiteral("dm") : QStringLiteral("channel"));
    row.insert(QStringLiteral("peer"), idValue(d.peer));
    row.insert(QStringLiteral("channelId"),
               idValue(d.channel ? std::optional<qint64>(d.channel->id) : std::nullopt));
    rows.append(row);
  }
  // Rows and phase are both updated before resultsChanged(), so a handler sees them agree.
  _rows.assign(rows);
  const QString phase = words.isEmpty()   ? QStringLiteral("none")
                        : _hits.isEmpty() ? QStringLiteral("noHits")
                                          : QStringLiteral("hits");
  if (phase != _phase) {
    _phase = phase;
  }
  Q_EMIT resultsChanged();
}

// Works from the rows, not from _hits. The server id is read from the fields tileRow() made, as
// refresh() adds none itself. An unknown key does nothing.
void MessageSearch::open(const QString& key) {
  if (!_state)
    return;
  for (const QVariantMap& row : _rows.rows()) {
    if (row.value(QStringLiteral("key")).toString() != key)
      continue;
    if (row.value(QStringLiteral("kind")) == QLatin1String("dm"))
      _state->selectDm(row.value(QStringLiteral("peer")).toLongLong());
    else
      (void)_state->selectServer(row.value(QStringLiteral("serverId")).toLongLong(),
                                 row.value(QStringLiteral("channelId")).toLongLong());
    return;
  }
}

}  // namespace vel::app
