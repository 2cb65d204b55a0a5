// The "Activity status", "Windows" (tray and start at login) and
// "Notifications" dialogs: what the app may report as the user's activity,
// the games added by hand and the names never shown; keep running in the
// tray; start at login.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <string_view>

#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include "app/bindings/generated/ui_types.gen.hpp"

namespace vel::app {

class AppState;
class Desktop;
class Settings;

namespace activity_rules {

// The file name of a picked program: the last part of its path, split at
// "\" or "/".
[[nodiscard]] QString programFileName(const QString& path);
// The name proposed for it: without a final ".exe" (any case), each run of
// "-" and "_" one space.
[[nodiscard]] QString proposedGameName(const QString& fileName);
// The games with one added: those of the same file name (ignoring case)
// replaced, the new one at the end. None when the name is blank.
[[nodiscard]] std::optional<QList<UiCustomGame>> withGame(const QList<UiCustomGame>& games,
                                                          const QString& fileName,
                                                          const QString& name);
// The games without those of exactly that file name.
[[nodiscard]] QList<UiCustomGame> withoutGame(const QList<UiCustomGame>& games,
                                              const QString& fileName);
// The hidden names with one more at the end (unchanged when already there),
// and without every entry equal to one.
[[nodiscard]] QStringList withHidden(const QStringList& hidden, const QString& name);
[[nodiscard]] QStringList withoutHidden(const QStringList& hidden, const QString& name);

// What the status box says: the current activity, something found but not
// shared, or nothing.
enum class Status { Current, FoundNotShared, Nothing };
[[nodiscard]] Status statusOf(bool hasCurrent, const std::optional<UiDetectedAll>& detected);

}  // namespace activity_rules

class ActivitySettingsModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool games READ games NOTIFY changed)
  Q_PROPERTY(bool music READ music NOTIFY changed)
  Q_PROPERTY(bool videos READ videos NOTIFY changed)
  // "current", "found" or "nothing".
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  // {exe, name} per game added by hand, in the stored order.
  Q_PROPERTY(QVariantList customGames READ customGames NOTIFY changed)
  Q_PROPERTY(QStringList hidden READ hidden NOTIFY changed)

 public:
  explicit ActivitySettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] bool games() const;
  [[nodiscard]] bool music() const;
  [[nodiscard]] bool videos() const;
  [[nodiscard]] QString status() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QVariantList customGames() const;
  [[nodiscard]] QStringList hidden() const;

  // A switch: "games", "music" or "videos".
  Q_INVOKABLE void setShare(const QString& which, bool on);
  // "Never show this": the current activity's name hidden.
  Q_INVOKABLE void hideCurrent();
  Q_INVOKABLE void unhide(const QString& name);
  Q_INVOKABLE void removeGame(const QString& fileName);
  Q_INVOKABLE static QString programFileName(const QString& path) {
    return activity_rules::programFileName(path);
  }
  Q_INVOKABLE static QString proposedGameName(const QString& fileName) {
    return activity_rules::proposedGameName(fileName);
  }
  // The name dialog's confirmation; nothing for a blank name.
  Q_INVOKABLE void addGame(const QString& fileName, const QString& name);
  // The check run as the dialog opens (no resend).
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  [[nodiscard]] Settings* _settings() const;
  // Stores one value, then a fresh detection whose result is sent even
  // when unchanged.
  void _set(std::string_view key, const nlohmann::ordered_json& value);
  void _check(bool resend);

  QPointer<AppState> _state;
  QMetaObject::Connection _connection;
};

// The "Windows" dialog: keep running in the tray, and start at login.
class DesktopSettingsModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY changed)
  // None (undefined) until the query has answered.
  Q_PROPERTY(QVariant startsAtLogin READ startsAtLogin NOTIFY changed)

 public:
  explicit DesktopSettingsModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] bool closeToTray() const;
  [[nodiscard]] QVariant startsAtLogin() const;

  Q_INVOKABLE void setCloseToTray(bool on);
  // Answers the failure's text (empty on success); the switch then shows
  // what the system holds.
  Q_INVOKABLE QString setStartsAtLogin(bool on);
  Q_INVOKABLE void query();

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  QPointer<AppState> _state;
  QMetaObject::Connection _connection;
  std::optional<bool> _startsAtLogin;
};

}  // namespace vel::app
