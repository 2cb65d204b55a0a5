#include "core/crypto/primitives.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <openssl/evp.h>

#include "core/crypto/random.hpp"

namespace vel::crypto {
namespace {

// libsodium and OpenSSL take a pointer even for zero bytes; an empty span may
// hold a null one. Point empty inputs at a harmless byte instead.
const std::uint8_t kNothing = 0;
const std::uint8_t* ptr(ByteView v) {
  return v.empty() ? &kNothing : v.data();
}

[[noreturn]] void internal_failure(const char* what) {
  throw InternalCryptoFailure(what);
}

// libsodium's own generator aborts the process when the OS source fails. The
// core never asks libsodium for randomness (it draws from random_fill), but
// sodium_init() stirs the generator; routing it to the same OS source keeps
// initialisation from touching libsodium's implementation at all. A failure
// here cannot be reported through libsodium's C interface, and no code path of
// the core reaches these callbacks after initialisation.
const char* rb_name() {
  return "veyra-getrandom";
}
void rb_buf(void* const buf, const size_t size) {
  try {
    random_fill(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buf), size));
  } catch (...) {
    std::abort();
  }
}
std::uint32_t rb_random() {
  std::uint32_t v = 0;
  rb_buf(&v, sizeof v);
  return v;
}
randombytes_implementation g_randombytes = {rb_name, rb_random, nullptr, nullptr, rb_buf, nullptr};

// The AES-256-CBC cipher object, fetched once and shared (it is immutable
// and reference-counted; contexts made from it are per call).
const EVP_CIPHER* aes_cbc_cipher() {
  static EVP_CIPHER* const cipher = [] {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    if (c == nullptr)
      internal_failure("OpenSSL AES-256-CBC is not available");
    return c;
  }();
  return cipher;
}

}  // namespace

void ensure_sodium() {
  static const bool ready = [] {
    randombytes_set_implementation(&g_randombytes);
    return sodium_init() >= 0;
  }();
  if (!ready)
    internal_failure("libsodium initialisation failed");
}

// ---------------------------------------------------------------------------
// XChaCha20-Poly1305

Bytes aead_encrypt(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                   ByteView plaintext, ByteView associated_data) {
  ensure_sodium();
  Bytes out(plaintext.size() + kAeadTagBytes);
  unsigned long long out_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data(), &out_len, ptr(plaintext), plaintext.size(), ptr(associated_data),
          associated_data.size(), nullptr, nonce.data(), key.data()) != 0 ||
      out_len != out.size()) {
    internal_failure("XChaCha20Poly1305 encryption cannot fail for valid sizes");
  }
  return out;
}

void aead_encrypt_in_place(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                           std::span<std::uint8_t> buffer, ByteView associated_data) {
  ensure_sodium();
  if (buffer.size() < kAeadTagBytes)
    internal_failure("XChaCha20Poly1305 in-place buffer has no room for the tag");
  const std::size_t n = buffer.size() - kAeadTagBytes;
  // libsodium XORs the key stream over the message and authenticates the
  // result, so the ciphertext may take the plaintext's place.
  unsigned long long out_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(buffer.data(), &out_len, buffer.data(), n,
                                                 ptr(associated_data), associated_data.size(),
                                                 nullptr, nonce.data(), key.data()) != 0 ||
      out_len != buffer.size()) {
    internal_failure("XChaCha20Poly1305 encryption cannot fail for valid sizes");
  }
}

std::optional<Bytes> aead_decrypt(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                                  ByteView ciphertext, ByteView associated_data) {
  ensure_sodium();
  if (ciphertext.size() < kAeadTagBytes)
    return std::nullopt;
  Bytes out(ciphertext.size() - kAeadTagBytes);
  unsigned long long out_len = 0;
  std::uint8_t scratch = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.empty() ? &scratch : out.data(), &out_len,
                                                 nullptr, ciphertext.data(), ciphertext.size(),
                                                 ptr(associated_data), associated_data.size(),
                                                 nonce.data(), key.data()) != 0) {
    return std::nullopt;
  }
  return out;
}

