// The state of an Olm account and of an Olm session, as plain records.
//
// These records are both the live state that OlmAccount and OlmSession work
// on and the pickles stored inline in the device state: saving a session
// writes exactly what it holds, and restoring it gives back the same session.
// They are written by the wire engine as arrays of their fields (see
// device_state.hpp); every record also reads as a map keyed by field name.
//
// Secret key bytes live in StoredKey, which overwrites itself with zeros when
// it goes away. Unlike SecretArray it is copyable, because the records are
// values (a device copies its account when it writes a backup, tests compare
// states); every copy wipes itself on destruction.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/wire/codec.hpp"

namespace vel::crypto {

// How a StoredKey is written: as an array of N small integers (the default
// for keys in stored records) or as one binary string.
enum class KeyForm : std::uint8_t { IntArray, Bin };

template <std::size_t N, KeyForm Form = KeyForm::IntArray>
class StoredKey {
 public:
  static constexpr std::size_t kSize = N;

  StoredKey() = default;
  explicit StoredKey(std::span<const std::uint8_t, N> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  StoredKey(const StoredKey&) = default;
  StoredKey& operator=(const StoredKey&) = default;
  ~StoredKey() { sodium_memzero(bytes_.data(), N); }

  [[nodiscard]] std::span<const std::uint8_t, N> span() const {
    return std::span<const std::uint8_t, N>(bytes_);
  }
  [[nodiscard]] std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  operator std::span<const std::uint8_t, N>() const {
    return span();
  }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] static constexpr std::size_t size() { return N; }

