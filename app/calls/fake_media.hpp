// A media engine that runs in the process and on the event loop only:
// deterministic stand-ins for tracks, streams, peer connections and
// devices. Two stacks on one FakeMediaNetwork find each other through
// their session descriptions, so an offer made by one and carried by the
// call signals is answered by the other and both connections come up.
//
// What the call logic is tested on: every result is delivered through the
// event loop in the order asked; a connection is "connected" once both
// sides hold both descriptions; candidates are refused before the remote
// description is set (as a real engine does), so the caller must queue
// them; statistics report the microphone level of the sending side.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/calls/media.hpp"

namespace vel::app {

class FakeMediaStack;
class FakePeerConnection;

// Where the connections of several fake stacks meet.
class FakeMediaNetwork {
 public:
  [[nodiscard]] std::shared_ptr<FakePeerConnection> find(int id) const;

 private:
  friend class FakeMediaStack;
  friend class FakePeerConnection;
  int _nextId = 1;
  std::vector<std::weak_ptr<FakePeerConnection>> _connections;
};

class FakeTrack final : public MediaTrack {
 public:
  FakeTrack(QString id, TrackKind kind) : _id(std::move(id)), _kind(kind) {}
  [[nodiscard]] QString id() const override { return _id; }
  [[nodiscard]] TrackKind kind() const override { return _kind; }
  [[nodiscard]] bool enabled() const override { return _enabled; }
  void setEnabled(bool enabled) override { _enabled = enabled; }
  void stop() override { _stopped = true; }
  void setVolume(double volume) override { _volume = volume; }

  [[nodiscard]] bool stopped() const { return _stopped; }
  [[nodiscard]] std::optional<double> volume() const { return _volume; }
  // The sound level a microphone track picks up (0 … 1).
  double level = 0;

 private:
  QString _id;
  TrackKind _kind;
  bool _enabled = true;
  bool _stopped = false;
  std::optional<double> _volume;
};

using FakeStream = PlainStream;

class FakeSender final : public RtpSender {
 public:
  [[nodiscard]] TrackPtr track() const override { return _track; }
  QFuture<void> replaceTrack(TrackPtr track) override;
  void setStreams(const QStringList& streamIds) override { _streams = streamIds; }
  [[nodiscard]] const QStringList& streams() const { return _streams; }

 private:
  friend class FakePeerConnection;
  TrackPtr _track;
  QStringList _streams;
};

class FakeReceiver final : public RtpReceiver {
 public:
  explicit FakeReceiver(TrackPtr track) : _track(std::move(track)) {}
  [[nodiscard]] TrackPtr track() const override { return _track; }

 private:
  TrackPtr _track;
};

class FakeTransceiver final : public Transceiver {
 public:
  FakeTransceiver(TrackKind kind, std::shared_ptr<FakeReceiver> receiver)
      : kind(kind), _sender(std::make_shared<FakeSender>()), _receiver(std::move(receiver)) {}
  [[nodiscard]] std::shared_ptr<RtpSender> sender() const override { return _sender; }
  [[nodiscard]] std::shared_ptr<RtpReceiver> receiver() const override { return _receiver; }
  void setDirection(Direction direction) override { this->direction = direction; }

  [[nodiscard]] const std::shared_ptr<FakeSender>& fakeSender() const { return _sender; }
  TrackKind kind;
  Direction direction = Direction::sendRecv;
  bool announced = false;  // its remote track was reported

