// The app's side of the sound codec: the codec's library opened on first
// use (from the folder of the app's own library), a recording's encoder
// and the decoding of a sound file. All blocking: call them off the UI
// thread.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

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
