// The payload codec and the sealed blob: padding layout and buckets, the
// decompression cap, and the tamper table of the sealed format.
#include "core/crypto/sealed.hpp"

#include <zstd.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto/files.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"
#include "test_util.hpp"

namespace vel::crypto {
namespace {

using test::bytes_of;
using test::fixed;
using test::pseudo_random;
using test::to_vec;
using test::unhex;

const std::vector<std::uint8_t> kKey =
    unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// The view points into kKey, which lives as long as the program, so it stays valid wherever a test
// passes it on.
FixedView<32> key() {
  return fixed<32>(kKey);
}

// Reads the little-endian length in the first four bytes, so fd 00 00 00 gives 253. The caller
// must pass at least four bytes. The top byte is widened to unsigned first, because shifting a
// promoted int of 80 hex or more by 24 would reach the sign bit.
std::uint32_t prefix(const Bytes& padded) {
  return padded[0] | padded[1] << 8 | padded[2] << 16 | static_cast<std::uint32_t>(padded[3]) << 24;
}

// Makes a standalone frame for the decoder tests. Without the content size flag the frame does not
// say how long its content is, so a reader learns that only by decoding.
Bytes zstd_frame(const Bytes& content, bool with_content_size) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, with_content_size ? 1 : 0);
  // compressBound is zstd's worst case for this input size, so one call has enough room even for
  // incompressible content.
  Bytes out(ZSTD_compressBound(content.size()));
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), content.data(), content.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Records a test failure if r holds a value, and returns Crypto then because there is no error to
// read. The tests below expect other kinds, so the comparison fails as well.
CoreErrorKind error_kind(const CoreResult<Bytes>& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? CoreErrorKind::Crypto : r.error().kind();
}

// The bucket must hold the data and its 4-byte length: 252 + 4 fills 256, while 253 needs 512.
// Sizes double up to 65'536 and then grow in steps of 65'536, so 131'069 goes to 196'608 and not
// to 262'144.
TEST(PayloadCodec, BucketTable) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 256},           {1, 256},
      {252, 256},         {253, 512},
      {508, 512},         {509, 1024},
      {1020, 1024},       {1021, 2048},
      {65'532, 65'536},   {65'533, 131'072},
      {131'068, 131'072}, {131'069, 196'608},
      {200'000, 262'144}, {1'000'000, 1'048'576},
  };
  for (const auto& [len, size] : cases) {
    EXPECT_EQ(padded_size(len), size) << len;
    const Bytes padded = pad_payload(Bytes(len, 0x5a));
    ASSERT_EQ(padded.size(), size) << len;
    EXPECT_EQ(prefix(padded), len);
  }
}

TEST(PayloadCodec, PaddedLayoutGoldenBytes) {
  // An empty payload has a length of zero and zero fill, so the whole bucket is zeros. The same
  // buffer then becomes the second expectation by setting four bytes.
  Bytes want(256, 0);
  EXPECT_EQ(pad_payload({}), want);
  want[0] = 3;
  want[4] = 'a';
  want[5] = 'b';
  want[6] = 'c';
  EXPECT_EQ(pad_payload(bytes_of("abc")), want);
  // 253 bytes of data: prefix fd 00 00 00, data, then 255 zero bytes.
  const Bytes p = pad_payload(Bytes(253, 0xee));
  EXPECT_EQ(std::vector(p.begin(), p.begin() + 4), unhex("fd000000"));
  EXPECT_EQ(std::count(p.begin() + 4, p.begin() + 257, 0xee), 253);
  EXPECT_EQ(std::count(p.begin() + 257, p.end(), 0), 255);
}

