// Voice messages: the recorder behind the composer's voice button and the
// player of a voice message in a row. Sound goes to and from the desktop's
// sound server (PulseAudio's simple API) on threads of their own, and
// through the sound codec opened on first use; nothing here waits on the
// sound server or the codec on the UI thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vel::app {

class AppState;
class PendingCall;

class VoiceRecorder : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
  Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY elapsedChanged)

 public:
  explicit VoiceRecorder(QObject* parent = nullptr);
  ~VoiceRecorder() override;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] bool recording() const { return _capture != nullptr; }
  [[nodiscard]] qint64 elapsedMs() const { return _elapsedMs; }

  // Starts a recording into a new file of the private folder; false (and
  // `failed`) when it cannot start. A sound server without an input device
  // ends the recording soon after with `failed`.
  Q_INVOKABLE bool start();
  // Stops the recording. Sent: a recording long enough is uploaded and the
  // call answers its voice attachment (the JSON form as a map); cancelled
  // or too short: it answers nothing. The file goes in every case. With an
  // `uploadId` of an UploadList the upload reports its progress there.
  Q_INVOKABLE vel::app::PendingCall* stop(bool send, qint64 uploadId = 0);

 Q_SIGNALS:
  void stateChanged();
  void recordingChanged();
  void elapsedChanged();
  // The recording ran past its longest length: the view stops and sends.
  void limitReached();
  void failed(const QString& error);

 private:
  struct Capture;
  void _tick();
  void _captureFailed(Capture* capture, const QString& error);

  QPointer<AppState> _state;
  std::shared_ptr<Capture> _capture;
  QTimer _ticker;
  qint64 _elapsedMs = 0;
};

class VoicePlayer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(vel::app::AppState* state READ state WRITE setState NOTIFY stateChanged)
  // The voice attachment (its JSON form as a map).
  Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY attachmentChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
  // The share played (0 … 1) and the time shown.
  Q_PROPERTY(double share READ share NOTIFY positionChanged)
  Q_PROPERTY(QString timeText READ timeText NOTIFY positionChanged)

 public:
  explicit VoicePlayer(QObject* parent = nullptr);
  ~VoicePlayer() override;

  [[nodiscard]] AppState* state() const { return _state; }
  void setState(AppState* state);
  [[nodiscard]] QVariantMap attachment() const { return _attachment; }
  void setAttachment(const QVariantMap& attachment);
  [[nodiscard]] bool playing() const { return _playback != nullptr; }
  [[nodiscard]] bool busy() const { return _busy; }
  [[nodiscard]] qint64 positionMs() const { return _positionMs; }
  [[nodiscard]] double share() const;
  [[nodiscard]] QString timeText() const;

  // Plays from the position, or pauses there.
  Q_INVOKABLE void toggle();

 Q_SIGNALS:
  void stateChanged();
  void attachmentChanged();
  void playingChanged();
  void busyChanged();
  void positionChanged();
  void failed(const QString& error);

 private:
  struct Playback;
  void _play();
  void _pause();
  void _poll();
  void _setBusy(bool busy);
  void _setPosition(qint64 ms);
  [[nodiscard]] std::optional<qint64> _length() const;

  QPointer<AppState> _state;
  QVariantMap _attachment;
  bool _busy = false;
  qint64 _positionMs = 0;
  // The decoded message, kept to resume from the position.
  std::shared_ptr<const std::vector<int16_t>> _pcm;
  std::shared_ptr<Playback> _playback;
  QTimer _poller;
  quint64 _generation = 0;
};

}  // namespace vel::app
