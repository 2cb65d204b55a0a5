#include "core/crypto/sealed.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "core/crypto/random.hpp"
#include "core/crypto/wipe.hpp"

namespace vel::crypto {
namespace {

constexpr int kCompressionLevel = 1;       // the fastest standard level
constexpr int kCompressionWindowLog = 17;  // 128 KiB
constexpr std::size_t kSimpleCallMaxBytes = std::size_t{1} << kCompressionWindowLog;
// A frame may need a window of at most the output cap: larger windows are
// refused, so the decoder's memory stays bounded by the cap as well.
constexpr int kDecompressionWindowLogMax = 22;  // 4 MiB
static_assert(std::size_t{1} << kDecompressionWindowLogMax == kMaxPayloadBytes);

constexpr std::size_t kLengthPrefix = 4;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// One compression and one decompression context per thread, set up with the
// format's parameters when they are made and reset to a new frame before
// every use (the parameters stay): creating them costs more than compressing
// a short message, and keeping the parameters lets zstd reuse its tables
// instead of clearing them for every chunk.
ZSTD_CCtx* new_compressor() {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (ctx == nullptr)
    return nullptr;
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, kCompressionLevel);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, kCompressionWindowLog);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 0);
  return ctx;
}

ZSTD_CCtx* compressor() {
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> ctx(new_compressor());
  if (!ctx)
    throw InternalCryptoFailure("zstd compression context");
  ZSTD_CCtx_reset(ctx.get(), ZSTD_reset_session_only);
  return ctx.get();
}

ZSTD_DCtx* new_decompressor() {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  if (ctx != nullptr)
    ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, kDecompressionWindowLogMax);
  return ctx;
}

ZSTD_DCtx* decompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(new_decompressor());
  if (!ctx)
    throw InternalCryptoFailure("zstd decompression context");
  ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);
  return ctx.get();
}

const std::uint8_t kNothing = 0;

std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The content size that the frame starting at `src` declares, when it does.
// A frame that declares more than the cap fails at once with TooLarge, an
// unreadable or truncated header with Decompress.
CoreResult<std::optional<std::size_t>> frame_content_size(const std::uint8_t* src,
                                                          std::size_t size) {
  const unsigned long long n = ZSTD_getFrameContentSize(src, size);
  if (n == ZSTD_CONTENTSIZE_ERROR)
    return CoreError::decompress();
  if (n == ZSTD_CONTENTSIZE_UNKNOWN)
    return std::optional<std::size_t>();
  if (n > kMaxPayloadBytes)
    return CoreError::too_large();
  return std::optional<std::size_t>(static_cast<std::size_t>(n));
}

// Grows `out` to `size` bytes without leaving a copy of its contents in freed
// memory: when the capacity does not suffice, the bytes move to a new buffer
// and the old one is zeroed before it is released.
void grow_wiped(Bytes& out, std::size_t size) {
  if (size <= out.size())
    return;
  if (size > out.capacity()) {
    Bytes bigger;
    bigger.reserve(std::max(size, 2 * out.capacity()));
    bigger.assign(out.begin(), out.end());
    wipe_bytes(out);
    out.swap(bigger);
  }
  out.resize(size);
}

