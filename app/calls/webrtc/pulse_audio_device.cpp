/*
 * Plays and records 48 kHz mono call audio through the sound server, in frames of 10 ms. Calls
 * from the engine take the loop's lock, connect if needed and open a stream; after that the loop's
 * thread drives the audio, pulling frames from the transport for playback and pushing captured
 * ones to it. Requests to the server are asynchronous, so callers sleep in one shared wait, which
 * gives up the lock until a callback signals or time runs out. When the connection is lost while a
 * stream is wanted, a delayed task on the worker thread connects again and reopens what is
 * missing. Callbacks already run under the loop's lock and must not take it themselves.
 */
#include "app/calls/webrtc/pulse_audio_device.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <api/units/time_delta.h>

namespace vel::app::webrtc_impl {

namespace {

// How long the server may take to answer one request (a connection, a
// device list, a stream coming up) before it counts as gone.
constexpr int kAnswerMs = 3'000;
// What the server buffers of the playback: enough to ride out a busy
// moment, little enough to keep the delay of a conversation low.
constexpr uint32_t kPlaybackFrames = 4;

// Holds the loop's lock for a scope, which keeps the loop's thread from running callbacks
// meanwhile. It is for other threads only: the library forbids taking the lock on the loop's own
// thread.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : _loop(loop) { pa_threaded_mainloop_lock(_loop); }
  ~LoopLock() { pa_threaded_mainloop_unlock(_loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* _loop;
};

std::string serverText(int error) {
  return std::string("The sound server could not be reached: ") + pa_strerror(error);
}

// Wakes the threads sleeping in _wait, which then test their condition again, so a signal too many
// does no harm. The 0 means that the loop's thread does not stop until a waiter has taken notice.
void signalLoop(pa_threaded_mainloop* loop) {
  pa_threaded_mainloop_signal(loop, 0);
}

// Cuts the text to fit and always ends it with a null: with a size of 8, a name of ten bytes keeps
// its first seven. The size must be at least 1, or size - 1 would wrap around.
void copyName(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// What one listing of devices collects, on the loop's thread.
struct Listing {
  pa_threaded_mainloop* loop = nullptr;
  bool sinks = false;
  std::string defaultName;
  std::vector<SoundDevice> devices;
};

// Info is null when the request failed, and the default then stays unset. The signal goes out
// either way, so that _finish looks at the operation again.
void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (info != nullptr) {
    const char* name = listing->sinks ? info->default_sink_name : info->default_source_name;
    listing->defaultName = name != nullptr ? name : "";
  }
  signalLoop(listing->loop);
}

// Called once per speaker with last at 0, then a final time with no device, for the end of the
// list or an error. The strings belong to the library and are copied here, as they do not outlive
// the callback.
void onSink(pa_context*, const pa_sink_info* info, int last, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (last == 0 && info != nullptr) {
    listing->devices.push_back(
        {info->name, info->description != nullptr ? info->description : info->name});
  }
  signalLoop(listing->loop);
}

void onSource(pa_context*, const pa_source_info* info, int last, void* data) {
  auto* listing = static_cast<Listing*>(data);
  // A monitor only repeats what a speaker plays: it is no microphone.
  if (last == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
    listing->devices.push_back(
        {info->name, info->description != nullptr ? info->description : info->name});
  }
  signalLoop(listing->loop);
}

}  // namespace

// A loop that cannot be made or started leaves _loop null for good. The methods that need the loop
// test for that before they lock, since there is then no lock to take.
PulseAudioDevice::PulseAudioDevice(std::string appName) : _appName(std::move(appName)) {
  _lifeline->device = this;
  _loop = pa_threaded_mainloop_new();
  if (_loop != nullptr && pa_threaded_mainloop_start(_loop) < 0) {
    pa_threaded_mainloop_free(_loop);
    _loop = nullptr;
  }
  if (_loop == nullptr)
    _failure = "The sound server's event loop could not start";
}

PulseAudioDevice::~PulseAudioDevice() {
  {
    // A recovery running now ends first; none starts after.
    const std::lock_guard cut(_lifeline->mutex);
    // The mutex is let go before Terminate takes the loop's lock. A recovery takes the two in the
    // order lifeline, then loop, and nothing here may hold them the other way round.
    _lifeline->device = nullptr;
  }
  if (_loop == nullptr)
    return;
  // The streams and the context are closed while the loop still exists. The lock is free again
  // when Terminate returns, as it must be: stopping joins the loop's thread, which needs the lock
  // to finish.
  Terminate();
  pa_threaded_mainloop_stop(_loop);
  pa_threaded_mainloop_free(_loop);
}

// ------------------------------------------------------------ the server

template <class Done>
bool PulseAudioDevice::_wait(Done done, int ms) {
  // Sleeps until done() holds or the time is up, with the loop's lock held on entry and on return.
  // The lock is released during each sleep, so callbacks run and members may change across a call.
  // The deadline is a timer on the same loop that sets a flag and signals, because the sleep
  // itself has no time limit.
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{_loop};
  timeval at{};
  pa_gettimeofday(&at);
  pa_timeval_add(&at, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(_loop);
  pa_time_event* timer = api->time_new(
      api, &at,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* d = static_cast<Deadline*>(data);
        d->passed = true;
        signalLoop(d->loop);
      },
      &deadline);
  while (!done() && !deadline.passed)
    pa_threaded_mainloop_wait(_loop);
  // The timer points at the deadline on this stack frame, so it must be freed before returning.
  api->time_free(timer);
  // The condition is asked once more instead of reporting the timer, so an answer that arrives
  // together with the deadline still counts.
  return done();
}

// Waits for a request and takes over the caller's reference to it. A null operation means that the
// request could not even be sent.
bool PulseAudioDevice::_finish(pa_operation* operation) {
  if (operation == nullptr)
    return false;
  const bool done = _wait(
      [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, kAnswerMs);
  // Cancelling keeps a late answer from calling back into the caller's Listing, which lives on the
  // stack and is gone soon after.
  if (!done)
    pa_operation_cancel(operation);
  const bool ok = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return ok;
}

// Runs on the loop's thread at each change of the connection's state. The signal comes first, as
// _connect may be asleep waiting for this very change.
void PulseAudioDevice::_onContext(pa_context* context, void* data) {
  auto* self = static_cast<PulseAudioDevice*>(data);
  signalLoop(self->_loop);
  // The server went away during a call: the worker brings the streams back
  // once it is there again.
  if (context == self->_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
      (self->_playing || self->_recording))
    self->_retryLater();
}

// Keeps at most one attempt pending: both _onContext and _recover may ask for one after the same
// failure. Without a worker thread there is nowhere to run it, and nothing is scheduled.
void PulseAudioDevice::_retryLater() {
  if (_retrying || _worker == nullptr)
    return;
  _retrying = true;
  _worker->PostDelayedTask(
      [lifeline = _lifeline] {
        // The task holds the shared lifeline and not the device, so it may run after the device is
        // gone. The mutex stays locked through the whole recovery, which makes the destructor wait
        // for it.
        const std::lock_guard alive(lifeline->mutex);
        if (lifeline->device != nullptr)
          lifeline->device->_recover();
      },
      webrtc::TimeDelta::Seconds(1));
}

// The flag is cleared before connecting, so that a failure can schedule the next attempt. If the
// engine has stopped both directions in the meantime, the chain of attempts ends here.
void PulseAudioDevice::_recover() {
  const LoopLock lock(_loop);
  _retrying = false;
  if ((_playing || _recording) && !_connect())
    _retryLater();
}

// Reopens the streams that the engine still wants but that are gone. Half a frame captured before
// the break is dropped, so that it is not joined to sound recorded after it.
void PulseAudioDevice::_resume() {
  if (_playing && _playback == nullptr)
    _playback = _open(true, _playoutDevice);
  if (_recording && _capture == nullptr) {
    _captured.clear();
    _capture = _open(false, _recordingDevice);
  }
}

// Makes sure of a ready connection and may block for the server's answer, sleeping with the lock
// released. A context that failed cannot be connected again, so it is replaced by a new one.
bool PulseAudioDevice::_connect() {
  if (_loop == nullptr)
    return false;
  if (_context != nullptr && pa_context_get_state(_context) == PA_CONTEXT_READY)
    return true;
  if (_context != nullptr) {
    // The server went away: its streams went with it.
    _close(_playback);
    _close(_capture);
    // The callback is removed before disconnecting, or _onContext would take this deliberate end
    // for a lost server and schedule a recovery.
    pa_context_set_state_callback(_context, nullptr, nullptr);
    pa_context_disconnect(_context);
    pa_context_unref(_context);
    _context = nullptr;
  }
  _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), _appName.c_str());
  if (_context == nullptr) {
    _failure = serverText(PA_ERR_INTERNAL);
    return false;
  }
  pa_context_set_state_callback(_context, _onContext, this);
  // Never start a server of our own: the desktop's is used or none.
  bool ready = pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ready) {
    // Ends early on success and on failure alike; only a silent server uses up the full three
    // seconds.
    _wait(
        [this] {
          const pa_context_state_t s = pa_context_get_state(_context);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        kAnswerMs);
    ready = pa_context_get_state(_context) == PA_CONTEXT_READY;
  }
  if (!ready) {
    // No error on a context that is not ready means that the wait ran out, so it is reported as a
    // timeout.
    const int error = pa_context_errno(_context);
    _failure = serverText(error != PA_OK ? error : PA_ERR_TIMEOUT);
    pa_context_set_state_callback(_context, nullptr, nullptr);
    pa_context_disconnect(_context);
    pa_context_unref(_context);
    _context = nullptr;
    return false;
  }
  // Cleared before the streams are reopened, because _open may store a failure of its own.
  _failure.clear();
  _resume();
  return true;
}

std::string PulseAudioDevice::serverFailure() {
  if (_loop == nullptr)
    return _failure;
  const LoopLock lock(_loop);
  return _connect() ? std::string() : _failure;
}

std::string PulseAudioDevice::microphoneFailure() {
  if (_loop == nullptr)
    return _failure;
  const LoopLock lock(_loop);
  if (!_connect())
    return _failure;
  // Lists afresh, so a microphone plugged in since the last call is found. A listing that fails
  // leaves the list empty and gives the same answer as having none.
  _list(false);
  return _sources.empty() ? std::string("No microphone was found") : std::string();
}

int32_t PulseAudioDevice::ActiveAudioLayer(AudioLayer* layer) const {
  *layer = kLinuxPulseAudio;
  return 0;
}

// Under the lock no audio callback is halfway through, so once this returns the old transport is
// no longer in use. Without a loop there are no callbacks to guard against.
int32_t PulseAudioDevice::RegisterAudioCallback(webrtc::AudioTransport* transport) {
  if (_loop == nullptr) {
    _transport = transport;
    return 0;
  }
  const LoopLock lock(_loop);
  _transport = transport;
  return 0;
}

int32_t PulseAudioDevice::Init() {
  if (_loop == nullptr)
    return -1;
  // A missing server is no failure of the module: it is looked for again
  // whenever a device or a stream is needed.
  const LoopLock lock(_loop);
  (void)_connect();
  return 0;
}

// Closes the streams before their context and forgets what the engine wanted, so a recovery still
// pending finds nothing to do. The loop keeps running, which lets Init connect again, and a second
// call does nothing more.
int32_t PulseAudioDevice::Terminate() {
  if (_loop == nullptr)
    return 0;
  const LoopLock lock(_loop);
  _close(_playback);
  _close(_capture);
  _playing = _recording = false;
  _playoutReady = _recordingReady = false;
  if (_context != nullptr) {
    pa_context_set_state_callback(_context, nullptr, nullptr);
    pa_context_disconnect(_context);
    pa_context_unref(_context);
    _context = nullptr;
  }
  return 0;
}

// ----------------------------------------------------------- the devices

void PulseAudioDevice::_list(bool sinks) {
  // The callbacks fill this from the loop's thread while _finish sleeps. It can live on the stack
  // because _finish does not return with a request still running.
  Listing listing;
  listing.loop = _loop;
  listing.sinks = sinks;
  const bool knowsDefault = _finish(pa_context_get_server_info(_context, onServerInfo, &listing));
  const std::string defaultName = knowsDefault ? listing.defaultName : std::string();
  const bool listed = sinks
                          ? _finish(pa_context_get_sink_info_list(_context, onSink, &listing))
                          : _finish(pa_context_get_source_info_list(_context, onSource, &listing));
  std::vector<SoundDevice>& out = sinks ? _sinks : _sources;
  // A failed listing may have delivered some devices already; an empty list is kept instead of a
  // partial or outdated one.
  if (!listed) {
    out.clear();
    return;
  }
  // The default first, so that the first listed device is the one the
  // desktop plays on or records from.
  std::stable_partition(listing.devices.begin(), listing.devices.end(),
                        [&](const SoundDevice& d) { return d.id == defaultName; });
  // With a, b and c listed and c the default, the order is now c, a, b: the others keep their
  // places relative to each other.
  out = std::move(listing.devices);
}

int16_t PulseAudioDevice::PlayoutDevices() {
  if (_loop == nullptr)
    return 0;
  const LoopLock lock(_loop);
  if (_connect())
    _list(true);
  else
    _sinks.clear();
  // The count is capped to what the return type holds: 40,000 devices would be reported as 32,767.
  return static_cast<int16_t>(std::min<size_t>(_sinks.size(), INT16_MAX));
}

int16_t PulseAudioDevice::RecordingDevices() {
  if (_loop == nullptr)
    return 0;
  const LoopLock lock(_loop);
  if (_connect())
    _list(false);
  else
    _sources.clear();
  return static_cast<int16_t>(std::min<size_t>(_sources.size(), INT16_MAX));
}

// Reads the last listing without refreshing it, so an index keeps the meaning it had when the
// devices were counted. The id is optional, the name is not.
int32_t PulseAudioDevice::_deviceName(bool playback, uint16_t index, char* name, char* guid) {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  const std::vector<SoundDevice>& listed = playback ? _sinks : _sources;
  if (index >= listed.size())
    return -1;
  copyName(name, webrtc::kAdmMaxDeviceNameSize, listed[index].label);
  if (guid != nullptr)
    copyName(guid, webrtc::kAdmMaxGuidSize, listed[index].id);
  return 0;
}

int32_t PulseAudioDevice::PlayoutDeviceName(uint16_t index,
                                            char name[webrtc::kAdmMaxDeviceNameSize],
                                            char guid[webrtc::kAdmMaxGuidSize]) {
  return _deviceName(true, index, name, guid);
}

int32_t PulseAudioDevice::RecordingDeviceName(uint16_t index,
                                              char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize]) {
  return _deviceName(false, index, name, guid);
}

