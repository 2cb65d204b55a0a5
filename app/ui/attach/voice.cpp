/*
 * Keeps each recording or playback in a shared object, Capture or Playback, that holds its thread
 * and the atomic flags through which the thread and the UI side talk. The UI side asks for an end
 * through `stopping`; a timer there reads `failed`, and for a playback also `ended` and `frame`. A
 * recording goes from start() to run(), which encodes into a file, and then to stop(), which joins
 * the thread on voicePool() and checks and uploads the file back on the UI thread. Playing goes
 * from toggle() to _play(), which fetches and decodes the message unless its samples are kept,
 * then to a thread that _poll() follows.
 */
#include "app/ui/attach/voice.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/codec/sound_codec_loader.hpp"
#include "app/content/content.hpp"
#include "app/services/async.hpp"
#include "app/state/app_state.hpp"
#include "app/state/future.hpp"
#include "app/ui/attach/attach_service.hpp"
#include "app/ui/attach/attachment_rules.hpp"

namespace vel::app {

namespace {

using attach::kVoiceChannels;
using attach::kVoiceRate;

// A twentieth of a second: what one read or write of the sound server
// carries, so that a stop is quick.
constexpr std::size_t kChunkFrames = kVoiceRate / 20;
// The longest voice message that is played (a sender may claim anything).
constexpr std::size_t kMaxPlayFrames = static_cast<std::size_t>(kVoiceRate) * 60 * 10;
constexpr int kPollMs = 100;

// The threads that wait for sound threads to end, decode and read files.
QThreadPool& voicePool() {
  // The pool is created on first use and not deleted, so no static destructor waits for its
  // threads when the program exits.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    return p;
  }();
  return *pool;
}

// Must match the int16_t samples that both run() methods exchange with the server, and the rate
// and channels given to the encoder and decoder.
pa_sample_spec voiceSpec() {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kVoiceRate;
  spec.channels = kVoiceChannels;
  return spec;
}

// Goes through JSON text, so QML gets the same keys as the attachment's JSON form.
QVariant attachmentValue(const content::Attachment& a) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(a.toJson().dump())).toVariant();
}

// A missing key gives an empty string, which _play() relies on to refuse an attachment without an
// id.
QString textOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  return v.isValid() ? v.toString() : QString();
}

}  // namespace

// ------------------------------------------------------------- recording

struct VoiceRecorder::Capture {
  QString path;
  QElapsedTimer clock;
  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  QString error;  // under mutex, once failed
  std::thread worker;

  // The text is stored before `failed` is set, so whoever sees the flag also finds the text.
  void fail(const QString& text) {
    {
      std::lock_guard lock(mutex);
      error = text;
    }
    failed = true;
  }
  [[nodiscard]] QString failure() {
    std::lock_guard lock(mutex);
    return error;
  }
  // Ends the worker; blocking (off the UI thread).
  void end() {
    // The flag comes before the join: the worker leaves its loop only on `stopping` or an error,
    // so joining first could wait without end. The worker looks at the flag between chunks, about
    // every 50 ms.
    stopping = true;
    if (worker.joinable())
      worker.join();
  }

