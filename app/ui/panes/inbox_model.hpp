// The Home dashboard's digest: the greeting, the unread channels, the recent
// mentions of the signed-in user, the upcoming events and the recent direct
// conversations. `gatherInbox` is the rule over the servers and their
// messages, made of each channel's digest. InboxModel keeps the digests,
// reading a channel's loaded history or else (once) the core's local cache:
// a new message reads that message only, other changes of a channel's
// messages that channel's digest; a count changes its row, a direct
// conversation the recent rows. It keeps one list model per section.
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

// How the inbox reads a message (the state's shared reading; a fresh one
// when empty).
using InboxFactsOf = std::function<content::Facts(const UiMessage&)>;

// One text channel's part, whatever the time: the messages of others that
// mention `me` in their order, and the events of its folded messages by
// item key.
struct InboxDigest {
  QList<UiMessage> mentions;
  QList<std::pair<QString, content::EventInfo>> events;
};
[[nodiscard]] InboxDigest digestChannel(const QList<UiMessage>& messages, qint64 me,
                                        const InboxFactsOf& factsOf = {});
// A mention shows within the window, an event until an hour after its start.
[[nodiscard]] bool mentionShows(const UiMessage& message, qint64 nowMs);
[[nodiscard]] bool eventShows(const content::EventInfo& event, qint64 nowMs);

// Every text channel of every server, in list and channel order (dividers
// are skipped): its unread count, the messages of others that mention `me`
// within the window, and the events of its folded messages that have not
// started more than an hour ago.
[[nodiscard]] InboxGathering gatherInbox(
    const QList<UiServer>& servers, const QHash<qint64, int>& unread,
    const std::function<QList<UiMessage>(qint64 channel)>& messagesOf, qint64 me, qint64 nowMs,
    const InboxFactsOf& factsOf = {});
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

  // Builds again now (the servers' changes do it by themselves); the
  // digests of channels read before are kept.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  struct Channel {
    UiServer server;
    UiChannel channel;
    SortedRows::Rank rank;
  };
  struct Digest {
    InboxDigest found;
    bool hasEvents = false;  // it holds an event: every new message folds again
    qsizetype size = 0;      // the messages it was read from, and the newest id
    qint64 lastId = 0;
  };
  [[nodiscard]] QList<UiMessage> _messagesOf(qint64 channel) const;
  // Reads the channel's messages: only the new one when it was appended.
  void _digest(qint64 channel, bool fromCache);
  void _onMessages(qint64 channel);
  [[nodiscard]] std::optional<std::pair<SortedRows::Rank, QVariantMap>> _unreadRow(
      qint64 channel) const;
  void _putUnread(qint64 channel);
  void _showMentionsAndEvents();
  void _showRecent();
  void _showHeader();

  QPointer<AppState> _state;
  QHash<qint64, Channel> _channels;
  QHash<qint64, Digest> _digests;
  QHash<qint64, std::pair<QString, QString>> _previews;  // peer: last text, its preview
  QString _greeting;
  QString _summary;
  int _requests = 0;
  RowModel _unread;
  RowModel _mentions;
  RowModel _events;
  RowModel _recent;
  SortedRows _unreadSorted{_unread};
};

}  // namespace vel::app
