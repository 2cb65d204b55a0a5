// Files in chunks: chunking, position binding, key text; and the labels and
// error texts that the sealed formats depend on.
#include "core/crypto/files.hpp"

#include <gtest/gtest.h>

#include "core/crypto/error.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::pseudo_random;
using test::to_vec;
using test::unhex;

// Opens each chunk under its own position and joins the plaintexts. A chunk that fails is reported
// and left out, so the caller's comparison with the whole file fails too. EXPECT is used because
// ASSERT needs a function returning void.
Bytes open_all(const EncryptedFile& f) {
  Bytes out;
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    const auto chunk = open_file_chunk(f.key, i, f.chunks[i]);
    EXPECT_TRUE(chunk.ok()) << "chunk " << i;
    if (chunk.ok())
      out.insert(out.end(), chunk->begin(), chunk->end());
  }
  return out;
}

TEST(Labels, FrozenValues) {
  // These bytes are part of every stored and transmitted sealed format.
  EXPECT_EQ(DEVICE_LABEL, "veyra.device.1");
  EXPECT_EQ(LOCAL_STORE_LABEL, "veyra.store1");
  EXPECT_EQ(PUSH_LABEL, "veyra.push1");
  EXPECT_EQ(CHANNEL_LABEL, "veyra.chan.1");
  EXPECT_EQ(KEY_WRAP_LABEL, "veyra.keywrap.1");
  // The associated data test below splits at byte 12, the length of this label, so a label of
  // another length breaks that test as well.
  EXPECT_EQ(FILE_LABEL, "veyra.file.1");
  EXPECT_EQ(BACKUP_SALT_LABEL, "veyra.bk.salt.1");
  EXPECT_EQ(BACKUP_INFO_LABEL, "veyra.bk.key.1");
  EXPECT_EQ(TOKEN_LABEL, "veyra.token.1");
}

TEST(CoreErrorText, EveryKind) {
  // The second channel key row uses a negative channel and the lowest 32-bit epoch, so both signs
  // have to survive formatting.
  const std::pair<CoreError, const char*> cases[] = {
      {CoreError::decompress(), "decompression failed"},
      {CoreError::too_large(), "message too large"},
      {CoreError::padding(), "malformed padding"},
      {CoreError::encode("out of memory"), "encoding error: out of memory"},
      {CoreError::decode("missing field `account`"), "decoding error: missing field `account`"},
      {CoreError::bad_signature(), "bad signature"},
      {CoreError::bad_key("wrap key"), "bad key: wrap key"},
      {CoreError::decrypt(), "decryption failed"},
      {CoreError::no_session(), "no session with this user and no one-time key supplied"},
      {CoreError::no_channel_key(5, 2), "no key for channel 5 epoch 2"},
      {CoreError::no_channel_key(-9, -2147483648), "no key for channel -9 epoch -2147483648"},
      {CoreError::invalid_profile("name"), "invalid profile: name"},
      {CoreError::crypto("bad message"), "crypto error: bad message"},
  };
  for (const auto& [err, text] : cases) {
    EXPECT_EQ(err.text(), text);
    // A CoreError turns into a plain vel::Error without losing its text or gaining a cause.
    const vel::Error plain = err;
    EXPECT_EQ(plain.text(), text);
    EXPECT_TRUE(plain.causes.empty());
  }
  // Pins the relative order of two enumerators, so moving Crypto ahead of Decompress fails here.
  EXPECT_LT(static_cast<int>(CoreErrorKind::Decompress), static_cast<int>(CoreErrorKind::Crypto));
}

TEST(FileChunks, AssociatedDataIsLabelAndLittleEndianIndex) {
  // All eight bytes of this index differ, so a wrong byte order or a dropped byte cannot go
  // unnoticed. The low byte 08 comes first, right after the 12 label bytes.
  const auto ad = file_chunk_associated_data(0x0102030405060708ULL);
  const Bytes label(FILE_LABEL.begin(), FILE_LABEL.end());
  EXPECT_EQ(std::vector(ad.begin(), ad.begin() + 12), label);
  EXPECT_EQ(std::vector(ad.begin() + 12, ad.end()), unhex("0807060504030201"));
  const auto one = file_chunk_associated_data(1);
  EXPECT_EQ(std::vector(one.begin() + 12, one.end()), unhex("0100000000000000"));
}