 private:
  std::shared_ptr<FakeSender> _sender;
  std::shared_ptr<FakeReceiver> _receiver;
};

class FakePeerConnection final : public PeerConnection,
                                 public std::enable_shared_from_this<FakePeerConnection> {
 public:
  FakePeerConnection(std::weak_ptr<FakeMediaNetwork> network, int id, MediaJson configuration,
                     bool failOnConnect);

  SenderPtr addTrack(TrackPtr track, const QList<StreamPtr>& streams) override;
  TransceiverPtr addTransceiver(TrackKind kind, Direction direction,
                                const QStringList& streamIds) override;
  [[nodiscard]] QList<TransceiverPtr> transceivers() const override;
  QFuture<SessionDescription> createOffer() override;
  QFuture<SessionDescription> createAnswer() override;
  QFuture<void> setLocalDescription(const SessionDescription& description) override;
  QFuture<void> setRemoteDescription(const SessionDescription& description) override;
  QFuture<void> addIceCandidate(const IceCandidate& candidate) override;
  QFuture<QList<StatsReport>> getStats() override;
  void close() override;
  void onIceCandidate(std::function<void(const IceCandidate&)> handler) override;
  void onTrack(std::function<void(const TrackEvent&)> handler) override;
  void onConnectionState(std::function<void(PeerState)> handler) override;

  [[nodiscard]] int id() const { return _id; }
  [[nodiscard]] bool closed() const { return _closed; }
  [[nodiscard]] PeerState state() const { return _state; }
  [[nodiscard]] const MediaJson& configuration() const { return _configuration; }
  [[nodiscard]] const QList<IceCandidate>& candidatesAdded() const { return _candidatesAdded; }
  // The connection at the other end, once the descriptions name it.
  [[nodiscard]] std::shared_ptr<FakePeerConnection> remote() const;
  [[nodiscard]] const QList<std::shared_ptr<FakeTransceiver>>& fakeTransceivers() const {
    return _transceivers;
  }

 private:
  template <class F>
  void _post(F f);
  void _setState(PeerState state);
  void _checkConnected();
  void _announceTracks();
  [[nodiscard]] TrackPtr _remoteSenderTrack(int index) const;

  std::weak_ptr<FakeMediaNetwork> _network;
  int _id;
  MediaJson _configuration;
  bool _failOnConnect;
  QList<std::shared_ptr<FakeTransceiver>> _transceivers;
  QStringList _remoteStreamIds;
  std::optional<SessionDescription> _local;
  std::optional<SessionDescription> _remoteDescription;
  int _remoteId = 0;
  bool _closed = false;
  // An offer of this side is set and its answer has not come (an answer
  // at any other time is refused, as the engine does).
  bool _awaitingAnswer = false;
  PeerState _state = PeerState::fresh;
  QList<IceCandidate> _candidatesAdded;
  std::function<void(const IceCandidate&)> _onIce;
  std::function<void(const TrackEvent&)> _onTrack;
  std::function<void(PeerState)> _onState;
};

class FakeMediaStack final : public MediaStack {
 public:
  explicit FakeMediaStack(
      std::shared_ptr<FakeMediaNetwork> network = std::make_shared<FakeMediaNetwork>(),
      QString name = QStringLiteral("fake"));

  PeerPtr createPeerConnection(const MediaJson& configuration) override;
  QFuture<StreamPtr> getUserMedia(const MediaJson& constraints) override;
  QFuture<StreamPtr> getDisplayMedia(const MediaJson& constraints) override;
  QFuture<QList<MediaDevice>> enumerateDevices() override;
  QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize) override;
  QFuture<void> selectAudioOutput(const QString& deviceId) override;
  QFuture<void> selectAudioInput(const QString& deviceId) override;
  StreamPtr createLocalStream(const QString& id) override;

  // What the tests set.
  std::optional<QString> failUserMedia;  // getUserMedia fails with this text
  std::optional<QString> failDevices;    // enumerateDevices fails with this text
  bool failNextConnection = false;       // the next connection reports failed
  QList<MediaDevice> deviceList;
  QList<ScreenSource> screenList;            // what screenSources lists
  std::optional<QString> failScreenSources;  // screenSources fails with this text
  // Audio devices are listed only after a microphone was opened once.
  bool audioDevicesAfterMic = false;
  double micLevel = 0;  // the level of microphones opened from now on

  // What the tests read.
  [[nodiscard]] const std::shared_ptr<FakeMediaNetwork>& network() const { return _network; }
  QList<MediaJson> userMediaAsked;
  QList<MediaJson> displayMediaAsked;
  QStringList outputsSelected;
  QStringList inputsSelected;
  [[nodiscard]] QList<std::shared_ptr<FakePeerConnection>> connections() const;
  [[nodiscard]] QList<std::shared_ptr<FakeTrack>> tracks() const { return _tracks; }
  // Local tracks not stopped yet.
  [[nodiscard]] int liveTracks() const;
  [[nodiscard]] std::shared_ptr<FakeTrack> lastMic() const;

 private:
  std::shared_ptr<FakeMediaNetwork> _network;
  QString _name;
  int _next = 1;
  bool _micOpened = false;
  QList<std::shared_ptr<FakeTrack>> _tracks;
  std::vector<std::weak_ptr<FakePeerConnection>> _connections;
};

}  // namespace vel::app
