// The Home dashboard's digest: the greeting, the unread channels, the recent
// mentions of the signed-in user, the upcoming events and the recent direct
// conversations. `gatherInbox` is the rule over the servers and their
// messages; InboxModel runs it on every change of the state, reading each
// channel's loaded history or else the core's local cache, and keeps one
// list model per section.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include <QtQml/qqmlregistration.h>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

struct InboxUnread {
  UiServer server;
  UiChannel channel;
  int count = 0;
};
struct InboxMention {
  UiServer server;
  UiChannel channel;
  UiMessage message;
};
struct InboxEvent {
  UiServer server;
  UiChannel channel;
  QString key;  // the event item's key
  content::EventInfo event;
};
struct InboxGathering {
  QList<InboxUnread> unread;
  QList<InboxMention> mentions;  // newest first
  QList<InboxEvent> events;      // soonest first
};

// Mentions count for 14 days; events until an hour after they started.
inline constexpr qint64 kMentionWindowMs = 1'209'600'000;
inline constexpr qint64 kEventGraceMs = 3'600'000;

// Every text channel of every server, in list and channel order (dividers
// are skipped): its unread count, the messages of others that mention `me`
// within the window, and the events of its folded messages that have not
// started more than an hour ago.
[[nodiscard]] InboxGathering gatherInbox(
    const QList<UiServer>& servers, const QHash<qint64, int>& unread,
    const std::function<QList<UiMessage>(qint64 channel)>& messagesOf, qint64 me, qint64 nowMs);
// "Good morning" before 12, "Good afternoon" from 12 to 17, "Good evening"
// from 18.
[[nodiscard]] QString greetingFor(int hour);
// "1 friend request", "2 friend requests".
[[nodiscard]] QString friendRequestsText(int count);

class InboxModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString greeting READ greeting NOTIFY updated)
  Q_PROPERTY(QString summary READ summary NOTIFY updated)
  Q_PROPERTY(int requests READ requests NOTIFY updated)
  Q_PROPERTY(QString requestsText READ requestsText NOTIFY updated)
  Q_PROPERTY(QAbstractItemModel* unreadRows READ unreadRows CONSTANT)
  Q_PROPERTY(QAbstractItemModel* mentionRows READ mentionRows CONSTANT)
  Q_PROPERTY(QAbstractItemModel* eventRows READ eventRows CONSTANT)
  Q_PROPERTY(QAbstractItemModel* recentRows READ recentRows CONSTANT)

 public:
  static constexpr int kMentionRows = 10;
  static constexpr int kEventRows = 6;
  static constexpr int kRecentRows = 8;

  explicit InboxModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString greeting() const { return _greeting; }
  [[nodiscard]] QString summary() const { return _summary; }
  [[nodiscard]] int requests() const { return _requests; }
  [[nodiscard]] QString requestsText() const { return friendRequestsText(_requests); }
  [[nodiscard]] RowModel* unreadRows() { return &_unread; }
  [[nodiscard]] RowModel* mentionRows() { return &_mentions; }
  [[nodiscard]] RowModel* eventRows() { return &_events; }
  [[nodiscard]] RowModel* recentRows() { return &_recent; }

  // Builds again now. The state's changes do it by themselves, once for all
  // the changes of one pass of the event loop (a build reads every
  // channel's messages).
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _schedule();

  QPointer<AppState> _state;
  bool _scheduled = false;
  QString _greeting;
  QString _summary;
  int _requests = 0;
  RowModel _unread;
  RowModel _mentions;
  RowModel _events;
  RowModel _recent;
};

}  // namespace vel::app
