// Feeds arbitrary bytes to the WAVE reader, as a user's own ringtone file
// (selector 0), or reads the rest as a tune text, which parses or fails
// with its format error and then synthesises a file that the reader must
// read (selector 1).
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/calls/ringtones.hpp"
#include "tests/fuzz/app_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::app;
  if (size == 0)
    return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (data[0] % 2 == 0) {
    const std::optional<WaveData> wave = readWave(bytes);
    if (wave && (wave->pcm.isEmpty() || wave->pcm.size() % (2 * wave->channels) != 0 ||
                 wave->pcm.size() > bytes.size()))
      std::abort();
    return 0;
  }
  std::vector<TuneNote> tune;
  try {
    tune = parseTune(QString::fromUtf8(bytes));
  } catch (const TuneFormatError&) {
    return 0;
  }
  const std::optional<WaveData> wave = readWave(bellWav(tune));
  if (!wave || wave->rate != kWavRate || wave->channels != 1)
    std::abort();
  return 0;
}
