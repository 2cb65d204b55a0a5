// What the call screens show: the overlay's layers and its end message, the
// incoming-call card's texts, the call pill, the call screen's tiles, their
// column table and the controls' labels, the call title and the call timer,
// and the voice room banner and member lines. The plain functions are the
// rules; the QML elements follow the call manager and the state and hand
// the rules' results to QML.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/calls/call_manager.hpp"
#include "app/state/app_state.hpp"
#include "app/state/records.hpp"

namespace vel::app {

// ------------------------------------------------------------------ rules

// The columns of the call screen's grid for `tiles` tiles in a body that is
// wider than high (`wide`) or not; the rows hold the rest.
[[nodiscard]] int callColumns(int tiles, bool wide);
[[nodiscard]] int callRows(int tiles, int columns);

// How many of the call screen's controls (each `itemWidth` wide, `gap`
// apart) fit in one row of `width`; the rest wrap, each row centred.
[[nodiscard]] int controlsPerRow(double width, double itemWidth, double gap);

// The title of a call: the other person's handle for a direct call; for a
// room "<channel> · <server>", the group's name for a group conversation,
// or "Voice" when the room's channel is not among `servers`.
[[nodiscard]] QString callTitleOf(const std::optional<QString>& peerHandle,
                                  std::optional<qint64> room, const QList<UiServer>& servers);
[[nodiscard]] QString callTitle(const AppState& state, const ActiveCall& call);

// The running time of a call: "Ringing…" or "Connecting…" before it
// started, then "m:ss" with two-digit minutes under an hour and "h:mm:ss"
// from one hour on.
[[nodiscard]] QString callTimerText(CallStage stage, std::optional<qint64> startedAtMs,
                                    qint64 nowMs);

// One tile of the call screen: a peer's (its video or its avatar), or a
// person still waited for.
struct CallTile {
  qint64 user = 0;
  bool peer = false;   // a peer connection exists (else a waiting tile)
  bool video = false;  // the peer says it sends video and its stream is here
  bool muted = false;  // the peer's muted flag (waiting tiles: never)
  bool speaking = false;
  QString caption;  // under the avatar; empty for none
  bool operator==(const CallTile&) const = default;
};

// The tiles of `call`, peers first in the order they were made, then the
// people waited for: the room's other members without a peer, or the
// direct call's other person while there is no peer at all. `room` is the
// room's members as the manager holds them (none for a direct call).
[[nodiscard]] QList<CallTile> callTiles(const ActiveCall& call,
                                        const std::optional<UiVoiceRoom>& room, qint64 me,
                                        const QList<qint64>& peerOrder);

// The voice room banner of a conversation.
struct VoiceBanner {
  bool shown = true;
  bool inRoom = false;
  bool empty = true;
  QString emptyText;  // the empty room's line
  int shownMembers = 0;
  int more = 0;        // members beyond the shown avatars ("+n"); 0 for none
  QString countText;   // "<n> in the call" or "<n> in voice"
  QString buttonText;  // "Leave", "Join call" or "Join voice"
  bool operator==(const VoiceBanner&) const = default;
};
inline constexpr int kBannerAvatars = 6;
[[nodiscard]] VoiceBanner voiceBannerFor(int members, bool inRoom, bool group);
// A member avatar's tooltip: the handle, and " (muted)" when muted.
[[nodiscard]] QString memberTip(const QString& handle, bool muted);

// The incoming-call card's texts and its answer button.
struct IncomingCard {
  QString title;
  QString subtitle;
  QString declineTip;  // "Ignore" (a group call) or "Decline"
  QString answerTip;   // "Answer with video", "Join" or "Answer"
  QString answerIcon;  // "video" or "phone"
  bool group = false;
  bool video = false;
  bool operator==(const IncomingCard&) const = default;
};
[[nodiscard]] IncomingCard incomingCardFor(const IncomingCall& incoming,
                                           const QString& callerHandle);

// ------------------------------------------------------------ QML elements

// The overlay's state: whether the call screen is expanded, the end
// message shown for 4 seconds after a call ended with a reason, and the
// incoming card's texts.
class CallOverlayModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool hasCall READ hasCall NOTIFY updated)
  Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY updated)
  Q_PROPERTY(bool showScreen READ showScreen NOTIFY updated)
  Q_PROPERTY(bool showPill READ showPill NOTIFY updated)
  Q_PROPERTY(bool hasIncoming READ hasIncoming NOTIFY updated)
  Q_PROPERTY(QString endMessage READ endMessage NOTIFY updated)
  Q_PROPERTY(bool showEnd READ showEnd NOTIFY updated)
  // The incoming card: title, subtitle, tooltips and the answer's icon.
  Q_PROPERTY(QVariantMap card READ card NOTIFY updated)
  Q_PROPERTY(QVariant cardFrom READ cardFrom NOTIFY updated)

 public:
  static constexpr int kEndMessageMs = 4'000;

  explicit CallOverlayModel(QObject* parent = nullptr);

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool hasCall() const { return _lastCall != nullptr; }
  [[nodiscard]] bool expanded() const { return _expanded; }
  void setExpanded(bool expanded);
  [[nodiscard]] bool showScreen() const { return hasCall() && _expanded; }
  [[nodiscard]] bool showPill() const { return hasCall() && !_expanded; }
  [[nodiscard]] bool hasIncoming() const { return _incoming.has_value(); }
  [[nodiscard]] const QString& endMessage() const { return _endMessage; }
  [[nodiscard]] bool showEnd() const { return !hasCall() && !_endMessage.isEmpty(); }
  [[nodiscard]] QVariantMap card() const;
  [[nodiscard]] QVariant cardFrom() const;

  // Answers the ringing call from the card: a direct call with `video`, a
  // group call by joining its room.
  Q_INVOKABLE vel::app::PendingCall* answer(bool video);
  // "Decline" for a direct call, "Ignore" for a group call.
  Q_INVOKABLE void decline();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  bool _expanded = true;
  std::shared_ptr<ActiveCall> _lastCall;
  QString _endMessage;
  QTimer _endTimer;
  std::optional<IncomingCard> _incoming;
  qint64 _incomingFrom = 0;
};