  // The body of the worker thread. Exceptions are turned into fail() here, because one that left a
  // std::thread would end the whole program.
  void run() {
    try {
      SoundEncoder encoder(path, kVoiceRate, kVoiceChannels, attach::kVoiceBitRate);
      const pa_sample_spec spec = voiceSpec();
      pa_buffer_attr attr{};
      // The maximum value leaves the buffer's upper limit to the server. The fragment size asks
      // for sound in pieces of one chunk, so that a read isn't held up by larger deliveries.
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.fragsize = static_cast<uint32_t>(kChunkFrames * sizeof(int16_t) * kVoiceChannels);
      const SoundServerApi& server = soundServer();
      int error = 0;
      pa_simple* stream = server.newStream(nullptr, "Veyra", PA_STREAM_RECORD, nullptr,
                                           "Voice message", &spec, nullptr, &attr, &error);
      if (stream == nullptr)
        throw SoundCodecError(QStringLiteral("No input device: ") +
                              QString::fromUtf8(server.strerror(error)));
      std::vector<int16_t> chunk(kChunkFrames * kVoiceChannels);
      while (!stopping) {
        if (server.read(stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
          // The stream is a plain C handle that no destructor frees, so it is released before the
          // throw.
          server.free(stream);
          throw SoundCodecError(QStringLiteral("The recording stopped: ") +
                                QString::fromUtf8(server.strerror(error)));
        }
        encoder.write(chunk.data(), kChunkFrames);
      }
      server.free(stream);
      // Reached only when the loop ended through `stopping`; a failed read skips it and leaves an
      // unfinished file, which the UI side deletes.
      encoder.finish();
    } catch (const SoundCodecError& e) {
      fail(e.message());
    } catch (const std::exception& e) {
      fail(QString::fromUtf8(e.what()));
    }
  }
};

namespace {

// What a stopped recording left: its file, its length and any failure.
struct Recorded {
  QString path;
  qint64 lengthMs = 0;
  QString error;
};

}  // namespace

VoiceRecorder::VoiceRecorder(QObject* parent) : QObject(parent) {
  _ticker.setInterval(attach::kVoiceTickMs);
  connect(&_ticker, &QTimer::timeout, this, &VoiceRecorder::_tick);
}

VoiceRecorder::~VoiceRecorder() {
  // A recording still running ends without being sent; its thread is
  // waited for off the UI thread.
  if (auto capture = std::move(_capture)) {
    (void)runOn(voicePool(), [capture] {
      // Join first: until then the encoder may still be writing to the file that is removed next.
      // The captured shared_ptr keeps the Capture alive meanwhile.
      capture->end();
      QFile::remove(capture->path);
    });
  }
}

void VoiceRecorder::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

// A call during a running recording changes nothing and answers true. Whoever later takes
// `_capture` away must call end() on it before the last reference goes, since destroying a
// std::thread that is still joinable ends the program.
bool VoiceRecorder::start() {
  if (_capture)
    return true;
  try {
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const QString folder = attach::privateFolder();
    // A new file of its own: created here exclusively, then written by the
    // encoder.
    const QString path = attach::saveNew(folder, attach::recordingName(startMs), QByteArray());
    auto capture = std::make_shared<Capture>();
    capture->path = path;
    capture->clock.start();
    // The thread gets a plain pointer, not a share of the ownership. If it held the last
    // reference, the Capture would be destroyed on its own thread, which can't join itself.
    Capture* raw = capture.get();
    capture->worker = std::thread([raw] { raw->run(); });
    _capture = std::move(capture);
  } catch (const VelException& e) {
    Q_EMIT failed(e.message());
    return false;
  }
  _elapsedMs = 0;
  Q_EMIT elapsedChanged();
  Q_EMIT recordingChanged();
  _ticker.start();
  return true;
}

void VoiceRecorder::_tick() {
  if (!_capture)
    return;
  // Looked at before the time, so a failed recording reports its error and never the length limit.
  if (_capture->failed) {
    _captureFailed(_capture.get(), _capture->failure());
    return;
  }
  _elapsedMs = _capture->clock.elapsed();
  Q_EMIT elapsedChanged();
  // Past the limit the signal repeats on each tick until the recording is stopped.
  if (attach::recordingLimitReached(_elapsedMs))
    Q_EMIT limitReached();
}

void VoiceRecorder::_captureFailed(Capture* capture, const QString& error) {
  if (_capture.get() != capture)
    return;
  // Taken out before the signals below, so that their receivers already see recording() as false
  // and may start a new recording.
  auto gone = std::move(_capture);
  _ticker.stop();
  (void)runOn(voicePool(), [gone] {
    gone->end();
    QFile::remove(gone->path);
  });
  Q_EMIT recordingChanged();
  Q_EMIT failed(error);
}

// The recording counts as over as soon as this is called; joining, checking and uploading follow
// asynchronously, and the outcome arrives through the returned call.
PendingCall* VoiceRecorder::stop(bool send, qint64 uploadId) {
  auto capture = std::move(_capture);
  _ticker.stop();
  if (capture)
    Q_EMIT recordingChanged();
  using Result = std::optional<content::Attachment>;
  const auto toVariant = [](const Result& a) {
    return a ? attachmentValue(*a) : QVariant();
  };
  // With nothing running the call is already finished and answers an empty value, as for a
  // cancelled recording.
  if (!capture)
    return PendingCall::track(doneFuture(Result()), this, toVariant);
  QPointer<AppState> state = _state;
  // The pool step may block in end(); the next runs on the UI thread, where `state` may be used.
  // That second step returns a future itself, and unwrap() makes the two into one.
  QFuture<Result> future =
      runOn(voicePool(),
            [capture] {
              capture->end();
              // Measured after the join, so the length also counts the last chunk and the
              // finishing of the file.
              Recorded r{capture->path, capture->clock.elapsed(),
                         capture->failed ? capture->failure() : QString()};
              return r;
            })
          .then(uiContext(),
                [send, state, uploadId](const Recorded& r) -> QFuture<Result> {
                  const auto drop = [path = r.path] {
                    QFile::remove(path);
                  };
                  // Comes before the error check: a failed recording that was cancelled or is too
                  // short answers nothing instead of an error.
                  if (!send || !attach::keepsRecording(r.lengthMs)) {
                    drop();
                    return doneFuture(Result());
                  }
                  if (!r.error.isEmpty()) {
                    drop();
                    throw attach::AttachError(r.error);
                  }
                  // The account may have gone or signed out while the worker was being joined, so
                  // it is checked here and not in stop() itself.
                  if (!state || state->signedOut()) {
                    drop();
                    throw attach::AttachError(QStringLiteral("Signed out"));
                  }
                  QFile file(r.path);
                  const QByteArray bytes =
                      file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                  // A file that can't be opened ends up here as well, since it is read as no
                  // bytes.
                  if (bytes.isEmpty()) {
                    drop();
                    throw attach::AttachError(QStringLiteral("The recording is empty."));
                  }
                  content::Attachment draft;
                  draft.kind = QStringLiteral("voice");
                  draft.name = QStringLiteral("Voice message.m4a");
                  draft.mime = QStringLiteral("audio/mp4");
                  draft.duration = r.lengthMs;
                  // An id of zero or less is passed on as 0. The step after the upload takes the
                  // future and not its value, so it runs after a failure too: the file is removed
                  // first, then result() answers the attachment or throws the upload's error on.
                  return attach::upload(*state, draft, bytes,
                                        uploadId > 0 ? static_cast<quint64>(uploadId) : 0)
                      .then(uiContext(), [drop](QFuture<content::Attachment> done) -> Result {
                        drop();
                        return done.result();
                      });
                })
          .unwrap();
  return PendingCall::track(std::move(future), this, toVariant);
}

// --------------------------------------------------------------- playing

struct VoicePlayer::Playback {
  std::shared_ptr<const std::vector<int16_t>> pcm;
  // The next frame to write, counted per channel group and not per sample. The worker advances it
  // and the UI side turns it into a position.
  std::atomic<std::size_t> frame{0};
  std::atomic<bool> stopping{false};
  // Set only when everything was written and drained, never after a stop or an error.
  std::atomic<bool> ended{false};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  QString error;
  std::thread worker;

