// The media engine as the call manager sees it: one small, browser-shaped
// interface (user and display media, peer connections with offer and
// answer, trickled candidates, transceivers, statistics, devices). The
// call logic knows only this; the engine behind it is chosen when the app
// starts (FakeMediaStack in tests, NoMediaStack where none is built in).
//
// Threading: every call is made on the UI thread, and every result and
// callback arrives there. Asynchronous results are QFutures; they fail with
// a VelException (MediaError) carrying the engine's own text.
#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPromise>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/bindings/exceptions.hpp"

namespace vel::app {

// A future that already holds `value`. (QtFuture::makeReadyFuture would
// take a QList as a list of results, not as one.)
template <class T>
QFuture<T> readyFuture(T value) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return future;
}

// A failure of the media engine; its text is the engine's.
class MediaError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] MediaError* clone() const override { return new MediaError(*this); }
};

enum class TrackKind { audio, video };

// The direction of a transceiver.
enum class Direction { sendRecv, sendOnly, recvOnly, inactive };

// The connection state of a peer connection.
enum class PeerState { fresh, connecting, connected, disconnected, failed, closed };

// Constraints and configurations in the browser's JSON shapes.
using MediaJson = nlohmann::ordered_json;

// One local or remote track.
class MediaTrack {
 public:
  virtual ~MediaTrack() = default;
  [[nodiscard]] virtual QString id() const = 0;
  [[nodiscard]] virtual TrackKind kind() const = 0;
  [[nodiscard]] virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  // Ends a local track (the device is let go).
  virtual void stop() = 0;
  // The playback volume of a remote audio track: 0 is silent, 1 as
  // received, up to 10. Above 1 the engine limits the gain so that the
  // played samples never clip (see gainSample in devices.hpp).
  virtual void setVolume(double volume) = 0;
  // Hands every frame of a video track, as an RGB32 picture, to `frame` on
  // the engine's own threads for as long as the returned handle lives; once
  // the handle is gone, `frame` is not called again. None for an audio
  // track or an engine that draws no video.
  using FrameHandler = std::function<void(const QImage&)>;
  [[nodiscard]] virtual std::shared_ptr<void> watchFrames(FrameHandler frame) {
    (void)frame;
    return nullptr;
  }
};
using TrackPtr = std::shared_ptr<MediaTrack>;

class MediaStream {
 public:
  virtual ~MediaStream() = default;
  [[nodiscard]] virtual QString id() const = 0;
  [[nodiscard]] virtual QList<TrackPtr> tracks() const = 0;
  virtual void addTrack(TrackPtr track) = 0;
};
using StreamPtr = std::shared_ptr<MediaStream>;

// A stream that only holds its tracks.
class PlainStream final : public MediaStream {
 public:
  explicit PlainStream(QString id) : _id(std::move(id)) {}
  [[nodiscard]] QString id() const override { return _id; }
  [[nodiscard]] QList<TrackPtr> tracks() const override { return _tracks; }
  void addTrack(TrackPtr track) override { _tracks.append(std::move(track)); }

 private:
  QString _id;
  QList<TrackPtr> _tracks;
};

class RtpSender {
 public:
  virtual ~RtpSender() = default;
  [[nodiscard]] virtual TrackPtr track() const = 0;
  // Sends another track (or nothing) without a new offer.
  virtual QFuture<void> replaceTrack(TrackPtr track) = 0;
  virtual void setStreams(const QStringList& streamIds) = 0;
};
using SenderPtr = std::shared_ptr<RtpSender>;

class RtpReceiver {
 public:
  virtual ~RtpReceiver() = default;
  [[nodiscard]] virtual TrackPtr track() const = 0;
};

class Transceiver {
 public:
  virtual ~Transceiver() = default;
  [[nodiscard]] virtual std::shared_ptr<RtpSender> sender() const = 0;
  [[nodiscard]] virtual std::shared_ptr<RtpReceiver> receiver() const = 0;
  virtual void setDirection(Direction direction) = 0;
};
using TransceiverPtr = std::shared_ptr<Transceiver>;

struct SessionDescription {
  QString type;  // "offer" or "answer"
  QString sdp;
};

