// What the chat pane shows for the selection: which case applies (Home, a
// group chat, a space, a direct conversation or the friends page), the
// header's leading view, title lines and buttons, the mute toggle's state
// and the body. `chatHeaderFor` is the rule; ChatHeaderModel follows the
// state and hands the result to QML, and runs the header's calls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/state/app_state.hpp"

namespace vel::app {

// What the rule reads of the state.
struct ChatHeaderInput {
  bool homeOpen = false;
  std::optional<qint64> serverId;
  std::optional<UiServer> server;  // none when the selected server is not in the list
  std::optional<UiChannel> channel;
  bool inGroup = false;
  std::optional<qint64> peer;
  std::optional<int> groupMembers;  // the loaded member list's size, none while not loaded
  bool peerBlocked = false;
  std::optional<qint64> currentRoom;  // the voice channel of the current call
  bool phone = false;
  bool channelMuted = false;  // the channel's own mute key, not the server's
  QString peerActivity;       // the activity text of the peer, empty when none is known
  UiStatus peerStatus = UiStatus::offline;
};

struct ChatHeader {
  QString kind;         // "home", "group", "space", "direct" or "friends"
  QString leadingIcon;  // home, hash, lock, megaphone, forum, people; empty for an avatar
  QString title;
  QString titleSuffix;  // "  ·  " and the space's name, drawn faint
  QString subtitle;
  bool subtitleIsActivity = false;
  bool voiceCall = false;
  bool videoCall = false;
  bool groupCall = false;
  bool pins = false;
  bool search = false;
  bool searchEverything = false;
  bool addPeople = false;
  bool more = false;
  bool mute = false;
  bool muted = false;
  bool members = false;
  bool leaveGroup = false;
  bool spaceMenu = false;
  QString body;     // "inbox", "channel", "pick", "friends" or "dm"
  QString bodyKey;  // "c" + channel id or "d" + peer id; empty otherwise
  bool voiceBanner = false;

  bool operator==(const ChatHeader&) const = default;
};

[[nodiscard]] ChatHeader chatHeaderFor(const ChatHeaderInput& in);
// "Online", "Idle", "Do not disturb" or "Offline".
[[nodiscard]] QString statusWord(UiStatus status);

class ChatHeaderModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool phone READ phone WRITE setPhone NOTIFY stateChanged)
  Q_PROPERTY(QString kind READ kind NOTIFY updated)
  Q_PROPERTY(QString leadingIcon READ leadingIcon NOTIFY updated)
  Q_PROPERTY(QString title READ title NOTIFY updated)
  Q_PROPERTY(QString titleSuffix READ titleSuffix NOTIFY updated)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY updated)
  Q_PROPERTY(bool subtitleIsActivity READ subtitleIsActivity NOTIFY updated)
  Q_PROPERTY(QVariant peerActivity READ peerActivity NOTIFY updated)
  Q_PROPERTY(QVariantMap buttons READ buttons NOTIFY updated)
  Q_PROPERTY(bool muted READ muted NOTIFY updated)
  Q_PROPERTY(QString body READ body NOTIFY updated)
  Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY updated)
  Q_PROPERTY(bool voiceBanner READ voiceBanner NOTIFY updated)
  Q_PROPERTY(QVariant serverId READ serverIdValue NOTIFY updated)
  Q_PROPERTY(QVariant channelId READ channelIdValue NOTIFY updated)
  Q_PROPERTY(QVariant channel READ channelValue NOTIFY updated)
  Q_PROPERTY(QVariant server READ serverValue NOTIFY updated)
  Q_PROPERTY(QVariant peer READ peerValue NOTIFY updated)

 public:
  explicit ChatHeaderModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool phone() const { return _phone; }
  void setPhone(bool phone);

  [[nodiscard]] const ChatHeader& header() const { return _header; }
  [[nodiscard]] QString kind() const { return _header.kind; }
  [[nodiscard]] QString leadingIcon() const { return _header.leadingIcon; }
  [[nodiscard]] QString title() const { return _header.title; }
  [[nodiscard]] QString titleSuffix() const { return _header.titleSuffix; }
  [[nodiscard]] QString subtitle() const { return _header.subtitle; }
  [[nodiscard]] bool subtitleIsActivity() const { return _header.subtitleIsActivity; }
  [[nodiscard]] QVariant peerActivity() const;
  // The buttons that show, by name ("voiceCall", "videoCall", "groupCall",
  // "pins", "search", "searchEverything", "addPeople", "more", "mute",
  // "members", "leaveGroup", "spaceMenu").
  [[nodiscard]] QVariantMap buttons() const;
  [[nodiscard]] bool muted() const { return _header.muted; }
  [[nodiscard]] QString body() const { return _header.body; }
  [[nodiscard]] QString bodyKey() const { return _header.bodyKey; }
  [[nodiscard]] bool voiceBanner() const { return _header.voiceBanner; }
  [[nodiscard]] QVariant serverIdValue() const;
  [[nodiscard]] QVariant channelIdValue() const;
  [[nodiscard]] QVariant channelValue() const;
  [[nodiscard]] QVariant serverValue() const;
  [[nodiscard]] QVariant peerValue() const;

  // Mutes or unmutes the selected channel alone.
  Q_INVOKABLE vel::app::PendingCall* toggleMute();
  // A direct call to the selected peer, with or without video.
  Q_INVOKABLE vel::app::PendingCall* startCall(bool video);
  // Joins the selected group's voice room.
  Q_INVOKABLE vel::app::PendingCall* joinGroupCall();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();
  [[nodiscard]] ChatHeaderInput _input() const;

  QPointer<AppState> _state;
  bool _phone = false;
  ChatHeaderInput _in;
  ChatHeader _header;
  QMetaObject::Connection _changed;
};

}  // namespace vel::app