// ---------------------------------------------------------------------------
// X25519

X25519PublicKey x25519_public_key(FixedView<kX25519Bytes> secret) {
  ensure_sodium();
  X25519PublicKey pub{};
  // Fails only for a secret whose clamped scalar gives the identity, which
  // clamping rules out.
  if (crypto_scalarmult_curve25519_base(pub.data(), secret.data()) != 0) {
    internal_failure("X25519 base-point multiplication failed");
  }
  return pub;
}

X25519KeyPair x25519_keypair_from_secret(X25519Secret secret) {
  X25519KeyPair kp;
  kp.public_key = x25519_public_key(secret);
  kp.secret = std::move(secret);
  return kp;
}

X25519KeyPair x25519_generate() {
  return x25519_keypair_from_secret(random_secret<kX25519Bytes>());
}

std::optional<X25519Secret> x25519_shared_secret(FixedView<kX25519Bytes> secret,
                                                 FixedView<kX25519Bytes> peer_public) {
  ensure_sodium();
  X25519Secret shared;
  // libsodium returns -1 for an all-zero result; check it ourselves as well so
  // the refusal does not depend on that detail of the library.
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), peer_public.data()) != 0 ||
      sodium_is_zero(shared.data(), shared.size()) != 0) {
    return std::nullopt;
  }
  return shared;
}

// ---------------------------------------------------------------------------
// Ed25519

Ed25519KeyPair ed25519_keypair_from_seed(FixedView<kEd25519SeedBytes> seed) {
  ensure_sodium();
  Ed25519KeyPair kp;
  crypto_sign_ed25519_seed_keypair(kp.public_key_.data(), kp.secret_.data(), seed.data());
  return kp;
}

Ed25519KeyPair ed25519_generate() {
  const auto seed = random_secret<kEd25519SeedBytes>();
  return ed25519_keypair_from_seed(seed);
}

Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, ByteView message) {
  ensure_sodium();
  Ed25519Signature sig{};
  crypto_sign_ed25519_detached(sig.data(), nullptr, ptr(message), message.size(),
                               key.secret_.data());
  return sig;
}

bool ed25519_verify(FixedView<kEd25519PublicKeyBytes> public_key, ByteView message,
                    FixedView<kEd25519SignatureBytes> signature) {
  ensure_sodium();
  return crypto_sign_ed25519_verify_detached(signature.data(), ptr(message), message.size(),
                                             public_key.data()) == 0;
}

namespace {

// The public keys found usable so far, by their exact bytes. Only a key that
// passed is kept, so a refused key can never pass later. When full it starts
// over: a real session meets far fewer keys than it holds.
class UsableKeys {
 public:
  bool contains(FixedView<kEd25519PublicKeyBytes> key) {
    const std::lock_guard lock(mutex_);
    return keys_.contains(to_array(key));
  }
  void add(FixedView<kEd25519PublicKeyBytes> key) {
    const std::lock_guard lock(mutex_);
    if (keys_.size() >= kMaxKeys)
      keys_.clear();
    keys_.insert(to_array(key));
  }

 private:
  static constexpr std::size_t kMaxKeys = 4096;
  static Ed25519PublicKey to_array(FixedView<kEd25519PublicKeyBytes> key) {
    Ed25519PublicKey out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
  }
  std::mutex mutex_;
  std::set<Ed25519PublicKey> keys_;
};

// At namespace scope, so that it is made before and destroyed after the core
// runtime, whose threads may still verify while the process exits.
UsableKeys g_usable_keys;

UsableKeys& usable_keys() {
  return g_usable_keys;
}

}  // namespace

bool ed25519_public_key_is_valid(FixedView<kEd25519PublicKeyBytes> public_key) {
  ensure_sodium();
  if (usable_keys().contains(public_key))
    return true;
  const bool usable = crypto_core_ed25519_is_valid_point(public_key.data()) == 1;
  if (usable)
    usable_keys().add(public_key);
  return usable;
}

