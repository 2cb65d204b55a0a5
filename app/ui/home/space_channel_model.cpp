#include "space_channel_model.hpp"

#include <QHash>

#include "app/calls/call_manager.hpp"

namespace vel::app {

namespace {

constexpr qint64 kManageChannels = 4;

}  // namespace

QString SpaceChannelModel::iconFor(const UiChannel& channel, bool inRoom) {
  if (channel.voice)
    return inRoom ? QStringLiteral("sound-wave") : QStringLiteral("speaker");
  if (channel.announcement)
    return QStringLiteral("megaphone");
  if (channel.forum)
    return QStringLiteral("forum");
  if (channel.everyone)
    return QStringLiteral("hash");
  return QStringLiteral("lock");
}

QString SpaceChannelModel::trailingFor(bool mayManage, const UiChannel& channel, bool inRoom) {
  if (mayManage)
    return QStringLiteral("settings");
  if (channel.voice && !inRoom)
    return QStringLiteral("join");
  return {};
}

QList<qint64> SpaceChannelModel::reordered(const QList<qint64>& ids, int from, int to) {
  const int n = static_cast<int>(ids.size());
  if (from < 0 || to < 0 || from >= n || to >= n || from == to)
    return {};
  QList<qint64> out = ids;
  out.move(from, to);
  return out;
}

QList<SpaceChannelModel::Row> SpaceChannelModel::rowsFor(const UiServer& server,
                                                         const QHash<qint64, int>& unread,
                                                         std::optional<qint64> selectedChannel,
                                                         std::optional<qint64> room,
                                                         bool mayManage) {
  QList<Row> rows;
  rows.reserve(server.channels.size());
  for (const UiChannel& c : server.channels) {
    Row row;
    row.id = c.id;
    row.name = c.name;
    row.channel = c;
    row.divider = c.kind == UiChannelKind::divider;
    if (!row.divider) {
      const bool inRoom = c.voice && room == c.id;
      row.icon = iconFor(c, inRoom);
      row.live = inRoom;
      row.unread = unread.value(c.id);
      row.selected = selectedChannel == c.id;
      row.trailing = trailingFor(mayManage, c, inRoom);
      row.voice = c.voice;
    }
    rows << row;
  }
  return rows;
}

SpaceChannelModel::SpaceChannelModel(QObject* parent)
    : KeyedListModel([](const Row& row) { return row.id; }, parent) {}

void SpaceChannelModel::setState(AppState* state) {
  if (_state == state)
    return;
  for (const auto& c : std::as_const(_connections))
    disconnect(c);
  _connections.clear();
  _state = state;
  if (_state) {
    const auto rebuild = [this] {
      _rebuild();
    };
    _connections << connect(_state, &AppState::serversChanged, this, rebuild)
                 << connect(_state, &AppState::selectionChanged, this, rebuild)
                 << connect(_state, &AppState::unreadChanged, this, rebuild)
                 << connect(&_state->calls(), &CallManager::changed, this, rebuild);
  }
  Q_EMIT stateChanged();
  _rebuild();
}

QVariant SpaceChannelModel::serverIdValue() const {
  return _serverId ? QVariant(*_serverId) : QVariant::fromValue(nullptr);
}

void SpaceChannelModel::setServerId(const QVariant& id) {
  const auto next = idFrom(id);
  if (next == _serverId)
    return;
  _serverId = next;
  Q_EMIT serverIdChanged();
  _rebuild();
}

QVariantList SpaceChannelModel::reorderedIds(int from, int to) const {
  QList<qint64> ids;
  for (const Row& r : _rows)
    ids << r.id;
  QVariantList out;
  for (const qint64 id : reordered(ids, from, to))
    out << QVariant(id);
  return out;
}

void SpaceChannelModel::_rebuild() {
  QList<Row> next;
  bool mayManage = false;
  bool notAdded = true;
  if (_state && _serverId) {
    if (const auto server = _state->serverById(*_serverId)) {
      mayManage = _state->serverId() == _serverId && _state->can(kManageChannels);
      std::optional<qint64> room;
      if (const auto& call = _state->calls().call())
        room = call->room;
      next = rowsFor(*server, _state->unread(),
                     _state->serverId() == _serverId ? _state->channelId() : std::nullopt, room,
                     mayManage);
      for (const UiChannel& c : server->channels)
        if (c.kind == UiChannelKind::text)
          notAdded = false;
    }
  }
  _assign(next);
  if (mayManage != _mayManage || notAdded != _notAdded) {
    _mayManage = mayManage;
    _notAdded = notAdded;
    Q_EMIT summaryChanged();
  }
}

void SpaceChannelModel::_assign(const QList<Row>& next) {
  const int before = count();
  assignRows(next);
  if (before != count())
    Q_EMIT summaryChanged();
}

QVariant SpaceChannelModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
    return {};
  const Row& r = _rows[index.row()];
  switch (role) {
    case ChannelIdRole:
      return QVariant(r.id);
    case NameRole:
      return r.name;
    case KindRole:
      return r.divider ? QStringLiteral("divider") : QStringLiteral("channel");
    case HeadingRole:
      return r.divider ? r.name.toUpper() : QString();
    case IconRole:
      return r.icon;
    case LiveRole:
      return r.live;
    case BoldRole:
      return r.unread >= 1;
    case UnreadRole:
      return r.unread;
    case SelectedRole:
      return r.selected;
    case TrailingRole:
      return r.trailing;
    case VoiceRole:
      return r.voice;
    case RecordRole:
      return recordMap(r.channel);
    default:
      return {};
  }
}

QHash<int, QByteArray> SpaceChannelModel::roleNames() const {
  return {{ChannelIdRole, "channelId"}, {NameRole, "name"},     {KindRole, "kind"},
          {HeadingRole, "heading"},     {IconRole, "icon"},     {LiveRole, "live"},
          {BoldRole, "bold"},           {UnreadRole, "unread"}, {SelectedRole, "selected"},
          {TrailingRole, "trailing"},   {VoiceRole, "voice"},   {RecordRole, "record"}};
}

}  // namespace vel::app
