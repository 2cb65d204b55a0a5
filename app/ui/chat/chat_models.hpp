// The chat view's smaller view models: the rights of one message's action
// sheet and toolbar (MessageActions), the typing line (TypingLine), the
// bottom area's posting rules with slow mode (PostingState) and a forum
// channel's post cards (ForumPosts).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/chat/chat_items.hpp"
#include "app/ui/chat/chat_rules.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

// What the user may do with the item `itemKey` of the view `items`.
class MessageActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::ChatItems* items READ items WRITE setItems NOTIFY inputsChanged)
  Q_PROPERTY(QString itemKey READ itemKey WRITE setItemKey NOTIFY inputsChanged)
  Q_PROPERTY(bool found READ found NOTIFY updated)
  Q_PROPERTY(bool canAct READ canAct NOTIFY updated)
  Q_PROPERTY(bool canDelete READ canDelete NOTIFY updated)
  Q_PROPERTY(bool canPin READ canPin NOTIFY updated)
  Q_PROPERTY(bool isPinned READ isPinned NOTIFY updated)
  Q_PROPERTY(bool reactions READ reactions NOTIFY updated)
  Q_PROPERTY(bool reply READ reply NOTIFY updated)
  Q_PROPERTY(bool thread READ thread NOTIFY updated)
  Q_PROPERTY(QString threadLabel READ threadLabel NOTIFY updated)
  Q_PROPERTY(bool edit READ edit NOTIFY updated)
  Q_PROPERTY(bool pin READ pin NOTIFY updated)
  Q_PROPERTY(QString pinLabel READ pinLabel NOTIFY updated)
  Q_PROPERTY(bool forward READ forward NOTIFY updated)
  Q_PROPERTY(bool copy READ copy NOTIFY updated)
  Q_PROPERTY(bool remove READ remove NOTIFY updated)
  Q_PROPERTY(QStringList quickReactions READ quickReactions CONSTANT)

 public:
  explicit MessageActions(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] ChatItems* items() const { return _items; }
  void setItems(ChatItems* items);
  [[nodiscard]] QString itemKey() const { return _key; }
  void setItemKey(const QString& key);

  [[nodiscard]] const chat::MessageRights& rights() const { return _current(); }
  [[nodiscard]] bool found() const {
    _current();
    return _found;
  }
  [[nodiscard]] bool canAct() const { return _current().canAct; }
  [[nodiscard]] bool canDelete() const { return _current().canDelete; }
  [[nodiscard]] bool canPin() const { return _current().canPin; }
  [[nodiscard]] bool isPinned() const { return _current().isPinned; }
  [[nodiscard]] bool reactions() const { return _current().reactions; }
  [[nodiscard]] bool reply() const { return _current().reply; }
  [[nodiscard]] bool thread() const { return _current().thread; }
  [[nodiscard]] QString threadLabel() const { return _current().threadLabel; }
  [[nodiscard]] bool edit() const { return _current().edit; }
  [[nodiscard]] bool pin() const { return _current().pin; }
  [[nodiscard]] QString pinLabel() const { return _current().pinLabel; }
  [[nodiscard]] bool forward() const { return _current().forward; }
  [[nodiscard]] bool copy() const { return _current().copy; }
  [[nodiscard]] bool remove() const { return _current().remove; }
  [[nodiscard]] static QStringList quickReactions() { return chat::quickReactions(); }

  // Whether pressing the emoji turns the user's reaction on (false: the
  // user gave it already and takes it back).
  Q_INVOKABLE bool reactionTurnsOn(const QString& emoji) const;

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  // Marks the rights out of date; they are worked out again when read, so
  // rows whose actions nobody looks at cost nothing per change.
  void _update();
  const chat::MessageRights& _current() const;

  QPointer<ChatItems> _items;
  QMetaObject::Connection _connection;
  QString _key;
  mutable bool _stale = true;
  mutable bool _found = false;
  mutable chat::MessageRights _rights;
};