SecretArray<kEd25519ExpandedBytes> ed25519_expand_seed(FixedView<kEd25519SeedBytes> seed) {
  Sha512Digest h = sha512(seed);
  SecretArray<kEd25519ExpandedBytes> out(h);
  sodium_memzero(h.data(), h.size());
  out[0] &= 248;
  out[31] &= 127;
  out[31] |= 64;
  return out;
}

namespace {

// The scalar of an expanded key reduced mod L. Signing and the public key use
// the same reduced value, so they agree for any 32 bytes, clamped or not.
SecretArray<32> reduced_scalar(FixedView<kEd25519ExpandedBytes> expanded) {
  SecretArray<64> wide;
  std::memcpy(wide.data(), expanded.data(), 32);
  SecretArray<32> a;
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
  return a;
}

// [s]B for a reduced scalar. libsodium refuses (returns -1) a zero scalar, but
// writes the encoding of the identity first; callers decide about that case.
bool scalar_base(std::uint8_t* out, const std::uint8_t* scalar) {
  return crypto_scalarmult_ed25519_base_noclamp(out, scalar) == 0;
}

// SHA-512 of the parts, reduced mod L.
SecretArray<32> hash_to_scalar(std::initializer_list<ByteView> parts) {
  Sha512Digest h = sha512(parts);
  SecretArray<32> s;
  crypto_core_ed25519_scalar_reduce(s.data(), h.data());
  sodium_memzero(h.data(), h.size());
  return s;
}

}  // namespace

std::optional<Ed25519PublicKey> ed25519_public_key_from_expanded(
    FixedView<kEd25519ExpandedBytes> expanded) {
  ensure_sodium();
  const SecretArray<32> a = reduced_scalar(expanded);
  Ed25519PublicKey pub{};
  if (!scalar_base(pub.data(), a.data()))
    return std::nullopt;
  return pub;
}

namespace {

// RFC 8032 section 5.1.6 with the hashed secret given directly, for a reduced
// scalar `a`, its nonce prefix and its public key A = [a]B:
//   r = SHA-512(prefix | M) mod L, R = [r]B,
//   k = SHA-512(R | A | M) mod L, S = (r + k * a) mod L, signature R | S.
Ed25519Signature sign_with(const SecretArray<32>& a, FixedView<32> prefix,
                           const Ed25519PublicKey& pub, ByteView message) {
  const SecretArray<32> r = hash_to_scalar({prefix, message});
  Ed25519Signature sig{};
  scalar_base(sig.data(), r.data());  // r = 0 has probability 2^-252; [0]B is still R.

  const SecretArray<32> k = hash_to_scalar({std::span(sig).first<32>(), pub, message});
  SecretArray<32> ka;
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
  crypto_core_ed25519_scalar_add(sig.data() + 32, r.data(), ka.data());
  return sig;
}

}  // namespace

Ed25519Signature ed25519_sign_expanded(FixedView<kEd25519ExpandedBytes> expanded,
                                       ByteView message) {
  ensure_sodium();
  const SecretArray<32> a = reduced_scalar(expanded);
  Ed25519PublicKey pub{};
  scalar_base(pub.data(), a.data());
  return sign_with(a, expanded.subspan<32, 32>(), pub, message);
}

std::optional<Ed25519ExpandedKey> Ed25519ExpandedKey::from_expanded(
    FixedView<kEd25519ExpandedBytes> expanded) {
  ensure_sodium();
  Ed25519ExpandedKey key;
  key.scalar_ = reduced_scalar(expanded);
  if (!scalar_base(key.public_key_.data(), key.scalar_.data()))
    return std::nullopt;
  key.prefix_ = SecretArray<32>(expanded.subspan<32, 32>());
  return key;
}

