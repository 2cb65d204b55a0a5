// The payload codec (compress, pad to a size bucket) and the sealed blob
// (random nonce followed by the XChaCha20-Poly1305 ciphertext of the padded
// payload, bound to caller-chosen associated data).
//
// Padded payload: L (u32 little-endian) | L bytes of one Zstandard frame |
// zero fill up to the bucket size S:
//   L <= 252            S = 256
//   253 <= L <= 65,532  S = the smallest power of two >= L + 4
//   L >= 65,533         S = L + 4 rounded up to a multiple of 65,536
// Sealed blob: nonce (24) | ciphertext of the padded payload with its tag (S + 16).
//
// All functions are pure and thread-safe. seal_blob throws RandomSourceFailure
// when the OS generator fails (no blob is produced then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/primitives.hpp"

namespace vel::crypto {

// Decoding stops with TooLarge once the output would exceed this.
inline constexpr std::size_t kMaxPayloadBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kSealedBlobOverhead = kAeadNonceBytes + kAeadTagBytes;

// The bucket size S for compressed data of `data_len` bytes.
std::size_t padded_size(std::size_t data_len);

// Zstandard-compresses `payload` (fastest level, 128 KiB window) and pads it.
Bytes compress_and_pad(ByteView payload);

// The padded payload built around `data`.
Bytes pad_payload(ByteView data);

// The reverse of compress_and_pad: Padding for a short input or a length
// prefix past the end, Decompress for a frame the decoder refuses or that ends
// early, TooLarge for more than kMaxPayloadBytes of output. Fill bytes are
// ignored.
CoreResult<Bytes> unpad_and_decompress(ByteView padded);

// Seals `payload` under `key` with `associated_data`: 24 + S + 16 bytes.
Bytes seal_blob(FixedView<kAeadKeyBytes> key, ByteView associated_data, ByteView payload);

// Opens a sealed blob: Decrypt for fewer than 24 bytes or a failed
// authentication (wrong key or associated data, any altered byte), then the
// errors of unpad_and_decompress.
CoreResult<Bytes> open_blob(FixedView<kAeadKeyBytes> key, ByteView associated_data, ByteView blob);

}  // namespace vel::crypto
