#include "core/crypto/random.hpp"

#include <atomic>
#include <cerrno>

#include <sys/random.h>

namespace vel::crypto {
namespace {

std::atomic<RandomSourceOverride> g_override{nullptr};

// getrandom(2) with no flags blocks only until the kernel's pool has been
// initialised once at boot, then never again. It may return fewer bytes than
// asked for (above 256 bytes) or be interrupted by a signal.
bool os_random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void random_fill(std::span<std::uint8_t> out) {
  const RandomSourceOverride fn = g_override.load(std::memory_order_acquire);
  const bool ok = fn != nullptr ? fn(out) : os_random_fill(out);
  if (!ok) {
    // Leave nothing that looks like randomness behind.
    sodium_memzero(out.data(), out.size());
    throw RandomSourceFailure();
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  random_fill(out);
  return out;
}

RandomSourceOverride set_random_source_override_for_testing(RandomSourceOverride fn) {
  return g_override.exchange(fn, std::memory_order_acq_rel);
}

}  // namespace vel::crypto
