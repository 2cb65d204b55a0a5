// ChatItems: the display rows of one conversation (a channel, a direct
// conversation, or one thread inside either), oldest first, as a list model
// updated in place.
//
// The conversation's raw messages are folded once and the result is kept
// until those raw messages change. A new message at the end that makes a
// plain item (no control, no thread, a key nobody names yet) is folded on
// its own and appended with its rows, so its cost does not grow with the
// conversation; any other change folds the conversation again and brings
// the rows to the new list by key (inserts, removals and changed rows, never
// a reset). Changes that do not touch the raw messages (pins, members, the
// block list) rebuild the rows from the kept fold.
//
// A row's map is made only when it is read (ChatRows) and kept: opening a
// long conversation makes the rows the list shows. After a change only the
// rows whose item, grouping or reply target changed are made again, and a
// change of what every row reads (pins, members, rights, the people and
// emoji of bodies) makes again only the rows made so far.
//
// Each row is a map: "kind" is "day" (a day separator with "label") or
// "item" (one message with its grouping, marks, reply preview, thread chip
// and the rights of its toolbar). What a row lays out is bounded whatever
// the message holds (app/ui/message/row_bounds.hpp): the part of the body
// shown ("bodyText", "bodyMore"), clipped one-line texts, and at most so
// many reactions, attachments and poll options with the rest summed up
// ("reactionsMore", "attachmentsMore", the poll's "optionsMore").
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/content/content.hpp"
#include "app/content/mods.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/chat/chat_rows.hpp"
#include "app/ui/chat/chat_rules.hpp"
#include "app/ui/message/message_format.hpp"
#include "app/ui/message/row_bounds.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class ChatItems : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY inputsChanged)
  Q_PROPERTY(QVariant peer READ peer WRITE setPeer NOTIFY inputsChanged)
  Q_PROPERTY(QString threadRoot READ threadRoot WRITE setThreadRoot NOTIFY inputsChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)
  Q_PROPERTY(QVariant server READ server NOTIFY inputsChanged)
  Q_PROPERTY(bool forum READ forum NOTIFY updated)
  Q_PROPERTY(bool rootLoaded READ rootLoaded NOTIFY updated)
  Q_PROPERTY(QString threadHeader READ threadHeader NOTIFY updated)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged)
  Q_PROPERTY(QVariantMap intro READ intro NOTIFY updated)

 public:
  explicit ChatItems(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  // The conversation shown: the channel when one is given, else the peer
  // (a peer given beside a channel reads back as none).
  [[nodiscard]] QVariant channel() const;
  void setChannel(const QVariant& channel);
  [[nodiscard]] QVariant peer() const;
  void setPeer(const QVariant& peer);
  [[nodiscard]] QString threadRoot() const { return _threadRoot.value_or(QString()); }
  void setThreadRoot(const QString& key);

  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] QVariant server() const;
  [[nodiscard]] std::optional<qint64> serverId() const { return _server; }
  [[nodiscard]] bool forum() const;
  [[nodiscard]] bool rootLoaded() const;
  [[nodiscard]] QString threadHeader() const;
  [[nodiscard]] bool loadingOlder() const { return _loadingOlder; }
  // What stands above the oldest loaded message ("kind", "icon", "title",
  // "topic", "text"; see chat::introFor).
  [[nodiscard]] QVariantMap intro() const;
  [[nodiscard]] chat::Intro introRule() const;
  // The items the list shows, in order: the top-level items (the thread's
  // root and replies in a thread) that mods and the block list leave.
  [[nodiscard]] QList<const content::Item*> visibleItems() const { return _candidates(); }

  // The folded top-level items (thread replies inside their roots).
  [[nodiscard]] const QList<content::Item>& items() const { return _items; }
  // The top-level item with the key (the last one holding it), or null.
  [[nodiscard]] const content::Item* item(const QString& key) const;
  // Whether the item is pinned: in a channel, the channel's loaded pins
  // hold its message; in a direct conversation, its own pin state.
  [[nodiscard]] bool isPinned(const content::Item& item) const;
  // The rights context of this view for its items.
  [[nodiscard]] chat::ActionContext actionContext(const content::Item& item) const;
  // How many times the conversation was folded as a whole (tests and the
  // benchmark tell the two paths apart by it).
  [[nodiscard]] int fullFolds() const { return _fullFolds; }

  // One older page of a channel's history (nothing in a direct
  // conversation, nothing while a load runs); a failure is swallowed.
  Q_INVOKABLE void loadOlder();
  // The row of the item as the list shows it (its first row), or an empty
  // map.
  [[nodiscard]] QVariantMap rowOfItem(const QString& itemKey) const;
  // The index of the row with the key in `rows`, or -1 (the list keeps its
  // reading position on a row by its key).
  Q_INVOKABLE int indexOfKey(const QString& key) const;
  // The row a reader's position is kept on while an older page goes in
  // above: the first message row from `firstVisible` on (a day separator
  // stays above the older rows of its day, so it would move the reader);
  // -1 when there is none.
  Q_INVOKABLE int readingAnchor(int firstVisible) const;
  // "Show more" under a long body: the item's row lays out the next page of
  // its text (see chat::bodyPart); nothing when all of it shows.
  Q_INVOKABLE void showMore(const QString& itemKey);

 Q_SIGNALS:
  void inputsChanged();
  // The rows or the view's flags were brought up to date.
  void updated();
  void loadingOlderChanged();

 private:
  void _reconnect();
  void _reload();
  // Folds the raw list and rebuilds the rows.
  void _refold(const QList<content::Raw>& raws);
  // Appends one raw message when it folds on its own; false when the whole
  // conversation has to be folded again.
  bool _append(const content::Raw& raw);
  void _onMessages(qint64 channel);
  void _onChanged();
  void _onDmChanged();
  void _indexItems();
  [[nodiscard]] MsgEffects _effectsOf(const content::Item& item) const;
  [[nodiscard]] bool _visible(const content::Item& item, bool topLevel) const;
  [[nodiscard]] QList<const content::Item*> _candidates() const;
  // Brings the rows to the kept fold. `before` is the fold the rows were
  // made from when it was just replaced; `recheck` makes every row made so
  // far again (what all rows read may have changed); `dirtyKey` names one
  // item whose row changed.
  struct Before {
    QList<content::Item> items;
    QHash<QString, qsizetype> keyIndex;
  };
  void _rebuildRows(const Before* before = nullptr, bool recheck = false,
                    const QString& dirtyKey = {});
  // The entries of the rows of `lines` (the walk over the candidates).
  [[nodiscard]] QList<ChatRows::Entry> _entriesOf(const QList<chat::Line>& lines);
  [[nodiscard]] const content::Item* _at(const ChatRows::Place& place) const;
  [[nodiscard]] bool _rowDirty(const ChatRows::Entry& was, const ChatRows::Entry& now,
                               const Before* before) const;
  // What every row of one build reads of the state, gathered once.
  struct RowContext {
    std::optional<UiChannel> channel;
    QSet<qint64> pinned;  // message ids in the channel's loaded pins
    QSet<qint64> bots;    // bot members of the server
    qint64 myId = 0;
    QDateTime now;  // the moment the time labels are made at
  };
  [[nodiscard]] RowContext _rowContext() const;
  [[nodiscard]] chat::ActionContext _actionContext(const content::Item& item,
                                                   const RowContext& rc) const;
  [[nodiscard]] static bool _sameContext(const RowContext& a, const RowContext& b);
  [[nodiscard]] QVariantMap _rowOf(const ChatRows::Entry& entry, const RowContext& rc) const;
  [[nodiscard]] QString _rowKey(const QString& itemKey);
  // The people and custom emoji that bodies are formatted against, brought
  // up to date before rows are built.
  void _updateFormatContext();
  [[nodiscard]] QHash<QString, format::Person> _formatPeople() const;
  [[nodiscard]] QHash<QString, QString> _formatEmoji() const;
  // The people or emoji differ from those the rows were formatted with.
  [[nodiscard]] bool _formatInputsChanged() const;
  // The formatted form of the part of a body a row shows (empty when it is
  // plain), made once per message and kept while the part, the mention ids
  // and the people and emoji stay the same.
  [[nodiscard]] QVariantList _formattedBody(const content::Item& item,
                                            const chat::BodyPart& part) const;
  [[nodiscard]] QList<content::Raw> _dmRaws() const;
  [[nodiscard]] std::optional<UiChannel> _channelRecord() const;
  void _setConversation(std::optional<qint64> channel, std::optional<qint64> peer);

  QPointer<AppState> _state;
  // The channel and peer as given, and the one conversation they name.
  chat::Conversation _given;
  std::optional<qint64> _channel;
  std::optional<qint64> _peer;
  std::optional<QString> _threadRoot;
  std::optional<qint64> _server;
  QList<QMetaObject::Connection> _connections;
  ChatRows _rows;
  // What the rows read of the state, as of the last build.
  RowContext _rc;
  bool _loadingOlder = false;
  int _fullFolds = 0;

  // The kept fold and what the append path checks against it.
  QList<content::Item> _items;
  QHash<QString, qsizetype> _keyIndex;  // top-level item key -> index (last holder)
  QSet<QString> _knownKeys;             // every item's key, replies too, and fallback keys
  QSet<QString> _namedKeys;             // keys that items name as thread roots or reply targets
  QHash<QString, MsgEffects> _effects;  // by item key, only while a mod is on
  bool _modsOn = false;
  // What the raw list looked like when it was last read.
  qsizetype _rawCount = 0;
  qint64 _firstId = 0;
  qint64 _lastId = 0;
  QSet<qint64> _unreadIds;          // channel messages that were not decrypted
  QList<content::Raw> _dmRawsSeen;  // a direct conversation's list
  qint64 _withoutId = 0;            // raw messages without an id (direct history)
  QSet<qint64> _blockedSeen;
  // The grouping walk's position after the last row, for appends.
  chat::GroupCursor _cursor;
  QHash<QString, int> _rowKeyUses;  // item key -> rows holding it so far
  QHash<QString, int> _bodySteps;   // item key -> presses of "Show more"
  // The formatted bodies by item key, and what they were resolved against
  // (`_formatRevision` rises whenever that changes).
  struct FormattedBody {
    QString text;
    qsizetype from = 0;
    QList<qint64> mentions;
    quint64 revision = 0;
    QVariantList value;
  };
  mutable QHash<QString, FormattedBody> _formatted;
  format::Context _formatContext;
  quint64 _formatRevision = 0;
};

}  // namespace vel::app
