/*
 * Turns what the signed-in state knows about a key backup into texts and forms, and runs the key
 * and backup actions on that state. The pure functions take an optional bool in which no value
 * means "not known"; both models feed them `hasBackup()` and pass the state's changes on as their
 * own. Actions that the user starts go through the model's busy flag, while the dialog's automatic
 * check has a flag of its own. Without a state, or with a signed-out one, the keys screen ignores
 * an action, whereas the dialog's create and turn-off answer with a failed call.
 */
#include "keys_model.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

#include "app/services/async.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/components/ui_text.hpp"

namespace vel::app {

namespace keys_rules {

KeysCopy keysCopy(std::optional<bool> backupOn) {
  // Only a known "on" equals true here; "not known" compares unequal and so gets the same text as
  // "off".
  if (backupOn == true)
    return {true, QStringLiteral("Unlock your messages"),
            QStringLiteral("Type the recovery code you saved when you turned on backup. Your chats "
                           "and messages will appear on this device.")};
  return {false, QStringLiteral("Set up this device"),
          QStringLiteral(
              "This account's keys are on another device and there's no backup to bring them "
              "here. On that device, open You → Backup & devices and turn on backup, then tap "
              "Check again. Or start over on this device.")};
}

BackupForm backupForm(std::optional<bool> backupOn) {
  // Tests whether there is a value, not the value itself: a known false goes on and becomes Off.
  if (!backupOn)
    return BackupForm::Checking;
  return *backupOn ? BackupForm::On : BackupForm::Off;
}

QString backupFormName(BackupForm form) {
  switch (form) {
    case BackupForm::Checking:
      return QStringLiteral("checking");
    case BackupForm::On:
      return QStringLiteral("on");
    case BackupForm::Off:
      return QStringLiteral("off");
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new form is not handled.
  return {};
}

QString signOutText(std::optional<bool> backupOn) {
  if (backupOn == true)
    return QStringLiteral(
        "Your messages stay safe. Sign back in and type your recovery code to get them here "
        "again.");
  return QStringLiteral(
      "Backup is off: messages on this device can't come back after you sign out. Turn on backup "
      "first (Backup & devices) to keep them.");
}

bool isRecoveryCode(const QString& code) {
  // One group and five more with a dash make 29 characters, as in "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ".
  // Lower case does not match. The end is `\z` because `$` would also let a final line break
  // through.
  static const QRegularExpression shape(
      QStringLiteral("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){5}\\z"));
  return shape.match(code).hasMatch();
}

}  // namespace keys_rules

// ---------------------------------------------------------------------------
// The keys screen

KeysScreenModel::KeysScreenModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &KeysScreenModel::changed);
}

void KeysScreenModel::setState(AppState* state) {
  if (_state == state)
    return;
  // Without this the former state, if it lives on, would go on announcing changes for a screen
  // that no longer shows it.
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &KeysScreenModel::changed);
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

keys_rules::KeysCopy KeysScreenModel::_copy() const {
  return keys_rules::keysCopy(_state ? _state->hasBackup() : std::nullopt);
}

// The three actions share this path: the last error goes at once, a failure is shown only with
// `showError`, and success sends the start-over notice only with `notice`.
void KeysScreenModel::_run(PendingCall* call, bool showError, bool notice) {
  _error.clear();
  QPointer<KeysScreenModel> self(this);
  connect(call, &PendingCall::succeeded, this, [self, notice] {
    if (self && notice)
      Q_EMIT self->startedOver(QString::fromUtf8(keys_rules::kStartOverNotice));
  });
  connect(call, &PendingCall::failed, this, [self, showError](const QString& error) {
    if (self && showError)
      self->_error = UiText::friendlyText(error);
  });
  // Its change is announced after the error above is in place.
  _busy.run(call);
}

void KeysScreenModel::unlock(const QString& code) {
  // A second press while an action runs is dropped, not queued.
  if (_busy.busy() || !_state || _state->signedOut())
    return;
  // Passed on as typed: the core takes any case and any separators.
  _run(_state->restoreKeysFrom(code), true, false);
}

void KeysScreenModel::checkAgain() {
  if (_busy.busy() || !_state || _state->signedOut())
    return;
  // Neither an error nor a notice comes of this, but `_run` still clears the error that an earlier
  // unlock left.
  _run(PendingCall::track(_state->checkKeys(), this), false, false);
}

void KeysScreenModel::startOver() {
  if (_busy.busy() || !_state || _state->signedOut())
    return;
  _run(_state->resetKeysFrom(), true, true);
}

// ---------------------------------------------------------------------------
// The backup dialog

BackupModel::BackupModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &BackupModel::changed);
}

void BackupModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &BackupModel::changed);
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

QString BackupModel::form() const {
  return keys_rules::backupFormName(
      keys_rules::backupForm(_state ? _state->hasBackup() : std::nullopt));
}

void BackupModel::checkIfUnknown() {
  // `hasBackup()` is tested for having a value, so a known "off" needs no check either.
  // `_checking` keeps a second check from starting beside the first.
  if (!_state || _state->signedOut() || _state->hasBackup() || _checking)
    return;
  _checking = true;
  QPointer<BackupModel> self(this);
  PendingCall* call = PendingCall::track(_state->checkKeys(), this);
  connect(call, &PendingCall::done, this, [self] {
    if (!self)
      return;
    // Cleared so that a later call can ask again if the answer is still not known.
    self->_checking = false;
    Q_EMIT self->changed();
  });
}

PendingCall* BackupModel::createFrom() {
  // The caller gets a call object here too, so it can handle this refusal like any other failure.
  if (!_state || _state->signedOut())
    return PendingCall::track(failedFuture<void>(StateError(QStringLiteral("signed out"))), this);
  return _busy.run(_state->createBackupFrom());
}

PendingCall* BackupModel::turnOffFrom() {
  if (!_state || _state->signedOut())
    return PendingCall::track(failedFuture<void>(StateError(QStringLiteral("signed out"))), this);
  return _busy.run(_state->deleteBackupFrom());
}

void BackupModel::copySecret(const QString& code) {
  // The clipboard takes ownership in `setMimeData`, so this must not be deleted here.
  auto* data = new QMimeData;
  data->setText(code);
  // Clipboard managers (Klipper, KeePassXC's own and others) leave an entry
  // with this hint out of their history.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
}

QString BackupModel::signOutText(const QVariant& backupOn) {
  std::optional<bool> on;
  // An undefined value from QML arrives invalid and a null one arrives null; both mean "not
  // known", where a bare `toBool()` would make them false.
  if (backupOn.isValid() && !backupOn.isNull())
    on = backupOn.toBool();
  return keys_rules::signOutText(on);
}

AppState* KeysScreenModel::state() const {
  return _state;
}

AppState* BackupModel::state() const {
  return _state;
}

}  // namespace vel::app
