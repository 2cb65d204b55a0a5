/*
 * Works out what the chat pane's header and body show for the current selection, and passes on its
 * mute and call actions. A change signal from the state or the call manager runs _refresh, which
 * has _input gather a snapshot and chatHeaderFor turn it into a header without touching the state.
 * The header and snapshot are kept, and updated is emitted only when something compared differs.
 * The value getters and the actions read that snapshot, so they refer to the selection as of the
 * last refresh.
 */
#include "app/ui/panes/chat_header_model.hpp"

#include "app/calls/call_manager.hpp"
#include "app/services/activity.hpp"
#include "app/services/async.hpp"
#include "app/state/future.hpp"

namespace vel::app {

namespace {

// A call that cannot start or join ends with its reason, and the call
// overlay shows that reason in its end capsule: the pane passes on only
// the failures the capsule does not show.
QFuture<void> failuresNotShownAsEnd(CallManager& calls, QFuture<void> started) {
  // Taking the QFuture itself makes the continuation run after a failure too. The QPointer is
  // needed because the manager may be gone by the time it runs on the UI context.
  return started.then(uiContext(), [guard = QPointer<CallManager>(&calls)](QFuture<void> done) {
    try {
      // The future has already finished here, so this does not block; it rethrows the stored
      // exception, if there is one.
      done.waitForFinished();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      // Returning turns the failure into a success, which happens only when no call is running and
      // the manager's end reason has this same text. If a call is still running, the reason
      // differs or the manager is gone, the failure is passed on.
      if (guard && !guard->inCall() && guard->endReason() == failureText(failure))
        return;
      std::rethrow_exception(failure);
    }
  });
}

}  // namespace

QString statusWord(UiStatus status) {
  // There is no default case, so the compiler can warn when a status is added without a word.
  switch (status) {
    case UiStatus::online:
      return QStringLiteral("Online");
    case UiStatus::idle:
      return QStringLiteral("Idle");
    case UiStatus::doNotDisturb:
      return QStringLiteral("Do not disturb");
    case UiStatus::offline:
      break;
  }
  return QStringLiteral("Offline");
}

// Depends on nothing but its input. The kind is settled first, and the texts, buttons and body
// follow from it and from the three flags below.
ChatHeader chatHeaderFor(const ChatHeaderInput& in) {
  ChatHeader h;
  const bool s = in.serverId.has_value();
  // A channel counts only together with a server, so code guarded by this flag may read both
  // optionals.
  const bool c = s && in.channel.has_value();
  const bool p = in.peer.has_value();
  // The order of these tests is the precedence: home hides any selection, and an open server comes
  // before a direct peer.
  if (in.homeOpen)
    h.kind = QStringLiteral("home");
  else if (s && in.inGroup)
    h.kind = QStringLiteral("group");
  else if (s)
    h.kind = QStringLiteral("space");
  else if (p)
    h.kind = QStringLiteral("direct");
  else
    h.kind = QStringLiteral("friends");

  // The server id can be set while its record is missing; the name is then empty and the title
  // suffix is left out.
  const QString serverName = in.server ? in.server->name : QString();
  if (h.kind == QLatin1String("home")) {
    h.leadingIcon = QStringLiteral("home");
    h.title = QStringLiteral("Home");
  } else if (h.kind == QLatin1String("group")) {
    h.title = serverName;
    // An unknown member count falls back to the plain words; a count of 4 gives "4 people".
    h.subtitle = in.groupMembers ? QString::number(*in.groupMembers) + QStringLiteral(" people")
                                 : QStringLiteral("Group chat");
  } else if (h.kind == QLatin1String("space")) {
    // An announcement channel shows the megaphone even when it is a forum.
    if (c && in.channel->announcement)
      h.leadingIcon = QStringLiteral("megaphone");
    else if (c && in.channel->forum)
      h.leadingIcon = QStringLiteral("forum");
    else if (!c || in.channel->everyone)
      h.leadingIcon = QStringLiteral("hash");
    else
      h.leadingIcon = QStringLiteral("lock");
    // Without a channel the server's name is the title, so the suffix that repeats it is added
    // only beside a channel name.
    h.title = c ? in.channel->name : serverName;
    if (c && !in.phone && !serverName.isEmpty())
      h.titleSuffix = QStringLiteral("  ·  ") + serverName;
    if (c && !in.channel->topic.isEmpty())
      h.subtitle = in.channel->topic;
  } else if (h.kind == QLatin1String("direct")) {
    // An activity takes the place of the status word. The title stays empty for this kind.
    h.subtitleIsActivity = !in.peerActivity.isEmpty();
    h.subtitle = h.subtitleIsActivity ? in.peerActivity : statusWord(in.peerStatus);
  } else {
    h.leadingIcon = QStringLiteral("people");
    h.title = QStringLiteral("Friends");
  }

  const bool home = h.kind == QLatin1String("home");
  const bool group = h.kind == QLatin1String("group");
  // True when there are messages to act on: a channel, or a direct peer with no server open. A
  // server with no channel picked gives false, which hides pins, search and the more button.
  const bool conversation = !home && (c || (!s && p));
  h.voiceCall = h.videoCall = h.kind == QLatin1String("direct") && !in.peerBlocked;
  // An empty current room never equals the channel's id, so the button shows when there is no call
  // and hides only while the call is in this very room. The test of c must come first, as the
  // channel is read after it.
  h.groupCall = group && c && in.currentRoom != std::optional<qint64>(in.channel->id);
  h.pins = h.search = h.more = conversation;
  h.searchEverything = home;
  h.addPeople = group;
  h.mute = !home && c;
  h.muted = h.mute && in.channelMuted;
  h.members = !home && s;
  h.leaveGroup = group;
  h.spaceMenu = h.kind == QLatin1String("space") && in.phone;

  // The body is chosen from the flags rather than the kind, because groups and spaces share the
  // channel body.
  if (in.homeOpen) {
    h.body = QStringLiteral("inbox");
  } else if (c) {
    h.body = QStringLiteral("channel");
    // The prefix keeps a channel and a peer with the same number apart: "c42" here, "d42" for a
    // direct conversation.
    h.bodyKey = QStringLiteral("c") + QString::number(in.channel->id);
    h.voiceBanner = in.channel->voice || in.inGroup;
  } else if (s) {
    h.body = QStringLiteral("pick");
  } else if (!p) {
    h.body = QStringLiteral("friends");
  } else {
    h.body = QStringLiteral("dm");
    h.bodyKey = QStringLiteral("d") + QString::number(*in.peer);
  }
  return h;
}

ChatHeaderModel::ChatHeaderModel(QObject* parent) : QObject(parent) {
  // Fills the header before a state is set, so the getters have something to return.
  _refresh();
}

void ChatHeaderModel::setState(AppState* state) {
  if (_state == state)
    return;
  if (_state) {
    // Both senders must be dropped before the pointer changes, or the former state and its call
    // manager would go on triggering refreshes here.
    disconnect(_state, nullptr, this, nullptr);
    disconnect(&_state->calls(), nullptr, this, nullptr);
  }
  _state = state;
  if (_state) {
    connect(_state, &AppState::changed, this, &ChatHeaderModel::_refresh);
    connect(_state, &AppState::selectionChanged, this, &ChatHeaderModel::_refresh);
    // Call changes matter because the group call button depends on the room of the current call.
    connect(&_state->calls(), &CallManager::changed, this, &ChatHeaderModel::_refresh);
  }
  Q_EMIT stateChanged();
  _refresh();
}

void ChatHeaderModel::setPhone(bool phone) {
  if (_phone == phone)
    return;
  _phone = phone;
  // The phone flag is announced with the same signal as the state.
  Q_EMIT stateChanged();
  _refresh();
}

// Without a state only the phone flag is filled in and the rest keeps its defaults.
ChatHeaderInput ChatHeaderModel::_input() const {
  ChatHeaderInput in;
  in.phone = _phone;
  if (!_state)
    return in;
  AppState& st = *_state;
  in.homeOpen = st.homeOpen();
  in.serverId = st.serverId();
  in.server = st.server();
  in.channel = st.channel();
  in.inGroup = st.inGroup();
  // The selection keeps the last direct peer while a server is open; the
  // conversation with it is the open one only without a server.
  if (!in.serverId)
    in.peer = st.dmPeer();
  // The count is set only when the member list is there, so a list not yet known is not shown as 0
  // people.
  if (in.serverId && st.members().contains(*in.serverId))
    in.groupMembers = static_cast<int>(st.members().value(*in.serverId).size());
  // The key is the letter "c" and the channel's id, and must match the one toggleMute sends.
  if (in.channel)
    in.channelMuted = st.muted().contains(QStringLiteral("c") + QString::number(in.channel->id));
  if (const auto& call = st.calls().call())
    in.currentRoom = call->room;
  if (in.peer) {
    in.peerBlocked = st.blocked().contains(*in.peer);
    in.peerStatus = st.statusOf(*in.peer);
    if (const auto activity = st.activity().of(*in.peer))
      in.peerActivity = activityText(*activity);
  }
  return in;
}

void ChatHeaderModel::_refresh() {
  ChatHeaderInput in = _input();
  ChatHeader next = chatHeaderFor(in);
  // Comparing the headers is not enough, because the getters also hand out the server and channel
  // records, which can change without altering the header. The empty kind lets the first refresh
  // through.
  const bool same = next == _header && !_header.kind.isEmpty() && in.server == _in.server &&
                    in.channel == _in.channel && in.peer == _in.peer &&
                    in.peerActivity == _in.peerActivity;
  // Stored even when nothing is announced, so that fields left out of the comparison, such as a
  // status hidden behind an activity, stay current. The move has to come after the comparison,
  // which still reads both snapshots.
  _in = std::move(in);
  if (same)
    return;
  // The new header is in place before the signal, so handlers read the new values.
  _header = std::move(next);
  Q_EMIT updated();
}

QVariant ChatHeaderModel::peerActivity() const {
  if (!_state || !_in.peer)
    return {};
  // The peer comes from the snapshot, but the activity is read from the state at the time of the
  // call.
  const auto activity = _state->activity().of(*_in.peer);
  return activity ? QVariant(recordMap(*activity)) : QVariant();
}

QVariantMap ChatHeaderModel::buttons() const {
  const ChatHeader& h = _header;
  return {{QStringLiteral("voiceCall"), h.voiceCall},
          {QStringLiteral("videoCall"), h.videoCall},
          {QStringLiteral("groupCall"), h.groupCall},
          {QStringLiteral("pins"), h.pins},
          {QStringLiteral("search"), h.search},
          {QStringLiteral("searchEverything"), h.searchEverything},
          {QStringLiteral("addPeople"), h.addPeople},
          {QStringLiteral("more"), h.more},
          {QStringLiteral("mute"), h.mute},
          {QStringLiteral("members"), h.members},
          {QStringLiteral("leaveGroup"), h.leaveGroup},
          {QStringLiteral("spaceMenu"), h.spaceMenu}};
}

QVariant ChatHeaderModel::serverIdValue() const {
  // An empty QVariant stands for no selection and reaches QML as undefined; the getters below do
  // the same.
  return _in.serverId ? QVariant::fromValue(*_in.serverId) : QVariant();
}
QVariant ChatHeaderModel::channelIdValue() const {
  return _in.channel ? QVariant::fromValue(_in.channel->id) : QVariant();
}
QVariant ChatHeaderModel::channelValue() const {
  return _in.channel ? QVariant(recordMap(*_in.channel)) : QVariant();
}
QVariant ChatHeaderModel::serverValue() const {
  return _in.server ? QVariant(recordMap(*_in.server)) : QVariant();
}
QVariant ChatHeaderModel::peerValue() const {
  return _in.peer ? QVariant::fromValue(*_in.peer) : QVariant();
}

PendingCall* ChatHeaderModel::toggleMute() {
  // With nothing to mute the caller still gets a PendingCall, one over a finished future. The two
  // call actions below do the same.
  if (!_state || !_in.channel)
    return PendingCall::track(doneFuture(), this);
  // The wanted value is the opposite of the last snapshot, so a second press before the next
  // refresh asks for the same value again.
  return _state->setMutedFrom(QStringLiteral("c") + QString::number(_in.channel->id),
                              !_in.channelMuted);
}

PendingCall* ChatHeaderModel::startCall(bool video) {
  // _input leaves the peer empty while a server is open, so this starts a call only from a direct
  // conversation.
  if (!_state || !_in.peer)
    return PendingCall::track(doneFuture(), this);
  CallManager& calls = _state->calls();
  return PendingCall::track(failuresNotShownAsEnd(calls, calls.startCall(*_in.peer, video)), this);
}

PendingCall* ChatHeaderModel::joinGroupCall() {
  if (!_state || !_in.channel)
    return PendingCall::track(doneFuture(), this);
  CallManager& calls = _state->calls();
  // The channel's id serves as the room's id, the same pairing chatHeaderFor relies on to hide the
  // button once that room is joined.
  return PendingCall::track(failuresNotShownAsEnd(calls, calls.joinRoom(_in.channel->id)), this);
}

}  // namespace vel::app
