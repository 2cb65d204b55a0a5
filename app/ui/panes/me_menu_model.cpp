/*
 * Builds the rows of two account menus as plain maps and feeds them to QML through two row models.
 * Free functions turn a few flags and counts into rows and need no state, so the constructor can
 * fill both models before a state arrives. Once setState connects a state, its signals lead to
 * _refresh, which recomputes the profile lines, rebuilds both row lists and emits a single
 * updated(). Choosing a presence goes the other way: choosePresence looks the value up in the
 * table that also produced the menu entries and passes the presence name to the state.
 */
#include "app/ui/panes/me_menu_model.hpp"

#include <QColor>

#include "app/state/profile_copy.hpp"
#include "app/ui/panes/chat_header_model.hpp"

namespace vel::app {
namespace {

// The key identifies the row when the model is brought to a new list, so it must be unique within
// one list.
QVariantMap row(const QString& key, const QString& title, const QString& subtitle,
                const QString& icon) {
  return {{QStringLiteral("key"), key},
          {QStringLiteral("title"), title},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("icon"), icon}};
}

// Label and icon default to empty, which is what the card and the dividers use; presence entries
// get their extra fields added by the caller.
QVariantMap entry(const QString& key, const QString& kind, const QString& label = {},
                  const QString& icon = {}) {
  return {{QStringLiteral("key"), key},
          {QStringLiteral("kind"), kind},
          {QStringLiteral("label"), label},
          {QStringLiteral("icon"), icon}};
}

// The strings are Latin-1 literals, converted with fromLatin1 or compared through QLatin1String,
// so the text here must stay within that set.
struct Choice {
  const char* value;
  const char* presence;
  const char* dot;
  const char* label;
};
// The single source for the menu's presence entries, the presence chips and the lookup in
// choosePresence. The dot differs from the presence in one case: invisible is drawn with the
// offline dot.
constexpr Choice kChoices[] = {
    {"p:online", "online", "online", "Online"},
    {"p:idle", "idle", "idle", "Idle"},
    {"p:dnd", "doNotDisturb", "doNotDisturb", "Do not disturb"},
    {"p:invisible", "invisible", "offline", "Invisible"},
};

}  // namespace

QList<QVariantMap> youRows(const YouInput& in) {
  QList<QVariantMap> rows;
  rows << row(QStringLiteral("profile"), QStringLiteral("Edit profile"),
              QStringLiteral("Picture, name, status, bio"), QStringLiteral("edit"));
  // With 3 requests the subtitle reads "3 waiting"; with 0 it is an empty string.
  rows << row(QStringLiteral("friends"), QStringLiteral("Friends"),
              in.incomingRequests >= 1
                  ? QString::number(in.incomingRequests) + QStringLiteral(" waiting")
                  : QString(),
              QStringLiteral("people"));
  rows << row(QStringLiteral("privacy"), QStringLiteral("Privacy"),
              QStringLiteral("Who can message or add you"), QStringLiteral("shield"));
  rows << row(QStringLiteral("blocked"), QStringLiteral("Blocked people"),
              in.blocked == 0 ? QStringLiteral("Nobody")
                              : QString::number(in.blocked) + QStringLiteral(" blocked"),
              QStringLiteral("block"));
  rows << row(QStringLiteral("notifications"), QStringLiteral("Notifications"),
              in.pushOn ? QStringLiteral("On, even when the app is closed")
                        : QStringLiteral("Turn on notifications when the app is closed"),
              QStringLiteral("bell"));
  rows << row(QStringLiteral("appearance"), QStringLiteral("Appearance & mods"),
              QStringLiteral("Themes, colours, text size, mods"), QStringLiteral("palette"));
  // An unset hasBackup and a false one both compare unequal to true, so the invitation shows until
  // a backup is known to exist.
  rows << row(QStringLiteral("backup"), QStringLiteral("Backup & devices"),
              in.hasBackup == std::optional<bool>(true)
                  ? QStringLiteral("On: sign in on other devices with your recovery code")
                  : QStringLiteral("Use Veyra on your phone and PC"),
              QStringLiteral("key"));
  rows << row(QStringLiteral("lock"), QStringLiteral("App lock"),
              QStringLiteral("PIN, fingerprint or Windows Hello"), QStringLiteral("lock"));
  rows << row(QStringLiteral("activity"), QStringLiteral("Activity status"),
              QStringLiteral("Show what you play or listen to"), QStringLiteral("activity"));
  // The admin row comes last, so gaining or losing it leaves the rows before it in place.
  if (in.isAdmin)
    rows << row(QStringLiteral("admin"), QStringLiteral("Admin panel"),
                QStringLiteral("People, servers and stats (Orvek Industries admins)"),
                QStringLiteral("crown"));
  return rows;
}

