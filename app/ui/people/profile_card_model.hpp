// The profile card's view model: what the card shows of a person (alone or
// within a server) and which actions it offers, decided by the rights I
// hold in the card's own server; and the moderation, role and friendship
// actions it runs. The level line is asked for once per card.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/panes/row_model.hpp"
#include "app/ui/people/friends_model.hpp"
#include "app/ui/people/people_rules.hpp"

namespace vel::app {

class ProfileCardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant userId READ userId WRITE setUserId NOTIFY inputsChanged)
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY inputsChanged)
  Q_PROPERTY(bool me READ me NOTIFY updated)
  Q_PROPERTY(bool loaded READ loaded NOTIFY updated)
  // The profile's name, "…" until it arrives; in dialogs "them" instead.
  Q_PROPERTY(QString name READ name NOTIFY updated)
  Q_PROPERTY(QString dialogName READ dialogName NOTIFY updated)
  // "@handle", with "  ·  owner" for the server's owner; empty when hidden.
  Q_PROPERTY(QString handleLine READ handleLine NOTIFY updated)
  Q_PROPERTY(QString status READ status NOTIFY updated)
  Q_PROPERTY(QString statusWord READ statusWord NOTIFY updated)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY updated)
  // The live activity (a UiActivity map) or null; else the profile's line.
  Q_PROPERTY(QVariant activity READ activity NOTIFY updated)
  Q_PROPERTY(QString activityLine READ activityLine NOTIFY updated)
  Q_PROPERTY(QString activityIcon READ activityIcon NOTIFY updated)
  Q_PROPERTY(QString bio READ bio NOTIFY updated)
  Q_PROPERTY(QString banner READ banner NOTIFY updated)
  Q_PROPERTY(QColor accent READ accent NOTIFY updated)
  Q_PROPERTY(bool blocked READ blocked NOTIFY updated)
  // The level line: shown once the leaderboard has an entry for the user.
  Q_PROPERTY(bool levelShown READ levelShown NOTIFY updated)
  Q_PROPERTY(QString levelText READ levelText NOTIFY updated)
  Q_PROPERTY(QString levelRest READ levelRest NOTIFY updated)
  Q_PROPERTY(bool showRoles READ showRoles NOTIFY updated)
  Q_PROPERTY(bool rolesEditable READ rolesEditable NOTIFY updated)
  Q_PROPERTY(QString rolesHeading READ rolesHeading NOTIFY updated)
  Q_PROPERTY(bool noRoles READ noRoles NOTIFY updated)
  Q_PROPERTY(QAbstractItemModel* roleChips READ roleChips CONSTANT)
  Q_PROPERTY(bool editProfile READ editProfile NOTIFY updated)
  Q_PROPERTY(bool myQr READ myQr NOTIFY updated)
  Q_PROPERTY(bool message READ message NOTIFY updated)
  Q_PROPERTY(bool friendButton READ friendButton NOTIFY updated)
  Q_PROPERTY(bool kick READ kick NOTIFY updated)
  Q_PROPERTY(QStringList moderateEntries READ moderateEntries NOTIFY updated)
  Q_PROPERTY(QString timeoutLabel READ timeoutLabel NOTIFY updated)
  Q_PROPERTY(bool hasTimeout READ hasTimeout NOTIFY updated)
  // "Timed out until …", empty without a time-out.
  Q_PROPERTY(QString timeoutLine READ timeoutLine NOTIFY updated)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit ProfileCardModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant userId() const { return idValue(_user); }
  void setUserId(const QVariant& id);
  [[nodiscard]] QVariant serverId() const { return idValue(_server); }
  void setServerId(const QVariant& id);

  [[nodiscard]] bool me() const { return _me; }
  [[nodiscard]] bool loaded() const { return _profile.has_value(); }
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString dialogName() const;
  [[nodiscard]] QString handleLine() const { return _handleLine; }
  [[nodiscard]] QString status() const { return _status; }
  [[nodiscard]] QString statusWord() const { return _statusWord; }
  [[nodiscard]] QString statusLine() const { return _statusLine; }
  [[nodiscard]] QVariant activity() const { return _activity; }
  [[nodiscard]] QString activityLine() const { return _activityLine; }
  [[nodiscard]] QString activityIcon() const { return _activityIcon; }
  [[nodiscard]] QString bio() const { return _profile ? _profile->bio : QString(); }
  [[nodiscard]] QString banner() const;
  [[nodiscard]] QColor accent() const { return _accent; }
  [[nodiscard]] bool blocked() const { return _blocked; }
  [[nodiscard]] bool levelShown() const { return _rules.showLevel && _level.has_value(); }
  [[nodiscard]] QString levelText() const;
  [[nodiscard]] QString levelRest() const { return _level ? _level->rest : QString(); }
  [[nodiscard]] bool showRoles() const { return _rules.showRoles; }
  [[nodiscard]] bool rolesEditable() const { return _rules.rolesEditable; }
  [[nodiscard]] QString rolesHeading() const { return _rules.rolesHeading; }
  [[nodiscard]] bool noRoles() const { return _rules.noRoles; }
  [[nodiscard]] RowModel* roleChips() { return &_chips; }
  [[nodiscard]] bool editProfile() const { return _rules.editProfile; }
  [[nodiscard]] bool myQr() const { return _rules.myQr; }
  [[nodiscard]] bool message() const { return _rules.message; }
  [[nodiscard]] bool friendButton() const { return _rules.friendButton; }
  [[nodiscard]] bool kick() const { return _rules.kick; }
  [[nodiscard]] QStringList moderateEntries() const { return _rules.moderateEntries; }
  [[nodiscard]] QString timeoutLabel() const { return _rules.timeoutLabel; }
  [[nodiscard]] bool hasTimeout() const { return _timeoutUntil.has_value(); }
  [[nodiscard]] QString timeoutLine() const;
  [[nodiscard]] bool busy() const { return _busy.busy(); }
  [[nodiscard]] const people::CardRules& rules() const { return _rules; }

  // The "More" menu's entries as it opens ("removeFriend", "clearChat",
  // "unblock", "block"): whether a direct chat exists is read then.
  Q_INVOKABLE QStringList moreEntries();
  // Kicks the member and reloads the server's members (under the busy flag).
  Q_INVOKABLE vel::app::PendingCall* kickMember();
  // Gives or takes the role (under the busy flag); null while busy or when
  // roles cannot be changed here.
  Q_INVOKABLE vel::app::PendingCall* toggleRole(qint64 role);
  // Sets the time-out (0 ends it), then reloads the members.
  Q_INVOKABLE vel::app::PendingCall* timeOut(int seconds);
  // Bans with the reason (trimmed), then reloads the members.
  Q_INVOKABLE vel::app::PendingCall* ban(const QString& reason);
  Q_INVOKABLE QVariantList timeoutChoices() const;

 Q_SIGNALS:
  void inputsChanged();
  void updated();
  void busyChanged();

 private:
  void _rewire();
  void _refresh();
  void _requestProfile();
  void _requestLevel();
  // Runs `work` and then reloads the card's server's members.
  PendingCall* _thenReload(QFuture<void> work);

  QPointer<AppState> _state;
  QList<QMetaObject::Connection> _connections;
  std::optional<qint64> _user;
  std::optional<qint64> _server;
  std::optional<UiProfile> _profile;
  quint64 _generation = 0;
  bool _levelAsked = false;
  std::optional<people::LevelLine> _level;
  bool _me = false;
  bool _blocked = false;
  QString _handleLine;
  QString _status = QStringLiteral("offline");
  QString _statusWord;
  QString _statusLine;
  QVariant _activity;
  QString _activityLine;
  QString _activityIcon;
  QColor _accent;
  std::optional<qint64> _timeoutUntil;
  people::CardRules _rules;
  RowModel _chips;
  BusyFlag _busy;
};

}  // namespace vel::app
