// The one source of randomness of the core: the operating system's generator
// (getrandom(2)).
//
// A failure of the generator ends the call that needed the randomness by
// throwing RandomSourceFailure; it never stops the process and never yields
// weak bytes. This is the only exception that the crypto layer lets out of its
// functions; the bridge turns it into the call's panic reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/crypto/secret.hpp"

namespace vel::crypto {

// Thrown when the operating system's random generator cannot deliver bytes.
class RandomSourceFailure : public std::runtime_error {
 public:
  RandomSourceFailure() : std::runtime_error("OS random number generator failed") {}
};

// Fills `out` with bytes from the operating system's generator. Retries on
// interruption and short reads. Throws RandomSourceFailure.
void random_fill(std::span<std::uint8_t> out);

// `n` fresh random bytes (nonces, salts, identifiers). Throws RandomSourceFailure.
std::vector<std::uint8_t> random_bytes(std::size_t n);

// A fresh random secret of N bytes (keys). Throws RandomSourceFailure.
template <std::size_t N>
SecretArray<N> random_secret() {
  SecretArray<N> s;
  random_fill(s.span());
  return s;
}

// Test seam: replaces the operating system's generator for this process. The
// function fills the span completely and returns true, or returns false to
// simulate a failure of the generator. nullptr restores the system generator.
// Returns the previous replacement. Only tests call this.
using RandomSourceOverride = bool (*)(std::span<std::uint8_t> out);
RandomSourceOverride set_random_source_override_for_testing(RandomSourceOverride fn);

}  // namespace vel::crypto
