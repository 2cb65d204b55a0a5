// The profile editor's form: filled once from my profile when it opens (an
// expired status comes up empty; the server page always starts empty),
// changed field by field, and saved as my global profile and, when opened
// for a server, as my profile there. Pictures are uploaded the moment they
// are chosen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/state/app_state.hpp"
#include "app/ui/people/friends_model.hpp"
#include "app/ui/people/people_rules.hpp"

namespace vel::app {

class ProfileEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY formChanged)
  Q_PROPERTY(QVariant serverId READ serverId WRITE setServerId NOTIFY formChanged)
  // With a server the editor has the two pages "Everywhere" and "This server".
  Q_PROPERTY(bool hasServer READ hasServer NOTIFY formChanged)
  // "How you look on <server>. Leave anything empty to use your normal profile."
  Q_PROPERTY(QString serverIntro READ serverIntro NOTIFY formChanged)
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY formChanged)
  Q_PROPERTY(QString avatar READ avatar NOTIFY formChanged)
  Q_PROPERTY(QString banner READ banner NOTIFY formChanged)
  Q_PROPERTY(int accent READ accent WRITE setAccent NOTIFY formChanged)
  // The base colour of the banner preview and the picture placeholder.
  Q_PROPERTY(QColor baseColor READ baseColor NOTIFY formChanged)
  Q_PROPERTY(QColor idColor READ idColor NOTIFY formChanged)
  // "online", "idle", "doNotDisturb" or "invisible".
  Q_PROPERTY(QString presence READ presence WRITE setPresence NOTIFY formChanged)
  Q_PROPERTY(QString statusEmoji READ statusEmoji WRITE setStatusEmoji NOTIFY formChanged)
  Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY formChanged)
  Q_PROPERTY(QString expiryFace READ expiryFace NOTIFY formChanged)
  Q_PROPERTY(bool canClearStatus READ canClearStatus NOTIFY formChanged)
  // The kind shown ("playing" when none is chosen).
  Q_PROPERTY(QString activityKind READ activityKind WRITE setActivityKind NOTIFY formChanged)
  Q_PROPERTY(QString activity READ activity WRITE setActivity NOTIFY formChanged)
  Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY formChanged)
  Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY formChanged)
  Q_PROPERTY(QString serverAvatar READ serverAvatar NOTIFY formChanged)
  Q_PROPERTY(QString serverStatus READ serverStatus WRITE setServerStatus NOTIFY formChanged)
  Q_PROPERTY(QString serverBio READ serverBio WRITE setServerBio NOTIFY formChanged)
  // The initials of the picture placeholders: the first character of the
  // name field upper-cased, "?" while it is empty.
  Q_PROPERTY(QString initial READ initial NOTIFY formChanged)
  Q_PROPERTY(QString serverInitial READ serverInitial NOTIFY formChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QVariantList expiryChoices READ expiryChoices CONSTANT)
  Q_PROPERTY(QVariantList activityKinds READ activityKinds CONSTANT)
  Q_PROPERTY(QVariantList cardColours READ cardColours CONSTANT)
  Q_PROPERTY(int nameMax READ nameMax CONSTANT)
  Q_PROPERTY(int statusMax READ statusMax CONSTANT)
  Q_PROPERTY(int activityMax READ activityMax CONSTANT)
  Q_PROPERTY(int bioMax READ bioMax CONSTANT)

 public:
  explicit ProfileEditorModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant serverId() const { return idValue(_server); }
  void setServerId(const QVariant& id);
  [[nodiscard]] bool hasServer() const { return _server.has_value(); }
  [[nodiscard]] QString serverIntro() const;

  [[nodiscard]] QString username() const { return _form.username; }
  void setUsername(const QString& v);
  [[nodiscard]] QString avatar() const { return _form.avatar.value_or(QString()); }
  [[nodiscard]] QString banner() const { return _form.banner.value_or(QString()); }
  [[nodiscard]] int accent() const { return static_cast<int>(_form.accent); }
  void setAccent(int v);
  [[nodiscard]] QColor baseColor() const;
  [[nodiscard]] QColor idColor() const;
  [[nodiscard]] QString presence() const;
  void setPresence(const QString& v);
  [[nodiscard]] QString statusEmoji() const { return _form.statusEmoji; }
  void setStatusEmoji(const QString& v);
  [[nodiscard]] QString status() const { return _form.status; }
  void setStatus(const QString& v);
  [[nodiscard]] QString expiryFace() const { return people::expiryFace(_form.statusUntilMs); }
  [[nodiscard]] bool canClearStatus() const;
  [[nodiscard]] QString activityKind() const;
  void setActivityKind(const QString& v);
  [[nodiscard]] QString activity() const { return _form.activity; }
  void setActivity(const QString& v);
  [[nodiscard]] QString bio() const { return _form.bio; }
  void setBio(const QString& v);
  [[nodiscard]] QString serverName() const { return _form.serverName; }
  void setServerName(const QString& v);
  [[nodiscard]] QString serverAvatar() const { return _form.serverAvatar.value_or(QString()); }
  [[nodiscard]] QString serverStatus() const { return _form.serverStatus; }
  void setServerStatus(const QString& v);
  [[nodiscard]] QString serverBio() const { return _form.serverBio; }
  void setServerBio(const QString& v);
  [[nodiscard]] QString initial() const;
  [[nodiscard]] QString serverInitial() const;
  [[nodiscard]] bool busy() const { return _busy.busy(); }
  [[nodiscard]] QVariantList expiryChoices() const { return people::expiryChoices(); }
  [[nodiscard]] QVariantList activityKinds() const { return people::activityKinds(); }
  [[nodiscard]] QVariantList cardColours() const;
  [[nodiscard]] int nameMax() const { return people::kNameMax; }
  [[nodiscard]] int statusMax() const { return people::kStatusMax; }
  [[nodiscard]] int activityMax() const { return people::kActivityMax; }
  [[nodiscard]] int bioMax() const { return people::kBioMax; }
  [[nodiscard]] const people::ProfileForm& form() const { return _form; }

  // Sets the expiry from now by a choice's minutes (0: none).
  Q_INVOKABLE void chooseExpiry(int minutes);
  // Empties the status emoji and text and drops the expiry.
  Q_INVOKABLE void clearStatus();
  // A chosen emoji; a server's custom emoji (":name:") is ignored.
  Q_INVOKABLE void chooseEmoji(const QString& emoji);
  // Clears "avatar", "banner" or "serverAvatar".
  Q_INVOKABLE void removePicture(const QString& which);
  // Crops the picture file at `path` (a square for "avatar" and
  // "serverAvatar", a 3:1 strip for "banner"), uploads it under the busy
  // flag and puts its media id in the form; null for an empty path.
  Q_INVOKABLE vel::app::PendingCall* uploadPicture(const QString& which, const QString& path);
  // Lets the user choose the picture file (the platform's image picker),
  // then uploads it as `uploadPicture` does; null when cancelled.
  Q_INVOKABLE vel::app::PendingCall* choosePicture(const QString& which);
  // Saves my profile and, with a server, my profile there (none when the
  // server page is empty), then reloads that server's members.
  Q_INVOKABLE vel::app::PendingCall* save();

 Q_SIGNALS:
  void formChanged();
  void busyChanged();

 private:
  void _fill();

  QPointer<AppState> _state;
  std::optional<qint64> _server;
  people::ProfileForm _form;
  BusyFlag _busy;
};

}  // namespace vel::app
