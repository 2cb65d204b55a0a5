// The rows of the small conversation list that stands in for the Messages
// screen: the direct conversations (newest first, from the core's local
// cache) and then the group chats, each with its unread count.
#pragma once

#include <QObject>
#include <QPointer>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class ConversationRows : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // Rows: "key", "kind" ("dm" or "group"), "peer" or "server" (a server
  // record under "record"), "name" (groups), "preview" and "unread".
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit ConversationRows(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* rows() { return &_rows; }

 Q_SIGNALS:
  void stateChanged();

 private:
  void _refresh();

  QPointer<AppState> _state;
  RowModel _rows;
};

}  // namespace vel::app
