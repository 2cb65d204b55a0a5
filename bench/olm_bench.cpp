// One Olm message in an established session, encrypted by one side and
// decrypted by the other, text form included: ours against libolm's doing the
// same in the same run. The summary prints our timing as a ratio of libolm's.
//
// Both loops check every call and the recovered plaintext, and stop the
// benchmark with an error when anything fails, so neither side can be timed
// returning errors.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"
#include "core/crypto/olm/olm_account.hpp"
#include "core/crypto/sealed.hpp"
#include "tests/core/crypto/olm/libolm_oracle.hpp"

namespace {

namespace vc = vel::crypto;
namespace oracle = vel::crypto::oracle;

// A direct message as it is encrypted: the smallest padded payload.
const std::vector<std::uint8_t> kPlaintext = vc::pad_payload(std::vector<std::uint8_t>(40, 'm'));

bool same_bytes(const std::uint8_t* a, std::size_t a_size, const std::vector<std::uint8_t>& b) {
  return a_size == b.size() && std::memcmp(a, b.data(), a_size) == 0;
}

void BM_OlmEncryptDecrypt(benchmark::State& st) {
  vc::OlmAccount alice_account = vc::OlmAccount::create();
  vc::OlmAccount bob_account = vc::OlmAccount::create();
  bob_account.generate_one_time_keys(1);
  vc::OlmSession alice = *alice_account.create_outbound_session(
      bob_account.curve25519_key(), bob_account.unpublished_one_time_keys()[0].public_key);
  auto in = bob_account.create_inbound_session(alice_account.curve25519_key(),
                                               *alice.encrypt(kPlaintext));
  if (!in) {
    st.SkipWithError("inbound session failed");
    return;
  }
  vc::OlmSession bob = std::move(in->session);
  auto reply = bob.encrypt(kPlaintext);
  if (!reply || !alice.decrypt(*reply)) {
    st.SkipWithError("setup round trip failed");
    return;
  }

  for (auto _ : st) {
    auto message = alice.encrypt(kPlaintext);
    if (!message) {
      st.SkipWithError("encrypt failed");
      break;
    }
    const std::string text = message->to_base64();
    auto m = vc::OlmMessage::from_base64(1, text);
    if (!m) {
      st.SkipWithError("message text does not parse");
      break;
    }
    auto plain = bob.decrypt(*m);
    if (!plain || !same_bytes(plain->data(), plain->size(), kPlaintext)) {
      st.SkipWithError("decrypt failed");
      break;
    }
    benchmark::DoNotOptimize(plain);
  }
}

void BM_OlmEncryptDecrypt_baseline(benchmark::State& st) {
  oracle::Account alice_account;
  oracle::Account bob_account;
  auto alice = oracle::Session::outbound(alice_account, bob_account.curve25519(),
                                         bob_account.generate_one_time_keys(1)[0]);
  const std::string plain(kPlaintext.begin(), kPlaintext.end());
  auto bob =
      oracle::Session::inbound(bob_account, alice_account.curve25519(), alice->encrypt(plain).body);
  if (!bob || !alice->decrypt(bob->encrypt(plain))) {
    st.SkipWithError("setup round trip failed");
    return;
  }

  ::OlmSession* a = alice->get();
  ::OlmSession* b = bob->get();
  std::string message;
  std::string out;
  std::vector<std::uint8_t> random;
  for (auto _ : st) {
    // libolm asks for randomness whenever it starts a new sending chain (the
    // first message after a received one); ours draws its ratchet key from
    // the OS source at the same point.
    random.resize(olm_encrypt_random_length(a));
    if (!random.empty())
      vc::random_fill(random);
    const std::size_t type = olm_encrypt_message_type(a);
    const std::size_t length = olm_encrypt_message_length(a, plain.size());
    if (type == olm_error() || length == olm_error()) {
      st.SkipWithError("libolm encrypt sizes failed");
      break;
    }
    message.resize(length);
    const std::size_t written = olm_encrypt(a, plain.data(), plain.size(), random.data(),
                                            random.size(), message.data(), message.size());
    if (written == olm_error()) {
      st.SkipWithError(olm_session_last_error(a));
      break;
    }
    message.resize(written);
    // libolm decrypts in place, destroying its input, as a receiver's copy
    // would be. The output is sized for the longest plaintext the ciphertext
    // can hold (its length, at most).
    out.resize(message.size());
    const std::size_t n =
        olm_decrypt(b, type, message.data(), message.size(), out.data(), out.size());
    if (n == olm_error() ||
        !same_bytes(reinterpret_cast<const std::uint8_t*>(out.data()), n, kPlaintext)) {
      st.SkipWithError(n == olm_error() ? olm_session_last_error(b) : "libolm decrypt mismatch");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_OlmEncryptDecrypt);
BENCHMARK(BM_OlmEncryptDecrypt_baseline);

}  // namespace

int main(int argc, char** argv) {
  return vel::bench::run_with_ratios(argc, argv, "libolm");
}
