// The app's side of the sound codec: the codec's library opened on first
// use (from the folder of the app's own library), a recording's encoder
// and the decoding of a sound file; and the desktop sound server's simple
// API, whose library is opened on first use too. All blocking: call them
// off the UI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

struct VelSoundCodec;
struct VelSoundEncoder;

namespace vel::app {

// The codec is missing or failed; the message says why.
class SoundCodecError : public std::runtime_error {
 public:
  explicit SoundCodecError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  [[nodiscard]] const QString& message() const { return message_; }

 private:
  QString message_;
};

// The codec's table, its library opened on the first call. Throws
// SoundCodecError when it cannot be opened.
const VelSoundCodec& soundCodec();
// Whether the codec's library has been opened in this process.
bool soundCodecLoaded();

// The sound server's simple API (libpulse-simple), opened on the first
// call: the sound server's client library brings the sound file codecs
// along (sndfile, FLAC, Vorbis, Opus, MP3), and only a ring, a recording
// or a voice message needs them, never the program's start. Throws
// SoundCodecError when the library cannot be opened.
struct SoundServerApi {
  decltype(&pa_simple_new) newStream = nullptr;
  decltype(&pa_simple_read) read = nullptr;
  decltype(&pa_simple_write) write = nullptr;
  decltype(&pa_simple_drain) drain = nullptr;
  decltype(&pa_simple_free) free = nullptr;
  decltype(&pa_strerror) strerror = nullptr;
};
const SoundServerApi& soundServer();
// Whether the sound server's library has been opened in this process.
bool soundServerLoaded();

// The interleaved 16-bit samples of the sound file at `path`, at `rate`
// and `channels`, at most `maxFrames` frames. Throws SoundCodecError.
std::vector<int16_t> decodeSound(const QString& path, int rate, int channels,
                                 std::size_t maxFrames);

// An AAC-LC recording into an M4A file.
class SoundEncoder {
 public:
  // Starts the file at `path` (it is truncated). Throws SoundCodecError.
  SoundEncoder(const QString& path, int rate, int channels, int bitRate);
  ~SoundEncoder();
  SoundEncoder(const SoundEncoder&) = delete;
  SoundEncoder& operator=(const SoundEncoder&) = delete;

  void write(const int16_t* samples, std::size_t frames);
  // Finishes the file; the encoder takes no more samples.
  void finish();

 private:
  const VelSoundCodec& _codec;
  VelSoundEncoder* _encoder = nullptr;
};

}  // namespace vel::app
