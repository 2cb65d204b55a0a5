// The view models of the conversation list, the moments screens and the
// group dialogs. Each reads the application state and follows its change
// notices; lists are row models brought up to date in place.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/services/clock.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/components/busy_flag.hpp"
#include "app/ui/panes/row_model.hpp"
#include "app/ui/social/social_rules.hpp"

namespace vel::app {

// Texts and checks the social screens ask for outside a model.
class SocialText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SocialText(QObject* parent = nullptr) : QObject(parent) {}

  // The short time of a row or a moment, against the state's clock (the
  // wall clock without a state).
  Q_INVOKABLE static QString shortTime(qint64 ms, vel::app::AppState* state = nullptr);
  Q_INVOKABLE static bool hasAcceptedFriends(vel::app::AppState* state);
  // The box a picture of the sender's declared size takes shown whole in
  // a box of `boxWidth` by `boxHeight`.
  Q_INVOKABLE static QSize fittedPicture(const QVariant& width, const QVariant& height,
                                         int boxWidth, int boxHeight);
  // Whether any accepted friend is not a member of the group (its loaded
  // member list; nobody counts as a member while it is not loaded).
  Q_INVOKABLE static bool canAddToGroup(vel::app::AppState* state, qint64 server);
};

// The "Messages" column: the search, the friends row and the conversation
// rows. A new message, a read or a conversation's change touches that
// conversation's row only (moved to its place by its time); the servers,
// friends, blocks, the search and a reread of the conversations build the
// rows again, in place. A row: "key" ("d:<peer>" or "g:<server>"), "group", "peer" or
// "server" with "record" (the group's server record), "channel" (a group's
// first text channel or null), "name", "preview", "time" (ms, 0 = none),
// "timeText", "unread", "unreadText" and "selected".
class ConversationListModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(bool showStrip READ showStrip NOTIFY searchChanged)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY updated)
  Q_PROPERTY(bool empty READ empty NOTIFY updated)
  Q_PROPERTY(QString friendsPreview READ friendsPreview NOTIFY updated)
  Q_PROPERTY(int friendsCount READ friendsCount NOTIFY updated)
  Q_PROPERTY(bool friendsSelected READ friendsSelected NOTIFY updated)

 public:
  explicit ConversationListModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString search() const { return _search; }
  // Stores the text trimmed.
  void setSearch(const QString& search);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] bool showStrip() const { return _search.isEmpty(); }
  [[nodiscard]] QString emptyText() const;
  [[nodiscard]] bool empty() const { return _rows.count() == 0; }
  [[nodiscard]] QString friendsPreview() const { return _friendsPreview; }
  [[nodiscard]] int friendsCount() const { return _friendsCount; }
  [[nodiscard]] bool friendsSelected() const { return _friendsSelected; }

  // Opens the row's conversation.
  Q_INVOKABLE vel::app::PendingCall* open(const QVariantMap& row);

 Q_SIGNALS:
  void stateChanged();
  void searchChanged();
  void updated();

 private:
  void _refresh();
  void _updateDm(qint64 peer);
  void _updateGroup(qint64 channel);
  void _reselect();
  void _updateFriends();
  // The row of one source (none when hidden: blocked or not matching the
  // search), with its rank in the list.
  [[nodiscard]] std::optional<std::pair<SortedRows::Rank, QVariantMap>> _dmRow(
      const UiDmThread& thread);
  [[nodiscard]] std::optional<std::pair<SortedRows::Rank, QVariantMap>> _groupRow(
      const UiServer& group, int index) const;
  [[nodiscard]] QVariantMap _rowMap(const social::ConvRow& row, const UiServer* group) const;
  [[nodiscard]] bool _selected(const QVariantMap& row) const;

  QPointer<AppState> _state;
  QString _search;
  RowModel _rows;
  SortedRows _sorted{_rows};
  // The group chats by their first text channel, and their place in the
  // server list.
  QHash<qint64, qint64> _groupOfChannel;
  QHash<qint64, int> _groupIndex;
  // Each direct conversation's last text and its preview, read once.
  QHash<qint64, std::pair<QString, QString>> _previews;
  QString _friendsPreview;
  int _friendsCount = 0;
  bool _friendsSelected = false;
  // Once a minute the rows' times ("5m") are brought up to date; only rows
  // whose text changed are told.
  std::shared_ptr<void> _minuteTicker;
};