Ed25519Signature ed25519_sign(const Ed25519ExpandedKey& key, ByteView message) {
  ensure_sodium();
  return sign_with(key.scalar_, key.prefix_.span(), key.public_key_, message);
}

// ---------------------------------------------------------------------------
// Hashes, HMAC, HKDF
//
// SHA-256 and everything built on it run on OpenSSL, whose SHA-256 uses the
// CPU's SHA instructions (several times the speed of libsodium's portable
// code). The digest is fetched once and shared: it is immutable and
// reference-counted, and fetching costs a lookup each time.
//
// HMAC is the RFC 2104 construction over two digest contexts that have
// absorbed K ^ ipad and K ^ opad; a MAC copies them (EVP_MD_CTX_copy_ex).
// OpenSSL's own EVP_MAC would compute the same bytes, but duplicating one of
// its keyed contexts makes about ten allocations and, for the short inputs of
// Olm, cost more than a whole HMAC on libsodium, where a copy of two digest
// states costs one allocation each.
//
// Contexts that held secret input are released with EVP_MD_CTX_free, which
// cleanses the provider's hash state and the context before freeing them.

namespace {

Sha512Digest sha512_parts(std::initializer_list<ByteView> parts) {
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  for (ByteView p : parts)
    crypto_hash_sha512_update(&st, ptr(p), p.size());
  Sha512Digest out{};
  crypto_hash_sha512_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

const EVP_MD* sha256_md() {
  static EVP_MD* const md = [] {
    EVP_MD* m = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    if (m == nullptr)
      internal_failure("OpenSSL SHA-256 is not available");
    return m;
  }();
  return md;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

void digest_init(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex2(ctx, sha256_md(), nullptr) != 1)
    internal_failure("SHA-256 init");
}
void digest_update(EVP_MD_CTX* ctx, ByteView data) {
  if (!data.empty() && EVP_DigestUpdate(ctx, data.data(), data.size()) != 1)
    internal_failure("SHA-256 update");
}
// Writes the 32-byte digest to `out`, which may be a secret's own storage.
void digest_final(EVP_MD_CTX* ctx, std::uint8_t* out) {
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx, out, &n) != 1 || n != 32)
    internal_failure("SHA-256 final");
}
Sha256Digest digest_final(EVP_MD_CTX* ctx) {
  Sha256Digest out{};
  digest_final(ctx, out.data());
  return out;
}

Sha256Digest sha256_parts(std::initializer_list<ByteView> parts) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx)
    internal_failure("digest context");
  digest_init(ctx.get());
  for (ByteView p : parts)
    digest_update(ctx.get(), p);
  return digest_final(ctx.get());
}

constexpr std::size_t kHmacBytes = 32;
constexpr std::size_t kHmacBlockBytes = 64;

// A fresh SHA-256 context that has absorbed K ^ pad for one of the HMAC pads.
MdCtx padded_state(const SecretArray<kHmacBlockBytes>& k0, std::uint8_t pad) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx)
    internal_failure("digest context");
  SecretArray<kHmacBlockBytes> block;
  for (std::size_t i = 0; i < kHmacBlockBytes; ++i)
    block[i] = static_cast<std::uint8_t>(k0[i] ^ pad);
  digest_init(ctx.get());
  digest_update(ctx.get(), block.span());
  return ctx;
}

// H(outer | H(inner | parts)) on the given states, which are spent afterwards.
void hmac_finish(EVP_MD_CTX* inner, EVP_MD_CTX* outer, std::initializer_list<ByteView> parts,
                 std::uint8_t* out) {
  for (ByteView p : parts)
    digest_update(inner, p);
  SecretArray<kHmacBytes> inner_hash;
  digest_final(inner, inner_hash.data());
  digest_update(outer, inner_hash.span());
  digest_final(outer, out);
}

