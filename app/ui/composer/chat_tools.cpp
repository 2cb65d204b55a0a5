/*
 * Supplies the lists behind pinned messages and forwarding. Plain functions do the shaping: they
 * turn conversations into targets, filter these, fold stored messages into items and build the
 * rows and texts shown. PinsList loads the pins of one channel or direct conversation and reports
 * its progress as a phase, with a counter that drops outdated answers. ForwardTargets keeps the
 * filtered targets beside the rows made from them, and forward looks its destination up there
 * before it sends. Both check for a signed-out state before they ask it for anything.
 */
#include "app/ui/composer/chat_tools.hpp"

#include <QJSValue>
#include <QJsonDocument>
#include <algorithm>

#include "app/state/future.hpp"
#include "app/state/records.hpp"
#include "app/ui/components/ui_text.hpp"

namespace vel::app {

// The letter keeps the two id ranges apart: peer 7 is "d7" and channel 7 is "c7".
// ForwardTargets::forward finds its target by this text.
QString Destination::key() const {
  if (peer)
    return QStringLiteral("d%1").arg(*peer);
  return QStringLiteral("c%1").arg(channel ? channel->id : 0);
}

// Direct conversations come first, then the text channels server by server. An entry has either a
// peer or both a server and a channel; the code that reads entries dereferences them on that rule
// without a further check.
QList<Destination> destinations(const QList<UiDmThread>& threads, const QList<UiServer>& servers) {
  QList<Destination> out;
  for (const UiDmThread& t : threads)
    out.append(Destination{t.peer, std::nullopt, std::nullopt});
  for (const UiServer& s : servers)
    for (const UiChannel& c : s.channels)
      if (c.kind == UiChannelKind::text)
        out.append(Destination{std::nullopt, s, c});
  return out;
}

QList<Destination> filterDestinations(const QList<Destination>& all, const QString& query,
                                      const std::function<QString(qint64 peer)>& handleOf) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty())
    return all;
  QList<Destination> out;
  for (const Destination& d : all) {
    // A channel also matches by its server's name, so typing that name lists all text channels of
    // the server. Both sides are lower-cased, and the query may match anywhere in the name.
    const bool found =
        d.peer ? handleOf(*d.peer).toLower().contains(q)
               : (d.channel->name.toLower().contains(q) || d.server->name.toLower().contains(q));
    if (found)
      out.append(d);
  }
  return out;
}

QList<content::Raw> dmRaws(const QList<UiDm>& dms, qint64 myId, qint64 peer) {
  QList<content::Raw> raws;
  raws.reserve(dms.size());
  // A direct message gets no id here, and its sender is worked out from `mine`, as there are only
  // two possible ones.
  for (const UiDm& dm : dms)
    raws.append(content::Raw{std::nullopt, dm.mine ? myId : peer, dm.atMs, dm.text});
  return raws;
}

QList<content::Raw> channelRaws(const QList<UiMessage>& messages) {
  QList<content::Raw> raws;
  raws.reserve(messages.size());
  for (const UiMessage& m : messages)
    raws.append(content::Raw{m.id, m.from, m.sentAtMs, m.text});
  return raws;
}

QList<content::Item> pinnedInDm(const QList<UiDm>& dms, qint64 myId, qint64 peer) {
  QList<content::Item> out;
  // The whole history is folded, because whether an item is pinned is known only from the folded
  // result. Walking it backwards puts the newest pins first.
  const QList<content::Item> items = content::fold(dmRaws(dms, myId, peer));
  for (auto it = items.crbegin(); it != items.crend(); ++it)
    if (it->pinned)
      out.append(*it);
  return out;
}

QList<content::Item> pinnedInChannel(const QList<UiMessage>& pins) {
  // The server answers newest first; the fold wants the oldest first.
  QList<UiMessage> oldestFirst(pins.crbegin(), pins.crend());
  // No check of `pinned` is needed, as the input holds nothing but pins. The result is turned
  // round again so that the newest pin leads, as in pinnedInDm.
  QList<content::Item> items = content::fold(channelRaws(oldestFirst));
  std::reverse(items.begin(), items.end());
  return items;
}