int32_t PulseAudioDevice::_setDevice(bool playback, uint16_t index) {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  std::vector<SoundDevice>& listed = playback ? _sinks : _sources;
  // The index is one of the last listing; the engine may choose before it
  // ever listed.
  if (listed.empty() && _connect())
    _list(playback);
  if (index >= listed.size())
    return -1;
  std::string& chosen = playback ? _playoutDevice : _recordingDevice;
  // The id is stored and not the index, as a later listing may put the devices in another order.
  // With no stream running, the choice waits here for the next _open.
  chosen = listed[index].id;
  // A running stream moves to the new device.
  pa_stream*& stream = playback ? _playback : _capture;
  if (stream != nullptr) {
    _close(stream);
    stream = _open(playback, chosen);
    (playback ? _playing : _recording) = stream != nullptr;
  }
  return 0;
}

int32_t PulseAudioDevice::SetPlayoutDevice(uint16_t index) {
  return _setDevice(true, index);
}

// Forgets the chosen speaker, so the next stream opened goes to the server's default. A stream
// already running stays where it is.
int32_t PulseAudioDevice::SetPlayoutDevice(WindowsDeviceType) {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  _playoutDevice.clear();
  return 0;
}

int32_t PulseAudioDevice::SetRecordingDevice(uint16_t index) {
  return _setDevice(false, index);
}

