/*
 * Turns the app state's conversations, moments and friends into the rows and values the social
 * pages show, and sends the user's choices back to the state. Each list model connects to the
 * state's signals in setState and recomputes from there: conversations move row by row when a
 * single thread or channel changed, the other lists are built anew. The moment viewer instead
 * loads one author's items and steps through them by the clock until it closes. With no state, or
 * a signed-out one, the refreshes return early and leave the rows as they were.
 */
#include "app/ui/social/social_models.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "app/state/future.hpp"
#include "app/state/records.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/social/social_rules.hpp"

namespace vel::app {

namespace {

// Takes the time from the state's clock when there is one, so the texts built from it agree with
// the clock that drives the minute ticker; the system time is the fallback.
QDateTime nowOf(const AppState* state) {
  return QDateTime::fromMSecsSinceEpoch(state ? state->nowMs()
                                              : QDateTime::currentMSecsSinceEpoch());
}

// The moments entry as QML holds it (its record map).
UiMoments momentsFrom(const QVariantMap& map) {
  // A key missing from the map reads as 0 or an empty string, so an empty map gives an entry with
  // user 0.
  UiMoments entry;
  entry.user = map.value(QStringLiteral("user")).toLongLong();
  entry.handle = map.value(QStringLiteral("handle")).toString();
  entry.channel = map.value(QStringLiteral("channel")).toLongLong();
  entry.lastAtMs = map.value(QStringLiteral("lastAtMs")).toLongLong();
  entry.count = map.value(QStringLiteral("count")).toUInt();
  return entry;
}

// The list is empty both for a server with no members and for one whose members the state does not
// hold.
QList<qint64> memberIds(const AppState& st, qint64 server) {
  QList<qint64> ids;
  if (const auto it = st.members().constFind(server); it != st.members().constEnd()) {
    for (const UiMember& m : *it)
      ids << m.user;
  }
  return ids;
}

// This channel stands for the whole group: its history gives the preview and the time, its unread
// count the badge. The order of the server's channels decides, and a group without a text channel
// gives nullopt.
std::optional<qint64> firstTextChannel(const UiServer& server) {
  for (const UiChannel& c : server.channels) {
    if (c.kind == UiChannelKind::text)
      return c.id;
  }
  return std::nullopt;
}

// Goes through JSON text so that QML sees the attachment under the same field names as its
// serialized form. Text that is not a JSON object would give an empty map.
QVariantMap attachmentMap(const content::Attachment& attachment) {
  const std::string json = attachment.toJson().dump();
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().toVariantMap();
}

}  // namespace

// ------------------------------------------------------------ SocialText

QString SocialText::shortTime(qint64 ms, AppState* state) {
  return social::shortTime(ms, nowOf(state));
}

bool SocialText::hasAcceptedFriends(AppState* state) {
  return state && !social::acceptedFriends(state->friends()).isEmpty();
}

QSize SocialText::fittedPicture(const QVariant& width, const QVariant& height, int boxWidth,
                                int boxHeight) {
  return social::fittedPicture(idFrom(width), idFrom(height), QSize(boxWidth, boxHeight));
}

// Asks the same rule as AddToGroupModel's rows, so the answer is true exactly when that list would
// have a row for this server.
bool SocialText::canAddToGroup(AppState* state, qint64 server) {
  return state && !social::addableFriends(state->friends(), memberIds(*state, server)).isEmpty();
}

// ------------------------------------------------- ConversationListModel

ConversationListModel::ConversationListModel(QObject* parent) : QObject(parent) {}

// Drops the old state's connections before taking the new one, or both states would drive the same
// rows. Signals that touch the whole list go to _refresh, those that name one peer or channel to
// _updateDm or _updateGroup, and a moved selection to _reselect.
void ConversationListModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::serversChanged, this, &ConversationListModel::_refresh);
    connect(_state, &AppState::dmThreadsChanged, this, &ConversationListModel::_refresh);
    connect(_state, &AppState::blockedChanged, this, &ConversationListModel::_refresh);
    // Without a search a friend's change leaves the conversation rows alone, so just the friends
    // entry is worked out again.
    connect(_state, &AppState::friendsChanged, this, [this] {
      // Friends lend handles to the search.
      if (!_search.isEmpty())
        _refresh();
      else
        _updateFriends();
    });
    // _dmRow looks up a handle just while a search is on, so a change of members can alter the
    // rows only then.
    const auto handlesMoved = [this] {
      if (!_search.isEmpty())
        _refresh();
    };
    connect(_state, &AppState::membersChanged, this, handlesMoved);
    connect(_state, &AppState::dmThreadChanged, this, &ConversationListModel::_updateDm);
    connect(_state, &AppState::unreadDmChanged, this, &ConversationListModel::_updateDm);
    connect(_state, &AppState::messagesChanged, this, &ConversationListModel::_updateGroup);
    connect(_state, &AppState::unreadChanged, this, &ConversationListModel::_updateGroup);
    connect(_state, &AppState::selectionChanged, this, &ConversationListModel::_reselect);
    QPointer<ConversationListModel> self(this);
    // The short times depend on the current time, so the rows are built again each minute even
    // when nothing else happens. The callback holds a QPointer because the clock is not owned by
    // this model.
    _minuteTicker = _state->services().clock->every(60'000, [self] {
      if (self)
        self->_refresh();
    });
  } else {
    _minuteTicker.reset();
  }
  Q_EMIT stateChanged();
  _refresh();
}