TEST(PayloadCodec, CompressedLengthDecidesTheBucket) {
  // Incompressible payloads of nearby sizes hit each boundary of the table
  // exactly once their compressed length is what is asked for.
  const std::pair<std::size_t, std::size_t> boundaries[] = {
      {252, 256}, {253, 512}, {65'532, 65'536}, {65'533, 131'072}};
  for (const auto& [target, bucket] : boundaries) {
    bool found = false;
    // Random data does not shrink, and the frame adds a few bytes around it, so the payload that
    // compresses to the target is slightly shorter than it. The search starts 40 bytes below and
    // stops at the first hit.
    for (std::size_t n = target - 40; n <= target && !found; ++n) {
      const Bytes payload = pseudo_random(n, n);
      const Bytes padded = compress_and_pad(payload);
      // The prefix holds the compressed length, not that of the payload, which is why it is
      // compared with the target here.
      if (prefix(padded) != target)
        continue;
      found = true;
      EXPECT_EQ(padded.size(), bucket) << target;
      const auto back = unpad_and_decompress(padded);
      ASSERT_TRUE(back.ok()) << target;
      EXPECT_EQ(*back, payload);
    }
    EXPECT_TRUE(found) << "no payload compresses to " << target << " bytes";
  }
}

// The frame inside the padding is exactly what zstd writes with the format's
// parameters (the fastest level, a 128 KiB window, the content size, no
// checksum), whichever call makes it: peers and stored blobs hold these
// bytes. Sizes on both sides of each of zstd's own parameter tables and of
// the window, compressible and not.
TEST(PayloadCodec, FrameIsTheFormatsZstdFrame) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1);
  // The window is given as a power of two: 2^17 = 131'072 bytes, or 128 KiB. The sizes below
  // include one byte less and one byte more than that.
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 17);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0);
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{16'384}, std::size_t{16'385},
        std::size_t{131'071}, std::size_t{131'072}, std::size_t{131'073}, std::size_t{262'145}}) {
    for (const bool compressible : {true, false}) {
      Bytes payload = pseudo_random(n, n + 7);
      if (compressible) {
        // Random bytes choose among nearby letters of a nine-letter pattern, so the text has
        // repeats but is not periodic. The index is taken mod 9 and never reaches the literal's
        // terminating zero.
        for (std::size_t i = 0; i < payload.size(); ++i)
          payload[i] = static_cast<std::uint8_t>("abcabdabe"[(i * 5 + payload[i] % 3) % 9]);
      }
      Bytes frame(ZSTD_compressBound(n));
      // Resetting only the session starts a new frame and keeps the parameters set above.
      ZSTD_CCtx_reset(c, ZSTD_reset_session_only);
      const std::size_t len = ZSTD_compress2(c, frame.data(), frame.size(),
                                             payload.empty() ? nullptr : payload.data(), n);
      ASSERT_FALSE(ZSTD_isError(len)) << n;
      frame.resize(len);
      const Bytes padded = compress_and_pad(payload);
      ASSERT_EQ(prefix(padded), len) << n << " " << compressible;
      // The frame starts after the 4-byte prefix. Comparing the bytes, and not just decoding them,
      // catches a changed parameter that would still give a readable frame.
      EXPECT_EQ(Bytes(padded.begin() + 4, padded.begin() + 4 + static_cast<std::ptrdiff_t>(len)),
                frame)
          << n << " " << compressible;
      EXPECT_EQ(padded.size(), padded_size(len)) << n;
    }
  }
  ZSTD_freeCCtx(c);
}

