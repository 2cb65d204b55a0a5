/*
 * Binds mixed sources to the gains wanted for voices only when a gain is asked for. Until then the
 * adding and wanting calls just record SSRCs; the first query that finds a one-to-one match stores
 * the source in the voice's entry, and removing that source or changing the voice's SSRC undoes
 * it.
 */
#include "app/calls/webrtc/voice_gains.hpp"

#include <algorithm>
#include <cmath>

namespace vel::app::webrtc_impl {

void VoiceGains::want(Voice voice, uint32_t ssrc, double gain) {
  Wanted& wanted = _wanted[voice];
  if (wanted.ssrc != ssrc)
    wanted.source = nullptr;
  wanted.ssrc = ssrc;
  wanted.gain = std::isfinite(gain) && gain > 1.0 ? gain : 1.0;
}

void VoiceGains::forget(Voice voice) {
  _wanted.erase(voice);
}

void VoiceGains::sourceAdded(Source source, uint32_t ssrc) {
  _sources[source] = ssrc;
}

void VoiceGains::sourceRemoved(Source source) {
  _sources.erase(source);
  for (auto& [voice, wanted] : _wanted) {
    if (wanted.source == source)
      wanted.source = nullptr;
  }
}

double VoiceGains::gainOf(Source source) {
  for (const auto& [voice, wanted] : _wanted) {
    if (wanted.source == source)
      return wanted.gain;
  }
  const auto known = _sources.find(source);
  if (known == _sources.end())
    return 1.0;
  const uint32_t ssrc = known->second;
  const auto sending = std::count_if(_sources.begin(), _sources.end(),
                                     [ssrc](const auto& entry) { return entry.second == ssrc; });
  Wanted* claim = nullptr;
  int claims = 0;
  for (auto& [voice, wanted] : _wanted) {
    if (wanted.ssrc == ssrc && !wanted.source) {
      claim = &wanted;
      ++claims;
    }
  }
  // Two sources with SSRC 7, or two unbound voices wanting it, give 1.0 and bind nothing, so a
  // later call can still match.
  if (sending != 1 || claims != 1)
    return 1.0;
  claim->source = source;
  return claim->gain;
}

}  // namespace vel::app::webrtc_impl
