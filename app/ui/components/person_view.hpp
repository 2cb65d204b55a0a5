// What the avatar and the name of one person show: the profile's name (or
// "user <id>" while it loads or when it cannot be had), its initial, the
// avatar's media reference, the presence and the colour of the person's
// highest coloured role in the server. The profile comes from the state,
// which shares one request per user and server however many views ask.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

class AppState;

class PersonView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(QVariant userId READ userId WRITE setUserId NOTIFY inputsChanged)
  // The server whose member list and per-server profile apply; none
  // outside servers.
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY inputsChanged)
  // The profile has arrived.
  Q_PROPERTY(bool loaded READ loaded NOTIFY profileChanged)
  Q_PROPERTY(QString name READ name NOTIFY profileChanged)
  // The name's first user-perceived character, upper-cased; "?" without a
  // profile or with an empty name.
  Q_PROPERTY(QString initial READ initial NOTIFY profileChanged)
  // The avatar's media reference; empty without one.
  Q_PROPERTY(QString avatarRef READ avatarRef NOTIFY profileChanged)
  // "online", "idle", "doNotDisturb" or "offline".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  // The role colour, or null when the person has no coloured role there.
  Q_PROPERTY(QVariant roleColor READ roleColor NOTIFY roleColorChanged)
  // The colour that stands for the user id (the initial tile's).
  Q_PROPERTY(QColor tileColor READ tileColor NOTIFY inputsChanged)

 public:
  explicit PersonView(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant userId() const;
  void setUserId(const QVariant& id);
  [[nodiscard]] QVariant serverId() const;
  void setServerId(const QVariant& id);

  [[nodiscard]] bool loaded() const { return _profile.has_value(); }
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString initial() const;
  [[nodiscard]] QString avatarRef() const;
  [[nodiscard]] QString status() const;
  [[nodiscard]] QVariant roleColor() const;
  [[nodiscard]] QColor tileColor() const;

 Q_SIGNALS:
  void inputsChanged();
  void profileChanged();
  void statusChanged();
  void roleColorChanged();

 private:
  void _rewire();
  void _request();
  void _setProfile(std::optional<UiProfile> profile);

  QPointer<AppState> _state;
  std::optional<qint64> _user;
  std::optional<qint64> _server;
  std::optional<UiProfile> _profile;
  // Raised by every new request, so that an older answer is dropped.
  quint64 _generation = 0;
  QList<QMetaObject::Connection> _connections;
};

}  // namespace vel::app