int32_t PulseAudioDevice::SetRecordingDevice(WindowsDeviceType) {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  _recordingDevice.clear();
  return 0;
}

// ----------------------------------------------------------- the streams

void PulseAudioDevice::_onStream(pa_stream*, void* self) {
  signalLoop(static_cast<PulseAudioDevice*>(self)->_loop);
}

// Creates a stream, connects it and waits until it is ready; returns null with _failure set when
// that does not succeed. Needs a ready context and the loop's lock.
pa_stream* PulseAudioDevice::_open(bool playback, const std::string& device) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kRate;
  spec.channels = 1;
  pa_stream* stream =
      pa_stream_new(_context, playback ? "Call audio" : "Call microphone", &spec, nullptr);
  if (stream == nullptr) {
    _failure = serverText(pa_context_errno(_context));
    return nullptr;
  }
  pa_stream_set_state_callback(stream, _onStream, this);
  pa_buffer_attr attr{};
  // The largest unsigned value leaves a setting to the server; the ones that matter for each
  // direction are replaced below.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  // No name asks for the server's default. It also ends the fallback below: the second attempt has
  // no name, so it cannot try a third time.
  const char* name = device.empty() ? nullptr : device.c_str();
  int rc = 0;
  if (playback) {
    // A frame is 480 samples of 2 bytes, 960 bytes, so four of them make 3,840 bytes or 40 ms.
    // Requests come in steps of at least one frame, which suits _onWrite, as it writes whole
    // frames.
    attr.tlength = static_cast<uint32_t>(kFrameBytes * kPlaybackFrames);
    attr.minreq = static_cast<uint32_t>(kFrameBytes);
    pa_stream_set_write_callback(stream, _onWrite, this);
    rc = pa_stream_connect_playback(stream, name, &attr, flags, nullptr, nullptr);
  } else {
    attr.fragsize = static_cast<uint32_t>(kFrameBytes);
    pa_stream_set_read_callback(stream, _onRead, this);
    rc = pa_stream_connect_record(stream, name, &attr, flags);
  }
  if (rc >= 0) {
    // Audio callbacks may already run during this wait, before the caller has stored the stream.
    // They work on the stream passed to them and not on _playback or _capture.
    _wait(
        [stream] {
          const pa_stream_state_t s = pa_stream_get_state(stream);
          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        },
        kAnswerMs);
  }
  if (rc < 0 || pa_stream_get_state(stream) != PA_STREAM_READY) {
    // The error is read before _close, whose own calls to the library could replace it.
    _failure = serverText(pa_context_errno(_context));
    _close(stream);
    // A chosen device that went away: the desktop's default serves.
    return name != nullptr ? _open(playback, {}) : nullptr;
  }
  return stream;
}

