// The open conversation's tools: the pinned items of a channel or direct
// conversation, the places a message can be forwarded to with the search
// over them, the forwarded copy, and the compact result row that the pins
// list and the message search share.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

// One place a message can go to or come from: a direct conversation (the
// peer) or a channel of a server.
struct Destination {
  std::optional<qint64> peer;
  std::optional<UiServer> server;
  std::optional<UiChannel> channel;

  // "d<peer>" or "c<channel>".
  [[nodiscard]] QString key() const;
};

// Every direct conversation in the cache's order, then every text channel
// of every server in order (dividers left out; nothing else is excluded).
[[nodiscard]] QList<Destination> destinations(const QList<UiDmThread>& threads,
                                              const QList<UiServer>& servers);
// The destinations the query (trimmed, lower-cased) finds: all for an empty
// query; a channel by its name or its server's name, a direct conversation
// by the peer's handle only.
[[nodiscard]] QList<Destination> filterDestinations(
    const QList<Destination>& all, const QString& query,
    const std::function<QString(qint64 peer)>& handleOf);

// The raw messages of a direct conversation (no ids; mine are from `myId`)
// and of a channel.
[[nodiscard]] QList<content::Raw> dmRaws(const QList<UiDm>& dms, qint64 myId, qint64 peer);
[[nodiscard]] QList<content::Raw> channelRaws(const QList<UiMessage>& messages);
// A direct conversation's pinned items, the latest first.
[[nodiscard]] QList<content::Item> pinnedInDm(const QList<UiDm>& dms, qint64 myId, qint64 peer);
// A channel's pins folded, in the order the server returned them.
[[nodiscard]] QList<content::Item> pinnedInChannel(const QList<UiMessage>& pins);

// The result row's second line: a poll's question, an event's title, the
// body, or the first attachment's name, each with its mark; else empty.
[[nodiscard]] QString tileSubtitle(const content::Item& item);
// The place label and the time joined by " · " (each only when given).
[[nodiscard]] QString tileMeta(const std::optional<QString>& place, qint64 sentAtMs);
// A result row: "key", "from", "serverId" (null outside a server),
// "meta", "subtitle" and "sentAtMs".
[[nodiscard]] QVariantMap tileRow(const content::Item& item, std::optional<qint64> server,
                                  const std::optional<QString>& place);
// The forwarded copy: the body (empty when none) and the attachments with
// the forwarded-from name under a fresh key, nothing else of the original.
[[nodiscard]] QString forwardCopy(const content::Item& item, const QString& fromName);

// The pins dialog's body: "loading", "failed" (with the error), "empty" or
// "list" with its rows. `load` runs when the dialog builds its content.
class PinsList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant channelId READ channelId WRITE setChannelId NOTIFY stateChanged)
  Q_PROPERTY(QVariant dmPeer READ dmPeer WRITE setDmPeer NOTIFY stateChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString error READ error NOTIFY phaseChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)

 public:
  explicit PinsList(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channelId() const;
  void setChannelId(const QVariant& id);
  [[nodiscard]] QVariant dmPeer() const;
  void setDmPeer(const QVariant& id);
  [[nodiscard]] QString phase() const { return _phase; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] RowModel* rows() { return &_rows; }

  Q_INVOKABLE void load();

 Q_SIGNALS:
  void stateChanged();
  void phaseChanged();

 private:
  void _show(const QList<content::Item>& items, std::optional<qint64> server);
  void _setPhase(const QString& phase, const QString& error = {});

  QPointer<AppState> _state;
  std::optional<qint64> _channel;
  std::optional<qint64> _dm;
  QString _phase = QStringLiteral("loading");
  QString _error;
  RowModel _rows;
  int _generation = 0;
};

// The forwarding dialog's list: the destinations the query finds, as rows
// ("key", "kind" "dm"/"channel", "peer", "channelId", "serverId", "name",
// "serverName"), and the send of the copy to one of them.
class ForwardTargets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)

 public:
  explicit ForwardTargets(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString query() const { return _query; }
  void setQuery(const QString& query);
  [[nodiscard]] RowModel* rows() { return &_rows; }

  // Recomputes the rows (on a change of the state's servers or the query).
  Q_INVOKABLE void refresh();
  // Sends the copy of a message (its body, its attachments as JSON maps and
  // the forwarded-from name) to the destination of the row's key.
  Q_INVOKABLE vel::app::PendingCall* forward(const QString& destinationKey, const QString& body,
                                             const QVariantList& attachments,
                                             const QString& fromName);
  // The forwarded-from name: the username of the author's profile (in the
  // server, when one is given). Null without a live state.
  Q_INVOKABLE vel::app::PendingCall* authorName(qint64 user, const QVariant& server);

 Q_SIGNALS:
  void stateChanged();
  void queryChanged();

 private:
  QPointer<AppState> _state;
  QString _query;
  RowModel _rows;
  QList<Destination> _shown;
  QMetaObject::Connection _serversConnection;
};

}  // namespace vel::app
