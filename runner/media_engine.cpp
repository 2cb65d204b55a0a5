#include "runner/media_engine.hpp"

#include "app/calls/webrtc/webrtc_media.hpp"

namespace vel::runner {

std::shared_ptr<vel::app::MediaStack> createMediaEngine() {
  vel::app::WebRtcOptions options;
  // The device the engine records and plays on. Only the synthetic one is
  // built so far: a tone as the microphone, playback measured and dropped.
  options.audioDevice = vel::app::WebRtcOptions::AudioDevice::synthetic;
  return std::make_shared<vel::app::WebRtcMediaStack>(options);
}

}  // namespace vel::runner