TEST(PayloadCodec, UnpaddingAndDecodingFailures) {
  const Bytes frame = zstd_frame(to_vec(bytes_of("hello")), true);
  Bytes good = pad_payload(frame);
  ASSERT_EQ(unpad_and_decompress(good).value(), to_vec(bytes_of("hello")));

  // Fill bytes are ignored, whatever they hold.
  Bytes noisy = good;
  // Fill starts right after the prefix and the frame. It lies inside the encrypted part of a blob,
  // so the decoder does not have to check it.
  for (std::size_t i = 4 + frame.size(); i < noisy.size(); ++i)
    noisy[i] = 0xff;
  EXPECT_EQ(unpad_and_decompress(noisy).value(), to_vec(bytes_of("hello")));

  // Two standard frames one after the other read as their concatenation.
  Bytes two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  EXPECT_EQ(unpad_and_decompress(pad_payload(two)).value(), to_vec(bytes_of("hellohello")));

  Bytes claims_more = good;
  claims_more[0] = 253;  // 253 + 4 > 256
  Bytes claims_all = good;
  claims_all[0] = 252;  // exactly to the end: the frame is followed by zeros
  Bytes truncated = frame;
  truncated.pop_back();
  // This zero byte is counted by the prefix once padded, so it is data and not fill, and the
  // decoder must refuse it as the start of another frame.
  Bytes trailing = frame;
  trailing.push_back(0x00);
  Bytes bad_magic = frame;
  bad_magic[0] ^= 0xff;

  // Padding means the prefix and the buffer size disagree; Decompress means the prefix fits but
  // the bytes it covers are not whole zstd frames. A four-byte input with prefix 1 needs 5 bytes,
  // so it fails at the first stage.
  const std::pair<const char*, std::pair<Bytes, CoreErrorKind>> cases[] = {
      {"empty", {Bytes{}, CoreErrorKind::Padding}},
      {"3 bytes", {Bytes(3, 0), CoreErrorKind::Padding}},
      {"prefix past the end", {claims_more, CoreErrorKind::Padding}},
      {"prefix of 1 with no data", {unhex("01000000"), CoreErrorKind::Padding}},
      {"no data", {pad_payload({}), CoreErrorKind::Decompress}},
      {"frame followed by fill", {claims_all, CoreErrorKind::Decompress}},
      {"truncated frame", {pad_payload(truncated), CoreErrorKind::Decompress}},
      {"garbage after the frame", {pad_payload(trailing), CoreErrorKind::Decompress}},
      {"not a frame", {pad_payload(bad_magic), CoreErrorKind::Decompress}},
      {"random bytes", {pad_payload(pseudo_random(100, 7)), CoreErrorKind::Decompress}},
  };
  for (const auto& [name, c] : cases) {
    EXPECT_EQ(error_kind(unpad_and_decompress(c.first)), c.second) << name;
  }
}

TEST(PayloadCodec, OutputCapOfFourMebibytes) {
  // Frames of zeros, with and without a declared content size: the cap holds
  // while decoding, not only by what a frame declares.
  for (const bool declared : {true, false}) {
    // Zeros compress extremely well, so a small input can ask for a huge output. One byte past the
    // cap tests the exact limit, three times the cap a frame that goes far beyond it.
    const Bytes at_cap = zstd_frame(Bytes(kMaxPayloadBytes, 0), declared);
    const Bytes over_cap = zstd_frame(Bytes(kMaxPayloadBytes + 1, 0), declared);
    const Bytes far_over = zstd_frame(Bytes(3 * kMaxPayloadBytes, 0), declared);
    const auto ok = unpad_and_decompress(pad_payload(at_cap));
    ASSERT_TRUE(ok.ok()) << declared;
    EXPECT_EQ(ok->size(), kMaxPayloadBytes);
    EXPECT_EQ(std::count(ok->begin(), ok->end(), 0), static_cast<std::ptrdiff_t>(kMaxPayloadBytes));
    EXPECT_EQ(error_kind(unpad_and_decompress(pad_payload(over_cap))), CoreErrorKind::TooLarge)
        << declared;
    EXPECT_EQ(error_kind(unpad_and_decompress(pad_payload(far_over))), CoreErrorKind::TooLarge)
        << declared;
  }
  // Two frames that together pass the cap.
  Bytes halves = zstd_frame(Bytes(kMaxPayloadBytes / 2, 0), false);
  // Half the cap and half the cap plus one add up to one byte too many, though each frame alone is
  // within it. The count has to run across frames.
  const Bytes rest = zstd_frame(Bytes(kMaxPayloadBytes / 2 + 1, 0), false);
  halves.insert(halves.end(), rest.begin(), rest.end());
  EXPECT_EQ(error_kind(unpad_and_decompress(pad_payload(halves))), CoreErrorKind::TooLarge);

  // The same through the sealed blob.
  const auto at =
      open_blob(key(), label_bytes(DEVICE_LABEL),
                seal_blob(key(), label_bytes(DEVICE_LABEL), Bytes(kMaxPayloadBytes, 0)));
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at->size(), kMaxPayloadBytes);
  // Sealing takes the oversized payload without complaint; it is opening that refuses it.
  const auto over =
      open_blob(key(), label_bytes(DEVICE_LABEL),
                seal_blob(key(), label_bytes(DEVICE_LABEL), Bytes(kMaxPayloadBytes + 1, 0)));
  EXPECT_EQ(error_kind(over), CoreErrorKind::TooLarge);
}

