// The cryptographic primitives of the core, each a thin, checked wrapper.
//
//   XChaCha20-Poly1305 (IETF)  libsodium   every symmetric seal of the system
//   X25519                     libsodium   key agreement (wrapping, Olm 3DH)
//   Ed25519                    libsodium   identity signatures
//   SHA-256                    OpenSSL 3   (the CPU's SHA instructions)
//   HMAC-SHA-256               RFC 2104 on OpenSSL's SHA-256, keyed states reused
//   HKDF-SHA-256               RFC 5869 on the HMAC above
//   SHA-512                    libsodium   (Ed25519 signing from expanded keys)
//   AES-256-CBC with PKCS#7    OpenSSL 3   Olm message bodies
//
// Keys and nonces are taken as fixed-size spans (a SecretArray<N> or a
// std::array<uint8_t, N> converts to them), data as plain spans. Secret
// results come back in SecretArray/SecretBytes; public values in std::array.
// Authentication failures and refused inputs are reported as empty optionals
// or false, never by exceptions. The only exception is InternalCryptoFailure,
// for a library failure that cannot happen with valid sizes (allocation
// failure inside OpenSSL, for example); like RandomSourceFailure it ends the
// call, not the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/secret.hpp"

namespace vel::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

template <std::size_t N>
using FixedView = std::span<const std::uint8_t, N>;

// A failure inside a crypto library where none can happen for valid sizes.
class InternalCryptoFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Initialises libsodium once per process (thread-safe). Every function here
// calls it; callers that use libsodium directly call it first.
void ensure_sodium();

// ---------------------------------------------------------------------------
// XChaCha20-Poly1305 (IETF construction)

inline constexpr std::size_t kAeadKeyBytes = 32;
inline constexpr std::size_t kAeadNonceBytes = 24;
inline constexpr std::size_t kAeadTagBytes = 16;

// Ciphertext of `plaintext` with the 16-byte tag at its end
// (plaintext.size() + 16 bytes). Throws InternalCryptoFailure with the text
// "XChaCha20Poly1305 encryption cannot fail for valid sizes" should libsodium
// ever refuse.
Bytes aead_encrypt(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                   ByteView plaintext, ByteView associated_data);

// The same encryption in place: `buffer` holds the plaintext followed by 16
// bytes of room, and ends up holding ciphertext and tag, exactly the bytes
// aead_encrypt returns. For callers that lay a plaintext out inside the
// buffer that is sent, so that no separate copy of it is ever made.
void aead_encrypt_in_place(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                           std::span<std::uint8_t> buffer, ByteView associated_data);

// The plaintext, or nullopt when the tag does not authenticate (wrong key,
// nonce or associated data, any altered byte, input shorter than the tag).
std::optional<Bytes> aead_decrypt(FixedView<kAeadKeyBytes> key, FixedView<kAeadNonceBytes> nonce,
                                  ByteView ciphertext, ByteView associated_data);

// ---------------------------------------------------------------------------
// X25519

inline constexpr std::size_t kX25519Bytes = 32;
using X25519PublicKey = std::array<std::uint8_t, kX25519Bytes>;
using X25519Secret = SecretArray<kX25519Bytes>;

struct X25519KeyPair {
  X25519Secret secret;
  X25519PublicKey public_key{};
};

// The public key of a secret (base-point multiplication; the secret is
// clamped by the function, as X25519 specifies).
X25519PublicKey x25519_public_key(FixedView<kX25519Bytes> secret);

// A key pair around the given secret.
X25519KeyPair x25519_keypair_from_secret(X25519Secret secret);

// A key pair with a fresh random secret. Throws RandomSourceFailure.
X25519KeyPair x25519_generate();

// The shared secret of `secret` and `peer_public`, or nullopt when the result
// is all zeros (a low-order peer key: the exchange is not contributory).
std::optional<X25519Secret> x25519_shared_secret(FixedView<kX25519Bytes> secret,
                                                 FixedView<kX25519Bytes> peer_public);

// ---------------------------------------------------------------------------
// Ed25519

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519ExpandedBytes = 64;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeyBytes>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureBytes>;

