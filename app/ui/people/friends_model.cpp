/*
 * Feeds the people views of the QML interface from a shared AppState. A model gets its state
 * through setState, reads what it shows from there and signals QML; the rules for rows, labels and
 * choices come from people_rules. Actions run through a BusyFlag and return a PendingCall, or null
 * when they can't start. Answers that arrive later are handled on uiContext and check a QPointer
 * first, since the model may be gone by then.
 */
#include "app/ui/people/friends_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "app/services/activity.hpp"
#include "app/services/settings.hpp"
#include "app/state/future.hpp"
#include "app/ui/components/ui_text.hpp"
#include "app/ui/people/people_rules.hpp"

namespace vel::app {

// ------------------------------------------------------------ FriendsModel

FriendsModel::FriendsModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &FriendsModel::busyChanged);
}

// With 400 of room, tabs of 250 and tools of 180 need 430 and go into the menu; tools of 150 fit
// exactly and stay out.
bool FriendsModel::toolsInMenuFor(qreal headerWidth, qreal tabsWidth, qreal toolsWidth) {
  // Before the header is laid out nothing is known: the tools stay out.
  if (headerWidth <= 0)
    return false;
  return tabsWidth + toolsWidth > headerWidth;
}

void FriendsModel::setHeaderWidth(qreal width) {
  // Tiny rounding differences must not signal a change. Zero matches only zero here, so the first
  // real width gets through.
  if (qFuzzyCompare(_headerWidth, width))
    return;
  _headerWidth = width;
  Q_EMIT headerChanged();
}

void FriendsModel::setTabsWidth(qreal width) {
  if (qFuzzyCompare(_tabsWidth, width))
    return;
  _tabsWidth = width;
  Q_EMIT headerChanged();
}

void FriendsModel::setToolsWidth(qreal width) {
  if (qFuzzyCompare(_toolsWidth, width))
    return;
  _toolsWidth = width;
  Q_EMIT headerChanged();
}

// Old connections go first, so a state no longer shown can't trigger a refresh. The signals are
// connected before the reload starts, so changes it brings reach _refresh.
void FriendsModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state) {
    connect(_state, &AppState::friendsChanged, this, &FriendsModel::_refresh);
    connect(_state, &AppState::changed, this, &FriendsModel::_refresh);
    // Taken once from the requests known at this moment. _refresh leaves it alone, so a request
    // that arrives later doesn't change the opening tab.
    _startTab = _state->incomingRequests() > 0 ? 1 : 0;
    // A failed reload keeps the list as it was.
    (void)_state->refreshFriends();
  }
  _refresh();
  Q_EMIT stateChanged();
}

void FriendsModel::_refresh() {
  if (!_state || _state->signedOut())
    return;
  AppState& st = *_state;
  const QList<UiFriend>& list = st.friends();
  // An empty text makes friendRows show the status word instead. Holding st by reference is
  // enough, because friendRows calls the lambda before it returns.
  _friends.assign(people::friendRows(list, [&st](qint64 user) {
    const auto activity = st.activity().of(user);
    return activity ? activityText(*activity) : QString();
  }));
  _pending.assign(people::pendingRows(list));
  _friendsTitle = people::friendsTabTitle(people::acceptedCount(list));
  _incoming = people::incomingCount(list);
  Q_EMIT updated();
}

// The page's actions share one runner, so while one is under way the others return null too.
PendingCall* FriendsModel::send(const QString& handle) {
  if (!_state || handle.trimmed().isEmpty() || _busy.busy())
    return nullptr;
  return _busy.run(_state->addFriendByHandleFrom(handle.trimmed()));
}

PendingCall* FriendsModel::accept(qint64 user) {
  if (!_state || _busy.busy())
    return nullptr;
  return _busy.run(_state->addFriendFrom(user));
}

PendingCall* FriendsModel::remove(qint64 user) {
  if (!_state || _busy.busy())
    return nullptr;
  return _busy.run(_state->removeFriendFrom(user));
}

// ------------------------------------------------------------ PrivacyModel

PrivacyModel::PrivacyModel(QObject* parent) : QObject(parent) {
  connect(&_saving, &BusyFlag::busyChanged, this, &PrivacyModel::savingChanged);
}

// Starts the choices from the stored privacy, replacing picks made under an earlier state. The
// settings object is what was connected, so it is also what gets disconnected, not the state.
void PrivacyModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(&_state->peopleSettings(), nullptr, this, nullptr);
  _state = state;
  if (_state) {
    const auto [dms, requests] = people::privacyStart(_state->privacy());
    _dms = toVariant(dms).toString();
    _requests = toVariant(requests).toString();
    connect(&_state->peopleSettings(), &Settings::changed, this,
            &PrivacyModel::linkPreviewsChanged);
  }
  Q_EMIT stateChanged();
  Q_EMIT choicesChanged();
  Q_EMIT linkPreviewsChanged();
}

