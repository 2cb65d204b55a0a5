// The keys screen (this device lacks the account's keys: restore them with
// the recovery code, check again, or start over with new keys) and the
// "Backup & devices" dialog (turn the key backup on, make a new recovery
// code, turn it off). The recovery code is shown once and kept nowhere: it
// lives only in the dialog that shows it, and reaches the clipboard only
// through the user's own "Copy", marked as a secret for clipboard managers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/ui/components/busy_flag.hpp"

namespace vel::app {

class AppState;
class PendingCall;

namespace keys_rules {

// What the keys screen says, by whether a backup exists (none: not known).
struct KeysCopy {
  bool withBackup = false;
  QString title;
  QString text;
  friend bool operator==(const KeysCopy&, const KeysCopy&) = default;
};
[[nodiscard]] KeysCopy keysCopy(std::optional<bool> backupOn);

// The backup dialog's form: a check still running, on or off.
enum class BackupForm { Checking, On, Off };
[[nodiscard]] BackupForm backupForm(std::optional<bool> backupOn);
[[nodiscard]] QString backupFormName(BackupForm form);

// The sign-out confirmation's text.
[[nodiscard]] QString signOutText(std::optional<bool> backupOn);

// Whether a text has the recovery code's shape: six groups of four of the
// letters A to Z without I and O and the digits 2 to 9, joined by "-".
[[nodiscard]] bool isRecoveryCode(const QString& code);

inline constexpr const char* kStartOverNotice =
    "Done. Turn on backup in You → Backup & devices so this is easier next time.";

}  // namespace keys_rules

// The keys screen's logic on a signed-in state.
class KeysScreenModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool withBackup READ withBackup NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  explicit KeysScreenModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] bool withBackup() const { return _copy().withBackup; }
  [[nodiscard]] QString title() const { return _copy().title; }
  [[nodiscard]] QString text() const { return _copy().text; }
  [[nodiscard]] bool busy() const { return _busy.busy(); }
  [[nodiscard]] const QString& error() const { return _error; }

  // "Unlock": restores the keys with the code as typed; a failure's one
  // sentence goes under the field.
  Q_INVOKABLE void unlock(const QString& code);
  // "Check again": asks whether the keys or a backup have appeared; a
  // failure shows nothing.
  Q_INVOKABLE void checkAgain();
  // "Start over on this device" (after its confirmation): new keys here.
  // Answers through `startedOver` with the notice to show.
  Q_INVOKABLE void startOver();

 Q_SIGNALS:
  void stateChanged();
  void changed();
  void startedOver(const QString& notice);

 private:
  [[nodiscard]] keys_rules::KeysCopy _copy() const;
  void _run(PendingCall* call, bool showError, bool notice);

  QPointer<AppState> _state;
  BusyFlag _busy;
  QString _error;
};

// The "Backup & devices" dialog's logic.
class BackupModel : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("app/state/app_state.hpp")
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString form READ form NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit BackupModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const;
  void setState(AppState* state);
  [[nodiscard]] QString form() const;
  [[nodiscard]] bool busy() const { return _busy.busy(); }

  // Runs the keys check when whether a backup exists is not known yet.
  Q_INVOKABLE void checkIfUnknown();
  // "Turn on backup" and "New recovery code": answers the code.
  Q_INVOKABLE vel::app::PendingCall* createFrom();
  // "Turn off" (after its confirmation).
  Q_INVOKABLE vel::app::PendingCall* turnOffFrom();
  // The recovery-code dialog's "Copy": the code on the clipboard, marked so
  // that clipboard managers keep no copy in their history.
  Q_INVOKABLE static void copySecret(const QString& code);
  Q_INVOKABLE static QString signOutText(const QVariant& backupOn);

 Q_SIGNALS:
  void stateChanged();
  void changed();

 private:
  QPointer<AppState> _state;
  BusyFlag _busy;
  bool _checking = false;
};

}  // namespace vel::app