QList<QVariantMap> menuEntries(bool isAdmin) {
  QList<QVariantMap> out;
  out << entry(QStringLiteral("card"), QStringLiteral("card"));
  // Dividers carry no label, but they still need distinct keys ("-1" to "-4"), because the model
  // keeps only the first row of a repeated key.
  out << entry(QStringLiteral("-1"), QStringLiteral("divider"));
  for (const Choice& c : kChoices) {
    QVariantMap e = entry(QString::fromLatin1(c.value), QStringLiteral("presence"),
                          QString::fromLatin1(c.label));
    // These two fields exist on presence entries only; other kinds lack them in the map.
    e.insert(QStringLiteral("presence"), QString::fromLatin1(c.presence));
    e.insert(QStringLiteral("dot"), QString::fromLatin1(c.dot));
    out << e;
  }
  out << entry(QStringLiteral("-2"), QStringLiteral("divider"));
  // The keys shared with youRows name the same destinations there; qr, voice and desktop appear in
  // this menu only.
  const struct {
    const char* key;
    const char* label;
    const char* icon;
  } settings[] = {
      {"profile", "Edit profile", "edit"},
      {"qr", "My friend QR code", "qr"},
      {"notifications", "Notifications", "bell"},
      {"appearance", "Appearance & mods", "palette"},
      {"voice", "Voice & video", "headset"},
      {"activity", "Activity status", "activity"},
      {"desktop", "Tray & startup", "monitor"},
      {"privacy", "Privacy", "shield"},
      {"blocked", "Blocked people", "block"},
      {"backup", "Backup & devices", "key"},
      {"lock", "App lock", "lock"},
  };
  for (const auto& s : settings)
    out << entry(QString::fromLatin1(s.key), QStringLiteral("entry"), QString::fromLatin1(s.label),
                 QString::fromLatin1(s.icon));
  // The admin entry brings its own divider, so a menu without it does not show two dividers in a
  // row before sign-out.
  if (isAdmin) {
    out << entry(QStringLiteral("-3"), QStringLiteral("divider"));
    out << entry(QStringLiteral("admin"), QStringLiteral("entry"), QStringLiteral("Admin panel"),
                 QStringLiteral("crown"));
  }
  out << entry(QStringLiteral("-4"), QStringLiteral("divider"));
  out << entry(QStringLiteral("signout"), QStringLiteral("danger"), QStringLiteral("Sign out"),
               QStringLiteral("logout"));
  return out;
}

QVariantList presenceChoices() {
  QVariantList out;
  for (const Choice& c : kChoices)
    out << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(c.value)},
                       {QStringLiteral("presence"), QString::fromLatin1(c.presence)},
                       {QStringLiteral("dot"), QString::fromLatin1(c.dot)},
                       {QStringLiteral("label"), QString::fromLatin1(c.label)}};
  return out;
}

// Both models start with the rows of a non-admin with nothing waiting, so a view bound before any
// state is set already has content.
MeMenuModel::MeMenuModel(QObject* parent) : QObject(parent) {
  _entries.assign(menuEntries(false));
  _you.assign(youRows({}));
}

void MeMenuModel::setState(AppState* state) {
  if (_state == state)
    return;
  // Drops the connections from the old state to this object, so that it can no longer trigger a
  // refresh here.
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::changed, this, &MeMenuModel::_refresh);
    connect(_state, &AppState::selectionChanged, this, &MeMenuModel::_refresh);
    connect(_state, &AppState::meChanged, this, &MeMenuModel::_refresh);
  }
  // The property change is announced first; the refresh then announces the values derived from the
  // new state.
  Q_EMIT stateChanged();
  _refresh();
}

// Takes either form, so "p:dnd" and "doNotDisturb" both reach the state as "doNotDisturb". The dot
// is not compared, so "offline" matches nothing. The result is nullptr for an unknown value or
// when no state is set, and callers must allow for that.
PendingCall* MeMenuModel::choosePresence(const QString& value) {
  for (const Choice& c : kChoices)
    if (value == QLatin1String(c.value) || value == QLatin1String(c.presence))
      return _state ? _state->setPresenceFrom(QString::fromLatin1(c.presence)) : nullptr;
  return nullptr;
}

// Recomputes everything from the state instead of tracking which signal fired, so each of the
// three connected signals can share this slot. Views hear of the scalar properties through the one
// updated() at the end.
void MeMenuModel::_refresh() {
  // The pointer is a QPointer and turns null when the state is destroyed, so it is checked before
  // the reference below is taken.
  if (!_state)
    return;
  AppState& st = *_state;
  const auto& me = st.me();
  const qint64 now = st.nowMs();
  // While the profile is not loaded the card shows a placeholder, whereas the name stays empty so
  // that a view can tell the difference.
  _cardName = me ? me->username : QStringLiteral("…");
  _name = me ? me->username : QString();
  _statusLine = me ? ProfileCopy::statusLine(*me, now) : QString();
  _activityLine = me ? ProfileCopy::activityLine(*me) : QString();
  // Depends on _statusLine having been set just above. The fallback asks for the status by id, so
  // it gives a word even before the profile is loaded.
  _cardLine = _statusLine.isEmpty() ? statusWord(st.statusOf(st.myId())) : _statusLine;
  _presence = me ? toVariant(me->presence).toString() : QString();
  _banner = me && me->banner ? QVariant(*me->banner) : QVariant();
  // An accent of 0 counts as none. Otherwise the top byte is forced to full alpha: 0x3366CC
  // becomes 0xFF3366CC, since fromRgba would read a missing alpha as fully transparent.
  _accent =
      me && me->accent != 0 ? QVariant(QColor::fromRgba(0xFF000000U | me->accent)) : QVariant();
  // A handle that cannot be read leaves the field empty; the rest of the refresh still runs.
  try {
    _handle = st.core().handle();
  } catch (const std::exception&) {
    _handle.clear();
  }
  _profileServer =
      st.serverId() && !st.inGroup() ? QVariant::fromValue(*st.serverId()) : QVariant();
  // Rebuilding the whole list is cheap for the views, because assign matches rows by key and
  // touches the ones that differ.
  _entries.assign(menuEntries(st.isAdmin()));
  YouInput in;
  in.incomingRequests = st.incomingRequests();
  in.blocked = static_cast<int>(st.blocked().size());
  in.pushOn = st.pushOn();
  in.hasBackup = st.hasBackup();
  in.isAdmin = st.isAdmin();
  _you.assign(youRows(in));
  Q_EMIT updated();
}

}  // namespace vel::app
