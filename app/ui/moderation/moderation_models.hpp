// The view models of a space's moderation screens, each on the server
// selected in the state:
//
// RolesModel: the Roles tab's list in its order, which role is open, and
// whether the list and the editor sit side by side; "New role".
// RoleEditorModel: one role's editor: its name, colour and permissions as
// the user set them (kept across refreshes of the same role), saving and
// deleting under a busy flag.
// ChannelSettingsModel: the settings of one channel or divider as it was
// when the dialog opened, loaded again after every change made there.
// BansModel, AuditLogModel: the bans (lifting one), and the audit log read
// page by page, newest first, by the id of the oldest entry shown.
// BotsModel: the server's bots (from the member list) and webhooks, adding
// and removing them; a new bot's secret or webhook's link is handed to
// ShownSecret, which keeps it only while its dialog is open.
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
#include "app/ui/panes/row_model.hpp"

namespace vel::app {

class RolesModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  // Rows of "key", "id", "name", "color" (0 = none), "count" (the
  // "<n> permissions" line), "isDefault" and "chosen".
  Q_PROPERTY(QAbstractItemModel* roles READ roles CONSTANT)
  Q_PROPERTY(QVariant selected READ selected NOTIFY layoutChanged)
  Q_PROPERTY(bool canManage READ canManage NOTIFY serverChanged)
  Q_PROPERTY(bool showList READ showList NOTIFY layoutChanged)
  Q_PROPERTY(bool showEditor READ showEditor NOTIFY layoutChanged)
  Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY layoutChanged)

 public:
  explicit RolesModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] qreal windowWidth() const { return _width; }
  void setWindowWidth(qreal width);
  [[nodiscard]] RowModel* roles() { return &_rows; }
  [[nodiscard]] QVariant selected() const { return idValue(_selected); }
  [[nodiscard]] bool canManage() const;
  [[nodiscard]] bool showList() const { return !_selected || sideBySide(); }
  [[nodiscard]] bool showEditor() const { return _selected.has_value(); }
  [[nodiscard]] bool sideBySide() const;

  Q_INVOKABLE void select(const QVariant& role);
  Q_INVOKABLE void clearSelection();
  // Makes a role and opens it.
  Q_INVOKABLE void createRole();

 Q_SIGNALS:
  void stateChanged();
  void layoutChanged();
  void serverChanged();
  void failed(const QString& text);

 private:
  void _refresh();

  QPointer<AppState> _state;
  qreal _width = 0;
  RowModel _rows;
  std::optional<qint64> _selected;
};

class RoleEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant roleId READ roleIdValue WRITE setRoleId NOTIFY roleChanged)
  Q_PROPERTY(QString title READ title NOTIFY roleChanged)
  Q_PROPERTY(bool isDefault READ isDefault NOTIFY roleChanged)
  Q_PROPERTY(bool canManage READ canManage NOTIFY roleChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY editChanged)
  Q_PROPERTY(int color READ color WRITE setColor NOTIFY editChanged)
  // The bits as set (a double for QML; exact up to 2^53).
  Q_PROPERTY(qint64 perms READ perms NOTIFY editChanged)
  // Rows of "key", "bit", "label", "description" and "on".
  Q_PROPERTY(QAbstractItemModel* permissions READ permissions CONSTANT)
  Q_PROPERTY(QVariantList colours READ colours CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(int nameMax READ nameMax CONSTANT)

 public:
  explicit RoleEditorModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant roleIdValue() const { return idValue(_roleId); }
  void setRoleId(const QVariant& id);
  [[nodiscard]] QString title() const;
  [[nodiscard]] bool isDefault() const;
  [[nodiscard]] bool canManage() const;
  [[nodiscard]] QString name() const { return _name; }
  void setName(const QString& name);
  [[nodiscard]] int color() const { return static_cast<int>(_color); }
  void setColor(int color);
  [[nodiscard]] qint64 perms() const { return _perms; }
  [[nodiscard]] RowModel* permissions() { return &_permRows; }
  [[nodiscard]] static QVariantList colours();
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] static int nameMax() { return 32; }

  // The named permissions offered (the core's list unless set).
  void setNamedPermissions(QList<UiPermission> named);

  Q_INVOKABLE void setPermission(qint64 bit, bool on);
  Q_INVOKABLE void save();
  Q_INVOKABLE void remove();

 Q_SIGNALS:
  void stateChanged();
  void roleChanged();
  void editChanged();
  void busyChanged();
  void failed(const QString& text);
  // The role was deleted here: the editor closes.
  void deleted();

 private:
  [[nodiscard]] std::optional<UiRole> _role() const;
  void _start();
  void _showPerms();
  void _run(QFuture<void> action, bool closes);

  QPointer<AppState> _state;
  std::optional<qint64> _roleId;
  std::optional<QList<UiPermission>> _named;
  QString _name;
  quint32 _color = 0;
  qint64 _perms = 0;
  bool _busy = false;
  RowModel _permRows;
};

class ChannelSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The channel's id; its record is kept as it was when this was set.
  Q_PROPERTY(QVariant channelId READ channelIdValue WRITE setChannelId NOTIFY channelChanged)
  Q_PROPERTY(bool divider READ divider NOTIFY channelChanged)
  Q_PROPERTY(QString title READ title NOTIFY channelChanged)
  Q_PROPERTY(QString name READ name NOTIFY channelChanged)
  Q_PROPERTY(QString topic READ topic NOTIFY channelChanged)
  Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY channelChanged)
  Q_PROPERTY(QString postingNote READ postingNote NOTIFY channelChanged)
  Q_PROPERTY(QString membersHeading READ membersHeading NOTIFY channelChanged)
  Q_PROPERTY(bool canAddMembers READ canAddMembers NOTIFY channelChanged)
  Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY channelChanged)
  Q_PROPERTY(QString deleteText READ deleteText NOTIFY channelChanged)
  Q_PROPERTY(int slowIndex READ slowIndex NOTIFY channelChanged)
  Q_PROPERTY(QStringList slowLabels READ slowLabels CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(bool historyVisible READ historyVisible NOTIFY loadedChanged)
  // Rows of "key", "id", "name", "color" and "posting" (0, 1, 2 for
  // "default", "allow", "deny").
  Q_PROPERTY(QAbstractItemModel* roles READ roles CONSTANT)
  // Rows of "key", "user" and "removable".
  Q_PROPERTY(QAbstractItemModel* members READ members CONSTANT)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY channelChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit ChannelSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channelIdValue() const;
  void setChannelId(const QVariant& id);
  [[nodiscard]] bool divider() const;
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString topic() const;
  [[nodiscard]] QString nameLabel() const;
  [[nodiscard]] QString postingNote() const;
  [[nodiscard]] QString membersHeading() const;
  [[nodiscard]] bool canAddMembers() const;
  [[nodiscard]] QString deleteTitle() const;
  [[nodiscard]] QString deleteText() const;
  [[nodiscard]] int slowIndex() const;
  [[nodiscard]] static QStringList slowLabels();
  [[nodiscard]] bool loaded() const { return _loaded; }
  [[nodiscard]] bool historyVisible() const;
  [[nodiscard]] RowModel* roles() { return &_roleRows; }
  [[nodiscard]] RowModel* members() { return &_memberRows; }
  [[nodiscard]] QVariant serverIdValue() const { return idValue(_server); }
  [[nodiscard]] bool busy() const { return _busy; }

  // Whether the typed name and description differ from the stored ones,
  // and whether "Save" may run.
  Q_INVOKABLE bool changed(const QString& name, const QString& topic) const;
  Q_INVOKABLE bool canSave(const QString& name, const QString& topic) const;
  Q_INVOKABLE void save(const QString& name, const QString& topic);
  Q_INVOKABLE void setHistoryVisible(bool on);
  // Stores the slow mode of choice `index`, then asks to close.
  Q_INVOKABLE void setSlowMode(int index);
  // `choice` 0, 1 or 2: "default", "allow", "deny".
  Q_INVOKABLE void setPosting(const QVariant& role, int choice);
  // A handle as typed: trimmed and in lower case; blank adds nobody.
  Q_INVOKABLE void addMember(const QString& typed);
  Q_INVOKABLE void removeMember(const QVariant& user);
  Q_INVOKABLE void move(int places);
  // Deletes the channel, then asks to close.
  Q_INVOKABLE void deleteChannel();

 Q_SIGNALS:
  void stateChanged();
  void channelChanged();
  void loadedChanged();
  void busyChanged();
  void notice(const QString& text);
  void failed(const QString& text);
  void closeRequested();

 private:
  void _load();
  void _show();
  void _run(QFuture<void> action);

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  std::optional<UiChannel> _channel;
  std::optional<UiChannelSettings> _settings;
  QList<UiChannelOverride> _overrides;
  bool _loaded = false;
  bool _busy = false;
  int _asked = 0;
  RowModel _roleRows;
  RowModel _memberRows;
};

class BansModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // Rows of "key", "user", "handle" and "subtitle".
  Q_PROPERTY(QAbstractItemModel* bans READ bans CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  explicit BansModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* bans() { return &_rows; }
  [[nodiscard]] bool loaded() const { return _loaded; }
  [[nodiscard]] QString error() const { return _error; }

  Q_INVOKABLE void unban(const QVariant& user, const QString& handle);

 Q_SIGNALS:
  void stateChanged();
  void changed();
  void notice(const QString& text);
  void failed(const QString& text);

 private:
  QFuture<void> _load();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  RowModel _rows;
  bool _loaded = false;
  QString _error;
};

class AuditLogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // Rows of "key", "text", "icon" and "time", newest first.
  Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool ended READ ended NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool showOlder READ showOlder NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

 public:
  explicit AuditLogModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] RowModel* entries() { return &_rows; }
  [[nodiscard]] bool loading() const { return _loading; }
  [[nodiscard]] bool ended() const { return _ended; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] bool showOlder() const { return !_ended && !_loading && _rows.count() > 0; }
  [[nodiscard]] bool empty() const { return _rows.count() == 0 && !_loading && _error.isEmpty(); }

  // The next page: entries older than the oldest shown.
  Q_INVOKABLE void loadOlder();

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  QPointer<AppState> _state;
  std::optional<qint64> _server;
  std::optional<qint64> _oldest;
  RowModel _rows;
  bool _loading = false;
  bool _ended = false;
  QString _error;
};

// A bot's secret or a webhook's link while its shown-once dialog is open.
// It is never written to a log; `clear` overwrites this copy and forgets it
// when the dialog closes.
class ShownSecret : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the bots tab hands one over")
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString value READ value NOTIFY changed)
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  Q_PROPERTY(QString example READ example NOTIFY changed)
  Q_PROPERTY(QString warning READ warning NOTIFY changed)
  Q_PROPERTY(bool held READ held NOTIFY changed)

 public:
  explicit ShownSecret(QObject* parent = nullptr) : QObject(parent) {}
  ~ShownSecret() override { clear(); }

  [[nodiscard]] QString title() const { return _title; }
  [[nodiscard]] QString text() const { return _text; }
  [[nodiscard]] QString value() const { return _value; }
  [[nodiscard]] QString kind() const { return _kind; }
  [[nodiscard]] QString example() const { return _example; }
  [[nodiscard]] QString warning() const;
  [[nodiscard]] bool held() const { return !_value.isEmpty(); }

  void hold(QString title, QString text, QString value, QString kind, QString example);
  // Puts the value on the clipboard: "Bot secret copied" or "Webhook link
  // copied".
  Q_INVOKABLE void copy();
  Q_INVOKABLE void clear();

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);

 private:
  QString _title, _text, _value, _kind, _example;
};

class BotsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY stateChanged)
  // Rows of "key", "user" and "handle".
  Q_PROPERTY(QAbstractItemModel* bots READ bots CONSTANT)
  // Rows of "key", "id", "name" and "channel" (the "Posts into #…" line).
  Q_PROPERTY(QAbstractItemModel* webhooks READ webhooks CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // The text channels a webhook may post into ("# name"), in order.
  Q_PROPERTY(QStringList channelChoices READ channelChoices NOTIFY changed)
  Q_PROPERTY(vel::app::ShownSecret* secret READ secret CONSTANT)

 public:
  explicit BotsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant serverIdValue() const { return idValue(_server); }
  [[nodiscard]] RowModel* bots() { return &_bots; }
  [[nodiscard]] RowModel* webhooks() { return &_hooks; }
  [[nodiscard]] bool loaded() const { return _loaded; }
  [[nodiscard]] QString error() const { return _error; }
  [[nodiscard]] QStringList channelChoices() const;
  [[nodiscard]] ShownSecret* secret() { return &_secret; }

  // The name as typed, trimmed; blank makes nothing.
  Q_INVOKABLE void addBot(const QString& name);
  // Into text channel `choice` of `channelChoices`.
  Q_INVOKABLE void addWebhook(int choice, const QString& name);
  Q_INVOKABLE void removeBot(const QVariant& user);
  Q_INVOKABLE void removeWebhook(const QVariant& id);

 Q_SIGNALS:
  void stateChanged();
  void changed();
  void failed(const QString& text);
  // `secret` holds a new secret or link to show once.
  void secretReady();

 private:
  [[nodiscard]] QList<UiChannel> _textChannels() const;
  QFuture<void> _load();
  void _showBots();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  RowModel _bots;
  RowModel _hooks;
  QList<UiWebhook> _hookList;
  bool _loaded = false;
  QString _error;
  ShownSecret _secret;
};

}  // namespace vel::app
