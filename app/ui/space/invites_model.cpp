/*
 * Feeds an invite screen and its dialog. setState binds a state, fixes the server to ask about and
 * starts the load of the join code, which asks for the limited links as well. Answers arrive later
 * through space::whenDone, which drops them once the model is gone, and the loads report through
 * codeChanged and limitedChanged. Creating or deleting a limited link edits no row directly; it
 * asks for the list again. The draft class holds two indices into the choice lists and derives its
 * values from them.
 */
#include "app/ui/space/invites_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "app/ui/space/space_async.hpp"
#include "app/ui/space/space_rules.hpp"

namespace vel::app {

InvitesModel::InvitesModel(QObject* parent) : QObject(parent) {}

// The server id is copied here once and used by the later loads, while serverName and the
// permission checks read the live selection. Passing the same state again returns early and asks
// nothing.
void InvitesModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::selectionChanged, this, &InvitesModel::serverChanged);
    connect(_state, &AppState::serversChanged, this, &InvitesModel::serverChanged);
  }
  Q_EMIT stateChanged();
  Q_EMIT serverChanged();
  // The tab asks afresh each time it is shown, for the server selected now.
  _server = _state ? _state->serverId() : std::nullopt;
  _code.reset();
  _error.clear();
  _limited.assign({});
  _limitedLoaded = false;
  Q_EMIT codeChanged();
  Q_EMIT limitedChanged();
  if (allowed())
    _load(false);
}

QString InvitesModel::serverName() const {
  const auto s = _state ? _state->server() : std::nullopt;
  return s ? s->name : QString();
}

bool InvitesModel::allowed() const {
  return _state && _state->server() && _state->can(space::kCreateInvites);
}

bool InvitesModel::canReset() const {
  return allowed() && _state->can(space::kManageServer);
}

// A QVariant holding nullptr reaches QML as null, where an invalid QVariant would arrive as
// undefined.
QVariant InvitesModel::codeValue() const {
  return _code ? QVariant(*_code) : QVariant::fromValue(nullptr);
}

QVariant InvitesModel::linkValue() const {
  if (!_code || !_state)
    return QVariant::fromValue(nullptr);
  return _state->inviteLink(*_code);
}

// The first load passes false and reset passes true. _busy lets one such load run at a time: a
// second call returns at once and does not ask for the limited links either. Those are requested
// without waiting for the code.
void InvitesModel::_load(bool fresh) {
  if (!_state || !_server || _busy)
    return;
  _busy = true;
  Q_EMIT codeChanged();
  space::whenDone(
      this, _state->core().createInvite(*_server, fresh),
      [this](QString code) {
        _code = std::move(code);
        _busy = false;
        Q_EMIT codeChanged();
      },
      [this](const QString& error) {
        // A code shown before stays.
        _error = error;
        _busy = false;
        Q_EMIT codeChanged();
      });
  reloadLimited();
}

void InvitesModel::reset() {
  if (canReset())
    _load(true);
}

void InvitesModel::reloadLimited() {
  if (!_state || !_server || !allowed())
    return;
  // Only the answer to the latest question is shown.
  const int asked = ++_limitedAsked;
  // Requests are numbered 1, 2 and so on. If request 2 is sent while 1 is still open,
  // _limitedAsked is 2, so answer 1 fails the comparison in either handler and leaves the rows
  // alone, whichever arrives first.
  space::whenDone(
      this, _state->core().invites(*_server),
      [this, asked](QList<UiInvite> invites) {
        if (asked == _limitedAsked)
          _showLimited(invites);
      },
      [this, asked](const QString&) {
        // A failed load shows as an empty list that counts as loaded, so a view waiting for
        // limitedLoaded stops waiting.
        if (asked == _limitedAsked)
          _showLimited({});
      });
}

void InvitesModel::_showLimited(const QList<UiInvite>& invites) {
  QList<QVariantMap> rows;
  // Read once, so the limits of all rows are worked out against the same moment.
  const qint64 now = _state ? _state->nowMs() : 0;
  const bool manage = _state && _state->can(space::kManageServer);
  const qint64 me = _state ? _state->myId() : 0;
  for (const UiInvite& i : invites) {
    if (i.permanent)
      continue;
    rows << QVariantMap{
        {QStringLiteral("key"), i.code},
        {QStringLiteral("code"), i.code},
        {QStringLiteral("limits"), space::inviteLimits(i.uses, i.maxUses, i.expiresAtMs, now)},
        {QStringLiteral("deletable"), space::inviteDeletable(i, me, manage)}};
  }
  _limited.assign(rows);
  _limitedLoaded = true;
  Q_EMIT limitedChanged();
}

void InvitesModel::create(quint32 seconds, quint32 uses) {
  if (!_state || !_server || !allowed() || !space::inviteCreatable(seconds, uses))
    return;
  // The core takes the uses before the seconds, the reverse of this method's own parameters. Both
  // are quint32, so a swap would compile unnoticed.
  space::whenDone(
      this, _state->core().createLimitedInvite(*_server, uses, seconds),
      [this](const QString& code) {
        reloadLimited();
        copyInvite(code);
      },
      [this](const QString& error) { Q_EMIT failed(error); });
}

// Deletes by code alone, without _server. The row stays until the list requested after success has
// arrived.
void InvitesModel::remove(const QString& code) {
  if (!_state || !allowed())
    return;
  space::whenDone(
      this, _state->core().deleteInvite(code), [this] { reloadLimited(); },
      [this](const QString& error) { Q_EMIT failed(error); });
}

void InvitesModel::copy(const QString& text, const QString& label) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(text);
  Q_EMIT notice(label + QStringLiteral(" copied"));
}

void InvitesModel::copyInvite(const QString& code) {
  const QVariant link = _state ? _state->inviteLink(code) : QVariant();
  // Without a state the QVariant made above is invalid, so the bare code is copied.
  copy(link.isNull() || !link.isValid() ? code : link.toString(), QStringLiteral("Invite link"));
}

// ---------------------------------------------------------------- draft

NewInviteDraft::NewInviteDraft(QObject* parent)
    : QObject(parent), _expiry(space::kDefaultExpiry), _uses(space::kDefaultUses) {}

QStringList NewInviteDraft::expiryLabels() {
  QStringList out;
  for (const auto& c : space::inviteExpiryChoices())
    out << c.label;
  return out;
}

QStringList NewInviteDraft::useLabels() {
  QStringList out;
  for (const auto& c : space::inviteUseChoices())
    out << c.label;
  return out;
}

// An index outside the choices, such as the -1 a combo box gives with nothing selected, is
// ignored. seconds() indexes the list unchecked and relies on this.
void NewInviteDraft::setExpiry(int index) {
  if (index < 0 || index >= space::inviteExpiryChoices().size() || index == _expiry)
    return;
  _expiry = index;
  Q_EMIT changed();
}

void NewInviteDraft::setUses(int index) {
  if (index < 0 || index >= space::inviteUseChoices().size() || index == _uses)
    return;
  _uses = index;
  Q_EMIT changed();
}

quint32 NewInviteDraft::seconds() const {
  return space::inviteExpiryChoices()[_expiry].value;
}

quint32 NewInviteDraft::maxUses() const {
  return space::inviteUseChoices()[_uses].value;
}

// The same rule InvitesModel::create applies before sending; a pair refused here would be dropped
// there without a signal.
bool NewInviteDraft::creatable() const {
  return space::inviteCreatable(seconds(), maxUses());
}

}  // namespace vel::app