// The moments strip and the Moments page. A strip row: "key", "user",
// "label", "ring" ("unseen", "seen" or "none"), "own", "entry" (the entry's
// record map, or null for my bubble without moments). A card row: "key",
// "user", "title", "line", "unseen", "entry".
class MomentsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QAbstractItemModel* strip READ strip CONSTANT)
  Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)
  Q_PROPERTY(bool empty READ empty NOTIFY updated)
  // My own entry's record map, or null.
  Q_PROPERTY(QVariant mine READ mine NOTIFY updated)

 public:
  explicit MomentsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* strip() { return &_strip; }
  [[nodiscard]] RowModel* cards() { return &_cards; }
  [[nodiscard]] bool empty() const { return _cards.count() == 0; }
  [[nodiscard]] QVariant mine() const { return _mine; }

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  RowModel _strip;
  RowModel _cards;
  QVariant _mine;
};

// The viewer of one user's moments: the items of the last day, the current
// one, and its six-second progress on the state's clock.
class MomentViewerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariantMap entry READ entry WRITE setEntry NOTIFY stateChanged)
  Q_PROPERTY(bool own READ own NOTIFY stateChanged)
  Q_PROPERTY(qint64 user READ user NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY itemsChanged)
  Q_PROPERTY(int count READ count NOTIFY itemsChanged)
  // The number of progress bars: one while loading.
  Q_PROPERTY(int bars READ bars NOTIFY itemsChanged)
  Q_PROPERTY(int index READ index NOTIFY currentChanged)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
  // The current item: "key", "text", "time", "timeText", "picture" (its
  // first picture's attachment map, or null) and "summary" (the owner's
  // line of reactions).
  Q_PROPERTY(QVariantMap current READ current NOTIFY currentChanged)
  Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
  Q_PROPERTY(bool closed READ closed NOTIFY closeRequested)
  Q_PROPERTY(QStringList reactions READ reactions CONSTANT)

 public:
  // Taps this close to the card's left edge go back.
  static constexpr qreal kBackZone = 120;
  static constexpr int kTickMs = 33;

  explicit MomentViewerModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariantMap entry() const { return _entryMap; }
  void setEntry(const QVariantMap& entry);
  // The clock of the progress (the state's clock unless set).
  void setClock(std::shared_ptr<Clock> clock) { _clock = std::move(clock); }

  [[nodiscard]] bool own() const;
  [[nodiscard]] qint64 user() const { return _entry.user; }
  [[nodiscard]] bool loading() const { return !_items.has_value(); }
  [[nodiscard]] int count() const { return _items ? static_cast<int>(_items->size()) : 0; }
  [[nodiscard]] int bars() const { return _items ? count() : 1; }
  [[nodiscard]] int index() const { return _index; }
  [[nodiscard]] bool hasCurrent() const { return _index >= 0 && _index < count(); }
  [[nodiscard]] QVariantMap current() const;
  [[nodiscard]] qreal progress() const { return _progress; }
  [[nodiscard]] bool paused() const { return _paused; }
  [[nodiscard]] bool closed() const { return _closed; }
  [[nodiscard]] QStringList reactions() const;
  [[nodiscard]] const QList<content::Item>& items() const;

  // Loads the items (again); the index stays.
  Q_INVOKABLE void load();
  // Shows these items (the loaded ones): the index stays where it was, or
  // on the last item when fewer came, and a non-empty list plays from 0.
  void setItems(QList<content::Item> items);
  Q_INVOKABLE void next();
  Q_INVOKABLE void prev();
  // A tap on the card at `x` from its left edge.
  Q_INVOKABLE void tapAt(qreal x);
  // Holds the progress where it is, and runs it on from there.
  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void close();
  // Brings the progress to the clock's time; at the end, the next item.
  Q_INVOKABLE void tick();
  Q_INVOKABLE vel::app::PendingCall* react(const QString& emoji);

 Q_SIGNALS:
  void stateChanged();
  void itemsChanged();
  void currentChanged();
  void progressChanged();
  void pausedChanged();
  void closeRequested();
  void loadFailed(const QVariant& error);

 private:
  [[nodiscard]] qint64 _now() const;
  void _restart();
  void _setProgress(qreal value);
  void _startTicking();

  QPointer<AppState> _state;
  std::shared_ptr<Clock> _clock;
  QVariantMap _entryMap;
  UiMoments _entry;
  std::optional<QList<content::Item>> _items;
  int _index = 0;
  qreal _progress = 0;
  bool _paused = false;
  bool _closed = false;
  bool _running = false;
  qint64 _runStart = 0;
  qint64 _elapsedBefore = 0;
  std::shared_ptr<void> _ticker;
  quint64 _generation = 0;
};