// Compares after trimming: going from "ann" to "ann " changes nothing and costs no refresh.
void ConversationListModel::setSearch(const QString& search) {
  const QString trimmed = search.trimmed();
  if (trimmed == _search)
    return;
  _search = trimmed;
  Q_EMIT searchChanged();
  _refresh();
}

QString ConversationListModel::emptyText() const {
  return social::emptyText(_search);
}

// A direct row counts as selected only with home closed and no server chosen, since the state may
// still hold a peer while one of those is on screen.
bool ConversationListModel::_selected(const QVariantMap& row) const {
  const AppState& st = *_state;
  if (row.value(QStringLiteral("group")).toBool())
    return st.serverId() == row.value(QStringLiteral("server")).toLongLong();
  return !st.homeOpen() && !st.serverId() &&
         st.dmPeer() == row.value(QStringLiteral("peer")).toLongLong();
}

// The key's prefix keeps a group and a peer with the same number apart: id 7 gives "g:7" for the
// group and "d:7" for the peer. _updateDm and _updateGroup build the same keys to find their row,
// so the forms must change together. A time of 0 or less, as for a conversation without messages,
// gives an empty time text.
QVariantMap ConversationListModel::_rowMap(const social::ConvRow& r, const UiServer* group) const {
  const QDateTime now = nowOf(_state);
  QVariantMap row{
      {QStringLiteral("group"), r.group},
      {QStringLiteral("name"), r.name},
      {QStringLiteral("preview"), r.preview},
      {QStringLiteral("time"), r.timeMs},
      {QStringLiteral("timeText"), r.timeMs > 0 ? social::shortTime(r.timeMs, now) : QString()},
      {QStringLiteral("unread"), r.unread},
      {QStringLiteral("unreadText"), UiText::countText(r.unread)},
      {QStringLiteral("channel"), idValue(r.channel)}};
  if (r.group) {
    row.insert(QStringLiteral("key"), QStringLiteral("g:") + QString::number(r.id));
    row.insert(QStringLiteral("server"), r.id);
    row.insert(QStringLiteral("record"), group != nullptr ? recordMap(*group) : QVariantMap());
  } else {
    row.insert(QStringLiteral("key"), QStringLiteral("d:") + QString::number(r.id));
    row.insert(QStringLiteral("peer"), r.id);
  }
  row.insert(QStringLiteral("selected"), _selected(row));
  return row;
}

