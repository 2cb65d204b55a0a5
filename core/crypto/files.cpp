/*
 * Seals a file piece by piece under one freshly drawn key, and opens single pieces again. Sealing
 * and opening both build the associated data from the chunk index through the same function, so a
 * chunk opens only with the key and position it was sealed under.
 */
#include "core/crypto/files.hpp"

#include "core/crypto/encoding.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/sealed.hpp"

namespace vel::crypto {

std::array<std::uint8_t, 20> file_chunk_associated_data(std::uint64_t index) {
  std::array<std::uint8_t, 20> ad{};
  const auto label = label_bytes(FILE_LABEL);
  std::copy(label.begin(), label.end(), ad.begin());
  for (std::size_t i = 0; i < 8; ++i) {
    ad[FILE_LABEL.size() + i] = static_cast<std::uint8_t>(index >> (8 * i));
  }
  return ad;
}

EncryptedFile encrypt_file(ByteView file) {
  EncryptedFile out{random_secret<kFileKeyBytes>(), {}};
  // The loop below would run zero times here and leave `chunks` empty.
  if (file.empty()) {
    out.chunks.push_back(seal_blob(out.key, file_chunk_associated_data(0), {}));
    return out;
  }
  // Rounds up: 524,289 bytes give 1,048,576 / 524,288 = 2 chunks, the second holding one byte.
  out.chunks.reserve((file.size() + kFileChunkBytes - 1) / kFileChunkBytes);
  std::uint64_t index = 0;
  for (std::size_t off = 0; off < file.size(); off += kFileChunkBytes, ++index) {
    const ByteView chunk = file.subspan(off, std::min(kFileChunkBytes, file.size() - off));
    out.chunks.push_back(seal_blob(out.key, file_chunk_associated_data(index), chunk));
  }
  return out;
}

CoreResult<Bytes> open_file_chunk(FixedView<kFileKeyBytes> key, std::uint64_t index,
                                  ByteView sealed_chunk) {
  return open_blob(key, file_chunk_associated_data(index), sealed_chunk);
}

std::string file_key_text(FixedView<kFileKeyBytes> key) {
  return bytes_to_hex(key);
}

std::optional<FileKey> file_key_from_text(std::string_view text) {
  // Exactly 64 digits decode to 32 bytes, which the fixed-size view below relies on.
  if (text.size() != 2 * kFileKeyBytes)
    return std::nullopt;
  std::optional<Bytes> bytes = hex_decode(text);
  if (!bytes)
    return std::nullopt;
  FileKey key(FixedView<kFileKeyBytes>(bytes->data(), kFileKeyBytes));
  // Wipes the decoded key before its memory is released.
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

}  // namespace vel::crypto
