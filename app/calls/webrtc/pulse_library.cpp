// The sound server's client library (libpulse), opened when a call first
// needs sound rather than linked: it brings the sound file codecs along
// (sndfile, FLAC, Vorbis, Opus, MP3), which would otherwise load with every
// start of the program. The functions the call audio device uses are
// defined here under the library's own names; each finds the library's
// function on its first call and hands the call on. Without the library a
// device's event loop cannot be made (pa_threaded_mainloop_new answers
// none), so the device reports that and nothing else of it is reached.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <pulse/pulseaudio.h>

namespace {

// The library by its versioned name, as the system's library search finds
// it; opened once, for the process's life.
void* pulseLibrary() {
  static void* const handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// The library's own function `name` (looked up in the library itself, never
// in this program, whose definitions below share the names).
template <class F>
F pulseFunction(const char* name) {
  void* const handle = pulseLibrary();
  void* const found = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (found == nullptr) {
    // Only reachable through objects the library made, so the library is
    // there: a function missing from it is a broken installation.
    std::fprintf(stderr, "orvek_connect: the sound server's library lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(found);
}

}  // namespace

#define VEL_PULSE_FORWARD(result, name, parameters, arguments)      \
  extern "C" result name parameters {                               \
    static const auto real = pulseFunction<decltype(&name)>(#name); \
    return real arguments;                                          \
  }

extern "C" pa_threaded_mainloop* pa_threaded_mainloop_new(void) {
  if (pulseLibrary() == nullptr)
    return nullptr;
  static const auto real =
      pulseFunction<decltype(&pa_threaded_mainloop_new)>("pa_threaded_mainloop_new");
  return real();
}

extern "C" const char* pa_strerror(int error) {
  if (pulseLibrary() == nullptr)
    return "the sound server's library is not installed";
  static const auto real = pulseFunction<decltype(&pa_strerror)>("pa_strerror");
  return real(error);
}

VEL_PULSE_FORWARD(void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int accept),
                  (m, accept))
VEL_PULSE_FORWARD(int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
VEL_PULSE_FORWARD(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))

VEL_PULSE_FORWARD(pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name),
                  (api, name))
VEL_PULSE_FORWARD(int, pa_context_connect,
                  (pa_context * c, const char* server, pa_context_flags_t flags,
                   const pa_spawn_api* spawn),
                  (c, server, flags, spawn))
VEL_PULSE_FORWARD(void, pa_context_disconnect, (pa_context * c), (c))
VEL_PULSE_FORWARD(void, pa_context_unref, (pa_context * c), (c))
VEL_PULSE_FORWARD(int, pa_context_errno, (const pa_context* c), (c))
VEL_PULSE_FORWARD(pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
VEL_PULSE_FORWARD(void, pa_context_set_state_callback,
                  (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
VEL_PULSE_FORWARD(pa_operation*, pa_context_get_server_info,
                  (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata))
VEL_PULSE_FORWARD(pa_operation*, pa_context_get_sink_info_list,
                  (pa_context * c, pa_sink_info_cb_t cb, void* userdata), (c, cb, userdata))
VEL_PULSE_FORWARD(pa_operation*, pa_context_get_source_info_list,
                  (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata))

VEL_PULSE_FORWARD(void, pa_operation_cancel, (pa_operation * o), (o))
VEL_PULSE_FORWARD(pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o))
VEL_PULSE_FORWARD(void, pa_operation_unref, (pa_operation * o), (o))

VEL_PULSE_FORWARD(pa_stream*, pa_stream_new,
                  (pa_context * c, const char* name, const pa_sample_spec* spec,
                   const pa_channel_map* map),
                  (c, name, spec, map))
VEL_PULSE_FORWARD(int, pa_stream_connect_playback,
                  (pa_stream * s, const char* dev, const pa_buffer_attr* attr,
                   pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync),
                  (s, dev, attr, flags, volume, sync))
VEL_PULSE_FORWARD(int, pa_stream_connect_record,
                  (pa_stream * s, const char* dev, const pa_buffer_attr* attr,
                   pa_stream_flags_t flags),
                  (s, dev, attr, flags))
VEL_PULSE_FORWARD(int, pa_stream_disconnect, (pa_stream * s), (s))
VEL_PULSE_FORWARD(void, pa_stream_unref, (pa_stream * s), (s))
VEL_PULSE_FORWARD(pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s))
VEL_PULSE_FORWARD(void, pa_stream_set_state_callback,
                  (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
VEL_PULSE_FORWARD(void, pa_stream_set_read_callback,
                  (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata))
VEL_PULSE_FORWARD(void, pa_stream_set_write_callback,
                  (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata))
VEL_PULSE_FORWARD(int, pa_stream_write,
                  (pa_stream * s, const void* data, size_t bytes, pa_free_cb_t free_cb,
                   int64_t offset, pa_seek_mode_t seek),
                  (s, data, bytes, free_cb, offset, seek))
VEL_PULSE_FORWARD(int, pa_stream_peek, (pa_stream * s, const void** data, size_t* bytes),
                  (s, data, bytes))
VEL_PULSE_FORWARD(int, pa_stream_drop, (pa_stream * s), (s))
VEL_PULSE_FORWARD(size_t, pa_stream_readable_size, (const pa_stream* s), (s))
VEL_PULSE_FORWARD(int, pa_stream_get_latency, (pa_stream * s, pa_usec_t* usec, int* negative),
                  (s, usec, negative))

VEL_PULSE_FORWARD(struct timeval*, pa_gettimeofday, (struct timeval * tv), (tv))
VEL_PULSE_FORWARD(struct timeval*, pa_timeval_add, (struct timeval * tv, pa_usec_t usec),
                  (tv, usec))
