// The audio device module on the desktop's sound server (PulseAudio's
// asynchronous API; PipeWire serves it too): its microphones and speakers,
// recording and playback in 10 ms frames of 48 kHz mono to and from the
// engine, and a switch of either device while it runs.
//
// Threads: the engine calls the module on its worker thread (so does the
// stack, for devices). The module owns a threaded main loop of the sound
// server's library; the server's callbacks, and with them the engine's
// audio transport, run on that loop's thread. The module connects when it
// is first needed, and again after the server went away: a server that
// starts after the program is found at the next call or device listing,
// and one that restarts during a call gets its playback and recording back
// (the module tries again every second while the engine plays or records).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <modules/audio_device/include/audio_device_default.h>
#include <pulse/pulseaudio.h>

#include "webrtc_includes.hpp"

namespace vel::app::webrtc_impl {

// A microphone or speaker: the server's name for it (stable across
// restarts), and the description it shows to people.
struct SoundDevice {
  std::string id;
  std::string label;
};

class PulseAudioDevice
    : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
 public:
  static constexpr int kRate = 48'000;
  static constexpr int kFrameSamples = kRate / 100;  // 10 ms, mono
  static constexpr size_t kFrameBytes = kFrameSamples * sizeof(int16_t);

  // `appName` is how the sound server lists the program's streams.
  explicit PulseAudioDevice(std::string appName);
  ~PulseAudioDevice() override;
  PulseAudioDevice(const PulseAudioDevice&) = delete;
  PulseAudioDevice& operator=(const PulseAudioDevice&) = delete;

  // Why the sound server cannot be used now, or empty when it answers
  // (connecting first when needed).
  std::string serverFailure();
  // Why no microphone can be opened, or empty when one can.
  std::string microphoneFailure();

  int32_t ActiveAudioLayer(AudioLayer* layer) const override;
  int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override { return _loop != nullptr; }

  // The default device of the server comes first in each list.
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override { return _playoutReady; }
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override { return _recordingReady; }
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override { return _playing; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override { return _recording; }
  int32_t PlayoutDelay(uint16_t* delayMs) const override;

 private:
  // Each of these runs with the loop's lock held.
  bool _connect();
  void _resume();
  void _recover();
  void _retryLater();
  template <class Done>
  bool _wait(Done done, int ms);
  bool _finish(pa_operation* operation);
  void _list(bool sinks);
  // The name and id of a device of the last listing of speakers
  // (`playback`) or microphones.
  int32_t _deviceName(bool playback, uint16_t index, char* name, char* guid);
  // Chooses a speaker (`playback`) or microphone of the last listing (made
  // first when there is none yet).
  int32_t _setDevice(bool playback, uint16_t index);
  pa_stream* _open(bool playback, const std::string& device);
  void _close(pa_stream*& stream);

  static void _onContext(pa_context* context, void* self);
  static void _onStream(pa_stream* stream, void* self);
  static void _onWrite(pa_stream* stream, size_t bytes, void* self);
  static void _onRead(pa_stream* stream, size_t bytes, void* self);

  // The engine's worker thread (the module is made there); a recovery runs
  // on it, through the lifeline, which the module cuts when it goes.
  struct Lifeline {
    std::mutex mutex;
    PulseAudioDevice* device = nullptr;
  };
  rtc::Thread* _worker = rtc::Thread::Current();
  std::shared_ptr<Lifeline> _lifeline = std::make_shared<Lifeline>();
  bool _retrying = false;

  std::string _appName;
  pa_threaded_mainloop* _loop = nullptr;
  pa_context* _context = nullptr;
  std::string _failure;
  webrtc::AudioTransport* _transport = nullptr;

  std::vector<SoundDevice> _sinks;
  std::vector<SoundDevice> _sources;
  std::string _playoutDevice;    // empty: the server's default
  std::string _recordingDevice;  // empty: the server's default

  pa_stream* _playback = nullptr;
  pa_stream* _capture = nullptr;
  std::vector<uint8_t> _captured;  // less than one frame, waiting for the rest
  std::atomic<uint32_t> _playoutDelayMs{0};
  bool _playoutReady = false;
  bool _recordingReady = false;
  // What the engine asked for; the streams are missing while the server is
  // away.
  bool _playing = false;
  bool _recording = false;
};

}  // namespace vel::app::webrtc_impl