QVariantList PrivacyModel::dmChoices() const {
  return people::privacyChoices(false);
}

QVariantList PrivacyModel::requestChoices() const {
  return people::privacyChoices(true);
}

// Changes only the choice held here; nothing is sent until save.
void PrivacyModel::setDms(const QString& value) {
  if (value == _dms)
    return;
  _dms = value;
  Q_EMIT choicesChanged();
}

void PrivacyModel::setRequests(const QString& value) {
  if (value == _requests)
    return;
  _requests = value;
  Q_EMIT choicesChanged();
}

bool PrivacyModel::tooOld() const {
  return _state && _state->serverTooOld();
}

bool PrivacyModel::linkPreviews() const {
  return _state ? _state->peopleSettings().linkPreviews() : true;
}

// Emits nothing itself: QML hears of the change through Settings::changed, which setState connects
// to linkPreviewsChanged.
void PrivacyModel::setLinkPreviews(bool on) {
  if (!_state || on == linkPreviews())
    return;
  _state->peopleSettings().set(pref::linkPreviews, on);
}

PendingCall* PrivacyModel::save() {
  if (!_state || _saving.busy())
    return nullptr;
  return _saving.run(_state->savePrivacyFrom(_dms, _requests));
}

// ------------------------------------------------------- FriendButtonModel

FriendButtonModel::FriendButtonModel(QObject* parent) : QObject(parent) {
  connect(&_busy, &BusyFlag::busyChanged, this, &FriendButtonModel::updated);
}

void FriendButtonModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (_state)
    connect(_state, &AppState::friendsChanged, this, &FriendButtonModel::updated);
  Q_EMIT inputsChanged();
  Q_EMIT updated();
}

// The state and the user can be set in either order. Until both are there, kind gives add but
// enabled stays false.
void FriendButtonModel::setUserId(const QVariant& id) {
  const auto user = idFrom(id);
  if (user == _user)
    return;
  _user = user;
  Q_EMIT inputsChanged();
  Q_EMIT updated();
}

// No relation, no user and no state all reach friendButtonKind as nullopt and give add.
QString FriendButtonModel::kind() const {
  const auto state = _state && _user ? _state->friendState(*_user) : std::nullopt;
  switch (people::friendButtonKind(state)) {
    case people::FriendButtonKind::add:
      return QStringLiteral("add");
    case people::FriendButtonKind::accept:
      return QStringLiteral("accept");
    case people::FriendButtonKind::requested:
      return QStringLiteral("requested");
    case people::FriendButtonKind::friends:
      break;
  }
  return QStringLiteral("friends");
}

QString FriendButtonModel::label() const {
  const QString k = kind();
  if (k == QLatin1String("add"))
    return QStringLiteral("Add friend");
  if (k == QLatin1String("accept"))
    return QStringLiteral("Accept");
  if (k == QLatin1String("requested"))
    return QStringLiteral("Requested");
  return {};
}

QString FriendButtonModel::icon() const {
  const QString k = kind();
  if (k == QLatin1String("add"))
    return QStringLiteral("person-add");
  if (k == QLatin1String("accept"))
    return QStringLiteral("check");
  if (k == QLatin1String("requested"))
    return QStringLiteral("clock");
  return QStringLiteral("person-check");
}

bool FriendButtonModel::enabled() const {
  return _state && _user && !_busy.busy() && kind() != QLatin1String("friends");
}

PendingCall* FriendButtonModel::press() {
  if (!enabled())
    return nullptr;
  // Only a request already sent goes to the remove call, which withdraws it. Add and accept share
  // the add call, and friends was ruled out by enabled.
  const QString k = kind();
  if (k == QLatin1String("requested"))
    return _busy.run(_state->removeFriendFrom(*_user));
  return _busy.run(_state->addFriendFrom(*_user));
}

// ------------------------------------------------------------ BlockedModel

BlockedModel::BlockedModel(QObject* parent) : QObject(parent) {}

// Clears the order so places from the old state don't carry over. _refresh shows the known set at
// once, without waiting for the load.
void BlockedModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state)
    disconnect(_state, nullptr, this, nullptr);
  _state = state;
  _order.clear();
  if (_state) {
    connect(_state, &AppState::changed, this, &BlockedModel::_refresh);
    if (!_state->signedOut()) {
      // The load swallows its failures: either way the sheet then shows
      // the set as it is.
      QPointer<BlockedModel> self(this);
      _state->loadBlocks().then(uiContext(), [self] {
        if (!self)
          return;
        self->_loaded = true;
        Q_EMIT self->loadedChanged();
      });
    }
  }
  _refresh();
  Q_EMIT stateChanged();
}

