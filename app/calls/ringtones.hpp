// Ringtones: the text notation of a tune (a short list of notes and rests)
// and its parser, the synthesis of a tune into a WAVE file and the reading
// of one (the synthesised tunes and the user's own WAVE files), the choice of
// the file that rings (built-in, silent, the user's own or a mod's tune),
// and the player that plays it in a loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vel::app {

// One note of a tune, as the synthesiser plays it.
struct TuneNote {
  double frequency = 0;  // hertz
  double start = 0;      // seconds from the beginning of the tune
  double decay = 0;      // envelope decay rate per second
  double gain = 0;

  friend bool operator==(const TuneNote&, const TuneNote&) = default;
};

// A tune text that is not a valid tune; the message is shown to the user.
class TuneFormatError : public std::runtime_error {
 public:
  explicit TuneFormatError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  [[nodiscard]] const QString& message() const { return message_; }

 private:
  QString message_;
};

// Reads a tune: pieces separated by white space, each a note (letter A to G
// in either case, an optional "#" or "b", an octave 2 to 7) or "-" for a
// rest, optionally ":" and a length of 1 to 4 beats of 0.2 seconds. At most
// 32 pieces, at least one of them a note. Throws TuneFormatError.
std::vector<TuneNote> parseTune(const QString& text);

// The built-in tunes of voice and video calls.
const std::vector<TuneNote>& builtInTune(bool video);

// The bytes of a mono 16-bit PCM WAVE file at 22,050 samples per second
// that plays the notes: each a decaying bell of three harmonics with a
// 10 ms attack; at least 2.4 s long and 1.6 s past the last start.
QByteArray bellWav(const std::vector<TuneNote>& notes);
inline constexpr int kWavRate = 22'050;

// A stable 32-bit hash of a tune text (FNV-1a over its UTF-8 bytes).
quint32 tuneHash(const QString& tune);

// 16-bit PCM samples of a WAVE file, interleaved, little-endian.
struct WaveData {
  int rate = 0;
  int channels = 0;
  QByteArray pcm;
};

// The samples of a mono or stereo 16-bit PCM WAVE file; none for anything
// else (another encoding, a damaged or truncated header, no samples). A
// sample chunk that claims more bytes than the file holds is cut to what
// is there.
std::optional<WaveData> readWave(const QByteArray& bytes);

class Settings;

// The folder that the synthesised ringtones are cached in: private to the
// user (created 0700 and refused when it is a link or someone else's).
// Throws RingtoneError.
void ensurePrivateFolder(const QString& folder);

// Could not make or keep a ringtone file.
class RingtoneError : public std::runtime_error {
 public:
  explicit RingtoneError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  [[nodiscard]] const QString& message() const { return message_; }

 private:
  QString message_;
};

// The saved ring choice of the call kind ("ringVideo" or "ringVoice"),
// none for the built-in tune.
std::optional<QString> ringtoneChoice(const Settings& settings, bool video);
void setRingtoneChoice(Settings& settings, const std::optional<QString>& value, bool video);

// The file to play for the call kind, or none for silence ("off"). An own
// file is used while it exists; a mod's tune while the mods define it and it
// parses; anything else rings the built-in tune. Synthesised tunes are
// written once into `cacheFolder` as "ovc_ring_<part>.wav" (created
// exclusively, then moved into place) and reused. Throws RingtoneError.
std::optional<QString> ringtoneFile(const Settings& settings, const QString& cacheFolder,
                                    bool video);

// Keeps a sound file of the user's own as "<folder>/ringtones/<kind>_<ms>"
// plus its lower-cased extension (when it is 1 to 5 letters or digits) and
// answers the new path. Older files stay. Throws RingtoneError.
QString keepRingtoneFile(const QString& appFolder, const QString& name, const QByteArray& bytes,
                         bool video, qint64 nowMs);

// Plays a ringtone file. Calls come on the UI thread.
class RingPlayer {
 public:
  virtual ~RingPlayer() = default;
  // Plays the file from its start, looping when asked, at a volume of
  // 0 … 1; throws RingtoneError when it cannot.
  virtual void play(const QString& path, bool loop, double volume) = 0;
  // Stops what plays; never fails.
  virtual void stop() = 0;
  // A player that finds out later, off the UI thread, whether a ring plays
  // tells this handler (from any thread): none once it plays, else the
  // reason nothing rings. Set on the UI thread, before `play`.
  using Outcome = std::function<void(const std::optional<QString>& failure)>;
  virtual void setOutcomeHandler(Outcome handler) { (void)handler; }
};

// The player of a build without an audio output for rings: every play
// fails with a clear text (shown in the settings), nothing else happens.
class SilentRingPlayer final : public RingPlayer {
 public:
  void play(const QString& path, bool loop, double volume) override;
  void stop() override {}
};

}  // namespace vel::app
