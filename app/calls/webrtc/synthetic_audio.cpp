/*
 * Builds an audio device whose microphone is a generated sine tone and whose speaker only measures
 * loudness. The engine calls Capture for each 10 ms frame it sends and Render for each one it
 * would play. Both objects share one SyntheticLevels through a shared_ptr: Capture reads the
 * tone's loudness from it, and Render writes the measured peak back.
 */
#include "app/calls/webrtc/synthetic_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

namespace vel::app::webrtc_impl {

namespace {

constexpr int kRate = 48000;
// The renderer reports the peak of this many 10 ms frames.
constexpr int kPeakFrames = 10;

class ToneCapturer final : public webrtc::TestAudioDeviceModule::Capturer {
 public:
  ToneCapturer(double hz, std::shared_ptr<SyntheticLevels> levels)
      : _step(2.0 * std::numbers::pi * hz / kRate), _levels(std::move(levels)) {}

  int SamplingFrequency() const override { return kRate; }
  int NumChannels() const override { return 1; }

  bool Capture(rtc::BufferT<int16_t>* buffer) override {
    // Read once per frame, so a changed level takes effect at the next 10 ms frame. The clamp
    // keeps the product within int16_t: 0.5 gives a peak of about 16384.
    const double amplitude = std::clamp(_levels->toneAmplitude.load(), 0.0, 1.0) * 32767.0;
    const size_t samples = webrtc::TestAudioDeviceModule::SamplesPerFrame(kRate);
    buffer->SetData(samples, [&](rtc::ArrayView<int16_t> data) {
      for (int16_t& s : data) {
        s = static_cast<int16_t>(std::lround(amplitude * std::sin(_phase)));
        // The phase carries over between frames, so the wave has no jump at a frame's edge. The
        // fmod keeps it below one turn, which preserves precision on long calls.
        _phase = std::fmod(_phase + _step, 2.0 * std::numbers::pi);
      }
      return samples;
    });
    return true;
  }

 private:
  double _step;
  double _phase = 0;
  std::shared_ptr<SyntheticLevels> _levels;
};

class MeasuringRenderer final : public webrtc::TestAudioDeviceModule::Renderer {
 public:
  explicit MeasuringRenderer(std::shared_ptr<SyntheticLevels> levels)
      : _levels(std::move(levels)) {}

  int SamplingFrequency() const override { return kRate; }
  int NumChannels() const override { return 1; }

  bool Render(rtc::ArrayView<const int16_t> data) override {
    for (const int16_t s : data)
      _peak = std::max(_peak, std::abs(static_cast<int>(s)));
    // The peak is published once per ten frames and then starts again from zero, so a loud moment
    // does not outlast its own 100 ms window.
    if (++_frames == kPeakFrames) {
      _levels->playedPeak.store(_peak / 32767.0);
      _frames = 0;
      _peak = 0;
    }
    return true;
  }

 private:
  std::shared_ptr<SyntheticLevels> _levels;
  int _frames = 0;
  int _peak = 0;
};

}  // namespace

rtc::scoped_refptr<webrtc::AudioDeviceModule> createSyntheticAudioDevice(
    webrtc::TaskQueueFactory* taskQueues, double toneHz, std::shared_ptr<SyntheticLevels> levels) {
  return webrtc::TestAudioDeviceModule::Create(taskQueues,
                                               std::make_unique<ToneCapturer>(toneHz, levels),
                                               std::make_unique<MeasuringRenderer>(levels));
}

}  // namespace vel::app::webrtc_impl
