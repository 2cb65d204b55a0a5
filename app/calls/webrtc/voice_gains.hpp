// Which remote voice's gain each mixed source gets. A gain belongs to a
// voice as one connection received it (its remote track), not to an SSRC:
// the SSRC is the remote side's choice, and two people may send the same
// one. A voice's gain goes to the one mixed source with its SSRC and stays
// with that source while it is mixed; while more than one source or more
// than one waiting voice has an SSRC, no gain is given to its sources.
// Not thread-safe: the mixer holds its lock around every call.
#pragma once

#include <cstdint>
#include <map>

namespace vel::app::webrtc_impl {

class VoiceGains {
 public:
  using Voice = const void*;   // one remote track
  using Source = const void*;  // one source of the engine's mixer

  // The gain of `voice`, which its connection receives with `ssrc`; a gain
  // of 1 or less (or not finite) counts as 1.
  void want(Voice voice, uint32_t ssrc, double gain);
  void forget(Voice voice);
  void sourceAdded(Source source, uint32_t ssrc);
  void sourceRemoved(Source source);
  // The gain to apply to `source` now (1: none).
  [[nodiscard]] double gainOf(Source source);

 private:
  struct Wanted {
    uint32_t ssrc = 0;
    double gain = 1.0;
    Source source = nullptr;  // once bound
  };
  std::map<Voice, Wanted> _wanted;
  std::map<Source, uint32_t> _sources;
};

}  // namespace vel::app::webrtc_impl