// Rows by time, newest first; at equal times direct conversations (by peer)
// before groups (in server order), as the list's rule orders its sources.
std::optional<std::pair<SortedRows::Rank, QVariantMap>> ConversationListModel::_dmRow(
    const UiDmThread& t) {
  AppState& st = *_state;
  // Keeps the preview made from a thread's last text and makes it again only when that text
  // differs, so the minute refresh and unread changes do not repeat the work. _refresh drops the
  // entries of threads that are gone.
  auto cached = _previews.find(t.peer);
  if (cached == _previews.end() || cached->first != t.lastText)
    cached = _previews.insert(t.peer, {t.lastText, content::preview(t.lastText)});
  const social::DmSource source{
      t.peer,
      _search.isEmpty() ? QString() : st.handleOf(t.peer, std::optional<qint64>()),
      cached->second,
      t.lastAtMs,
      st.unreadDmOf(t.peer),
      st.blocked().contains(t.peer)};
  // Passing a single source through the shared rule makes one row's update filter just as a full
  // refresh does. An empty result means the conversation is not to be shown now, which the callers
  // treat as a removal.
  const QList<social::ConvRow> rows = social::conversationRows({source}, {}, _search);
  if (rows.isEmpty())
    return std::nullopt;
  // Times are negated so that the smaller rank is the newer one: 2000 and 1000 become -2000 and
  // -1000, and 2000 comes first. The 0 here against the 1 in _groupRow settles equal times between
  // the two kinds.
  return std::pair{SortedRows::Rank{-t.lastAtMs, 0, t.peer}, _rowMap(rows.front(), nullptr)};
}

// The index is the group's place among all groups, counted before the search filters any out, and
// breaks ties between groups of equal time. A group without a text channel is still offered to the
// rule, with an empty history and nothing unread.
std::optional<std::pair<SortedRows::Rank, QVariantMap>> ConversationListModel::_groupRow(
    const UiServer& g, int index) const {
  const AppState& st = *_state;
  const auto channel = firstTextChannel(g);
  const auto [preview, time] =
      social::groupPreview(channel ? st.history().value(*channel) : QList<UiMessage>(),
                           [&st](const UiMessage& m) { return st.messageFacts(m); });
  const social::GroupSource source{
      g.id, g.name, preview, time, channel ? st.unreadOf(*channel) : 0, channel};
  const QList<social::ConvRow> rows = social::conversationRows({}, {source}, _search);
  if (rows.isEmpty())
    return std::nullopt;
  return std::pair{SortedRows::Rank{-time, 1, index}, _rowMap(rows.front(), &g)};
}

// Rebuilds all rows and, on the way, the two maps _updateGroup relies on: first text channel to
// group, and group to index. Until this has run for a new group, messages in its channel are
// passed over.
void ConversationListModel::_refresh() {
  if (!_state || _state->signedOut())
    return;
  AppState& st = *_state;
  QList<std::pair<SortedRows::Rank, QVariantMap>> rows;
  QSet<qint64> peers;
  for (const UiDmThread& t : st.dmThreads()) {
    peers.insert(t.peer);
    if (auto row = _dmRow(t))
      rows << std::move(*row);
  }
  // Erasing moves the iterator on by itself, so the loop header must not advance it too.
  for (auto it = _previews.begin(); it != _previews.end();)
    it = peers.contains(it.key()) ? std::next(it) : _previews.erase(it);
  _groupOfChannel.clear();
  _groupIndex.clear();
  int index = 0;
  for (const UiServer& g : st.groups()) {
    if (const auto channel = firstTextChannel(g))
      _groupOfChannel.insert(*channel, g.id);
    // Stored, and counted up below, even for a group the search hides; otherwise a later
    // _updateGroup would rank the group differently from a full refresh.
    _groupIndex.insert(g.id, index);
    if (auto row = _groupRow(g, index))
      rows << std::move(*row);
    ++index;
  }
  _sorted.assign(std::move(rows));
  _updateFriends();
}

