/*
 * Gathers what a profile card shows from the app state and keeps it in fields for the getters. A
 * new state, user or server goes through _rewire, which renews the signal connections, drops the
 * level and asks for the data again. _refresh recomputes the rules and texts, while the profile
 * and the leaderboard arrive later as futures on the UI context. The actions check the rules of
 * the last refresh before they call the core, and then reload the server's members.
 */
#include "app/ui/people/profile_card_model.hpp"

#include "app/content/theme.hpp"
#include "app/services/activity.hpp"
#include "app/services/async.hpp"
#include "app/state/future.hpp"
#include "app/state/profile_copy.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/panes/chat_header_model.hpp"

namespace vel::app {

ProfileCardModel::ProfileCardModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &ProfileCardModel::busyChanged);
}

void ProfileCardModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  _rewire();
}

void ProfileCardModel::setUserId(const QVariant& id) {
  const auto user = idFrom(id);
  if (user == _user)
    return;
  _user = user;
  _rewire();
}

void ProfileCardModel::setServerId(const QVariant& id) {
  const auto server = idFrom(id);
  if (server == _server)
    return;
  _server = server;
  _rewire();
}

void ProfileCardModel::_rewire() {
  // Without this, the old state would keep driving the card, and a change of user or server would
  // add a second set of handlers.
  for (const auto& c : _connections)
    disconnect(c);
  _connections.clear();
  if (_state) {
    _connections << connect(_state, &AppState::changed, this, &ProfileCardModel::_refresh);
    _connections << connect(_state, &AppState::membersChanged, this, [this](qint64 server) {
      if (_server && *_server == server) {
        _requestProfile();
        _requestLevel();
      }
    });
    _connections << connect(_state, &AppState::profileChanged, this, [this](qint64 user) {
      if (_user && *_user == user)
        _requestProfile();
    });
    _connections << connect(_state, &AppState::meChanged, this, [this] {
      if (_me)
        _requestProfile();
    });
  }
  _levelAsked = false;
  _level.reset();
  Q_EMIT inputsChanged();
  _requestProfile();
  _refresh();
  _requestLevel();
}

void ProfileCardModel::_requestProfile() {
  // Counted up even when no request follows, so an answer still on its way for the earlier user or
  // server no longer matches and is dropped.
  const quint64 generation = ++_generation;
  if (!_state || !_user || _state->signedOut())
    return;
  QPointer<ProfileCardModel> self(this);
  // The continuation takes the future itself, not its value, so that result() rethrows a failure
  // inside the try.
  _state->profileOf(*_user, _server).then(uiContext(), [self, generation](QFuture<UiProfile> f) {
    if (!self || self->_generation != generation)
      return;
    try {
      self->_profile = f.result();
    } catch (...) {
      // A card whose profile cannot be had stays in its loading form.
      return;
    }
    self->_refresh();
  });
}

void ProfileCardModel::_requestLevel() {
  // Once per card: the board is not asked again on every redraw.
  if (_levelAsked || !_state || !_user || !_server || !_rules.showLevel || _state->signedOut())
    return;
  // Set before the request and kept after a failure, because _refresh comes back here each time;
  // only _rewire clears it.
  _levelAsked = true;
  QPointer<ProfileCardModel> self(this);
  const qint64 user = *_user;
  _state->core().leaderboard(*_server).then(uiContext(), [self, user](QFuture<UiLeaderboard> f) {
    if (!self)
      return;
    try {
      self->_level = people::levelLine(f.result(), user);
    } catch (...) {
      // A failed request hides the line.
      self->_level.reset();
    }
    Q_EMIT self->updated();
  });
}

