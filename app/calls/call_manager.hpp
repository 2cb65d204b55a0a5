// CallManager: the one call or voice room this device takes part in, the
// call that rings here, and the members of every voice room the user can
// see. It runs the call state machine (direct calls with ring, busy,
// accept, taken, decline, end and their time-outs; voice rooms with join,
// periodic check-in and leave; the ring for a new call in a group), the
// media of each call through the MediaStack interface (one peer connection
// per other person, offer and answer, trickled candidates, the room mesh),
// the ringtone, the audio devices, the volumes and the speaking levels.
//
// It reaches the rest of the app through CallHost (the core's call signals
// and voice-room calls, names, blocks, groups, notifications), so that the
// whole machine runs in tests on a fake signal bus with several devices per
// user. Everything runs on the UI thread; timers come from the injected
// clock. Every continuation checks that the call or ring it was made for is
// still the current one before it acts.
#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include "app/bindings/exceptions.hpp"
#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/calls/call_signal.hpp"
#include "app/calls/media.hpp"
#include "app/calls/ringtones.hpp"
#include "app/services/clock.hpp"
#include "app/state/future.hpp"

namespace vel::app {

class Settings;

// A call could not be started or joined.
class CallError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] CallError* clone() const override { return new CallError(*this); }
};

// What the call manager needs of the signed-in session.
class CallHost {
 public:
  virtual ~CallHost() = default;
  [[nodiscard]] virtual qint64 myId() const = 0;
  // Seals and sends one signal body to every device of `to` (for a room
  // signal, sealed with the room channel's key).
  virtual QFuture<void> sendCallSignal(qint64 to, std::optional<qint64> room,
                                       const QString& body) = 0;
  virtual QFuture<void> voiceJoin(qint64 channel, bool muted, bool video) = 0;
  virtual QFuture<void> voiceLeave() = 0;
  virtual QFuture<QList<UiIceServer>> iceServers() = 0;
  [[nodiscard]] virtual QString handleOf(qint64 user) const = 0;
  [[nodiscard]] virtual bool isBlocked(qint64 user) const = 0;
  // The group's name when the channel belongs to a loaded group
  // conversation; none otherwise.
  [[nodiscard]] virtual std::optional<QString> groupNameOf(qint64 channel) const = 0;
  [[nodiscard]] virtual bool foreground() const = 0;
  // A desktop notification; `target` empty for none.
  virtual void notify(const QString& title, const QString& body, const QString& target) = 0;
};

// What the call manager is built with.
struct CallServices {
  std::shared_ptr<CallHost> host;
  Settings* settings = nullptr;
  std::shared_ptr<MediaStack> media;       // none: NoMediaStack
  std::shared_ptr<RingPlayer> ringPlayer;  // none: SilentRingPlayer
  std::shared_ptr<Clock> clock;            // none: the system clock
  QString ringCacheFolder;                 // synthesised ringtones (private)
  QString appFolder;                       // the user's own ringtone files
};

enum class CallStage { ringing, connecting, live };

// One peer connection with another person of the active call.
struct CallPeer {
  qint64 user = 0;
  PeerPtr connection;
  StreamPtr audioStream;
  StreamPtr videoStream;
  SenderPtr videoSender;
  TrackPtr audioTrack;
  double level = 0;
  std::optional<QString> sid;
  bool connected = false;
  bool offering = false;
  bool video = false;
  bool muted = false;
  QList<IceCandidate> pendingIce;
  bool remoteDescriptionSet = false;

  // Adds the candidate once the remote description is set, else queues it.
  void addIce(const IceCandidate& candidate);
  // The remote description is set: the queued candidates go in, in order.
  void flushIce();
  // Closes the connection; errors are ignored.
  void close();
};

struct ActiveCall {
  QString id;
  std::optional<qint64> dmPeer;  // a direct call's other person
  std::optional<qint64> room;    // a room call's voice channel
  bool outgoing = false;
  CallStage stage = CallStage::ringing;
  std::optional<qint64> startedAtMs;
  std::optional<QString> remoteSid;
  std::map<qint64, std::shared_ptr<CallPeer>> peers;
};

struct IncomingCall {
  qint64 from = 0;
  QString call;
  QString sid;  // empty for a group call
  bool video = false;
  std::optional<qint64> room;
  std::optional<QString> name;
};