TEST(SealedBlob, LayoutWithAKnownNonce) {
  // With the random source pinned, the blob is the nonce followed by the
  // XChaCha20-Poly1305 ciphertext of the padded payload under the label.
  const auto previous = set_random_source_override_for_testing([](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(0xa0 + i);
    return true;
  });
  const auto payload = bytes_of("a payload that is sealed");
  const Bytes blob = seal_blob(key(), label_bytes(PUSH_LABEL), payload);
  set_random_source_override_for_testing(previous);

  // 24 bytes of nonce, the smallest bucket of 256 and 16 bytes of tag make 296. The short text
  // compresses to well under 252 bytes.
  ASSERT_EQ(blob.size(), 24U + 256U + 16U);
  const auto nonce = unhex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7");
  EXPECT_EQ(std::vector(blob.begin(), blob.begin() + 24), nonce);
  const auto padded =
      aead_decrypt(key(), fixed<24>(nonce), std::span(blob).subspan(24), label_bytes(PUSH_LABEL));
  ASSERT_TRUE(padded.has_value());
  const std::uint32_t len = prefix(*padded);
  // The length must be known to lie inside the buffer before zstd is given a pointer and that many
  // bytes to read.
  ASSERT_LE(len + 4, padded->size());
  Bytes plain(100);
  const std::size_t n = ZSTD_decompress(plain.data(), plain.size(), padded->data() + 4, len);
  ASSERT_FALSE(ZSTD_isError(n));
  plain.resize(n);
  EXPECT_EQ(plain, to_vec(payload));
  EXPECT_TRUE(std::all_of(padded->begin() + 4 + len, padded->end(), [](auto b) { return b == 0; }));
}