class Ed25519KeyPair;
// The key pair of a 32-byte seed.
Ed25519KeyPair ed25519_keypair_from_seed(FixedView<kEd25519SeedBytes> seed);
// The detached signature of `message` (RFC 8032 Ed25519).
Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, ByteView message);

// A key pair made from a 32-byte seed. It holds libsodium's form of the secret
// key (seed followed by public key), built here from the seed and never from
// outside bytes, so its two halves always agree.
class Ed25519KeyPair {
 public:
  [[nodiscard]] const Ed25519PublicKey& public_key() const { return public_key_; }
  // The seed the pair was made from.
  [[nodiscard]] FixedView<kEd25519SeedBytes> seed() const {
    return secret_.span().first<kEd25519SeedBytes>();
  }

 private:
  friend Ed25519KeyPair ed25519_keypair_from_seed(FixedView<kEd25519SeedBytes> seed);
  friend Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, ByteView message);
  Ed25519KeyPair() = default;

  SecretArray<64> secret_;
  Ed25519PublicKey public_key_{};
};

// A key pair with a fresh random seed. Throws RandomSourceFailure.
Ed25519KeyPair ed25519_generate();

// Strict verification (libsodium's rules: canonical encodings, no small-order
// public key or R).
bool ed25519_verify(FixedView<kEd25519PublicKeyBytes> public_key, ByteView message,
                    FixedView<kEd25519SignatureBytes> signature);

// Whether 32 bytes are a usable Ed25519 public key: a canonical encoding of a
// point on the curve, in the main subgroup and not of small order. The
// subgroup test costs a full scalar multiplication and the same few keys
// (a channel's members) come back with every message, so keys found usable
// are remembered by their exact bytes (a bounded set for the process); a
// refused key is checked again each time.
bool ed25519_public_key_is_valid(FixedView<kEd25519PublicKeyBytes> public_key);

// Expanded secret keys: 64 bytes, the clamped scalar (little-endian) followed
// by the 32-byte nonce prefix, i.e. SHA-512 of a seed with its first half
// clamped. Some stored key formats keep only this form, so signing works from
// it directly. The public key is always derived from the scalar.

// The expanded form of a seed.
SecretArray<kEd25519ExpandedBytes> ed25519_expand_seed(FixedView<kEd25519SeedBytes> seed);

// The public key of an expanded secret (scalar times the base point, with the
// scalar reduced mod the group order), or nullopt when the scalar is zero
// modulo the group order (such a key cannot sign).
std::optional<Ed25519PublicKey> ed25519_public_key_from_expanded(
    FixedView<kEd25519ExpandedBytes> expanded);

// The detached signature of `message` under an expanded secret; for a key made
// by ed25519_expand_seed it equals ed25519_sign with the seed's key pair. A
// key refused by ed25519_public_key_from_expanded yields a signature that
// never verifies.
Ed25519Signature ed25519_sign_expanded(FixedView<kEd25519ExpandedBytes> expanded, ByteView message);

class Ed25519ExpandedKey;
// The signature ed25519_sign_expanded makes with the key's expanded secret,
// without deriving its public key again.
Ed25519Signature ed25519_sign(const Ed25519ExpandedKey& key, ByteView message);

// An expanded secret ready for repeated signing: its reduced scalar, its
// nonce prefix and the public key derived from that scalar, made together
// once. Signing needs the public key; deriving it costs as much as the rest
// of a signature. The public key is never taken from outside bytes: a
// signature under a mismatched one would give the secret away.
class Ed25519ExpandedKey {
 public:
  // nullopt when ed25519_public_key_from_expanded refuses the secret.
  static std::optional<Ed25519ExpandedKey> from_expanded(FixedView<kEd25519ExpandedBytes> expanded);

  Ed25519ExpandedKey(const Ed25519ExpandedKey& other)
      : scalar_(other.scalar_.clone()),
        prefix_(other.prefix_.clone()),
        public_key_(other.public_key_) {}
  Ed25519ExpandedKey& operator=(const Ed25519ExpandedKey& other) {
    if (this != &other) {
      scalar_ = other.scalar_.clone();
      prefix_ = other.prefix_.clone();
      public_key_ = other.public_key_;
    }
    return *this;
  }
  Ed25519ExpandedKey(Ed25519ExpandedKey&&) noexcept = default;
  Ed25519ExpandedKey& operator=(Ed25519ExpandedKey&&) noexcept = default;
  ~Ed25519ExpandedKey() = default;