// Removes the callbacks first, so that none reaches the device while the stream ends. The caller's
// pointer is set to null, which is how _resume and the start methods see that a stream is missing.
void PulseAudioDevice::_close(pa_stream*& stream) {
  if (stream == nullptr)
    return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
    pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void PulseAudioDevice::_onWrite(pa_stream* stream, size_t bytes, void* data) {
  auto* self = static_cast<PulseAudioDevice*>(data);
  std::array<int16_t, kFrameSamples> frame{};
  // Fills the request in whole frames: for 2,000 bytes it writes two frames, 1,920 bytes, and
  // leaves 80 unwritten.
  while (bytes >= kFrameBytes) {
    size_t got = 0;
    int64_t elapsedMs = -1;
    int64_t ntpMs = -1;
    if (self->_transport != nullptr) {
      self->_transport->NeedMorePlayData(kFrameSamples, sizeof(int16_t), 1, kRate, frame.data(),
                                         got, &elapsedMs, &ntpMs);
    }
    // What the engine did not deliver becomes silence. The buffer is reused for each frame, so
    // without this the end of the previous one would be heard again.
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(got, kFrameSamples)),
              frame.end(), int16_t{0});
    // With no free function given, the library copies the data, so the buffer can be refilled at
    // once.
    if (pa_stream_write(stream, frame.data(), kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      return;
    bytes -= kFrameBytes;
  }
  pa_usec_t latency = 0;
  int negative = 0;
  // A negative latency counts as no delay, and when none can be read the last value stays. The
  // value is atomic because PlayoutDelay reads it without the lock.
  if (pa_stream_get_latency(stream, &latency, &negative) == 0)
    self->_playoutDelayMs = negative != 0 ? 0 : static_cast<uint32_t>(latency / PA_USEC_PER_MSEC);
}

// Takes everything that is readable, whatever size was announced, and hands it on in whole frames.
void PulseAudioDevice::_onRead(pa_stream* stream, size_t, void* data) {
  auto* self = static_cast<PulseAudioDevice*>(data);
  std::vector<uint8_t>& captured = self->_captured;
  while (pa_stream_readable_size(stream) > 0) {
    const void* bytes = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
      break;
    // A hole (no bytes for the size) is silence.
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (from != nullptr)
      captured.insert(captured.end(), from, from + size);
    else
      captured.insert(captured.end(), size, uint8_t{0});
    // The fragment is released only after copying, as its memory is valid no longer than that. A
    // hole has to be dropped too, or the next peek would return it again.
    pa_stream_drop(stream);
  }
  // The delay the echo canceller allows for: what waits to be played plus
  // what waited to be read.
  uint32_t delayMs = self->_playoutDelayMs;
  // With 40 ms waiting to be played and 10 ms waiting to be read, the engine is told 50 ms.
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) == 0 && negative == 0)
    delayMs += static_cast<uint32_t>(latency / PA_USEC_PER_MSEC);
  size_t at = 0;
  // With 700 bytes left from before and 1,500 new ones there are 2,200: two frames of 960 go out
  // and 280 bytes stay. Without a transport the frames are still consumed, so the buffer does not
  // grow.
  for (; captured.size() - at >= kFrameBytes; at += kFrameBytes) {
    if (self->_transport == nullptr)
      continue;
    uint32_t newLevel = 0;
    self->_transport->RecordedDataIsAvailable(captured.data() + at, kFrameSamples, sizeof(int16_t),
                                              1, kRate, delayMs, 0, 0, false, newLevel);
  }
  captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(at));
}

