// The sound codec on FFmpeg: AAC-LC in M4A, and decoding of the common
// sound formats through a fixed list of demuxers and decoders, from local
// files only.
#include "app/codec/sound_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// What a sound file may be read as.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,ogg,flac,aac,matroska,webm";
// Given twice in decodeFile: to the container's open, since probing may start decoders, and to the
// chosen decoder itself.
constexpr const char* kDecoders =
    "aac,aac_fixed,mp3,mp3float,vorbis,opus,libopus,flac,pcm_s16le,pcm_s24le,pcm_s32le,pcm_u8,"
    "pcm_f32le,pcm_alaw,pcm_mulaw,alac";

// A text longer than the buffer is cut and still terminated; a null or empty buffer means that the
// caller wants no text.
void fail(char* error, size_t size, const std::string& text) {
  if (error == nullptr || size == 0)
    return;
  std::snprintf(error, size, "%s", text.c_str());
}

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns everything a recording needs. Every pointer starts null and the library's free functions
// accept null, so encoderOpen can delete a half-built encoder at any step.
struct VelSoundEncoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int channels = 1;
  // Counted in samples per channel, which fits the codec's time base of 1/rate: after two frames
  // of 1024 it stands at 2048.
  int64_t pts = 0;
  std::vector<float> pending;  // interleaved, not yet a whole frame
  bool headerWritten = false;

  // The file handle is a member of the format context, so it is closed before the context goes.
  // After a successful encoderFinish it is already null and is skipped here. The stream belongs to
  // the context and goes with it.
  ~VelSoundEncoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr)
        avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Hands the encoder's finished packets to the file.
  int drain() {
    // Runs until the encoder wants more input (EAGAIN) or has been flushed to its end (EOF); both
    // count as success.
    for (;;) {
      int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
        return 0;
      if (rc < 0)
        return rc;
      // Writing the header may have changed the stream's time base, so packet times are converted
      // from the codec's before the packet is written.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so the next round can
      // reuse it without an unref.
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0)
        return rc;
    }
  }

  // Encodes `count` frames from the start of `pending`.
  int encode(int count) {
    // The encoder may still hold a reference to the buffer of the previous frame; in that case
    // this gives the frame a buffer of its own before it is overwritten.
    int rc = av_frame_make_writable(frame);
    if (rc < 0)
      return rc;
    frame->nb_samples = count;
    // The encoder takes planar floats.
    for (int c = 0; c < channels; ++c) {
      auto* plane = reinterpret_cast<float*>(frame->data[c]);
      // Undoes the interleaving: in stereo, sample 3 of the second channel comes from index 3 * 2
      // + 1 = 7.
      for (int i = 0; i < count; ++i)
        plane[i] = pending[static_cast<size_t>(i * channels + c)];
    }
    frame->pts = pts;
    pts += count;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count) * channels);
    // Draining after each frame makes room in the encoder, so that the next send is not refused
    // with EAGAIN.
    rc = avcodec_send_frame(codec, frame);
    return rc < 0 ? rc : drain();
  }
};