  [[nodiscard]] const Ed25519PublicKey& public_key() const { return public_key_; }

 private:
  friend Ed25519Signature ed25519_sign(const Ed25519ExpandedKey& key, ByteView message);
  Ed25519ExpandedKey() = default;

  SecretArray<32> scalar_;  // reduced mod the group order
  SecretArray<32> prefix_;
  Ed25519PublicKey public_key_{};
};

// ---------------------------------------------------------------------------
// Hashes and MACs

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(ByteView data);
// SHA-256 of the concatenation of `parts`.
Sha256Digest sha256(std::initializer_list<ByteView> parts);
Sha512Digest sha512(ByteView data);
Sha512Digest sha512(std::initializer_list<ByteView> parts);

// An incremental SHA-256, reusable after finish() (which resets it). Cheaper
// than the one-shot forms in a loop.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(ByteView data);
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// An HMAC-SHA-256 key made ready once: the two hash states keyed with it
// (inner and outer pad blocks already hashed) are computed at construction
// and copied for every MAC, so a key used several times (an Olm chain key, an
// HKDF pseudorandom key) pays for its padding once. mac() may be called from
// several threads at once; the keyed states are wiped when the key is
// destroyed.
class HmacSha256Key {
 public:
  // Any key length (keys longer than the block size are hashed first, as the
  // RFC says).
  explicit HmacSha256Key(ByteView key);
  ~HmacSha256Key();
  HmacSha256Key(HmacSha256Key&& other) noexcept;
  HmacSha256Key& operator=(HmacSha256Key&& other) noexcept;
  HmacSha256Key(const HmacSha256Key&) = delete;
  HmacSha256Key& operator=(const HmacSha256Key&) = delete;

  // HMAC of the concatenation of `parts`.
  [[nodiscard]] SecretArray<32> mac(std::initializer_list<ByteView> parts) const;
  [[nodiscard]] SecretArray<32> mac(ByteView data) const { return mac({data}); }

  // The last MAC under this key: it runs on the keyed states themselves
  // instead of copies and leaves the key spent (a later use throws
  // InternalCryptoFailure).
  [[nodiscard]] SecretArray<32> last_mac(std::initializer_list<ByteView> parts) &&;
  [[nodiscard]] SecretArray<32> last_mac(ByteView data) && {
    return std::move(*this).last_mac({data});
  }

 private:
  void release();
  void* inner_ = nullptr;  // EVP_MD_CTX after K ^ ipad
  void* outer_ = nullptr;  // EVP_MD_CTX after K ^ opad
};

// HMAC-SHA-256 of `data` under `key` (any length). Returned as a secret since
// it is used for key derivation as well as for MACs.
SecretArray<32> hmac_sha256(ByteView key, ByteView data);

// HKDF-SHA-256 (RFC 5869) into `out` (at most 255 * 32 bytes). An empty salt
// means the RFC's default, 32 zero bytes.
void hkdf_sha256(std::span<std::uint8_t> out, ByteView salt, ByteView ikm, ByteView info);

template <std::size_t N>
SecretArray<N> hkdf_sha256(ByteView salt, ByteView ikm, ByteView info) {
  SecretArray<N> out;
  hkdf_sha256(out.span(), salt, ikm, info);
  return out;
}

// ---------------------------------------------------------------------------
// AES-256-CBC with PKCS#7 padding

inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kAesIvBytes = 16;

// Always a whole number of 16-byte blocks, at least one.
Bytes aes256_cbc_encrypt(FixedView<kAesKeyBytes> key, FixedView<kAesIvBytes> iv,
                         ByteView plaintext);

// The plaintext, or nullopt when the ciphertext is empty, not a multiple of 16
// bytes, or its padding is malformed.
std::optional<Bytes> aes256_cbc_decrypt(FixedView<kAesKeyBytes> key, FixedView<kAesIvBytes> iv,
                                        ByteView ciphertext);

// ---------------------------------------------------------------------------
// Comparison

// Compares two byte strings in time independent of their content (the sizes
// are not secret: different sizes compare unequal at once).
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace vel::crypto