// A copy of a keyed state. EVP_MD_CTX_copy_ex duplicates the provider's
// hash state; the copy is cleansed when it is freed.
MdCtx copy_state(const void* keyed) {
  if (keyed == nullptr)
    internal_failure("HMAC-SHA-256 key used after it was spent");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_MD_CTX_copy_ex(ctx.get(), static_cast<const EVP_MD_CTX*>(keyed)) != 1)
    internal_failure("digest context copy");
  return ctx;
}

// The keyed states of 32 zero bytes: the HKDF extract step's default salt.
// They hold no secret and live as long as the process.
const HmacSha256Key& zero_salt_key() {
  static const HmacSha256Key* const key = [] {
    static const std::array<std::uint8_t, kHmacBytes> kZeroSalt{};
    return new HmacSha256Key(kZeroSalt);
  }();
  return *key;
}

}  // namespace

Sha256Digest sha256(ByteView data) {
  return sha256_parts({data});
}
Sha256Digest sha256(std::initializer_list<ByteView> parts) {
  return sha256_parts(parts);
}
Sha512Digest sha512(ByteView data) {
  Sha512Digest out{};
  crypto_hash_sha512(out.data(), ptr(data), data.size());
  return out;
}
Sha512Digest sha512(std::initializer_list<ByteView> parts) {
  return sha512_parts(parts);
}

Sha256::Sha256() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx)
    internal_failure("digest context");
  digest_init(ctx.get());
  ctx_ = ctx.release();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

Sha256& Sha256::update(ByteView data) {
  digest_update(static_cast<EVP_MD_CTX*>(ctx_), data);
  return *this;
}

Sha256Digest Sha256::finish() {
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  const Sha256Digest out = digest_final(ctx);
  digest_init(ctx);
  return out;
}

HmacSha256Key::HmacSha256Key(ByteView key) {
  // K0: the key zero-padded to the block size, or its hash when it is longer.
  SecretArray<kHmacBlockBytes> k0;
  if (key.size() > kHmacBlockBytes) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
      internal_failure("digest context");
    digest_init(ctx.get());
    digest_update(ctx.get(), key);
    digest_final(ctx.get(), k0.data());
  } else if (!key.empty()) {
    std::memcpy(k0.data(), key.data(), key.size());
  }
  MdCtx inner = padded_state(k0, 0x36);
  MdCtx outer = padded_state(k0, 0x5c);
  inner_ = inner.release();
  outer_ = outer.release();
}

void HmacSha256Key::release() {
  // EVP_MD_CTX_free cleanses the keyed hash states before freeing them.
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(inner_));
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(outer_));
  inner_ = nullptr;
  outer_ = nullptr;
}

HmacSha256Key::~HmacSha256Key() {
  release();
}

HmacSha256Key::HmacSha256Key(HmacSha256Key&& other) noexcept
    : inner_(std::exchange(other.inner_, nullptr)), outer_(std::exchange(other.outer_, nullptr)) {}

HmacSha256Key& HmacSha256Key::operator=(HmacSha256Key&& other) noexcept {
  if (this != &other) {
    release();
    inner_ = std::exchange(other.inner_, nullptr);
    outer_ = std::exchange(other.outer_, nullptr);
  }
  return *this;
}

SecretArray<32> HmacSha256Key::mac(std::initializer_list<ByteView> parts) const {
  // One working context: the inner state first, then the outer one copied
  // over it (which cleanses and replaces the spent inner state).
  MdCtx ctx = copy_state(inner_);
  for (ByteView p : parts)
    digest_update(ctx.get(), p);
  SecretArray<kHmacBytes> inner_hash;
  digest_final(ctx.get(), inner_hash.data());
  if (EVP_MD_CTX_copy_ex(ctx.get(), static_cast<const EVP_MD_CTX*>(outer_)) != 1)
    internal_failure("digest context copy");
  digest_update(ctx.get(), inner_hash.span());
  SecretArray<32> out;
  digest_final(ctx.get(), out.data());
  return out;
}