// Rebuilds the shown values and signals once at the end. With no state, no user or nobody signed
// in, it leaves the last values standing and stays silent.
void ProfileCardModel::_refresh() {
  if (!_state || !_user || _state->signedOut())
    return;
  AppState& st = *_state;
  const qint64 user = *_user;
  const qint64 now = st.nowMs();
  people::CardInput in;
  in.me = user == st.myId();
  in.myId = st.myId();
  // A server the state does not know counts as none, and then no member is looked up either, so
  // the handle line and the time-out stay empty.
  in.server = _server ? st.serverById(*_server) : std::nullopt;
  in.member = in.server ? st.memberOf(_server, user) : std::nullopt;
  in.blocked = st.blocked().contains(user);
  in.friendState = st.friendState(user);
  _rules = people::cardRules(in);
  _chips.assign(_rules.roleChips);
  _me = in.me;
  _blocked = in.blocked;
  _handleLine.clear();
  if (in.member) {
    _handleLine = QStringLiteral("@") + in.member->handle;
    if (in.member->isOwner)
      _handleLine += QStringLiteral("  ·  owner");
  }
  const UiStatus status = st.statusOf(user);
  _status = toVariant(status).toString();
  _statusWord = vel::app::statusWord(status);
  _statusLine = _profile ? ProfileCopy::statusLine(*_profile, now) : QString();
  const auto live = st.activity().of(user);
  _activity = live ? QVariant(recordMap(*live)) : QVariant();
  _activityLine = _profile ? ProfileCopy::activityLine(*_profile) : QString();
  _activityIcon = people::activityIcon(_profile ? _profile->activityKind : QString());
  _timeoutUntil = in.member ? in.member->timeoutUntilMs : std::nullopt;
  // The first colour found wins: the profile's own, the role colour in this server, then one
  // derived from the user id. The accent is stored without alpha, so 0x3366CC becomes the opaque
  // 0xFF3366CC.
  if (_profile && _profile->accent != 0)
    _accent = QColor::fromRgba(0xFF000000U | _profile->accent);
  else if (const auto role = _server ? st.roleColor(*_server, user) : std::nullopt)
    _accent = QColor::fromRgba(*role);
  else
    _accent = QColor::fromRgba(OV::forId(user));
  Q_EMIT updated();
  _requestLevel();
}

QString ProfileCardModel::name() const {
  return _profile ? _profile->username : QStringLiteral("…");
}

QString ProfileCardModel::dialogName() const {
  return _profile ? _profile->username : QStringLiteral("them");
}

QString ProfileCardModel::banner() const {
  return _profile && _profile->banner ? *_profile->banner : QString();
}

QString ProfileCardModel::levelText() const {
  return _level ? QString::number(_level->level) : QString();
}

QString ProfileCardModel::timeoutLine() const {
  return _timeoutUntil ? QStringLiteral("Timed out until ") + UiText::timeLabel(*_timeoutUntil)
                       : QString();
}

// Works on a fresh input rather than on _rules, since _refresh does not look at the chat threads.
// Server and member stay unset, so only the menu entries are taken from the result.
QStringList ProfileCardModel::moreEntries() {
  if (!_state || !_user || _state->signedOut())
    return {};
  people::CardInput in;
  in.me = *_user == _state->myId();
  in.myId = _state->myId();
  in.blocked = _state->blocked().contains(*_user);
  in.friendState = _state->friendState(*_user);
  const QList<UiDmThread>& threads = _state->dmThreads();
  in.hasDmThread = std::any_of(threads.begin(), threads.end(),
                               [&](const UiDmThread& t) { return t.peer == *_user; });
  return people::cardRules(in).moreEntries;
}

// Callers must have checked _server, which is dereferenced here. The copy keeps the reload on the
// same server if the card moves on meanwhile, and unwrap makes the returned call last until the
// reload is done. When `work` fails, the reload is skipped.
PendingCall* ProfileCardModel::_thenReload(QFuture<void> work) {
  const qint64 server = *_server;
  QPointer<AppState> state = _state;
  return PendingCall::track(
      work.then(uiContext(),
                [state, server] {
                  return state && !state->signedOut() ? state->loadMembers(server) : doneFuture();
                })
          .unwrap(),
      this);
}

PendingCall* ProfileCardModel::kickMember() {
  if (!_state || !_user || !_server || !_rules.kick || _busy.busy())
    return nullptr;
  return _busy.run(_thenReload(_state->core().kick(*_server, *_user)));
}

PendingCall* ProfileCardModel::toggleRole(qint64 role) {
  if (!_state || !_user || !_server || !_rules.rolesEditable || _busy.busy())
    return nullptr;
  // The core is sent the whole role list, not one change, so without a member record there is
  // nothing to start from.
  const auto member = _state->memberOf(_server, *_user);
  if (!member)
    return nullptr;
  return _busy.run(_thenReload(
      _state->core().setMemberRoles(*_server, *_user, people::toggledRoles(member->roles, role))));
}

PendingCall* ProfileCardModel::timeOut(int seconds) {
  if (!_state || !_user || !_server || !_rules.moderateEntries.contains(QStringLiteral("timeout")))
    return nullptr;
  // Clamped before the cast: -1 would otherwise wrap to 4294967295 seconds, where 0 ends the
  // time-out.
  return _thenReload(
      _state->core().timeoutMember(*_server, *_user, static_cast<quint32>(std::max(0, seconds))));
}

PendingCall* ProfileCardModel::ban(const QString& reason) {
  if (!_state || !_user || !_server || !_rules.moderateEntries.contains(QStringLiteral("ban")))
    return nullptr;
  return _thenReload(_state->core().ban(*_server, *_user, people::banReason(reason)));
}

QVariantList ProfileCardModel::timeoutChoices() const {
  return people::timeoutChoices(_timeoutUntil.has_value());
}

}  // namespace vel::app
