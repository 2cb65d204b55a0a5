/*
 * Drives a paged first-run setup. Small free functions decide the footer labels and clean up the
 * friend text; the model adds the page index, what is known of the user, and one friend request at
 * a time. It stores only the page, the busy flag and the last message, and reads the rest from
 * AppState on demand. Nearly every property shares the signal changed, so AppState's signals are
 * forwarded to it and bindings read again.
 */
#include "setup_model.hpp"

#include <algorithm>

#include "app/services/settings.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/state/profile_copy.hpp"
#include "app/ui/components/ui_text.hpp"

namespace vel::app {

namespace setup_rules {

bool showsBack(int index) {
  return index > 0;
}

bool isLast(int index) {
  // With kSteps at 4, index 3 is the last page.
  return index >= kSteps - 1;
}

QString primaryLabel(int index) {
  return isLast(index) ? QStringLiteral("Let's go") : QStringLiteral("Next");
}

std::optional<QString> friendQuery(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty())
    return std::nullopt;
  return trimmed;
}

QString requestSent(const QString& query) {
  QString name = query;
  // Only the first "@" goes, wherever it stands: "@ann" gives "ann", and "@ann@home" gives
  // "ann@home".
  if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0)
    name.remove(at, 1);
  return QStringLiteral("Friend request sent to @") + name;
}

}  // namespace setup_rules

SetupFlowModel::SetupFlowModel(QObject* parent) : QObject(parent) {}

void SetupFlowModel::setState(AppState* state) {
  if (_state == state)
    return;
  // Without this the previous state would go on triggering changed on this model.
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::changed, this, &SetupFlowModel::changed);
    connect(_state, &AppState::meChanged, this, &SetupFlowModel::changed);
  }
  Q_EMIT stateChanged();
  Q_EMIT changed();
}

void SetupFlowModel::setPage(int page) {
  const int within = std::clamp(page, 0, setup_rules::kSteps - 1);
  if (_page == within)
    return;
  _page = within;
  Q_EMIT changed();
}

QString SetupFlowModel::displayName() const {
  if (!_state)
    return {};
  // A loaded profile with a username wins; the core's handle is asked for only while signed in.
  if (const auto& me = _state->me(); me && !me->username.isEmpty())
    return me->username;
  if (_state->signedOut())
    return {};
  return _state->core().handle();
}

QString SetupFlowModel::statusLine() const {
  if (!_state || !_state->me())
    return {};
  return ProfileCopy::statusLine(*_state->me(), _state->services().clock->nowMs());
}

bool SetupFlowModel::backupOn() const {
  return _state && _state->hasBackup() == true;
}

void SetupFlowModel::addFriend(const QString& typed) {
  const std::optional<QString> query = setup_rules::friendQuery(typed);
  // The busy flag makes a second press do nothing while a request is still running.
  if (!query || _friendBusy || !_state || _state->signedOut())
    return;
  _friendBusy = true;
  Q_EMIT changed();
  PendingCall* call = _state->addFriendByHandleFrom(*query);
  QPointer<SetupFlowModel> self(this);
  const QString sent = setup_rules::requestSent(*query);
  connect(call, &PendingCall::succeeded, this, [self, sent] {
    if (!self)
      return;
    self->_friendMessage = sent;
    Q_EMIT self->friendAdded();
  });
  connect(call, &PendingCall::failed, this, [self](const QString& error) {
    if (self)
      self->_friendMessage = UiText::friendlyText(error);
  });
  // The two handlers above only store the message; this emission publishes it together with the
  // cleared busy flag.
  connect(call, &PendingCall::done, this, [self] {
    if (!self)
      return;
    self->_friendBusy = false;
    Q_EMIT self->changed();
  });
}

void SetupFlowModel::finish() {
  if (_state && _state->services().settings)
    _state->services().settings->set(pref::setupDone, true);
}

void SetupFlowModel::refreshMe() {
  if (_state && !_state->signedOut())
    (void)_state->refreshMe();
}

AppState* SetupFlowModel::state() const {
  return _state;
}

}  // namespace vel::app