SecretArray<32> HmacSha256Key::last_mac(std::initializer_list<ByteView> parts) && {
  if (inner_ == nullptr)
    internal_failure("HMAC-SHA-256 key used after it was spent");
  const MdCtx inner(static_cast<EVP_MD_CTX*>(std::exchange(inner_, nullptr)));
  const MdCtx outer(static_cast<EVP_MD_CTX*>(std::exchange(outer_, nullptr)));
  SecretArray<32> out;
  hmac_finish(inner.get(), outer.get(), parts, out.data());
  return out;
}

SecretArray<32> hmac_sha256(ByteView key, ByteView data) {
  return HmacSha256Key(key).last_mac(data);
}

void hkdf_sha256(std::span<std::uint8_t> out, ByteView salt, ByteView ikm, ByteView info) {
  if (out.size() > 255 * kHmacBytes)
    internal_failure("HKDF-SHA-256 output too long");
  if (out.empty())
    return;

  // Extract: PRK = HMAC(salt, IKM), with 32 zero bytes for an absent salt
  // (whose keyed states are made once per process).
  const SecretArray<kHmacBytes> prk =
      salt.empty() ? zero_salt_key().mac(ikm) : hmac_sha256(salt, ikm);

  // Expand: T(i) = HMAC(PRK, T(i-1) | info | i). The states keyed with PRK
  // are made once and copied for every block but the last.
  HmacSha256Key keyed(prk);
  SecretArray<kHmacBytes> t;
  std::size_t done = 0;
  for (unsigned i = 1; done < out.size(); ++i) {
    const std::size_t n = std::min(kHmacBytes, out.size() - done);
    const auto counter = static_cast<std::uint8_t>(i);
    const ByteView previous = i > 1 ? ByteView(t.span()) : ByteView();
    const std::initializer_list<ByteView> parts = {previous, info, ByteView(&counter, 1)};
    t = done + n == out.size() ? std::move(keyed).last_mac(parts) : keyed.mac(parts);
    std::memcpy(out.data() + done, t.data(), n);
    done += n;
  }
}

// ---------------------------------------------------------------------------
// AES-256-CBC

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Runs one whole CBC operation; false when OpenSSL refuses (bad padding on
// decryption).
bool aes_cbc(bool encrypt, FixedView<kAesKeyBytes> key, FixedView<kAesIvBytes> iv, ByteView in,
             Bytes& out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx)
    internal_failure("cipher context");
  if (EVP_CipherInit_ex2(ctx.get(), aes_cbc_cipher(), key.data(), iv.data(), encrypt ? 1 : 0,
                         nullptr) != 1) {
    internal_failure("AES-256-CBC init");
  }
  out.resize(in.size() + 16);
  int n1 = 0;
  int n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, ptr(in), static_cast<int>(in.size())) != 1) {
    internal_failure("AES-256-CBC update");
  }
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    sodium_memzero(out.data(), out.size());
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2));
  return true;
}

}  // namespace

Bytes aes256_cbc_encrypt(FixedView<kAesKeyBytes> key, FixedView<kAesIvBytes> iv,
                         ByteView plaintext) {
  if (plaintext.size() > static_cast<std::size_t>(INT32_MAX) - 32) {
    internal_failure("AES-256-CBC input too long");
  }
  Bytes out;
  if (!aes_cbc(true, key, iv, plaintext, out))
    internal_failure("AES-256-CBC final");
  return out;
}

std::optional<Bytes> aes256_cbc_decrypt(FixedView<kAesKeyBytes> key, FixedView<kAesIvBytes> iv,
                                        ByteView ciphertext) {
  if (ciphertext.empty() || ciphertext.size() % 16 != 0 ||
      ciphertext.size() > static_cast<std::size_t>(INT32_MAX) - 32) {
    return std::nullopt;
  }
  Bytes out;
  if (!aes_cbc(false, key, iv, ciphertext, out))
    return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size())
    return false;
  if (a.empty())
    return true;
  ensure_sodium();
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vel::crypto
