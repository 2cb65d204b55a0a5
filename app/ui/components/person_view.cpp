/*
 * Gathers what is shown of one person and signals when a part of it changes. The setters store
 * their input, emit the signals that depend on it and call _request, which takes the profile from
 * the state at once or waits for it. _rewire binds the view to the current state's signals, and
 * these either repeat the request or announce a new presence or role colour. Presence and role
 * colour are not kept here but read from the state on each call.
 */
#include "app/ui/components/person_view.hpp"

#include "app/content/theme.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/state/records.hpp"
#include "app/ui/components/ui_text.hpp"

namespace vel::app {

PersonView::PersonView(QObject* parent) : QObject(parent) {
  // The tile colour follows the palette's revision as well.
  connect(&ThemeController::instance(), &ThemeController::changed, this,
          &PersonView::inputsChanged);
}

void PersonView::setState(AppState* state) {
  if (state == _state)
    return;
  _state = state;
  _rewire();
  Q_EMIT inputsChanged();
  _request();
}

QVariant PersonView::userId() const {
  return _user ? QVariant::fromValue(*_user) : QVariant();
}

void PersonView::setUserId(const QVariant& id) {
  const auto next = idFrom(id);
  if (next == _user)
    return;
  _user = next;
  Q_EMIT inputsChanged();
  // Another person has another presence and role colour.
  Q_EMIT statusChanged();
  Q_EMIT roleColorChanged();
  _request();
}

QVariant PersonView::serverId() const {
  return _server ? QVariant::fromValue(*_server) : QVariant();
}

void PersonView::setServerId(const QVariant& id) {
  const auto next = idFrom(id);
  if (next == _server)
    return;
  _server = next;
  // No statusChanged here: the presence depends on the user alone, while the role colour and the
  // profile depend on the server too.
  Q_EMIT inputsChanged();
  Q_EMIT roleColorChanged();
  _request();
}

QString PersonView::name() const {
  if (_profile)
    return _profile->username;
  return _user ? QStringLiteral("user ") + QString::number(*_user) : QString();
}

QString PersonView::initial() const {
  return _profile ? UiText::initial(_profile->username) : QStringLiteral("?");
}

QString PersonView::avatarRef() const {
  return _profile && _profile->avatar ? *_profile->avatar : QString();
}

QString PersonView::status() const {
  if (!_state || !_user)
    return QStringLiteral("offline");
  return _state->statusName(*_user);
}

QVariant PersonView::roleColor() const {
  if (!_state || !_user || !_server)
    return QVariant::fromValue(nullptr);
  return _state->roleColorValue(*_server, *_user);
}

QColor PersonView::tileColor() const {
  return QColor::fromRgba(OV::forId(_user.value_or(0)));
}

void PersonView::_rewire() {
  // Without this the former state would go on triggering requests and signals in a view that no
  // longer belongs to it.
  for (const auto& c : _connections)
    disconnect(c);
  _connections.clear();
  if (!_state)
    return;
  AppState* s = _state;
  // A member list that arrives holds the per-server profile and the roles.
  _connections << connect(s, &AppState::membersChanged, this, [this](qint64 server) {
    if (_server && *_server == server) {
      _request();
      Q_EMIT roleColorChanged();
    }
  });
  _connections << connect(s, &AppState::serversChanged, this, &PersonView::roleColorChanged);
  _connections << connect(s, &AppState::presenceChanged, this, [this](qint64 user) {
    if (_user && *_user == user)
      Q_EMIT statusChanged();
  });
  // Another person's new name or picture reaches every view of them.
  _connections << connect(s, &AppState::profileChanged, this, [this](qint64 user) {
    if (_user && *_user == user)
      _request();
  });
  // My own profile and presence change through `me`.
  _connections << connect(s, &AppState::meChanged, this, [this] {
    if (_state && _user && *_user == _state->myId()) {
      _request();
      Q_EMIT statusChanged();
    }
  });
  // The new state may know another presence and colour for the same person, and none of its
  // signals has said so yet.
  Q_EMIT statusChanged();
  Q_EMIT roleColorChanged();
}

void PersonView::_request() {
  const quint64 generation = ++_generation;
  if (!_state || !_user) {
    _setProfile(std::nullopt);
    return;
  }
  // My own profile outside servers is the one the state keeps current.
  if (*_user == _state->myId() && !_server && _state->me()) {
    _setProfile(_state->me());
    return;
  }
  QFuture<UiProfile> future = _state->profileOf(*_user, _server);
  // An answer that is already there is set in this call, so the name does not fall back to "user
  // <id>" in between.
  if (future.isFinished()) {
    try {
      _setProfile(future.result());
    } catch (...) {
      _setProfile(std::nullopt);
    }
    return;
  }
  // Until the answer is there (and when it fails) the profile is absent.
  if (_profile)
    _setProfile(std::nullopt);
  QPointer<PersonView> self(this);
  future.then(uiContext(), [self, generation](QFuture<UiProfile> finished) {
    // The view may be gone, or a newer request may have replaced this one; either way the answer
    // is dropped.
    if (!self || self->_generation != generation)
      return;
    try {
      self->_setProfile(finished.result());
    } catch (...) {
      self->_setProfile(std::nullopt);
    }
  });
}

void PersonView::_setProfile(std::optional<UiProfile> profile) {
  // Repeated requests are common, as member list and profile changes each start one. An equal
  // profile ends here without a signal.
  if (profile == _profile)
    return;
  _profile = std::move(profile);
  Q_EMIT profileChanged();
}

}  // namespace vel::app
