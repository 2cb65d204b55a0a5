/*
 * Decides how the home screen is arranged for the window's width and the state's selection, and
 * which banners and notices it shows. Signals from the state lead to three steps: the layout, the
 * banners and the one-time notice. The first two work out a fresh result, compare it with the
 * stored one and emit only on a difference, so they can be called as often as needed. The layout
 * rules themselves depend on nothing but their arguments.
 */
#include "home_layout.hpp"

#include <QTimer>
#include <cmath>

namespace vel::app {

// An open home page wins over everything; a group counts as messages even with a server id set.
// The layout decision applies the same rule to its Selection, so the two must change together.
bool inMessages(const AppState& state) {
  if (state.homeOpen())
    return false;
  return !state.serverId() || state.inGroup();
}

HomeLayout::Layout HomeLayout::decide(qreal width, const Selection& selection, bool showMembers) {
  Layout out;
  out.phone = width < kPhoneBelow;
  out.wide = width >= kWideFrom;
  out.inMessages = !selection.homeOpen && (!selection.server || selection.group);
  const bool groupSelected = selection.server && selection.group;
  out.conversationColumn = !out.phone && out.inMessages && width >= kConversationColumnFrom;
  // Without the column, the conversation list fills the centre unless a
  // conversation or the friends page was chosen.
  const bool chosen = selection.peer || groupSelected || (selection.friends && !selection.server);
  // Between phone width and column width, with nothing chosen, the centre is "conversations";
  // choosing a peer turns it into "chat".
  out.centre = !out.phone && out.inMessages && width < kConversationColumnFrom && !chosen
                   ? QStringLiteral("conversations")
                   : QStringLiteral("chat");
  // Being wide allows the column and rules out the drawer, so both are never set together. The
  // showMembers switch affects the column alone.
  out.memberColumn = !out.phone && selection.server && out.wide && showMembers;
  out.memberDrawer = selection.server && !out.wide;
  out.membersAction = selection.server;
  out.phoneChat = out.phone && selection.chatOpen && !selection.homeOpen;
  return out;
}

// For example, 0.125 gives 12.5 and so 13.
int HomeLayout::percentOf(double progress) {
  // std::round rounds halves away from zero.
  return static_cast<int>(std::round(progress * 100.0));
}

// No progress means the download has not begun, while a progress of 0 already reads as downloading
// at 0%.
QString HomeLayout::updateTextFor(const QString& version, std::optional<double> progress) {
  if (!progress)
    return QStringLiteral("Veyra %1 is available. Tap to update.").arg(version);
  return QStringLiteral("Downloading Veyra %1… %2%").arg(version).arg(percentOf(*progress));
}

HomeLayout::HomeLayout(QObject* parent) : QObject(parent) {}

// The old state's connections are cut before the new ones are made. All three steps then run once,
// because the signals tell only of later changes, and a null state resets the layout and banners.
void HomeLayout::setState(AppState* state) {
  if (_state == state)
    return;
  for (auto& c : _connections)
    disconnect(c);
  _state = state;
  if (_state) {
    _connections[0] = connect(_state, &AppState::selectionChanged, this, &HomeLayout::_relayout);
    _connections[1] = connect(_state, &AppState::serversChanged, this, &HomeLayout::_relayout);
    _connections[2] = connect(_state, &AppState::changed, this, [this] {
      _rebanner();
      _takeNotice();
    });
    _connections[3] = connect(_state, &AppState::updateChanged, this, &HomeLayout::_rebanner);
    _connections[4] = connect(_state, &AppState::connectionChanged, this, &HomeLayout::_rebanner);
  }
  Q_EMIT stateChanged();
  _relayout();
  _rebanner();
  _takeNotice();
}

// The comparison is relative, so rounding noise in the width causes no new layout.
void HomeLayout::setWidth(qreal width) {
  if (qFuzzyCompare(_width, width))
    return;
  _width = width;
  Q_EMIT widthChanged();
  _relayout();
}

void HomeLayout::setShowMembers(bool on) {
  if (_showMembers == on)
    return;
  _showMembers = on;
  Q_EMIT showMembersChanged();
  _relayout();
}

void HomeLayout::_relayout() {
  Selection selection;
  QString key;
  if (_state) {
    selection.homeOpen = _state->homeOpen();
    selection.server = _state->serverId().has_value();
    selection.group = _state->inGroup();
    selection.peer = _state->dmPeer().has_value();
    selection.chatOpen = _state->chatOpen();
    selection.friends = _state->friendsOpen();
    auto part = [](std::optional<qint64> id) {
      return id ? QString::number(*id) : QStringLiteral("-");
    };
    // Server 3 with channel 12 and no peer gives "-/3/12/-".
    key = QStringLiteral("%1/%2/%3/%4")
              .arg(selection.homeOpen ? QStringLiteral("home") : QStringLiteral("-"),
                   part(_state->serverId()), part(_state->channelId()), part(_state->dmPeer()));
  }
  const Layout next = decide(_width, selection, _showMembers);
  // The key catches moves that leave the layout equal, such as from one channel to another, so
  // these are announced too.
  if (next == _layout && key == _centreKey)
    return;
  _layout = next;
  _centreKey = key;
  Q_EMIT layoutChanged();
}

void HomeLayout::_rebanner() {
  const bool reconnecting = _state && !_state->connected();
  const bool oldServer = _state && _state->serverTooOld();
  QString update;
  if (_state && _state->update())
    update = updateTextFor(_state->update()->version, _state->updateProgress());
  // The finished text is compared, not the raw progress: 0.501 and 0.504 both read 50%, so the
  // second emits nothing.
  if (reconnecting == _reconnecting && oldServer == _oldServer && update == _updateText)
    return;
  _reconnecting = reconnecting;
  _oldServer = oldServer;
  _updateText = update;
  Q_EMIT bannersChanged();
}

void HomeLayout::_takeNotice() {
  if (!_state || !_state->notice())
    return;
  // Copied first, since the state's notice is cleared before the text is emitted.
  const QString text = *_state->notice();
  // Taken at once, so later changes before the toast do not show it again.
  _state->clearNotice();
  // Emitted from the event loop, not from inside the state's own signal. Passing this object as
  // context drops the timer if it is destroyed first.
  QTimer::singleShot(0, this, [this, text] { Q_EMIT notice(text); });
}

}  // namespace vel::app
