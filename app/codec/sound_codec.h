/* The sound codec: AAC-LC in M4A written from 16-bit samples, and sound
 * files of the common formats read back as 16-bit samples. It lives in a
 * library of its own (libvel_codec.so) that the app opens on first use, so
 * that no program start loads the codec libraries; this table is all it
 * exports. Texts of failures are written into `error` (at most `error_size`
 * bytes, always terminated). */
#ifndef VEL_SOUND_CODEC_H
#define VEL_SOUND_CODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEL_SOUND_CODEC_VERSION 1

typedef struct VelSoundEncoder VelSoundEncoder;

typedef struct VelSoundCodec {
  int version;
  /* A new M4A file at `path` (which exists and is truncated) of AAC-LC at
   * `bit_rate` bits per second, `rate` samples per second, `channels`. */
  VelSoundEncoder* (*encoder_open)(const char* path, int rate, int channels, int bit_rate,
                                   char* error, size_t error_size);
  /* Encodes `frames` interleaved samples; 0 on success. */
  int (*encoder_write)(VelSoundEncoder* encoder, const int16_t* samples, size_t frames, char* error,
                       size_t error_size);
  /* Encodes what is left, finishes the file and frees the encoder (also on
   * failure); 0 on success. */
  int (*encoder_finish)(VelSoundEncoder* encoder, char* error, size_t error_size);
  /* Frees an encoder without finishing its file. */
  void (*encoder_free)(VelSoundEncoder* encoder);
  /* Decodes the first sound of the file at `path` into interleaved 16-bit
   * samples at `rate` and `channels`, at most `max_frames`; `*samples` is
   * freed with free_samples. The file is read as one of the known sound
   * formats only. 0 on success. */
  int (*decode_file)(const char* path, int rate, int channels, size_t max_frames, int16_t** samples,
                     size_t* frames, char* error, size_t error_size);
  void (*free_samples)(int16_t* samples);
} VelSoundCodec;

/* The table of this library; its `version` is VEL_SOUND_CODEC_VERSION. */
const VelSoundCodec* vel_sound_codec(void);

#ifdef __cplusplus
}
#endif

#endif