QString tileSubtitle(const content::Item& item) {
  // The first match wins: a poll or an event hides the body, and a body hides the attachments, of
  // which only the first is named.
  if (item.poll)
    return QStringLiteral(u"\U0001F4CA ") + item.poll->question;
  if (item.event)
    return QStringLiteral(u"\U0001F4C5 ") + item.event->title;
  if (item.body && !item.body->isEmpty())
    return *item.body;
  if (!item.attachments.isEmpty())
    return QStringLiteral(u"\U0001F4CE ") + item.attachments.front().name;
  return {};
}

QString tileMeta(const std::optional<QString>& place, qint64 sentAtMs) {
  QStringList parts;
  if (place)
    parts << *place;
  if (sentAtMs != 0)
    parts << UiText::timeLabel(sentAtMs);
  // The separator appears only between two parts: with no place and a time of 0 the result is
  // empty.
  return parts.join(QStringLiteral(" · "));
}

QVariantMap tileRow(const content::Item& item, std::optional<qint64> server,
                    const std::optional<QString>& place) {
  return {{QStringLiteral("key"), item.key},
          {QStringLiteral("from"), item.from},
          {QStringLiteral("serverId"), idValue(server)},
          {QStringLiteral("meta"), tileMeta(place, item.sentAtMs)},
          {QStringLiteral("subtitle"), tileSubtitle(item)},
          {QStringLiteral("sentAtMs"), item.sentAtMs}};
}

QString forwardCopy(const content::Item& item, const QString& fromName) {
  // Only the body and the attachments are carried over, under the name of the first author. An
  // item without a body becomes a message with empty text.
  content::TextOptions options;
  options.attachments = item.attachments;
  options.forwardedFrom = fromName;
  return content::textMessage(item.body.value_or(QString()), options);
}

// ---------------------------------------------------------------------------

void PinsList::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}
QVariant PinsList::channelId() const {
  return idValue(_channel);
}
void PinsList::setChannelId(const QVariant& id) {
  // The setters store and signal but do not load, so load() has to be called after the target is
  // set. If both a channel and a peer are set, load() takes the channel.
  _channel = idFrom(id);
  Q_EMIT stateChanged();
}
QVariant PinsList::dmPeer() const {
  return idValue(_dm);
}
void PinsList::setDmPeer(const QVariant& id) {
  _dm = idFrom(id);
  Q_EMIT stateChanged();
}

void PinsList::_setPhase(const QString& phase, const QString& error) {
  // Both are stored before the one signal, so a listener never pairs a new phase with an old
  // error.
  _phase = phase;
  _error = error;
  Q_EMIT phaseChanged();
}