  // Dropping the last reference blocks until the thread has ended, which can take as long as one
  // write.
  ~Playback() {
    stopping = true;
    if (worker.joinable())
      worker.join();
  }

  void run() {
    const pa_sample_spec spec = voiceSpec();
    const SoundServerApi* server = nullptr;
    try {
      server = &soundServer();
    } catch (const SoundCodecError& e) {
      std::lock_guard lock(mutex);
      this->error = QStringLiteral("Couldn't play the voice message: ") + e.message();
      failed = true;
      return;
    }
    // Hides the member of the same name, so the message for the UI is stored through this->error.
    int error = 0;
    pa_simple* stream = server->newStream(nullptr, "Veyra", PA_STREAM_PLAYBACK, nullptr,
                                          "Voice message", &spec, nullptr, nullptr, &error);
    if (stream == nullptr) {
      std::lock_guard lock(mutex);
      this->error = QStringLiteral("Couldn't play the voice message: ") +
                    QString::fromUtf8(server->strerror(error));
      failed = true;
      return;
    }
    const std::size_t total = pcm->size() / kVoiceChannels;
    while (!stopping && frame < total) {
      const std::size_t at = frame;
      // The last piece may be short: from the start, two and a half chunks are written as a chunk,
      // a chunk and half a chunk.
      const std::size_t count = std::min(kChunkFrames, total - at);
      if (server->write(stream, pcm->data() + at * kVoiceChannels,
                        count * kVoiceChannels * sizeof(int16_t), &error) < 0) {
        std::lock_guard lock(mutex);
        this->error = QStringLiteral("The voice message stopped: ") +
                      QString::fromUtf8(server->strerror(error));
        failed = true;
        break;
      }
      // Counts what the server has accepted, which can run ahead of what is heard by the sound it
      // has buffered.
      frame = at + count;
    }
    // Without the drain, freeing the stream would cut off sound still buffered. A pause skips it
    // so that the sound stops quickly.
    if (!stopping && !failed)
      (void)server->drain(stream, &error);
    server->free(stream);
    if (!stopping && !failed)
      ended = true;
  }
};

namespace {

// Ends a playback's thread off the UI thread.
template <class P>
void releaseLater(std::shared_ptr<P> playback) {
  if (!playback)
    return;
  // Set right away, so the thread winds down even while the pool is busy with other work.
  playback->stopping = true;
  (void)runOn(voicePool(), [playback]() mutable { playback.reset(); });
}

}  // namespace

VoicePlayer::VoicePlayer(QObject* parent) : QObject(parent) {
  _poller.setInterval(kPollMs);
  connect(&_poller, &QTimer::timeout, this, &VoicePlayer::_poll);
}

VoicePlayer::~VoicePlayer() {
  releaseLater(std::move(_playback));
}

void VoicePlayer::setState(AppState* state) {
  if (_state == state)
    return;
  _state = state;
  Q_EMIT stateChanged();
}

void VoicePlayer::setAttachment(const QVariantMap& attachment) {
  if (_attachment == attachment)
    return;
  _attachment = attachment;
  // The samples belong to the previous attachment; if they were kept, _play() would start them
  // without fetching the new one.
  _pcm.reset();
  Q_EMIT attachmentChanged();
  // share and timeText depend on the attachment's length but notify through this signal.
  Q_EMIT positionChanged();
}

// The length the attachment claims, in milliseconds, or nothing when it is missing, not a number,
// infinite, zero or negative. It is capped before the cast, as a double beyond the range of qint64
// can't be converted: 1e300 becomes 1e12.
std::optional<qint64> VoicePlayer::_length() const {
  const QVariant d = _attachment.value(QStringLiteral("d"));
  bool ok = false;
  const double ms = d.toDouble(&ok);
  if (!d.isValid() || !ok || !std::isfinite(ms) || ms <= 0)
    return std::nullopt;
  return static_cast<qint64>(std::min(ms, 1e12));
}

double VoicePlayer::share() const {
  return attach::playedShare(_positionMs, _length());
}

QString VoicePlayer::timeText() const {
  // A message at rest at its start shows its whole length, 0 if unknown; one that is playing or
  // paused midway shows the position.
  return attach::mmss(playing() || _positionMs > 0 ? _positionMs : _length().value_or(0));
}

void VoicePlayer::_setBusy(bool busy) {
  if (_busy == busy)
    return;
  _busy = busy;
  Q_EMIT busyChanged();
}

void VoicePlayer::_setPosition(qint64 ms) {
  if (_positionMs == ms)
    return;
  _positionMs = ms;
  Q_EMIT positionChanged();
}

void VoicePlayer::toggle() {
  // While the file is being fetched and decoded a press does nothing, so loads can't overlap.
  if (_busy)
    return;
  if (playing())
    _pause();
  else
    _play();
}

void VoicePlayer::_pause() {
  auto playback = std::move(_playback);
  _poller.stop();
  // The position is read before the playback is given away. Multiplying first keeps the
  // milliseconds: one and a half times kVoiceRate frames give 1500.
  if (playback)
    _setPosition(static_cast<qint64>(playback->frame * 1000 / kVoiceRate));
  releaseLater(std::move(playback));
  Q_EMIT playingChanged();
}

void VoicePlayer::_play() {
  const quint64 generation = ++_generation;
  const auto startAt = [this](std::shared_ptr<const std::vector<int16_t>> pcm) {
    _pcm = pcm;
    auto playback = std::make_shared<Playback>();
    playback->pcm = std::move(pcm);
    const auto total = playback->pcm->size() / kVoiceChannels;
    // The reverse of the sum in _pause(). A position at or past the end starts over: 1500 ms in a
    // message of one second gives frame 0.
    const auto from = static_cast<std::size_t>(_positionMs) * kVoiceRate / 1000;
    playback->frame = from < total ? from : 0;
    Playback* raw = playback.get();
    playback->worker = std::thread([raw] { raw->run(); });
    _playback = std::move(playback);
    _poller.start();
    Q_EMIT playingChanged();
    // Sent even though the position is unchanged, since timeText also depends on whether it plays.
    Q_EMIT positionChanged();
  };
  if (_pcm) {
    startAt(_pcm);
    return;
  }
  const QString id = textOf(_attachment, "id");
  const QString key = textOf(_attachment, "key");
  if (!_state || _state->signedOut() || id.isEmpty()) {
    Q_EMIT failed(QStringLiteral("This voice message can't be played."));
    return;
  }
  _setBusy(true);
  QPointer<VoicePlayer> self(this);
  // The decoder reads from a path, so the pool step first writes the bytes to a private file. If
  // the fetch fails that step is skipped, and the last one, which takes the future itself, gets
  // the error from result().
  _state->fileBytes(id, key)
      .then(&voicePool(),
            [id](const QByteArray& bytes) {
              const QString path = attach::keepPrivateCopy(attach::playbackName(id), bytes);
              return std::make_shared<const std::vector<int16_t>>(
                  decodeSound(path, kVoiceRate, kVoiceChannels, kMaxPlayFrames));
            })
      .then(uiContext(),
            [self, generation, startAt](QFuture<std::shared_ptr<const std::vector<int16_t>>> done) {
              // startAt uses the player directly, so it may run only after this check.
              if (!self || self->_generation != generation)
                return;
              self->_setBusy(false);
              try {
                startAt(done.result());
              } catch (const VelException& e) {
                Q_EMIT self->failed(e.message());
              } catch (const SoundCodecError& e) {
                Q_EMIT self->failed(e.message());
              } catch (const std::exception& e) {
                Q_EMIT self->failed(QString::fromUtf8(e.what()));
              }
            });
}

void VoicePlayer::_poll() {
  if (!_playback)
    return;
  if (_playback->failed) {
    QString error;
    {
      // Locked in a scope of its own, so the mutex is released before the playback that holds it
      // is given away.
      std::lock_guard lock(_playback->mutex);
      error = _playback->error;
    }
    releaseLater(std::move(_playback));
    _poller.stop();
    Q_EMIT playingChanged();
    Q_EMIT failed(error);
    return;
  }
  if (_playback->ended) {
    releaseLater(std::move(_playback));
    _poller.stop();
    _setPosition(0);
    Q_EMIT playingChanged();
    // _setPosition(0) stays silent if the position was 0 already, yet timeText must still change
    // from the position to the length.
    Q_EMIT positionChanged();
    return;
  }
  _setPosition(static_cast<qint64>(_playback->frame * 1000 / kVoiceRate));
}

}  // namespace vel::app