// Puts one thread's row in its new place without rebuilding the rest. A thread that is gone and
// one the rule now hides both lose their row; removing by key covers the two cases.
void ConversationListModel::_updateDm(qint64 peer) {
  if (!_state || _state->signedOut())
    return;
  const QList<UiDmThread>& threads = _state->dmThreads();
  const auto it = std::find_if(threads.begin(), threads.end(),
                               [peer](const UiDmThread& t) { return t.peer == peer; });
  const QString key = QStringLiteral("d:") + QString::number(peer);
  if (it == threads.end())
    _sorted.remove(key);
  else if (auto row = _dmRow(*it))
    _sorted.put(row->first, row->second);
  else
    _sorted.remove(key);
  Q_EMIT updated();
}

// Called for every channel whose messages or unread count change. A channel that is not some
// group's first text channel is not in the map and ends here, as it cannot change a row.
void ConversationListModel::_updateGroup(qint64 channel) {
  if (!_state || _state->signedOut())
    return;
  const auto group = _groupOfChannel.constFind(channel);
  if (group == _groupOfChannel.constEnd())
    return;
  const auto server = _state->serverById(*group);
  const QString key = QStringLiteral("g:") + QString::number(*group);
  if (!server)
    _sorted.remove(key);
  else if (auto row = _groupRow(*server, _groupIndex.value(*group)))
    _sorted.put(row->first, row->second);
  else
    _sorted.remove(key);
  Q_EMIT updated();
}

// Rewrites only the rows whose flag flips, usually the one left and the one entered. The selection
// is no part of the rank, so replacing in place keeps the order.
void ConversationListModel::_reselect() {
  if (!_state || _state->signedOut())
    return;
  for (int i = 0; i < _rows.count(); ++i) {
    QVariantMap row = _rows.get(i);
    const bool selected = _selected(row);
    if (row.value(QStringLiteral("selected")).toBool() != selected) {
      row.insert(QStringLiteral("selected"), selected);
      _rows.replaceAt(i, row);
    }
  }
  _updateFriends();
}

void ConversationListModel::_updateFriends() {
  if (!_state || _state->signedOut())
    return;
  const AppState& st = *_state;
  _friendsCount = st.incomingRequests();
  _friendsPreview = social::friendsPreview(_friendsCount);
  // The friends page is what shows when home is closed and neither a server nor a peer is chosen,
  // so this must be worked out again on each selection change.
  _friendsSelected = !st.homeOpen() && !st.serverId() && !st.dmPeer();
  Q_EMIT updated();
}

// A null result is not a failure: choosing a direct conversation takes effect without a call to
// wait for, while a group returns the call that selects its server and channel.
PendingCall* ConversationListModel::open(const QVariantMap& row) {
  if (!_state)
    return nullptr;
  if (row.value(QStringLiteral("group")).toBool())
    return _state->selectServerFrom(row.value(QStringLiteral("server")),
                                    row.value(QStringLiteral("channel")));
  _state->selectDm(row.value(QStringLiteral("peer")).toLongLong());
  return nullptr;
}

// ------------------------------------------------------------ MomentsModel

MomentsModel::MomentsModel(QObject* parent) : QObject(parent) {}

void MomentsModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &MomentsModel::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