// Asks for the server alone and not for a speaker; it connects first if needed, so it may block.
int32_t PulseAudioDevice::PlayoutIsAvailable(bool* available) {
  *available = serverFailure().empty();
  return 0;
}

int32_t PulseAudioDevice::RecordingIsAvailable(bool* available) {
  *available = serverFailure().empty();
  return 0;
}

// Prepares by connecting only; the stream itself is opened in StartPlayout.
int32_t PulseAudioDevice::InitPlayout() {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  _playoutReady = _connect();
  return _playoutReady ? 0 : -1;
}

int32_t PulseAudioDevice::InitRecording() {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  _recordingReady = _connect();
  return _recordingReady ? 0 : -1;
}

int32_t PulseAudioDevice::StartPlayout() {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  // A second start keeps the running stream.
  if (_playback != nullptr)
    return 0;
  if (!_connect())
    return -1;
  _playback = _open(true, _playoutDevice);
  _playing = _playback != nullptr;
  return _playing ? 0 : -1;
}

// Clears the engine's wish along with the stream, so that a later reconnection does not bring
// playback back.
int32_t PulseAudioDevice::StopPlayout() {
  if (_loop == nullptr)
    return 0;
  const LoopLock lock(_loop);
  _close(_playback);
  _playing = false;
  _playoutReady = false;
  return 0;
}

int32_t PulseAudioDevice::StartRecording() {
  if (_loop == nullptr)
    return -1;
  const LoopLock lock(_loop);
  if (_capture != nullptr)
    return 0;
  if (!_connect())
    return -1;
  // Sound left over from an earlier recording must not open the new one.
  _captured.clear();
  _capture = _open(false, _recordingDevice);
  _recording = _capture != nullptr;
  return _recording ? 0 : -1;
}

int32_t PulseAudioDevice::StopRecording() {
  if (_loop == nullptr)
    return 0;
  const LoopLock lock(_loop);
  _close(_capture);
  _captured.clear();
  _recording = false;
  _recordingReady = false;
  return 0;
}

// Reports the delay last measured in _onWrite, capped to the range of the 16-bit result.
int32_t PulseAudioDevice::PlayoutDelay(uint16_t* delayMs) const {
  *delayMs = static_cast<uint16_t>(std::min<uint32_t>(_playoutDelayMs, UINT16_MAX));
  return 0;
}

}  // namespace vel::app::webrtc_impl