// Decodes `src`, one or more standard frames, into at most the cap. Output
// grows only as decoding produces it (or to the size a frame declares), and
// decoding stops as soon as the output passes the cap.
CoreResult<Bytes> decompress_capped(ByteView src) {
  if (src.empty())
    return CoreError::decompress();
  ZSTD_DCtx* dctx = decompressor();

  // The common case, one frame that declares its size (within the cap):
  // decode it in one call straight into a buffer of that size. The decoder
  // then needs no window buffer of its own, and a frame that would produce
  // more than it declares fails.
  {
    auto declared = frame_content_size(src.data(), src.size());
    if (!declared.ok())
      return std::move(declared).error();
    if (declared->has_value() &&
        ZSTD_findFrameCompressedSize(src.data(), src.size()) == src.size()) {
      Bytes out(**declared);
      std::uint8_t scratch = 0;
      const std::size_t n = ZSTD_decompressDCtx(dctx, out.empty() ? &scratch : out.data(),
                                                out.size(), src.data(), src.size());
      if (ZSTD_isError(n) || n != out.size()) {
        wipe_bytes(out);
        return CoreError::decompress();
      }
      return out;
    }
  }
  ZSTD_inBuffer in{src.data(), src.size(), 0};

  // Every exit but the successful one zeros what was decoded so far.
  Bytes out;
  bool keep = false;
  struct WipeUnlessKept {
    Bytes& out;
    const bool& keep;
    ~WipeUnlessKept() {
      if (!keep)
        wipe_bytes(out);
    }
  } const wipe_out{out, keep};
  std::size_t produced = 0;
  bool at_frame_start = true;
  while (true) {
    if (at_frame_start) {
      const std::uint8_t* frame = src.data() + in.pos;
      const std::size_t left = src.size() - in.pos;
      auto declared = frame_content_size(frame, left);
      if (!declared.ok())
        return std::move(declared).error();
      if (declared->has_value()) {
        // Room for the declared content and one byte more, which can only be
        // filled by a frame that lies about its size.
        const std::size_t want = **declared + 1;
        grow_wiped(out, std::min(std::max(out.size(), produced + want), kMaxPayloadBytes + 1));
      }
      at_frame_start = false;
    }
    if (produced == out.size()) {
      const std::size_t grow = std::max(produced, ZSTD_DStreamOutSize());
      grow_wiped(out, std::min(produced + grow, kMaxPayloadBytes + 1));
    }
    ZSTD_outBuffer o{out.data(), out.size(), produced};
    const std::size_t in_before = in.pos;
    const std::size_t ret = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(ret)) {
      // A window beyond the cap would let a frame allocate past it.
      if (ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge) {
        return CoreError::too_large();
      }
      return CoreError::decompress();
    }
    const bool progressed = o.pos != produced || in.pos != in_before;
    produced = o.pos;
    if (produced > kMaxPayloadBytes)
      return CoreError::too_large();
    if (ret == 0) {
      // A frame ended and everything it produced is in `out`.
      if (in.pos == in.size)
        break;
      at_frame_start = true;
      continue;
    }
    // All input consumed with output room left: the frame ends early.
    if (in.pos == in.size && o.pos < o.size)
      return CoreError::decompress();
    if (!progressed)
      return CoreError::decompress();
  }
  // Zero the unused room before cutting it off (the capacity stays).
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(produced), out.end(), 0);
  out.resize(produced);
  keep = true;
  return out;
}

}  // namespace

std::size_t padded_size(std::size_t data_len) {
  if (data_len <= 252)
    return 256;
  if (data_len <= 65'532)
    return std::bit_ceil(data_len + kLengthPrefix);
  constexpr std::size_t kStep = 65'536;
  return (data_len + kLengthPrefix + kStep - 1) / kStep * kStep;
}

Bytes pad_payload(ByteView data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max() - 2 * 65'536) {
    throw InternalCryptoFailure("payload too large to pad");
  }
  const auto len = static_cast<std::uint32_t>(data.size());
  Bytes out(padded_size(data.size()), 0);
  out[0] = static_cast<std::uint8_t>(len);
  out[1] = static_cast<std::uint8_t>(len >> 8);
  out[2] = static_cast<std::uint8_t>(len >> 16);
  out[3] = static_cast<std::uint8_t>(len >> 24);
  if (!data.empty())
    std::memcpy(out.data() + kLengthPrefix, data.data(), data.size());
  return out;
}

