// File encryption in chunks: a fresh 32-byte key per file; the file is cut
// into chunks of 512 KiB and each chunk is a sealed blob whose associated data
// is FILE_LABEL followed by the chunk index (u64 little-endian), so chunks
// cannot be reordered, dropped from the middle or moved between files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/error.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace vel::crypto {

inline constexpr std::size_t kFileChunkBytes = 524'288;
inline constexpr std::size_t kFileKeyBytes = 32;
using FileKey = SecretArray<kFileKeyBytes>;

struct EncryptedFile {
  FileKey key;
  std::vector<Bytes> chunks;  // sealed chunks, in index order; at least one
};

// Encrypts a whole file. An empty file gives one sealed empty chunk.
// Throws RandomSourceFailure.
EncryptedFile encrypt_file(ByteView file);

// Opens chunk `index` of a file; errors as open_blob.
CoreResult<Bytes> open_file_chunk(FixedView<kFileKeyBytes> key, std::uint64_t index,
                                  ByteView sealed_chunk);

// The 20 bytes of associated data of chunk `index`.
std::array<std::uint8_t, 20> file_chunk_associated_data(std::uint64_t index);

// The key as 64 lower-case hex digits, and back. The reader refuses anything
// that is not exactly 32 bytes of hex (the caller reports "bad file key").
std::string file_key_text(FixedView<kFileKeyBytes> key);
std::optional<FileKey> file_key_from_text(std::string_view text);

}  // namespace vel::crypto
