// The mixer of the remote voices. The engine turns a voice down itself
// (a track's volume up to 1), but above 1 its gain saturates and clips
// hard; this mixer applies each voice's gain above 1 itself, through the
// soft limiter of gainSample, before the voices are mixed. Voices are
// mixed at 48 kHz, the rate they are played at.
//
// Gains belong to remote voices, not to SSRCs (see VoiceGains).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <api/audio/audio_frame.h>
#include <api/audio/audio_mixer.h>
#include <modules/audio_mixer/audio_mixer_impl.h>
#include <modules/audio_mixer/output_rate_calculator.h>

#include "app/calls/webrtc/voice_gains.hpp"
#include "webrtc_includes.hpp"

namespace vel::app::webrtc_impl {

class GainMixer : public webrtc::AudioMixer {
 public:
  static rtc::scoped_refptr<GainMixer> create();

  using Voice = VoiceGains::Voice;

  // The gain above 1 of `voice`, which the connection receives with this
  // SSRC (1 or less: none). Any thread.
  void setGain(Voice voice, uint32_t ssrc, double gain);
  // The voice is gone. Any thread.
  void removeVoice(Voice voice);

  bool AddSource(Source* source) override;
  void RemoveSource(Source* source) override;
  void Mix(size_t channels, webrtc::AudioFrame* mixed) override;

 protected:
  GainMixer();
  ~GainMixer() override;

 private:
  class GainSource;
  [[nodiscard]] double _gainOf(const Source* source);

  rtc::scoped_refptr<webrtc::AudioMixerImpl> _inner;
  std::mutex _sourcesMutex;
  std::map<Source*, std::unique_ptr<GainSource>> _sources;
  // Taken last, never while taking another.
  std::mutex _gainsMutex;
  VoiceGains _gains;
};

}  // namespace vel::app::webrtc_impl