TEST(FileChunks, ChunkBoundaries) {
  // Pairs of file size and expected chunk count. An empty file still has one chunk, an exact
  // multiple adds no empty chunk at the end, and 3 full chunks plus 5 bytes make 4.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 1}, {1, 1}, {kFileChunkBytes, 1}, {kFileChunkBytes + 1, 2}, {3 * kFileChunkBytes + 5, 4}};
  for (const auto& [size, chunks] : cases) {
    const Bytes file = pseudo_random(size, size);
    const EncryptedFile f = encrypt_file(file);
    ASSERT_EQ(f.chunks.size(), chunks) << size;
    EXPECT_EQ(open_all(f), file) << size;
    if (size == kFileChunkBytes + 1) {
      // The second chunk holds the single byte left over and opens to exactly that, with no filler
      // up to the chunk size.
      EXPECT_EQ(open_file_chunk(f.key, 1, f.chunks[1]).value(), Bytes{file.back()});
    }
  }
}

TEST(FileChunks, TamperTable) {
  const Bytes file = pseudo_random(kFileChunkBytes + 100, 11);
  const EncryptedFile f = encrypt_file(file);
  // The same plaintext encrypted again, so the failures with its key and chunk below come from the
  // fresh key and not from different content.
  const EncryptedFile other = encrypt_file(file);
  ASSERT_EQ(f.chunks.size(), 2U);

  // Only a Decrypt error counts as failing here; an error of another kind makes the check fail.
  auto fails = [](const CoreResult<Bytes>& r) {
    return !r.ok() && r.error().kind() == CoreErrorKind::Decrypt;
  };
  // Swapped positions, an index beyond the file, another file's key or chunk.
  EXPECT_TRUE(fails(open_file_chunk(f.key, 1, f.chunks[0])));
  EXPECT_TRUE(fails(open_file_chunk(f.key, 0, f.chunks[1])));
  EXPECT_TRUE(fails(open_file_chunk(f.key, 2, f.chunks[1])));
  // The low 32 bits of this index are zero. If the index were cut to 32 bits it would read as 0,
  // and chunk 0 would open.
  EXPECT_TRUE(fails(open_file_chunk(f.key, 1ULL << 32, f.chunks[0])));
  EXPECT_TRUE(fails(open_file_chunk(other.key, 0, f.chunks[0])));
  EXPECT_TRUE(fails(open_file_chunk(f.key, 0, other.chunks[0])));
  // A chunk is not a blob of any other role.
  EXPECT_TRUE(fails(open_blob(f.key, label_bytes(FILE_LABEL), f.chunks[0])));
  // Flipped bits at the nonce, the body and the tag; truncation.
  Bytes t = f.chunks[1];
  // Offsets 0 and 23 are the first and last nonce bytes, 24 is the first byte after the nonce, and
  // the last offset falls in the tag.
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{23}, std::size_t{24}, t.size() / 2, t.size() - 1}) {
    // Each round alters a new copy, so exactly one bit differs from the good chunk.
    Bytes u = t;
    u[at] ^= 0x40;
    EXPECT_TRUE(fails(open_file_chunk(f.key, 1, u))) << at;
  }
  EXPECT_TRUE(fails(open_file_chunk(f.key, 1, std::span(t).first(t.size() - 1))));
  // At 23 bytes the input is shorter than the nonce itself, and this too has to end in a Decrypt
  // error.
  EXPECT_TRUE(fails(open_file_chunk(f.key, 1, std::span(t).first(23))));
}

TEST(FileChunks, FreshKeysAndKeyText) {
  const Bytes file = to_vec(test::bytes_of("same file"));
  const EncryptedFile a = encrypt_file(file);
  const EncryptedFile b = encrypt_file(file);
  EXPECT_NE(to_vec(a.key.span()), to_vec(b.key.span()));
  EXPECT_NE(a.chunks[0], b.chunks[0]);

  const std::string text = file_key_text(a.key);
  // Two hex digits per byte, so 64 digits stand for a 32-byte key.
  ASSERT_EQ(text.size(), 64U);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto back = file_key_from_text(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(to_vec(back->span()), to_vec(a.key.span()));

  std::string upper = text;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-case digits are accepted on reading, although file_key_text writes lower case.
  EXPECT_TRUE(file_key_from_text(upper).has_value());
  std::string with_g = text;
  with_g[10] = 'g';
  // The bad texts are an odd length, 31 whole bytes, a non-hex digit at the right length, 33
  // bytes, and nothing at all. Valid hex alone is not enough; the length must be exact.
  for (const std::string& bad :
       {text.substr(0, 63), text.substr(0, 62), with_g, text + "00", std::string()}) {
    EXPECT_FALSE(file_key_from_text(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vel::crypto