void BlockedModel::_refresh() {
  if (!_state)
    return;
  // The set has no order of its own: users keep the place they were first
  // seen in, and newly blocked ones join at the end.
  const QSet<qint64>& blocked = _state->blocked();
  // With _order 7, 3 and the set {9, 3, 5}, 7 is dropped, then 5 and 9 are appended to give 3, 5,
  // 9. A user removed here and blocked again later joins at the end.
  _order.removeIf([&](qint64 user) { return !blocked.contains(user); });
  QList<qint64> added(blocked.begin(), blocked.end());
  // QSet iterates in no fixed order, so without the sort users first seen together could get
  // different places from run to run.
  std::sort(added.begin(), added.end());
  for (const qint64 user : added)
    if (!_order.contains(user))
      _order << user;
  QList<QVariantMap> rows;
  for (const qint64 user : _order)
    rows << QVariantMap{{QStringLiteral("key"), QString::number(user)},
                        {QStringLiteral("user"), user}};
  _rows.assign(rows);
}

// --------------------------------------------------------- FriendLinkModel

void FriendLinkModel::setState(AppState* state) {
  _state = state;
  _handle.clear();
  _link.clear();
  if (_state && !_state->signedOut()) {
    try {
      // Reading the handle may throw. The blank handle then makes friendLink return nothing, so
      // the link stays empty as well.
      _handle = _state->core().handle();
    } catch (const std::exception&) {
      _handle.clear();
    }
    _link = people::friendLink(_state->address(), _handle).value_or(QString());
  }
  Q_EMIT updated();
}

// An empty link is the sign that this text, the label and the explanation all test, so they switch
// together. The handle river without a link gives @river.
QString FriendLinkModel::copyText() const {
  return _link.isEmpty() ? QStringLiteral("@") + _handle : _link;
}

QString FriendLinkModel::copyLabel() const {
  return _link.isEmpty() ? QStringLiteral("Copy username") : QStringLiteral("Copy link");
}

QString FriendLinkModel::explanation() const {
  return _link.isEmpty()
             ? QStringLiteral("Friends can add you by your username.")
             : QStringLiteral(
                   "Friends point their phone camera at this code, or add your username.");
}

void FriendLinkModel::copy() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(copyText());
}

// -------------------------------------------------------- LeaderboardModel

LeaderboardModel::LeaderboardModel(QObject* parent) : QObject(parent) {}

void LeaderboardModel::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT inputsChanged();
  _request();
}

// QML may set the server and the state in either order. Both setters call _request, and the one
// that completes the pair sends it.
void LeaderboardModel::setServerId(const QVariant& id) {
  const auto server = idFrom(id);
  if (server == _server)
    return;
  _server = server;
  Q_EMIT inputsChanged();
  _request();
}

// Places come from the position in the list and nothing is sorted here, so the entries must
// already be in ranking order. Index 0 to 2 get a medal; index 3 reads 4.
QList<QVariantMap> LeaderboardModel::rowsOf(const UiLeaderboard& board) {
  QList<QVariantMap> rows;
  for (int i = 0; i < board.entries.size(); ++i) {
    const UiXpEntry& e = board.entries[i];
    rows << QVariantMap{{QStringLiteral("key"), QString::number(e.user)},
                        {QStringLiteral("user"), e.user},
                        {QStringLiteral("handle"), e.handle},
                        {QStringLiteral("place"), people::placeLabel(i)},
                        {QStringLiteral("medal"), i < 3},
                        {QStringLiteral("level"), QStringLiteral("Lv %1").arg(e.level)},
                        {QStringLiteral("xp"), QStringLiteral("%1 XP").arg(e.xp)}};
  }
  return rows;
}

void LeaderboardModel::_request() {
  // Asked once per sheet: the list is not refreshed while it stays open.
  if (_requested || !_state || !_server || _state->signedOut())
    return;
  // Set before the call, so a setter that runs while the answer is under way doesn't send a second
  // request.
  _requested = true;
  QPointer<LeaderboardModel> self(this);
  // The continuation takes the QFuture rather than the board, so it also runs after a failure:
  // result() throws again and the catch block sets failed. With a plain value it would be skipped
  // and the phase would stay at loading.
  _state->core().leaderboard(*_server).then(uiContext(), [self](QFuture<UiLeaderboard> done) {
    if (!self)
      return;
    try {
      const UiLeaderboard board = done.result();
      self->_levelText = QStringLiteral("Level %1").arg(board.level);
      self->_rankText = board.myRank ? QStringLiteral("#%1").arg(*board.myRank) : QString();
      self->_fraction = people::levelFraction(board);
      self->_progressText = people::levelProgressText(board);
      self->_rows.assign(rowsOf(board));
      self->_phase = QStringLiteral("ready");
    } catch (...) {
      self->_error = UiText::friendlyText(failureText(std::current_exception()));
      self->_phase = QStringLiteral("failed");
    }
    Q_EMIT self->updated();
  });
}

}  // namespace vel::app
