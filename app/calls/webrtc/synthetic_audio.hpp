// The synthetic audio device: the engine's test device module with a sine
// tone as its microphone and a renderer that measures the peak of what it
// would play, then drops it. Calls run on it without sound hardware.
#pragma once

#include <atomic>
#include <memory>

#include "webrtc_includes.hpp"

namespace vel::app::webrtc_impl {

// Shared by the device's capture and playout threads and the UI thread.
struct SyntheticLevels {
  std::atomic<double> toneAmplitude{0.5};
  std::atomic<double> playedPeak{0.0};  // over the last 100 ms
};

rtc::scoped_refptr<webrtc::AudioDeviceModule> createSyntheticAudioDevice(
    webrtc::TaskQueueFactory* taskQueues, double toneHz, std::shared_ptr<SyntheticLevels> levels);

}  // namespace vel::app::webrtc_impl