void MomentsModel::_refresh() {
  if (!_state || _state->signedOut())
    return;
  const AppState& st = *_state;
  const qint64 me = st.myId();
  const QDateTime now = nowOf(&st);
  // The user's own entry is taken out first because the strip and the cards both treat it apart
  // from the others.
  std::optional<UiMoments> mine;
  for (const UiMoments& e : st.moments()) {
    if (e.user == me) {
      mine = e;
      break;
    }
  }
  _mine = mine ? QVariant(recordMap(*mine)) : QVariant::fromValue(nullptr);

  QList<QVariantMap> strip;
  // The own tile leads the strip even when there is no moment yet, with the ring "none" and a null
  // entry. Its fixed key "me" keeps it the same row when a first moment appears. An own moment is
  // ringed as seen, whatever the state says of it.
  strip << QVariantMap{
      {QStringLiteral("key"), QStringLiteral("me")},
      {QStringLiteral("user"), me},
      {QStringLiteral("label"), QStringLiteral("Your moment")},
      {QStringLiteral("ring"), mine ? QStringLiteral("seen") : QStringLiteral("none")},
      {QStringLiteral("own"), true},
      {QStringLiteral("entry"), _mine}};
  auto unseen = [&st](const UiMoments& e) {
    return st.momentsUnseen(e);
  };
  for (const UiMoments& e : social::stripOrder(st.moments(), me, unseen))
    strip << QVariantMap{
        {QStringLiteral("key"), QStringLiteral("m:") + QString::number(e.channel)},
        {QStringLiteral("user"), e.user},
        {QStringLiteral("label"), e.handle},
        {QStringLiteral("ring"), unseen(e) ? QStringLiteral("unseen") : QStringLiteral("seen")},
        {QStringLiteral("own"), false},
        {QStringLiteral("entry"), recordMap(e)}};
  _strip.assign(strip);

  QList<QVariantMap> cards;
  auto card = [&](const UiMoments& e, const QString& title) {
    return QVariantMap{{QStringLiteral("key"), QStringLiteral("m:") + QString::number(e.channel)},
                       {QStringLiteral("user"), e.user},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("line"), social::updatesLine(e.count, e.lastAtMs, now)},
                       {QStringLiteral("unseen"), unseen(e)},
                       {QStringLiteral("entry"), recordMap(e)}};
  };
  // Unlike the strip, the cards show the user only when there is a moment. The others follow in
  // the state's order, not in stripOrder's.
  if (mine)
    cards << card(*mine, QStringLiteral("You"));
  for (const UiMoments& e : st.moments()) {
    if (e.user != me)
      cards << card(e, e.handle);
  }
  _cards.assign(cards);
  Q_EMIT updated();
}

// ------------------------------------------------------- MomentViewerModel

MomentViewerModel::MomentViewerModel(QObject* parent) : QObject(parent) {}

void MomentViewerModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

// Keeps the map as given for QML and the parsed entry for the calls to the state. stateChanged is
// sent here too because own() depends on the entry as well as on the state.
void MomentViewerModel::setEntry(const QVariantMap& entry) {
  _entryMap = entry;
  _entry = momentsFrom(entry);
  Q_EMIT stateChanged();
}

bool MomentViewerModel::own() const {
  return _state && _entry.user == _state->myId();
}

// Returns a reference, so before the first load it needs an empty list that outlives the call.
// _items stays unset until then, which tells "not loaded" from "loaded and empty".
const QList<content::Item>& MomentViewerModel::items() const {
  static const QList<content::Item> kNone;
  return _items ? *_items : kNone;
}

QStringList MomentViewerModel::reactions() const {
  return social::momentReactions();
}

QVariantMap MomentViewerModel::current() const {
  if (!hasCurrent())
    return {};
  const content::Item& it = _items->at(_index);
  // The first image attachment becomes the picture; later images and other kinds are passed over,
  // and with no image the value is null.
  QVariant picture = QVariant::fromValue(nullptr);
  for (const content::Attachment& a : it.attachments) {
    if (a.kind == QLatin1String("image")) {
      picture = attachmentMap(a);
      break;
    }
  }
  return {{QStringLiteral("key"), it.key},
          {QStringLiteral("text"), it.body.value_or(QString())},
          {QStringLiteral("time"), it.sentAtMs},
          {QStringLiteral("timeText"), social::shortTime(it.sentAtMs, nowOf(_state))},
          {QStringLiteral("picture"), picture},
          {QStringLiteral("summary"), social::reactionSummary(it.reactions)}};
}