class CallManager : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CallManager)
  QML_UNCREATABLE("the application state owns the call manager")
  Q_PROPERTY(QString sid READ sid CONSTANT)
  Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
  Q_PROPERTY(QVariant call READ callValue NOTIFY changed)
  Q_PROPERTY(QVariant incoming READ incomingValue NOTIFY changed)
  Q_PROPERTY(QString stage READ stageName NOTIFY changed)
  Q_PROPERTY(QVariant endReason READ endReasonValue NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
  Q_PROPERTY(bool screenOn READ screenOn NOTIFY changed)
  Q_PROPERTY(double micLevel READ micLevel NOTIFY levelsChanged)
  Q_PROPERTY(bool micRing READ micRing NOTIFY levelsChanged)
  Q_PROPERTY(QVariant deviceError READ deviceErrorValue NOTIFY changed)
  Q_PROPERTY(QVariant ringError READ ringErrorValue NOTIFY changed)
  Q_PROPERTY(double callVolume READ callVolume WRITE setCallVolume NOTIFY changed)
  Q_PROPERTY(QVariant speakerDevice READ speakerDeviceValue NOTIFY changed)
  Q_PROPERTY(QVariant micDevice READ micDeviceValue NOTIFY changed)

 public:
  static constexpr int kRingMs = 45'000;
  static constexpr int kConnectMs = 30'000;
  static constexpr int kCheckInMs = 30'000;
  static constexpr int kPreviewMs = 5'000;
  static constexpr qint64 kIceCacheMs = 3'600'000;
  static constexpr double kRingVolume = 0.6;
  // A signal is at most this old when the core hands it on; the same bytes
  // seen again within it are a replay, not a new signal.
  static constexpr qint64 kSignalWindowMs = 90'000;
  static constexpr int kSeenSignalsKept = 4'096;

  explicit CallManager(CallServices services, QObject* parent = nullptr);
  ~CallManager() override;
  CallManager(const CallManager&) = delete;
  CallManager& operator=(const CallManager&) = delete;

  // ------------------------------------------------------------- state

  [[nodiscard]] const QString& sid() const { return _sid; }
  [[nodiscard]] const std::shared_ptr<ActiveCall>& call() const { return _call; }
  [[nodiscard]] bool inCall() const { return _call != nullptr; }
  [[nodiscard]] const std::optional<IncomingCall>& incoming() const { return _incoming; }
  [[nodiscard]] const std::optional<QString>& endReason() const { return _endReason; }
  // "ringing", "connecting", "live", or empty without a call.
  [[nodiscard]] QString stageName() const;
  // The voice rooms with members, by channel id.
  [[nodiscard]] const QHash<qint64, UiVoiceRoom>& rooms() const { return _rooms; }
  [[nodiscard]] std::optional<UiVoiceRoom> room(qint64 channel) const;
  [[nodiscard]] bool muted() const { return _muted; }
  [[nodiscard]] bool cameraOn() const { return _cameraTrack != nullptr; }
  [[nodiscard]] bool screenOn() const { return _screenTrack != nullptr; }
  [[nodiscard]] const StreamPtr& localStream() const { return _localStream; }
  // The local video as the preview shows it ("local-video"), or none.
  [[nodiscard]] const StreamPtr& previewStream() const { return _previewStream; }
  [[nodiscard]] double micLevel() const { return _micLevel; }
  [[nodiscard]] bool micRing() const;
  [[nodiscard]] const std::optional<QString>& deviceError() const { return _deviceError; }
  [[nodiscard]] const std::optional<QString>& ringError() const { return _ringError; }

  // ------------------------------------------------------ direct calls

  // Hangs up any call, then rings every device of `user`; without an answer
  // in 45 s the call ends "No answer". Fails (and ends the call with its
  // text) when the media cannot open or the ring cannot be sent.
  QFuture<void> startCall(qint64 user, bool video);
  // Answers the ringing direct call; a failure ends it with its text.
  QFuture<void> accept(bool video);
  void decline();
  // Forgets the ringing call without telling anyone.
  void dismissIncoming();
  // Joins the room of a ringing group call.
  QFuture<void> joinIncomingRoom(bool video);

  // -------------------------------------------------------- voice rooms

  // Joins a voice room (nothing when already in it): media, check-in now
  // and every 30 s. Fails (and ends the room call) when either fails.
  QFuture<void> joinRoom(qint64 channel, bool video = false);

  // Leaves the call or room: "end" to the other person, or voice leave;
  // ends locally without a reason. Never fails.
  QFuture<void> hangUp();

  // ---------------------------------------------------- from the session

  // One received call signal; never fails.
  QFuture<void> onSignal(qint64 from, qint64 channel, const QString& body);
  // One room's members; an empty room is dropped.
  void onRoom(const UiVoiceRoom& room);
  // Hangs up and lets the ring player go.
  void dispose();

  // ------------------------------------------------------------- media

  void toggleMute();
  // Camera on or off; turning it on stops a screen share. A failure leaves
  // the camera off and is passed on.
  QFuture<void> toggleCamera();
  // Shares the screen or window `source` (from the screen picker), or stops
  // the share when one runs (the camera, when on, is sent again). Nothing
  // without a source while no share runs.
  QFuture<void> toggleScreen(const std::optional<QString>& source);
  // The screens and windows that can be shared, with thumbnails that fit
  // in `thumbnailSize` (for the screen picker); fails with the engine's
  // text.
  QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize);

  // ------------------------------------------ devices, volumes, levels

  // The devices of a kind ("audioinput", "audiooutput"); an empty list and
  // `deviceError` when they cannot be listed.
  QFuture<QList<MediaDevice>> devices(const QString& kind);
  [[nodiscard]] std::optional<QString> speakerDevice() const;
  [[nodiscard]] std::optional<QString> micDevice() const;
  void chooseSpeaker(const std::optional<QString>& device);
  void chooseMic(const std::optional<QString>& device);
  [[nodiscard]] double callVolume() const;
  void setCallVolume(double volume);
  Q_INVOKABLE double userVolume(qint64 user) const;
  Q_INVOKABLE void setUserVolume(qint64 user, double volume);
  // The level of a person in the call (0 when unknown), and whether the
  // call screen shows them speaking.
  Q_INVOKABLE double peerLevel(qint64 user) const;
  Q_INVOKABLE bool speaking(qint64 user) const;

  // ------------------------------------------------ incoming-call views

  // A view that shows the ringing call with its answer and decline buttons
  // (the incoming-call card) registers itself while it is on screen. The
  // ring plays only while at least one such view is registered, so a call
  // never rings with nothing to answer or silence it; the notification in
  // the background and the call's own time-outs do not depend on it. A
  // view leaves by unregistering or by being destroyed.
  Q_INVOKABLE void registerIncomingView(QObject* view);
  Q_INVOKABLE void unregisterIncomingView(QObject* view);
  [[nodiscard]] bool incomingViewShown() const { return !_incomingViews.isEmpty(); }

  // ---------------------------------------------------------- ringtones

  // Plays the ring of the call kind for 5 s, unless a call rings or runs.
  Q_INVOKABLE void previewRingtone(bool video);
  Q_INVOKABLE QVariant ringtoneChoiceValue(bool video) const;
  Q_INVOKABLE void setRingtoneChoiceValue(const QVariant& value, bool video);
  // Keeps a sound file of the user's own and makes it the ring of the kind;
  // answers its path. Throws RingtoneError.
  QString keepOwnRingtone(const QString& name, const QByteArray& bytes, bool video);

  // ------------------------------------------------------- QML forms

  Q_INVOKABLE vel::app::PendingCall* startCallFrom(qint64 user, bool video);
  Q_INVOKABLE vel::app::PendingCall* acceptFrom(bool video);
  Q_INVOKABLE void declineCall() { decline(); }
  Q_INVOKABLE void dismissIncomingCall() { dismissIncoming(); }
  Q_INVOKABLE vel::app::PendingCall* joinIncomingRoomFrom(bool video);
  Q_INVOKABLE vel::app::PendingCall* joinRoomFrom(const QVariant& channel, bool video = false);
  Q_INVOKABLE vel::app::PendingCall* hangUpFrom();
  Q_INVOKABLE void toggleMuteNow() { toggleMute(); }
  Q_INVOKABLE vel::app::PendingCall* toggleCameraFrom();
  Q_INVOKABLE vel::app::PendingCall* toggleScreenFrom(const QVariant& source);
  // Succeeds with a list of {deviceId, label, kind}.
  Q_INVOKABLE vel::app::PendingCall* devicesFrom(const QString& kind);
  Q_INVOKABLE void chooseSpeakerValue(const QVariant& device);
  Q_INVOKABLE void chooseMicValue(const QVariant& device);
  // The members of a room as {user, muted, video}; empty when nobody is in.
  Q_INVOKABLE QVariantList roomMembers(const QVariant& channel) const;

 Q_SIGNALS:
  // After every change of the call state.
  void changed();
  // One room's members changed.
  void roomChanged(qint64 channel);
  // A speaking level moved by more than the step.
  void levelsChanged();

 private:
  using CallPtr = std::shared_ptr<ActiveCall>;
  using PeerHandle = std::shared_ptr<CallPeer>;

  void _changed();
  QFuture<void> _send(qint64 to, std::optional<QString> toSid, CallSignal signal);
  QFuture<void> _sendRaw(qint64 to, std::optional<qint64> room, CallSignal signal);
  void _sendQuietly(qint64 to, std::optional<QString> toSid, CallSignal signal);
  void _end(std::optional<QString> reason = std::nullopt);
  void _onRing(qint64 from, const CallSignal& signal);
  void _rememberCall(const QString& id);
  [[nodiscard]] bool _seenBefore(qint64 from, qint64 channel, const CallSignal& signal,
                                 const QString& body);
  void _clearIncoming();
  void _startConnectTimer(const CallPtr& call);

  QFuture<void> _openMedia(const CallPtr& call, bool video);
  void _refreshIceServers();
  [[nodiscard]] MediaJson _peerConfiguration() const;
  PeerHandle _peer(const CallPtr& call, qint64 user);
  QFuture<void> _offer(const CallPtr& call, const PeerHandle& peer);
  QFuture<void> _handleMedia(const CallPtr& call, qint64 from, const CallSignal& signal);
  QFuture<void> _applyOffer(const CallPtr& call, const PeerHandle& peer, const CallSignal& signal);
  void _attachLocal(const PeerHandle& peer);
  void _syncRoom(const CallPtr& call, const UiVoiceRoom& room);
  void _mediaFailed(const CallPtr& call, std::exception_ptr failure);
  void _goLive(const CallPtr& call);
  QFuture<void> _checkIn();
  void _shareState();
  void _tellState(const PeerHandle& peer);
  void _useVideo(const TrackPtr& track);
  void _stopScreen();
  [[nodiscard]] TrackPtr _micTrack() const;
  [[nodiscard]] bool _sendingVideo() const { return _cameraTrack || _screenTrack; }
  void _maybeRingGroup(const std::optional<UiVoiceRoom>& previous, const UiVoiceRoom& now);

  void _startRinging(const QString& text, bool video);
  void _playRing(bool video);
  void _stopRinging();

  void _applyOutput();
  void _applyVolumes();
  void _applyVolume(const PeerHandle& peer);
  void _watchLevels();
  void _levelTick();

  [[nodiscard]] QVariant callValue() const;
  [[nodiscard]] QVariant incomingValue() const;
  [[nodiscard]] QVariant endReasonValue() const;
  [[nodiscard]] QVariant deviceErrorValue() const;
  [[nodiscard]] QVariant ringErrorValue() const;
  [[nodiscard]] QVariant speakerDeviceValue() const;
  [[nodiscard]] QVariant micDeviceValue() const;

  CallServices _services;
  Settings& _settings;
  CallHost& _host;
  MediaStack& _media;
  RingPlayer& _player;
  Clock& _clock;
  QString _sid;

  CallPtr _call;
  std::optional<IncomingCall> _incoming;
  QHash<qint64, UiVoiceRoom> _rooms;
  std::optional<QString> _endReason;
  // Call ids this device has rung for or taken part in, newest last: a ring
  // delivered again is recognised and left alone.
  QStringList _knownCalls;
  // Digests of the signals received within the signal window, oldest first,
  // with the time each arrived.
  std::deque<std::pair<QByteArray, qint64>> _seenOrder;
  QSet<QByteArray> _seenSignals;

  bool _muted = false;
  StreamPtr _localStream;
  TrackPtr _cameraTrack;
  TrackPtr _screenTrack;
  StreamPtr _previewStream;
  double _micLevel = 0;
  std::optional<QString> _deviceError;
  std::optional<QString> _ringError;
  // The views that show the ringing call, and the kind of ring (video or
  // not) a ringing call wants, none while nothing rings.
  QList<QObject*> _incomingViews;
  std::optional<bool> _ringVideo;

  std::shared_ptr<void> _ringTimer;
  std::shared_ptr<void> _incomingTimer;
  std::shared_ptr<void> _connectTimer;
  std::shared_ptr<void> _checkInTimer;
  std::shared_ptr<void> _levelTimer;
  std::shared_ptr<void> _previewTimer;
  bool _levelsPending = false;

  QList<UiIceServer> _iceServers;
  std::optional<qint64> _iceFetchedMs;
  bool _disposed = false;
};

}  // namespace vel::app
