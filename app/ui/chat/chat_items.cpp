/*
 * Turns the messages of one conversation, a channel or a direct one, into the rows of the chat
 * list. The raw messages are folded into items, the visible items are laid out as lines, and the
 * lines become entries from which a row's map is built. Entries hold offsets into the item list,
 * not pointers, so the items, their key index and the entries have to change together. Signals of
 * the state drive all of it: a single new message at the end takes a short path, other message
 * changes fold the conversation again, and changes of pins, members, blocked people or emoji only
 * rebuild the rows. A rebuild refreshes the shared row and format contexts before it touches the
 * rows, because building a row reads both.
 */
#include "app/ui/chat/chat_items.hpp"

#include <QException>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "app/ui/components/ui_text.hpp"
#include "app/ui/message/card_rules.hpp"
#include "app/ui/message/row_bounds.hpp"

namespace vel::app {

using content::Item;
using content::Raw;

namespace {

// A channel message has an id, unlike the raws of a direct conversation, so its fallback key does
// not depend on its position.
Raw rawOf(const UiMessage& m) {
  return Raw{m.id, m.from, m.sentAtMs, m.text};
}

// The text is part of the comparison, so a message whose text differs from the one seen before
// counts as changed and leads to a full fold.
bool sameRaw(const Raw& a, const Raw& b) {
  return a.id == b.id && a.from == b.from && a.sentAtMs == b.sentAtMs && a.text == b.text;
}

// A message with id 57 gets "#57". Without an id the key is the position among the messages that
// have none, counted from 0, so the third of them gets "#i2".
QString fallbackKey(const Raw& raw, qint64 withoutId) {
  return raw.id ? QStringLiteral("#%1").arg(*raw.id) : QStringLiteral("#i%1").arg(withoutId);
}

// Every key an item and its replies hold, and the keys they name.
void collectKeys(const Item& item, QSet<QString>& known, QSet<QString>& named) {
  // The item's key need not read like its id, so both forms are recorded. `_append` can then
  // notice a clash with either of them, also for a reply inside a thread.
  known.insert(item.key);
  if (item.id)
    known.insert(QStringLiteral("#%1").arg(*item.id));
  if (item.thread)
    named.insert(*item.thread);
  if (item.replyTo)
    named.insert(*item.replyTo);
  for (const Item& reply : item.replies)
    collectKeys(reply, known, named);
}

// The row key of a day separator; `_rowKey` keeps it apart from an item
// key that happens to read the same.
QString dayKey(qint64 ms) {
  return QStringLiteral("day:%1").arg(chat::localDay(ms));
}

// Always eight hex digits, alpha first: 0xFFF0B232 gives "#fff0b232". Without the zero padding a
// colour with a small alpha would lose digits and be read as a different form.
QString argb(QRgb c) {
  return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
}

// A missing text becomes null in QML instead of undefined, which keeps it apart from an empty
// text.
QVariant optionalText(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

// Clips a text that is there and leaves a missing one missing, so that `optionalText` can still
// turn it into null.
std::optional<QString> clippedText(const std::optional<QString>& text) {
  return text ? std::optional<QString>(chat::clipped(*text)) : std::nullopt;
}

QVariantList idList(const QList<qint64>& ids) {
  QVariantList out;
  out.reserve(ids.size());
  for (const qint64 id : ids)
    out.append(id);
  return out;
}

// The first options of a poll (a poll made here has at most ten), with
// their counts and the number left out, and what the card shows of them.
QVariantMap pollMap(const content::Poll& poll, qint64 myId) {
  // The view is asked for the shown options only, so the work for a row stays bounded however many
  // options a received poll has.
  const chat::Capped shown = chat::capped(poll.options.size(), chat::kPollOptionsShown);
  const cards::PollView view = cards::pollView(poll, myId, static_cast<int>(shown.shown));
  // The lists share one index: entry i of the options, the counts and the rows is the same option.
  // The chosen ones are given as such indices, so for A, B, C with B chosen the list holds just 1.
  QStringList options;
  QVariantList counts;
  QVariantList rows;
  QVariantList mine;
  for (int i = 0; i < view.options.size(); ++i) {
    const cards::PollOption& o = view.options.at(i);
    options.append(chat::clipped(o.text));
    counts.append(o.count);
    rows.append(QVariantMap{{QStringLiteral("text"), options.back()},
                            {QStringLiteral("count"), o.count},
                            {QStringLiteral("share"), o.share},
                            {QStringLiteral("chosen"), o.chosen}});
    if (o.chosen)
      mine.append(i);
  }
  return {{QStringLiteral("question"), chat::clipped(poll.question)},
          {QStringLiteral("options"), options},
          {QStringLiteral("optionsMore"), shown.rest},
          {QStringLiteral("optionsSummary"), shown.summary},
          {QStringLiteral("multi"), poll.multi},
          {QStringLiteral("hint"), view.hint},
          {QStringLiteral("voters"), view.voters},
          {QStringLiteral("footer"), view.footer},
          {QStringLiteral("counts"), counts},
          {QStringLiteral("rows"), rows},
          {QStringLiteral("mine"), mine}};
}

// `now` is the moment the row is made, the same one its time label uses, so the card and the label
// are worked out from one reading of the clock. The title and the place are the sender's texts and
// are clipped.
QVariantMap eventMap(const content::EventInfo& event, qint64 myId, const QDateTime& now) {
  const cards::EventView view = cards::eventView(event, myId, now);
  return {{QStringLiteral("title"), chat::clipped(event.title)},
          {QStringLiteral("when"), event.when},
          {QStringLiteral("where"), chat::clipped(event.where)},
          {QStringLiteral("month"), view.month},
          {QStringLiteral("day"), view.day},
          {QStringLiteral("timeLine"), view.timeLine},
          {QStringLiteral("ended"), view.ended},
          {QStringLiteral("yes"), view.yes},
          {QStringLiteral("maybe"), view.maybe},
          {QStringLiteral("no"), view.no},
          {QStringLiteral("goingLabel"), view.going},
          {QStringLiteral("maybeLabel"), view.maybeLabel},
          {QStringLiteral("cantLabel"), view.cant},
          {QStringLiteral("avatars"), idList(view.avatars)},
          {QStringLiteral("moreGoing"), view.moreGoing},
          {QStringLiteral("mine"), view.mine}};
}

// Gives the board twice under the same index 0 to 8: "cells" holds the player's id or null,
// "board" the mark and the flags for drawing. `name` turns the players' ids into the names used in
// the texts.
QVariantMap gameMap(const content::TicTacToe& game, qint64 myId,
                    const std::function<QString(qint64)>& name) {
  const cards::GameView view = cards::gameView(game, myId, name);
  QVariantList cells;
  QVariantList cellRows;
  for (int i = 0; i < 9; ++i) {
    const auto& cell = game.cells[static_cast<std::size_t>(i)];
    cells.append(cell ? QVariant(*cell) : QVariant::fromValue(nullptr));
    const auto at = static_cast<std::size_t>(i);
    cellRows.append(QVariantMap{{QStringLiteral("mark"), view.marks.at(i)},
                                {QStringLiteral("second"), view.second[at]},
                                {QStringLiteral("playable"), view.playable[at]},
                                {QStringLiteral("tinted"), view.tinted[at]}});
  }
  // Stays an empty list while the game reports no line, so QML can go through it without a null
  // check.
  QVariantList line;
  if (const auto l = game.line()) {
    for (const int i : *l)
      line.append(i);
  }
  const auto optionalId = [](const std::optional<qint64>& id) {
    return id ? QVariant(*id) : QVariant::fromValue(nullptr);
  };
  return {{QStringLiteral("creator"), game.creator},
          {QStringLiteral("second"), optionalId(game.second)},
          {QStringLiteral("cells"), cells},
          {QStringLiteral("board"), cellRows},
          {QStringLiteral("line"), line},
          {QStringLiteral("winner"), optionalId(game.winner())},
          {QStringLiteral("turn"), optionalId(game.turn())},
          {QStringLiteral("full"), game.full()},
          {QStringLiteral("players"), chat::clipped(view.players)},
          {QStringLiteral("status"), chat::clipped(view.status)},
          {QStringLiteral("myTurn"), view.myTurn}};
}

QVariantMap jsonMap(const content::Json& json) {
  // The records' JSON forms are flat objects of strings, numbers and flags.
  QVariantMap map;
  // Integers are tested before numbers in general, since an integer passes both tests: a large id
  // read as a double would lose its last digits. Values of other kinds, such as null or a nested
  // object, are left out, and a reader finds their key missing.
  for (auto it = json.begin(); it != json.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    if (it->is_string())
      map.insert(key, QString::fromStdString(it->get<std::string>()));
    else if (it->is_boolean())
      map.insert(key, it->get<bool>());
    else if (it->is_number_integer())
      map.insert(key, it->get<qint64>());
    else if (it->is_number())
      map.insert(key, it->get<double>());
  }
  return map;
}

// The votes are compared too, so a vote cast on an old message is enough to have its row made
// again.
bool samePoll(const content::Poll& a, const content::Poll& b) {
  return a.question == b.question && a.options == b.options && a.multi == b.multi &&
         a.votes == b.votes;
}

// Answers change the card's counts and avatars without changing its texts, hence the comparison of
// the rsvps.
bool sameEvent(const content::EventInfo& a, const content::EventInfo& b) {
  return a.title == b.title && a.when == b.when && a.where == b.where && a.rsvps == b.rsvps &&
         a.answered == b.answered;
}

// A move changes the cells and a joining player changes `second`, so either makes the row dirty.
bool sameGame(const content::TicTacToe& a, const content::TicTacToe& b) {
  return a.creator == b.creator && a.second == b.second && a.cells == b.cells;
}

// Two missing values are the same, and a missing one differs from a present one. `same` runs only
// when both are there, because the first test fails or `!a` ends the second one before that.
template <class T, class Same>
bool sameOptional(const std::optional<T>& a, const std::optional<T>& b, Same same) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Whether two folds of one item show the same (everything a row reads of
// the item, its replies included).
bool sameItem(const Item& a, const Item& b) {
  // `_rowDirty` keeps a row when this returns true, so a field newly read by `_rowOf` has to be
  // added here, or its changes would not show. The sizes are compared first because the loops
  // below use one index for both lists.
  if (a.key != b.key || a.id != b.id || a.from != b.from || a.sentAtMs != b.sentAtMs ||
      a.body != b.body || a.replyTo != b.replyTo || a.mentions != b.mentions ||
      a.attachments != b.attachments || a.edited != b.edited || a.keyed != b.keyed ||
      a.system != b.system || a.pinned != b.pinned || a.forwardedFrom != b.forwardedFrom ||
      a.link != b.link || a.sticker != b.sticker || a.thread != b.thread ||
      a.hookName != b.hookName || a.title != b.title || a.reactions.size() != b.reactions.size() ||
      a.replies.size() != b.replies.size())
    return false;
  for (qsizetype i = 0; i < a.reactions.size(); ++i) {
    if (a.reactions[i].emoji != b.reactions[i].emoji ||
        a.reactions[i].users != b.reactions[i].users)
      return false;
  }
  if (!sameOptional(a.poll, b.poll, samePoll) || !sameOptional(a.event, b.event, sameEvent) ||
      !sameOptional(a.game, b.game, sameGame))
    return false;
  // The replies count although they are no rows outside their thread: the thread chip shows their
  // number, their authors and the time of the last one.
  for (qsizetype i = 0; i < a.replies.size(); ++i) {
    if (!sameItem(a.replies[i], b.replies[i]))
      return false;
  }
  return true;
}

// The item at a place of a fold, or null.
const Item* itemAt(const QList<Item>& items, const ChatRows::Place& place) {
  // The list is a parameter because a place is only meaningful in the fold it was made for, and
  // `_rowDirty` looks into the old and the new one. {3, -1} is the fourth top-level item and {3,
  // 0} its first reply.
  if (place.top < 0 || place.top >= items.size())
    return nullptr;
  const Item& top = items[place.top];
  if (place.reply < 0)
    return &top;
  return place.reply < top.replies.size() ? &top.replies[place.reply] : nullptr;
}

}  // namespace

// The builder reads `_rc` as the last rebuild left it and renews only the time. A row made long
// after the rebuild therefore sees the pins, bots and rights of that rebuild, so a change of these
// has to go through `_rebuildRows`.
ChatItems::ChatItems(QObject* parent) : QObject(parent) {
  _rows.setBuilder([this](const ChatRows::Entry& entry) {
    // Time labels are made at the moment the row is.
    _rc.now = toLocalZone(QDateTime::currentDateTimeUtc());
    return _rowOf(entry, _rc);
  });
}

void ChatItems::setState(AppState* state) {
  if (_state == state)
    return;
  // The rows are loaded before the signal goes out, so a binding woken by `inputsChanged` already
  // reads the new state's items.
  _state = state;
  _reconnect();
  Q_EMIT inputsChanged();
}

// The channel in effect, as `conversationOf` settled it from the two ids given, and not simply the
// one last set. Without one QML reads undefined.
QVariant ChatItems::channel() const {
  return _channel ? QVariant(*_channel) : QVariant();
}

// Passes on the peer as it was given, not the one in effect. The two setters can then run in
// either order and end with the same pair, even if `conversationOf` drops one of the ids in
// between.
void ChatItems::setChannel(const QVariant& channel) {
  _setConversation(idFrom(channel), _given.peer);
}

QVariant ChatItems::peer() const {
  return _peer ? QVariant(*_peer) : QVariant();
}

void ChatItems::setPeer(const QVariant& peer) {
  _setConversation(_given.channel, idFrom(peer));
}

void ChatItems::_setConversation(std::optional<qint64> channel, std::optional<qint64> peer) {
  const chat::Conversation given{channel, peer};
  if (given == _given)
    return;
  _given = given;
  const chat::Conversation shown = chat::conversationOf(channel, peer);
  // The pair given can change while the conversation shown stays the same. The connections and
  // rows are then kept, and only the signal below goes out.
  if (shown.channel != _channel || shown.peer != _peer) {
    _channel = shown.channel;
    _peer = shown.peer;
    _reconnect();
  }
  Q_EMIT inputsChanged();
}

// An empty key closes the thread. The replies are already held by their root item, so nothing is
// folded again, but the rows are rechecked because the actions a row offers depend on whether a
// thread is open.
void ChatItems::setThreadRoot(const QString& key) {
  const std::optional<QString> root = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
  if (root == _threadRoot)
    return;
  _threadRoot = root;
  _rebuildRows(nullptr, true);
  Q_EMIT inputsChanged();
}

QVariant ChatItems::server() const {
  return _server ? QVariant(*_server) : QVariant();
}

// Empty without a state, without a channel, and also while the state does not know the channel
// yet, so callers have to expect a set channel without a record.
std::optional<UiChannel> ChatItems::_channelRecord() const {
  if (!_state || !_channel)
    return std::nullopt;
  const auto place = _state->channelById(*_channel);
  return place ? std::optional<UiChannel>(place->second) : std::nullopt;
}

// False inside a thread, so an opened post of a forum is shown as messages and not as a forum
// again.
bool ChatItems::forum() const {
  const auto c = _channelRecord();
  return c && c->forum && !_threadRoot;
}

// A thread can be open while its root is not among the loaded items. `_candidates` then finds
// nothing to show, and `threadHeader` hands null to its rule.
bool ChatItems::rootLoaded() const {
  return _threadRoot && item(*_threadRoot) != nullptr;
}

QString ChatItems::threadHeader() const {
  if (!_threadRoot)
    return {};
  return chat::threadHeader(item(*_threadRoot));
}

chat::Intro ChatItems::introRule() const {
  chat::IntroInput in;
  in.dm = _peer.has_value();
  in.threadMode = _threadRoot.has_value();
  in.threadHeader = threadHeader();
  // In a direct conversation, and while the channel's record is missing, the name, topic and
  // `everyone` keep their defaults.
  if (const auto c = _channelRecord(); c && !in.dm) {
    in.channelName = c->name;
    in.topic = c->topic;
    in.everyone = c->everyone;
  }
  return chat::introFor(in);
}

QVariantMap ChatItems::intro() const {
  const chat::Intro i = introRule();
  return {{QStringLiteral("kind"), i.kind},
          {QStringLiteral("icon"), i.icon},
          {QStringLiteral("title"), i.title},
          {QStringLiteral("topic"), i.topic},
          {QStringLiteral("text"), i.text}};
}

// Takes a row key, which can be a day's key or carry a "~1" suffix, while `rowOfItem` takes the
// key of an item. Gives -1 when no row has the key.
int ChatItems::indexOfKey(const QString& key) const {
  const QList<ChatRows::Entry>& entries = _rows.entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (entries[i].key == key)
      return i;
  }
  return -1;
}

// The first message row at or after the given one. For the rows day, a, b, day, c a first visible
// row of 3 gives 4, a negative one counts as 0, and -1 means that no message follows. Separators
// are skipped because an older page adds messages of the same day below them, which would shift a
// position held by one.
int ChatItems::readingAnchor(int firstVisible) const {
  const QList<ChatRows::Entry>& entries = _rows.entries();
  for (int i = std::max(0, firstVisible); i < static_cast<int>(entries.size()); ++i) {
    if (!entries[i].day())
      return i;
  }
  return -1;
}

// Gives an empty map when the item has no row, for instance because it is hidden or not loaded.
QVariantMap ChatItems::rowOfItem(const QString& itemKey) const {
  const QList<ChatRows::Entry>& entries = _rows.entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (entries[i].itemKey == itemKey)
      return _rows.get(i);
  }
  return {};
}

// Finds top-level items only, since thread replies are not in the index, and gives null for other
// keys. The pointer leads into `_items` and must not be kept across an append or a fold.
const Item* ChatItems::item(const QString& key) const {
  const auto it = _keyIndex.constFind(key);
  return it == _keyIndex.constEnd() ? nullptr : &_items[*it];
}

// Builds a fresh context, here and in `actionContext`, instead of using `_rc`, so the answer
// reflects the state at the time of the call. That walks the pins and members, so it is not meant
// for use once per row.
bool ChatItems::isPinned(const Item& item) const {
  return _actionContext(item, _rowContext()).isPinned;
}

chat::ActionContext ChatItems::actionContext(const Item& item) const {
  return _actionContext(item, _rowContext());
}

// Gathers once what the rows share, so that a row needs only a set lookup for its pin and bot
// marks. Without a state only the time is set, and in a direct conversation the channel, pins and
// bots stay empty.
ChatItems::RowContext ChatItems::_rowContext() const {
  RowContext rc;
  rc.now = toLocalZone(QDateTime::currentDateTimeUtc());
  if (!_state)
    return rc;
  rc.myId = _state->myId();
  if (_peer || !_channel)
    return rc;
  rc.channel = _channelRecord();
  if (const auto pins = _state->pins().constFind(*_channel); pins != _state->pins().constEnd()) {
    for (const UiMessage& m : *pins)
      rc.pinned.insert(m.id);
  }
  if (_server) {
    for (const UiMember& m : _state->members().value(*_server)) {
      if (m.bot)
        rc.bots.insert(m.user);
    }
  }
  return rc;
}

chat::ActionContext ChatItems::_actionContext(const Item& item, const RowContext& rc) const {
  chat::ActionContext ctx;
  ctx.dm = _peer.has_value();
  ctx.threadMode = _threadRoot.has_value();
  // While the channel's record is missing the user counts as not allowed to manage it.
  ctx.canManage = !ctx.dm && rc.channel && rc.channel->canManage;
  // In a channel the loaded pins decide (none loaded: not pinned); in a
  // direct conversation the item's own pin state.
  ctx.isPinned = ctx.dm || !_channel ? item.pinned : item.id && rc.pinned.contains(*item.id);
  ctx.myId = rc.myId;
  return ctx;
}

// ------------------------------------------------------------- following

void ChatItems::_reconnect() {
  // The connections are dropped by their handles, which also works for those to a state that has
  // been replaced. Left in place, a signal of the old conversation would still reach this object,
  // and one of the same state would arrive twice.
  for (const auto& c : _connections)
    disconnect(c);
  _connections.clear();
  _server.reset();
  // Item keys can repeat between conversations, as "#i0" does in direct ones, so the steps of an
  // opened long text must not be carried over.
  _bodySteps.clear();
  if (_state && _channel && !_peer) {
    // If the state does not hold the channel yet, the server stays unset here and `_onChanged`
    // fills it in later.
    if (const auto place = _state->channelById(*_channel))
      _server = place->first.id;
    _connections << connect(_state, &AppState::messagesChanged, this, &ChatItems::_onMessages);
    // An id compared with an unset optional is unequal, so no extra test for a missing value is
    // needed, here and for the server below.
    _connections << connect(_state, &AppState::pinsChanged, this, [this](qint64 channel) {
      if (channel == _channel)
        _rebuildRows(nullptr, true);
    });
    _connections << connect(_state, &AppState::membersChanged, this, [this](qint64 server) {
      if (server == _server)
        _rebuildRows(nullptr, true);
    });
    // The pinned marks need the channel's pins; a failed load leaves every
    // message unpinned.
    if (!_threadRoot && !_state->serverTooOld())
      (void)_state->loadPins(*_channel);
  }
  if (_state && _peer) {
    // A direct conversation is read from the device's cache when it changed
    // (and after a reconnection, which may bring what was missed).
    _connections << connect(_state, &AppState::dmChanged, this, [this](qint64 peer) {
      if (peer == _peer)
        _onDmChanged();
    });
    _connections << connect(_state, &AppState::connectionChanged, this, &ChatItems::_onDmChanged);
  }
  if (_state)
    _connections << connect(_state, &AppState::changed, this, &ChatItems::_onChanged);
  // Comes last because the fold's mod effects read `_server` and the rows read `_bodySteps`. It
  // also fills the list at once instead of waiting for the first signal.
  _reload();
}

void ChatItems::_reload() {
  // Taken before the fold, because `_visible` filters by this copy. Keeping a copy also lets
  // `_onChanged` tell whether the blocked people changed.
  _blockedSeen = _state ? _state->blocked() : QSet<qint64>();
  if (!_state || (!_channel && !_peer)) {
    // Folding nothing clears the items, the index and the rows left from the previous
    // conversation.
    _refold({});
    return;
  }
  if (_peer) {
    _refold(_dmRaws());
    return;
  }
  QList<Raw> raws;
  const QList<UiMessage> list = _state->history().value(*_channel);
  raws.reserve(list.size());
  for (const UiMessage& m : list)
    raws.append(rawOf(m));
  _refold(raws);
}

// These raws have no id, so their fallback keys are positions, and the sender is either the user
// or the peer. A cache that cannot be read gives an empty list and not an error.
QList<Raw> ChatItems::_dmRaws() const {
  QList<Raw> raws;
  if (!_state || !_peer)
    return raws;
  QList<UiDm> list;
  try {
    list = _state->core().dmHistory(*_peer);
  } catch (const QException&) {
    // The local cache could not be read: the conversation shows empty.
  }
  raws.reserve(list.size());
  for (const UiDm& dm : list)
    raws.append(Raw{std::nullopt, dm.mine ? _state->myId() : *_peer, dm.atMs, dm.text});
  return raws;
}

void ChatItems::_onMessages(qint64 channel) {
  if (channel != _channel || _peer)
    return;
  const QList<UiMessage>& list = _state->history().value(channel);
  // One new message at the end, everything before it as it was: the list is
  // sorted by id with unique ids, so the same first and last-seen ids at the
  // same places mean the same messages in between, and only messages that
  // were not decrypted can get a text later.
  const qsizetype n = _rawCount;
  // With three messages folded, the first 10 and the last 14, the list 10, 12, 14, 17 passes. The
  // list 9, 10, 12, 14 has the right size too, but its last id is not above 14, so an older
  // message came in and everything is folded. The size test comes first, so `back()` is not called
  // on an empty list.
  bool appended = list.size() == n + 1 && list.back().id > _lastId &&
                  (n == 0 || (list.front().id == _firstId && list[n - 1].id == _lastId));
  // A message still without text has to be there and still lack it. If its text has arrived, its
  // item changes, and an append alone would leave the old row standing.
  for (auto it = _unreadIds.constBegin(); appended && it != _unreadIds.constEnd(); ++it) {
    const auto at = std::lower_bound(list.begin(), list.end(), *it,
                                     [](const UiMessage& m, qint64 id) { return m.id < id; });
    appended = at != list.end() && at->id == *it && !at->text;
  }
  // The bookkeeping moves on only after a successful append, so the next call compares with what
  // was really folded. This path does not go through `_rebuildRows`, so it has to emit `updated`
  // itself.
  if (appended && _append(rawOf(list.back()))) {
    _rawCount = list.size();
    _firstId = list.front().id;
    _lastId = list.back().id;
    if (!list.back().text)
      _unreadIds.insert(list.back().id);
    Q_EMIT updated();
    return;
  }
  _reload();
}

void ChatItems::_onDmChanged() {
  if (!_state || !_peer)
    return;
  // The cache is read again and compared.
  const QList<Raw> raws = _dmRaws();
  const qsizetype n = _dmRawsSeen.size();
  // Three outcomes: with three raws seen, the same three mean nothing to do, a fourth behind them
  // is appended, and anything else, such as a changed text, a missing message or two new ones,
  // folds the conversation again.
  bool prefix = raws.size() >= n;
  for (qsizetype i = 0; prefix && i < n; ++i)
    prefix = sameRaw(raws[i], _dmRawsSeen[i]);
  if (prefix && raws.size() == n) {
    // Nothing of the conversation changed.
  } else if (prefix && raws.size() == n + 1 && _append(raws.back())) {
    // Without this the next change would take the same message for a new one and add it a second
    // time.
    _dmRawsSeen.append(raws.back());
    Q_EMIT updated();
  } else {
    _refold(raws);
  }
}

void ChatItems::_onChanged() {
  if (!_state)
    return;
  // The state's general signal can come for many reasons, so the rows are rebuilt only when
  // something they read differs. The copy is renewed before the rebuild because `_visible` reads
  // it.
  if (_state->blocked() != _blockedSeen) {
    _blockedSeen = _state->blocked();
    _rebuildRows(nullptr, true);
  }
  if (_channel && !_peer && !_server) {
    // The channel's server arrived after the view was made.
    if (const auto place = _state->channelById(*_channel)) {
      _server = place->first.id;
      _rebuildRows(nullptr, true);
    }
  }
  // Mentions and custom emoji that can be resolved now.
  if (_formatInputsChanged())
    _rebuildRows(nullptr, true);
}

// ------------------------------------------------------------- the fold

void ChatItems::_refold(const QList<Raw>& raws) {
  ++_fullFolds;
  // The old items and their index are moved aside and must live until the rebuild is done: the
  // rows still hold places in the old fold, and `_rowDirty` compares the two folds through them.
  Before before{std::move(_items), std::move(_keyIndex)};
  _items = content::fold(raws);
  _rawCount = raws.size();
  // Zero stands for an empty list or messages without ids. `_onMessages` does not compare the
  // first id when nothing was folded.
  _firstId = raws.isEmpty() || !raws.front().id ? 0 : *raws.front().id;
  _lastId = raws.isEmpty() || !raws.back().id ? 0 : *raws.back().id;
  _unreadIds.clear();
  _withoutId = 0;
  // Messages without an id are counted, since the next one takes that count as its fallback key.
  // Those with an id but no text are remembered so that `_onMessages` can notice when the text
  // comes.
  for (const Raw& raw : raws) {
    if (!raw.id)
      ++_withoutId;
    else if (!raw.text)
      _unreadIds.insert(*raw.id);
  }
  _dmRawsSeen = _peer ? raws : QList<Raw>();
  // The index comes before the rows: choosing the visible items reads the mod effects, and thread
  // roots and reply targets are looked up by key.
  _indexItems();
  // The mods' marks are worked out afresh with every fold.
  _rebuildRows(&before, _modsOn);
}

void ChatItems::_indexItems() {
  _keyIndex.clear();
  _knownKeys.clear();
  _namedKeys.clear();
  _effects.clear();
  // Remembered so that `_append` can tell whether mods were switched on or off since the last
  // fold.
  _modsOn = _state && !_state->modEngine().mods().empty();
  for (qsizetype i = 0; i < _items.size(); ++i) {
    // Only top-level items can be looked up by key, while the known and named keys cover the
    // replies as well.
    _keyIndex.insert(_items[i].key, i);
    collectKeys(_items[i], _knownKeys, _namedKeys);
    if (_modsOn)
      _effects.insert(_items[i].key, _effectsOf(_items[i]));
  }
  // Fallback keys of direct history are positions; they are all taken up to
  // the count of raw messages without id.
  for (qint64 i = 0; i < _withoutId; ++i)
    _knownKeys.insert(QStringLiteral("#i%1").arg(i));
}

// Adds one message behind the fold without folding the others. It returns false before changing
// anything whenever a full fold could give another result, so the caller can simply fold
// everything instead.
bool ChatItems::_append(const Raw& raw) {
  // When mods came or went, the effects of the items already there are out of date as well.
  if (_modsOn != (_state && !_state->modEngine().mods().empty()))
    return false;
  // Folded alone, a message that gives no item of its own, or one that belongs to a thread, shows
  // that it concerns other items, and these are not part of this small fold.
  QList<Item> alone = content::fold({raw});
  if (alone.size() != 1 || alone.front().thread)
    return false;
  Item& next = alone.front();
  // Alone in its fold a message without an id is the first and gets "#i0". Its real position is
  // the count so far, so after three such messages the key becomes "#i3".
  const QString fallback = fallbackKey(raw, _withoutId);
  if (!raw.id && next.key == QLatin1String("#i0"))
    next.key = fallback;
  // A key that an item holds or names would change other items (a takeover,
  // a thread or a reply target coming in): fold the whole conversation.
  if (_knownKeys.contains(next.key) || _knownKeys.contains(fallback) ||
      _namedKeys.contains(next.key) || _namedKeys.contains(fallback) ||
      (_threadRoot && (*_threadRoot == next.key || *_threadRoot == fallback)))
    return false;
  // Recorded so that a later message bringing in this reply target leads to a full fold.
  if (next.replyTo)
    _namedKeys.insert(*next.replyTo);
  _knownKeys.insert(next.key);
  _knownKeys.insert(fallback);
  if (!raw.id)
    ++_withoutId;
  // This can move the whole list in memory. The existing rows stay valid because they hold
  // offsets, and the reference below is taken only afterwards.
  _items.append(std::move(next));
  const Item& added = _items.back();
  _keyIndex.insert(added.key, _items.size() - 1);
  if (_modsOn)
    _effects.insert(added.key, _effectsOf(added));

  // Outside a thread the item is the newest candidate; inside one a
  // top-level message changes nothing.
  if (_threadRoot || !_visible(added, true))
    return true;
  // Its rows go in at the end and are made when read; what they read of
  // the state is brought up to date by the signals that change it.
  QList<chat::Line> lines;
  // The cursor goes on from the last line laid out, so the day separator and the head of the new
  // item follow from the line before it.
  _cursor.add(added, lines);
  _rows.append(_entriesOf(lines));
  return true;
}

// Needs a state. The callers ensure that by testing `_modsOn`, which is false without one. A
// message without a body gives the mods its poll's question or its event's title as the text.
MsgEffects ChatItems::_effectsOf(const Item& item) const {
  MsgCtx ctx;
  if (item.body)
    ctx.text = *item.body;
  else if (item.poll)
    ctx.text = item.poll->question;
  else if (item.event)
    ctx.text = item.event->title;
  ctx.from = _state->handleOf(item.from, _server);
  const auto c = _channelRecord();
  ctx.channel = c ? c->name : QString();
  const auto s = _state->server();
  ctx.server = s ? s->name : QString();
  ctx.mentionsMe = item.mentions.contains(_state->myId());
  ctx.hasAttachment = !item.attachments.isEmpty();
  ctx.isDm = _peer.has_value();
  return _state->modEngine().onMessage(ctx);
}

// The user's own messages are shown whatever the mods or the blocked list say. A webhook post can
// be hidden by a mod but not by blocking the account it is sent from.
bool ChatItems::_visible(const Item& item, bool topLevel) const {
  if (!_state || item.from == _state->myId())
    return true;
  if (topLevel && _effects.value(item.key).hide)
    return false;
  return item.hookName || !_blockedSeen.contains(item.from);
}

// The pointers lead into `_items` and hold only until it changes. In a thread the root comes first
// and then its replies. A hidden root leaves its replies in place, but a root that is not loaded
// gives an empty list.
QList<const Item*> ChatItems::_candidates() const {
  QList<const Item*> out;
  if (_threadRoot) {
    if (const Item* root = item(*_threadRoot)) {
      if (_visible(*root, true))
        out.append(root);
      // Mods never hide thread replies (they run over top-level items only).
      for (const Item& reply : root->replies) {
        if (_visible(reply, false))
          out.append(&reply);
      }
    }
  } else {
    out.reserve(_items.size());
    for (const Item& i : _items) {
      if (_visible(i, true))
        out.append(&i);
    }
  }
  return out;
}

// The first use of "#57" gives "#57", the second "#57~1" and the third "#57~2". The counts go on
// through appends and start afresh with a rebuild, so the same lines get the same keys each time.
QString ChatItems::_rowKey(const QString& itemKey) {
  const int uses = _rowKeyUses.value(itemKey);
  _rowKeyUses.insert(itemKey, uses + 1);
  return uses == 0 ? itemKey : QStringLiteral("%1~%2").arg(itemKey).arg(uses);
}

// Has to run before `_items` changes again, because the lines still hold pointers into it. The
// entries leave with offsets.
QList<ChatRows::Entry> ChatItems::_entriesOf(const QList<chat::Line>& lines) {
  QList<ChatRows::Entry> entries;
  entries.reserve(lines.size());
  const Item* root = _threadRoot ? item(*_threadRoot) : nullptr;
  for (const chat::Line& line : lines) {
    ChatRows::Entry e;
    e.timeMs = line.timeMs;
    e.head = line.head;
    if (line.item == nullptr) {
      // A separator's key is its day, so that older pages of the same day
      // keep it in place.
      e.key = _rowKey(dayKey(line.timeMs));
    } else {
      e.itemKey = line.item->key;
      e.key = _rowKey(line.item->key);
      // The candidates are the fold's own items: their places are their
      // offsets in its lists.
      if (root != nullptr && line.item != root)
        e.place = {root - _items.constData(), line.item - root->replies.constData()};
      else
        e.place = {line.item - _items.constData(), -1};
    }
    entries.append(std::move(e));
  }
  return entries;
}

const Item* ChatItems::_at(const ChatRows::Place& place) const {
  return itemAt(_items, place);
}

// Compares only the date of `now`: with the time included, two contexts would nearly always differ
// and every rebuild would make all rows again. Of the channel only the right to manage matters to
// a row, not its name or topic.
bool ChatItems::_sameContext(const RowContext& a, const RowContext& b) {
  const bool manageA = a.channel && a.channel->canManage;
  const bool manageB = b.channel && b.channel->canManage;
  return manageA == manageB && a.myId == b.myId && a.pinned == b.pinned && a.bots == b.bots &&
         a.now.date() == b.now.date();
}

// Tells whether a kept row has to be made again after a fold. Its head can change although its
// item did not, for instance when the message before it went away, so the entries are compared
// first. Without `before` the items are the same as they were, and the entry comparison is enough.
bool ChatItems::_rowDirty(const ChatRows::Entry& was, const ChatRows::Entry& now,
                          const Before* before) const {
  if (was.head != now.head || was.timeMs != now.timeMs || was.itemKey != now.itemKey)
    return true;
  if (now.day() || before == nullptr)
    return false;
  const Item* old = itemAt(before->items, was.place);
  const Item* fresh = _at(now.place);
  if (old == nullptr || fresh == nullptr || !sameItem(*old, *fresh))
    return true;
  // The reply preview reads the item replied to.
  if (fresh->replyTo) {
    const auto held = before->keyIndex.constFind(*fresh->replyTo);
    const Item* oldTarget = held == before->keyIndex.constEnd() ? nullptr : &before->items[*held];
    const Item* target = item(*fresh->replyTo);
    // Covers a target that was loaded or went away since, and one whose content changed. When both
    // are missing there is nothing more to compare.
    if ((oldTarget == nullptr) != (target == nullptr) ||
        (target != nullptr && !sameItem(*oldTarget, *target)))
      return true;
  }
  return false;
}

// Lays out the whole list again and lets the row list keep what did not change. `before` is the
// previous fold, or null when the items are the same, `recheck` has all rows made again, and
// `dirtyKey` only those of one item.
void ChatItems::_rebuildRows(const Before* before, bool recheck, const QString& dirtyKey) {
  // The layout starts from the top, so the key counts and the cursor start over. With old counts
  // every row would get a new suffix and count as a different row.
  _rowKeyUses.clear();
  _cursor = {};
  QList<chat::Line> lines;
  const QList<const Item*> visible = _candidates();
  // Leaves room for day separators, one for eight items and one more: 80 items reserve 91 lines.
  lines.reserve(visible.size() + visible.size() / 8 + 1);
  for (const Item* i : visible)
    _cursor.add(*i, lines);
  const QList<ChatRows::Entry> entries = _entriesOf(lines);

  // What every row reads: when any of it changed, the rows made so far are
  // made again (and change only where their maps differ).
  RowContext rc = _rowContext();
  // Has to be tested before `_rc` is replaced below, and `_rc` before the rows are updated,
  // because the builder reads it.
  if (!_sameContext(rc, _rc))
    recheck = true;
  _rc = std::move(rc);
  // The revision goes up only when the names, the emoji or the user's id really changed, so an
  // unchanged context does not cause a recheck.
  const quint64 revision = _formatRevision;
  _updateFormatContext();
  if (_formatRevision != revision)
    recheck = true;
  // Bodies of items gone from the conversation are forgotten.
  _formatted.removeIf([this](const auto& entry) { return !_knownKeys.contains(entry.key()); });

  if (_rows.count() == 0) {
    _rows.append(entries);
  } else {
    _rows.update(entries, [&](const ChatRows::Entry& was, const ChatRows::Entry& now) {
      return recheck || (!dirtyKey.isEmpty() && now.itemKey == dirtyKey) ||
             _rowDirty(was, now, before);
    });
  }
  Q_EMIT updated();
}

QVariantMap ChatItems::_rowOf(const ChatRows::Entry& entry, const RowContext& rc) const {
  QVariantMap row;
  // An entry whose place leads to no item is drawn as a day separator too, so the code below can
  // rely on having one.
  const Item* found = entry.day() ? nullptr : _at(entry.place);
  if (found == nullptr) {
    row.insert(QStringLiteral("key"), entry.key);
    row.insert(QStringLiteral("kind"), QStringLiteral("day"));
    row.insert(QStringLiteral("timeMs"), entry.timeMs);
    row.insert(QStringLiteral("label"), UiText::dayLabel(entry.timeMs));
    return row;
  }
  const Item& it = *found;
  const qint64 myId = rc.myId;
  row.insert(QStringLiteral("key"), entry.key);
  row.insert(QStringLiteral("kind"), QStringLiteral("item"));
  row.insert(QStringLiteral("itemKey"), it.key);
  row.insert(QStringLiteral("id"), it.id ? QVariant(*it.id) : QVariant::fromValue(nullptr));
  row.insert(QStringLiteral("from"), it.from);
  row.insert(QStringLiteral("sentAtMs"), it.sentAtMs);
  // The short form is what follows the last space of the label: "Yesterday 14:05" would give
  // "14:05", and a label without a space stays whole.
  const QString time = UiText::timeLabel(it.sentAtMs, rc.now);
  row.insert(QStringLiteral("time"), time);
  row.insert(QStringLiteral("shortTime"), time.section(QLatin1Char(' '), -1));
  row.insert(QStringLiteral("head"), entry.head);
  row.insert(QStringLiteral("body"), optionalText(it.body));
  // The first match wins, so a game goes before a poll, a poll before an event and an event before
  // text. The first test also makes sure that a body is there once the last two cases are reached.
  // An empty body gives "none", as for a message of attachments only.
  QString content;
  if (!it.body && !it.poll && !it.event && !it.game)
    content = QStringLiteral("locked");
  else if (it.game)
    content = QStringLiteral("game");
  else if (it.poll)
    content = QStringLiteral("poll");
  else if (it.event)
    content = QStringLiteral("event");
  else if (!it.body->isEmpty())
    content = QStringLiteral("text");
  else
    content = QStringLiteral("none");
  row.insert(QStringLiteral("content"), content);
  if (content == QLatin1String("text")) {
    // Only the part of a long body opened so far is laid out and formatted. `showMore` raises the
    // step that decides how far it goes.
    const chat::BodyPart part = chat::bodyPart(*it.body, _bodySteps.value(it.key));
    row.insert(QStringLiteral("bodyText"), part.text);
    row.insert(QStringLiteral("bodyMore"), part.more);
    row.insert(QStringLiteral("bodyFormat"), _formattedBody(it, part));
  }
  row.insert(QStringLiteral("spoken"), chat::spokenContent(it));
  if (it.poll)
    row.insert(QStringLiteral("poll"), pollMap(*it.poll, myId));
  if (it.event)
    row.insert(QStringLiteral("event"), eventMap(*it.event, myId, rc.now));
  if (it.game)
    row.insert(QStringLiteral("game"), gameMap(*it.game, myId, [this](qint64 user) {
                 return _state ? _state->handleOf(user, _server) : QString();
               }));
  row.insert(QStringLiteral("mentions"), idList(it.mentions));
  row.insert(QStringLiteral("edited"), it.edited);
  row.insert(QStringLiteral("system"), it.system);
  row.insert(QStringLiteral("keyed"), it.keyed);
  row.insert(QStringLiteral("title"), optionalText(clippedText(it.title)));
  row.insert(QStringLiteral("forwardedFrom"), optionalText(clippedText(it.forwardedFrom)));

  // Webhook posts and bots.
  const bool webhook = it.hookName.has_value();
  row.insert(QStringLiteral("webhook"), webhook);
  row.insert(QStringLiteral("hookName"), optionalText(clippedText(it.hookName)));
  row.insert(QStringLiteral("bot"), !webhook && rc.bots.contains(it.from));

  // Highlight: the mods' colour, else a mention of the user by someone else.
  const MsgEffects effects = _effects.value(it.key);
  const bool mentionsMe = it.mentions.contains(myId) && it.from != myId;
  row.insert(QStringLiteral("mentionsMe"), mentionsMe);
  if (effects.highlight) {
    row.insert(QStringLiteral("highlight"), QStringLiteral("mod"));
    row.insert(QStringLiteral("highlightColor"), argb(*effects.highlight));
  } else if (mentionsMe) {
    row.insert(QStringLiteral("highlight"), QStringLiteral("mention"));
    row.insert(QStringLiteral("highlightColor"), argb(0xFFF0B232));
  } else {
    row.insert(QStringLiteral("highlight"), QString());
    row.insert(QStringLiteral("highlightColor"), QString());
  }
  row.insert(QStringLiteral("tags"), effects.tags);
  row.insert(QStringLiteral("tagColor"), effects.highlight ? argb(*effects.highlight) : QString());

  // The reply preview.
  row.insert(QStringLiteral("replyTo"), optionalText(it.replyTo));
  if (it.replyTo) {
    // Null when the target is not loaded or is itself a reply in a thread. The preview text then
    // comes from the rule's answer for null, and "replyLoaded" tells QML about it.
    const Item* target = item(*it.replyTo);
    row.insert(QStringLiteral("replyLoaded"), target != nullptr);
    row.insert(QStringLiteral("replyFrom"),
               target != nullptr ? QVariant(target->from) : QVariant::fromValue(nullptr));
    row.insert(QStringLiteral("replyText"), chat::clipped(chat::replyPreview(target)));
  }

  // Pins, cards, attachments and reactions.
  const chat::ActionContext ctx = _actionContext(it, rc);
  row.insert(QStringLiteral("pinned"), ctx.isPinned);
  const chat::Capped attached = chat::capped(it.attachments.size(), chat::kAttachmentsShown);
  QVariantList attachments;
  for (qsizetype i = 0; i < attached.shown; ++i) {
    QVariantMap a = jsonMap(it.attachments.at(i).toJson());
    // Changes the entry in place when it is there. Testing with `find` keeps a missing entry from
    // being created.
    if (const auto name = a.find(QStringLiteral("n")); name != a.end())
      *name = chat::clipped(name->toString());
    attachments.append(a);
  }
  row.insert(QStringLiteral("attachments"), attachments);
  row.insert(QStringLiteral("attachmentsMore"), attached.summary);
  if (it.link) {
    // The card's texts are the sender's: a row lays out a bounded part.
    QVariantMap link = jsonMap(it.link->toJson());
    for (const char* key : {"t", "d", "s"}) {
      if (const auto text = link.find(QLatin1String(key)); text != link.end())
        *text = chat::clipped(text->toString());
    }
    row.insert(QStringLiteral("link"), link);
  } else {
    row.insert(QStringLiteral("link"), QVariant::fromValue(nullptr));
  }
  if (it.sticker) {
    row.insert(QStringLiteral("sticker"), QVariantMap{{QStringLiteral("id"), it.sticker->id},
                                                      {QStringLiteral("name"), it.sticker->name}});
  } else {
    row.insert(QStringLiteral("sticker"), QVariant::fromValue(nullptr));
  }
  // Compiled once for all rows. The whole reaction has to match: ":party_1:" gives the name
  // "party_1", while ":a:" is too short and is shown as plain text.
  static const QRegularExpression kCustom(QStringLiteral("\\A:([A-Za-z0-9_]{2,32}):\\z"));
  const chat::Capped reacted = chat::capped(it.reactions.size(), chat::kReactionsShown);
  QVariantList reactions;
  for (qsizetype i = 0; i < reacted.shown; ++i) {
    const content::Reaction& r = it.reactions.at(i);
    const auto m = kCustom.match(r.emoji);
    const QString custom = m.hasMatch() ? m.captured(1) : QString();
    // The picture of a custom emoji the server knows; none draws its text.
    const QString media = custom.isEmpty() ? QString() : _formatContext.emoji.value(custom);
    reactions.append(
        QVariantMap{{QStringLiteral("emoji"), r.emoji},
                    {QStringLiteral("label"), chat::clipped(r.emoji, chat::kReactionChars)},
                    {QStringLiteral("count"), r.users.size()},
                    {QStringLiteral("mine"), r.users.contains(myId)},
                    {QStringLiteral("custom"), custom},
                    {QStringLiteral("media"), media}});
  }
  row.insert(QStringLiteral("reactions"), reactions);
  row.insert(QStringLiteral("reactionsMore"), reacted.summary);

  // Rights and the thread chip.
  const chat::MessageRights rights = chat::messageRights(it, ctx);
  row.insert(QStringLiteral("canAct"), rights.canAct);
  row.insert(QStringLiteral("canDelete"), rights.remove);
  row.insert(QStringLiteral("toolbar"), rights.toolbar);
  row.insert(QStringLiteral("toolbarEdit"), rights.toolbarEdit);
  row.insert(QStringLiteral("threadAction"), rights.threadAction);
  // The fields below exist only when the chip is shown, and the chip needs at least one reply, so
  // reading the last reply is sound.
  const bool chip = !it.replies.isEmpty() && rights.threadAction;
  row.insert(QStringLiteral("threadChip"), chip);
  if (chip) {
    row.insert(QStringLiteral("replyCount"), it.replies.size());
    row.insert(QStringLiteral("repliesLabel"), chat::repliesLabel(it.replies.size()));
    row.insert(QStringLiteral("threadAuthors"), idList(chat::threadAuthors(it)));
    row.insert(QStringLiteral("lastReplyTime"),
               UiText::timeLabel(it.replies.back().sentAtMs, rc.now));
  }
  return row;
}

QHash<QString, format::Person> ChatItems::_formatPeople() const {
  QHash<QString, format::Person> people;
  if (!_state)
    return people;
  const std::optional<qint64> server = _peer ? std::nullopt : _server;
  // The keys are handles in lower case, so a lookup has to lower its text as well.
  for (const UiMember& m : _state->mentionable(_peer, server))
    people.insert(m.handle.toLower(), format::Person{m.user, m.profile.username});
  return people;
}

QHash<QString, QString> ChatItems::_formatEmoji() const {
  QHash<QString, QString> emoji;
  // Only a server has custom emoji to offer here, so the map stays empty in a direct conversation
  // and while the server is unknown.
  if (!_state || _peer || !_server)
    return emoji;
  const QHash<QString, UiEmoji> known = _state->emojiMap(*_server);
  for (auto e = known.constBegin(); e != known.constEnd(); ++e)
    emoji.insert(e.key(), e->media);
  return emoji;
}

bool ChatItems::_formatInputsChanged() const {
  // A server's members have a signal of their own; the people of a direct
  // conversation and a server's emoji come with any change of the state.
  if (!_state)
    return false;
  // Compares with what the last rebuild stored, and that rebuild stores the new values, so one
  // change leads to one rebuild and not to one for every later signal.
  if (_peer)
    return _formatPeople() != _formatContext.people;
  return _server && _formatEmoji() != _formatContext.emoji;
}

void ChatItems::_updateFormatContext() {
  format::Context next;
  next.myId = _state ? _state->myId() : 0;
  next.people = _formatPeople();
  next.emoji = _formatEmoji();
  // Returning early keeps the revision, and with it the formatted bodies. Raising it makes the
  // kept ones outdated, without a need to clear them.
  if (next.myId == _formatContext.myId && next.people == _formatContext.people &&
      next.emoji == _formatContext.emoji)
    return;
  _formatContext = std::move(next);
  ++_formatRevision;
}

// Needs an item with a body, which holds for rows of the content "text". The result is kept by
// item key, as rows are made again far more often than their text changes.
QVariantList ChatItems::_formattedBody(const Item& item, const chat::BodyPart& part) const {
  const QString text = item.body->mid(part.from, part.to - part.from);
  // The key alone is not enough, since an edit, a further page or new names change the result. The
  // pointers are compared first because a `mid` over the whole text shares its buffer, which
  // spares comparing a long body.
  if (const auto kept = _formatted.constFind(item.key); kept != _formatted.constEnd()) {
    if (kept->revision == _formatRevision && kept->from == part.from &&
        kept->mentions == item.mentions &&
        (kept->text.constData() == text.constData() || kept->text == text))
      return kept->value;
  }
  // A copy, since the mentions belong to this one item. The shared context stays as
  // `_updateFormatContext` compares it.
  format::Context context = _formatContext;
  context.mentionIds = item.mentions;
  // A long code block cut by the page goes on in the rest of the body.
  const bool fenceContinues = part.more && item.body->indexOf(QLatin1String("```"), part.to) >= 0;
  const format::Formatted formatted = format::formatMessage(
      text, context, part.from > 0 ? QStringLiteral(u"\u2026") : QString(), fenceContinues);
  FormattedBody entry;
  entry.text = text;
  entry.from = part.from;
  entry.mentions = item.mentions;
  entry.revision = _formatRevision;
  // An empty list stands for plain text, for which the row's "bodyText" is enough.
  entry.value = formatted.plain() ? QVariantList() : format::toVariant(formatted);
  _formatted.insert(item.key, entry);
  return entry.value;
}

void ChatItems::showMore(const QString& itemKey) {
  // The rows' items tell whether more follows (a thread's replies are rows
  // too, though not top-level items).
  const QList<ChatRows::Entry>& entries = _rows.entries();
  // Asks the same as `_rowOf` does for the content "text", so a step is not counted for a card or
  // for a body already shown to its end.
  const bool more = std::any_of(entries.begin(), entries.end(), [&](const ChatRows::Entry& e) {
    if (e.itemKey != itemKey)
      return false;
    const Item* it = _at(e.place);
    return it != nullptr && it->body && !it->body->isEmpty() && !it->poll && !it->event &&
           !it->game && chat::bodyPart(*it->body, _bodySteps.value(itemKey)).more;
  });
  if (!more)
    return;
  _bodySteps.insert(itemKey, _bodySteps.value(itemKey) + 1);
  // The items did not change, so only the rows of this one are made again, under the step just
  // stored.
  _rebuildRows(nullptr, false, itemKey);
}

// ------------------------------------------------------------- older pages

void ChatItems::loadOlder() {
  // A second call while a page is on its way does nothing, so a scroll that asks repeatedly starts
  // one load at a time.
  if (!_state || !_channel || _peer || _loadingOlder)
    return;
  _loadingOlder = true;
  Q_EMIT loadingOlderChanged();
  // The answer comes later, when this object may be gone, so the callback tests the guarded
  // pointer first.
  QPointer<ChatItems> self(this);
  auto finish = [self] {
    if (!self)
      return;
    self->_loadingOlder = false;
    Q_EMIT self->loadingOlderChanged();
  };
  // The same callback ends a success and a failure. If only success cleared the flag, one failed
  // load would block every further one.
  _state->loadOlder(*_channel).then(this, finish).onFailed(this, finish);
}

}  // namespace vel::app