// Sealing builds the blob in one buffer; it must give exactly the bytes of
// the two-step form (pad, then encrypt) for payloads in every kind of bucket,
// and return the room a well-compressing payload did not need.
TEST(SealedBlob, SameBytesAsPaddingThenEncrypting) {
  // The pinned source gives every blob the nonce 1, 2, 3 and so on, which fixed_nonce repeats for
  // the two-step form. With random nonces the two results could not be compared.
  const auto previous = set_random_source_override_for_testing([](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(i + 1);
    return true;
  });
  std::array<std::uint8_t, 24> fixed_nonce{};
  for (std::size_t i = 0; i < fixed_nonce.size(); ++i)
    fixed_nonce[i] = static_cast<std::uint8_t>(i + 1);
  for (const Bytes& payload :
       {Bytes{}, to_vec(bytes_of("hi")), pseudo_random(300, 1), pseudo_random(65'532, 2),
        pseudo_random(65'533, 3), pseudo_random(kFileChunkBytes, 4), Bytes(kFileChunkBytes, 'x')}) {
    const Bytes blob = seal_blob(key(), label_bytes(FILE_LABEL), payload);
    Bytes want(fixed_nonce.begin(), fixed_nonce.end());
    const Bytes ct =
        aead_encrypt(key(), fixed_nonce, compress_and_pad(payload), label_bytes(FILE_LABEL));
    want.insert(want.end(), ct.begin(), ct.end());
    EXPECT_EQ(blob, want) << payload.size();
    // The capacity may be at most twice the size: a 296-byte blob may keep no more than 592 bytes.
    // A buffer sized for the worst case has to be shrunk when the payload compresses well.
    EXPECT_LT(blob.capacity(), 2 * blob.size() + 1) << payload.size();
  }
  set_random_source_override_for_testing(previous);
}

TEST(SealedBlob, RoundTripsAndFreshNonces) {
  const Bytes empty = seal_blob(key(), label_bytes(DEVICE_LABEL), {});
  EXPECT_EQ(empty.size(), 296U);
  EXPECT_EQ(open_blob(key(), label_bytes(DEVICE_LABEL), empty).value(), Bytes{});

  for (const Bytes& payload :
       {to_vec(bytes_of("hi")), pseudo_random(1 << 20, 3), Bytes(300'000, 'x')}) {
    const Bytes a = seal_blob(key(), label_bytes(LOCAL_STORE_LABEL), payload);
    // Same key, label and payload as the line before, so a difference can come only from a fresh
    // nonce. Both blobs must still open to the payload.
    const Bytes b = seal_blob(key(), label_bytes(LOCAL_STORE_LABEL), payload);
    EXPECT_NE(a, b);
    EXPECT_EQ(open_blob(key(), label_bytes(LOCAL_STORE_LABEL), a).value(), payload);
    EXPECT_EQ(open_blob(key(), label_bytes(LOCAL_STORE_LABEL), b).value(), payload);
  }
}

TEST(SealedBlob, TamperTable) {
  const auto label = label_bytes(DEVICE_LABEL);
  const Bytes blob = seal_blob(key(), label, bytes_of("hi"));
  ASSERT_TRUE(open_blob(key(), label, blob).ok());

  // Every flipped bit.
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    Bytes t = blob;
    t[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
    ASSERT_EQ(error_kind(open_blob(key(), label, t)), CoreErrorKind::Decrypt) << "bit " << bit;
  }

  // Another key; every other label, a label cut short or extended, none.
  Bytes other_key = kKey;
  other_key[0] ^= 1;
  EXPECT_EQ(error_kind(open_blob(fixed<32>(other_key), label, blob)), CoreErrorKind::Decrypt);
  // The label is authenticated but not stored in the blob, so a blob sealed for one purpose does
  // not open under the label of another.
  for (const std::string_view other :
       {LOCAL_STORE_LABEL, PUSH_LABEL, CHANNEL_LABEL, KEY_WRAP_LABEL, FILE_LABEL, BACKUP_SALT_LABEL,
        BACKUP_INFO_LABEL, TOKEN_LABEL, DEVICE_LABEL.substr(0, 13), std::string_view()}) {
    EXPECT_EQ(error_kind(open_blob(key(), label_bytes(other), blob)), CoreErrorKind::Decrypt)
        << other;
  }
  Bytes longer(label.begin(), label.end());
  longer.push_back(0);
  EXPECT_EQ(error_kind(open_blob(key(), longer, blob)), CoreErrorKind::Decrypt);

  // Short, truncated and extended inputs.
  for (const std::size_t n : {0UL, 1UL, 23UL, 24UL, 39UL, 40UL, blob.size() - 1}) {
    EXPECT_EQ(error_kind(open_blob(key(), label, std::span(blob).first(n))), CoreErrorKind::Decrypt)
        << n << " bytes";
  }
  Bytes extended = blob;
  extended.push_back(0);
  EXPECT_EQ(error_kind(open_blob(key(), label, extended)), CoreErrorKind::Decrypt);
}

TEST(SealedBlob, ARandomSourceFailureProducesNoBlob) {
  // A blob sealed with a failed or repeated nonce would be worse than none, so sealing has to
  // throw and not fall back to other bytes.
  const auto previous =
      set_random_source_override_for_testing([](std::span<std::uint8_t>) { return false; });
  EXPECT_THROW((void)seal_blob(key(), label_bytes(DEVICE_LABEL), bytes_of("x")),
               RandomSourceFailure);
  // The former source is put back after the throw has been caught, so code that runs later can
  // draw random bytes again.
  set_random_source_override_for_testing(previous);
}

}  // namespace
}  // namespace vel::crypto
