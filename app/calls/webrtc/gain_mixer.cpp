#include "app/calls/webrtc/gain_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/calls/devices.hpp"

namespace vel::app::webrtc_impl {

// One voice as the inner mixer sees it: the engine's frame with the
// voice's gain above 1 applied.
class GainMixer::GainSource final : public webrtc::AudioMixer::Source {
 public:
  GainSource(GainMixer& owner, Source* voice) : _owner(owner), _voice(voice) {}

  AudioFrameInfo GetAudioFrameWithInfo(int rate, webrtc::AudioFrame* frame) override {
    const AudioFrameInfo info = _voice->GetAudioFrameWithInfo(rate, frame);
    if (info != AudioFrameInfo::kNormal || frame->muted())
      return info;
    const double gain = _owner._gainOf(_voice);
    if (gain <= 1.0)
      return info;
    int16_t* samples = frame->mutable_data();
    const size_t count = frame->samples_per_channel() * frame->num_channels();
    for (size_t i = 0; i < count; ++i) {
      const double out = gainSample(samples[i] / 32768.0, gain) * 32768.0;
      samples[i] = static_cast<int16_t>(std::lround(std::clamp(out, -32768.0, 32767.0)));
    }
    return info;
  }
  int Ssrc() const override { return _voice->Ssrc(); }
  int PreferredSampleRate() const override { return _voice->PreferredSampleRate(); }

 private:
  GainMixer& _owner;
  Source* _voice;
};

rtc::scoped_refptr<GainMixer> GainMixer::create() {
  return rtc::make_ref_counted<GainMixer>();
}

namespace {

// Every voice is mixed at the rate it is played at (48 kHz). At a lower
// rate, resampling the mix would ring above a peak that the limiter put
// just below full scale, and clip it after all.
class PlaybackRate final : public webrtc::OutputRateCalculator {
 public:
  int CalculateOutputRateFromRange(rtc::ArrayView<const int>) override { return 48'000; }
};

}  // namespace

GainMixer::GainMixer()
    : _inner(webrtc::AudioMixerImpl::Create(std::make_unique<PlaybackRate>(), true)) {}

GainMixer::~GainMixer() = default;

void GainMixer::setGain(Voice voice, uint32_t ssrc, double gain) {
  const std::lock_guard lock(_gainsMutex);
  _gains.want(voice, ssrc, gain);
}

void GainMixer::removeVoice(Voice voice) {
  const std::lock_guard lock(_gainsMutex);
  _gains.forget(voice);
}

double GainMixer::_gainOf(const Source* source) {
  const std::lock_guard lock(_gainsMutex);
  return _gains.gainOf(source);
}

bool GainMixer::AddSource(Source* source) {
  const std::lock_guard lock(_sourcesMutex);
  if (_sources.contains(source))
    return false;
  auto wrapped = std::make_unique<GainSource>(*this, source);
  if (!_inner->AddSource(wrapped.get()))
    return false;
  _sources.emplace(source, std::move(wrapped));
  const uint32_t ssrc = static_cast<uint32_t>(source->Ssrc());
  const std::lock_guard gains(_gainsMutex);
  _gains.sourceAdded(source, ssrc);
  return true;
}

void GainMixer::RemoveSource(Source* source) {
  const std::lock_guard lock(_sourcesMutex);
  const auto it = _sources.find(source);
  if (it == _sources.end())
    return;
  // Once the inner mixer let go of it (under its own lock), no mix uses it.
  _inner->RemoveSource(it->second.get());
  _sources.erase(it);
  const std::lock_guard gains(_gainsMutex);
  _gains.sourceRemoved(source);
}

void GainMixer::Mix(size_t channels, webrtc::AudioFrame* mixed) {
  _inner->Mix(channels, mixed);
}

}  // namespace vel::app::webrtc_impl