// Must choose its clock in the same order as _startTicking: the set clock, then the state's, then
// the system's. Ticks from one clock measured against another would give wrong progress.
qint64 MomentViewerModel::_now() const {
  if (_clock)
    return _clock->nowMs();
  return _state ? _state->services().clock->nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void MomentViewerModel::load() {
  if (!_state || _closed)
    return;
  // Each load takes a new number, and an answer that carries an older one is dropped. If load 2
  // starts while load 1 is still under way, load 1's items are ignored even when they arrive last.
  const quint64 generation = ++_generation;
  const qint64 author = _entry.user;
  QPointer<MomentViewerModel> self(this);
  _state->momentItems(_entry).then(uiContext(),
                                   [self, generation, author](QFuture<QList<content::Item>> done) {
                                     if (!self || self->_closed || generation != self->_generation)
                                       return;
                                     try {
                                       QList<content::Item> mine;
                                       // result() rethrows a failed load, which the catch below
                                       // turns into loadFailed and then a close. Items from anyone
                                       // but the entry's author are left out of the show.
                                       for (const content::Item& it : done.result()) {
                                         if (it.from == author)
                                           mine << it;
                                       }
                                       self->setItems(std::move(mine));
                                     } catch (...) {
                                       const QString error = failureText(std::current_exception());
                                       Q_EMIT self->loadFailed(error);
                                       self->close();
                                     }
                                   });
}

void MomentViewerModel::setItems(QList<content::Item> items) {
  if (_closed)
    return;
  _items = std::move(items);
  // Keeps the place across a reload as far as the new list allows: index 4 with 3 items becomes 2,
  // and an empty list gives 0 rather than -1.
  _index = std::clamp(_index, 0, std::max(0, count() - 1));
  Q_EMIT itemsChanged();
  Q_EMIT currentChanged();
  // New items start the show from the current one's beginning, even if it was paused. An empty
  // list starts nothing.
  if (!_items->isEmpty()) {
    _paused = false;
    Q_EMIT pausedChanged();
    _restart();
  }
}

void MomentViewerModel::_setProgress(qreal value) {
  // qFuzzyCompare is unreliable when one side is 0, which is where each item starts, so both sides
  // are moved up by 1.
  if (qFuzzyCompare(value + 1, _progress + 1))
    return;
  _progress = value;
  Q_EMIT progressChanged();
}

void MomentViewerModel::_startTicking() {
  QPointer<MomentViewerModel> self(this);
  const std::shared_ptr<Clock> clock =
      _clock ? _clock : (_state ? _state->services().clock : SystemClock::shared());
  _ticker = clock->every(kTickMs, [self] {
    if (self)
      self->tick();
  });
}

// Sets the current item back to its start. While paused it stays there with the ticker stopped, so
// stepping to another item does not end the pause; resume then runs it from 0. A ticker already
// going is kept.
void MomentViewerModel::_restart() {
  if (_closed)
    return;
  _elapsedBefore = 0;
  _setProgress(0);
  if (_paused) {
    _running = false;
    _ticker.reset();
    return;
  }
  _running = true;
  _runStart = _now();
  if (!_ticker)
    _startTicking();
}

// Progress comes from the clock, not from counting ticks, so late or skipped ticks do not stretch
// an item. With 2000 ms banked before a pause and 500 ms since resuming, the elapsed time is 2500
// ms.
void MomentViewerModel::tick() {
  if (_closed || !_running || !hasCurrent())
    return;
  const qint64 elapsed = _elapsedBefore + (_now() - _runStart);
  if (elapsed >= social::kMomentMs) {
    _setProgress(1);
    next();
    return;
  }
  _setProgress(static_cast<qreal>(elapsed) / social::kMomentMs);
}

// Past the last item the viewer closes, whether the time ran out or the user tapped.
void MomentViewerModel::next() {
  if (_closed || !hasCurrent())
    return;
  if (_index + 1 < count()) {
    ++_index;
    Q_EMIT currentChanged();
    _restart();
  } else {
    close();
  }
}

// At the first item there is nothing to go back to, so that item starts over.
void MomentViewerModel::prev() {
  if (_closed || !hasCurrent())
    return;
  if (_index > 0) {
    --_index;
    Q_EMIT currentChanged();
  }
  _restart();
}

void MomentViewerModel::tapAt(qreal x) {
  if (x < kBackZone)
    prev();
  else
    next();
}

void MomentViewerModel::pause() {
  if (_closed || _paused)
    return;
  _paused = true;
  // Banks the time shown so far, so that the pause itself is not counted. Before the items are in,
  // nothing is running and there is nothing to add.
  if (_running) {
    _elapsedBefore += _now() - _runStart;
    _running = false;
  }
  _ticker.reset();
  Q_EMIT pausedChanged();
}

void MomentViewerModel::resume() {
  if (_closed || !_paused)
    return;
  _paused = false;
  Q_EMIT pausedChanged();
  // A resume before the items arrive just clears the pause; setItems starts the clock later.
  if (!hasCurrent())
    return;
  _running = true;
  // Only the start of this stretch is new; _elapsedBefore keeps its value, so the item goes on
  // from where it stopped.
  _runStart = _now();
  _startTicking();
}

// The guard makes closeRequested go out once, however the end is reached. After this the loading,
// stepping, pausing and ticking methods return at once, so an answer still under way cannot revive
// the viewer.
void MomentViewerModel::close() {
  if (_closed)
    return;
  _closed = true;
  _running = false;
  _ticker.reset();
  Q_EMIT closeRequested();
}

PendingCall* MomentViewerModel::react(const QString& emoji) {
  if (!_state || !hasCurrent())
    return nullptr;
  return PendingCall::track(_state->reactToMoment(_entry, _items->at(_index), emoji), this);
}

// --------------------------------------------------------- PostMomentModel

PostMomentModel::PostMomentModel(QObject* parent) : QObject(parent) {
  // canShare depends on the busy flag, so its changes are passed on as the model's own.
  connect(&_sharing, &BusyFlag::busyChanged, this, &PostMomentModel::changed);
}

void PostMomentModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void PostMomentModel::setText(const QString& text) {
  // Cut before comparing, so typing beyond the limit leaves the text equal and sends no signal.
  const QString capped = text.left(social::kMomentTextMax);
  if (capped == _text)
    return;
  _text = capped;
  Q_EMIT changed();
}

void PostMomentModel::setPicture(const QVariant& picture) {
  // QML's null arrives as a valid QVariant holding null. Both it and an invalid one become the
  // empty QVariant, so canShare can ask isValid alone.
  _picture = picture.isValid() && !picture.isNull() ? picture : QVariant();
  Q_EMIT changed();
}

void PostMomentModel::setPicking(bool picking) {
  if (picking == _picking)
    return;
  _picking = picking;
  Q_EMIT changed();
}

// Either part is enough: a picture without text, or text with something other than spaces. While a
// share is under way the answer is false, which keeps share from posting twice.
bool PostMomentModel::canShare() const {
  return !busy() && (!_text.trimmed().isEmpty() || _picture.isValid());
}

int PostMomentModel::maxLength() const {
  return social::kMomentTextMax;
}

PendingCall* PostMomentModel::share() {
  if (!_state || !canShare())
    return nullptr;
  return _sharing.run(_state->postMomentFrom(_text.trimmed(), _picture));
}

// ----------------------------------------------------------- NewGroupModel

NewGroupModel::NewGroupModel(QObject* parent) : QObject(parent) {}

void NewGroupModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::friendsChanged, this, &NewGroupModel::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

void NewGroupModel::setName(const QString& name) {
  const QString capped = name.left(social::kGroupNameMax);
  if (capped == _name)
    return;
  _name = capped;
  Q_EMIT changed();
}

QString NewGroupModel::pickedText() const {
  return social::pickedText(pickedCount());
}

int NewGroupModel::nameMax() const {
  return social::kGroupNameMax;
}

QString NewGroupModel::groupName() const {
  return _state ? social::groupName(_name, _state->friends(), _picked) : _name.trimmed();
}

// Taking a pick back works at the limit too; adding one there is ignored, without a signal.
// _refresh runs before changed so that the rows already show the new picks when listeners read
// them.
void NewGroupModel::toggle(qint64 user) {
  if (_picked.contains(user))
    _picked.removeAll(user);
  else if (_picked.size() < social::kMaxGroupPicks)
    _picked << user;
  else
    return;
  _refresh();
  Q_EMIT changed();
}

void NewGroupModel::_refresh() {
  if (!_state || _state->signedOut())
    return;
  const QList<UiFriend> accepted = social::acceptedFriends(_state->friends());
  // A friend who is no longer one leaves the picks.
  _picked.erase(std::remove_if(_picked.begin(), _picked.end(),
                               [&accepted](qint64 user) {
                                 return std::none_of(
                                     accepted.begin(), accepted.end(),
                                     [user](const UiFriend& f) { return f.user == user; });
                               }),
                _picked.end());
  // Counted after the picks are pruned, so a friend who left frees a place. At the limit the
  // unpicked rows are disabled, while the picked ones stay enabled so they can be taken back.
  const bool full = _picked.size() >= social::kMaxGroupPicks;
  QList<QVariantMap> rows;
  for (const UiFriend& f : accepted) {
    const bool picked = _picked.contains(f.user);
    rows << QVariantMap{{QStringLiteral("key"), QString::number(f.user)},
                        {QStringLiteral("user"), f.user},
                        {QStringLiteral("handle"), f.handle},
                        {QStringLiteral("picked"), picked},
                        {QStringLiteral("enabled"), picked || !full}};
  }
  _rows.assign(rows);
}

// Sends the name groupName gives, not the raw text, so the stored name is the one the page can
// show beforehand.
PendingCall* NewGroupModel::create() {
  if (!_state || !canCreate())
    return nullptr;
  QVariantList members;
  for (qint64 user : _picked)
    members << user;
  return _state->createGroupFrom(groupName(), members);
}

// --------------------------------------------------------- AddToGroupModel

AddToGroupModel::AddToGroupModel(QObject* parent) : QObject(parent) {}

void AddToGroupModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &AddToGroupModel::_refresh);
  Q_EMIT stateChanged();
  _refresh();
}

