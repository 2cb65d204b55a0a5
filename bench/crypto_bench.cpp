// Sealing, opening and file encryption against the raw primitives beneath
// them (zstd level 1 and libsodium's XChaCha20-Poly1305) on the same bytes in
// the same run. The summary at the end prints each timing as a ratio of its
// baseline.
#include <sodium.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"
#include <sys/random.h>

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

BENCHMARK(BM_Seal1KiB);
BENCHMARK(BM_Seal1KiB_baseline);
BENCHMARK(BM_Open1KiB);
BENCHMARK(BM_Open1KiB_baseline);
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptFile_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFileChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFileChunk_baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ensure_sodium();
  return vel::bench::run_with_ratios(argc, argv, "the raw zstd + XChaCha20-Poly1305 baseline");
}
