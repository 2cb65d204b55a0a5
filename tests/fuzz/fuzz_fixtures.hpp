// Fixed values shared by the seed writer and the fuzz targets, so that the
// seeds are real encodings that the targets can open, decrypt or match and
// fuzzing starts deep inside each decoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

#include "core/crypto/olm/olm_account.hpp"
#include "core/crypto/olm/olm_session.hpp"
#include "core/crypto/primitives.hpp"

namespace vel::fuzz {

// The input of a target: its first byte selects what is read, the rest is read.
struct Selected {
  std::uint8_t selector = 0;
  std::span<const std::uint8_t> rest;
};
inline Selected select(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return {};
  return {data[0], {data + 1, size - 1}};
}

template <std::size_t N>
std::array<std::uint8_t, N> filled(std::uint8_t b) {
  std::array<std::uint8_t, N> a{};
  a.fill(b);
  return a;
}

// The storage key under which the session-blob seeds are sealed.
inline const std::array<std::uint8_t, 32> kStorageKey = filled<32>(0x5A);

inline std::span<const std::uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two Olm parties made only from fixed keys, so that every run of the seed
// writer and of a target has the same account and sessions:
//   bob    an account with one one-time key and a published fallback key
//   alice  an outbound session to bob that has sent `first` and `second`
//   bob_session  bob's inbound session made from `first`
struct OlmFixture {
  crypto::OlmAccount bob;
  crypto::PublicKey32 alice_identity{};
  crypto::OlmSession alice;
  crypto::OlmMessage first;
  crypto::OlmMessage second;
  crypto::OlmSession bob_session;
};

inline crypto::OlmAccount fixed_account() {
  using namespace vel::crypto;
  OlmAccountState state;
  const auto seed = filled<32>(1);
  state.signing_key = OlmSigningNormal{StoredKey<32, KeyForm::Bin>(std::span(seed))};
  const auto identity = filled<32>(2);
  state.diffie_hellman_key = StoredKey32(std::span(identity));
  const auto one_time = filled<32>(3);
  state.one_time_keys.next_key_id = 2;
  state.one_time_keys.public_keys[1] = x25519_public_key(one_time);
  state.one_time_keys.private_keys.emplace(1, StoredKey32(std::span(one_time)));
  const auto fallback = filled<32>(4);
  state.fallback_keys.key_id = 2;
  state.fallback_keys.fallback_key = OlmFallbackKey{1, StoredKey32(std::span(fallback)), true};
  auto account = OlmAccount::from_state(std::move(state));
  if (!account)
    std::abort();
  return std::move(account).value();
}

inline OlmFixture make_olm_fixture() {
  using namespace vel::crypto;
  OlmAccount bob = fixed_account();
  const auto alice_secret = filled<32>(5);
  X25519KeyPair alice_identity = x25519_keypair_from_secret(X25519Secret(std::span(alice_secret)));
  const auto base = filled<32>(6);
  const auto ratchet = filled<32>(7);
  const auto otk = bob.state().one_time_keys.public_keys.begin()->second;
  auto alice =
      olm_outbound_session(alice_identity.secret, alice_identity.public_key, bob.curve25519_key(),
                           otk, x25519_keypair_from_secret(X25519Secret(std::span(base))),
                           x25519_keypair_from_secret(X25519Secret(std::span(ratchet))));
  if (!alice)
    std::abort();
  auto first = alice->encrypt(text_bytes("first message"));
  auto second = alice->encrypt(text_bytes("second message"));
  if (!first || !second)
    std::abort();
  OlmAccount receiver = bob;
  auto inbound = receiver.create_inbound_session(alice_identity.public_key, *first);
  if (!inbound)
    std::abort();
  return OlmFixture{
      std::move(bob),           alice_identity.public_key, std::move(alice).value(),
      std::move(first).value(), std::move(second).value(), std::move(inbound->session)};
}

}  // namespace vel::fuzz
