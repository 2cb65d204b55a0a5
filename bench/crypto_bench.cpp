// Sealing, opening and file encryption against the raw primitives beneath
// them (zstd level 1 and libsodium's XChaCha20-Poly1305) on the same bytes in
// the same run. The summary at the end prints each timing as a ratio of its
// baseline.
//
// File chunks have a second reference, their floor: what the chunk format
// itself forces, done by hand with nothing else (compress, pad to the bucket
// of 64 KiB multiples, one AEAD pass over the padded size; for opening, the
// AEAD pass and the decompression). It shows how far the format puts sealing
// above raw AEAD, and how close our code comes to the format's cost.
#include <sodium.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/random.h>

#include "bench/ratio_reporter.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/device.hpp"
#include "core/crypto/files.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"

namespace {

using namespace vel::crypto;

const std::vector<std::uint8_t> kKey(32, 0x42);
FixedView<32> key() {
  return FixedView<32>(kKey.data(), 32);
}

// A message-like 1 KiB payload: a content envelope with text in it.
Bytes message_payload() {
  std::string s = "\x01ovc{\"kind\":\"text\",\"text\":\"";
  const char* words[] = {"meet ",  "at ",    "the ",    "usual ", "place ", "after ", "the ",
                         "raid, ", "bring ", "snacks ", "and ",   "the ",   "new ",   "map "};
  for (std::size_t i = 0; s.size() < 1000; ++i)
    s += words[(i * 7) % 14];
  s += "\",\"mentions\":[]}";
  s.resize(1024, ' ');
  return Bytes(s.begin(), s.end());
}

Bytes random_file(std::size_t n) {
  Bytes out(n);
  std::uint64_t x = 88172645463325252ULL;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

void os_nonce(std::uint8_t* out) {
  if (getrandom(out, 24, 0) != 24)
    std::abort();
}

// ---- seal and open a 1 KiB payload

void BM_Seal1KiB(benchmark::State& st) {
  const Bytes payload = message_payload();
  for (auto _ : st) {
    Bytes blob = seal_blob(key(), label_bytes(DEVICE_LABEL), payload);
    benchmark::DoNotOptimize(blob);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

void BM_Seal1KiB_baseline(benchmark::State& st) {
  const Bytes payload = message_payload();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  for (auto _ : st) {
    // The same work by hand: compress, lay out the bucket, encrypt.
    Bytes padded(4 + ZSTD_compressBound(payload.size()));
    const std::size_t n = ZSTD_compressCCtx(cctx, padded.data() + 4, padded.size() - 4,
                                            payload.data(), payload.size(), 1);
    const std::size_t s = padded_size(n);
    padded.resize(s, 0);
    std::memcpy(padded.data(), &n, 4);
    Bytes blob(24 + s + 16);
    os_nonce(blob.data());
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        blob.data() + 24, nullptr, padded.data(), s, label_bytes(DEVICE_LABEL).data(),
        DEVICE_LABEL.size(), nullptr, blob.data(), kKey.data());
    benchmark::DoNotOptimize(blob);
  }
  ZSTD_freeCCtx(cctx);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

// A 1 KiB channel message sealed and signed as a sender does, against the
// same by hand: zstd, the padded bucket, one AEAD pass, one Ed25519
// signature of the context, nonce and ciphertext, written in base64 as the
// message carries it.
void BM_SealChannel1KiB(benchmark::State& st) {
  const Bytes payload = message_payload();
  const std::string body(payload.begin(), payload.end());
  CryptoDevice device;
  device.create_channel_key(1234567, 3);
  for (auto _ : st) {
    auto out = encrypt_channel_message(device, 987654321, 1234567, 3, body);
    if (!out.ok())
      st.SkipWithError("sealing failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

void BM_SealChannel1KiB_baseline(benchmark::State& st) {
  const Bytes payload = message_payload();
  const ChannelContext context = channel_message_context(1234567, 3, 987654321);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  for (auto _ : st) {
    Bytes padded(4 + ZSTD_compressBound(payload.size()));
    const std::size_t n = ZSTD_compressCCtx(cctx, padded.data() + 4, padded.size() - 4,
                                            payload.data(), payload.size(), 1);
    const std::size_t s = padded_size(n);
    padded.resize(s, 0);
    std::memcpy(padded.data(), &n, 4);
    unsigned char nonce[24];
    os_nonce(nonce);
    Bytes signed_bytes(context.size() + 24 + s + 16);
    std::memcpy(signed_bytes.data(), context.data(), context.size());
    std::memcpy(signed_bytes.data() + context.size(), nonce, 24);
    crypto_aead_xchacha20poly1305_ietf_encrypt(signed_bytes.data() + context.size() + 24, nullptr,
                                               padded.data(), s, context.data(), context.size(),
                                               nullptr, nonce, kKey.data());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, signed_bytes.data(), signed_bytes.size(), sk);
    char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES,
                                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, sig, sizeof sig,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    benchmark::DoNotOptimize(signed_bytes);
    benchmark::DoNotOptimize(text);
  }
  ZSTD_freeCCtx(cctx);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

void BM_Open1KiB(benchmark::State& st) {
  const Bytes payload = message_payload();
  const Bytes blob = seal_blob(key(), label_bytes(DEVICE_LABEL), payload);
  for (auto _ : st) {
    auto out = open_blob(key(), label_bytes(DEVICE_LABEL), blob);
    if (!out.ok())
      st.SkipWithError("open failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

void BM_Open1KiB_baseline(benchmark::State& st) {
  const Bytes payload = message_payload();
  const Bytes blob = seal_blob(key(), label_bytes(DEVICE_LABEL), payload);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : st) {
    Bytes padded(blob.size() - 40);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            padded.data(), nullptr, nullptr, blob.data() + 24, blob.size() - 24,
            label_bytes(DEVICE_LABEL).data(), DEVICE_LABEL.size(), blob.data(), kKey.data()) != 0) {
      st.SkipWithError("decrypt failed");
    }
    std::uint32_t n = 0;
    std::memcpy(&n, padded.data(), 4);
    Bytes out(payload.size());
    benchmark::DoNotOptimize(
        ZSTD_decompressDCtx(dctx, out.data(), out.size(), padded.data() + 4, n));
    benchmark::DoNotOptimize(out);
  }
  ZSTD_freeDCtx(dctx);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * payload.size()));
}

// ---- file chunks: 4 MiB of incompressible data in 512 KiB chunks

constexpr std::size_t kFileBytes = 4 * 1024 * 1024;

void BM_EncryptFile(benchmark::State& st) {
  const Bytes file = random_file(kFileBytes);
  for (auto _ : st) {
    EncryptedFile f = encrypt_file(file);
    benchmark::DoNotOptimize(f);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

void BM_EncryptFile_baseline(benchmark::State& st) {
  const Bytes file = random_file(kFileBytes);
  for (auto _ : st) {
    // Raw AEAD over the same chunks, no codec.
    std::vector<Bytes> chunks;
    for (std::size_t off = 0; off < file.size(); off += kFileChunkBytes) {
      const std::size_t n = std::min(kFileChunkBytes, file.size() - off);
      Bytes c(24 + n + 16);
      os_nonce(c.data());
      const auto ad = file_chunk_associated_data(off / kFileChunkBytes);
      crypto_aead_xchacha20poly1305_ietf_encrypt(c.data() + 24, nullptr, file.data() + off, n,
                                                 ad.data(), ad.size(), nullptr, c.data(),
                                                 kKey.data());
      chunks.push_back(std::move(c));
    }
    benchmark::DoNotOptimize(chunks);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

// zstd with the format's parameters: the fastest level, a 128 KiB window,
// the content size in the frame header, no checksum.
ZSTD_CCtx* format_compressor() {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 17);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  return cctx;
}

// One chunk sealed by hand in the least work the format allows: compressed
// straight into the blob behind the nonce and the length, padded with zeros
// and encrypted in place.
Bytes seal_chunk_floor(ZSTD_CCtx* cctx, ByteView chunk, std::uint64_t index) {
  const std::size_t bound = ZSTD_compressBound(chunk.size());
  Bytes blob(24 + std::max(4 + bound, padded_size(bound)) + 16);
  const std::size_t n = ZSTD_compress2(cctx, blob.data() + 28, bound, chunk.data(), chunk.size());
  if (ZSTD_isError(n))
    return {};
  const std::size_t s = padded_size(n);
  const auto len = static_cast<std::uint32_t>(n);
  std::memcpy(blob.data() + 24, &len, 4);
  std::memset(blob.data() + 28 + n, 0, s - 4 - n);
  os_nonce(blob.data());
  const auto ad = file_chunk_associated_data(index);
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 24, nullptr, blob.data() + 24, s,
                                             ad.data(), ad.size(), nullptr, blob.data(),
                                             kKey.data());
  blob.resize(24 + s + 16);
  return blob;
}

void BM_EncryptFile_floor(benchmark::State& st) {
  const Bytes file = random_file(kFileBytes);
  ZSTD_CCtx* cctx = format_compressor();
  for (auto _ : st) {
    std::vector<Bytes> chunks;
    chunks.reserve((file.size() + kFileChunkBytes - 1) / kFileChunkBytes);
    for (std::size_t off = 0; off < file.size(); off += kFileChunkBytes) {
      const std::size_t n = std::min(kFileChunkBytes, file.size() - off);
      chunks.push_back(
          seal_chunk_floor(cctx, ByteView(file).subspan(off, n), off / kFileChunkBytes));
      if (chunks.back().empty()) {
        st.SkipWithError("compression failed");
        break;
      }
    }
    benchmark::DoNotOptimize(chunks);
  }
  ZSTD_freeCCtx(cctx);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

void BM_OpenFileChunk(benchmark::State& st) {
  const Bytes file = random_file(kFileChunkBytes);
  const EncryptedFile f = encrypt_file(file);
  for (auto _ : st) {
    auto out = open_file_chunk(f.key, 0, f.chunks[0]);
    if (!out.ok())
      st.SkipWithError("open failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

void BM_OpenFileChunk_baseline(benchmark::State& st) {
  const Bytes file = random_file(kFileChunkBytes);
  Bytes c(24 + file.size() + 16);
  os_nonce(c.data());
  const auto ad = file_chunk_associated_data(0);
  crypto_aead_xchacha20poly1305_ietf_encrypt(c.data() + 24, nullptr, file.data(), file.size(),
                                             ad.data(), ad.size(), nullptr, c.data(), kKey.data());
  for (auto _ : st) {
    Bytes out(file.size());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, c.data() + 24,
                                                   c.size() - 24, ad.data(), ad.size(), c.data(),
                                                   kKey.data()) != 0) {
      st.SkipWithError("decrypt failed");
    }
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

// One chunk opened by hand in the least work the format allows: one AEAD
// pass into the padded payload, then the frame decoded straight into a buffer
// of the size it declares. Empty on any failure.
Bytes open_chunk_floor(ZSTD_DCtx* dctx, ByteView blob, std::uint64_t index) {
  if (blob.size() < 24 + 16 + 4)
    return {};
  const auto ad = file_chunk_associated_data(index);
  Bytes padded(blob.size() - 40);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(padded.data(), nullptr, nullptr, blob.data() + 24,
                                                 blob.size() - 24, ad.data(), ad.size(),
                                                 blob.data(), kKey.data()) != 0) {
    return {};
  }
  std::uint32_t n = 0;
  std::memcpy(&n, padded.data(), 4);
  if (n > padded.size() - 4)
    return {};
  const unsigned long long size = ZSTD_getFrameContentSize(padded.data() + 4, n);
  if (size > kFileChunkBytes)
    return {};
  Bytes out(size);
  if (ZSTD_decompressDCtx(dctx, out.data(), out.size(), padded.data() + 4, n) != out.size())
    return {};
  return out;
}

void BM_OpenFileChunk_floor(benchmark::State& st) {
  const Bytes file = random_file(kFileChunkBytes);
  ZSTD_CCtx* cctx = format_compressor();
  const Bytes blob = seal_chunk_floor(cctx, file, 0);
  ZSTD_freeCCtx(cctx);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : st) {
    Bytes out = open_chunk_floor(dctx, blob, 0);
    if (out.size() != file.size()) {
      st.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  ZSTD_freeDCtx(dctx);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * file.size()));
}

BENCHMARK(BM_Seal1KiB);
BENCHMARK(BM_Seal1KiB_baseline);
BENCHMARK(BM_Open1KiB);
BENCHMARK(BM_SealChannel1KiB);
BENCHMARK(BM_SealChannel1KiB_baseline);
BENCHMARK(BM_Open1KiB_baseline);
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptFile_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptFile_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFileChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFileChunk_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFileChunk_floor)->Unit(benchmark::kMicrosecond);

// The ratio summary, followed by each file benchmark against its floor and
// the floor against raw AEAD: medians over the repetitions of this run.
class FloorReporter : public vel::bench::RatioReporter {
 public:
  using RatioReporter::RatioReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or only the aggregates when those are all that is
    // reported (--benchmark_report_aggregates_only).
    for (const auto& r : runs) {
      if (r.error_occurred)
        continue;
      if (r.run_type == Run::RT_Iteration)
        times_[r.run_name.str()].push_back(r.GetAdjustedRealTime());
      else if (r.aggregate_name == "median")
        medians_[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    RatioReporter::ReportRuns(runs);
  }

  void Finalize() override {
    RatioReporter::Finalize();
    std::printf("\nfile chunks against the floor the chunk format sets (medians):\n");
    for (const char* name : {"BM_EncryptFile", "BM_OpenFileChunk"}) {
      const double ours = median(name);
      const double floor = median(std::string(name) + "_floor");
      const double raw = median(std::string(name) + "_baseline");
      if (ours > 0 && floor > 0 && raw > 0) {
        std::printf("  %-24s floor %.2fx raw AEAD, ours %.3fx the floor\n", name, floor / raw,
                    ours / floor);
      }
    }
  }

 private:
  double median(const std::string& name) {
    if (auto m = medians_.find(name); m != medians_.end())
      return m->second;
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty())
      return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  ensure_sodium();
  benchmark::Initialize(&argc, argv);
  FloorReporter reporter("the raw zstd + XChaCha20-Poly1305 baseline");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