struct IceCandidate {
  QString candidate;  // the candidate line; empty for the end of candidates
  std::optional<QString> sdpMid;
  std::optional<int> sdpMLineIndex;
};

// A remote track arrived, with the streams it belongs to.
struct TrackEvent {
  TrackPtr track;
  QList<StreamPtr> streams;
};

// One entry of a connection's statistics: its "type", "kind" and, where the
// engine measures one, "audioLevel" (0 … 1).
struct StatsReport {
  QString id;
  QString type;
  QString kind;
  std::optional<double> audioLevel;
};

struct MediaDevice {
  QString deviceId;
  QString label;
  QString kind;  // "audioinput", "audiooutput", "videoinput", …
};

// A screen or window that can be shared.
struct ScreenSource {
  QString id;        // what getDisplayMedia takes as "deviceId"
  QString name;      // the screen's or the window's title
  QImage thumbnail;  // null when none could be taken
};

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  virtual SenderPtr addTrack(TrackPtr track, const QList<StreamPtr>& streams) = 0;
  virtual TransceiverPtr addTransceiver(TrackKind kind, Direction direction,
                                        const QStringList& streamIds) = 0;
  [[nodiscard]] virtual QList<TransceiverPtr> transceivers() const = 0;

  virtual QFuture<SessionDescription> createOffer() = 0;
  virtual QFuture<SessionDescription> createAnswer() = 0;
  virtual QFuture<void> setLocalDescription(const SessionDescription& description) = 0;
  virtual QFuture<void> setRemoteDescription(const SessionDescription& description) = 0;
  virtual QFuture<void> addIceCandidate(const IceCandidate& candidate) = 0;
  virtual QFuture<QList<StatsReport>> getStats() = 0;
  virtual void close() = 0;

  // The callbacks, each replaced by the next setter call; none run after
  // `close`.
  virtual void onIceCandidate(std::function<void(const IceCandidate&)> handler) = 0;
  virtual void onTrack(std::function<void(const TrackEvent&)> handler) = 0;
  virtual void onConnectionState(std::function<void(PeerState)> handler) = 0;
};
using PeerPtr = std::shared_ptr<PeerConnection>;

class MediaStack {
 public:
  virtual ~MediaStack() = default;

  // `configuration` as the browser takes it: {"iceServers": [{"urls": […],
  // "username": …, "credential": …}], "sdpSemantics": "unified-plan"}.
  // Throws MediaError.
  virtual PeerPtr createPeerConnection(const MediaJson& configuration) = 0;
  // {"audio": {…} or false, "video": {…} or false}.
  virtual QFuture<StreamPtr> getUserMedia(const MediaJson& constraints) = 0;
  virtual QFuture<StreamPtr> getDisplayMedia(const MediaJson& constraints) = 0;
  virtual QFuture<QList<MediaDevice>> enumerateDevices() = 0;
  // The screens and windows that can be shared, each with a thumbnail that
  // fits in `thumbnailSize` (its aspect kept).
  virtual QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize) = 0;
  // Plays every remote voice on this output.
  virtual QFuture<void> selectAudioOutput(const QString& deviceId) = 0;
  // Switches the running microphone capture to this input.
  virtual QFuture<void> selectAudioInput(const QString& deviceId) = 0;
  // A new empty local stream with this id (previews, remote video).
  virtual StreamPtr createLocalStream(const QString& id) = 0;
};

// The engine of a build without media: every request fails with
// kNoMediaText, so calls end with a clear reason while the signalling
// state stays consistent.
class NoMediaStack final : public MediaStack {
 public:
  static const QString kNoMediaText;

  PeerPtr createPeerConnection(const MediaJson& configuration) override;
  QFuture<StreamPtr> getUserMedia(const MediaJson& constraints) override;
  QFuture<StreamPtr> getDisplayMedia(const MediaJson& constraints) override;
  QFuture<QList<MediaDevice>> enumerateDevices() override;
  QFuture<QList<ScreenSource>> screenSources(QSize thumbnailSize) override;
  QFuture<void> selectAudioOutput(const QString& deviceId) override;
  QFuture<void> selectAudioInput(const QString& deviceId) override;
  StreamPtr createLocalStream(const QString& id) override;
};

}  // namespace vel::app
