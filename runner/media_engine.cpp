#include "runner/media_engine.hpp"

#include "app/calls/webrtc/webrtc_media.hpp"

namespace vel::runner {

std::shared_ptr<vel::app::MediaStack> createMediaEngine() {
  vel::app::WebRtcOptions options;
  // Calls record and play on the desktop's sound server, and video comes
  // from the cameras it has.
  options.audioDevice = vel::app::WebRtcOptions::AudioDevice::desktop;
  options.videoDevice = vel::app::WebRtcOptions::VideoDevice::camera;
  return std::make_shared<vel::app::WebRtcMediaStack>(options);
}

}  // namespace vel::runner