// The post dialog: the text, the picture and whether it may be shared.
class PostMomentModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  // The picture's attachment map, or null.
  Q_PROPERTY(QVariant picture READ picture WRITE setPicture NOTIFY changed)
  // Picking and uploading a picture (set by the view around the picker).
  Q_PROPERTY(bool picking READ picking WRITE setPicking NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)

 public:
  explicit PostMomentModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString text() const { return _text; }
  void setText(const QString& text);
  [[nodiscard]] QVariant picture() const { return _picture; }
  void setPicture(const QVariant& picture);
  [[nodiscard]] bool picking() const { return _picking; }
  void setPicking(bool picking);
  [[nodiscard]] bool busy() const { return _picking || _sharing.busy(); }
  [[nodiscard]] bool canShare() const;
  [[nodiscard]] int maxLength() const;

  // Posts the trimmed text with the picture; null while it may not.
  Q_INVOKABLE vel::app::PendingCall* share();

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  QPointer<AppState> _state;
  QString _text;
  QVariant _picture;
  bool _picking = false;
  BusyFlag _sharing;
};

// The new-group dialog: the accepted friends to tick, at most nine. A row:
// "key", "user", "handle", "picked", "enabled".
class NewGroupModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
  Q_PROPERTY(QString pickedText READ pickedText NOTIFY changed)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
  Q_PROPERTY(int nameMax READ nameMax CONSTANT)

 public:
  explicit NewGroupModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString name() const { return _name; }
  void setName(const QString& name);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] int pickedCount() const { return static_cast<int>(_picked.size()); }
  [[nodiscard]] QString pickedText() const;
  [[nodiscard]] bool canCreate() const { return !_picked.isEmpty(); }
  [[nodiscard]] int nameMax() const;
  [[nodiscard]] const QList<qint64>& picked() const { return _picked; }
  // The name the group gets.
  [[nodiscard]] Q_INVOKABLE QString groupName() const;

  // Ticks or unticks a friend; a tenth pick is refused.
  Q_INVOKABLE void toggle(qint64 user);
  // Makes the group (null while nobody is picked).
  Q_INVOKABLE vel::app::PendingCall* create();

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  void _refresh();

  QPointer<AppState> _state;
  QString _name;
  QList<qint64> _picked;
  RowModel _rows;
};

// The add-to-group dialog: the accepted friends who are not members. A
// row: "key", "user", "handle".
class AddToGroupModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(qint64 server READ server WRITE setServer NOTIFY stateChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit AddToGroupModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] qint64 server() const { return _server; }
  void setServer(qint64 server);
  [[nodiscard]] RowModel* rows() { return &_rows; }

  // Adds the friend, then reloads the group's members.
  Q_INVOKABLE vel::app::PendingCall* add(qint64 user);

 Q_SIGNALS:
  void stateChanged();

 private:
  void _refresh();

  QPointer<AppState> _state;
  qint64 _server = 0;
  RowModel _rows;
};

}  // namespace vel::app