// The line under the messages that names who types here.
class TypingLine : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY inputsChanged)
  Q_PROPERTY(QVariant peer READ peer WRITE setPeer NOTIFY inputsChanged)
  Q_PROPERTY(QVariant server READ server WRITE setServer NOTIFY inputsChanged)
  Q_PROPERTY(QVariantList users READ users NOTIFY updated)
  Q_PROPERTY(int count READ count NOTIFY updated)
  Q_PROPERTY(QString text READ text NOTIFY updated)
  Q_PROPERTY(QString suffix READ suffix NOTIFY updated)

 public:
  explicit TypingLine(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channel() const;
  void setChannel(const QVariant& channel);
  [[nodiscard]] QVariant peer() const;
  void setPeer(const QVariant& peer);
  [[nodiscard]] QVariant server() const;
  void setServer(const QVariant& server);

  [[nodiscard]] QVariantList users() const;
  [[nodiscard]] int count() const { return static_cast<int>(_users.size()); }
  // The whole line ("Bob is typing…", "3 people are typing…"), empty when
  // nobody types.
  [[nodiscard]] QString text() const;
  // What follows the one typist's name (shown as a name view), or the
  // whole line for several.
  [[nodiscard]] QString suffix() const;

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  void _reconnect();
  void _update();

  QPointer<AppState> _state;
  QMetaObject::Connection _connection;
  std::optional<qint64> _channel;
  std::optional<qint64> _peer;
  std::optional<qint64> _server;
  QList<qint64> _users;
};

// The bottom area: whether the user may post, the composer's hint, the
// slow-mode line and the notice shown instead of the composer.
class PostingState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY inputsChanged)
  Q_PROPERTY(QVariant peer READ peer WRITE setPeer NOTIFY inputsChanged)
  Q_PROPERTY(bool threadMode READ threadMode WRITE setThreadMode NOTIFY inputsChanged)
  Q_PROPERTY(bool canPost READ canPost NOTIFY updated)
  Q_PROPERTY(QString hint READ hint NOTIFY updated)
  Q_PROPERTY(QString slowModeText READ slowModeText NOTIFY updated)
  Q_PROPERTY(QString noticeKind READ noticeKind NOTIFY updated)
  Q_PROPERTY(QString notice READ notice NOTIFY updated)

 public:
  explicit PostingState(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channel() const;
  void setChannel(const QVariant& channel);
  [[nodiscard]] QVariant peer() const;
  void setPeer(const QVariant& peer);
  [[nodiscard]] bool threadMode() const { return _threadMode; }
  void setThreadMode(bool on);

  [[nodiscard]] const chat::Posting& posting() const { return _posting; }
  [[nodiscard]] bool canPost() const { return _posting.canPost; }
  [[nodiscard]] QString hint() const { return _posting.hint; }
  [[nodiscard]] QString slowModeText() const { return _posting.slowModeText; }
  [[nodiscard]] QString noticeKind() const { return _posting.noticeKind; }
  [[nodiscard]] QString notice() const { return _posting.notice; }

  // The rule's input as the state holds it now.
  [[nodiscard]] static chat::PostingInput inputFrom(const AppState& state,
                                                    std::optional<qint64> channel,
                                                    std::optional<qint64> peer, bool threadMode);

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  void _reconnect();
  void _update();

  QPointer<AppState> _state;
  QMetaObject::Connection _connection;
  std::optional<qint64> _channel;
  std::optional<qint64> _peer;
  bool _threadMode = false;
  chat::Posting _posting;
};

// The post cards of a forum channel: the view's visible top-level items
// that match the search, newest activity first, as keyed rows ("key" the
// post's item key, "heading", "body", "from", "webhook", "hookName",
// "replyCount", "lastActivityMs", "time").
class ForumPosts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::ChatItems* items READ items WRITE setItems NOTIFY inputsChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY inputsChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY updated)
  Q_PROPERTY(bool canPost READ canPost NOTIFY updated)
  Q_PROPERTY(QString timeoutText READ timeoutText NOTIFY updated)

 public:
  explicit ForumPosts(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] ChatItems* items() const { return _items; }
  void setItems(ChatItems* items);
  [[nodiscard]] QString query() const { return _query; }
  // The search as typed; white space around it is ignored.
  void setQuery(const QString& query);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  // Empty while some post matches.
  [[nodiscard]] QString emptyText() const { return _emptyText; }
  // The channel lets the user send (the "New post" button).
  [[nodiscard]] bool canPost() const { return _canPost; }
  // "You're timed out until …." while the server holds a time-out for the
  // user; else empty.
  [[nodiscard]] QString timeoutText() const { return _timeoutText; }

  // The message of a new post, or empty when the title is blank.
  Q_INVOKABLE static QString newPostText(const QString& title, const QString& message) {
    return chat::newPostText(title, message);
  }

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  void _reconnect();
  // Marks the rights out of date; they are worked out again when read, so
  // rows whose actions nobody looks at cost nothing per change.
  void _update();
  const chat::MessageRights& _current() const;

  QPointer<ChatItems> _items;
  QList<QMetaObject::Connection> _connections;
  QString _query;
  RowModel _rows;
  QString _emptyText;
  bool _canPost = false;
  QString _timeoutText;
};

}  // namespace vel::app