namespace {

// Builds the encoder in an order that matters: settings before avcodec_open2, the stream's
// parameters after it, the file and its header last. Every failure deletes what was built, fills
// the error text and returns null.
VelSoundEncoder* encoderOpen(const char* path, int rate, int channels, int bitRate, char* error,
                             size_t size) {
  if (path == nullptr || rate <= 0 || channels < 1 || channels > 2 || bitRate <= 0) {
    fail(error, size, "invalid recording settings");
    return nullptr;
  }
  auto* e = new (std::nothrow) VelSoundEncoder;
  if (e == nullptr) {
    fail(error, size, "out of memory");
    return nullptr;
  }
  e->channels = channels;
  // The muxer for M4A is asked for by its name, "ipod", so the ending of the path does not decide
  // the format.
  int rc = avformat_alloc_output_context2(&e->format, nullptr, "ipod", path);
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (rc < 0 || aac == nullptr) {
    fail(error, size, "no AAC encoder in M4A is available");
    delete e;
    return nullptr;
  }
  e->codec = avcodec_alloc_context3(aac);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (e->codec == nullptr || e->frame == nullptr || e->packet == nullptr) {
    fail(error, size, "out of memory");
    delete e;
    return nullptr;
  }
  e->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->codec->sample_rate = rate;
  av_channel_layout_default(&e->codec->ch_layout, channels);
  e->codec->bit_rate = bitRate;
  e->codec->profile = FF_PROFILE_AAC_LOW;
  e->codec->time_base = AVRational{1, rate};
  // Such a container keeps the codec's configuration in its header instead of in the packets. The
  // encoder must know this before it is opened.
  if ((e->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    e->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = avcodec_open2(e->codec, aac, nullptr);
  if (rc < 0) {
    fail(error, size, "could not start the AAC encoder: " + averror(rc));
    delete e;
    return nullptr;
  }
  e->stream = avformat_new_stream(e->format, nullptr);
  if (e->stream == nullptr) {
    fail(error, size, "out of memory");
    delete e;
    return nullptr;
  }
  e->stream->time_base = AVRational{1, rate};
  // Copied only after the open, because opening the encoder produces the configuration data that
  // the header needs.
  avcodec_parameters_from_context(e->stream->codecpar, e->codec);
  e->frame->format = AV_SAMPLE_FMT_FLTP;
  e->frame->sample_rate = rate;
  av_channel_layout_copy(&e->frame->ch_layout, &e->codec->ch_layout);
  // A frame size of 0 means that the encoder takes any length; encoderWrite falls back to the same
  // 1024, so its frames fit this buffer.
  e->frame->nb_samples = e->codec->frame_size > 0 ? e->codec->frame_size : 1024;
  rc = av_frame_get_buffer(e->frame, 0);
  // The file is first touched here; a failure in an earlier step leaves what is at the path as it
  // was.
  if (rc >= 0)
    rc = avio_open(&e->format->pb, path, AVIO_FLAG_WRITE);
  if (rc >= 0)
    rc = avformat_write_header(e->format, nullptr);
  if (rc < 0) {
    fail(error, size, "could not start the recording's file: " + averror(rc));
    delete e;
    return nullptr;
  }
  e->headerWritten = true;
  return e;
}

// Collects samples and encodes them in whole frames; the remainder waits in `pending` for the next
// call or for encoderFinish. `frames` counts samples per channel. A failure does not free the
// encoder.
int encoderWrite(VelSoundEncoder* e, const int16_t* samples, size_t frames, char* error,
                 size_t size) {
  if (e == nullptr || (samples == nullptr && frames > 0)) {
    fail(error, size, "no encoder");
    return -1;
  }
  const size_t count = frames * static_cast<size_t>(e->channels);
  e->pending.reserve(e->pending.size() + count);
  // Scales to -1 … 1: -32768 becomes -1.0 and 16384 becomes 0.5.
  for (size_t i = 0; i < count; ++i)
    e->pending.push_back(static_cast<float>(samples[i]) / 32768.0F);
  const int frameSize = e->codec->frame_size > 0 ? e->codec->frame_size : 1024;
  // With stereo frames of 1024, a first call with 2500 frames brings 5000 values: two rounds take
  // 4096 and 904 values stay, which are 452 frames.
  while (e->pending.size() >= static_cast<size_t>(frameSize * e->channels)) {
    const int rc = e->encode(frameSize);
    if (rc < 0) {
      fail(error, size, "could not encode the recording: " + averror(rc));
      return -1;
    }
  }
  return 0;
}

// Each step runs only if the one before it succeeded, and the encoder is deleted either way, so
// the caller must not use the pointer again.
int encoderFinish(VelSoundEncoder* e, char* error, size_t size) {
  if (e == nullptr) {
    fail(error, size, "no encoder");
    return -1;
  }
  int rc = 0;
  // After a successful encoderWrite less than a whole frame is left, and the AAC encoder accepts a
  // short frame as its last one.
  if (!e->pending.empty())
    rc = e->encode(static_cast<int>(e->pending.size() / static_cast<size_t>(e->channels)));
  // A null frame tells the encoder that the input has ended; the drain below then collects the
  // packets it was still holding back.
  if (rc >= 0)
    rc = avcodec_send_frame(e->codec, nullptr);
  if (rc >= 0)
    rc = e->drain();
  if (rc >= 0)
    rc = av_write_trailer(e->format);
  // Closed here and not left to the destructor, so that an error in writing out the last buffered
  // bytes reaches the caller.
  if (rc >= 0)
    rc = avio_closep(&e->format->pb);
  delete e;
  if (rc < 0) {
    fail(error, size, "could not finish the recording: " + averror(rc));
    return -1;
  }
  return 0;
}

// Writes no trailer: the unfinished file stays on disk. Null is accepted.
void encoderFree(VelSoundEncoder* e) {
  delete e;
}

// Frees whatever decodeFile has built, on each of its returns; members that were never set are
// null and are passed over.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Reads packets, decodes them, converts them to the wanted rate and channels in `pcm`, and copies
// the result out at the end. Once the arguments are accepted the outputs are null and 0, and they
// change only on success.
int decodeFile(const char* path, int rate, int channels, size_t maxFrames, int16_t** samples,
               size_t* frames, char* error, size_t size) {
  if (path == nullptr || samples == nullptr || frames == nullptr || rate <= 0 || channels < 1 ||
      channels > 2) {
    fail(error, size, "invalid decoding settings");
    return -1;
  }
  *samples = nullptr;
  *frames = 0;
  Decoding d;
  d.format = avformat_alloc_context();
  if (d.format == nullptr) {
    fail(error, size, "out of memory");
    return -1;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  av_dict_set(&options, "codec_whitelist", kDecoders, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // On failure this frees the context and nulls the pointer, so the destructor of `d` does not
  // free it again.
  int rc = avformat_open_input(&d.format, path, nullptr, &options);
  // The open leaves the options it did not use in the dictionary, which therefore has to be freed
  // on success and failure alike.
  av_dict_free(&options);
  if (rc < 0) {
    fail(error, size, "not a sound file this program reads: " + averror(rc));
    return -1;
  }
  rc = avformat_find_stream_info(d.format, nullptr);
  if (rc < 0) {
    fail(error, size, "could not read the sound file: " + averror(rc));
    return -1;
  }
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) {
    fail(error, size, "the file holds no sound this program reads");
    return -1;
  }
  d.codec = avcodec_alloc_context3(decoder);
  if (d.codec == nullptr) {
    fail(error, size, "out of memory");
    return -1;
  }
  avcodec_parameters_to_context(d.codec, d.format->streams[index]->codecpar);
  AVDictionary* codecOptions = nullptr;
  av_dict_set(&codecOptions, "codec_whitelist", kDecoders, 0);
  rc = avcodec_open2(d.codec, decoder, &codecOptions);
  av_dict_free(&codecOptions);
  if (rc < 0) {
    fail(error, size, "could not start the sound decoder: " + averror(rc));
    return -1;
  }
  AVChannelLayout out{};
  av_channel_layout_default(&out, channels);
  rc = swr_alloc_set_opts2(&d.swr, &out, AV_SAMPLE_FMT_S16, rate, &d.codec->ch_layout,
                           d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
  // The converter has its own copy of the layout by now.
  av_channel_layout_uninit(&out);
  if (rc < 0 || (rc = swr_init(d.swr)) < 0) {
    fail(error, size, "could not convert the sound: " + averror(rc));
    return -1;
  }
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (d.packet == nullptr || d.frame == nullptr) {
    fail(error, size, "out of memory");
    return -1;
  }
  std::vector<int16_t> pcm;
  bool full = false;
  // Converts one decoded frame and appends it to `pcm`; with null it fetches the samples the
  // converter still holds back.
  const auto take = [&](const AVFrame* in) -> int {
    // An upper bound that includes held-back samples. `pcm` grows by it and is then cut to what
    // really came: 1024 samples going from 48000 to 44100 give about 941.
    const int room = swr_get_out_samples(d.swr, in != nullptr ? in->nb_samples : 0);
    if (room <= 0)
      return 0;
    const size_t at = pcm.size();
    pcm.resize(at + static_cast<size_t>(room) * static_cast<size_t>(channels));
    uint8_t* target = reinterpret_cast<uint8_t*>(pcm.data() + at);
    const int got =
        swr_convert(d.swr, &target, room,
                    in != nullptr ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                    in != nullptr ? in->nb_samples : 0);
    if (got < 0)
      return got;
    pcm.resize(at + static_cast<size_t>(got) * static_cast<size_t>(channels));
    // At the limit the surplus is cut and `full` ends the loops: with a limit of 1000 stereo
    // frames, `pcm` keeps 2000 values.
    if (pcm.size() / static_cast<size_t>(channels) >= maxFrames) {
      pcm.resize(maxFrames * static_cast<size_t>(channels));
      full = true;
    }
    return 0;
  };
  // One packet can hold several frames, so this takes frames until the decoder asks for more
  // input.
  const auto receive = [&]() -> int {
    for (;;) {
      int r = avcodec_receive_frame(d.codec, d.frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return 0;
      if (r < 0)
        return r;
      r = take(d.frame);
      av_frame_unref(d.frame);
      if (r < 0 || full)
        return r;
    }
  };
  // Ends at the limit, at the end of the file or on an error. What was decoded until then is kept,
  // so a file with a broken tail still yields its beginning.
  while (!full && (rc = av_read_frame(d.format, d.packet)) >= 0) {
    if (d.packet->stream_index == index) {
      rc = avcodec_send_packet(d.codec, d.packet);
      // A damaged packet is skipped and decoding goes on with the next one; other errors end the
      // loop below.
      if (rc >= 0 || rc == AVERROR_INVALIDDATA)
        rc = receive();
    }
    av_packet_unref(d.packet);
    if (rc < 0 && rc != AVERROR_INVALIDDATA)
      break;
  }
  // The decoder is flushed first, because its last frames still pass through the converter; only
  // then is the converter's own remainder fetched.
  if (!full) {
    (void)avcodec_send_packet(d.codec, nullptr);
    (void)receive();
    if (!full)
      (void)take(nullptr);
  }
  if (pcm.empty()) {
    fail(error, size, "the file holds no sound this program reads");
    return -1;
  }
  // Taken from malloc because freeSamples returns it with free; the vector's own memory could not
  // be handed over.
  auto* out16 = static_cast<int16_t*>(std::malloc(pcm.size() * sizeof(int16_t)));
  if (out16 == nullptr) {
    fail(error, size, "out of memory");
    return -1;
  }
  std::memcpy(out16, pcm.data(), pcm.size() * sizeof(int16_t));
  *samples = out16;
  *frames = pcm.size() / static_cast<size_t>(channels);
  return 0;
}

void freeSamples(int16_t* samples) {
  std::free(samples);
}

// Filled by position, so the order must follow the fields of VelSoundCodec.
const VelSoundCodec kCodec = {VEL_SOUND_CODEC_VERSION,
                              encoderOpen,
                              encoderWrite,
                              encoderFinish,
                              encoderFree,
                              decodeFile,
                              freeSamples};

}  // namespace

// Has C linkage and default visibility so that dlsym finds it by its plain name. It also silences
// the codec libraries' log below fatal errors.
extern "C" __attribute__((visibility("default"))) const VelSoundCodec* vel_sound_codec(void) {
  av_log_set_level(AV_LOG_FATAL);
  return &kCodec;
}
