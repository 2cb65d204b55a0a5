/*
 * Opens two libraries at run time, each at most once, and turns their C interfaces into calls that
 * throw SoundCodecError. The first use of either runs its opener through call_once, which leaves
 * behind a function table or an error text; later calls return the same table or throw the same
 * text. Decoding and SoundEncoder both go through the codec's table, and memory that the codec
 * hands out goes back through that table too.
 */
#include "app/codec/sound_codec_loader.hpp"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "app/codec/sound_codec.h"

namespace vel::app {

namespace {

// These are written only inside the call_once and read after it, so the readers need no lock.
std::once_flag g_once;
const VelSoundCodec* g_codec = nullptr;
QString g_error;

// The codec's library sits beside the app's own.
QString libraryPath() {
  // dladdr tells which loaded file holds this very function; the codec is looked for in that
  // file's folder. If that fails, the bare name leaves the search to the system.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&libraryPath), &info) == 0 || info.dli_fname == nullptr)
    return QStringLiteral("libvel_codec.so");
  return QDir(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath())
      .filePath(QStringLiteral("libvel_codec.so"));
}

void open() {
  const QString path = libraryPath();
  // RTLD_NOW resolves every symbol at once, so a missing one fails here with a reason and not in
  // the middle of a recording.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    g_error =
        QStringLiteral("The sound codec is not available: ") + QString::fromLocal8Bit(dlerror());
    return;
  }
  using Entry = const VelSoundCodec* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "vel_sound_codec"));
  const VelSoundCodec* codec = entry != nullptr ? entry() : nullptr;
  // A table of another version may have other fields, so nothing but its version is read before
  // this check.
  if (codec == nullptr || codec->version != VEL_SOUND_CODEC_VERSION) {
    g_error = QStringLiteral("The sound codec at %1 does not fit this program.").arg(path);
    return;
  }
  g_codec = codec;  // the library stays open for the process's life
}

// The sound server's simple API by its versioned name, as the system's
// library search finds it.
constexpr const char* kSoundServerLibrary = "libpulse-simple.so.0";

std::once_flag g_serverOnce;
SoundServerApi g_server;
bool g_serverOpen = false;
QString g_serverError;

// The pointer type is deduced from the table's field, so the cast gives the signature declared in
// the sound server's headers.
template <class F>
bool bind(void* handle, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(handle, name));
  return into != nullptr;
}

void openServer() {
  void* handle = dlopen(kSoundServerLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    g_serverError = QStringLiteral("The sound server's library is not available: ") +
                    QString::fromLocal8Bit(dlerror());
    return;
  }
  // Filled locally and published only when all six functions were found, so g_server never holds
  // half a table.
  SoundServerApi api;
  // pa_strerror lives in libpulse, which the simple API's library brings
  // in: looked up through its handle, it is found among its dependencies.
  if (!bind(handle, "pa_simple_new", api.newStream) || !bind(handle, "pa_simple_read", api.read) ||
      !bind(handle, "pa_simple_write", api.write) || !bind(handle, "pa_simple_drain", api.drain) ||
      !bind(handle, "pa_simple_free", api.free) || !bind(handle, "pa_strerror", api.strerror)) {
    g_serverError = QStringLiteral("The sound server's library at %1 lacks a function.")
                        .arg(QString::fromLatin1(kSoundServerLibrary));
    return;
  }
  g_server = api;  // the library stays open for the process's life
  g_serverOpen = true;
}

QString text(const char* error) {
  return QString::fromUtf8(error);
}

}  // namespace

const VelSoundCodec& soundCodec() {
  // The opener reports failure through g_error and returns normally, so call_once counts it as
  // done: a failed open is not tried again.
  std::call_once(g_once, open);
  if (g_codec == nullptr)
    throw SoundCodecError(g_error);
  return *g_codec;
}

bool soundCodecLoaded() {
  // Without opening it: is the library mapped into the process?
  void* handle = dlopen(QFile::encodeName(libraryPath()).constData(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  // The lookup raised the library's reference count; this gives that reference back and leaves the
  // opener's own in place.
  dlclose(handle);
  return true;
}

const SoundServerApi& soundServer() {
  std::call_once(g_serverOnce, openServer);
  if (!g_serverOpen)
    throw SoundCodecError(g_serverError);
  return g_server;
}

bool soundServerLoaded() {
  void* handle = dlopen(kSoundServerLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);
  return true;
}

// Copies the codec's buffer into a vector and returns the buffer through the codec, whose
// allocator made it. `frames` counts per channel: 1000 stereo frames are 2000 values.
std::vector<int16_t> decodeSound(const QString& path, int rate, int channels,
                                 std::size_t maxFrames) {
  const VelSoundCodec& codec = soundCodec();
  char error[256] = {};
  int16_t* samples = nullptr;
  std::size_t frames = 0;
  if (codec.decode_file(QFile::encodeName(path).constData(), rate, channels, maxFrames, &samples,
                        &frames, error, sizeof error) != 0)
    throw SoundCodecError(text(error));
  std::vector<int16_t> out(samples, samples + frames * static_cast<std::size_t>(channels));
  codec.free_samples(samples);
  return out;
}

// When this throws no destructor runs, and none is needed: encoder_open returned null and kept
// nothing.
SoundEncoder::SoundEncoder(const QString& path, int rate, int channels, int bitRate)
    : _codec(soundCodec()) {
  char error[256] = {};
  _encoder = _codec.encoder_open(QFile::encodeName(path).constData(), rate, channels, bitRate,
                                 error, sizeof error);
  if (_encoder == nullptr)
    throw SoundCodecError(text(error));
}

// Reached with an encoder only if finish was not called; the file then stays unfinished.
SoundEncoder::~SoundEncoder() {
  if (_encoder != nullptr)
    _codec.encoder_free(_encoder);
}

// A failed write keeps the encoder, which the destructor then frees.
void SoundEncoder::write(const int16_t* samples, std::size_t frames) {
  if (_encoder == nullptr)
    throw SoundCodecError(QStringLiteral("The recording has ended."));
  char error[256] = {};
  if (_codec.encoder_write(_encoder, samples, frames, error, sizeof error) != 0)
    throw SoundCodecError(text(error));
}

void SoundEncoder::finish() {
  if (_encoder == nullptr)
    throw SoundCodecError(QStringLiteral("The recording has ended."));
  char error[256] = {};
  VelSoundEncoder* encoder = _encoder;
  // Cleared before the call because encoder_finish frees the encoder even when it fails. The
  // destructor then has nothing to free twice, and a later write or finish throws.
  _encoder = nullptr;
  if (_codec.encoder_finish(encoder, error, sizeof error) != 0)
    throw SoundCodecError(text(error));
}

}  // namespace vel::app