namespace {

// Room for the padded layout of any compression of `payload_size` bytes:
// padded_size grows with its argument and the compressed size never exceeds
// the bound, so the buffer never has to grow after compressing.
std::size_t padded_room(std::size_t payload_size) {
  const std::size_t bound = ZSTD_compressBound(payload_size);
  return std::max(kLengthPrefix + bound, padded_size(bound));
}

// Compresses `payload` into the padded layout at the start of `out`
// (padded_room bytes): length, frame, zero fill to the bucket and beyond, to
// the end of `out`. Returns the bucket size S. On failure `out` is zeroed.
std::size_t compress_and_pad_into(std::span<std::uint8_t> out, ByteView payload) {
  ZSTD_CCtx* cctx = compressor();
  const std::size_t bound = ZSTD_compressBound(payload.size());
  const void* src = payload.empty() ? &kNothing : payload.data();
  // Up to the window's size the level's own parameters for a payload of
  // that size are exactly the format's (the window never exceeds the
  // payload), so the simple call writes the same frame without resolving
  // the context's parameters again for every payload; above it, the
  // window has to be set.
  const std::size_t n =
      payload.size() <= kSimpleCallMaxBytes
          ? ZSTD_compressCCtx(cctx, out.data() + kLengthPrefix, bound, src, payload.size(),
                              kCompressionLevel)
          : ZSTD_compress2(cctx, out.data() + kLengthPrefix, bound, src, payload.size());
  if (ZSTD_isError(n)) {
    sodium_memzero(out.data(), out.size());
    throw InternalCryptoFailure("zstd compression failed");
  }
  if (n > std::numeric_limits<std::uint32_t>::max() - 2 * 65'536) {
    sodium_memzero(out.data(), out.size());
    throw InternalCryptoFailure("payload too large to pad");
  }
  // Zeros after the frame up to the end of the room, not just the bucket:
  // nothing the compressor may have left past the frame survives in the
  // part that is cut off.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(kLengthPrefix + n), out.end(), 0);
  const auto len = static_cast<std::uint32_t>(n);
  out[0] = static_cast<std::uint8_t>(len);
  out[1] = static_cast<std::uint8_t>(len >> 8);
  out[2] = static_cast<std::uint8_t>(len >> 16);
  out[3] = static_cast<std::uint8_t>(len >> 24);
  return padded_size(n);
}

}  // namespace

Bytes compress_and_pad(ByteView payload) {
  // Compress straight into the padded layout and cut the buffer to its
  // bucket. It is sized up front, so it is never reallocated and no copy of
  // the compressed payload is left in freed memory.
  Bytes out(padded_room(payload.size()));
  const std::size_t total = compress_and_pad_into(out, payload);
  out.resize(total);
  return out;
}

CoreResult<Bytes> unpad_and_decompress(ByteView padded) {
  if (padded.size() < kLengthPrefix)
    return CoreError::padding();
  const std::uint64_t len = read_le32(padded.data());
  if (len + kLengthPrefix > padded.size())
    return CoreError::padding();
  return decompress_capped(padded.subspan(kLengthPrefix, static_cast<std::size_t>(len)));
}

Bytes seal_blob(FixedView<kAeadKeyBytes> key, ByteView associated_data, ByteView payload) {
  const SecretArray<kAeadKeyBytes> key_copy(key);
  // One buffer from start to end: the nonce, then the padded payload laid
  // out behind it and encrypted in place, then the tag. The plaintext exists
  // only where its ciphertext ends up, so there is no copy of it to wipe and
  // no second pass over the bytes.
  Bytes out(kAeadNonceBytes + padded_room(payload.size()) + kAeadTagBytes);
  const std::span<std::uint8_t> all(out);
  random_fill(all.first<kAeadNonceBytes>());
  const std::span<std::uint8_t> room =
      all.subspan(kAeadNonceBytes, out.size() - kSealedBlobOverhead);
  const std::size_t s = compress_and_pad_into(room, payload);
  const FixedView<kAeadNonceBytes> nonce = all.first<kAeadNonceBytes>();
  aead_encrypt_in_place(key_copy, nonce, all.subspan(kAeadNonceBytes, s + kAeadTagBytes),
                        associated_data);
  // Only ciphertext and zeros are left, so cutting the buffer (and returning
  // spare room when the payload compressed well) leaves no plaintext behind.
  out.resize(kSealedBlobOverhead + s);
  if (out.capacity() / 2 > out.size())
    out.shrink_to_fit();
  return out;
}

CoreResult<Bytes> open_blob(FixedView<kAeadKeyBytes> key, ByteView associated_data, ByteView blob) {
  if (blob.size() < kAeadNonceBytes)
    return CoreError::decrypt();
  const SecretArray<kAeadKeyBytes> key_copy(key);
  const FixedView<kAeadNonceBytes> nonce = blob.first<kAeadNonceBytes>();
  std::optional<Bytes> padded =
      aead_decrypt(key_copy, nonce, blob.subspan(kAeadNonceBytes), associated_data);
  const WipeOnExit wipe_padded(padded);
  if (!padded)
    return CoreError::decrypt();
  return unpad_and_decompress(*padded);
}

}  // namespace vel::crypto
