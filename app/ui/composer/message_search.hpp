// Message search over what this device holds: the channel messages the
// state keeps (else the local cache) and the cached direct messages. The
// rules are free functions; MessageSearch is the dialog's model, running
// the whole search again on every change of the query or the scope (there
// is no index; the cap bounds the list, not the work).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/content/content.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/composer/chat_tools.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

inline constexpr int kSearchHitLimit = 200;

// One found item with its place label and its destination.
struct SearchHit {
  content::Item item;
  QString place;  // "#" + channel name, or "DM"
  Destination destination;
};

// The query lower-cased and split at runs of white space, empty pieces
// dropped.
[[nodiscard]] QStringList searchWords(const QString& query);
// Body, poll question, event title and attachment names, joined with single
// blanks and lower-cased.
[[nodiscard]] QString searchableText(const content::Item& item);
// Every word occurs in the searchable text.
[[nodiscard]] bool matchesWords(const content::Item& item, const QStringList& words);

// Where the search looks and how it reads each place.
struct SearchSources {
  QList<UiServer> servers;  // everywhere: each server's text channels
  QList<qint64> peers;      // everywhere: then these direct conversations
  std::function<QList<UiMessage>(qint64 channel)> channelMessages;
  std::function<QList<UiDm>(qint64 peer)> dmMessages;
  qint64 myId = 0;
};
// The places searched: one direct conversation, one channel of the selected
// server, or everywhere.
struct SearchScope {
  std::optional<qint64> peer;     // here: this direct conversation
  std::optional<qint64> channel;  // here: this channel of `selected`
  std::optional<UiServer> selected;
};
// The hits of the words, latest first, at most 200; without words none.
[[nodiscard]] QList<SearchHit> searchMessages(const QStringList& words, const SearchScope& scope,
                                              const SearchSources& sources);

// The search dialog's model: the query, the "This chat" / "Everywhere"
// choice (offered only when opened from a conversation) and the rows:
// `tileRow`'s fields with "place" (with the server's name for a channel
// hit), "kind", "channelId", "serverId" and "peer" for opening the hit.
class MessageSearch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY configChanged)
  Q_PROPERTY(QVariant channelId READ channelId WRITE setChannelId NOTIFY configChanged)
  Q_PROPERTY(QVariant dmPeer READ dmPeer WRITE setDmPeer NOTIFY configChanged)
  Q_PROPERTY(bool hasChoice READ hasChoice NOTIFY configChanged)
  Q_PROPERTY(bool here READ here WRITE setHere NOTIFY hereChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // "none" (blank query), "noHits" or "hits".
  Q_PROPERTY(QString phase READ phase NOTIFY resultsChanged)
  Q_PROPERTY(vel::app::RowModel* rows READ rows CONSTANT)

 public:
  explicit MessageSearch(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channelId() const;
  void setChannelId(const QVariant& id);
  [[nodiscard]] QVariant dmPeer() const;
  void setDmPeer(const QVariant& id);
  [[nodiscard]] bool hasChoice() const { return _channel || _dm; }
  [[nodiscard]] bool here() const { return _here; }
  void setHere(bool here);
  [[nodiscard]] QString query() const { return _query; }
  void setQuery(const QString& query);
  [[nodiscard]] QString phase() const { return _phase; }
  [[nodiscard]] RowModel* rows() { return &_rows; }

  // Runs the search again.
  Q_INVOKABLE void refresh();
  // Opens the conversation of the row's hit.
  Q_INVOKABLE void open(const QString& key);

 Q_SIGNALS:
  void configChanged();
  void hereChanged();
  void queryChanged();
  void resultsChanged();

 private:
  QPointer<AppState> _state;
  std::optional<qint64> _channel;
  std::optional<qint64> _dm;
  bool _here = false;
  QString _query;
  QString _phase = QStringLiteral("none");
  RowModel _rows;
  QList<SearchHit> _hits;
};

}  // namespace vel::app