  // Constant-time comparison; sizes are fixed.
  friend bool operator==(const StoredKey& a, const StoredKey& b) {
    return sodium_memcmp(a.bytes_.data(), b.bytes_.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

using StoredKey32 = StoredKey<32>;
// A Curve25519 public key (or any other public 32-byte value).
using PublicKey32 = std::array<std::uint8_t, 32>;

// A value written as nil and read only from nil.
struct WireNil {
  bool operator==(const WireNil&) const = default;
};

// ------------------------------------------------------------------ account

// The Ed25519 identity secret: the 32-byte seed, or a 64-byte expanded secret
// (clamped scalar and nonce prefix), as some other implementations store it.
struct OlmSigningNormal {
  StoredKey<32, KeyForm::Bin> seed;
  bool operator==(const OlmSigningNormal&) const = default;
};
struct OlmSigningExpanded {
  StoredKey<64, KeyForm::Bin> expanded;
  bool operator==(const OlmSigningExpanded&) const = default;
};
using OlmSigningSecret = std::variant<OlmSigningNormal, OlmSigningExpanded>;

struct OlmOneTimeKeys {
  std::uint64_t next_key_id = 0;
  std::map<std::uint64_t, PublicKey32> public_keys;
  std::map<std::uint64_t, StoredKey32> private_keys;
  bool operator==(const OlmOneTimeKeys&) const = default;
};

struct OlmFallbackKey {
  std::uint64_t key_id = 0;
  StoredKey32 key;  // the Curve25519 secret key
  bool published = false;
  bool operator==(const OlmFallbackKey&) const = default;
};

struct OlmFallbackKeys {
  std::uint64_t key_id = 0;  // the id the next fallback key gets
  std::optional<OlmFallbackKey> fallback_key;
  std::optional<OlmFallbackKey> previous_fallback_key;
  bool operator==(const OlmFallbackKeys&) const = default;
};

struct OlmAccountState {
  OlmSigningSecret signing_key;
  StoredKey32 diffie_hellman_key;  // the Curve25519 identity secret key
  OlmOneTimeKeys one_time_keys;
  OlmFallbackKeys fallback_keys;
  bool operator==(const OlmAccountState&) const = default;
};

// ------------------------------------------------------------------ session

// The three public keys of the key agreement that established a session: the
// initiator's identity key, its base key and the responder's one-time key.
struct OlmSessionKeys {
  PublicKey32 identity_key{};
  PublicKey32 base_key{};
  PublicKey32 one_time_key{};
  bool operator==(const OlmSessionKeys&) const = default;
};

// How many ratchet steps a chain is from the start; unknown for sessions
// imported from implementations that do not count.
struct OlmRatchetCountKnown {
  std::uint64_t count = 0;
  bool operator==(const OlmRatchetCountKnown&) const = default;
};
struct OlmRatchetCountUnknown {
  WireNil value;
  bool operator==(const OlmRatchetCountUnknown&) const = default;
};
using OlmRatchetCount = std::variant<OlmRatchetCountKnown, OlmRatchetCountUnknown>;

struct OlmRemoteRootKey {
  StoredKey32 key;
  bool operator==(const OlmRemoteRootKey&) const = default;
};

// Our side of a ratchet step: the root key and our ratchet secret key.
struct OlmRatchet {
  StoredKey32 root_key;
  StoredKey32 ratchet_key;
  bool operator==(const OlmRatchet&) const = default;
};

// A chain key with the index of the next message key it gives.
struct OlmChainKey {
  StoredKey32 key;
  std::uint64_t index = 0;
  bool operator==(const OlmChainKey&) const = default;
};

// The sending side waiting for our next message: it knows the root key and
// the peer's latest ratchet key, and makes a new ratchet key of ours when it
// sends.
struct OlmInactiveRatchet {
  OlmRemoteRootKey root_key;
  PublicKey32 ratchet_key{};
  OlmRatchetCount ratchet_count;
  bool operator==(const OlmInactiveRatchet&) const = default;
};

// The sending side with a chain of its own.
struct OlmActiveRatchet {
  std::optional<PublicKey32> parent_ratchet_key;
  OlmRatchetCount ratchet_count;
  OlmRatchet active_ratchet;
  OlmChainKey symmetric_key_ratchet;
  bool operator==(const OlmActiveRatchet&) const = default;
};

// Written as a record whose first element is the state's name ("inactive",
// "active"); in the map form the name stands under the key "type".
using OlmDoubleRatchet = std::variant<OlmInactiveRatchet, OlmActiveRatchet>;

struct OlmRemoteChainKey {
  StoredKey32 key;
  std::uint64_t index = 0;
  bool operator==(const OlmRemoteChainKey&) const = default;
};

struct OlmMessageKey {
  StoredKey32 key;
  std::uint64_t index = 0;
  bool operator==(const OlmMessageKey&) const = default;
};

// Oldest first.
struct OlmSkippedKeys {
  std::vector<OlmMessageKey> inner;
  bool operator==(const OlmSkippedKeys&) const = default;
};

struct OlmReceivingChain {
  PublicKey32 ratchet_key{};
  OlmRemoteChainKey hkdf_ratchet;
  OlmSkippedKeys skipped_message_keys;
  OlmRatchetCount ratchet_count;
  bool operator==(const OlmReceivingChain&) const = default;
};

// Oldest first.
struct OlmReceivingChains {
  std::vector<OlmReceivingChain> inner;
  bool operator==(const OlmReceivingChains&) const = default;
};

enum class OlmVersion : std::uint8_t { V1 };

struct OlmSessionConfig {
  OlmVersion version = OlmVersion::V1;
  bool operator==(const OlmSessionConfig&) const = default;
};

struct OlmSessionState {
  OlmSessionKeys session_keys;
  OlmDoubleRatchet sending_ratchet;
  OlmReceivingChains receiving_chains;
  OlmSessionConfig config;
  bool operator==(const OlmSessionState&) const = default;
};

}  // namespace vel::crypto

// ------------------------------------------------------------------ schemas

namespace vel::wire {

// A stored key: read exactly as a fixed-size byte value (an array of exactly
// N integers, or a binary string whose first N bytes are taken; the binary
// form must hold exactly N bytes), written in its form. Never printed.
template <std::size_t N, crypto::KeyForm Form>
struct Codec<crypto::StoredKey<N, Form>> {
  using K = crypto::StoredKey<N, Form>;
  using Plain = std::array<std::uint8_t, N>;
  static std::string expecting() { return Codec<Plain>::expecting(); }
  static void write(Writer& w, const K& v) {
    if constexpr (Form == crypto::KeyForm::Bin) {
      w.bytes(v.span());
    } else {
      w.array_header(N);
      for (std::uint8_t b : v.span())
        w.uint(b);
    }
  }
  static void read(Reader& r, K& out) {
    if constexpr (Form == crypto::KeyForm::Bin) {
      if (marker::is_bin(r.peek())) {
        auto b = r.bin_bytes(r.take());
        if (b.size() != N)
          throw err::invalid_length(b.size(), expecting());
        std::copy_n(b.begin(), N, out.span().begin());
        return;
      }
    }
    Plain tmp{};
    struct Wipe {
      Plain& p;
      ~Wipe() { sodium_memzero(p.data(), p.size()); }
    } wipe{tmp};
    Codec<Plain>::read(r, tmp);
    std::copy(tmp.begin(), tmp.end(), out.span().begin());
  }
  static void from_byte(std::uint8_t b, K&) { refuse_byte<K>(b); }
  static void describe(std::string& out, const K&) { out += detail::kRedacted; }
};

template <>
struct Codec<crypto::WireNil> {
  static std::string expecting() { return "unit"; }
  static void write(Writer& w, const crypto::WireNil&) { w.nil(); }
  static void read(Reader& r, crypto::WireNil&) {
    const std::uint8_t m = r.take();
    if (m != marker::kNil)
      r.fail_invalid_type(m, "unit");
  }
  static void from_byte(std::uint8_t b, crypto::WireNil&) { refuse_byte<crypto::WireNil>(b); }
  static void describe(std::string& out, const crypto::WireNil&) { out += "()"; }
};

VEL_WIRE_NEWTYPE(crypto::OlmSigningNormal, "Normal", &crypto::OlmSigningNormal::seed);
VEL_WIRE_NEWTYPE(crypto::OlmSigningExpanded, "Expanded", &crypto::OlmSigningExpanded::expanded);
VEL_WIRE_VARIANT(crypto::OlmSigningSecret, "OlmSigningSecret");

VEL_WIRE_RECORD(crypto::OlmOneTimeKeys, "OlmOneTimeKeys",
                req("next_key_id", &crypto::OlmOneTimeKeys::next_key_id),
                req("public_keys", &crypto::OlmOneTimeKeys::public_keys),
                req("private_keys", &crypto::OlmOneTimeKeys::private_keys).redacted());

VEL_WIRE_RECORD(crypto::OlmFallbackKey, "OlmFallbackKey",
                req("key_id", &crypto::OlmFallbackKey::key_id),
                req("key", &crypto::OlmFallbackKey::key).redacted(),
                req("published", &crypto::OlmFallbackKey::published));

VEL_WIRE_RECORD(crypto::OlmFallbackKeys, "OlmFallbackKeys",
                req("key_id", &crypto::OlmFallbackKeys::key_id),
                req("fallback_key", &crypto::OlmFallbackKeys::fallback_key),
                req("previous_fallback_key", &crypto::OlmFallbackKeys::previous_fallback_key));

VEL_WIRE_RECORD(crypto::OlmAccountState, "OlmAccountState",
                req("signing_key", &crypto::OlmAccountState::signing_key).redacted(),
                req("diffie_hellman_key", &crypto::OlmAccountState::diffie_hellman_key).redacted(),
                req("one_time_keys", &crypto::OlmAccountState::one_time_keys),
                req("fallback_keys", &crypto::OlmAccountState::fallback_keys));

VEL_WIRE_RECORD(crypto::OlmSessionKeys, "OlmSessionKeys",
                req("identity_key", &crypto::OlmSessionKeys::identity_key),
                req("base_key", &crypto::OlmSessionKeys::base_key),
                req("one_time_key", &crypto::OlmSessionKeys::one_time_key));

VEL_WIRE_NEWTYPE(crypto::OlmRatchetCountKnown, "Known", &crypto::OlmRatchetCountKnown::count);
VEL_WIRE_NEWTYPE(crypto::OlmRatchetCountUnknown, "Unknown", &crypto::OlmRatchetCountUnknown::value);
VEL_WIRE_VARIANT(crypto::OlmRatchetCount, "OlmRatchetCount");

VEL_WIRE_RECORD(crypto::OlmRemoteRootKey, "OlmRemoteRootKey",
                req("key", &crypto::OlmRemoteRootKey::key).redacted());

VEL_WIRE_RECORD(crypto::OlmRatchet, "OlmRatchet",
                req("root_key", &crypto::OlmRatchet::root_key).redacted(),
                req("ratchet_key", &crypto::OlmRatchet::ratchet_key).redacted());

VEL_WIRE_RECORD(crypto::OlmChainKey, "OlmChainKey",
                req("key", &crypto::OlmChainKey::key).redacted(),
                req("index", &crypto::OlmChainKey::index));

VEL_WIRE_RECORD(crypto::OlmInactiveRatchet, "OlmInactiveRatchet",
                req("root_key", &crypto::OlmInactiveRatchet::root_key).redacted(),
                req("ratchet_key", &crypto::OlmInactiveRatchet::ratchet_key),
                req("ratchet_count", &crypto::OlmInactiveRatchet::ratchet_count));

VEL_WIRE_RECORD(
    crypto::OlmActiveRatchet, "OlmActiveRatchet",
    req("parent_ratchet_key", &crypto::OlmActiveRatchet::parent_ratchet_key),
    req("ratchet_count", &crypto::OlmActiveRatchet::ratchet_count),
    req("active_ratchet", &crypto::OlmActiveRatchet::active_ratchet).redacted(),
    req("symmetric_key_ratchet", &crypto::OlmActiveRatchet::symmetric_key_ratchet).redacted());

VEL_WIRE_RECORD(crypto::OlmRemoteChainKey, "OlmRemoteChainKey",
                req("key", &crypto::OlmRemoteChainKey::key).redacted(),
                req("index", &crypto::OlmRemoteChainKey::index));

VEL_WIRE_RECORD(crypto::OlmMessageKey, "OlmMessageKey",
                req("key", &crypto::OlmMessageKey::key).redacted(),
                req("index", &crypto::OlmMessageKey::index));

VEL_WIRE_RECORD(crypto::OlmSkippedKeys, "OlmSkippedKeys",
                req("inner", &crypto::OlmSkippedKeys::inner).redacted());

VEL_WIRE_RECORD(
    crypto::OlmReceivingChain, "OlmReceivingChain",
    req("ratchet_key", &crypto::OlmReceivingChain::ratchet_key),
    req("hkdf_ratchet", &crypto::OlmReceivingChain::hkdf_ratchet).redacted(),
    req("skipped_message_keys", &crypto::OlmReceivingChain::skipped_message_keys).redacted(),
    req("ratchet_count", &crypto::OlmReceivingChain::ratchet_count));

VEL_WIRE_RECORD(crypto::OlmReceivingChains, "OlmReceivingChains",
                req("inner", &crypto::OlmReceivingChains::inner));

VEL_WIRE_ENUM(crypto::OlmVersion, "Version", "V1");

VEL_WIRE_RECORD(crypto::OlmSessionConfig, "OlmSessionConfig",
                req("version", &crypto::OlmSessionConfig::version));

VEL_WIRE_RECORD(crypto::OlmSessionState, "OlmSessionState",
                req("session_keys", &crypto::OlmSessionState::session_keys),
                req("sending_ratchet", &crypto::OlmSessionState::sending_ratchet),
                req("receiving_chains", &crypto::OlmSessionState::receiving_chains),
                req("config", &crypto::OlmSessionState::config));

namespace detail {

// The tag names of the double-ratchet states, in variant order.
inline constexpr std::array<std::string_view, 2> kRatchetStateNames = {"inactive", "active"};
inline constexpr std::string_view kRatchetTagKey = "type";

template <class A>
void write_tagged_fields(Writer& w, std::string_view tag, const A& v) {
  if (w.records_as_arrays()) {
    w.array_header(1 + field_count_v<A>);
    w.text(tag);
    for_each_field<A>([&](const auto& f, auto) { write_value(w, v.*(f.member)); });
    return;
  }
  w.map_header(1 + field_count_v<A>);
  w.text(kRatchetTagKey);
  w.text(tag);
  for_each_field<A>([&](const auto& f, auto) {
    w.text(f.name);
    write_value(w, v.*(f.member));
  });
}

// Finds the tag of a map-form state without consuming the map: scans a copy
// of the reader over its `entries` key-value pairs.
inline std::size_t find_ratchet_tag(const Reader& at, std::uint32_t entries) {
  Reader scan = at;
  std::optional<std::size_t> tag;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint8_t m = scan.peek();
    bool is_tag = false;
    if (marker::is_str(m) || marker::is_bin(m)) {
      scan.take();
      auto key = marker::is_str(m) ? scan.str_bytes(m) : scan.bin_bytes(m);
      is_tag = same_bytes(kRatchetTagKey, key);
    } else {
      scan.skip_value();
    }
    if (!is_tag) {
      scan.skip_value();
      continue;
    }
    if (tag)
      throw err::duplicate_field(kRatchetTagKey);
    tag = read_variant_id(scan, kRatchetStateNames);
  }
  if (!tag)
    throw err::missing_field(kRatchetTagKey);
  return *tag;
}

}  // namespace detail

template <>
struct Codec<crypto::OlmDoubleRatchet> {
  using V = crypto::OlmDoubleRatchet;
  static std::string expecting() { return "internally tagged enum OlmDoubleRatchet"; }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          detail::write_tagged_fields(w, detail::kRatchetStateNames[v.index()], alt);
        },
        v);
  }

