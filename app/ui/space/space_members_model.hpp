// The Members tab of a space's settings: everyone in the selected server in
// the loaded list's order, each with the marks of an owner, a bot and a
// time-out (with its tooltip) and the chips of the roles they hold in the
// server's role order. It asks the state for the list once per server
// while none is held; the rows follow the list in place as it changes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

// The rows of the tab: "key", "user", "handle", "owner", "bot",
// "timedOut", "timeoutTip" and "roles" (maps of "id", "name", "color").
// `timeLabel` makes the label of a time-out's end.
[[nodiscard]] QList<QVariantMap> spaceMemberRows(const QList<UiMember>& members,
                                                 const QList<UiRole>& roles,
                                                 const std::function<QString(qint64)>& timeLabel);

class SpaceMembersModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY rowsChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY rowsChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit SpaceMembersModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QVariant serverIdValue() const { return idValue(_server); }
  [[nodiscard]] RowModel* rows() { return &_rows; }

 Q_SIGNALS:
  void stateChanged();
  void rowsChanged();

 private:
  void _refresh();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  QSet<qint64> _asked;
  RowModel _rows;
};

}  // namespace vel::app
