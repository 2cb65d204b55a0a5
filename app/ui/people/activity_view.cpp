/*
 * Resolves one activity and derives display strings from it on each read. An activity given by the
 * caller takes precedence over the one the state knows for the chosen user. Nothing derived is
 * stored, so the setters, the state's changed signal and tick() all just emit changed(), after
 * which bindings read again.
 */
#include "app/ui/people/activity_view.hpp"

#include <QDateTime>
#include <QJSValue>

#include "app/services/activity.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/people/people_rules.hpp"

namespace vel::app {

ActivityView::ActivityView(QObject* parent) : QObject(parent) {}

void ActivityView::setActivity(const QVariant& activity) {
  // A value from QML may arrive wrapped in a QJSValue; unwrapping it here lets fromMap read it as
  // an ordinary map.
  _given = activity.canConvert<QJSValue>() ? activity.value<QJSValue>().toVariant() : activity;
  Q_EMIT changed();
}

void ActivityView::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::changed, this, &ActivityView::changed);
  Q_EMIT changed();
}

QVariant ActivityView::userId() const {
  return idValue(_user);
}

void ActivityView::setUserId(const QVariant& id) {
  _user = idFrom(id);
  Q_EMIT changed();
}

// Null, an empty map and a value that does not convert to a map all give no activity. Missing
// fields become empty strings, and a missing since_ms becomes 0.
std::optional<UiActivity> ActivityView::fromMap(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  const QVariantMap map = value.toMap();
  if (map.isEmpty())
    return std::nullopt;
  UiActivity a;
  a.kind = map.value(QStringLiteral("kind")).toString();
  a.name = map.value(QStringLiteral("name")).toString();
  a.detail = map.value(QStringLiteral("detail")).toString();
  a.app = map.value(QStringLiteral("app")).toString();
  a.sinceMs = map.value(QStringLiteral("since_ms")).toLongLong();
  return a;
}

// A given value that yields no activity falls through to the state, which is asked only when a
// user is set and the session is not signed out.
std::optional<UiActivity> ActivityView::current() const {
  if (const auto given = fromMap(_given))
    return given;
  if (_state && _user && !_state->signedOut())
    return _state->activity().of(*_user);
  return std::nullopt;
}

QString ActivityView::heading() const {
  const auto a = current();
  return a ? people::activityHeading(a->kind) : QString();
}

// With no activity the icon is still asked for, with an empty kind, unlike the other getters,
// which return an empty string.
QString ActivityView::icon() const {
  const auto a = current();
  return people::activityIcon(a ? a->kind : QString());
}

QString ActivityView::name() const {
  const auto a = current();
  return a ? a->name : QString();
}

QString ActivityView::text() const {
  const auto a = current();
  return a ? activityText(*a) : QString();
}

QString ActivityView::detail() const {
  const auto a = current();
  // Elapsed time is measured against the state's clock when there is one, else the system clock;
  // both are in milliseconds.
  const qint64 now = _state ? _state->nowMs() : QDateTime::currentMSecsSinceEpoch();
  return a ? people::activityDetail(*a, now) : QString();
}

}  // namespace vel::app
