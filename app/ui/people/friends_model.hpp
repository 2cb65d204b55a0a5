// The view models of the friends page and the small people views: the
// page's tabs, rows and counts with its one busy runner; the privacy
// dialog's choices; the friend button; the blocked list; the friend link
// with its QR symbol; and the leaderboard.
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
#include "app/ui/components/busy_flag.hpp"
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class FriendsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // "Friends (N)".
  Q_PROPERTY(QString friendsTitle READ friendsTitle NOTIFY updated)
  Q_PROPERTY(int incoming READ incoming NOTIFY updated)
  // The tab the page opens on: 1 (Pending) with requests waiting, else 0.
  Q_PROPERTY(int startTab READ startTab NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QAbstractItemModel* friendRows READ friendRows CONSTANT)
  Q_PROPERTY(QAbstractItemModel* pendingRows READ pendingRows CONSTANT)
  // The header's room and what its tabs and its three tool buttons take;
  // when both do not fit, the tools go into one menu so the tabs stay whole.
  Q_PROPERTY(qreal headerWidth READ headerWidth WRITE setHeaderWidth NOTIFY headerChanged)
  Q_PROPERTY(qreal tabsWidth READ tabsWidth WRITE setTabsWidth NOTIFY headerChanged)
  Q_PROPERTY(qreal toolsWidth READ toolsWidth WRITE setToolsWidth NOTIFY headerChanged)
  Q_PROPERTY(bool toolsInMenu READ toolsInMenu NOTIFY headerChanged)

 public:
  explicit FriendsModel(QObject* parent = nullptr);

  [[nodiscard]] static bool toolsInMenuFor(qreal headerWidth, qreal tabsWidth, qreal toolsWidth);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString friendsTitle() const { return _friendsTitle; }
  [[nodiscard]] int incoming() const { return _incoming; }
  [[nodiscard]] int startTab() const { return _startTab; }
  [[nodiscard]] bool busy() const { return _busy.busy(); }
  [[nodiscard]] RowModel* friendRows() { return &_friends; }
  [[nodiscard]] RowModel* pendingRows() { return &_pending; }
  [[nodiscard]] qreal headerWidth() const { return _headerWidth; }
  void setHeaderWidth(qreal width);
  [[nodiscard]] qreal tabsWidth() const { return _tabsWidth; }
  void setTabsWidth(qreal width);
  [[nodiscard]] qreal toolsWidth() const { return _toolsWidth; }
  void setToolsWidth(qreal width);
  [[nodiscard]] bool toolsInMenu() const {
    return toolsInMenuFor(_headerWidth, _tabsWidth, _toolsWidth);
  }

  // The page's actions through its runner; `send` does nothing (null) for a
  // blank name.
  Q_INVOKABLE vel::app::PendingCall* send(const QString& handle);
  Q_INVOKABLE vel::app::PendingCall* accept(qint64 user);
  Q_INVOKABLE vel::app::PendingCall* remove(qint64 user);

 Q_SIGNALS:
  void stateChanged();
  void updated();
  void busyChanged();
  void headerChanged();

 private:
  void _refresh();

  QPointer<AppState> _state;
  qreal _headerWidth = 0;
  qreal _tabsWidth = 0;
  qreal _toolsWidth = 0;
  QString _friendsTitle = QStringLiteral("Friends (0)");
  int _incoming = 0;
  int _startTab = 0;
  BusyFlag _busy;
  RowModel _friends;
  RowModel _pending;
};

class PrivacyModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariantList dmChoices READ dmChoices CONSTANT)
  Q_PROPERTY(QVariantList requestChoices READ requestChoices CONSTANT)
  // The chosen audiences by name ("everyone", …).
  Q_PROPERTY(QString dms READ dms WRITE setDms NOTIFY choicesChanged)
  Q_PROPERTY(QString requests READ requests WRITE setRequests NOTIFY choicesChanged)
  Q_PROPERTY(bool tooOld READ tooOld NOTIFY stateChanged)
  // Stored at once when set.
  Q_PROPERTY(bool linkPreviews READ linkPreviews WRITE setLinkPreviews NOTIFY linkPreviewsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

 public:
  explicit PrivacyModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariantList dmChoices() const;
  [[nodiscard]] QVariantList requestChoices() const;
  [[nodiscard]] QString dms() const { return _dms; }
  void setDms(const QString& value);
  [[nodiscard]] QString requests() const { return _requests; }
  void setRequests(const QString& value);
  [[nodiscard]] bool tooOld() const;
  [[nodiscard]] bool linkPreviews() const;
  void setLinkPreviews(bool on);
  [[nodiscard]] bool saving() const { return _saving.busy(); }

  Q_INVOKABLE vel::app::PendingCall* save();

 Q_SIGNALS:
  void stateChanged();
  void choicesChanged();
  void linkPreviewsChanged();
  void savingChanged();

 private:
  QPointer<AppState> _state;
  QString _dms = QStringLiteral("everyone");
  QString _requests = QStringLiteral("everyone");
  BusyFlag _saving;
};

class FriendButtonModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant userId READ userId WRITE setUserId NOTIFY inputsChanged)
  // "add", "accept", "requested" or "friends".
  Q_PROPERTY(QString kind READ kind NOTIFY updated)
  // The label ("" for friends, who see only the icon), icon and tooltip.
  Q_PROPERTY(QString label READ label NOTIFY updated)
  Q_PROPERTY(QString icon READ icon NOTIFY updated)
  Q_PROPERTY(bool enabled READ enabled NOTIFY updated)
  Q_PROPERTY(bool busy READ busy NOTIFY updated)

 public:
  explicit FriendButtonModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant userId() const { return idValue(_user); }
  void setUserId(const QVariant& id);
  [[nodiscard]] QString kind() const;
  [[nodiscard]] QString label() const;
  [[nodiscard]] QString icon() const;
  [[nodiscard]] bool enabled() const;
  [[nodiscard]] bool busy() const { return _busy.busy(); }

  // Sends, accepts or withdraws; null for friends or while busy.
  Q_INVOKABLE vel::app::PendingCall* press();

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  QPointer<AppState> _state;
  std::optional<qint64> _user;
  BusyFlag _busy;
};

class BlockedModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // One row per blocked user: "key", "user".
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  // The blocked list has been asked for again (also when that failed).
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  explicit BlockedModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* rows() { return &_rows; }
  [[nodiscard]] bool loaded() const { return _loaded; }

 Q_SIGNALS:
  void stateChanged();
  void loadedChanged();

 private:
  void _refresh();

  QPointer<AppState> _state;
  QList<qint64> _order;
  bool _loaded = false;
  RowModel _rows;
};

class FriendLinkModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY updated)
  Q_PROPERTY(QString handle READ handle NOTIFY updated)
  // The link; empty when there is none (then only the username is shared).
  Q_PROPERTY(QString link READ link NOTIFY updated)
  // What "Copy" puts on the clipboard, and its label.
  Q_PROPERTY(QString copyText READ copyText NOTIFY updated)
  Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY updated)
  Q_PROPERTY(QString explanation READ explanation NOTIFY updated)

 public:
  using QObject::QObject;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QString handle() const { return _handle; }
  [[nodiscard]] QString link() const { return _link; }
  [[nodiscard]] QString copyText() const;
  [[nodiscard]] QString copyLabel() const;
  [[nodiscard]] QString explanation() const;

  // Puts `copyText` on the system clipboard.
  Q_INVOKABLE void copy() const;

 Q_SIGNALS:
  void updated();

 private:
  QPointer<AppState> _state;
  QString _handle;
  QString _link;
};

class LeaderboardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY inputsChanged)
  // "loading", "failed" or "ready".
  Q_PROPERTY(QString phase READ phase NOTIFY updated)
  Q_PROPERTY(QString error READ error NOTIFY updated)
  Q_PROPERTY(QString levelText READ levelText NOTIFY updated)
  // "#<rank>", empty without a rank.
  Q_PROPERTY(QString rankText READ rankText NOTIFY updated)
  Q_PROPERTY(double fraction READ fraction NOTIFY updated)
  Q_PROPERTY(QString progressText READ progressText NOTIFY updated)
  // "key", "user", "handle", "place", "level" ("Lv 3"), "xp" ("120 XP").
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit LeaderboardModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant serverId() const { return idValue(_server); }
  void setServerId(const QVariant& id);
  [[nodiscard]] QString phase() const { return _phase; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] QString levelText() const { return _levelText; }
  [[nodiscard]] QString rankText() const { return _rankText; }
  [[nodiscard]] double fraction() const { return _fraction; }
  [[nodiscard]] QString progressText() const { return _progressText; }
  [[nodiscard]] RowModel* rows() { return &_rows; }

  // The rows of a leaderboard.
  [[nodiscard]] static QList<QVariantMap> rowsOf(const UiLeaderboard& board);

 Q_SIGNALS:
  void inputsChanged();
  void updated();

 private:
  void _request();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  bool _requested = false;
  QString _phase = QStringLiteral("loading");
  QString _error;
  QString _levelText;
  QString _rankText;
  double _fraction = 0;
  QString _progressText;
  RowModel _rows;
};

}  // namespace vel::app
