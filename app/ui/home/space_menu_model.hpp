// SpaceMenuModel: the entries of the selected space's menu, by the user's
// permissions there. Each entry has a value naming its action, a label, an
// icon and a tone ("accent" for inviting, "danger" for leaving, else
// none). The mute entry reads "Unmute" while the space's mute key ("s" and
// its id) is muted; "Leave" is offered to everyone but the owner.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>
#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"

namespace vel::app {

class SpaceMenuModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The space: its record map (as the lists give it) or its id.
  Q_PROPERTY(QVariant server READ server WRITE setServer NOTIFY serverChanged)
  Q_PROPERTY(QString muteKey READ muteKey NOTIFY serverChanged)

 public:
  // The permission bits the menu asks for.
  static constexpr qint64 kManageServer = 2;
  static constexpr qint64 kManageChannels = 4;
  static constexpr qint64 kManageRoles = 8;
  static constexpr qint64 kCreateInvites = 16;
  static constexpr qint64 kKick = 32;
  static constexpr qint64 kBan = 256;
  static constexpr qint64 kAuditLog = 1024;
  static constexpr qint64 kBots = 2048;

  struct Entry {
    QString value;
    QString label;
    QString icon;
    QString tone;
    bool operator==(const Entry&) const = default;
  };

  // The entries, in order, for a user of whom `can` answers the
  // permission question, who owns the space or not, and whose mute list
  // holds the space or not.
  [[nodiscard]] static QList<Entry> entriesFor(const std::function<bool(qint64)>& can, bool owner,
                                               bool muted);
  // `can` of a user with these permission bits: the administrator bit, or
  // all the bits asked for.
  [[nodiscard]] static bool holds(qint64 perms, qint64 bits);

  explicit SpaceMenuModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant server() const { return _server; }
  void setServer(const QVariant& server);
  [[nodiscard]] QString muteKey() const;
  [[nodiscard]] std::optional<qint64> serverId() const;

  // The entries as they are now (permissions and mute state asked at the
  // moment the menu opens): maps with value, label, icon and tone.
  Q_INVOKABLE QVariantList entries() const;
  // The space's record as the state holds it now (its map as given when
  // the state no longer knows it).
  Q_INVOKABLE QVariant serverRecord() const;
  // Mutes the space, or unmutes it when it is muted.
  Q_INVOKABLE vel::app::PendingCall* toggleMute();

 Q_SIGNALS:
  void stateChanged();
  void serverChanged();

 private:
  QPointer<AppState> _state;
  QVariant _server;
};

}  // namespace vel::app
