// Ringtone tunes: the text notation of a tune (a short list of notes and
// rests) and its parser.
#pragma once

#include <QString>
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

}  // namespace vel::app