  static void read(Reader& r, V& out) {
    const std::uint8_t m = r.take();
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      if (n == 0)
        throw err::invalid_length(0, expecting());
      const std::size_t tag = detail::read_variant_id(r, detail::kRatchetStateNames);
      with_alternative(out, tag, [&](auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        detail::read_array_form(r, alt, n - 1, detail::Expect{"OlmDoubleRatchet", Schema<A>::name});
      });
      return;
    }
    if (marker::is_map(m)) {
      const std::uint32_t n = r.map_len(m);
      DepthGuard g(r);
      const std::size_t tag = detail::find_ratchet_tag(r, n);
      // The tag entry is not a field name, so the record reader skips it.
      with_alternative(out, tag, [&](auto& alt) { detail::read_map_form(r, alt, n); });
      return;
    }
    r.fail_invalid_type(m, expecting());
  }

  static void from_byte(std::uint8_t b, V&) { refuse_byte<V>(b); }

  static void describe(std::string& out, const V& v) {
    out += detail::kRatchetStateNames[v.index()];
    out += ' ';
    std::visit([&](const auto& alt) { detail::describe_fields(out, alt); }, v);
  }

 private:
  template <class F>
  static void with_alternative(V& out, std::size_t tag, F&& f) {
    if (tag == 0) {
      f(out.emplace<crypto::OlmInactiveRatchet>());
    } else {
      f(out.emplace<crypto::OlmActiveRatchet>());
    }
  }
};

}  // namespace vel::wire