void PinsList::_show(const QList<content::Item>& items, std::optional<qint64> server) {
  QList<QVariantMap> rows;
  for (const content::Item& item : items)
    rows.append(tileRow(item, server, std::nullopt));
  // The rows go in before the phase changes, so "list" is announced only once there is something
  // to show.
  _rows.assign(rows);
  _setPhase(rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list"));
}

void PinsList::load() {
  // Raised even when nothing will be asked, so an answer still on its way for the former target
  // cannot fill the emptied list.
  const int generation = ++_generation;
  // A signed-out state has no session to ask.
  if (!_state || _state->signedOut() || (!_channel && !_dm)) {
    _show({}, std::nullopt);
    return;
  }
  _setPhase(QStringLiteral("loading"));
  if (!_channel) {
    try {
      // The direct history is read in this call without a future, so no generation check is
      // needed, and a failure arrives as an exception right here.
      _show(pinnedInDm(_state->core().dmHistory(*_dm), _state->myId(), *_dm), std::nullopt);
    } catch (...) {
      _rows.assign({});
      _setPhase(QStringLiteral("failed"), failureText(std::current_exception()));
    }
    return;
  }
  // Taken now rather than in the answer, because the state may have moved to another server by
  // then and the rows would carry the wrong id.
  const std::optional<qint64> server = _state->serverId();
  QPointer<PinsList> self(this);
  _state->loadPins(*_channel).then(
      uiContext(), [self, generation, server](QFuture<QList<UiMessage>> done) {
        // A later load, or a dialog that is gone, drops this answer.
        if (!self || self->_generation != generation)
          return;
        try {
          self->_show(pinnedInChannel(done.result()), server);
        } catch (...) {
          // Clears rows of an earlier load, so that none remain beside the failure text.
          self->_rows.assign({});
          self->_setPhase(QStringLiteral("failed"), failureText(std::current_exception()));
        }
      });
}

// ---------------------------------------------------------------------------

void ForwardTargets::setState(AppState* state) {
  if (_state == state)
    return;
  // Drops the link to the former state, whose server changes would otherwise still refresh this
  // list.
  QObject::disconnect(_serversConnection);
  _state = state;
  if (_state)
    _serversConnection = connect(_state, &AppState::serversChanged, this, &ForwardTargets::refresh);
  Q_EMIT stateChanged();
  refresh();
}

void ForwardTargets::setQuery(const QString& query) {
  if (query == _query)
    return;
  _query = query;
  Q_EMIT queryChanged();
  refresh();
}

void ForwardTargets::refresh() {
  if (!_state || _state->signedOut()) {
    // _shown and the rows are emptied together. If _shown kept its entries, forward could still
    // find a target that is no longer listed.
    _shown.clear();
    _rows.assign({});
    return;
  }
  const QList<UiDmThread> threads = _state->dmThreads();
  AppState* st = _state;
  _shown = filterDestinations(destinations(threads, st->servers()), _query,
                              [st](qint64 peer) { return st->handleOf(peer, std::nullopt); });
  QList<QVariantMap> rows;
  for (const Destination& d : _shown) {
    QVariantMap row{{QStringLiteral("key"), d.key()}};
    if (d.peer) {
      row.insert(QStringLiteral("kind"), QStringLiteral("dm"));
      row.insert(QStringLiteral("peer"), *d.peer);
    } else {
      row.insert(QStringLiteral("kind"), QStringLiteral("channel"));
      row.insert(QStringLiteral("channelId"), d.channel->id);
      row.insert(QStringLiteral("serverId"), d.server->id);
      row.insert(QStringLiteral("name"), d.channel->name);
      row.insert(QStringLiteral("serverName"), d.server->name);
    }
    rows.append(row);
  }
  _rows.assign(rows);
}

PendingCall* ForwardTargets::forward(const QString& destinationKey, const QString& body,
                                     const QVariantList& attachments, const QString& fromName) {
  if (!_state || _state->signedOut())
    return nullptr;
  // The search covers just the targets listed now. One that the query has since filtered out is
  // not found, and the caller gets null, as it does when signed out.
  const auto found = std::find_if(_shown.cbegin(), _shown.cend(),
                                  [&](const Destination& d) { return d.key() == destinationKey; });
  if (found == _shown.cend())
    return nullptr;
  content::Item item;
  item.body = body;
  for (QVariant a : attachments) {
    // A map that went through JavaScript arrives wrapped.
    if (a.canConvert<QJSValue>() && a.typeId() == qMetaTypeId<QJSValue>())
      a = a.value<QJSValue>().toVariant();
    // Attachments are read from the content module's own JSON type, so the variant goes through
    // JSON text to get there.
    const QByteArray json = QJsonDocument::fromVariant(a).toJson(QJsonDocument::Compact);
    // The last argument makes a parse error return a discarded value instead of throwing. An
    // attachment that cannot be read is left out, and the rest is still sent.
    const auto parsed = content::Json::parse(json.toStdString(), nullptr, false);
    if (const auto att =
            parsed.is_discarded() ? std::nullopt : content::Attachment::fromJson(parsed))
      item.attachments.append(*att);
  }
  // Exactly one of channel and peer is set, following from how destinations() builds its entries.
  const std::optional<qint64> channel =
      found->channel ? std::optional<qint64>(found->channel->id) : std::nullopt;
  const std::optional<qint64> peer = found->peer;
  return PendingCall::track(_state->sendRaw(forwardCopy(item, fromName), channel, peer), this);
}

PendingCall* ForwardTargets::authorName(qint64 user, const QVariant& server) {
  if (!_state || _state->signedOut())
    return nullptr;
  // The lambda reduces the profile to the user name, the only part the caller receives.
  return PendingCall::track(_state->profileOf(user, idFrom(server)), this,
                            [](const UiProfile& p) { return QVariant(p.username); });
}

}  // namespace vel::app
