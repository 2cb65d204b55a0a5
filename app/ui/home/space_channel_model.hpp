// SpaceChannelModel: the rows of one space's channel list, in the server's
// order: a heading for each divider and a row for each other channel, with
// its icon, weight, unread count, selection and trailing control. Whoever
// may manage the space's channels (it is the selected space and the user
// holds Manage channels) gets the settings buttons and may reorder rows;
// `reorderedIds` gives the id list for a row moved from one place to
// another. Rows are keyed by channel id and updated in place.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/state/records.hpp"

namespace vel::app {

// One row of a space's channel list.
struct SpaceChannelRow {
  qint64 id = 0;
  QString name;
  bool divider = false;
  QString icon;
  bool live = false;
  int unread = 0;
  bool selected = false;
  QString trailing;
  bool voice = false;
  UiChannel channel;
  bool operator==(const SpaceChannelRow&) const = default;
};

class SpaceChannelModel : public KeyedListModel<SpaceChannelRow, qint64> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue WRITE setServerId NOTIFY serverIdChanged)
  Q_PROPERTY(bool mayManage READ mayManage NOTIFY summaryChanged)
  // The space has no text channel: only dividers, or nothing at all.
  Q_PROPERTY(bool notAdded READ notAdded NOTIFY summaryChanged)
  Q_PROPERTY(int count READ count NOTIFY summaryChanged)

 public:
  enum Role {
    ChannelIdRole = Qt::UserRole + 1,
    NameRole,
    KindRole,     // "channel" or "divider"
    HeadingRole,  // a divider's name in capitals
    IconRole,
    LiveRole,  // the user is in this channel's voice room
    BoldRole,
    UnreadRole,
    SelectedRole,
    TrailingRole,  // "settings", "join" or ""
    VoiceRole,
    RecordRole,
  };

  using Row = SpaceChannelRow;

  // The channel's icon name: the sound wave or the speaker for a voice
  // channel (in its room or not), then the megaphone, the forum bubbles,
  // the hash sign for a channel everyone sees, else the padlock.
  [[nodiscard]] static QString iconFor(const UiChannel& channel, bool inRoom);
  // The control at a row's end: the settings cog for a manager, the join
  // button on a voice channel whose room the user is not in, else none.
  [[nodiscard]] static QString trailingFor(bool mayManage, const UiChannel& channel, bool inRoom);
  // `ids` with the id at `from` taken out and put in at `to` (an index of
  // the result); empty when nothing moves or an index is outside the list.
  [[nodiscard]] static QList<qint64> reordered(const QList<qint64>& ids, int from, int to);
  [[nodiscard]] static QList<Row> rowsFor(const UiServer& server, const QHash<qint64, int>& unread,
                                          std::optional<qint64> selectedChannel,
                                          std::optional<qint64> room, bool mayManage);

  explicit SpaceChannelModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant serverIdValue() const;
  void setServerId(const QVariant& id);
  [[nodiscard]] bool mayManage() const { return _mayManage; }
  [[nodiscard]] bool notAdded() const { return _notAdded; }
  [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }

  // The ids of all rows with the row at `from` put at `to`, for
  // reorderChannels; empty when the move changes nothing.
  Q_INVOKABLE QVariantList reorderedIds(int from, int to) const;

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();
  void serverIdChanged();
  void summaryChanged();

 private:
  void _rebuild();
  void _assign(const QList<Row>& next);

  QPointer<AppState> _state;
  QList<QMetaObject::Connection> _connections;
  std::optional<qint64> _serverId;
  bool _mayManage = false;
  bool _notAdded = false;
};

}  // namespace vel::app