void AddToGroupModel::setServer(qint64 server) {
  if (server == _server)
    return;
  _server = server;
  Q_EMIT stateChanged();
  _refresh();
}

void AddToGroupModel::_refresh() {
  if (!_state || _state->signedOut())
    return;
  QList<QVariantMap> rows;
  // Addable friends are worked out against the server's current members, so once the reload after
  // add brings in the newcomer, that friend can drop out of the rows.
  for (const UiFriend& f : social::addableFriends(_state->friends(), memberIds(*_state, _server)))
    rows << QVariantMap{{QStringLiteral("key"), QString::number(f.user)},
                        {QStringLiteral("user"), f.user},
                        {QStringLiteral("handle"), f.handle}};
  _rows.assign(rows);
}

PendingCall* AddToGroupModel::add(qint64 user) {
  if (!_state)
    return nullptr;
  // The server is copied because setServer may change it before the answer comes, and the reload
  // must be for the group that was added to.
  const qint64 server = _server;
  QPointer<AppState> state(_state);
  // This continuation takes no future, so Qt skips it when the call fails and hands the failure on
  // to the tracked PendingCall. The members are thus loaded again only after a success.
  QFuture<void> added = _state->core().addToGroup(server, user).then(uiContext(), [state, server] {
    // The member list shows the newcomer; that reload fails quietly.
    if (state)
      (void)state->loadMembers(server);
  });
  return PendingCall::track(std::move(added), this);
}

}  // namespace vel::app