// The call's running time as a text, advanced once a second while
// `running` (the view binds it to its own visibility).
class CallTimer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY stateChanged)
  Q_PROPERTY(QString text READ text NOTIFY textChanged)

 public:
  explicit CallTimer(QObject* parent = nullptr);
  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool running() const { return _running; }
  void setRunning(bool running);
  [[nodiscard]] const QString& text() const { return _text; }

 Q_SIGNALS:
  void stateChanged();
  void textChanged();

 private:
  void _restart();
  void _tick();

  QPointer<AppState> _state;
  bool _running = true;
  QString _text;
  std::shared_ptr<void> _timer;
};

// The call screen: its tiles (a list model kept in place), the title, the
// own preview and the controls' labels.
class CallScreenModel : public KeyedListModel<CallTile, qint64> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY updated)
  Q_PROPERTY(int count READ count NOTIFY updated)
  Q_PROPERTY(bool room READ room NOTIFY updated)
  Q_PROPERTY(bool previewShown READ previewShown NOTIFY updated)
  Q_PROPERTY(bool previewMirrored READ previewMirrored NOTIFY updated)
  Q_PROPERTY(QString micLabel READ micLabel NOTIFY updated)
  Q_PROPERTY(QString screenLabel READ screenLabel NOTIFY updated)
  Q_PROPERTY(QString hangUpLabel READ hangUpLabel NOTIFY updated)

 public:
  enum Role {
    UserRole = Qt::UserRole + 1,
    PeerRole,
    VideoRole,
    MutedRole,
    SpeakingRole,
    CaptionRole,
    HandleRole
  };

  explicit CallScreenModel(QObject* parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] const QString& title() const { return _title; }
  [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }
  [[nodiscard]] bool room() const { return _room; }
  [[nodiscard]] bool previewShown() const;
  [[nodiscard]] bool previewMirrored() const;
  [[nodiscard]] QString micLabel() const;
  [[nodiscard]] QString screenLabel() const;
  [[nodiscard]] QString hangUpLabel() const;

  // The grid of `tiles` tiles in a body of this size. The tile count is
  // passed in (the model's `count`), so that a binding on it follows the
  // tiles as people come and go, not only the size.
  Q_INVOKABLE int columnsFor(int tiles, double width, double height) const;
  Q_INVOKABLE int rowsFor(int tiles, double width, double height) const;
  Q_INVOKABLE int controlsPerRow(double width, double itemWidth, double gap) const {
    return vel::app::controlsPerRow(width, itemWidth, gap);
  }

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  QString _title;
  bool _room = false;
  // The users in the order their peers were made.
  QList<qint64> _peerOrder;
  const ActiveCall* _orderOf = nullptr;
};

// The voice room banner of a conversation and the member lines of a voice
// channel: the room's members (shown avatars first) and the wording.
class VoiceRoomModel : public KeyedListModel<UiVoiceMember, qint64> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(QVariant channelId READ channelIdValue WRITE setChannelId NOTIFY stateChanged)
  Q_PROPERTY(bool group READ group WRITE setGroup NOTIFY stateChanged)
  // Only the first six members (the banner's avatars); else all of them.
  Q_PROPERTY(bool limited READ limited WRITE setLimited NOTIFY stateChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY updated)
  Q_PROPERTY(bool inRoom READ inRoom NOTIFY updated)
  Q_PROPERTY(bool empty READ empty NOTIFY updated)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY updated)
  Q_PROPERTY(int more READ more NOTIFY updated)
  Q_PROPERTY(QString countText READ countText NOTIFY updated)
  Q_PROPERTY(QString buttonText READ buttonText NOTIFY updated)
  Q_PROPERTY(int count READ count NOTIFY updated)

 public:
  enum Role { UserRole = Qt::UserRole + 1, MutedRole, VideoRole, TipRole };

  explicit VoiceRoomModel(QObject* parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariant channelIdValue() const { return idValue(_channel); }
  void setChannelId(const QVariant& channel);
  [[nodiscard]] bool group() const { return _group; }
  void setGroup(bool group);
  [[nodiscard]] bool limited() const { return _limited; }
  void setLimited(bool limited);
  [[nodiscard]] bool shown() const { return _banner.shown; }
  [[nodiscard]] bool inRoom() const { return _banner.inRoom; }
  [[nodiscard]] bool empty() const { return _banner.empty; }
  [[nodiscard]] const QString& emptyText() const { return _banner.emptyText; }
  [[nodiscard]] int more() const { return _banner.more; }
  [[nodiscard]] const QString& countText() const { return _banner.countText; }
  [[nodiscard]] const QString& buttonText() const { return _banner.buttonText; }
  [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }

  // "Leave" while in the room, else joining it without video.
  Q_INVOKABLE vel::app::PendingCall* joinOrLeave();

 Q_SIGNALS:
  void stateChanged();
  void updated();

 private:
  void _refresh();

  QPointer<AppState> _state;
  std::optional<qint64> _channel;
  bool _group = false;
  bool _limited = false;
  VoiceBanner _banner;
};

}  // namespace vel::app
